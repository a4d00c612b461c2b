// Helpers shared by the fuzz targets: a reader that turns the fuzz bytes into
// typed values (never failing: an exhausted input reads as zeros), and a check
// that aborts loudly so both libFuzzer and the replay tests report it.
#ifndef PLM_FUZZ_SUPPORT_H
#define PLM_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define PLM_FUZZ_CHECK(condition)                                                             \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace plm_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : _data(data), _size(size) {}

  bool exhausted() const { return _offset >= _size; }
  size_t remaining() const { return _size - _offset; }

  uint8_t byte() { return exhausted() ? 0 : _data[_offset++]; }

  uint16_t u16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }

  uint32_t u32() {
    const uint32_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
  }

  // Every bit pattern, NaNs and infinities included.
  double rawDouble() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  float rawFloat() {
    const uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // One entry of a table, chosen by the next byte.
  template <typename T, size_t N>
  const T& pick(const T (&table)[N]) {
    return table[byte() % N];
  }

  // Copies up to `count` further bytes into `out`, zero-filling the rest.
  void fill(uint8_t* out, size_t count) {
    const size_t available = remaining() < count ? remaining() : count;
    if (available > 0) std::memcpy(out, _data + _offset, available);
    if (available < count) std::memset(out + available, 0, count - available);
    _offset += available;
  }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _offset = 0;
};

}  // namespace plm_fuzz

#endif
