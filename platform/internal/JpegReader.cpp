#include "JpegReader.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "ExifOrientation.h"
#include "RowTarget.h"

namespace vyx_image {

namespace {

constexpr const char* kCorruptJpeg = "truncated or corrupt JPEG data";
constexpr const char* kOutOfMemory = "out of memory";
constexpr unsigned char kMarkerPrefix = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr int kRgbBytes = 3;
constexpr int kCmykBytes = 4;
constexpr int kMaxSample = 255;
constexpr int kSupportedPrecision = 8;
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr unsigned kLongestMarker = 0xFFFF;
// A progressive JPEG is read scan by scan, each scan a pass over the whole
// image, so a small file of many tiny scans costs minutes. Encoders write
// about ten (libjpeg's default script) and rarely more than a few dozen;
// past this many the file is refused, as libjpeg-turbo advises.
constexpr int kMaxScans = 100;
// Rows asked of libjpeg per call: enough for its largest row group (4:2:0
// gives 2 rows at a time, scaling none here), few enough for the stack.
constexpr int kRowBatch = 16;

// libjpeg's error manager with the place to jump back to. `base` must stay
// first: libjpeg hands the handlers a pointer to it.
struct JpegReadState;

struct JpegErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  JpegReadState* state;
};

// libjpeg's progress monitor with the way back to our state. `base` must
// stay first: libjpeg hands the monitor a pointer to it.
struct JpegProgress {
  jpeg_progress_mgr base;
  JpegReadState* state;
};

// Everything the decoder changes after setjmp lives here, behind a pointer,
// so that its values survive the longjmp of a libjpeg error.
struct JpegReadState {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  JpegProgress progress;
  DecodeLimits limits;
  RowTarget* target;
  DecodeFailure* failure;
  bool failureSet;
  bool started;
  unsigned char* cmykRow;
};

[[noreturn]] void failSilently(j_common_ptr cinfo) {
  JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

// Frame types libjpeg-turbo cannot decode, by their SOF marker.
const char* unsupportedFrameText(int marker) {
  switch (marker) {
    case 0xC3:  // lossless
    case 0xC7:  // differential lossless
    case 0xCB:  // lossless, arithmetic coding
    case 0xCF:  // differential lossless, arithmetic coding
      return "unsupported JPEG: lossless";
    case 0xC5:
    case 0xC6:
    case 0xCD:
    case 0xCE:
      return "unsupported JPEG: hierarchical";
    default:
      return "unsupported JPEG: unknown frame type";
  }
}

// Errors that mean "a kind of JPEG we do not read", not "damaged data", say
// so; the others are reported as corrupt data by the caller.
[[noreturn]] void failOnError(j_common_ptr cinfo) {
  JpegReadState* state = reinterpret_cast<JpegErrorManager*>(cinfo->err)->state;
  const int code = cinfo->err->msg_code;
  if (code == JERR_BAD_PRECISION) {
    char text[DecodeFailure::kCapacity];
    std::snprintf(text, sizeof text, "unsupported JPEG: %d-bit samples", cinfo->err->msg_parm.i[0]);
    SetFailure(*state->failure, text);
    state->failureSet = true;
  } else if (code == JERR_SOF_UNSUPPORTED) {
    SetFailure(*state->failure, unsupportedFrameText(cinfo->err->msg_parm.i[0]));
    state->failureSet = true;
  }
  failSilently(cinfo);
}

// libjpeg pads a scan that ends early (at the end of the data, or at a
// marker in the middle of entropy-coded data) and carries on, giving grey
// rows; such a file is truncated or corrupt and is refused: otherwise a tiny
// file with a forged frame header reads as a huge grey picture. Its other
// warnings (stray bytes between markers, common in camera files) and trace
// messages are dropped: the library prints nothing.
void onMessage(j_common_ptr cinfo, int level) {
  const bool warning = level < 0;
  if (!warning) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) failSilently(cinfo);
}

void printNothing(j_common_ptr) {}

[[noreturn]] void failWith(JpegReadState* state, const char* text) {
  SetFailure(*state->failure, text);
  state->failureSet = true;
  std::longjmp(state->error.jump, 1);
}

// Called by libjpeg as it goes, progressive scans included.
void watchScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number <= kMaxScans) return;
  JpegReadState* state = reinterpret_cast<JpegProgress*>(cinfo->progress)->state;
  char text[DecodeFailure::kCapacity];
  std::snprintf(text, sizeof text, "unsupported JPEG: more than %d scans", kMaxScans);
  failWith(state, text);
}

// The orientation from the first EXIF block among the saved APP1 segments
// (XMP uses APP1 too).
int orientationOf(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
    if (marker->marker == kExifMarker && IsExifBlock(marker->data, marker->data_length))
      return ExifOrientation(marker->data, marker->data_length);
  }
  return kOrientationAsStored;
}

// Adobe applications store CMYK inverted (0 = full ink) and flag it with
// their APP14 marker; other writers store plain ink amounts.
void cmykRowToRgb(const unsigned char* cmyk, unsigned char* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += kCmykBytes, rgb += kRgbBytes) {
    const int k = inverted ? cmyk[3] : kMaxSample - cmyk[3];
    for (int channel = 0; channel < kRgbBytes; ++channel) {
      const int paper = inverted ? cmyk[channel] : kMaxSample - cmyk[channel];
      rgb[channel] = (unsigned char)((paper * k + kMaxSample / 2) / kMaxSample);
    }
  }
}

// Rows up to `end` straight into `strip`, RGB as libjpeg-turbo makes it.
void readRgbRows(JpegReadState* state, unsigned char* strip, size_t stride, JDIMENSION end) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  const JDIMENSION stripFirst = cinfo->output_scanline;
  JSAMPROW rows[kRowBatch];
  while (cinfo->output_scanline < end) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION wanted = end - first < JDIMENSION(kRowBatch) ? end - first : JDIMENSION(kRowBatch);
    for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = strip + stride * (first - stripFirst + i);
    if (jpeg_read_scanlines(cinfo, rows, wanted) == 0) failWith(state, kCorruptJpeg);
  }
}

void readCmykRows(JpegReadState* state, unsigned char* strip, size_t stride, JDIMENSION end) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  const JDIMENSION stripFirst = cinfo->output_scanline;
  const bool inverted = cinfo->saw_Adobe_marker != 0;
  while (cinfo->output_scanline < end) {
    const JDIMENSION y = cinfo->output_scanline;
    JSAMPROW row = state->cmykRow;
    if (jpeg_read_scanlines(cinfo, &row, 1) == 0) failWith(state, kCorruptJpeg);
    cmykRowToRgb(state->cmykRow, strip + stride * (y - stripFirst), cinfo->output_width, inverted);
  }
}

// Every row, strip by strip, into the target.
void readStrips(JpegReadState* state, bool cmyk) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  const size_t stride = size_t(cinfo->output_width) * kRgbBytes;
  if (cmyk) {
    state->cmykRow = static_cast<unsigned char*>(std::malloc(size_t(cinfo->output_width) * kCmykBytes));
    if (!state->cmykRow) failWith(state, kOutOfMemory);
  }
  const JDIMENSION stripRows = JDIMENSION(state->target->StripRows());
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION count = cinfo->output_height - first < stripRows ? cinfo->output_height - first : stripRows;
    unsigned char* strip = state->target->Strip(int(first), int(count));
    if (!strip) failWith(state, kOutOfMemory);
    if (cmyk)
      readCmykRows(state, strip, stride, first + count);
    else
      readRgbRows(state, strip, stride, first + count);
    if (!state->target->StripDone(int(first), int(count), *state->failure)) {
      state->failureSet = true;
      std::longjmp(state->error.jump, 1);
    }
  }
}

// Points libjpeg's error handling at `state`: failures leave through
// `exit` (a longjmp to state->error.jump), warnings go to onMessage, and
// nothing is printed.
void useErrorManager(JpegReadState* state, void (*exit)(j_common_ptr)) {
  state->cinfo.err = jpeg_std_error(&state->error.base);
  state->error.base.error_exit = exit;
  state->error.base.emit_message = onMessage;
  state->error.base.output_message = printNothing;
}

// The setjmp frame: only plain data here, and all of it either unchanged
// after setjmp or kept in `state`.
bool decodeWithLibjpeg(JpegReadState* state, const unsigned char* bytes, size_t size) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  useErrorManager(state, failOnError);
  if (setjmp(state->error.jump)) {
    // A failure while still reading the header may follow a frame header
    // with absurd dimensions (a few bytes claiming gigapixels): say so.
    if (!state->failureSet && ExceedsPixelLimit(cinfo->image_width, cinfo->image_height, state->limits)) {
      SetTooLargeFailure(*state->failure, cinfo->image_width, cinfo->image_height, state->limits);
      state->failureSet = true;
    }
    jpeg_destroy_decompress(cinfo);
    std::free(state->cmykRow);
    state->cmykRow = nullptr;
    if (state->started) state->target->Discard();
    return false;
  }
  jpeg_create_decompress(cinfo);
  state->progress.base.progress_monitor = watchScans;
  state->progress.state = state;
  cinfo->progress = &state->progress.base;
  jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
  jpeg_save_markers(cinfo, kExifMarker, kLongestMarker);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) failWith(state, kCorruptJpeg);
  if (ExceedsPixelLimit(cinfo->image_width, cinfo->image_height, state->limits)) {
    SetTooLargeFailure(*state->failure, cinfo->image_width, cinfo->image_height, state->limits);
    state->failureSet = true;
    std::longjmp(state->error.jump, 1);
  }
  // libjpeg-turbo 3 reads 12-bit data from its header on, but not into 8-bit rows.
  if (cinfo->data_precision != kSupportedPrecision) {
    char text[DecodeFailure::kCapacity];
    std::snprintf(text, sizeof text, "unsupported JPEG: %d-bit samples", cinfo->data_precision);
    failWith(state, text);
  }
  const int orientation = orientationOf(cinfo);
  // libjpeg-turbo turns YCbCr, RGB and greyscale into RGB itself, straight
  // into our rows; CMYK it can only hand over as CMYK.
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGB;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height ||
      cinfo->output_components != (cmyk ? kCmykBytes : kRgbBytes))
    failWith(state, kCorruptJpeg);

  const ImageLayout layout{int(cinfo->output_width), int(cinfo->output_height), kRgbBytes, orientation};
  if (!state->target->Start(layout, *state->failure)) {
    state->failureSet = true;
    std::longjmp(state->error.jump, 1);
  }
  state->started = true;
  readStrips(state, cmyk);
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  std::free(state->cmykRow);
  state->cmykRow = nullptr;
  return true;
}

// The setjmp frame of a header read: only plain data here, and all of it
// either unchanged after setjmp or kept in `state`.
bool readJpegLayout(std::FILE* file, JpegReadState* state, ImageLayout* layout) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  useErrorManager(state, failSilently);
  if (setjmp(state->error.jump)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_stdio_src(cinfo, file);
  jpeg_save_markers(cinfo, kExifMarker, kLongestMarker);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) failSilently(reinterpret_cast<j_common_ptr>(cinfo));
  *layout = ImageLayout{int(cinfo->image_width), int(cinfo->image_height), kRgbBytes, orientationOf(cinfo)};
  jpeg_destroy_decompress(cinfo);
  return true;
}

}  // namespace

bool ReadJpegFileLayout(std::FILE* file, ImageLayout& layout) {
  // Zeroed, so that destroying it is safe whenever libjpeg fails.
  JpegReadState state = {};
  state.error.state = &state;
  return readJpegLayout(file, &state, &layout);
}

bool LooksLikeJpeg(const unsigned char* bytes, size_t size) {
  return size >= 3 && bytes[0] == kMarkerPrefix && bytes[1] == kStartOfImage && bytes[2] == kMarkerPrefix;
}

bool DecodeJpegRows(const unsigned char* bytes, size_t size, const DecodeLimits& limits, RowTarget& target,
                    DecodeFailure& failure) {
  // Zeroed, so that destroying it is safe whenever libjpeg fails.
  JpegReadState state = {};
  state.error.state = &state;
  state.limits = limits;
  state.target = &target;
  state.failure = &failure;
  if (decodeWithLibjpeg(&state, bytes, size)) return true;
  if (!state.failureSet) SetFailure(failure, kCorruptJpeg);
  return false;
}

bool DecodeJpeg(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
                DecodeFailure& failure) {
  out = DecodedPixels();
  WholeImageTarget target(out);
  return DecodeJpegRows(bytes, size, limits, target, failure);
}

}  // namespace vyx_image
