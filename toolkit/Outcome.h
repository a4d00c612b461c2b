// What a service-layer function gives back when one input can fail: the
// value, or one line saying why there is none. Faults of a single input (a
// file that cannot be read, a polygon refused) travel this way; faults of
// the whole run (a catalogue that cannot be opened or written) are thrown
// as the layer's own exception type (plm_catalogue::CatalogueError).
//
//   plm_toolkit::Outcome<Faces> read = readFaces(path);
//   if (!read) return report(read.error());
//   draw(read.value());
//
// The type is [[nodiscard]]: a result left unread is a compile warning, and
// the build treats warnings as errors.
#ifndef PLM_TOOLKIT_OUTCOME_H
#define PLM_TOOLKIT_OUTCOME_H

#include <cassert>
#include <string>
#include <utility>

namespace plm_toolkit {

template <class T>
class [[nodiscard]] Outcome {
 public:
  // A value (implicit, so that `return value;` reads naturally).
  Outcome(T value) : _value(std::move(value)), _ok(true) {}  // NOLINT(google-explicit-constructor)
  static Outcome failure(std::string why) {
    Outcome outcome;
    outcome._error = std::move(why);
    return outcome;
  }

  bool ok() const { return _ok; }
  explicit operator bool() const { return _ok; }
  // Only when ok().
  const T& value() const& {
    assert(_ok);
    return _value;
  }
  T& value() & {
    assert(_ok);
    return _value;
  }
  T&& value() && {
    assert(_ok);
    return std::move(_value);
  }
  // Only when !ok(): one line, no trailing full stop, ready to follow "cannot ...: ".
  const std::string& error() const { return _error; }

 private:
  Outcome() = default;
  T _value{};
  std::string _error;
  bool _ok = false;
};

// The same for a step that gives nothing back but can fail.
class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string why) {
    Status status;
    status._error = std::move(why);
    status._ok = false;
    return status;
  }
  bool ok() const { return _ok; }
  explicit operator bool() const { return _ok; }
  const std::string& error() const { return _error; }

 private:
  Status() = default;
  std::string _error;
  bool _ok = true;
};

}  // namespace plm_toolkit

#endif
