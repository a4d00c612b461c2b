#include "PngReader.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "ExifOrientation.h"
#include "FileBytes.h"
#include "RowTarget.h"

namespace vyx_image {

namespace {

constexpr const char* kCorruptPng = "truncated or corrupt PNG data";
constexpr const char* kOutOfMemory = "out of memory";
constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;

struct PaletteColours;

// Everything the decoder changes after setjmp lives here, behind a pointer,
// so that its values survive the longjmp of a libpng error.
struct PngReadState {
  const unsigned char* bytes;
  size_t size;
  size_t offset;
  FileStream* stream;  // when not null, the bytes come from here instead
  png_structp png;
  png_infop info;
  DecodeLimits limits;
  RowTarget* target;
  PaletteColours* palette;
  DecodeFailure* failure;
  bool failureSet;
  bool started;
};

void readFromMemory(png_structp png, png_bytep destination, size_t length) {
  PngReadState* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (state->size - state->offset < length) png_error(png, "unexpected end of data");
  std::memcpy(destination, state->bytes + state->offset, length);
  state->offset += length;
}

void readFromStream(png_structp png, png_bytep destination, size_t length) {
  PngReadState* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (state->stream->Take(destination, length, *state->failure)) return;
  // A read that failed says why; a file that ended is truncated.
  if (state->stream->Failed()) state->failureSet = true;
  png_error(png, "unexpected end of data");
}

// libpng's own handlers print to stderr; the library prints nothing.
void failSilently(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

struct OutputLayout {
  int bytesPerPixel;
  int passes;
  bool ownPalette;  // rows come as palette indices, expanded by expandPaletteRow
};

// The colour of every index of a palette image, as libpng expands it:
// palette entries past the PLTE chunk are black (libpng keeps 256, zeroed),
// alpha past the tRNS entries is opaque.
struct PaletteColours {
  unsigned char rgba[256][4];
};

void lookUpPalette(png_structp png, png_infop info, PaletteColours& colours) {
  png_colorp palette = nullptr;
  int paletteSize = 0;
  png_get_PLTE(png, info, &palette, &paletteSize);
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
  for (int i = 0; i < 256; ++i) {
    const bool listed = palette && i < paletteSize;
    colours.rgba[i][0] = listed ? palette[i].red : 0;
    colours.rgba[i][1] = listed ? palette[i].green : 0;
    colours.rgba[i][2] = listed ? palette[i].blue : 0;
    colours.rgba[i][3] = alphas && i < alphaCount ? alphas[i] : 255;
  }
}

// A row of packed indices at the start of `row`, turned in place into
// `width` pixels of kBytes bytes. From the last pixel back: each pixel's
// index lies at or before the bytes it is written to, and the indices of
// the pixels before it lie before those. The depth and the pixel size are
// constants, so that each pixel is a shift, a mask and one store.
template <int kBytes, int kDepth>
void expandPaletteIndices(unsigned char* row, png_uint_32 width, const PaletteColours& colours) {
  constexpr unsigned kMask = (1u << kDepth) - 1u;
  for (png_uint_32 x = width; x-- > 0;) {
    const size_t bit = size_t(x) * kDepth;
    const unsigned index = (unsigned(row[bit / 8]) >> (8 - kDepth - int(bit % 8))) & kMask;
    std::memcpy(row + size_t(x) * kBytes, colours.rgba[index], kBytes);
  }
}

template <int kBytes>
void expandPaletteRowOf(unsigned char* row, png_uint_32 width, int bitDepth, const PaletteColours& colours) {
  switch (bitDepth) {
    case 1:
      return expandPaletteIndices<kBytes, 1>(row, width, colours);
    case 2:
      return expandPaletteIndices<kBytes, 2>(row, width, colours);
    case 4:
      return expandPaletteIndices<kBytes, 4>(row, width, colours);
    default:
      return expandPaletteIndices<kBytes, 8>(row, width, colours);
  }
}

void expandPaletteRow(unsigned char* row, png_uint_32 width, int bitDepth, int bytesPerPixel,
                      const PaletteColours& colours) {
  if (bytesPerPixel == kRgbaBytes)
    expandPaletteRowOf<kRgbaBytes>(row, width, bitDepth, colours);
  else
    expandPaletteRowOf<kRgbBytes>(row, width, bitDepth, colours);
}

// Whether the pixels come out with alpha: an alpha channel, or tRNS.
bool comesWithAlpha(png_structp png, png_infop info) {
  return (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
}

// Transforms that turn any PNG into 8-bit RGB or RGBA.
OutputLayout requestRgbOutput(png_structp png, png_infop info) {
  const int colourType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool hasAlpha = comesWithAlpha(png, info);

  // A palette image without interlacing is expanded here, from a table of
  // its colours: libpng's expansion goes through its transform steps for
  // every pixel, a fifth of the decode of a section picture.
  const bool ownPalette =
      colourType == PNG_COLOR_TYPE_PALETTE && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
  if (ownPalette) {
    png_read_update_info(png, info);
    return OutputLayout{hasAlpha ? kRgbaBytes : kRgbBytes, 1, true};
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return OutputLayout{hasAlpha ? kRgbaBytes : kRgbBytes, passes, false};
}

// Only IHDR, PLTE, tRNS, IDAT and IEND make the pixels; every other chunk
// (text, compressed text, colour profiles, time, ...) is passed over unread
// but for its checksum. libpng would otherwise inflate each compressed text
// chunk, up to 8 MB apiece: a few kilobytes of file could cost a minute.
void skipUnusedChunks(png_structp png) {
  constexpr int kAllButThePixelChunks = -1;
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, kAllButThePixelChunks);
}

// The setjmp frame: only plain data here, and all of it either unchanged
// after setjmp or kept in `state`.
bool decodeWithLibpng(PngReadState* state) {
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, failSilently, ignoreWarning);
  if (state->png) state->info = png_create_info_struct(state->png);
  if (!state->info) {
    png_destroy_read_struct(&state->png, nullptr, nullptr);
    SetFailure(*state->failure, kOutOfMemory);
    state->failureSet = true;
    return false;
  }
  if (setjmp(png_jmpbuf(state->png))) {
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    if (state->started) state->target->Discard();
    return false;
  }
  png_set_read_fn(state->png, state, state->stream ? readFromStream : readFromMemory);
  // The size limit below is ours; libpng's default (a million pixels per
  // side) would refuse with a less telling message.
  png_set_user_limits(state->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  skipUnusedChunks(state->png);
  png_read_info(state->png, state->info);

  // Already checked on the raw header; checked again on what libpng will
  // actually use for the allocation below.
  const png_uint_32 width = png_get_image_width(state->png, state->info);
  const png_uint_32 height = png_get_image_height(state->png, state->info);
  if (ExceedsPixelLimit(width, height, state->limits)) {
    SetTooLargeFailure(*state->failure, width, height, state->limits);
    state->failureSet = true;
    png_longjmp(state->png, 1);
  }
  const OutputLayout layout = requestRgbOutput(state->png, state->info);
  const int bytesPerPixel = layout.bytesPerPixel;
  const size_t stride = size_t(width) * bytesPerPixel;
  const int bitDepth = png_get_bit_depth(state->png, state->info);
  const size_t rowBytes = layout.ownPalette ? (size_t(width) * size_t(bitDepth) + 7) / 8 : stride;
  if (png_get_rowbytes(state->png, state->info) != rowBytes) png_error(state->png, "unexpected row layout");
  if (layout.ownPalette) lookUpPalette(state->png, state->info, *state->palette);

  if (!state->target->Start(ImageLayout{int(width), int(height), bytesPerPixel, kOrientationAsStored},
                            *state->failure)) {
    state->failureSet = true;
    png_longjmp(state->png, 1);
  }
  state->started = true;
  // Interlaced images revisit each row once per pass, which libpng combines
  // in place: they need every row at once, as one strip.
  const png_uint_32 stripRows = layout.passes > 1 ? height : png_uint_32(state->target->StripRows());
  for (png_uint_32 first = 0; first < height; first += stripRows) {
    const png_uint_32 count = height - first < stripRows ? height - first : stripRows;
    unsigned char* strip = state->target->Strip(int(first), int(count));
    if (!strip) {
      SetFailure(*state->failure, kOutOfMemory);
      state->failureSet = true;
      png_longjmp(state->png, 1);
    }
    for (int pass = 0; pass < layout.passes; ++pass)
      for (png_uint_32 y = 0; y < count; ++y) {
        png_read_row(state->png, strip + stride * y, nullptr);
        if (layout.ownPalette) expandPaletteRow(strip + stride * y, width, bitDepth, bytesPerPixel, *state->palette);
      }
    if (!state->target->StripDone(int(first), int(count), *state->failure)) {
      state->failureSet = true;
      png_longjmp(state->png, 1);
    }
  }
  // A file cut after its last image row is still truncated.
  png_read_end(state->png, nullptr);
  png_destroy_read_struct(&state->png, &state->info, nullptr);
  return true;
}

// The width and height from the IHDR chunk, which must come first. libpng's
// png_read_info would go on to read every chunk up to the image data, so a
// file cut after its header would only show as truncated.
constexpr size_t kIhdrTypeAt = kPngSignatureSize + 4;
constexpr size_t kWidthAt = kIhdrTypeAt + 4;
constexpr size_t kHeightAt = kWidthAt + 4;
constexpr size_t kHeaderBytes = kHeightAt + 4;

bool peekHeaderSize(const unsigned char* bytes, size_t size, png_uint_32& width, png_uint_32& height) {
  if (size < kHeaderBytes || std::memcmp(bytes + kIhdrTypeAt, "IHDR", 4) != 0) return false;
  width = png_get_uint_32(bytes + kWidthAt);
  height = png_get_uint_32(bytes + kHeightAt);
  return true;
}

struct PngLayoutRead {
  png_structp png;
  png_infop info;
};

// The setjmp frame of a header read: only plain data here, and all of it
// either unchanged after setjmp or kept in `read`. The chunks are read as
// the decoder reads them, up to the first IDAT.
bool readPngLayout(std::FILE* file, PngLayoutRead* read, ImageLayout* layout) {
  read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning);
  if (read->png) read->info = png_create_info_struct(read->png);
  if (!read->info) {
    png_destroy_read_struct(&read->png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(read->png))) {
    png_destroy_read_struct(&read->png, &read->info, nullptr);
    return false;
  }
  png_init_io(read->png, file);
  png_set_user_limits(read->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  skipUnusedChunks(read->png);
  png_read_info(read->png, read->info);
  *layout =
      ImageLayout{int(png_get_image_width(read->png, read->info)), int(png_get_image_height(read->png, read->info)),
                  comesWithAlpha(read->png, read->info) ? kRgbaBytes : kRgbBytes, kOrientationAsStored};
  png_destroy_read_struct(&read->png, &read->info, nullptr);
  return true;
}

}  // namespace

bool ReadPngFileLayout(std::FILE* file, ImageLayout& layout) {
  PngLayoutRead read = {nullptr, nullptr};
  return readPngLayout(file, &read, &layout);
}

bool LooksLikePng(const unsigned char* bytes, size_t size) {
  return size >= kPngSignatureSize && png_sig_cmp(bytes, 0, kPngSignatureSize) == 0;
}

bool DecodePngRows(const unsigned char* bytes, size_t size, const DecodeLimits& limits, RowTarget& target,
                   DecodeFailure& failure) {
  png_uint_32 width = 0, height = 0;
  if (peekHeaderSize(bytes, size, width, height) && ExceedsPixelLimit(width, height, limits)) {
    SetTooLargeFailure(failure, width, height, limits);
    return false;
  }
  PaletteColours palette;
  PngReadState state = {bytes, size, 0, nullptr, nullptr, nullptr, limits, &target, &palette, &failure, false, false};
  if (decodeWithLibpng(&state)) return true;
  if (!state.failureSet) SetFailure(failure, kCorruptPng);
  return false;
}

bool DecodePngStreamRows(FileStream& stream, const DecodeLimits& limits, RowTarget& target, DecodeFailure& failure) {
  // The header is in the first block whenever the file has one.
  if (!stream.Fill(kHeaderBytes, failure)) return false;
  png_uint_32 width = 0, height = 0;
  if (peekHeaderSize(stream.Ahead(), stream.AheadSize(), width, height) && ExceedsPixelLimit(width, height, limits)) {
    SetTooLargeFailure(failure, width, height, limits);
    return false;
  }
  PaletteColours palette;
  PngReadState state = {nullptr, 0, 0, &stream, nullptr, nullptr, limits, &target, &palette, &failure, false, false};
  if (decodeWithLibpng(&state)) return true;
  if (!state.failureSet) SetFailure(failure, kCorruptPng);
  return false;
}

bool DecodePng(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
               DecodeFailure& failure) {
  out = DecodedPixels();
  WholeImageTarget target(out);
  return DecodePngRows(bytes, size, limits, target, failure);
}

}  // namespace vyx_image
