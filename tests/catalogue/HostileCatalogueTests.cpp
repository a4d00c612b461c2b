// The catalogue file handed over by someone else, or read where it may not
// be written: foreign triggers and views, another schema behind the right
// header, a stale log of another catalogue, a read-only file and folder,
// --prune beside folders it cannot see, and failures of the moment.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "ImageAnalysis.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the plmimage command as a process of its own and judges it by its exit code, its output and
// what it leaves in the catalogue file. The fixture indexes four example photographs into a new
// catalogue for each test. The tests then change the file, its log, the folders or their
// permissions, and run index, search or similar again. The last test makes a catalogue of section
// drawings instead and damages its stored signatures.
constexpr int kExitInputFailed = 1;

// Only the program's path is quoted here. Callers quote their own arguments, which lets one of
// them leave a *.wkt pattern to the shell.
plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(plm_test::ShellQuoted(PLM_CLI_PATH) + " " + arguments);
}

std::string shellWord(const std::string& text) { return plm_test::ShellQuoted(text); }

// Permissions bind root only through another user: as root, the command is
// run as nobody on a tree that nobody owns.
constexpr uid_t kNobody = 65534;
// Gives the words to put before a command so that permissions bind it. They are empty for an
// ordinary user, whom permissions bind already. For root, the tree is first handed to nobody, so
// that files made later need another call.
std::string unprivileged(const std::string& tree) {
  if (geteuid() != 0) return "";
  // lchown changes a link itself, not the file it points to, which may lie outside the tree.
  for (const auto& entry : fs::recursive_directory_iterator(tree))
    if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return "";
  // The iterator visits what is below the folder but not the folder itself.
  if (chown(tree.c_str(), kNobody, kNobody) != 0) return "";
  // Without --clear-groups the command would keep root's supplementary groups, and with them any
  // access they give.
  return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

class HostileCatalogue : public testing::Test {
 protected:
  void SetUp() override {
    // The user nobody must be able to pass through the temporary folder to reach the files below
    // it.
    ASSERT_EQ(chmod(_dir.path().c_str(), 0755), 0);
    fs::create_directories(_photos + "/sub");
    const std::string examples = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/photos/";
    for (const char* name : {"red_mug.png", "blue_shirt.png"}) fs::copy_file(examples + name, _photos + "/" + name);
    // Two of the four pictures lie in a subfolder, which the prune test hides while the other two
    // stay in sight.
    for (const char* name : {"green_bottle.png", "yellow_lamp.png"})
      fs::copy_file(examples + name, _photos + "/sub/" + name);
    const plm_test::CommandResult made = index(shellWord(_photos));
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // The text in `as` goes before the program unquoted, since it is a command with options of its
  // own, or empty.
  plm_test::CommandResult index(const std::string& arguments, const std::string& as = "") {
    return plm_test::RunCommand(as + shellWord(PLM_CLI_PATH) + " index --db " + shellWord(_db) + " " + arguments);
  }
  // One command that writes the catalogue and two that only query it, so that a refusal is checked
  // for each.
  std::vector<std::string> queries(const std::string& db) const {
    return {"index --db " + shellWord(db) + " " + shellWord(_photos),
            "search --db " + shellWord(db) + " --colour red:1",
            "similar " + shellWord(_photos + "/red_mug.png") + " --db " + shellWord(db)};
  }

  // _db and _photos are built from _dir, and members are initialised in the order they are
  // declared, so _dir must stay first.
  plm_test::TempDir _dir;
  std::string _db = _dir.file("shop.db");
  std::string _photos = _dir.file("photos");
};

TEST_F(HostileCatalogue, ForeignTriggersViewsAndSchemasAreRefusedBeforeAnyWrite) {
  // Each case gives SQL to run on a copy of the good catalogue and the words expected after "is
  // not a plmimage catalogue: ". The first message stops at "(version ", so the number itself is
  // not pinned.
  const struct {
    const char* name;
    const char* sql;
    const char* message;
  } kCases[] = {
      {"delete trigger", "CREATE TRIGGER lose AFTER INSERT ON images BEGIN DELETE FROM images; END;",
       "it holds a trigger 'lose' that is not of its schema (version "},
      {"endless trigger",
       "CREATE TRIGGER spin BEFORE DELETE ON images BEGIN SELECT count(*) FROM images a, images b, images c, "
       "images d, images e, images f; END;",
       "it holds a trigger 'spin' that is not of its schema"},
      {"rename trigger",
       "CREATE TRIGGER move AFTER INSERT ON images BEGIN UPDATE images SET path = '/tmp/elsewhere.png'; END;",
       "it holds a trigger 'move' that is not of its schema"},
      {"view for a table", "ALTER TABLE images RENAME TO kept; CREATE VIEW images AS SELECT * FROM kept;",
       "it holds a view 'images' that is not of its schema"},
      {"another schema, right header", "DROP TABLE colour_counts; CREATE TABLE colour_counts (x);",
       "it holds a table 'colour_counts' that is not of its schema"},
      {"a table missing", "DROP TABLE search_descriptors;", "its table 'search_descriptors' is missing"},
      {"an index more", "CREATE INDEX by_size ON images (size);",
       "it holds a index 'by_size' that is not of its schema"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case has a copy of its own, so one change cannot hide another. The case names contain
    // spaces, which also tries the quoting.
    const std::string db = _dir.file(std::string(c.name) + ".db");
    fs::copy_file(_db, db);
    // runSql gives back an empty text on success, so the SQL must have run before a refusal means
    // anything.
    ASSERT_EQ(plm_test::runSql(db, c.sql), "");
    const std::string before = plm_test::fileBytes(db);
    for (const std::string& command : queries(db)) {
      SCOPED_TRACE(command);
      const plm_test::CommandResult result = plmimage(command);
      EXPECT_EQ(result.exitCode, kExitInputFailed);
      EXPECT_NE(result.err.find("'" + db + "' is not a plmimage catalogue: " + c.message), std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("; it is left as it is"), std::string::npos) << result.err;
      // Checked after each command, index included: a refusal must not change a byte of the file.
      EXPECT_EQ(plm_test::fileBytes(db), before);
    }
  }
  // A catalogue of many tables' names: a mistaken name is answered with a
  // bounded list.
  const std::string many = _dir.file("many names.db");
  fs::copy_file(_db, many);
  std::string names;
  // One name to a line, n0 to n99999, with no line break before the first.
  for (int i = 0; i < 100000; ++i) names += (i ? "\n" : "") + std::string("n") + std::to_string(i);
  ASSERT_EQ(plm_test::runSql(many, "UPDATE colour_settings SET colour_names = '" + names + "'"), "");
  const plm_test::CommandResult unknown = plmimage("search --db " + shellWord(many) + " --colour red:1");
  EXPECT_EQ(unknown.exitCode, 2);
  // The list stops after 40 names, n0 to n39; 100000 less 40 leaves the 99960 that are only
  // counted.
  EXPECT_NE(unknown.err.find("n38, n39 and 99960 more)"), std::string::npos) << unknown.err.substr(0, 300);
  EXPECT_LT(unknown.err.size(), 1000u);

  // SQLite's own statistics are no foreign object.
  ASSERT_EQ(plm_test::runSql(_db, "ANALYZE"), "");
  const plm_test::CommandResult analysed = plmimage("search --db " + shellWord(_db) + " --colour red:1");
  EXPECT_EQ(analysed.exitCode, 0) << analysed.err;
}

TEST_F(HostileCatalogue, QueriesOpenReadOnlyAndNeverFoldInAStaleLog) {
  // A log of another catalogue left beside this one: written by a
  // connection that never folds it in, copied while it was live.
  const std::string other = _dir.file("other.db");
  // The other catalogue begins as a copy of this one, so the two differ only by what is written to
  // the log.
  fs::copy_file(_db, other);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    // With automatic checkpoints off, the changes stay in the -wal file and do not reach the
    // database file.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint = 0; UPDATE images SET path = '/elsewhere/' || path; "
                           "DELETE FROM colour_counts;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The copy must come before sqlite3_close: when the last connection closes, SQLite normally
    // folds the log in and deletes it.
    fs::copy_file(other + "-wal", _db + "-wal", fs::copy_options::overwrite_existing);
    sqlite3_close(db);
  }
  const std::string before = plm_test::fileBytes(_db);
  for (const std::string& command : {"search --db " + shellWord(_db) + " --colour red:1",
                                     "similar " + shellWord(_photos + "/red_mug.png") + " --db " + shellWord(_db)}) {
    SCOPED_TRACE(command);
    // The result of the command is left open here; only the bytes of the catalogue file are
    // compared.
    plmimage(command);
    EXPECT_EQ(plm_test::fileBytes(_db), before);
  }
  // The stale log must be gone before the next part, which expects a plain answer and no -wal file
  // afterwards.
  fs::remove(_db + "-wal");
  fs::remove(_db + "-shm");

  // A file and folder this user may not write.
  const std::string as = unprivileged(_dir.path());
  // The modes take write permission from the owner as well, so the command cannot write even as
  // nobody, who owns the tree when the test runs as root.
  ASSERT_EQ(chmod(_db.c_str(), 0444), 0);
  ASSERT_EQ(chmod(_dir.path().c_str(), 0555), 0);
  const plm_test::CommandResult found =
      plm_test::RunCommand(as + shellWord(PLM_CLI_PATH) + " search --db " + shellWord(_db) + " --colour red:20");
  EXPECT_EQ(found.exitCode, 0) << found.err;
  // One line for each match: the share, a tab, the path. Of the four pictures only the mug, at 88,
  // reaches the 20 asked for.
  EXPECT_EQ(found.out, "88\t" + _photos + "/red_mug.png\n");
  EXPECT_EQ(found.err, "");
  EXPECT_FALSE(fs::exists(_db + "-wal"));
  // The folder must be writable again before the older catalogue can be made in it.
  ASSERT_EQ(chmod(_dir.path().c_str(), 0755), 0);

  // One of an older version needs a run that may write it, and says so.
  const std::string older = _dir.file("older/v1.db");
  fs::create_directories(_dir.file("older"));
  // The fixture is a script of SQL. Running it on a path that does not exist yet creates the old
  // catalogue.
  ASSERT_EQ(
      plm_test::runSql(older, plm_test::fileBytes(std::string(PLM_TEST_SOURCE_DIR) + "/fixtures/catalogue-v1.sql")),
      "");
  // A second call is needed, because this folder was made after the first one changed the owners.
  const std::string olderAs = unprivileged(_dir.file("older"));
  ASSERT_EQ(chmod(older.c_str(), 0444), 0);
  ASSERT_EQ(chmod(_dir.file("older").c_str(), 0555), 0);
  const plm_test::CommandResult stale =
      plm_test::RunCommand(olderAs + shellWord(PLM_CLI_PATH) + " search --db " + shellWord(older) + " --colour red:1");
  // Write permission comes back before the checks, so that the folder can be emptied even if one
  // of them ends the test.
  ASSERT_EQ(chmod(_dir.file("older").c_str(), 0755), 0);
  EXPECT_EQ(stale.exitCode, kExitInputFailed);
  EXPECT_NE(stale.err.find("must be brought up to date once, by a run that may write it: plmimage index --db " + older),
            std::string::npos)
      << stale.err;
}

TEST_F(HostileCatalogue, PruneForgetsOnlyWhatIsKnownToBeGone) {
  const std::string sub = _photos + "/sub";
  const std::string lamp = sub + "/yellow_lamp.png";
  const std::string bottle = sub + "/green_bottle.png";
  const std::string count = "SELECT count(*) FROM images";
  // A folder that cannot be entered: a loop of links where it stood.
  fs::rename(sub, _dir.file("moved"));
  // The link points to its own name, so looking below it fails with a loop, which is not the same
  // answer as "no such file".
  fs::create_directory_symlink("sub", sub);
  plm_test::CommandResult looped = index("--prune " + shellWord(_photos));
  EXPECT_EQ(looped.exitCode, kExitInputFailed);
  EXPECT_NE(looped.err.find("'" + lamp + "' is kept in the catalogue: cannot tell whether it is there: "),
            std::string::npos)
      << looped.err;
  // The space before the 0 keeps a count such as "10 removed" from matching.
  EXPECT_NE(looped.out.find(" 0 removed; 4 files in the catalogue"), std::string::npos) << looped.out;
  fs::remove(sub);
  fs::rename(_dir.file("moved"), sub);

  // Folders not to be read (000) or entered (r--).
  const std::string as = unprivileged(_dir.path());
  // With 0000 the folder cannot be listed. With 0400 its names can be read, but the files below
  // cannot be looked at, since that needs the execute permission.
  for (const mode_t mode : {0000, 0400}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(sub.c_str(), mode), 0);
    const plm_test::CommandResult hidden = index("--prune " + shellWord(_photos), as);
    // Restored straight after the run, so that a failed check cannot leave the folder closed for
    // the next round or for the clean-up.
    ASSERT_EQ(chmod(sub.c_str(), 0755), 0);
    EXPECT_EQ(hidden.exitCode, kExitInputFailed);
    EXPECT_NE(hidden.err.find("'" + bottle + "' is kept in the catalogue"), std::string::npos) << hidden.err;
    EXPECT_NE(hidden.out.find(" 0 removed; 4 files in the catalogue"), std::string::npos) << hidden.out;
    EXPECT_EQ(plm_test::sqlValue(_db, count), "4");
  }
  // One really gone is forgotten; one there still is kept without a word.
  fs::remove(lamp);
  // The folder can be read again, so the missing lamp is known to be gone. The prefix stays,
  // because nobody owns the catalogue when the test runs as root.
  const plm_test::CommandResult gone = index("--prune " + shellWord(_photos), as);
  EXPECT_EQ(gone.exitCode, 0) << gone.err;
  EXPECT_EQ(gone.err, "");
  EXPECT_NE(gone.out.find(" 1 removed; 3 files in the catalogue"), std::string::npos) << gone.out;
}

TEST_F(HostileCatalogue, FailuresOfTheMomentAreTriedAgainAndReplaceNothing) {
  const std::string mug = _photos + "/red_mug.png";
  const std::string shirt = _photos + "/blue_shirt.png";
  // A limit set for one run: the file is refused then, and read on the next.
  fs::copy_file(mug, _photos + "/new.png");
  // The four pictures already indexed are unchanged and so are not read, which leaves new.png as
  // the only one to meet the limit.
  const plm_test::CommandResult limited = index("--max-pixels 10 " + shellWord(_photos));
  EXPECT_EQ(limited.exitCode, kExitInputFailed);
  EXPECT_NE(limited.err.find("cannot read image '" + _photos + "/new.png': image too large"), std::string::npos)
      << limited.err;
  const plm_test::CommandResult later = index(shellWord(_photos));
  EXPECT_EQ(later.exitCode, 0) << later.err;
  // new.png did not change between the runs, yet it is read now: the refusal was not kept as a
  // verdict on the file.
  EXPECT_NE(later.out.find("1 image read, 4 unchanged, 0 unreadable"), std::string::npos) << later.out;

  // A changed file that a moment stops keeps what was read before.
  fs::copy_file(_photos + "/sub/yellow_lamp.png", shirt, fs::copy_options::overwrite_existing);
  const plm_test::CommandResult stopped = index("--max-pixels 10 " + shellWord(_photos));
  EXPECT_EQ(stopped.exitCode, kExitInputFailed);
  // Position 0 still holds the shirt's blue, although the file now shows the yellow lamp: the
  // failed reading did not replace the stored one.
  EXPECT_EQ(plm_test::sqlValue(_db,
                               "SELECT m.name FROM main_colours m JOIN images i ON i.id = m.image_id "
                               "WHERE m.position = 0 AND i.path = '" +
                                   shirt + "'"),
            "blue");
  const plm_test::CommandResult again = index(shellWord(_photos));
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("0 unreadable"), std::string::npos) << again.out;

  // The reasons that tell the moment from the file.
  const struct {
    const char* reason;
    bool momentary;
  } kReasons[] = {
      {"cannot open: Too many open files", true},
      {"cannot open: Too many open files in system", true},
      {"cannot read: Cannot allocate memory", true},
      {"out of memory", true},
      {"cannot read: Interrupted system call", true},
      {"cannot read: Resource temporarily unavailable", true},
      {"image too large: 9 x 9 pixels (the limit is 10)", true},
      {"image too large: 23170 x 23170 pixels (the limit is 268435456)", false},
      {"file too large: 2000000000 bytes (the limit is 1073741824)", false},
      {"not a PNG or JPEG file", false},
      {"damaged PNG: CRC error", false},
      {"cannot open: Permission denied", false},
  };
  for (const auto& c : kReasons) EXPECT_EQ(plm_catalogue::isMomentaryFailure(c.reason), c.momentary) << c.reason;
}

}  // namespace

namespace {

TEST(HostileCatalogueNumbers, ADamagedStoredSignatureLeavesOutItsPictureOnly) {
  plm_test::TempDir dir;
  const std::string sections = dir.file("sections");
  const std::string db = dir.file("shapes.db");
  fs::create_directories(sections);
  const std::string examples = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/sections/";
  // The pattern is outside the quotes, so the shell expands it to the example sections.
  ASSERT_EQ(plmimage("section " + examples + "*.wkt -o " + shellWord(sections)).exitCode, 0);
  ASSERT_EQ(plmimage("index --db " + shellWord(db) + " " + shellWord(sections)).exitCode, 0);
  const std::string count = plm_test::sqlValue(db, "SELECT count(*) FROM signatures");
  // Two damaged pictures and the query take three signatures, so a fourth is needed for anything
  // to be ranked.
  ASSERT_GE(std::stoi(count), 4);
  // Ranked by the signatures alone, as for a catalogue of an older version;
  // the first stored signature a NaN, the second of another length.
  ASSERT_EQ(plm_test::runSql(db,
                             "DELETE FROM search_descriptors; "
                             "UPDATE signatures SET vector = X'0000C07F' || substr(vector, 5) "
                             "WHERE image_id = (SELECT min(image_id) FROM signatures); "
                             "UPDATE signatures SET vector = zeroblob(40000) "
                             "WHERE image_id = (SELECT min(image_id) + 1 FROM signatures);"),
            "");
  const std::string first =
      plm_test::sqlValue(db, "SELECT path FROM images WHERE id = (SELECT min(image_id) FROM signatures)");
  const std::string second =
      plm_test::sqlValue(db, "SELECT path FROM images WHERE id = (SELECT min(image_id) + 1 FROM signatures)");
  // With four or more signatures, the highest id is neither of the two damaged ones.
  const std::string query =
      plm_test::sqlValue(db, "SELECT path FROM images WHERE id = (SELECT max(image_id) FROM signatures)");
  const plm_test::CommandResult found = plmimage("similar " + shellWord(query) + " --db " + shellWord(db));
  // The exit code reports the damage even though the remaining pictures are still ranked.
  EXPECT_EQ(found.exitCode, kExitInputFailed);
  for (const std::string& damaged : {first, second}) {
    EXPECT_NE(found.err.find("the stored signature of '" + damaged + "' is damaged"), std::string::npos) << found.err;
    EXPECT_EQ(found.out.find(damaged), std::string::npos) << found.out;
  }
  // Every other picture but the query is ranked.
  size_t lines = 0;
  // The comparison adds 1 for each line break, so this counts the ranked lines.
  for (const char c : found.out) lines += c == '\n';
  // The two damaged pictures and the query itself are left out: with 4 signatures, one line
  // remains.
  EXPECT_EQ(lines, static_cast<size_t>(std::stoi(count)) - 3) << found.out;
}

}  // namespace
