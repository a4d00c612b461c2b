/*
 * Formats failure texts into their fixed array with snprintf, which cuts a longer text to 159
 * characters and still ends it with a zero.
 */
#include "DecodedImage.h"

#include <cinttypes>
#include <cstdio>

namespace vyx_image {

void SetFailure(DecodeFailure& failure, const char* text) {
  std::snprintf(failure.text, DecodeFailure::kCapacity, "%s", text);
}

void SetTooLargeFailure(DecodeFailure& failure, uint64_t width, uint64_t height, const DecodeLimits& limits) {
  std::snprintf(failure.text, DecodeFailure::kCapacity,
                "image too large: %" PRIu64 " x %" PRIu64 " pixels (the limit is %" PRIu64 ")", width, height,
                EffectivePixelLimit(limits));
}

}  // namespace vyx_image
