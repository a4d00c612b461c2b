// Reading a whole file into memory within a size limit, by the rules the
// pixel image reads image files with: a regular file larger than the limit
// is refused from its size, unread; devices are refused unopened (a terminal
// would wait for typing, /dev/zero never ends); a FIFO or pipe is opened
// without waiting for a writer and read until its end or past the limit.
//
//   std::vector<unsigned char> bytes;
//   VyxString why;
//   if (!VyxReadFileBytes(VyxString("section.wkt"), 16 << 20, bytes, &why)) report(why.ConvertToChar());
#ifndef VYX_FILE_BYTES_H
#define VYX_FILE_BYTES_H

#include <vector>

#include "VyxHostExport.h"
#include "VyxString.h"

// True with the file's bytes (maybe none) in `bytes`; false with `bytes`
// empty and, when `failureReason` is not null, one line saying why: "cannot
// open: <system message>", "is a folder", "is a device, not a file",
// "cannot read: <system message>", "file too large: N bytes (the limit is
// M)" or "file too large: more than M bytes".
VYXHOST_API bool VyxReadFileBytes(const VyxString& path, unsigned long long maxBytes, std::vector<unsigned char>& bytes,
                                  VyxString* failureReason);

#endif
