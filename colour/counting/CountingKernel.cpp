// The choice between the counting kernels, made in one place by the idiom of
// internal/CpuFeatures.h.
#include "counting/CountingKernel.h"

#include "counting/PortableColourKernel.h"
#include "internal/CpuFeatures.h"
#if VYX_AVX2_KERNELS
#include "counting/Avx2ColourKernel.h"
#endif

namespace plm_colour {

#if VYX_AVX2_KERNELS
namespace {

constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;

// The vector kernel loads whole RGB or RGBA pixels; other layouts are rare
// enough to leave to the portable loop.
bool runsAvx2(CountingKernel kernel, int bytesPerPixel) {
  // The processor is asked even when the caller names Avx2, so that such a request on a machine
  // without it falls back to the portable loop instead of hitting an illegal instruction.
  return kernel == CountingKernel::Avx2 && avx2KernelAvailable() &&
         (bytesPerPixel == kRgbBytes || bytesPerPixel == kRgbaBytes);
}

}  // namespace
#endif

bool avx2KernelAvailable() { return vyx_cpu::hasAvx2(); }

CountingKernel preferredKernel() { return avx2KernelAvailable() ? CountingKernel::Avx2 : CountingKernel::Portable; }

// Counting covers first to end, but pixelCount bounds the vector loads, which may read past end.
// With 64 RGB pixels left in the image, the last load would need 56 * 3 + 28 = 196 bytes of 192,
// so they are counted singly. A tile that only continues run adds to run.length, and reaches the
// record counts when the run is flushed.
void countPixels(const FastColourTables& tables, const unsigned char* bytes, int64_t first, int64_t end,
                 int64_t pixelCount, int bytesPerPixel, uint32_t background, CountingKernel kernel, ColourRun& run,
                 ColourCounts& counts) {
#if VYX_AVX2_KERNELS
  if (runsAvx2(kernel, bytesPerPixel)) {
    countPixelsAvx2(tables, bytes, first, end, pixelCount, bytesPerPixel, background, run, counts);
    return;
  }
#else
  (void)pixelCount;
  (void)kernel;
#endif
  countPixelsPortable(tables, bytes, first, end, bytesPerPixel, background, run, counts);
}

// Fills masks[0] to masks[count - 1], one record mask per pixel; here count also marks the end of
// the readable bytes.
void classifyPixels(const FastColourTables& tables, const unsigned char* bytes, int64_t count, int bytesPerPixel,
                    CountingKernel kernel, uint32_t* masks) {
#if VYX_AVX2_KERNELS
  if (runsAvx2(kernel, bytesPerPixel)) {
    classifyPixelsAvx2(tables, bytes, count, bytesPerPixel, masks);
    return;
  }
#else
  (void)kernel;
#endif
  classifyPixelsPortable(tables, bytes, count, bytesPerPixel, masks);
}

// Needs no tables: hues receives one value per pixel, 0 for grey.
void huesOfPixels(const unsigned char* bytes, int64_t count, int bytesPerPixel, CountingKernel kernel, float* hues) {
#if VYX_AVX2_KERNELS
  if (runsAvx2(kernel, bytesPerPixel)) {
    huesOfPixelsAvx2(bytes, count, bytesPerPixel, hues);
    return;
  }
#else
  (void)kernel;
#endif
  huesOfPixelsPortable(bytes, count, bytesPerPixel, hues);
}

}  // namespace plm_colour
