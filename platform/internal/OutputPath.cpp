#include "OutputPath.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace vyx_image {

namespace {

// As the kernel allows (MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;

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

// /proc/self/fd/N and its kind (what /dev/stdout leads to) stand for an
// open file of a process, not for a name in a folder.
bool isProcessFileLink(const std::string& path) { return path.compare(0, 6, "/proc/") == 0; }

// The number N of this process's descriptor that `path` names
// (/proc/self/fd/N, /proc/<this pid>/fd/N, /dev/fd/N), or -1.
int ownDescriptorNamedBy(const std::string& path) {
  const std::string prefixes[] = {"/proc/self/fd/", "/proc/" + std::to_string(getpid()) + "/fd/", "/dev/fd/"};
  for (const std::string& prefix : prefixes) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string number = path.substr(prefix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) return -1;
    return std::atoi(number.c_str());
  }
  return -1;
}

// The first descriptor of this process on the chain of links from `path`.
int ownDescriptorOnTheWay(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    const int descriptor = ownDescriptorNamedBy(current);
    if (descriptor >= 0) return descriptor;
    struct stat info;
    std::string target;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || !readLink(current, target)) return -1;
    current = !target.empty() && target[0] == '/' ? target : FolderPartOf(current) + target;
  }
  return -1;
}

// The name the chain of symbolic links from `path` ends at, which may not
// exist yet (a dangling link is followed to where its file would be).
// `throughProcess` tells whether the chain passed through a process's open
// file.
bool followLinks(const std::string& path, std::string& final, bool& throughProcess, int& error) {
  std::string current = path;
  throughProcess = false;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      final = current;
      return true;
    }
    throughProcess = throughProcess || isProcessFileLink(current);
    std::string target;
    if (!readLink(current, target)) {
      error = errno;
      return false;
    }
    current = !target.empty() && target[0] == '/' ? target : FolderPartOf(current) + target;
  }
  error = ELOOP;
  return false;
}

}  // namespace

std::string FolderPartOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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
    out.descriptor = ownDescriptorOnTheWay(path);
    if (out.descriptor >= 0 || !S_ISREG(info.st_mode)) {
      out.kind = OutputPath::Kind::kWriteInto;
      out.path = path;
      return true;
    }
    // A regular file: replaced where the links lead, unless they lead
    // through a process's open file (/dev/stdout of a command whose output
    // goes to a file): that is written into like a device, after what the
    // process wrote there before.
    std::string final;
    struct stat finalInfo;
    bool throughProcess = false;
    if (!followLinks(path, final, throughProcess, error)) return false;
    if (throughProcess || lstat(final.c_str(), &finalInfo) != 0 || finalInfo.st_dev != info.st_dev ||
        finalInfo.st_ino != info.st_ino) {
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
  bool throughProcess = false;
  return followLinks(path, out.path, throughProcess, error);
}

}  // namespace vyx_image
