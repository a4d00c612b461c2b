/*
 * Adapts the internal file reader to the public signature, copying the failure text out only when
 * the caller asked for it.
 */
#include "VyxFileBytes.h"

#include <cstddef>
#include <cstdint>

#include "internal/FileBytes.h"

VYXHOST_API bool VyxReadFileBytes(const VyxString& path, unsigned long long maxBytes, std::vector<unsigned char>& bytes,
                                  VyxString* failureReason) {
  vyx_image::DecodeFailure failure;
  // Stays below SIZE_MAX even for ULLONG_MAX, so adding one to the limit cannot wrap.
  const size_t limit = maxBytes < SIZE_MAX ? size_t(maxBytes) : SIZE_MAX - 1;
  if (vyx_image::ReadFileContent(path.ConvertToChar(), limit, bytes, failure)) return true;
  if (failureReason) *failureReason = VyxString(failure.text);
  return false;
}
