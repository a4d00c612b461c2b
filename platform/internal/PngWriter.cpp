#include "PngWriter.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "OutputFile.h"
#include "PngPalette.h"

namespace vyx_image {

namespace {

// Level 1 and no filters: the library writes many 200 x 200 sections, whose
// flat colours compress well even so, the more as a section of two colours
// goes to zlib as one bit per pixel (see PngPalette). A small hash table
// (memory level 4) and a 4 kB window keep zlib's state under the allocator's
// trimming size: with zlib's defaults every image costs some twenty fresh
// page faults and takes a third longer, for no smaller file.
constexpr int kZlibLevel = 1;
constexpr int kZlibMemoryLevel = 4;
constexpr int kZlibWindowBits = 12;
constexpr size_t kOutputChunk = 32 * 1024;
constexpr int kTruecolourDepth = 8;
constexpr int kBitsPerByte = 8;
constexpr png_byte kOpaque = 255;

// What the encoder changes after setjmp, kept behind a pointer so that it
// survives libpng's longjmp.
struct PngWriteState {
  OutputFile* file;
  bool writeFailed;
  size_t used;
  png_structp png;
  png_infop info;
  // One row as libpng takes it: palette indices, or the zeros of an image
  // without pixels.
  unsigned char* row;
  PaletteSet palette;
  unsigned char chunk[kOutputChunk];
};

bool flushChunk(PngWriteState* state) {
  if (state->used == 0) return true;
  const bool written = state->file->Write(state->chunk, state->used);
  state->used = 0;
  if (!written) state->writeFailed = true;
  return written;
}

void writeToChunk(png_structp png, png_bytep data, size_t length) {
  PngWriteState* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  while (length > 0) {
    if (state->used == kOutputChunk && !flushChunk(state)) png_error(png, "write failed");
    const size_t room = kOutputChunk - state->used;
    const size_t take = length < room ? length : room;
    std::memcpy(state->chunk + state->used, data, take);
    state->used += take;
    data += take;
    length -= take;
  }
}

// Flushing happens once, after png_write_end; libpng's intermediate flushes
// would only add system calls.
void flushNothing(png_structp) {}

void failSilently(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

int truecolourTypeFor(int channels) {
  if (channels == 1) return PNG_COLOR_TYPE_GRAY;
  if (channels == kRgbaChannels) return PNG_COLOR_TYPE_RGB_ALPHA;
  return PNG_COLOR_TYPE_RGB;
}

// Indexed colour for RGB and RGBA images of at most 256 colours. An image
// without pixels is all zeros: one colour, nothing to scan.
bool collectPalette(PngWriteState* state, const unsigned char* pixels, int width, int height, int channels) {
  if (channels != kRgbChannels && channels != kRgbaChannels) return false;
  if (pixels) return CollectPalette(pixels, size_t(width) * size_t(height), channels, state->palette);
  state->palette.Clear();
  state->palette.Insert(0);
  return true;
}

// PLTE, and for RGBA images tRNS. The tRNS chunk is written even when every
// colour is opaque: it is what makes a reader give the image back with its
// alpha channel. Entries after the last translucent colour are left out (a
// reader takes them as opaque), but the chunk keeps at least one, as an
// empty tRNS is invalid.
void setPalette(png_structp png, png_infop info, const PaletteSet& palette, bool withAlpha) {
  png_color colours[PaletteSet::kMaxColours] = {};
  png_byte alphas[PaletteSet::kMaxColours] = {};
  int alphaCount = 1;
  for (int i = 0; i < palette.Size(); ++i) {
    const uint32_t colour = palette.Colour(i);
    colours[i].red = png_byte(colour);
    colours[i].green = png_byte(colour >> 8);
    colours[i].blue = png_byte(colour >> 16);
    alphas[i] = png_byte(colour >> 24);
    if (alphas[i] != kOpaque) alphaCount = i + 1;
  }
  png_set_PLTE(png, info, colours, palette.Size());
  if (withAlpha) png_set_tRNS(png, info, alphas, alphaCount, nullptr);
}

// A section's margins, and every straight-sided part of it, are rows equal
// to the row above, whose indices the row buffer still holds.
bool repeatsRowAbove(const unsigned char* row, size_t stride, int y) {
  return y > 0 && std::memcmp(row, row - stride, stride) == 0;
}

// The setjmp frame: plain data only.
bool encodeWithLibpng(PngWriteState* state, const unsigned char* pixels, int width, int height, int channels) {
  const bool indexed = collectPalette(state, pixels, width, height, channels);
  const int bitDepth = indexed ? PaletteBitDepth(state->palette.Size()) : kTruecolourDepth;
  const size_t stride = size_t(width) * size_t(channels);
  const size_t rowBytes = indexed ? (size_t(width) * size_t(bitDepth) + kBitsPerByte - 1) / kBitsPerByte : stride;

  state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, failSilently, ignoreWarning);
  if (state->png) state->info = png_create_info_struct(state->png);
  if (!state->info) {
    png_destroy_write_struct(&state->png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(state->png))) {
    png_destroy_write_struct(&state->png, &state->info);
    std::free(state->row);
    state->row = nullptr;
    return false;
  }
  if (indexed || !pixels) {
    state->row = static_cast<unsigned char*>(std::calloc(rowBytes, 1));
    if (!state->row) png_error(state->png, "out of memory");
  }
  png_set_write_fn(state->png, state, writeToChunk, flushNothing);
  png_set_compression_level(state->png, kZlibLevel);
  png_set_compression_mem_level(state->png, kZlibMemoryLevel);
  png_set_compression_window_bits(state->png, kZlibWindowBits);
  png_set_filter(state->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(state->png, state->info, png_uint_32(width), png_uint_32(height), bitDepth,
               indexed ? PNG_COLOR_TYPE_PALETTE : truecolourTypeFor(channels), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (indexed) setPalette(state->png, state->info, state->palette, channels == kRgbaChannels);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
  // Every index comes from the palette itself; libpng's scan of each row for
  // indices beyond it would only cost time.
  if (indexed) png_set_check_for_invalid_index(state->png, 0);
#endif
  png_write_info(state->png, state->info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* source = pixels ? pixels + stride * size_t(y) : nullptr;
    if (indexed && source && !repeatsRowAbove(source, stride, y))
      PackIndexRow(source, width, channels, bitDepth, state->palette, state->row);
    // libpng does not change the rows it is given; its API is merely not const.
    const unsigned char* row = indexed || !source ? state->row : source;
    png_write_row(state->png, const_cast<png_bytep>(row));
  }
  png_write_end(state->png, nullptr);
  png_destroy_write_struct(&state->png, &state->info);
  std::free(state->row);
  state->row = nullptr;
  return flushChunk(state);
}

}  // namespace

PngWriteResult WritePngFile(const char* path, const unsigned char* pixels, int width, int height, int channels,
                            int& systemError) {
  systemError = 0;
  OutputFile file(path);
  if (!file.isOpen()) {
    systemError = file.error();
    return PngWriteResult::kCannotOpen;
  }

  // Heap, not stack: the output chunk is large for a thread's stack.
  PngWriteState* state = static_cast<PngWriteState*>(std::malloc(sizeof(PngWriteState)));
  if (!state) return PngWriteResult::kEncoderFailed;
  state->file = &file;
  state->writeFailed = false;
  state->used = 0;
  state->png = nullptr;
  state->info = nullptr;
  state->row = nullptr;
  const bool encoded = encodeWithLibpng(state, pixels, width, height, channels);
  const bool writeFailed = state->writeFailed;
  std::free(state);
  if (writeFailed) {
    systemError = file.error();
    return PngWriteResult::kWriteFailed;
  }
  if (!encoded) return PngWriteResult::kEncoderFailed;
  if (file.Commit()) return PngWriteResult::kOk;
  systemError = file.error();
  return PngWriteResult::kWriteFailed;
}

}  // namespace vyx_image
