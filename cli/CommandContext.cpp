#include "CommandContext.h"

#include "NameText.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "TerminalSwatch.h"

namespace plm_cli {

namespace {

constexpr std::uint64_t kDefaultThreadStack = std::uint64_t(8) << 20;
constexpr std::uint64_t kThreadStacksShare = 8;

}  // namespace

void CommandContext::reportError(const std::string& message) const {
  std::fflush(_out);
  // Names in messages may hold anything; the terminal gets no raw control
  // character or stray byte from them.
  std::fprintf(_err, "plmimage: %s\n", escapedControls(message).c_str());
}

void CommandContext::reportNote(const std::string& message) const {
  if (!_quiet) reportError(message);
}

bool CommandContext::swatchesWanted() const {
  if (_colourWhen == "always") return true;
  if (_colourWhen == "never") return false;
  return plm_cli::swatchesWanted(_out);
}

void CommandContext::writeOut(const std::string& text) const { std::fwrite(text.data(), 1, text.size(), _out); }

unsigned CommandContext::workerCount(size_t inputs) const {
  // Processors seen are not always processors granted (containers, shared
  // machines), hence the user's limit first.
  const unsigned limit = _jobsLimit > 0 ? _jobsLimit : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>({limit, std::max<size_t>(inputs, 1), threadsWithinAddressSpace()}));
}

size_t threadsWithinAddressSpace() {
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // A thread's stack is what RLIMIT_STACK says (glibc's default), reserved
  // whole when the thread starts.
  std::uint64_t stack = kDefaultThreadStack;
  struct rlimit stackLimit;
  if (getrlimit(RLIMIT_STACK, &stackLimit) == 0 && stackLimit.rlim_cur != RLIM_INFINITY && stackLimit.rlim_cur > 0)
    stack = stackLimit.rlim_cur;
  return static_cast<size_t>(std::max<std::uint64_t>(1, space.rlim_cur / kThreadStacksShare / stack));
}

int CommandContext::finish() {
  // ferror also catches a write that failed earlier; errno may be zero by then, hence EIO below.
  if (std::fflush(_out) != 0 || std::ferror(_out)) {
    std::fprintf(_err, "plmimage: cannot write the results: %s\n", std::strerror(errno ? errno : EIO));
    return kExitInputFailed;
  }
  return _exitCode;
}

}  // namespace plm_cli
