#include "SearchDescriptor.h"

#include <cstdint>
#include <memory>

#include "PLMSignatureRefusal.h"
#include "VyxPixelImage.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace plm_shapesearch {

namespace {

constexpr int kSectionBitsPerPixel = 32;
constexpr int kSectionBytesPerPixel = 4;
constexpr int kLargestSide = 65535;  // the descriptor takes its sizes as 16-bit numbers
constexpr unsigned kGreenShift = 8;
constexpr unsigned kBlueShift = 16;
// The words of a 200 x 200 section picture.
constexpr std::size_t kKeptWords = 200 * 200;
// Besides the descriptor's own statuses: pictures refused before it runs.
constexpr int kNotASection = -1;
constexpr int kTooLarge = -2;

// The first three bytes of each pixel, the fourth dropped: the words the
// library hands to the descriptor for its signature. The buffer is kept on
// each thread: a fresh 160 KB one per section picture lies above glibc's
// mmap threshold, and every picture paid its page faults again.
std::vector<unsigned int>& sectionWordsOf(const unsigned char* pixels, int width, int height) {
  thread_local std::vector<unsigned int> words;
  words.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < words.size(); ++i) {
    const unsigned char* pixel = pixels + i * kSectionBytesPerPixel;
    words[i] = pixel[0] | (static_cast<unsigned int>(pixel[1]) << kGreenShift) |
               (static_cast<unsigned int>(pixel[2]) << kBlueShift);
  }
  return words;
}

// 0 when described, otherwise why not: kNotASection, kTooLarge or the
// descriptor's status.
int describeImage(VyxPixelImage& image, SearchDescriptor& descriptor) {
  descriptor.magnitudes.clear();
  descriptor.coefficients.clear();
  if (image.GetBitsPerPixel() != kSectionBitsPerPixel) return kNotASection;
  int width = 0;
  int height = 0;
  image.GetSize(width, height);
  if (width > kLargestSide || height > kLargestSide) return kTooLarge;
  std::vector<unsigned int>& words = sectionWordsOf(image.GetPixels(), width, height);
  const int status = describeWords(words.empty() ? nullptr : words.data(), static_cast<unsigned short>(width),
                                   static_cast<unsigned short>(height), descriptor);
  // A picture much larger than a section lets its words go at once.
  if (words.capacity() > kKeptWords) std::vector<unsigned int>().swap(words);
  return status;
}

// The search descriptor refuses the pictures the library's signature
// refuses, for the same reasons (pixel depth, size, no dark pixel), so the
// library says why in its own words. Only its parameters differ: when the
// Signature2D* variables leave the library no usable ones, it names them
// for every picture, although they do not touch the search descriptor.
std::string refusalOf(const std::string& path, int status) {
  VyxUnicodeString reason;
  VyxUnicodeString parameters;
  if (PLMSignatureRefused(VyxUnicodeString(path.c_str()), reason) &&
      !(PLMSignatureParametersRefused(parameters) && reason == parameters))
    return reason.ConvertToChar();
  return "the shape descriptor gives no values (status " + std::to_string(status) + ")";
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

bool describeSectionImage(VyxPixelImage& image, SearchDescriptor& descriptor) {
  return describeImage(image, descriptor) == VyxShapeOK;
}

bool describeSectionFile(const std::string& path, SearchDescriptor& descriptor, std::string& reason) {
  descriptor.magnitudes.clear();
  descriptor.coefficients.clear();
  VyxString why;
  const VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &why));
  if (!image) {
    reason = why.ConvertToChar();
    return false;
  }
  const int status = describeImage(*image, descriptor);
  if (status == VyxShapeOK) return true;
  reason = refusalOf(path, status);
  return false;
}

}  // namespace plm_shapesearch
