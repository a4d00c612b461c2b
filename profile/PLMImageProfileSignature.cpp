// drop2DSignatureKRV: the shape signature of a section image file, appended
// with its label to the caller's two lists. Uses none of the profile's state.
// Beside it, the query that says why it gives none, from the same steps.
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PLMImageProfile.h"
#include "PLMSignatureRefusal.h"
#include "ProfileCanvas.h"
#include "SignatureMessages.h"
#include "SignatureParameters.h"
#include "SignatureText.h"
#include "SignatureWords.h"
#include "VyxPixelImage.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxString.h"

namespace {

// The descriptor takes its sizes as unsigned 16-bit numbers; a larger image
// is refused rather than cut down.
constexpr int kLargestSide = 65535;

bool fitsDescriptor(int side) { return side >= 0 && side <= kLargestSide; }

// The words of one signature, kept from call to call on each thread. A fresh
// 160 KB buffer per call sits just above glibc's mmap threshold: freeing it
// together with the decoded pixels hands both back to the kernel, and the
// next call paid some forty page faults (about a third of its time) to get
// them again. Section pictures are 200 x 200; the words of a larger picture
// are let go as soon as the descriptor has read them.
constexpr std::size_t kKeptWords = std::size_t{plm_profile::kCanvasSize} * plm_profile::kCanvasSize;

class ThreadWords {
 public:
  explicit ThreadWords(std::size_t count) : _words(buffer()) { _words.resize(count); }
  ~ThreadWords() {
    if (_words.capacity() > kKeptWords) std::vector<unsigned int>().swap(_words);
  }
  ThreadWords(const ThreadWords&) = delete;
  ThreadWords& operator=(const ThreadWords&) = delete;
  unsigned int* data() { return _words.data(); }

 private:
  // Made on a thread's first use and deleted at its end through a key: a
  // thread_local with a destructor is registered on first use, and glibc
  // ends the process when that registration finds no memory.
  static std::vector<unsigned int>& buffer() {
    static const pthread_key_t key = [] {
      pthread_key_t made;
      if (pthread_key_create(&made, [](void* words) { delete static_cast<std::vector<unsigned int>*>(words); }) != 0)
        throw std::bad_alloc();
      return made;
    }();
    thread_local std::vector<unsigned int>* words = nullptr;
    if (!words) {
      std::unique_ptr<std::vector<unsigned int>> made(new std::vector<unsigned int>());
      if (pthread_setspecific(key, made.get()) != 0) throw std::bad_alloc();
      words = made.release();
    }
    return *words;
  }
  std::vector<unsigned int>& _words;
};

// Why the descriptor gave no values, for a person.
std::string descriptorRefusal(int status) {
  switch (status) {
    case VyxShapeNoImage:
      return "the picture has no pixels";
    case VyxShapeNoShape:
      return "no dark pixel to describe";
    case VyxShapeValueOverflow:
      return "a value weighted by the order exponent lies beyond the float range";
    default: {
      const std::string parameters = plm_profile::signatureParametersRefusal();
      return parameters.empty() ? "the descriptor gives no values (status " + std::to_string(status) + ")" : parameters;
    }
  }
}

// The descriptor's values for the image, or null (with count 0) when the
// image is refused or the descriptor gives none; then `why`, when given,
// says why.
std::unique_ptr<float[]> describeImage(VyxPixelImage& image, VyxShapeDescriptorART2D& descriptor, unsigned short& count,
                                       std::string* why = nullptr) {
  count = 0;
  const int bits = image.GetBitsPerPixel();
  if (bits != plm_profile::kSectionBitsPerPixel) {
    if (why)
      *why = "not a section image: " + std::to_string(bits) + " bits per pixel, not " +
             std::to_string(plm_profile::kSectionBitsPerPixel) + " (sections are saved with mode 1)";
    return nullptr;
  }
  const plm_profile::SignatureParameters parameters = plm_profile::signatureParameters();

  int width = 0;
  int height = 0;
  image.GetSize(width, height);
  if (!fitsDescriptor(width) || !fitsDescriptor(height)) {
    if (why) *why = "wider or higher than " + std::to_string(kLargestSide) + " pixels";
    return nullptr;
  }
  const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  ThreadWords words(pixelCount);
  plm_profile::sectionWordsFromPixels(image.GetPixels(), pixelCount, words.data());

  descriptor.SetImage(words.data(), static_cast<unsigned short>(width), static_cast<unsigned short>(height));
  descriptor.SetParameters(parameters.radialOrder, parameters.angularOrder, parameters.exponent);
  const int status = descriptor.Run();  // only to say why: a failure shows in GetDescriptor

  float* values = nullptr;
  unsigned short valueCount = 0;
  const int result = descriptor.GetDescriptor(values, valueCount);
  std::unique_ptr<float[]> owned(values);
  if (result != 0 || valueCount == 0 || !values) {
    if (why) *why = descriptorRefusal(status != 0 ? status : result);
    return nullptr;
  }
  count = valueCount;
  return owned;
}

}  // namespace

void PLMImageProfile::drop2DSignatureKRV(const VyxUnicodeString& path, const VyxUnicodeString& label,
                                         const VyxUnicodeString& /*unused*/, VyxListValVyxUnicodeString& labels,
                                         VyxListValVyxUnicodeString& signatures) const {
  const char* narrowPath = path.ConvertToChar();
  if (!narrowPath) {
    std::printf("%s", plm_profile::kMessageNoSectionImage);
    return;
  }
  VyxShapeDescriptorART2D descriptor;
  const VyxString filePath(narrowPath);
  const VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(filePath, VyxReadOnly, 0));
  if (!image) return;

  unsigned short count = 0;
  const std::unique_ptr<float[]> values = describeImage(*image, descriptor, count);
  if (values) {
    const VyxUnicodeString text = plm_profile::signatureText(values.get(), count);
    labels.Append(label);
    signatures.Append(text);
  }
}

bool PLMSignatureParametersRefused(VyxUnicodeString& reason) {
  const std::string refusal = plm_profile::signatureParametersRefusal();
  if (refusal.empty()) return false;
  reason = refusal.c_str();
  return true;
}

bool PLMSignatureOfFile(const VyxUnicodeString& path, VyxUnicodeString& signature, VyxUnicodeString& reason) {
  const char* narrowPath = path.ConvertToChar();
  if (!narrowPath) {
    reason = "no available section image (the path has no text)";
    return false;
  }
  VyxShapeDescriptorART2D descriptor;
  VyxString unreadable;
  const VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(VyxString(narrowPath), VyxReadOnly, 0, &unreadable));
  if (!image) {
    reason = unreadable.ConvertToChar();
    return false;
  }
  unsigned short count = 0;
  std::string why;
  const std::unique_ptr<float[]> values = describeImage(*image, descriptor, count, &why);
  if (!values) {
    reason = why.c_str();
    return false;
  }
  signature = plm_profile::signatureText(values.get(), count);
  return true;
}

bool PLMSignatureOfImage(VyxPixelImage& image, VyxUnicodeString& signature, VyxUnicodeString& reason) {
  VyxShapeDescriptorART2D descriptor;
  unsigned short count = 0;
  std::string why;
  const std::unique_ptr<float[]> values = describeImage(image, descriptor, count, &why);
  if (!values) {
    reason = why.c_str();
    return false;
  }
  signature = plm_profile::signatureText(values.get(), count);
  return true;
}

bool PLMSignatureRefused(const VyxUnicodeString& path, VyxUnicodeString& reason) {
  VyxUnicodeString signature;
  return !PLMSignatureOfFile(path, signature, reason);
}
