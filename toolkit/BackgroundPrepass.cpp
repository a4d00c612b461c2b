#include "BackgroundPrepass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BorderRegion.h"
#include "PixelBlocks.h"

namespace plm_toolkit {

namespace {

constexpr int kRgbaBytes = 4;
constexpr int kAlpha = 3;

// Copies pixel 0 over `count` pixels at `first`: one pixel by hand, then
// ever larger copies of what is already painted.
void paintPixels(unsigned char* first, size_t count, const unsigned char* colour, int bytesPerPixel) {
  // With no pixels there is no room even for the one that is copied by hand.
  if (count == 0) return;
  const size_t total = count * static_cast<size_t>(bytesPerPixel);
  std::memcpy(first, colour, static_cast<size_t>(bytesPerPixel));
  size_t done = static_cast<size_t>(bytesPerPixel);
  while (done < total) {
    // The painted part doubles until the rest is smaller: 10 RGB pixels fill as 3, 6, 12, 24 and
    // 30 bytes. A step is at most what is done, so source and target do not overlap, as memcpy
    // requires.
    const size_t step = std::min(done, total - done);
    std::memcpy(first + done, first, step);
    done += step;
  }
}

// Calls visit(index, mask) for every block of pixels (the last one short)
// whose mask is not empty.
template <typename Visit>
void forEachMatchingBlock(const unsigned char* pixels, size_t count, const PixelClassifier& classifier, Visit visit) {
  const int bytes = classifier.bytesPerPixel();
  size_t i = 0;
  for (; i + kBlockPixels <= count; i += kBlockPixels) {
    const uint64_t mask = classifier.block(pixels + i * bytes);
    if (mask) visit(i, mask, kBlockPixels);
  }
  // The pixels left after the full blocks: with 2 * kBlockPixels + 5 there are two full blocks and
  // a rest of 5. partial() is told the number, as a full block would reach past the end of the
  // buffer.
  if (i < count) {
    const int rest = static_cast<int>(count - i);
    const uint64_t mask = classifier.partial(pixels + i * bytes, rest);
    if (mask) visit(i, mask, rest);
  }
}

int64_t countMatching(const unsigned char* pixels, size_t count, const PixelClassifier& classifier) {
  int64_t matches = 0;
  // Masks are read only through pixelsIn() and has(), so the meaning of their bits stays with the
  // classifier.
  forEachMatchingBlock(pixels, count, classifier, [&](size_t, uint64_t mask, int) { matches += pixelsIn(mask); });
  return matches;
}

// Matching pixels are painted in runs, as long as they come (the ground of
// a cut-out lies in long ones); blocks without a match are passed over.
int64_t paintMatching(unsigned char* pixels, size_t count, const PixelClassifier& classifier,
                      const unsigned char* colour) {
  const int bytes = classifier.bytesPerPixel();
  int64_t painted = 0;
  size_t runStart = 0;
  size_t runEnd = 0;  // the open run is [runStart, runEnd)
  auto extend = [&](size_t begin, size_t end) {
    if (begin != runEnd) {
      paintPixels(pixels + runStart * bytes, runEnd - runStart, colour, bytes);
      runStart = begin;
    }
    runEnd = end;
    painted += static_cast<int64_t>(end - begin);
  };
  forEachMatchingBlock(pixels, count, classifier, [&](size_t first, uint64_t mask, int pixelsInBlock) {
    if (mask == classifier.allOf(pixelsInBlock)) {
      extend(first, first + static_cast<size_t>(pixelsInBlock));
      return;
    }
    for (int i = 0; i < pixelsInBlock; ++i)
      if (classifier.has(mask, i)) extend(first + static_cast<size_t>(i), first + static_cast<size_t>(i) + 1);
  });
  paintPixels(pixels + runStart * bytes, runEnd - runStart, colour, bytes);
  return painted;
}

ChannelRanges exactly(const unsigned char* colour) {
  ChannelRanges ranges;
  // Sets the three colour channels only; the alpha range stays as ChannelRanges starts it, and a
  // caller that cares about alpha narrows it afterwards.
  for (int c = 0; c < 3; ++c) ranges.low[c] = ranges.high[c] = colour[c];
  return ranges;
}

ChannelRanges transparentPixels() {
  ChannelRanges ranges;
  // Bounds are inclusive, hence the - 1: this is the same test as alpha < kOpaqueAlpha. The colour
  // ranges stay as they start.
  ranges.high[kAlpha] = kOpaqueAlpha - 1;
  return ranges;
}

ChannelRanges near(Rgb8 colour, int tolerance) {
  ChannelRanges ranges;
  const int channels[] = {colour.r, colour.g, colour.b};
  for (int c = 0; c < 3; ++c) {
    // Clamped before the cast to a byte, which would wrap: 250 with a tolerance of 10 would give
    // 260, stored as 4, and the range would be empty.
    ranges.low[c] = static_cast<uint8_t>(std::max(0, channels[c] - tolerance));
    ranges.high[c] = static_cast<uint8_t>(std::min(255, channels[c] + tolerance));
  }
  return ranges;
}

// The same inclusive test for a single pixel, on colour alone; alpha is not looked at.
bool inside(const ChannelRanges& ranges, const unsigned char* pixel) {
  for (int c = 0; c < 3; ++c)
    if (pixel[c] < ranges.low[c] || pixel[c] > ranges.high[c]) return false;
  return true;
}

// An image with transparency is a cut-out: its background is its
// transparent ground, whatever touches the frame. An opaque product at the
// edge of the picture is no ground, however near its colour lies to the
// border's, and opaque pixels of exactly the first pixel's colour are the
// product's (a black base on a ground of transparent black). Where the
// border flood could reach through transparent pixels, they are ground
// already. False, with nothing changed, for an opaque image.
bool paintTransparentGround(unsigned char* pixels, size_t count, PrepassResult& result) {
  unsigned char first[kRgbaBytes];
  std::memcpy(first, pixels, kRgbaBytes);
  const PixelClassifier transparent(kRgbaBytes, transparentPixels());
  // Painting gives the ground the first pixel's alpha: when that is opaque,
  // the product's pixels of its colour are counted before.
  const bool firstIsTransparent = first[kAlpha] < kOpaqueAlpha;
  if (!firstIsTransparent && countMatching(pixels, count, transparent) == 0) return false;
  ChannelRanges opaqueFirst = exactly(first);
  opaqueFirst.low[kAlpha] = kOpaqueAlpha;
  result.firstColourPixels = countMatching(pixels, count, PixelClassifier(kRgbaBytes, opaqueFirst));
  paintMatching(pixels, count, transparent, first);
  return true;
}

// Expects the checks of applyBackgroundPrepass to be done: there must be at least one pixel, and
// three or four bytes in each.
PrepassResult paintBorderBackground(unsigned char* pixels, int width, int height, int bytesPerPixel, int tolerance) {
  PrepassResult result;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool rgba = bytesPerPixel == kRgbaBytes;
  unsigned char first[kRgbaBytes];
  // A copy, because pixel 0 may be painted over below and memcpy must not be given the same bytes
  // as source and target.
  std::memcpy(first, pixels, static_cast<size_t>(bytesPerPixel));

  Rgb8 dominant;
  // Without a dominant colour, nearGround and byColour are still built but take no part in any
  // decision below.
  const bool hasDominant = dominantBorderColour(pixels, width, height, bytesPerPixel, dominant);
  const ChannelRanges nearGround = near(dominant, tolerance);
  const PixelClassifier byColour(bytesPerPixel, nearGround);
  const PixelClassifier byAlpha(bytesPerPixel, transparentPixels());
  // When the first colour is no candidate, its opaque pixels all stay
  // product: count them before anything is painted with that colour.
  const bool firstIsCandidate = hasDominant && inside(nearGround, first);
  if (!firstIsCandidate) {
    ChannelRanges opaqueFirst = exactly(first);
    // Transparent pixels of the first colour will be background, so they must not count as
    // product.
    if (rgba) opaqueFirst.low[kAlpha] = kOpaqueAlpha;
    result.firstColourPixels = countMatching(pixels, count, PixelClassifier(bytesPerPixel, opaqueFirst));
  }

  // With a dominant colour, pixels join by colour and, in RGBA, by transparency as well. Without
  // one, transparency alone is left as a test.
  const PixelClassifier& primary = hasDominant ? byColour : byAlpha;
  const PixelClassifier* secondary = hasDominant && rgba ? &byAlpha : nullptr;
  // An RGB picture without a dominant colour has nothing to tell ground by: it stays unpainted,
  // and its first colour has been counted above.
  if (!hasDominant && !rgba) return result;
  // All runs are gathered before the first pixel is painted, as painting changes the colours they
  // are found by.
  const std::vector<CandidateRun> runs = borderRegionRuns(pixels, width, height, primary, secondary);

  for (const CandidateRun& run : runs) {
    unsigned char* start = pixels + (static_cast<size_t>(run.row) * width + run.begin) * bytesPerPixel;
    // end is one past the last pixel: a run from 3 to 7 covers the four pixels 3, 4, 5 and 6.
    const size_t length = static_cast<size_t>(run.end - run.begin);
    if (run.border) {
      paintPixels(start, length, first, bytesPerPixel);
      continue;
    }
    // Candidates the border does not reach: transparent ones are background
    // all the same; opaque ones of the first colour are the product's.
    for (size_t i = 0; i < length; ++i) {
      unsigned char* p = start + i * bytesPerPixel;
      if (rgba && p[kAlpha] < kOpaqueAlpha) {
        std::memcpy(p, first, kRgbaBytes);
      } else if (firstIsCandidate && p[0] == first[0] && p[1] == first[1] && p[2] == first[2]) {
        // When the first colour is a candidate, its opaque pixels all lie in some run, so this
        // finds each one the border does not reach. When it is not, they were counted before the
        // painting, and the condition keeps the two counts apart.
        ++result.firstColourPixels;
      }
    }
  }
  return result;
}

}  // namespace

const char* backgroundModeName(BackgroundMode mode) {
  switch (mode) {
    case BackgroundMode::kBorder:
      return "border";
    case BackgroundMode::kNone:
      return "none";
    case BackgroundMode::kFirst:
      break;
  }
  // Reached by kFirst, and by any value outside the enumeration.
  return "first";
}

bool parseBackgroundMode(const std::string& text, BackgroundMode& mode) {
  // Compares with the names that backgroundModeName gives, so reading and writing agree. The match
  // is exact, capitals included, and mode is written only on success. A new mode has to be added
  // to this list too.
  for (const BackgroundMode candidate : {BackgroundMode::kFirst, BackgroundMode::kBorder, BackgroundMode::kNone}) {
    if (text == backgroundModeName(candidate)) {
      mode = candidate;
      return true;
    }
  }
  return false;
}

PrepassResult applyBackgroundPrepass(unsigned char* pixels, int width, int height, int bytesPerPixel,
                                     const BackgroundOptions& options) {
  PrepassResult result;
  if (!pixels || width <= 0 || height <= 0) return result;
  if (bytesPerPixel != 3 && bytesPerPixel != kRgbaBytes) return result;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  unsigned char first[kRgbaBytes];
  std::memcpy(first, pixels, static_cast<size_t>(bytesPerPixel));

  if (options.mode != BackgroundMode::kNone && bytesPerPixel == kRgbaBytes &&
      paintTransparentGround(pixels, count, result))
    return result;
  switch (options.mode) {
    case BackgroundMode::kFirst:
      // Every pixel of the first colour is background already, and no pixel
      // is transparent.
      return result;
    case BackgroundMode::kNone:
      result.firstColourPixels = countMatching(pixels, count, PixelClassifier(bytesPerPixel, exactly(first)));
      return result;
    case BackgroundMode::kBorder:
      break;
  }
  return paintBorderBackground(pixels, width, height, bytesPerPixel, options.tolerance);
}

}  // namespace plm_toolkit
