#include "VyxPixelStrips.h"

#include <exception>
#include <new>
#include <vector>

#include "VyxPixelImage.h"
#include "internal/DecodedImage.h"
#include "internal/FileBytes.h"
#include "internal/ImageDecoder.h"
#include "internal/ImageHeader.h"
#include "internal/PngReader.h"
#include "internal/RowTarget.h"

namespace {

constexpr const char* kDeclined = "declined";
constexpr const char* kStopped = "stopped";
constexpr const char* kOutOfMemory = "out of memory";

// The decoder's row target in front of a caller's sink. Decoders leave
// through longjmp, so nothing the sink throws may pass through them: every
// call is caught here and turned into a failure.
class SinkTarget final : public vyx_image::RowTarget {
 public:
  explicit SinkTarget(VyxPixelStripSink& sink) : _sink(sink) {}

  bool Start(const vyx_image::ImageLayout& layout, vyx_image::DecodeFailure& failure) noexcept override {
    try {
      _stripRows = _sink.Begin(layout.width, layout.height, layout.bytesPerPixel, layout.orientation);
    } catch (...) {
      return caught(failure);
    }
    // A negative count declines the image just as 0 does, so StripRows is above 0 whenever Start
    // has succeeded.
    if (_stripRows > 0) return true;
    vyx_image::SetFailure(failure, kDeclined);
    return false;
  }
  int StripRows() const noexcept override { return _stripRows; }
  unsigned char* Strip(int first, int count) noexcept override {
    try {
      return _sink.StripBuffer(first, count);
    } catch (...) {
      // The decoder reports a null buffer as out of memory; keep the
      // exception's own text for the end.
      _pending = std::current_exception();
      return nullptr;
    }
  }
  bool StripDone(int first, int count, vyx_image::DecodeFailure& failure) noexcept override {
    try {
      if (_sink.StripReady(first, count)) return true;
      vyx_image::SetFailure(failure, kStopped);
      return false;
    } catch (...) {
      return caught(failure);
    }
  }
  // The strip memory belongs to the sink, so there is nothing to free here.
  void Discard() noexcept override {}

  // The text of an exception the sink threw from StripBuffer, if any.
  void overrideFailure(vyx_image::DecodeFailure& failure) const {
    // With nothing pending the decoder's own reason stands, also when the sink itself returned
    // null.
    if (!_pending) return;
    try {
      std::rethrow_exception(_pending);
    } catch (...) {
      describeCurrent(failure);
    }
  }

 private:
  static bool caught(vyx_image::DecodeFailure& failure) noexcept {
    describeCurrent(failure);
    return false;
  }
  // Works only inside a catch handler: the bare throw raises the exception being handled again,
  // and with none it would end the process. std::bad_alloc is tested first because it is also a
  // std::exception.
  static void describeCurrent(vyx_image::DecodeFailure& failure) noexcept {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      vyx_image::SetFailure(failure, kOutOfMemory);
    } catch (const std::exception& error) {
      vyx_image::SetFailure(failure, error.what());
    } catch (...) {
      vyx_image::SetFailure(failure, kStopped);
    }
  }

  VyxPixelStripSink& _sink;
  int _stripRows = 0;
  std::exception_ptr _pending;
};

bool fail(VyxString* failureReason, const vyx_image::DecodeFailure& failure) {
  if (failureReason) *failureReason = VyxString(failure.text);
  return false;
}

}  // namespace

VyxPixelStripSink::~VyxPixelStripSink() = default;

bool VyxReadImageStripsFromMemory(const unsigned char* bytes, size_t size, VyxPixelStripSink& sink,
                                  VyxString* failureReason) {
  vyx_image::DecodeFailure failure;
  SinkTarget target(sink);
  vyx_image::DecodeLimits limits;
  limits.maxPixels = VyxPixelImage::GetMaxPixels();
  if (vyx_image::DecodeImageRows(bytes, size, limits, target, failure)) return true;
  target.overrideFailure(failure);
  return fail(failureReason, failure);
}

namespace {

void copyLayout(const vyx_image::ImageLayout& claimed, VyxPixelStripLayout& layout) {
  layout.width = claimed.width;
  layout.height = claimed.height;
  layout.bytesPerPixel = claimed.bytesPerPixel;
  layout.orientation = claimed.orientation;
}

}  // namespace

bool VyxReadImageStripLayout(const VyxString& path, VyxPixelStripLayout& layout) {
  vyx_image::ImageLayout claimed{};
  if (!vyx_image::ClaimedLayoutOfFile(path.ConvertToChar(), claimed)) return false;
  copyLayout(claimed, layout);
  return true;
}

bool VyxReadImageStripLayoutFromMemory(const unsigned char* bytes, size_t size, VyxPixelStripLayout& layout) {
  vyx_image::ImageLayout claimed{};
  if (!vyx_image::ClaimedLayoutOfBytes(bytes, size, claimed)) return false;
  copyLayout(claimed, layout);
  return true;
}

bool VyxReadImageStrips(const VyxString& path, VyxPixelStripSink& sink, VyxString* failureReason) {
  return VyxReadImageStrips(path, sink, failureReason, nullptr);
}

namespace {

void passBytes(void* observer, const unsigned char* bytes, size_t size) {
  static_cast<VyxFileBytesObserver*>(observer)->FileBytes(bytes, size);
}

// The decode of an open file: a PNG as it is read, anything else (JPEG, or
// a file too short to tell) from its bytes read whole, as before.
bool decodeOpened(vyx_image::FileStream& stream, VyxPixelStripSink& sink, vyx_image::DecodeFailure& failure,
                  bool& refused) {
  const vyx_image::StartCheck& start = vyx_image::kImageFileStart;
  if (!stream.Fill(start.bytesNeeded, failure)) return false;
  if (stream.AheadSize() == 0) {
    vyx_image::SetFailure(failure, "empty file");
    refused = true;
    return false;
  }
  if (stream.AheadSize() >= start.bytesNeeded && !start.accepts(stream.Ahead(), stream.AheadSize())) {
    vyx_image::SetFailure(failure, start.refusal);
    refused = true;
    return false;
  }
  if (vyx_image::LooksLikePng(stream.Ahead(), stream.AheadSize())) {
    SinkTarget target(sink);
    vyx_image::DecodeLimits limits;
    limits.maxPixels = VyxPixelImage::GetMaxPixels();
    if (vyx_image::DecodePngStreamRows(stream, limits, target, failure)) return true;
    target.overrideFailure(failure);
    return false;
  }
  std::vector<unsigned char> bytes;
  if (!stream.ReadRest(bytes, failure)) return false;
  VyxString reason;
  if (VyxReadImageStripsFromMemory(bytes.data(), bytes.size(), sink, &reason)) return true;
  vyx_image::SetFailure(failure, reason.ConvertToChar());
  return false;
}

}  // namespace

VyxFileBytesObserver::~VyxFileBytesObserver() = default;

bool VyxReadImageStrips(const VyxString& path, VyxPixelStripSink& sink, VyxString* failureReason,
                        VyxFileBytesObserver* observer) {
  vyx_image::FileStream stream;
  vyx_image::DecodeFailure failure;
  if (!stream.Open(path.ConvertToChar(), size_t(VyxPixelImage::kMaxFileBytes), failure))
    return fail(failureReason, failure);
  if (observer) stream.Observe(&passBytes, observer);
  bool refused = false;
  bool ok = decodeOpened(stream, sink, failure, refused);
  // The rest of the file: for the observer, and for a stream, whose size
  // was not checked before, the limit the whole read has. A read failure
  // there is the answer, as it would have been before any decoding. A
  // stream refused from its first bytes is not read on (it may not end).
  const bool readOn = !stream.Failed() && (observer ? stream.Regular() || !refused : !stream.Regular() && !refused);
  if (readOn) {
    vyx_image::DecodeFailure readFailure;
    if (!stream.Drain(readFailure)) {
      failure = readFailure;
      ok = false;
    } else if (observer) {
      observer->FileEnd();
    }
  }
  return ok ? true : fail(failureReason, failure);
}
