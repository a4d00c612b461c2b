// Runs the shape descriptor on arbitrary word buffers (sizes, pixel words,
// orders and exponents from the fuzz bytes, kept small enough to stay fast).
//
// Checked: every input the descriptor documents as refused is refused, with
// nothing handed over; a success hands over radial x angular - 1 values, all
// finite and not negative; the words are read within the buffer only (ASan).
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzSupport.h"
#include "VyxShapeDescriptorART2D.h"

namespace {

constexpr unsigned kMaxSide = 48;
constexpr unsigned kMaxSideForHighOrders = 16;
constexpr unsigned kHighOrderProduct = 256;
constexpr unsigned kLargestOrder = 64;
constexpr unsigned kShapeLuminanceLimit = 128;

const unsigned int kSectionWords[] = {0x00000000u, 0x00FFFFFFu, 0x00CCCCCCu, 0x000000FFu, 0x0000FF00u,
                                      0xFF000000u, 0x00FF0000u, 0x007F7F7Fu, 0x00808080u};
const unsigned short kSpecialOrders[] = {0, 1, 2, 3, 12, 63, 64, 65, 1000, 65535};
const float kSpecialExponents[] = {0.0f,
                                   -0.0f,
                                   0.1f,
                                   1.0f,
                                   -1.0f,
                                   2.5f,
                                   38.0f,
                                   -38.0f,
                                   1e30f,
                                   -1e30f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::denorm_min()};

unsigned short pickOrder(plm_fuzz::FuzzInput& input) {
  const uint8_t selector = input.byte();
  if (selector & 0x80) return input.pick(kSpecialOrders);
  return static_cast<unsigned short>(1 + selector % 16);
}

// The descriptor's own rule for a shape pixel: luminance below half scale.
bool isShapeWord(unsigned int word) {
  const unsigned red = word & 0xFFu;
  const unsigned green = (word >> 8) & 0xFFu;
  const unsigned blue = (word >> 16) & 0xFFu;
  return 299 * red + 587 * green + 114 * blue < kShapeLuminanceLimit * 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plm_fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.byte();
  const unsigned short radialOrder = pickOrder(input);
  const unsigned short angularOrder = pickOrder(input);
  const float exponent = (mode & 1) ? input.rawFloat() : input.pick(kSpecialExponents);
  const bool highOrders = static_cast<unsigned>(radialOrder) * angularOrder > kHighOrderProduct;
  const unsigned sideLimit = highOrders ? kMaxSideForHighOrders : kMaxSide;
  const unsigned short width = static_cast<unsigned short>(input.byte() % (sideLimit + 1));
  const unsigned short height = static_cast<unsigned short>(input.byte() % (sideLimit + 1));

  // Exactly width x height words on the heap, so a read past them shows.
  std::vector<unsigned int> words(static_cast<size_t>(width) * height);
  bool anyShape = false;
  for (unsigned int& word : words) {
    word = (mode & 2) ? input.u32() : input.pick(kSectionWords);
    anyShape = anyShape || isShapeWord(word);
  }

  VyxShapeDescriptorART2D descriptor;
  descriptor.SetImage(words.empty() ? nullptr : words.data(), width, height);
  descriptor.SetParameters(radialOrder, angularOrder, exponent);
  const int runResult = descriptor.Run();
  float* values = nullptr;
  unsigned short count = 0;
  const int result = descriptor.GetDescriptor(values, count);

  const bool ordersValid = radialOrder >= 1 && radialOrder <= kLargestOrder && angularOrder >= 1 &&
                           angularOrder <= kLargestOrder && (radialOrder > 1 || angularOrder > 1);
  const bool mustFail = words.empty() || !anyShape || !ordersValid || !std::isfinite(exponent);
  if (mustFail) PLM_FUZZ_CHECK(result != 0 && runResult != 0);
  if (result != 0) {
    PLM_FUZZ_CHECK(values == nullptr && count == 0);
    return 0;
  }
  PLM_FUZZ_CHECK(runResult == 0);
  PLM_FUZZ_CHECK(count == radialOrder * angularOrder - 1);
  PLM_FUZZ_CHECK(values != nullptr);
  for (unsigned i = 0; i < count; ++i) PLM_FUZZ_CHECK(std::isfinite(values[i]) && values[i] >= 0.0f);
  delete[] values;
  return 0;
}
