// Damaged, empty and hostile files given to every operation of the library
// that reads an image file: each answers with its failure value or message,
// changes nothing and never crashes. A tiny file claiming a huge image is
// refused before anything large is allocated; nothing endless is read, and
// nothing waits for a writer that never comes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "PLMImageIndexing.h"
#include "PLMImageProfile.h"
#include "StripCollector.h"
#include "TestSupport.h"
#include "VyxFileBytes.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"
#include "VyxUnicodeString.h"

namespace {

using plm_hardening::Rgb;

constexpr const char* kCannotReadImage = "Error: impossible to read the image!\n";

struct HostileFile {
  const char* name;
  std::string path;
  std::string reason;  // what the pixel image says, where a test states it
};

// Every hostile file, made fresh in a private folder.
class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const plm_hardening::Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {0, 0, 255});
    const std::string png = _dir.file("valid.png");
    ASSERT_TRUE(plm_hardening::writePng(png, picture, plm_hardening::PngLayout::kRgb8));
    const std::vector<unsigned char> pngBytes = plm_hardening::readBytes(png);
    const std::vector<unsigned char> jpegBytes = plm_hardening::encodeJpeg(picture, plm_hardening::JpegLayout::kRgb);

    add("empty file", "empty.png", {});
    add("PNG cut after its header", "cut.png", prefix(pngBytes, 40));
    add("PNG cut before its end chunk", "cut-end.png", prefix(pngBytes, pngBytes.size() - 12));
    add("JPEG cut in half", "cut.jpg", prefix(jpegBytes, jpegBytes.size() / 2));
    add("JPEG signature alone", "signature.jpg", {0xFF, 0xD8, 0xFF});
    std::vector<unsigned char> damaged = pngBytes;
    for (size_t i = 45; i < damaged.size() - 20; ++i) damaged[i] ^= 0xA5;
    add("PNG with damaged data", "damaged.png", damaged);
    const std::string text = "not an image at all\n";
    add("text named .png", "text.png", std::vector<unsigned char>(text.begin(), text.end()));
    add("PNG claiming 100000 x 100000 pixels", "huge.png", plm_hardening::hugeClaimPng(100000));
    add("JPEG claiming 65535 x 65535 pixels", "huge.jpg", plm_hardening::hugeClaimJpeg(65535));
    add("PNG claiming 23170 x 23170 pixels", "square bomb.png", plm_hardening::hugeClaimPng(23170),
        "image too large: 23170 x 23170 pixels (the limit is 268435456)");
    add("PNG claiming 65535 x 8191 pixels", "wide bomb.png", plm_hardening::hugeClaimPng(65535, 8191),
        "image too large: 65535 x 8191 pixels (the limit is 268435456)");
    add("progressive JPEG of 10006 scans", "scans.jpg", plm_hardening::progressiveWithScans(10006),
        "unsupported JPEG: more than 100 scans");
    add("12-bit JPEG", "12-bit.jpg", plm_hardening::withFrameType(jpegBytes, 0xC1, 12),
        "unsupported JPEG: 12-bit samples");
    add("lossless JPEG", "lossless.jpg", plm_hardening::withFrameType(jpegBytes, 0xC3, 8),
        "unsupported JPEG: lossless");
    add("hierarchical JPEG", "hierarchical.jpg", plm_hardening::withFrameType(jpegBytes, 0xC5, 8),
        "unsupported JPEG: hierarchical");

    // Sparse: a gigabyte that takes no disk.
    const std::string oversized = _dir.file("oversized.png");
    ASSERT_TRUE(plm_hardening::writeBytes(oversized, pngBytes));
    ASSERT_EQ(truncate(oversized.c_str(), static_cast<off_t>(VyxPixelImage::kMaxFileBytes) + 1), 0);
    _files.push_back({"file one byte above the size limit", oversized,
                      "file too large: 1073741825 bytes (the limit is 1073741824)"});
    _files.push_back({"endless device", "/dev/zero", "is a device, not a file"});
    const std::string fifo = _dir.file("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    _files.push_back({"FIFO nobody writes to", fifo, "empty file"});

    const std::string folder = _dir.file("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    _files.push_back({"folder", folder, "is a folder"});
    _files.push_back({"missing file", _dir.file("missing.png"), ""});
    const std::string link = _dir.file("dangling.png");
    ASSERT_EQ(symlink(_dir.file("nowhere.png").c_str(), link.c_str()), 0);
    _files.push_back({"dangling link", link, ""});
  }

  void add(const char* name, const char* fileName, const std::vector<unsigned char>& bytes,
           const std::string& reason = "") {
    const std::string path = _dir.file(fileName);
    ASSERT_TRUE(plm_hardening::writeBytes(path, bytes)) << name;
    _files.push_back({name, path, reason});
  }

  static std::vector<unsigned char> prefix(const std::vector<unsigned char>& bytes, size_t count) {
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  }

  plm_test::TempDir _dir;
  std::vector<HostileFile> _files;
};

// Every field of every record, to see that a failed call changed nothing.
std::string tableImage(PLMImageIndexing& indexer) {
  std::string image;
  int count = 0;
  PLMReferenceColor* records = indexer.getColorArray(count);
  for (int i = 0; i < count; ++i) {
    const PLMReferenceColor& r = records[i];
    const float fields[] = {r.R,  r.G,    r.B,    r.H,    r.S,    r.V,    r.dH,  r.dS,
                            r.dV, r.MinH, r.MinS, r.MinV, r.MaxH, r.MaxS, r.MaxV};
    image += r.Name.ConvertToChar();
    image.append(reinterpret_cast<const char*>(fields), sizeof fields);
    image.append(reinterpret_cast<const char*>(&r.Count), sizeof r.Count);
  }
  return image;
}

// Each limit names itself, so that a user knows which one a file ran into.
TEST_F(HostileFiles, PixelImageSaysWhichLimitRefusedTheFile) {
  for (const HostileFile& file : _files) {
    if (file.reason.empty()) continue;
    const auto start = std::chrono::steady_clock::now();
    VyxString reason;
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(file.path.c_str()), VyxReadOnly, 0, &reason);
    EXPECT_EQ(image, nullptr) << file.name;
    if (image) image->Release();
    EXPECT_EQ(std::string(reason.ConvertToChar()), file.reason) << file.name;
    // Decoding the bombs, or reading the device, would take many seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << file.name;
  }
}

TEST_F(HostileFiles, IndexingRunRefusesWithItsMessageAndClearsTheCounters) {
  for (const HostileFile& file : _files) {
    PLMImageIndexing indexer;
    indexer._NbPixels = 7;
    indexer._NbProcessedPixels = 5;
    const std::string before = tableImage(indexer);
    testing::internal::CaptureStdout();
    const int result = indexer.runColorIndexing(VyxUnicodeString(file.path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kCannotReadImage) << file.name;
    EXPECT_EQ(result, PLM_E_FAIL) << file.name;
    EXPECT_EQ(indexer._NbPixels, 0) << file.name;
    EXPECT_EQ(indexer._NbProcessedPixels, 0) << file.name;
    EXPECT_EQ(tableImage(indexer), before) << file.name;
  }
}

TEST_F(HostileFiles, ThresholdLearningPrintsItsMessageAndChangesNothing) {
  for (const HostileFile& file : _files) {
    PLMImageIndexing indexer;
    indexer._NbPixels = 7;
    const std::string before = tableImage(indexer);
    testing::internal::CaptureStdout();
    indexer.getHSVThreshold(VyxUnicodeString("red"), VyxUnicodeString(file.path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kCannotReadImage) << file.name;
    EXPECT_EQ(indexer._NbPixels, 7) << file.name;
    EXPECT_EQ(tableImage(indexer), before) << file.name;
  }
}

TEST_F(HostileFiles, SignatureAppendsNothingAndPrintsNothing) {
  for (const HostileFile& file : _files) {
    PLMImageProfile profile;
    VyxListValVyxUnicodeString labels;
    VyxListValVyxUnicodeString signatures;
    labels.Append(VyxUnicodeString("earlier"));
    testing::internal::CaptureStdout();
    profile.drop2DSignatureKRV(VyxUnicodeString(file.path.c_str()), VyxUnicodeString("label"), VyxUnicodeString(""),
                               labels, signatures);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << file.name;
    EXPECT_EQ(labels.Size(), 1) << file.name;
    EXPECT_EQ(signatures.Size(), 0) << file.name;
  }
}

// Address space in use now, from /proc/self/statm (pages).
long long addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// In a child whose address space may grow by only 256 MiB (where the build
// allows such a limit: not under a sanitizer or valgrind, which reserve far
// more for themselves), each huge claim is indexed from its path. A reader
// that allocated the claimed gigabytes would fail to, and the child would die
// of the uncaught exception; one that read the pixels would also be slow.
TEST_F(HostileFiles, HugeClaimsAreRefusedWithinATightAddressSpaceAndQuickly) {
  constexpr long long kHeadroom = 256LL << 20;
  constexpr double kMaxSeconds = 5.0;
  const bool limitAddressSpace = !plm_test::UnderSanitizerOrValgrind();
  for (const HostileFile& file : _files) {
    if (std::string(file.name).find("claiming") == std::string::npos) continue;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (limitAddressSpace) {
        const rlim_t limit = static_cast<rlim_t>(addressSpaceInUse() + kHeadroom);
        const struct rlimit tight = {limit, limit};
        if (setrlimit(RLIMIT_AS, &tight) != 0) _exit(3);
      }
      PLMImageIndexing indexer;
      if (!std::freopen("/dev/null", "w", stdout)) _exit(4);  // the message is checked elsewhere
      const int result = indexer.runColorIndexing(VyxUnicodeString(file.path.c_str()));
      _exit(result == PLM_E_FAIL ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << file.name << ": child status " << status << (limitAddressSpace ? " (address space limited)" : "");
    EXPECT_LT(seconds, kMaxSeconds) << file.name;
  }
}

// A FIFO with a writer already there, as `cat file > fifo &` makes one:
// the writer, a child process, sends `bytes` once, or again and again
// without end. A reader end held here keeps what was sent until the reader
// under test opens the FIFO, and lets an endless writer block, not die,
// once that reader has gone; the writer is stopped at the end of the scope.
class FedFifo {
 public:
  FedFifo(const std::string& path, const std::vector<unsigned char>& bytes, bool endless) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    _holder = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = open(path.c_str(), O_WRONLY);
    if (_holder < 0 || writer < 0) return;
    _child = fork();
    if (_child == 0) {
      close(_holder);
      do {
        for (size_t sent = 0; sent < bytes.size();) {
          const ssize_t n = write(writer, bytes.data() + sent, bytes.size() - sent);
          if (n <= 0) _exit(0);
          sent += size_t(n);
        }
      } while (endless);
      _exit(0);
    }
    close(writer);
  }
  ~FedFifo() {
    if (_child > 0) {
      kill(_child, SIGKILL);
      waitpid(_child, nullptr, 0);
    }
    if (_holder >= 0) close(_holder);
  }
  FedFifo(const FedFifo&) = delete;
  FedFifo& operator=(const FedFifo&) = delete;
  bool ready() const { return _child > 0; }

 private:
  int _holder = -1;
  pid_t _child = -1;
};

// A stream is read until its end, until its first bytes show it is no image
// (zeros without end: refused at once, not at the size limit), or until it
// passes the size limit; what came in many reads is joined in order.
TEST(Streams, AreReadToTheirEndTheirFirstBytesOrTheirLimit) {
  plm_test::TempDir dir;
  const std::string png = dir.file("picture.png");
  ASSERT_TRUE(plm_hardening::writePng(png, plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {0, 0, 255}),
                                      plm_hardening::PngLayout::kRgb8));
  const std::vector<unsigned char> pngBytes = plm_hardening::readBytes(png);
  const std::vector<unsigned char> zeros(65536, 0);
  std::vector<unsigned char> pngThenZeros = pngBytes;
  pngThenZeros.resize(65536, 0);
  // Bytes that tell their place, over several growing blocks.
  std::vector<unsigned char> pattern((3u << 20) + 17);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + i / 251);
  constexpr unsigned long long kLimit = 4u << 20;

  enum Reader { kImage, kStrips, kBytes };
  struct Case {
    const char* name;
    Reader reader;
    const std::vector<unsigned char>* bytes;
    bool endless;
    std::string reason;  // "" when it reads
  };
  const Case kCases[] = {
      {"image", kImage, &pngBytes, false, ""},
      {"image, strip by strip", kStrips, &pngBytes, false, ""},
      {"zeros without end as an image", kImage, &zeros, true, "not a PNG or JPEG file"},
      {"zeros without end, strip by strip", kStrips, &zeros, true, "not a PNG or JPEG file"},
      {"bytes in many reads", kBytes, &pattern, false, ""},
      {"a PNG start, then zeros without end", kBytes, &pngThenZeros, true, "file too large: more than 4194304 bytes"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string path = dir.file("fifo " + std::to_string(++n));
    FedFifo fifo(path, *c.bytes, c.endless);
    ASSERT_TRUE(fifo.ready()) << c.name;
    const auto start = std::chrono::steady_clock::now();
    VyxString reason;
    bool read = false;
    if (c.reader == kImage) {
      VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &reason);
      read = image != nullptr;
      if (image) {
        EXPECT_EQ(image->GetPixels()[3 * (8 * 32 + 8) + 1], 0) << c.name;  // the red block's green
        image->Release();
      }
    } else if (c.reader == kStrips) {
      plm_test::StripCollector strips(5);
      read = VyxReadImageStrips(VyxString(path.c_str()), strips, &reason);
      if (read) {
        EXPECT_EQ(strips.height, 32) << c.name;
      }
    } else {
      std::vector<unsigned char> bytes;
      read = VyxReadFileBytes(VyxString(path.c_str()), kLimit, bytes, &reason);
      if (read) {
        EXPECT_TRUE(bytes == *c.bytes) << c.name << ": " << bytes.size() << " bytes";
      }
    }
    EXPECT_EQ(read, c.reason.empty()) << c.name;
    EXPECT_EQ(std::string(reason.ConvertToChar()), c.reason) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }
}

}  // namespace
