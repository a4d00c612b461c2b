// File names that are not text (a newline, terminal escapes, bytes that are
// no UTF-8) and hostile lists of files: text output quotes them, messages
// escape them, JSON carries them exactly, --null gives them as they are;
// a list's bad lines are named and the rest read, a device as the list is
// refused, a FIFO without a writer not waited for.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../hardening/HardeningFiles.h"
#include "NameText.h"
#include "TestSupport.h"

namespace {

#ifdef PLM_CLI_PATH

// Runs the built command through a shell on folders and lists whose names are awkward, then counts
// exact byte sequences in what it printed. The fixture writes the images and one unreadable file
// into a temporary folder before each test, so a run over that folder prints results and an error
// at once. The last test calls the naming functions directly and is built even when PLM_CLI_PATH
// is not defined.
constexpr int kExitInputFailed = 1;

plm_test::CommandResult plmimage(const std::string& arguments) {
  // The timeout turns a command that would wait or read for ever into a failed test: the exit code
  // is then 124, which no test here expects.
  return plm_test::RunCommand("timeout 20 " + plm_test::ShellQuoted(PLM_CLI_PATH) + " " + arguments);
}

std::string shellWord(const std::string& text) { return plm_test::ShellQuoted(text); }

// Counts overlapping matches too, as each search starts one byte after the last match. Tests
// compare with an exact count, so a name printed twice fails as well as one left out.
size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class FileNames : public testing::Test {
 protected:
  void SetUp() override {
    const plm_hardening::Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {0, 0, 255}, {0, 0, 255});
    for (const std::string& name : kNames)
      ASSERT_TRUE(plm_hardening::writePng(_dir.file(name), picture, plm_hardening::PngLayout::kRgb8));
    // One byte 'x' is no image, so each run over the whole folder has to exit with
    // kExitInputFailed and still list the others.
    ASSERT_TRUE(plm_hardening::writeBytes(_dir.file("broken\x1b[2J\xff.png"), {'x'}));
  }
  // The two stray names differ only in one byte, 0xff or 0xfe. Output that put the same substitute
  // for both would make them equal, and the counts of one would fail.
  const std::vector<std::string> kNames = {"forged\nblue 99%.png", "escape\x1b]0;title\x07.png", "stray \xff.png",
                                           "stray \xfe.png", "plain.png"};
  plm_test::TempDir _dir;
};

TEST_F(FileNames, TextQuotesJsonKeepsAndNullGivesThemAsTheyAre) {
  const plm_test::CommandResult text = plmimage("colours " + shellWord(_dir.path()));
  EXPECT_EQ(text.exitCode, kExitInputFailed);
  // Names that need quoting are expected in double quotes with octal escapes, 0x1b as \033 and
  // 0xff as \377; the plain name stays bare.
  const struct {
    std::string name;
    std::string shown;
  } kShown[] = {
      {"forged\nblue 99%.png", "\"" + _dir.path() + "/forged\\nblue 99%.png\"\n"},
      {"escape\x1b]0;title\x07.png", "\"" + _dir.path() + "/escape\\033]0;title\\007.png\"\n"},
      {"stray \xff.png", "\"" + _dir.path() + "/stray \\377.png\"\n"},
      {"stray \xfe.png", "\"" + _dir.path() + "/stray \\376.png\"\n"},
      {"plain.png", _dir.path() + "/plain.png\n"},
  };
  for (const auto& c : kShown) EXPECT_EQ(countOf(text.out, c.shown), 1u) << c.shown << "\n" << text.out;
  // No line forged, no raw escape or stray byte on the terminal.
  EXPECT_EQ(countOf(text.out, "\nblue 99%"), 0u);
  for (const std::string& output : {text.out, text.err})
    EXPECT_TRUE(std::none_of(output.begin(), output.end(), [](char c) {
      // The bytes 0xfe and 0xff occur nowhere in UTF-8, so this catches only stray ones. Without
      // the cast they would be negative where char is signed, and never match.
      return c == '\x1b' || c == '\x07' || static_cast<unsigned char>(c) >= 0xfe;
    }));
  EXPECT_NE(text.err.find("cannot read image '" + _dir.path() + "/broken\\033[2J\\377.png'"), std::string::npos)
      << text.err;

  // JSON: each name once, stray bytes as \udcXX.
  const plm_test::CommandResult json = plmimage("colours --jsonl " + shellWord(_dir.path()));
  for (const std::string written :
       {"forged\\nblue 99%.png", "escape\\u001b]0;title\\u0007.png", "stray \\udcff.png", "stray \\udcfe.png"})
    EXPECT_EQ(countOf(json.out, written + "\""), 1u) << written << "\n" << json.out;

  // --null, anywhere on the line: the names as they are, each then a NUL.
  for (const std::string& line : {"-0 colours " + shellWord(_dir.path()), "colours " + shellWord(_dir.path()) + " -0",
                                  "colours --null " + shellWord(_dir.path())}) {
    const plm_test::CommandResult raw = plmimage(line);
    // The NUL is appended as a string of length one, because the literal "\0" would convert to an
    // empty string and check nothing.
    for (const std::string& name : kNames)
      EXPECT_EQ(countOf(raw.out, _dir.path() + "/" + name + std::string(1, '\0')), 1u) << line;
  }
}

TEST_F(FileNames, ListsAreReadWithinBoundsAndTheirBadLinesNamed) {
  const std::string list = _dir.file("list");
  const std::string plain = _dir.file("plain.png");
  const std::string forged = _dir.file("forged\nblue 99%.png");
  plm_hardening::writeBytes(list, {});
  {
    // Four lines: a good path, the same path followed by a NUL and more text, 5000 bytes without a
    // break, and the good path again with no newline at the end.
    std::string lines = plain + "\n" + plain + std::string(1, '\0') + "tail\n" + std::string(5000, 'x') + "\n" + plain;
    ASSERT_TRUE(plm_hardening::writeBytes(list, std::vector<unsigned char>(lines.begin(), lines.end())));
  }
  const plm_test::CommandResult lines = plmimage("colours --files-from " + shellWord(list));
  EXPECT_EQ(lines.exitCode, kExitInputFailed);
  EXPECT_EQ(countOf(lines.out, plain + "\n"), 2u) << lines.out;
  EXPECT_NE(lines.err.find("line 2 of the list of files '" + list + "' holds a NUL byte"), std::string::npos)
      << lines.err;
  EXPECT_NE(lines.err.find("line 3 of the list of files '" + list + "' is longer than any path (4096 bytes)"),
            std::string::npos)
      << lines.err;

  const std::string nulList = _dir.file("list0");
  {
    const std::string names = forged + std::string(1, '\0') + plain + std::string(1, '\0');
    ASSERT_TRUE(plm_hardening::writeBytes(nulList, std::vector<unsigned char>(names.begin(), names.end())));
  }
  // With -0 the list is split at NULs too, so the name with a newline is one entry. Both entries
  // are good images, hence exit code 0.
  const plm_test::CommandResult nul = plmimage("colours -0 --files-from " + shellWord(nulList));
  EXPECT_EQ(nul.exitCode, 0) << nul.err;
  EXPECT_EQ(countOf(nul.out, forged + std::string(1, '\0')), 1u);

  const std::string fifo = _dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string list;
    int exitCode;
    std::string error;
  } kLists[] = {
      {"/dev/zero", kExitInputFailed, "plmimage: cannot read the list of files '/dev/zero': is a device, not a file\n"},
      {fifo, 0, ""},  // nobody writes: an empty list, not a wait
  };
  for (const auto& c : kLists) {
    const plm_test::CommandResult result = plmimage("colours --files-from " + shellWord(c.list));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.list;
    // Compared whole, so the FIFO case also proves that an empty list causes no message.
    EXPECT_EQ(result.err, c.error) << c.list;
  }
}

#endif

TEST(NameText, EscapesAndLosslessJson) {
  EXPECT_EQ(plm_cli::displayName("plain \xc3\xa9t\xc3\xa9.png"), "plain \xc3\xa9t\xc3\xa9.png");
  // A quote inside a name does not make it quoted; one at the start does, as the next case shows,
  // since the bare name would look like a quoted one.
  EXPECT_EQ(plm_cli::displayName("mug, \"red\".png"), "mug, \"red\".png");
  EXPECT_EQ(plm_cli::displayName("\"quoted\".png"), "\"\\\"quoted\\\".png\"");
  EXPECT_EQ(plm_cli::displayName("a\\b\nc"), "\"a\\\\b\\nc\"");
  // An overlong '/' (c0 af) and half a surrogate pair (ed a0 80) are invalid UTF-8; c2 9b is valid
  // but encodes the control U+009B. All are escaped byte by byte.
  EXPECT_EQ(plm_cli::displayName("over\xc0\xaflong \xed\xa0\x80 c1\xc2\x9b"),
            "\"over\\300\\257long \\355\\240\\200 c1\\302\\233\"");
  EXPECT_EQ(plm_cli::escapedControls("cannot read 'a\nb\x1b': x"), "cannot read 'a\\nb\\033': x");
  // f4 8f bf bd is U+10FFFD, close to the end of Unicode yet valid, so it must pass unchanged
  // right after a stray byte. The literal is split because "ff" would otherwise be read as part of
  // the \xbd escape.
  const nlohmann::ordered_json value = {{"file",
                                         "a\xff\xf4\x8f\xbf\xbd"
                                         "ff"},
                                        {"k\xfe", 1}};
  EXPECT_EQ(plm_cli::losslessJsonDump(value, -1),
            "{\"file\":\"a\\udcff\xf4\x8f\xbf\xbd"
            "ff\",\"k\\udcfe\":1}");
}

}  // namespace
