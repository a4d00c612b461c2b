// Where a written picture goes. A symbolic link is followed and stays a link;
// a file replaced keeps its mode and owner; a device, FIFO or pipe is written
// into and never replaced; every failure has its own code, and none ends
// the process with a signal.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"

namespace {

constexpr int kSide = 16;

// A picture whose pixels say which write made it.
struct Written {
  std::vector<unsigned char> pixels;
  explicit Written(unsigned char value) : pixels(size_t(kSide) * kSide * 3, value) {}
  int writeTo(const std::string& path) {
    VyxPixelImage image(kSide, kSide, VyxPixelImageFormatRGB);
    image.Modify(kSide, kSide, VyxPixelImageFormatRGB, pixels.data(), VyxDeallocatePixelsNever);
    return image.WriteToFile("PNG", path.c_str());
  }
};

// The first pixel byte of the picture at `path`, or -1.
int firstByteOf(const std::string& path) {
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
  if (!image) return -1;
  const int value = image->GetPixels()[0];
  image->Release();
  return value;
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads what arrives on the FIFO opened as `reader` (non-blocking) until
// `enough` bytes came, or until no writer holds it and `writerDone` is set.
// A FIFO without a writer reads as at its end, so the end only counts once
// the writer has been and gone.
std::vector<unsigned char> readFifo(int reader, const std::atomic<bool>& writerDone, size_t enough) {
  std::vector<unsigned char> received;
  unsigned char buffer[4096];
  while (received.size() < enough) {
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got > 0) {
      received.insert(received.end(), buffer, buffer + got);
      continue;
    }
    if (got == 0 && writerDone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return received;
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(OutputPath, SymbolicLinksAreFollowedAndStayLinks) {
  plm_test::TempDir dir;
  const std::string pictures = dir.file("pictures");
  const std::string links = dir.file("links");
  ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
  ASSERT_EQ(Written(10).writeTo(pictures + "/old.png"), VyxWriteOK);
  struct Case {
    const char* name;
    std::string link;
    std::string target;  // where the link leads, as written in it
    std::string picture;
  };
  const Case kCases[] = {
      {"absolute link to a file", links + "/absolute.png", pictures + "/old.png", pictures + "/old.png"},
      {"relative link into another folder", links + "/relative.png", "../pictures/old.png", pictures + "/old.png"},
      {"dangling link", links + "/dangling.png", "../pictures/new.png", pictures + "/new.png"},
      {"link to a link", links + "/chain.png", "absolute.png", pictures + "/old.png"},
  };
  unsigned char value = 20;
  for (const Case& c : kCases) {
    ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0) << c.name;
    ASSERT_EQ(Written(value).writeTo(c.link), VyxWriteOK) << c.name;
    EXPECT_TRUE(isLink(c.link)) << c.name;
    EXPECT_EQ(firstByteOf(c.picture), value) << c.name;
    value += 10;
  }
  EXPECT_EQ(entriesOf(pictures), (std::vector<std::string>{"new.png", "old.png"}));
  EXPECT_EQ(entriesOf(links), (std::vector<std::string>{"absolute.png", "chain.png", "dangling.png", "relative.png"}));
}

// A link named without its folder (`-o out.png` where out.png is a link) leads
// from the working folder, as the system follows it: its target is not read
// as a name beginning with a dot.
TEST(OutputPath, ALinkNamedWithoutItsFolderLeadsWhereTheSystemFollowsIt) {
  plm_test::TempDir dir;
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(symlink("real.png", "out.png"), 0);
  EXPECT_EQ(Written(40).writeTo("out.png"), VyxWriteOK);
  EXPECT_TRUE(isLink("out.png"));
  EXPECT_EQ(firstByteOf("real.png"), 40);
  EXPECT_EQ(entriesOf("."), (std::vector<std::string>{"out.png", "real.png"}));
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);
}

TEST(OutputPath, ReplacedFileKeepsItsModeAndOwner) {
  plm_test::TempDir dir;
  const bool root = geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    const std::string path = dir.file("mode " + std::to_string(mode) + ".png");
    ASSERT_EQ(Written(1).writeTo(path), VyxWriteOK);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // Only root may give a file away; others keep their own.
    const uid_t owner = root ? 4321 : geteuid();
    const gid_t group = root ? 4321 : getegid();
    ASSERT_EQ(chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(Written(2).writeTo(path), VyxWriteOK) << std::oct << mode;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(info.st_uid, owner) << std::oct << mode;
    EXPECT_EQ(info.st_gid, group) << std::oct << mode;
    EXPECT_EQ(firstByteOf(path), 2) << std::oct << mode;
  }
}

TEST(OutputPath, DevicesAreWrittenIntoNotReplaced) {
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  EXPECT_EQ(Written(3).writeTo("/dev/null"), VyxWriteOK);
  struct stat after;
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(OutputPath, FifoGetsThePictureWhenSomeoneReads) {
  plm_test::TempDir dir;
  const std::string fifo = dir.file("picture.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading first, so that the writer finds a reader there.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int status = -1;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    status = Written(77).writeTo(fifo);
    done = true;
  });
  const std::vector<unsigned char> received = readFifo(reader, done, SIZE_MAX);
  writer.join();
  close(reader);
  EXPECT_EQ(status, VyxWriteOK);
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(received.data(), received.size(), nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetPixels()[0], 77);
  image->Release();
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A reader that leaves after a few bytes: the write fails with a code, and
// the SIGPIPE that a write into a deserted pipe raises does not end the process.
TEST(OutputPath, ReaderLeavingHalfwayIsAFailureNotASignal) {
  plm_test::TempDir dir;
  const std::string fifo = dir.file("picture.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Noise does not compress: far more than a pipe's buffer.
  constexpr int kNoiseSide = 300;
  std::vector<unsigned char> noise(size_t(kNoiseSide) * kNoiseSide * 3);
  unsigned seed = 7;
  for (unsigned char& byte : noise) byte = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
  int status = -1;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    VyxPixelImage image(kNoiseSide, kNoiseSide, VyxPixelImageFormatRGB);
    image.Modify(kNoiseSide, kNoiseSide, VyxPixelImageFormatRGB, noise.data(), VyxDeallocatePixelsNever);
    status = image.WriteToFile("PNG", fifo.c_str());
    done = true;
  });
  EXPECT_FALSE(readFifo(reader, done, 16).empty());
  close(reader);
  writer.join();
  EXPECT_EQ(status, VyxWriteNoReader);
}

TEST(OutputPath, EachFailureHasItsOwnCode) {
  plm_test::TempDir dir;
  const std::string folder = dir.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string fifo = dir.file("unread.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir.file("loop.png");
  ASSERT_EQ(symlink("loop.png", loop.c_str()), 0);
  const std::string file = dir.file("file.png");
  ASSERT_EQ(Written(1).writeTo(file), VyxWriteOK);
  struct Case {
    const char* name;
    std::string path;
    int status;
    const char* text;
  };
  const Case kCases[] = {
      {"missing folder", dir.file("missing/x.png"), VyxWriteNoFolder, "the folder does not exist"},
      {"a file where a folder should be", file + "/x.png", VyxWriteNoFolder, "the folder does not exist"},
      {"a folder", folder, VyxWriteIsFolder, "it is a folder"},
      {"FIFO nobody reads", fifo, VyxWriteNoReader, "no process is reading it"},
      {"full device", "/dev/full", VyxWriteNoSpace, "no space left on the device"},
      {"link pointing at itself", loop, VyxWriteBadPath, "the path is too long or its symbolic links loop"},
      {"name too long", dir.file(std::string(300, 'n')), VyxWriteBadPath,
       "the path is too long or its symbolic links loop"},
  };
  for (const Case& c : kCases) {
    const int status = Written(5).writeTo(c.path);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_STREQ(VyxPixelImage::WriteStatusText(status), c.text) << c.name;
  }
  EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(firstByteOf(file), 1);
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"file.png", "folder", "loop.png", "unread.fifo"}));
}

// A file system without a free inode: the new file cannot be made beside
// the target, and that is no space, not a missing or unwritable folder. A
// small file system of its own is mounted for it, which only root may do.
TEST(OutputPath, NoInodeLeftIsNoSpace) {
  plm_test::TempDir dir;
  const std::string mounted = dir.file("small");
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  // Two inodes: the root folder's and one file's.
  if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m,nr_inodes=2") != 0)
    GTEST_SKIP() << "cannot mount a file system here (root only): " << std::strerror(errno);
  struct Unmount {
    const std::string& path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mounted};
  const std::string taken = mounted + "/taken";
  const int fd = open(taken.c_str(), O_WRONLY | O_CREAT, 0644);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  const int status = Written(9).writeTo(mounted + "/picture.png");
  EXPECT_EQ(status, VyxWriteNoSpace) << VyxPixelImage::WriteStatusText(status);
  EXPECT_EQ(entriesOf(mounted), std::vector<std::string>{"taken"});
}

}  // namespace
