// PNG decoding is mostly inflate: the image data of each PNG file set
// inflated by zlib (what libpng uses) and by libdeflate, side by side, on the
// same bytes. Only built when libdeflate is found; the library itself keeps
// libpng and zlib.
//   Inflate/<set>/zlib        zlib's inflate, whole stream into one buffer
//   Inflate/<set>/libdeflate  libdeflate_zlib_decompress on the same stream
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"

namespace plm_bench {

namespace {

// Compares zlib with libdeflate on the compressed image data of PNG files. inflateSet loads each
// file of a set through imageDataOf, which joins the IDAT chunks and works out the exact inflated
// size from the header. Both decoders then have to produce identical output of that size before
// the chosen one is timed into buffers made beforehand. The computed size is what ties the steps
// together: it sizes the buffers and is also the test of a complete result.
struct ImageData {
  std::vector<unsigned char> compressed;  // the IDAT chunks joined
  size_t inflatedSize = 0;                // filter byte + row bytes, per row
};

// PNG stores its integers with the high byte first: 00 00 01 2C gives 256 + 44 = 300. The bytes
// are widened before the shift so that a high bit cannot land in a sign bit.
uint32_t bigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return true;
}

// Non-interlaced PNGs only, which the sets hold.
bool imageDataOf(const std::string& path, ImageData& data) {
  std::vector<unsigned char> png;
  // The signature takes 8 bytes and the whole IHDR chunk 25, so 33 bytes make the fixed header
  // offsets below readable.
  if (!readFile(path, png) || png.size() < 33) return false;
  const uint32_t width = bigEndian32(&png[16]);
  const uint32_t height = bigEndian32(&png[20]);
  const int bitDepth = png[24];
  const int colourType = png[25];
  // Colour types 2, 6 and 4 are RGB, RGBA and grey with alpha; grey and palette images have one
  // channel.
  const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
  // Interlaced data is split into passes with rows of their own, which the size formula below does
  // not cover.
  if (png[28] != 0) return false;
  // Rows are rounded up to whole bytes: 10 pixels of 1-bit grey need (10 + 7) / 8 = 2 bytes, and
  // 200 pixels of 8-bit RGB need 600.
  const size_t rowBytes = (size_t(width) * channels * bitDepth + 7) / 8;
  data.inflatedSize = size_t(height) * (rowBytes + 1);
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = bigEndian32(&png[at]);
    // The length field counts the data alone; the other 12 bytes are length, type and CRC. An IDAT
    // of 1000 bytes at 33 has its data from 41 up to 1041, and the next chunk starts at 1045.
    if (at + 12 + length > png.size()) return false;
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      data.compressed.insert(data.compressed.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
    at += 12 + length;
  }
  return !data.compressed.empty();
}

bool inflateWithZlib(const ImageData& data, std::vector<unsigned char>& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<unsigned char*>(data.compressed.data());
  stream.avail_in = static_cast<uInt>(data.compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH asks for the whole stream in one call, which works because the output buffer already
  // has the full size.
  const int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  // inflateEnd frees the internal state but leaves total_out in the struct, so it can still be
  // read here.
  return result == Z_STREAM_END && stream.total_out == out.size();
}

bool inflateWithLibdeflate(libdeflate_decompressor* decompressor, const ImageData& data,
                           std::vector<unsigned char>& out) {
  size_t written = 0;
  // With a place to store the written size, libdeflate accepts output shorter than the buffer,
  // hence the separate size comparison.
  return libdeflate_zlib_decompress(decompressor, data.compressed.data(), data.compressed.size(), out.data(),
                                    out.size(), &written) == LIBDEFLATE_SUCCESS &&
         written == out.size();
}

void inflateSet(benchmark::State& state, const std::string& set, bool useLibdeflate) {
  std::vector<ImageData> images;
  for (const std::string& path : fileSet(set)) {
    ImageData data;
    if (!imageDataOf(path, data)) {
      state.SkipWithError(("not a non-interlaced PNG: " + path).c_str());
      return;
    }
    images.push_back(std::move(data));
  }
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  // Both must give the same bytes before either is timed.
  for (const ImageData& data : images) {
    std::vector<unsigned char> a(data.inflatedSize), b(data.inflatedSize);
    if (!inflateWithZlib(data, a) || !inflateWithLibdeflate(decompressor, data, b) || a != b) {
      state.SkipWithError("zlib and libdeflate disagree");
      libdeflate_free_decompressor(decompressor);
      return;
    }
  }
  std::vector<std::vector<unsigned char>> outs;
  size_t inflated = 0;
  for (const ImageData& data : images) {
    // Allocated and zero-filled before timing, so neither the allocation nor the first touch of
    // the memory is measured.
    outs.emplace_back(data.inflatedSize);
    inflated += data.inflatedSize;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < images.size(); ++i) {
      const bool ok =
          useLibdeflate ? inflateWithLibdeflate(decompressor, images[i], outs[i]) : inflateWithZlib(images[i], outs[i]);
      benchmark::DoNotOptimize(ok);
    }
  }
  libdeflate_free_decompressor(decompressor);
  // A plain rate only divides by time, so the iterations are multiplied in here, after the loop.
  // The bytes counted are the inflated ones: 3 MB a pass, 100 passes in 2 s, is 150 MB/s.
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(inflated) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

void registerInflateBenchmarks() {
  for (const std::string& set : fileSetNames()) {
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    if (set.size() < 4 || set.compare(set.size() - 4, 4, ".png") != 0) continue;
    for (const bool libdeflate : {false, true}) {
      benchmark::RegisterBenchmark(("Inflate/" + set + (libdeflate ? "/libdeflate" : "/zlib")).c_str(),
                                   [set, libdeflate](benchmark::State& state) { inflateSet(state, set, libdeflate); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace plm_bench
