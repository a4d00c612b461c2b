#include "AtomicFileWrite.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "OutputPath.h"

namespace vyx_image {

namespace {

// Same permissions as fopen(path, "w") would give; mkstemp would force 0600.
constexpr mode_t kNewFileMode = 0666;
constexpr int kNameAttempts = 64;
constexpr int kSuffixLength = 12;
constexpr const char* kTempPrefix = ".vyx-";
constexpr const char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint64_t kSuffixAlphabetSize = sizeof kSuffixAlphabet - 1;

// splitmix64 finaliser: spreads the bits of clock, pid and attempt over the
// whole name so that concurrent writers rarely collide (O_EXCL settles it).
uint64_t mixBits(uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// A name in the folder whose part of a path (FolderPartOf) is `folder`.
std::string uniqueName(const std::string& folder, int attempt) {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t bits = mixBits(uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 44) ^
                          uint64_t(attempt) * 0x100000001b3ULL ^ uint64_t(reinterpret_cast<uintptr_t>(&now)));
  std::string name = folder + kTempPrefix;
  for (int i = 0; i < kSuffixLength; ++i) {
    name += kSuffixAlphabet[bits % kSuffixAlphabetSize];
    bits /= kSuffixAlphabetSize;
    if (bits == 0) bits = mixBits(uint64_t(i) ^ now.tv_nsec);
  }
  return name;
}

// The temporary files under way, where a signal handler can reach them: a
// fixed table of names, each slot free (0), being filled (1) or naming a
// file (2). More at once than slots (or a longer name) are not tracked.
constexpr int kTrackedSlots = 256;
constexpr size_t kTrackedNameBytes = 4096;
struct TrackedTemporary {
  std::atomic<int> state{0};
  char name[kTrackedNameBytes];
};
TrackedTemporary gTracked[kTrackedSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

int track(const std::string& name) {
  if (name.size() >= kTrackedNameBytes) return -1;
  for (int slot = 0; slot < kTrackedSlots; ++slot) {
    int expected = 0;
    if (!gTracked[slot].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gTracked[slot].name, name.c_str(), name.size() + 1);
    gTracked[slot].state.store(2);
    return slot;
  }
  return -1;
}

void untrack(int& slot) {
  if (slot >= 0) gTracked[slot].state.store(0);
  slot = -1;
}

// Async-signal-safe: atomics, unlink, sigaction and raise only.
extern "C" void removeTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  for (TrackedTemporary& tracked : gTracked)
    if (tracked.state.load() == 2) unlink(tracked.name);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs: delivered, with its default action,
  // as it returns.
  raise(signal);
  errno = savedErrno;
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
      continue;
    struct sigaction action = {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

AtomicFileWrite::AtomicFileWrite(const std::string& targetPath) : _targetPath(targetPath) {
  const std::string folder = FolderPartOf(targetPath);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = uniqueName(folder, attempt);
    // Tracked before it exists: a signal between the two finds no file.
    _trackedSlot = track(candidate);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      _fd = fd;
      _tempPath = std::move(candidate);
      return;
    }
    _error = errno;
    untrack(_trackedSlot);
    if (_error != EEXIST) return;
  }
}

void AtomicFileWrite::KeepModeAndOwnerOf(const struct stat& replaced) {
  if (_fd < 0) return;
  // Owner first: changing it may clear the set-user-ID bits the mode sets.
  // Where it is not permitted the new file stays the writer's, as a plain
  // create's would.
  const bool ownerKept =
      fchown(_fd, replaced.st_uid, replaced.st_gid) == 0 || fchown(_fd, uid_t(-1), replaced.st_gid) == 0;
  (void)ownerKept;
  // Cannot fail on a file we own; if it did, the plain create's mode stays.
  const bool modeKept = fchmod(_fd, replaced.st_mode & 07777) == 0;
  (void)modeKept;
}

AtomicFileWrite::~AtomicFileWrite() {
  if (_committed) return;
  closeQuietly();
  if (!_tempPath.empty()) unlink(_tempPath.c_str());
  untrack(_trackedSlot);
}

void AtomicFileWrite::closeQuietly() {
  if (_fd < 0) return;
  close(_fd);
  _fd = -1;
}

AtomicFileWrite::CommitResult AtomicFileWrite::Commit() {
  if (_fd < 0) return CommitResult::kCloseFailed;
  const int closed = close(_fd);
  _fd = -1;
  if (closed != 0) {
    _error = errno;
    return CommitResult::kCloseFailed;
  }
  if (std::rename(_tempPath.c_str(), _targetPath.c_str()) != 0) {
    _error = errno;
    return CommitResult::kRenameFailed;
  }
  untrack(_trackedSlot);
  _committed = true;
  return CommitResult::kDone;
}

int WriteAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= size_t(written);
  }
  return 0;
}

}  // namespace vyx_image
