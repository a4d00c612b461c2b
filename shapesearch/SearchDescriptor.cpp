#include "SearchDescriptor.h"

#include <cstdint>
#include <memory>

#include "VyxPixelImage.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxString.h"

namespace plm_shapesearch {

namespace {

constexpr int kSectionBitsPerPixel = 32;
constexpr int kSectionBytesPerPixel = 4;
constexpr int kLargestSide = 65535;  // the descriptor takes its sizes as 16-bit numbers
constexpr unsigned kGreenShift = 8;
constexpr unsigned kBlueShift = 16;

struct ImageRelease {
  void operator()(VyxPixelImage* image) const { image->Release(); }
};
using ImageHandle = std::unique_ptr<VyxPixelImage, ImageRelease>;

// The first three bytes of each pixel, the fourth dropped: the words the
// library hands to the descriptor for its signature.
std::vector<unsigned int> sectionWordsOf(const unsigned char* pixels, int width, int height) {
  std::vector<unsigned int> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < words.size(); ++i) {
    const unsigned char* pixel = pixels + i * kSectionBytesPerPixel;
    words[i] = pixel[0] | (static_cast<unsigned int>(pixel[1]) << kGreenShift) |
               (static_cast<unsigned int>(pixel[2]) << kBlueShift);
  }
  return words;
}

std::string reasonFor(int status) {
  switch (status) {
    case VyxShapeNoShape: return "no dark pixel to describe";
    case VyxShapeNoImage: return "an empty image";
    default: return "the shape descriptor failed (status " + std::to_string(status) + ")";
  }
}

}  // namespace

int describeWords(const unsigned int* words, unsigned short width, unsigned short height,
                  SearchDescriptor& descriptor) {
  descriptor.magnitudes.clear();
  descriptor.coefficients.clear();
  VyxShapeDescriptorART2D art;
  art.SetImage(words, width, height);
  art.SetParameters(kSearchRadialOrder, kSearchAngularOrder, kSearchOrderExponent);
  const int status = art.Run();
  if (status != VyxShapeOK) return status;
  float* values = nullptr;
  unsigned short count = 0;
  const int result = art.GetDescriptor(values, count);
  if (result != VyxShapeOK) return result;
  const std::unique_ptr<float[]> owned(values);
  std::vector<std::complex<float>> coefficients;
  const int coefficientResult = art.GetCoefficients(coefficients);
  if (coefficientResult != VyxShapeOK) return coefficientResult;
  descriptor.magnitudes.assign(values, values + count);
  descriptor.coefficients.swap(coefficients);
  return VyxShapeOK;
}

bool describeSectionImage(VyxPixelImage& image, SearchDescriptor& descriptor, std::string& reason) {
  descriptor.magnitudes.clear();
  descriptor.coefficients.clear();
  const int bits = image.GetBitsPerPixel();
  if (bits != kSectionBitsPerPixel) {
    reason = "not a section image: " + std::to_string(bits) + " bits per pixel, not " +
             std::to_string(kSectionBitsPerPixel) + " (sections are saved with mode 1)";
    return false;
  }
  int width = 0;
  int height = 0;
  image.GetSize(width, height);
  if (width > kLargestSide || height > kLargestSide) {
    reason = "wider or higher than " + std::to_string(kLargestSide) + " pixels";
    return false;
  }
  const std::vector<unsigned int> words = sectionWordsOf(image.GetPixels(), width, height);
  const int status = describeWords(words.empty() ? nullptr : words.data(), static_cast<unsigned short>(width),
                                   static_cast<unsigned short>(height), descriptor);
  if (status != VyxShapeOK) {
    reason = reasonFor(status);
    return false;
  }
  return true;
}

bool describeSectionFile(const std::string& path, SearchDescriptor& descriptor, std::string& reason) {
  descriptor.magnitudes.clear();
  descriptor.coefficients.clear();
  VyxString why;
  const ImageHandle image(VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &why));
  if (!image) {
    reason = why.ConvertToChar();
    return false;
  }
  return describeSectionImage(*image, descriptor, reason);
}

}  // namespace plm_shapesearch
