#include "OutputPath.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vyx_image {

namespace {

// As the kernel allows (MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + 1);
}

bool readLink(const std::string& path, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (size_t(length) < buffer.size()) {
      target.assign(buffer.data(), size_t(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The name the chain of symbolic links from `path` ends at, which may not
// exist yet (a dangling link is followed to where its file would be).
bool followLinks(const std::string& path, std::string& final, int& error) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      final = current;
      return true;
    }
    std::string target;
    if (!readLink(current, target)) {
      error = errno;
      return false;
    }
    current = !target.empty() && target[0] == '/' ? target : folderOf(current) + target;
  }
  error = ELOOP;
  return false;
}

}  // namespace

bool ResolveOutputPath(const char* path, OutputPath& out, int& error) {
  out = OutputPath();
  if (!path || !*path) {
    error = ENOENT;
    return false;
  }
  struct stat info;
  if (stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      out.kind = OutputPath::Kind::kWriteInto;
      out.path = path;
      return true;
    }
    // A regular file: replaced where the links lead, unless they lead
    // through something that is no name in a folder (/proc/self/fd/1 of a
    // file deleted meanwhile); then it is written into like a device.
    std::string final;
    struct stat finalInfo;
    if (!followLinks(path, final, error)) return false;
    if (lstat(final.c_str(), &finalInfo) != 0 || finalInfo.st_dev != info.st_dev || finalInfo.st_ino != info.st_ino) {
      out.kind = OutputPath::Kind::kWriteInto;
      out.path = path;
      return true;
    }
    out.path = final;
    out.replacesFile = true;
    out.existing = info;
    return true;
  }
  if (errno != ENOENT) {
    error = errno;
    return false;
  }
  // Nothing there yet, or a link to a file still to be made.
  return followLinks(path, out.path, error);
}

}  // namespace vyx_image
