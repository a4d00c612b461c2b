/*
 * Wraps an internal file object that the destructor deletes, passing writes and the commit on to
 * it only while it is open.
 */
#include "VyxOutputFile.h"

#include <cerrno>
#include <new>

#include "internal/AtomicFileWrite.h"
#include "internal/OutputFile.h"
#include "internal/OutputPath.h"

// With nothrow, a failed allocation leaves _file null: IsOpen is then false, Write and Commit
// refuse, and Error gives ENOMEM.
VyxOutputFile::VyxOutputFile(const char* path) : _file(new (std::nothrow) vyx_image::OutputFile(path)) {}

VyxOutputFile::~VyxOutputFile() { delete _file; }

bool VyxOutputFile::IsOpen() const { return _file && _file->isOpen(); }

int VyxOutputFile::Error() const { return _file ? _file->error() : ENOMEM; }

bool VyxOutputFile::Write(const void* bytes, size_t size) {
  return IsOpen() && _file->Write(static_cast<const unsigned char*>(bytes), size);
}

bool VyxOutputFile::Commit() { return IsOpen() && _file->Commit(); }

VYXHOST_API bool VyxOutputIsWrittenInto(const char* path) {
  vyx_image::OutputPath target;
  int error = 0;
  // The error code of a path that does not resolve is dropped here.
  return vyx_image::ResolveOutputPath(path, target, error) && target.kind == vyx_image::OutputPath::Kind::kWriteInto;
}

VYXHOST_API void VyxRemoveTemporaryFilesOnSignals() { vyx_image::RemoveTemporaryFilesOnSignals(); }
