// The plmimage command given hostile inputs and places it cannot write: it
// names every failure on standard error, still does all the work it can,
// exits with 1 (never 0, never a crash) and damages nothing already there.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "TestSupport.h"

namespace {

#ifdef PLM_CLI_PATH

constexpr int kExitInputFailed = 1;

std::string shellQuoted(const std::string& text) { return plm_test::ShellQuoted(text); }

plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(shellQuoted(PLM_CLI_PATH) + " " + arguments);
}

std::vector<std::string> folderContent(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct HostileImage {
  const char* name;
  std::vector<unsigned char> bytes;
  const char* reason;
};

// Small files that no reader may decode, or not at once, from `jpeg`: each
// with the reason it is refused.
std::vector<HostileImage> hostileImages(const std::vector<unsigned char>& jpeg) {
  return {
      {"12-bit.jpg", plm_hardening::withFrameType(jpeg, 0xC1, 12), "unsupported JPEG: 12-bit samples"},
      {"lossless.jpg", plm_hardening::withFrameType(jpeg, 0xC3, 8), "unsupported JPEG: lossless"},
      {"scans.jpg", plm_hardening::progressiveWithScans(10006), "unsupported JPEG: more than 100 scans"},
      {"square bomb.png", plm_hardening::hugeClaimPng(23170),
       "image too large: 23170 x 23170 pixels (the limit is 268435456)"},
      {"wide bomb.png", plm_hardening::hugeClaimPng(65535, 8191),
       "image too large: 65535 x 8191 pixels (the limit is 268435456)"},
  };
}

class CommandFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    // "dossier d'été" and "photo ü.png", in UTF-8: a good image.
    _folder = _dir.file("dossier d'\xc3\xa9t\xc3\xa9");
    ASSERT_EQ(mkdir(_folder.c_str(), 0755), 0);
    _photo = _folder + "/photo \xc3\xbc.png";
    const plm_hardening::Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {255, 0, 0});
    ASSERT_TRUE(plm_hardening::writePng(_photo, picture, plm_hardening::PngLayout::kRgb8));
    _empty = _dir.file("empty.png");
    ASSERT_TRUE(plm_hardening::writeBytes(_empty, {}));
    _huge = _dir.file("huge.png");
    ASSERT_TRUE(plm_hardening::writeBytes(_huge, plm_hardening::hugeClaimPng(100000)));
    const std::vector<unsigned char> good = plm_hardening::readBytes(_photo);
    _truncated = _dir.file("truncated.png");
    ASSERT_TRUE(plm_hardening::writeBytes(_truncated, std::vector<unsigned char>(good.begin(), good.begin() + 50)));
  }

  plm_test::TempDir _dir;
  std::string _folder;
  std::string _photo;
  std::string _empty;
  std::string _huge;
  std::string _truncated;
};

TEST_F(CommandFailures, ColoursNamesEachBadInputAndStillIndexesTheGoodOnes) {
  const plm_test::CommandResult result =
      plmimage("colours " + shellQuoted(_empty) + " " + shellQuoted(_folder) + " " + shellQuoted(_photo) + " " +
               shellQuoted(_huge) + " " + shellQuoted(_truncated) + " " + shellQuoted(_photo));
  EXPECT_EQ(result.exitCode, kExitInputFailed);
  // The folder stands for the photo in it.
  const std::string photoReport = _photo + "\n  red      100%\n  128 of 1024 pixels processed\n";
  EXPECT_EQ(result.out, photoReport + "\n" + photoReport + "\n" + photoReport);
  EXPECT_EQ(result.err, "plmimage: cannot read image '" + _empty + "': empty file\n" + "plmimage: cannot read image '" +
                            _huge + "': image too large: 100000 x 100000 pixels (the limit is 268435456)\n" +
                            "plmimage: cannot read image '" + _truncated + "': truncated or corrupt PNG data\n");
}

// Every kind of hostile file in one batch: each is named with its reason at
// once, and the good pictures beside them are still indexed, the picture
// stored upside down (EXIF orientation 3) as it is shown.
TEST_F(CommandFailures, ColoursNamesEachHostileFileAndIndexesTheRest) {
  const std::vector<unsigned char> good = plm_hardening::readBytes(_photo);
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(
      plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {255, 0, 0}), plm_hardening::JpegLayout::kRgb);
  // White with a red quarter at the stored top left: shown, the bottom right.
  plm_hardening::Picture upsideDown = plm_hardening::blocksPicture({255, 255, 255}, {255, 255, 255}, {255, 255, 255});
  for (int y = 0; y < upsideDown.height / 2; ++y) {
    for (int x = 0; x < upsideDown.width / 2; ++x) {
      unsigned char* p = &upsideDown.rgb[(static_cast<size_t>(y) * upsideDown.width + x) * 3];
      p[1] = p[2] = 0;
    }
  }
  std::string arguments = shellQuoted(_photo) + " /dev/zero";
  std::string expectedErrors = "plmimage: cannot read image '/dev/zero': is a device, not a file\n";
  const std::string fifo = _dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  arguments += " " + shellQuoted(fifo);
  expectedErrors += "plmimage: cannot read image '" + fifo + "': empty file\n";
  for (const HostileImage& bad : hostileImages(jpeg)) {
    const std::string path = _dir.file(bad.name);
    ASSERT_TRUE(plm_hardening::writeBytes(path, bad.bytes)) << bad.name;
    arguments += " " + shellQuoted(path);
    expectedErrors += "plmimage: cannot read image '" + path + "': " + bad.reason + "\n";
  }
  const std::string texts = _dir.file("texts.png");
  ASSERT_TRUE(plm_hardening::writeBytes(texts, plm_hardening::withTextBombs(good, "zTXt", 200, 7900000)));
  const std::string shown = _dir.file("upside down.jpg");
  ASSERT_TRUE(plm_hardening::writeBytes(
      shown, plm_hardening::withExifOrientation(plm_hardening::encodeJpeg(upsideDown, plm_hardening::JpegLayout::kRgb),
                                                3, false)));
  arguments += " " + shellQuoted(texts) + " " + shellQuoted(shown);

  const auto start = std::chrono::steady_clock::now();
  const plm_test::CommandResult result = plmimage("-j 4 colours " + arguments);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.exitCode, kExitInputFailed);
  EXPECT_EQ(result.err, expectedErrors);
  const std::string report = "\n  red      100%\n  128 of 1024 pixels processed\n";
  EXPECT_EQ(result.out.substr(0, result.out.find(shown)), _photo + report + "\n" + texts + report + "\n");
  EXPECT_EQ(result.out.substr(result.out.find(shown), shown.size() + 7), shown + "\n  red ");
}

// The same kinds of hostile file, and FIFOs with and without a writer, among
// section pictures for the commands that read those: each names every
// hostile file with its reason and still does the pictures. The catalogue
// keeps files it can read again, so it refuses FIFOs unopened.
TEST_F(CommandFailures, EveryImageCommandNamesEachHostileFileAndDoesTheRest) {
  plm_hardening::Picture section = plm_hardening::blocksPicture({255, 255, 255}, {255, 255, 255}, {255, 255, 255});
  std::fill(section.rgb.begin(), section.rgb.begin() + static_cast<std::ptrdiff_t>(section.rgb.size() / 2), 0);
  const std::string query = _dir.file("query.png");
  const std::string picture = _dir.file("picture.png");
  for (const std::string& path : {query, picture})
    ASSERT_TRUE(plm_hardening::writePng(path, section, plm_hardening::PngLayout::kRgba8));
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(section, plm_hardening::JpegLayout::kRgb);
  std::string hostile = " /dev/zero";
  std::vector<std::string> errors = {"'/dev/zero': is a device, not a file"};
  for (const HostileImage& bad : hostileImages(jpeg)) {
    const std::string path = _dir.file(bad.name);
    ASSERT_TRUE(plm_hardening::writeBytes(path, bad.bytes)) << bad.name;
    hostile += " " + shellQuoted(path);
    errors.push_back("'" + path + "': " + bad.reason);
  }
  // Sparse: a gigabyte that takes no disk.
  const std::string oversized = _dir.file("oversized.png");
  ASSERT_TRUE(plm_hardening::writeBytes(oversized, plm_hardening::readBytes(query)));
  ASSERT_EQ(truncate(oversized.c_str(), (1 << 30) + 1), 0);
  hostile += " " + shellQuoted(oversized);
  errors.push_back("'" + oversized + "': file too large: 1073741825 bytes (the limit is 1073741824)");
  const std::string unfed = _dir.file("unfed.png");
  const std::string stream = _dir.file("stream.png");
  for (const std::string& fifo : {unfed, stream}) ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  hostile += " " + shellQuoted(unfed) + " " + shellQuoted(stream);

  struct Case {
    std::string arguments;
    const char* unfedReason;
    const char* streamReason;
    std::string done;  // what the output shows of the pictures
  };
  const std::string db = _dir.file("shop.db");
  const Case kCases[] = {
      {"signature" + hostile + " " + shellQuoted(query), "empty file", "not a PNG or JPEG file", "query.png\t0 "},
      {"similar " + shellQuoted(query) + hostile + " " + shellQuoted(picture), "empty file", "not a PNG or JPEG file",
       "0.000000\t" + picture + "\n"},
      {"index --db " + shellQuoted(db) + hostile + " " + shellQuoted(query), "is a pipe or socket, not a file",
       "is a pipe or socket, not a file", ": 1 image read, 0 unchanged, 9 unreadable"},
  };
  for (const Case& c : kCases) {
    // Zeros without end into one FIFO, from a writer stopped afterwards; a
    // command that stalls is stopped too, and fails.
    const std::string feeder = "timeout 20 sh -c 'exec cat /dev/zero > " + shellQuoted(stream) + "' 2>/dev/null & ";
    const auto start = std::chrono::steady_clock::now();
    const plm_test::CommandResult result =
        plm_test::RunCommand("(" + feeder + "feeder=$!; timeout 30 " + shellQuoted(PLM_CLI_PATH) + " -j 4 " +
                             c.arguments + "; status=$?; kill $feeder 2>/dev/null; exit $status)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.arguments;
    EXPECT_EQ(result.exitCode, kExitInputFailed) << c.arguments;
    EXPECT_NE(result.out.find(c.done), std::string::npos) << c.arguments << ": " << result.out;
    std::vector<std::string> expected = errors;
    expected.push_back("'" + unfed + "': " + c.unfedReason);
    // The feeder may not have opened the stream yet when the command reads it
    // (a loaded machine): then it is a FIFO without a writer, and empty.
    const std::string streamError = "'" + stream + "': " + c.streamReason;
    const std::string streamUnfed = "'" + stream + "': " + c.unfedReason;
    EXPECT_TRUE(result.err.find("plmimage: cannot read image " + streamError + "\n") != std::string::npos ||
                result.err.find("plmimage: cannot read image " + streamUnfed + "\n") != std::string::npos)
        << c.arguments << "\n"
        << result.err;
    for (const std::string& error : expected)
      EXPECT_NE(result.err.find("plmimage: cannot read image " + error + "\n"), std::string::npos)
          << c.arguments << ": " << error << "\n"
          << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), std::ptrdiff_t(expected.size() + 1))
        << c.arguments << ": " << result.err;
  }
}

// The pixel limit the library applies, set from the command line before or
// after the subcommand; the 32 x 32 photo has 1024 pixels.
TEST_F(CommandFailures, MaxPixelsOptionSetsThePixelLimit) {
  struct Case {
    std::string arguments;
    int exitCode;
    std::string err;
  };
  const Case kCases[] = {
      {"--max-pixels 1023 colours " + shellQuoted(_photo), kExitInputFailed,
       "plmimage: cannot read image '" + _photo + "': image too large: 32 x 32 pixels (the limit is 1023)\n"},
      {"colours " + shellQuoted(_photo) + " --max-pixels 1024", 0, ""},
      {"--max-pixels 0 colours " + shellQuoted(_photo), 2,
       "plmimage: --max-pixels: 0 is not a whole number from 1 to 536870911\n"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = plmimage(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << c.arguments;
  }
}

// Pictures of 16 megapixels, section-shaped (black above, white below): a
// signature holds some 130 MB for each while it is made. Written once for
// the tests of the suite.
class LargePictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (plm_test::UnderSanitizerOrValgrind()) return;
    _dir = new plm_test::TempDir;
    plm_hardening::Picture picture;
    picture.width = picture.height = kSide;
    picture.rgb.assign(static_cast<size_t>(kSide) * kSide * 3, 255);
    std::fill(picture.rgb.begin(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(picture.rgb.size() / 2), 0);
    const std::string first = _dir->file("large 1.png");
    if (!plm_hardening::writePng(first, picture, plm_hardening::PngLayout::kRgba8)) return;
    const std::vector<unsigned char> bytes = plm_hardening::readBytes(first);
    _pictures.push_back(first);
    for (int i = 2; i <= 4; ++i) {
      _pictures.push_back(_dir->file("large " + std::to_string(i) + ".png"));
      if (!plm_hardening::writeBytes(_pictures.back(), bytes)) _pictures.clear();
    }
  }
  static void TearDownTestSuite() {
    delete _dir;
    _dir = nullptr;
    _pictures.clear();
  }
  void SetUp() override {
    if (plm_test::UnderSanitizerOrValgrind()) GTEST_SKIP() << "no address space limit under a sanitizer or valgrind";
    ASSERT_EQ(_pictures.size(), 4u) << "the pictures could not be written";
  }

  // The command in an address space of `mebibytes`.
  static plm_test::CommandResult limited(int mebibytes, const std::string& arguments) {
    return plm_test::RunCommand("ulimit -v " + std::to_string(mebibytes * 1024) + "; exec " +
                                shellQuoted(PLM_CLI_PATH) + " " + arguments);
  }

  static std::string quotedPictures() {
    std::string quoted;
    for (const std::string& picture : _pictures) quoted += " " + shellQuoted(picture);
    return quoted;
  }

  static constexpr int kSide = 4000;
  static plm_test::TempDir* _dir;
  static std::vector<std::string> _pictures;
};

plm_test::TempDir* LargePictures::_dir = nullptr;
std::vector<std::string> LargePictures::_pictures;

// Four at once would not fit in 500 MB; the memory budget has them wait for
// each other, and every one gets its signature.
TEST_F(LargePictures, ParallelSignaturesWaitForMemoryInsteadOfFailing) {
  for (const char* command : {"signature", "similar"}) {
    const plm_test::CommandResult result = limited(500, std::string("-j 4 ") + command + quotedPictures());
    EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
    EXPECT_EQ(result.err, "") << command;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), command == std::string("signature") ? 4 : 3)
        << command << ": " << result.out;
  }
}

// Too large for the address space, alone or among small pictures, with
// every command that reads pictures: the large one is named, the small ones
// are done beside it.
TEST_F(LargePictures, AnInputOutOfMemoryIsNamedAndTheOthersAreDone) {
  // Its pixels alone (256 MB) exceed the address space given, whatever the
  // threads and the allocator's arenas happen to take: the 64 MB of the
  // suite's pictures sometimes fit beside them and sometimes not.
  plm_hardening::Picture huge;
  huge.width = huge.height = 2 * kSide;
  huge.rgb.assign(static_cast<size_t>(huge.width) * huge.height * 3, 255);
  const std::string hugePath = _dir->file("huge.png");
  ASSERT_TRUE(plm_hardening::writePng(hugePath, huge, plm_hardening::PngLayout::kRgba8));
  huge.rgb = {};
  plm_hardening::Picture small;
  small.width = small.height = 32;
  small.rgb.assign(32 * 32 * 3, 255);
  std::fill(small.rgb.begin(), small.rgb.begin() + 16 * 32 * 3, 0);
  const std::string first = _dir->file("small 1.png");
  const std::string second = _dir->file("small 2.png");
  for (const std::string& path : {first, second})
    ASSERT_TRUE(plm_hardening::writePng(path, small, plm_hardening::PngLayout::kRgba8));
  const std::string large = shellQuoted(hugePath);
  const std::string db = _dir->file("shop.db");
  struct Case {
    std::string arguments;
    std::string done;  // what the output shows of the small pictures
  };
  const Case kCases[] = {
      {"signature " + large, ""},
      {"-j 4 signature " + large + " " + shellQuoted(first), "small 1.png\t0 "},
      {"-j 4 similar " + shellQuoted(first) + " " + large + " " + shellQuoted(second), "0.000000\t" + second + "\n"},
      {"-j 4 colours " + large + " " + shellQuoted(first), first + "\n  white    100%\n"},
      {"-j 4 index --db " + shellQuoted(db) + " " + large + " " + shellQuoted(first),
       ": 1 image read, 0 unchanged, 1 unreadable"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = limited(160, c.arguments);
    EXPECT_EQ(result.exitCode, kExitInputFailed) << c.arguments;
    EXPECT_EQ(result.err, "plmimage: cannot read image '" + hugePath + "': out of memory\n") << c.arguments;
    if (c.done.empty()) {
      EXPECT_EQ(result.out, "") << c.arguments;
    } else {
      EXPECT_NE(result.out.find(c.done), std::string::npos) << c.arguments << ": " << result.out;
    }
  }
}

class SectionCommandFailures : public CommandFailures {
 protected:
  void SetUp() override {
    CommandFailures::SetUp();
    _section = _folder + "/coupe \xc3\xa9t\xc3\xa9.wkt";
    ASSERT_TRUE(writeText(_section, "POLYGON ((0 0, 10 0, 10 6, 0 6, 0 0), (3 2, 7 2, 7 4, 3 4, 3 2))"));
    _out = _dir.file("sortie \xc3\xa9t\xc3\xa9");
    ASSERT_EQ(mkdir(_out.c_str(), 0755), 0);
  }

  static bool writeText(const std::string& path, const std::string& text) {
    return plm_hardening::writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  }

  std::string _section;
  std::string _out;
};

TEST_F(SectionCommandFailures, NamesEachBadInputAndStillDrawsTheGoodOnes) {
  const std::string infinite = _dir.file("infinite.wkt");
  ASSERT_TRUE(writeText(infinite, "POLYGON ((0 0, 1e999 0, 1 1))"));
  const std::string binary = _dir.file("binary.json");
  ASSERT_TRUE(plm_hardening::writeBytes(binary, {0x00, 0xFF, 0x10, 'x'}));
  const std::string folderInput = _dir.file("folder.wkt");
  ASSERT_EQ(mkdir(folderInput.c_str(), 0755), 0);
  // 131000 levels of arrays, in the coordinates: 262 kB.
  const std::string deep = _dir.file("deep.json");
  const std::string deepStart = R"({"type":"Polygon","coordinates":)";
  ASSERT_TRUE(writeText(deep, deepStart + std::string(131000, '[') + "0" + std::string(131000, ']') + "}"));
  const plm_test::CommandResult result =
      plmimage("section " + shellQuoted(_empty) + " " + shellQuoted(folderInput) + " " + shellQuoted(infinite) + " " +
               shellQuoted(binary) + " " + shellQuoted(deep) + " /dev/zero " + shellQuoted(_section) + " -o " +
               shellQuoted(_out));
  EXPECT_EQ(result.exitCode, kExitInputFailed);
  const std::string picture = _out + "/coupe \xc3\xa9t\xc3\xa9.png";
  EXPECT_EQ(result.out, _section + " -> " + picture + ": not a circle [fit 3%]\n");
  EXPECT_EQ(result.err, "plmimage: " + _empty + ":1:1: no section: the file is empty\n" + "plmimage: " + folderInput +
                            ": no section files (.wkt, .geojson, .json) in this folder\n" + "plmimage: " + infinite +
                            ":1:16: coordinate 1e999 is not a finite number\n" + "plmimage: " + binary +
                            ":1:1: not a section: expected WKT (POLYGON, MULTIPOLYGON) or a GeoJSON object\n" +
                            "plmimage: " + deep + ":1:" + std::to_string(deepStart.size() + 256) +
                            ": JSON nested deeper than 256 levels\n" +
                            "plmimage: /dev/zero: is a device, not a file\n");
  EXPECT_EQ(folderContent(_out), std::vector<std::string>{"coupe \xc3\xa9t\xc3\xa9.png"});
}

TEST_F(SectionCommandFailures, UnwritableOutputsAreNamedAndCreateNothing) {
  // A folder where the picture of the section would go (-o names its folder).
  const std::string blocked = _out + "/coupe \xc3\xa9t\xc3\xa9.png";
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  const std::string fifo = _dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string option;
    std::string output;
    const char* reason;
  };
  const Case kCases[] = {
      {"missing folder", _dir.file("no such folder/section.png"), _dir.file("no such folder/section.png"),
       "the folder does not exist"},
      {"folder of the process file system", "/proc/plm-no-such-folder/section.png",
       "/proc/plm-no-such-folder/section.png", "the folder does not exist"},
      {"picture's name taken by a folder", _out, blocked, "it is a folder"},
      {"FIFO nobody reads", fifo, fifo, "no process is reading it"},
      {"full device", "/dev/full", "/dev/full", "no space left on the device"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result =
        plmimage("section " + shellQuoted(_section) + " -o " + shellQuoted(c.option));
    EXPECT_EQ(result.exitCode, kExitInputFailed) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, "plmimage: " + _section + ": cannot write '" + c.output + "': " + c.reason + "\n") << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(blocked));
  EXPECT_EQ(folderContent(_out), std::vector<std::string>{"coupe \xc3\xa9t\xc3\xa9.png"});
  EXPECT_EQ(folderContent(_dir.path()),
            (std::vector<std::string>{"dossier d'\xc3\xa9t\xc3\xa9", "empty.png", "fifo.png", "huge.png",
                                      "sortie \xc3\xa9t\xc3\xa9", "truncated.png"}));
}

// What is not a regular file is written into and stays what it is; "-" is
// refused, since it names no file to write a picture into.
TEST_F(SectionCommandFailures, NonRegularOutputsAreWrittenIntoOrRefused) {
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  const plm_test::CommandResult intoNull = plmimage("section " + shellQuoted(_section) + " -o /dev/null");
  EXPECT_EQ(intoNull.exitCode, 0) << intoNull.err;
  struct stat after;
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);

  // Standard output goes to a file here: the picture lands in it, the report after it.
  const plm_test::CommandResult intoStdout = plmimage("section " + shellQuoted(_section) + " -o /dev/stdout");
  EXPECT_EQ(intoStdout.exitCode, 0) << intoStdout.err;
  EXPECT_EQ(intoStdout.out.substr(1, 3), "PNG");
  const std::string report = _section + " -> /dev/stdout: not a circle [fit 3%]\n";
  ASSERT_GT(intoStdout.out.size(), report.size());
  EXPECT_EQ(intoStdout.out.substr(intoStdout.out.size() - report.size()), report);

  const plm_test::CommandResult dash = plmimage("section " + shellQuoted(_section) + " -o -");
  EXPECT_EQ(dash.exitCode, 2);
  EXPECT_NE(dash.err.find("'-' names no file"), std::string::npos) << dash.err;
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// The file size limit makes every write of the picture fail, as a full disk
// would; the command's own messages go through a pipe, which the limit does
// not touch. The earlier picture stays byte for byte, with nothing beside it.
TEST_F(SectionCommandFailures, WriteFailingHalfwayKeepsTheEarlierPicture) {
  const std::string picture = _out + "/section.png";
  ASSERT_EQ(plmimage("section " + shellQuoted(_section) + " -o " + shellQuoted(picture)).exitCode, 0);
  const std::vector<unsigned char> earlier = plm_hardening::readBytes(picture);
  const std::string triangle = _dir.file("triangle.wkt");
  ASSERT_TRUE(writeText(triangle, "POLYGON ((0 0, 10 0, 3 8))"));
  const std::string limited = "trap '' XFSZ; ulimit -f 0; exec " + shellQuoted(PLM_CLI_PATH) + " section " +
                              shellQuoted(triangle) + " -o " + shellQuoted(picture);
  const plm_test::CommandResult result = plm_test::RunCommand("(" + limited + ") 2>&1 | cat");
  EXPECT_EQ(result.out,
            "plmimage: " + triangle + ": cannot write '" + picture + "': the file size limit was reached\n");
  EXPECT_EQ(plm_hardening::readBytes(picture), earlier);
  EXPECT_EQ(folderContent(_out), std::vector<std::string>{"section.png"});
}

#endif  // PLM_CLI_PATH

}  // namespace
