#include "OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vyx_image {

namespace {

sigset_t sigpipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

OutputFile::OutputFile(const char* path) {
  if (!ResolveOutputPath(path, _target, _error)) return;
  if (_target.kind == OutputPath::Kind::kReplace) {
    _replacement.reset(new AtomicFileWrite(_target.path));
    if (!_replacement->isOpen()) {
      _error = _replacement->error();
      return;
    }
    if (_target.replacesFile) _replacement->KeepModeAndOwnerOf(_target.existing);
    return;
  }
  // No O_CREAT: what is written into must already be there. O_APPEND for a
  // process's output file, which may hold its earlier output (and devices
  // do not mind). O_NONBLOCK only for the open, so that a FIFO without a
  // reader fails at once.
  // A descriptor of the process itself is written through as it is.
  if (_target.descriptor >= 0) {
    _directFd = fcntl(_target.descriptor, F_DUPFD_CLOEXEC, 0);
    if (_directFd < 0) {
      _error = errno;
      return;
    }
  } else {
    _directFd = open(_target.path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (_directFd < 0) {
      _error = errno;
      return;
    }
    const int flags = fcntl(_directFd, F_GETFL);
    if (flags >= 0) fcntl(_directFd, F_SETFL, flags & ~O_NONBLOCK);
  }
  const sigset_t pipe = sigpipeOnly();
  _sigpipeHeld = pthread_sigmask(SIG_BLOCK, &pipe, &_previousMask) == 0;
}

OutputFile::~OutputFile() {
  closeDirect();
  if (!_sigpipeHeld) return;
  if (_sigpipeRaised) {
    // Taken off this thread's pending signals before they are let through.
    const sigset_t pipe = sigpipeOnly();
    const timespec noWait = {0, 0};
    while (sigtimedwait(&pipe, nullptr, &noWait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
}

int OutputFile::fd() const { return _replacement ? _replacement->fd() : _directFd; }

bool OutputFile::Write(const unsigned char* bytes, size_t size) {
  const int error = WriteAll(fd(), bytes, size);
  if (error == 0) return true;
  _error = error;
  if (error == EPIPE) _sigpipeRaised = true;
  return false;
}

void OutputFile::closeDirect() {
  if (_directFd < 0) return;
  if (close(_directFd) != 0 && _error == 0) _error = errno;
  _directFd = -1;
}

bool OutputFile::Commit() {
  if (_replacement) {
    if (_replacement->Commit() == AtomicFileWrite::CommitResult::kDone) return true;
    _error = _replacement->error();
    return false;
  }
  if (_directFd < 0) return false;
  closeDirect();
  return _error == 0;
}

}  // namespace vyx_image
