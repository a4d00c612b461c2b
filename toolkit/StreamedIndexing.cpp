#include "StreamedIndexing.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "PLMStripColorIndexing.h"
#include "VyxPixelStrips.h"
#include "VyxString.h"

namespace plm_toolkit {

namespace {

constexpr int kRgbBytes = 3;
// Orientations whose shown first pixel is the stored first pixel: as
// stored, and transposed.
constexpr int kAsStored = 1;
constexpr int kTransposed = 5;
// A strip of about this many bytes stays in the second-level cache between
// its decode and its count, and three of them (one decoding, one counting,
// one spare so neither waits) cost a 12-megapixel photo about 1 MB.
constexpr size_t kStripBytes = size_t(256) << 10;
// JPEG decodes 4:2:0 in groups of 16 rows; strips of whole groups let
// libjpeg-turbo write straight into them.
constexpr int kRowGroup = 16;
constexpr int kStripsInFlight = 3;

// What the strips can be counted from with the library's rule alone.
bool streamable(int bytesPerPixel, int orientation) {
  return bytesPerPixel == kRgbBytes && (orientation == kAsStored || orientation == kTransposed);
}

int stripRowsFor(int width) {
  const size_t rowBytes = size_t(width) * kRgbBytes;
  const size_t rows = rowBytes > 0 ? kStripBytes / rowBytes : kRowGroup;
  return static_cast<int>(std::max<size_t>(1, rows / kRowGroup)) * kRowGroup;
}

struct Strip {
  int buffer;  // index into the pool
  long long pixels;
};

// Decoded strips travel from the decoding thread to the counting one, and
// their buffers back. The decoder waits when every buffer is in use; the
// counter waits when no strip is ready.
class StripQueue {
 public:
  void setUp(int width, int height, int stripRows) {
    std::lock_guard<std::mutex> lock(_mutex);
    _width = width;
    _height = height;
    const size_t bytes = size_t(width) * size_t(stripRows) * kRgbBytes;
    for (int i = 0; i < kStripsInFlight; ++i) {
      _buffers.emplace_back(bytes);
      _free.push_back(i);
    }
    _started = true;
    _changed.notify_all();
  }

  // Decoder side.
  unsigned char* take(long long pixels) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return !_free.empty() || _abandoned; });
    if (_abandoned) return nullptr;
    _writing = _free.front();
    _free.pop_front();
    std::vector<unsigned char>& buffer = _buffers[size_t(_writing)];
    // Only an interlaced PNG comes as one strip of every row.
    if (buffer.size() < size_t(pixels) * kRgbBytes) buffer.resize(size_t(pixels) * kRgbBytes);
    return buffer.data();
  }
  bool hand(long long pixels) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_abandoned) return false;
    _ready.push_back(Strip{_writing, pixels});
    _changed.notify_all();
    return true;
  }
  void finish(bool ok, const std::string& reason, bool declined) {
    std::lock_guard<std::mutex> lock(_mutex);
    _decoded = ok;
    _reason = reason;
    _declined = declined;
    _done = true;
    _changed.notify_all();
  }

  // Counter side: the next strip, or none when the decode has ended.
  std::optional<Strip> next() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return !_ready.empty() || _done; });
    if (_ready.empty()) return std::nullopt;
    const Strip strip = _ready.front();
    _ready.pop_front();
    return strip;
  }
  const unsigned char* pixelsOf(const Strip& strip) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _buffers[size_t(strip.buffer)].data();
  }
  void giveBack(const Strip& strip) {
    std::lock_guard<std::mutex> lock(_mutex);
    _free.push_back(strip.buffer);
    _changed.notify_all();
  }
  // The counter stops early: the decoder is let go at its next strip.
  void abandon() {
    std::lock_guard<std::mutex> lock(_mutex);
    _abandoned = true;
    _changed.notify_all();
  }
  // Waits for Begin's answer: true when strips will come.
  bool waitForStart() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _started || _done; });
    return _started;
  }

  int width() const { return _width; }
  int height() const { return _height; }
  bool decoded() const { return _decoded; }
  bool declined() const { return _declined; }
  const std::string& reason() const { return _reason; }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<std::vector<unsigned char>> _buffers;
  std::deque<int> _free;
  std::deque<Strip> _ready;
  int _writing = -1;
  int _width = 0;
  int _height = 0;
  bool _started = false;
  bool _done = false;
  bool _decoded = false;
  bool _declined = false;
  bool _abandoned = false;
  std::string _reason;
};

class QueueSink : public VyxPixelStripSink {
 public:
  explicit QueueSink(StripQueue& queue) : _queue(queue) {}

  int Begin(int width, int height, int bytesPerPixel, int orientation) override {
    if (!streamable(bytesPerPixel, orientation)) {
      declined = true;
      return 0;
    }
    const int rows = stripRowsFor(width);
    _queue.setUp(width, height, rows);
    return rows;
  }
  unsigned char* StripBuffer(int, int rowCount) override {
    _pixels = static_cast<long long>(rowCount) * _queue.width();
    return _queue.take(_pixels);
  }
  bool StripReady(int, int) override { return _queue.hand(_pixels); }

  bool declined = false;

 private:
  StripQueue& _queue;
  long long _pixels = 0;
};

}  // namespace

bool streamableLayout(const VyxPixelStripLayout& layout) {
  return streamable(layout.bytesPerPixel, layout.orientation);
}

StreamedIndexing indexFileInStrips(const std::string& path, PLMImageIndexing& indexer, std::string& reason) {
  // A picture the sink would decline mostly says so in its header: then no
  // thread is started (nor the file read) only to be turned away.
  VyxPixelStripLayout layout;
  if (VyxReadImageStripLayout(VyxString(path.c_str()), layout) && !streamableLayout(layout))
    return StreamedIndexing::kNotStreamable;
  const VyxString file(path.c_str());
  return indexStripsOf(
      [&file](VyxPixelStripSink& sink, VyxString* failure) { return VyxReadImageStrips(file, sink, failure); }, indexer,
      reason);
}

StreamedIndexing indexStripsOf(const StripRead& read, PLMImageIndexing& indexer, std::string& reason) {
  StripQueue queue;
  std::thread decoder;
  try {
    decoder = std::thread([&queue, &read] {
      QueueSink sink(queue);
      VyxString failure;
      const bool ok = read(sink, &failure);
      queue.finish(ok, ok ? std::string() : std::string(failure.ConvertToChar()), sink.declined);
    });
  } catch (const std::system_error&) {
    // No thread to be had (a process at its limit of threads or of address
    // space): the image is read whole on this thread, which needs none.
    return StreamedIndexing::kNotStreamable;
  }
  // The decoder must be joined however this ends, an exception included.
  struct Join {
    std::thread& thread;
    StripQueue& queue;
    ~Join() {
      queue.abandon();
      if (thread.joinable()) thread.join();
    }
  } join{decoder, queue};

  if (!queue.waitForStart()) {
    // Ended before any row: declined, or not readable at all.
    decoder.join();
    if (queue.declined()) return StreamedIndexing::kNotStreamable;
    reason = queue.reason();
    return StreamedIndexing::kFailed;
  }
  // Counted on a copy: a file that fails halfway leaves the indexer as it was.
  PLMImageIndexing counted = indexer;
  PLMStripColorIndexing run(counted, queue.width(), queue.height(), kRgbBytes);
  while (const std::optional<Strip> strip = queue.next()) {
    run.addPixels(queue.pixelsOf(*strip), strip->pixels);
    queue.giveBack(*strip);
  }
  decoder.join();
  if (!queue.decoded()) {
    reason = queue.reason();
    return StreamedIndexing::kFailed;
  }
  if (run.finish() != 0) {
    reason = "not an RGB image below 2 GiB of pixels";
    return StreamedIndexing::kFailed;
  }
  indexer = counted;
  return StreamedIndexing::kIndexed;
}

}  // namespace plm_toolkit
