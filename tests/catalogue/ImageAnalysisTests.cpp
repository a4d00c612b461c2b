// One reading of a file for the catalogue (analyseFile: hashed as read,
// decoded once, photographs counted in strips, large files decoded as they
// are read) against the two readings it replaced: the hash, then the whole
// picture decoded from the file, with the library's own signature text.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../hardening/HardeningFiles.h"
#include "../signature/SignatureFixtures.h"
#include "ContentHash.h"
#include "ImageAnalysis.h"
#include "PLMImageProfile.h"
#include "ProductShotImages.h"
#include "TestSupport.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxUnicodeString.h"

namespace {

using plm_catalogue::FileStamp;
using plm_catalogue::ImageRecord;
using plm_test::Picture;

constexpr std::int64_t kColourKey = 3;
constexpr std::int64_t kSignatureKey = 7;

template <typename T>
void putBits(std::ostringstream& out, const T& value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  for (unsigned char byte : bytes) out << int(byte) << ' ';
}

// Every field of the record, floats by their bits.
std::string recordText(const ImageRecord& record) {
  std::ostringstream out;
  out << record.file.path << ' ' << record.file.size << ' ' << record.file.modifiedNs << " hash " << record.contentHash
      << ' ' << record.colourSettingsKey << ' ' << record.signatureParametersKey << " error '" << record.error << "' "
      << record.width << 'x' << record.height << ' ' << record.pixels << ' ' << record.processedPixels << " main";
  for (const auto& share : record.mainColours) out << ' ' << share.name << ':' << plm_toolkit::shareText(share.percent);
  out << " counts";
  for (const auto& count : record.colourCounts) out << ' ' << count.name << ':' << count.count;
  out << " signature " << record.hasSignature << " '" << record.signatureText << "' ";
  for (float value : record.signatureValues) putBits(out, value);
  out << " descriptor " << record.hasSearchDescriptor << ' ';
  for (float value : record.searchDescriptor.magnitudes) putBits(out, value);
  for (const auto& value : record.searchDescriptor.coefficients) putBits(out, value);
  return out.str();
}

FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  stamp.path = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  return stamp;
}

// What index made of a file before it read it once: its hash from a pass
// of its own, then the picture decoded whole from the file.
ImageRecord twoReadings(const std::string& path) {
  std::string hash;
  std::string error;
  if (!plm_catalogue::contentHashOfFile(path, hash, error)) {
    ImageRecord record;
    record.file = stampOf(path);
    record.colourSettingsKey = kColourKey;
    record.signatureParametersKey = kSignatureKey;
    record.error = error;
    return record;
  }
  plm_catalogue::ImageAnalyser analyser;
  return analyser.analyse(stampOf(path), hash, kColourKey, kSignatureKey);
}

// The library's own signature text for the file, read by itself.
std::string librarySignature(const std::string& path) {
  PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), VyxUnicodeString(""), VyxUnicodeString(""), labels,
                             signatures);
  return signatures.Size() == 1 ? signatures[0].ConvertToChar() : "";
}

// Noise in the colours of product photographs: it compresses badly, so a
// large picture makes a large file.
Picture noisyPicture(int width, int height, unsigned seed) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bytes.resize(static_cast<size_t>(width) * height * 3);
  unsigned state = seed;
  for (size_t i = 0; i < picture.bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    picture.bytes[i] = static_cast<unsigned char>((i / 3 % 89 < 10) ? 200 + (i % 3) * 20 : state >> 24);
  }
  return picture;
}

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

std::vector<unsigned char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImageAnalysis : public testing::Test {
 protected:
  void SetUp() override {
    const std::string section = _dir.file("section.png");
    ASSERT_EQ(plm_test::saveSection(plm_test::gearShape(), section), 0);
    ASSERT_TRUE(plm_test::writePngFile(_dir.file("small.png"), noisyPicture(120, 90, 1)));
    // Counted in strips from the bytes held (over a quarter megapixel).
    ASSERT_TRUE(plm_test::writePngFile(_dir.file("photo.png"), noisyPicture(700, 500, 2)));
    // Above the bytes held: decoded as it is read.
    ASSERT_TRUE(plm_test::writePngFile(_dir.file("large.png"), noisyPicture(1500, 1100, 3)));
    const std::vector<unsigned char> large = bytesOf(_dir.file("large.png"));
    ASSERT_GT(large.size(), size_t(4) << 20);
    ASSERT_TRUE(writeBytes(_dir.file("large_cut.png"),
                           std::vector<unsigned char>(large.begin(), large.begin() + large.size() * 2 / 3)));
    Picture cut = plm_test::cutOut(noisyPicture(700, 500, 4), 200, 220, 240);
    ASSERT_TRUE(plm_test::writePngFile(_dir.file("cut_out.png"), cut));
    const std::vector<unsigned char> jpeg = plm_test::encodeJpeg(noisyPicture(640, 480, 5), 90);
    ASSERT_TRUE(writeBytes(_dir.file("photo.jpg"), jpeg));
    // Shown transposed (counted in strips, its sides swapped) and turned (read whole).
    ASSERT_TRUE(writeBytes(_dir.file("transposed.jpg"), plm_hardening::withExifOrientation(jpeg, 5, false)));
    ASSERT_TRUE(writeBytes(_dir.file("turned.jpg"), plm_hardening::withExifOrientation(jpeg, 6, true)));
    ASSERT_TRUE(writeBytes(_dir.file("photo_cut.jpg"), std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 5000)));
    ASSERT_TRUE(writeBytes(_dir.file("not_an_image.png"), {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3}));
    ASSERT_TRUE(writeBytes(_dir.file("empty.png"), {}));
  }

  plm_test::TempDir _dir;
};

TEST_F(ImageAnalysis, OneReadingGivesTheRecordOfTwo) {
  plm_catalogue::ImageAnalyser analyser;
  for (const char* name :
       {"section.png", "small.png", "photo.png", "large.png", "large_cut.png", "cut_out.png", "photo.jpg",
        "transposed.jpg", "turned.jpg", "photo_cut.jpg", "not_an_image.png", "empty.png", "missing.png"}) {
    const std::string path = _dir.file(name);
    const plm_catalogue::FileAnalysis once = analyser.analyseFile(stampOf(path), kColourKey, kSignatureKey);
    EXPECT_FALSE(once.sameContent) << name;
    const ImageRecord twice = twoReadings(path);
    EXPECT_EQ(recordText(once.record), recordText(twice)) << name;
  }
  // The signature is the text the library gives reading the file itself.
  const plm_catalogue::FileAnalysis section =
      analyser.analyseFile(stampOf(_dir.file("section.png")), kColourKey, kSignatureKey);
  ASSERT_TRUE(section.record.hasSignature);
  EXPECT_EQ(section.record.signatureText, librarySignature(_dir.file("section.png")));
  EXPECT_TRUE(section.record.hasSearchDescriptor);
  const plm_catalogue::FileAnalysis turned =
      analyser.analyseFile(stampOf(_dir.file("transposed.jpg")), kColourKey, kSignatureKey);
  EXPECT_EQ(turned.record.width, 480);
  EXPECT_EQ(turned.record.height, 640);
}

TEST_F(ImageAnalysis, AStoredHashOfTheSameContentIsNotDecoded) {
  plm_catalogue::ImageAnalyser analyser;
  for (const char* name : {"section.png", "photo.png", "large.png"}) {
    const std::string path = _dir.file(name);
    std::string hash;
    std::string error;
    ASSERT_TRUE(plm_catalogue::contentHashOfFile(path, hash, error)) << error;
    const plm_catalogue::FileAnalysis same = analyser.analyseFile(stampOf(path), kColourKey, kSignatureKey, hash);
    EXPECT_TRUE(same.sameContent) << name;
    EXPECT_EQ(same.record.pixels, 0) << name << ": decoded all the same";
    const plm_catalogue::FileAnalysis other =
        analyser.analyseFile(stampOf(path), kColourKey, kSignatureKey, "xxh64:0000000000000000");
    EXPECT_FALSE(other.sameContent) << name;
    EXPECT_EQ(recordText(other.record), recordText(twoReadings(path))) << name;
  }
}

}  // namespace
