/*
 * Connects a caller's strip sink to the row decoder and passes on, as text, why a read failed. A
 * path is first loaded whole into memory and then takes the same route as bytes already there: an
 * adapter wraps the sink, and the decoder drives the adapter under the process-wide pixel limit.
 * Exceptions from the sink stop at the adapter; one thrown while a buffer is requested is kept
 * until the decoder has returned, then replaces the decoder's own reason. The header-only query
 * uses neither sink nor adapter.
 */
#include "VyxPixelStrips.h"

#include <exception>
#include <new>
#include <vector>

#include "VyxPixelImage.h"
#include "internal/DecodedImage.h"
#include "internal/FileBytes.h"
#include "internal/ImageDecoder.h"
#include "internal/ImageHeader.h"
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

bool VyxReadImageStripLayout(const VyxString& path, VyxPixelStripLayout& layout) {
  // Filled separately so that the caller's layout stays unchanged when the header cannot be read.
  vyx_image::ImageLayout claimed{};
  if (!vyx_image::ClaimedLayoutOfFile(path.ConvertToChar(), claimed)) return false;
  layout.width = claimed.width;
  layout.height = claimed.height;
  layout.bytesPerPixel = claimed.bytesPerPixel;
  layout.orientation = claimed.orientation;
  return true;
}

bool VyxReadImageStrips(const VyxString& path, VyxPixelStripSink& sink, VyxString* failureReason) {
  std::vector<unsigned char> bytes;
  vyx_image::DecodeFailure failure;
  if (!vyx_image::ReadFileBytes(path.ConvertToChar(), size_t(VyxPixelImage::kMaxFileBytes), bytes, failure,
                                &vyx_image::kImageFileStart))
    return fail(failureReason, failure);
  // The encoded file stays in memory for the whole decode; only the pixels come in strips.
  return VyxReadImageStripsFromMemory(bytes.data(), bytes.size(), sink, failureReason);
}
