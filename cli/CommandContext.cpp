#include "CommandContext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "TerminalSwatch.h"

namespace plm_cli {

void CommandContext::reportError(const std::string& message) const {
  std::fflush(_out);
  std::fprintf(_err, "plmimage: %s\n", message.c_str());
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
  return static_cast<unsigned>(std::min<size_t>(limit, std::max<size_t>(inputs, 1)));
}

int CommandContext::finish() {
  if (std::fflush(_out) != 0 || std::ferror(_out)) {
    std::fprintf(_err, "plmimage: cannot write the results: %s\n", std::strerror(errno ? errno : EIO));
    return kExitInputFailed;
  }
  return _exitCode;
}

}  // namespace plm_cli
