// The colour toolkit on arbitrary input: small images (the first bytes choose
// the mode, the tolerance, the width and RGB or RGBA; the rest are pixels),
// or colour table files.
//
// Checked, for images: the analysis never fails on valid pixels; counted and
// background pixels add up to all pixels; the background is exactly that of
// a breadth-first search and every colour's count that of the per-pixel loop
// over the other pixels; the first-pixel mode on RGB answers as the library
// alone. For tables: a table read is written and read back the same, and an
// indexer takes it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ColourAnalyser.h"
#include "ColourTableFile.h"
#include "FuzzSupport.h"
#include "ToolkitReference.h"

namespace {

constexpr int kMaxSide = 48;
constexpr uint8_t kTableInput = 3;

void checkTable(const std::string& text) {
  plm_toolkit::ColourTable table;
  std::string error;
  if (!plm_toolkit::parseColourTable(text, "t", table, error)) {
    PLM_FUZZ_CHECK(!error.empty());
    return;
  }
  plm_toolkit::ColourTable again;
  PLM_FUZZ_CHECK(plm_toolkit::parseColourTable(plm_toolkit::formatColourTable(table), "t", again, error));
  PLM_FUZZ_CHECK(again.size() == table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    PLM_FUZZ_CHECK(again[i].name == table[i].name);
    PLM_FUZZ_CHECK(again[i].h == table[i].h && again[i].s == table[i].s && again[i].v == table[i].v);
    PLM_FUZZ_CHECK(again[i].dh == table[i].dh && again[i].ds == table[i].ds && again[i].dv == table[i].dv);
  }
  plm_toolkit::ColourAnalyser analyser;
  PLM_FUZZ_CHECK(analyser.useTable(table, error));
}

int libraryProcessed(plm_test::Picture picture) {
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  image.Modify(picture.width, picture.height, VyxPixelImageFormatRGB, picture.bytes.data(), VyxDeallocatePixelsNever);
  PLMImageIndexing indexer;
  PLM_FUZZ_CHECK(indexer.runColorIndexing(&image) == 0);
  return indexer._NbProcessedPixels;
}

void checkImage(plm_fuzz::FuzzInput& input, plm_toolkit::BackgroundOptions options) {
  plm_test::Picture picture;
  picture.width = input.byte() % kMaxSide + 1;
  picture.bytesPerPixel = (input.byte() & 1) ? 4 : 3;
  const size_t row = static_cast<size_t>(picture.width) * picture.bytesPerPixel;
  picture.height = static_cast<int>(std::min<size_t>(input.remaining() / row, kMaxSide));
  if (picture.height == 0) return;
  for (size_t i = 0; i < row * picture.height; ++i) picture.bytes.push_back(input.byte());

  plm_toolkit::ColourAnalyser analyser(options);
  const plm_toolkit::ColourAnalysis result =
      analyser.analysePixels(picture.bytes.data(), picture.width, picture.height, picture.bytesPerPixel);
  PLM_FUZZ_CHECK(result.ok);
  const int pixels = picture.width * picture.height;
  PLM_FUZZ_CHECK(result.pixels == pixels);
  PLM_FUZZ_CHECK(result.processedPixels + result.backgroundPixels == pixels);

  const std::vector<bool> background = plm_toolkit_test::referenceBackground(picture, options);
  int expectedBackground = 0;
  for (bool b : background) expectedBackground += b;
  PLM_FUZZ_CHECK(result.backgroundPixels == expectedBackground);
  const std::map<std::string, int> expected = plm_toolkit_test::referenceCounts(picture, background);
  for (const plm_toolkit::ColourBox& box : analyser.table()) {
    int count = 0, processed = 0, all = 0;
    analyser.lastIndexer().getStatForColor(VyxUnicodeString(box.name.c_str()), count, processed, all);
    const auto want = expected.find(box.name);
    PLM_FUZZ_CHECK(count == (want == expected.end() ? 0 : want->second));
  }
  if (options.mode == plm_toolkit::BackgroundMode::kFirst && picture.bytesPerPixel == 3)
    PLM_FUZZ_CHECK(result.processedPixels == libraryProcessed(picture));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plm_fuzz::FuzzInput input(data, size);
  const uint8_t kind = input.byte() % 4;
  if (kind == kTableInput) {
    checkTable(std::string(reinterpret_cast<const char*>(data) + 1, size > 0 ? size - 1 : 0));
    return 0;
  }
  plm_toolkit::BackgroundOptions options;
  options.mode = kind == 0   ? plm_toolkit::BackgroundMode::kFirst
                 : kind == 1 ? plm_toolkit::BackgroundMode::kBorder
                             : plm_toolkit::BackgroundMode::kNone;
  options.tolerance = input.byte();
  checkImage(input, options);
  return 0;
}
