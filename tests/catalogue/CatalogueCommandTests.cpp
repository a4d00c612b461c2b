// plmimage index, search and similar --db end to end, on the bundled photos
// and the sections rendered from the bundled polygons.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../signature/SignatureFixtures.h"
#include "CatalogueSchema.h"
#include "CatalogueTestSupport.h"
#include "TestSupport.h"

// POSIX leaves this declaration to the program. posix_spawn is given it below so that the indexer
// runs with the environment of the tests.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Expects text without a single quote, which would end the quoting early.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(std::string(PLM_CLI_PATH) + " " + arguments);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  // A final newline adds no empty line, so the number of lines is the number of results; empty
  // output gives none.
  return lines;
}

// "distance<TAB>name" for every line, folders taken off the paths.
std::vector<std::string> rankingByName(const std::string& output) {
  std::vector<std::string> ranking;
  for (const std::string& line : linesOf(output)) {
    const size_t tab = line.find('\t');
    // "0.000000<TAB>/a/b/gear.png" becomes "0.000000<TAB>gear.png", so rankings of copies in
    // different folders can be compared.
    ranking.push_back(line.substr(0, tab) + "\t" + fs::path(line.substr(tab + 1)).filename().string());
  }
  return ranking;
}

// What the catalogue's `similar` gives: the pictures of `folder` but the
// query, by the L1 distance of the numbers of their signature texts (as
// `plmimage signature` prints them), equal distances by path.
std::string signatureRanking(const std::string& query, const std::string& folder) {
  const nlohmann::json signatures = nlohmann::json::parse(plmimage("signature --json " + shellQuoted(folder)).out);
  std::vector<double> queryValues;
  for (const auto& entry : signatures)
    if (fs::equivalent(entry["file"].get<std::string>(), query))
      queryValues = entry["signature"].get<std::vector<double>>();
  std::vector<std::pair<double, std::string>> ranking;
  for (const auto& entry : signatures) {
    const std::string file = entry["file"];
    if (fs::equivalent(file, query)) continue;
    const std::vector<double> values = entry["signature"].get<std::vector<double>>();
    double distance = 0.0;
    for (size_t i = 0; i < values.size(); ++i) distance += std::abs(queryValues[i] - values[i]);
    ranking.emplace_back(distance, fs::absolute(file).lexically_normal().string());
  }
  std::sort(ranking.begin(), ranking.end());
  std::string text;
  for (const auto& [distance, file] : ranking) {
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", distance);
    text += std::string(number) + "\t" + file + "\n";
  }
  return text;
}

// Gives each test its own temporary folder with copies of the photos, freshly rendered sections
// and the path of a catalogue that does not exist until the first index run. Tests may therefore
// overwrite, touch and delete pictures without affecting the source tree or each other.
class CatalogueCommands : public testing::Test {
 protected:
  void SetUp() override {
    const std::string project = PLM_PROJECT_SOURCE_DIR;
    fs::create_directories(_photos);
    for (const auto& entry : fs::directory_iterator(project + "/examples/photos"))
      if (entry.path().extension() == ".png")
        fs::copy_file(entry.path(), _photos + "/" + entry.path().filename().string());
    fs::create_directories(_sections);
    const plm_test::CommandResult made = plmimage("section " + project + "/examples/sections/*.wkt " + project +
                                                  "/examples/sections/*.geojson -o " + shellQuoted(_sections));
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with half a
    // set of sections.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Counted from the folders, so the expected summaries follow the number of sections that the
    // bundled polygons give.
    for (const std::string& folder : {_photos, _sections})
      for (const auto& entry : fs::directory_iterator(folder)) (void)entry, ++_files;
  }

  // Builds the part of the index summary that most tests look for, with the singular for one:
  // counts(1, 7) is "1 image read, 7 unchanged".
  std::string counts(size_t read, size_t unchanged) const {
    return std::to_string(read) + (read == 1 ? " image read, " : " images read, ") + std::to_string(unchanged) +
           " unchanged";
  }
  std::string inCatalogue(size_t files) const { return std::to_string(files) + " files in the catalogue"; }

  plm_test::CommandResult index(const std::string& arguments) {
    return plmimage("index --db " + shellQuoted(_db) + " " + arguments);
  }
  void olderCatalogueIsReadAgain(const std::string& older);

  // Declared before the paths because their initialisers call it, and members are initialised in
  // order of declaration.
  plm_test::TempDir _dir;
  std::string _db = _dir.file("shop.db");
  std::string _photos = _dir.file("shop/photos");
  std::string _sections = _dir.file("shop/sections");
  size_t _files = 0;  // photos and sections
};

TEST_F(CatalogueCommands, IndexThenSearchThenSimilar) {
  const plm_test::CommandResult indexed = index(shellQuoted(_dir.file("shop")));
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  EXPECT_NE(indexed.out.find(counts(_files, 0) + ", 0 unreadable, 0 removed; " + inCatalogue(_files)),
            std::string::npos)
      << indexed.out;
  // `index` leaves the shape store of `similar --db` up to date beside it.
  const std::string shapes = plm_test::fileBytes(_db + "-shapes");
  EXPECT_FALSE(shapes.empty());

  // Colours: the catalogue's shares are the colours command's percentages.
  const plm_test::CommandResult red = plmimage("search --db " + shellQuoted(_db) + " --colour red:40");
  ASSERT_EQ(red.exitCode, 0) << red.err;
  const std::vector<std::string> reds = linesOf(red.out);
  ASSERT_EQ(reds.size(), 1u) << red.out;
  const plm_test::CommandResult colours = plmimage("colours --json " + shellQuoted(_photos + "/red_mug.png"));
  const nlohmann::json mug = nlohmann::json::parse(colours.out)[0];
  EXPECT_EQ(reds[0], mug["colours"][0]["percent"].dump() + "\t" + _photos + "/red_mug.png") << colours.out;

  const plm_test::CommandResult two =
      plmimage("search --db " + shellQuoted(_db) + " --colour yellow:1 --colour grey:0 --json --top 5");
  ASSERT_EQ(two.exitCode, 0) << two.err;
  const nlohmann::json found = nlohmann::json::parse(two.out);
  ASSERT_EQ(found["results"].size(), 1u) << two.out;
  EXPECT_EQ(found["results"][0]["file"], _photos + "/yellow_lamp.png");
  EXPECT_TRUE(found["results"][0]["shares"].contains("grey"));

  // A limit past SQLite's integers is past any number of rows: no limit.
  const plm_test::CommandResult unlimited =
      plmimage("search --db " + shellQuoted(_db) + " --colour red:40 --top 18446744073709551615");
  EXPECT_EQ(unlimited.exitCode, 0) << unlimited.err;
  EXPECT_EQ(unlimited.out, red.out);

  EXPECT_EQ(found["colours"][0], (nlohmann::json{{"name", "yellow"}, {"at_least", 1}}));

  // Names in any case; a slip gets the nearest name; nothing found is exit 1, as grep.
  const plm_test::CommandResult capital = plmimage("search --db " + shellQuoted(_db) + " --colour Red:40");
  EXPECT_EQ(capital.exitCode, 0) << capital.err;
  EXPECT_EQ(capital.out, red.out);
  const plm_test::CommandResult slip = plmimage("search --db " + shellQuoted(_db) + " --colour rde:40");
  EXPECT_EQ(slip.exitCode, 2);
  EXPECT_EQ(
      slip.err.find("plmimage: no colour named 'rde' in catalogue '" + _db + "'; did you mean 'red'? (its colours: "),
      0u)
      << slip.err;
  const plm_test::CommandResult unknown = plmimage("search --db " + shellQuoted(_db) + " --colour mauve:10");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("no colour named 'mauve' in catalogue '" + _db + "' (its colours: "), std::string::npos)
      << unknown.err;
  for (const char* json : {"", " --json"}) {
    const plm_test::CommandResult none = plmimage("search --db " + shellQuoted(_db) + " --colour red:100" + json);
    EXPECT_EQ(none.exitCode, 1) << json;
    EXPECT_EQ(none.err, "") << json;
    EXPECT_EQ(none.out,
              *json ? "{\n  \"colours\": [\n    {\n      \"name\": \"red\",\n      \"at_least\": 100\n    }\n  ],"
                      "\n  \"results\": []\n}\n"
                    : "")
        << none.out;
  }

  // Shapes: the folder form's ranking, line for line, for a query inside
  // the catalogue and for the same picture as an outside file, by the
  // earlier stages. The context stage reads the catalogue's neighbour lists
  // where the folder form compares its files with each other: the same
  // pictures in the same order, distances nearly the same.
  const std::string query = _sections + "/gear.png";
  const std::string outside = _dir.file("query.png");
  fs::copy_file(query, outside);
  {
    const plm_test::CommandResult folder = plmimage("similar " + shellQuoted(query) + " " + shellQuoted(_sections));
    const plm_test::CommandResult inside = plmimage("similar " + shellQuoted(query) + " --db " + shellQuoted(_db));
    ASSERT_EQ(inside.exitCode, 0) << inside.err;
    EXPECT_EQ(inside.err, "");
    const std::vector<std::string> folderLines = linesOf(folder.out);
    const std::vector<std::string> insideLines = linesOf(inside.out);
    ASSERT_EQ(insideLines.size(), folderLines.size()) << inside.out;
    for (std::size_t i = 0; i < insideLines.size(); ++i) {
      EXPECT_EQ(insideLines[i].substr(insideLines[i].find('\t')), folderLines[i].substr(folderLines[i].find('\t')))
          << inside.out << folder.out;
      EXPECT_NEAR(std::stod(insideLines[i]), std::stod(folderLines[i]), 0.05) << inside.out << folder.out;
    }
    const plm_test::CommandResult fromFile =
        plmimage("similar " + shellQuoted(outside) + " --db " + shellQuoted(_db) + " --top 3");
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(rankingByName(fromFile.out).front(), "0.000000\tgear.png") << "an outside file meets itself first";
  }
  for (const std::string order : {"--rank aligned ", "--exact-order "}) {
    const plm_test::CommandResult folder =
        plmimage("similar " + order + shellQuoted(query) + " " + shellQuoted(_sections));
    ASSERT_EQ(folder.exitCode, 0) << folder.err;
    const plm_test::CommandResult inside =
        plmimage("similar " + order + shellQuoted(query) + " --db " + shellQuoted(_db));
    ASSERT_EQ(inside.exitCode, 0) << inside.err;
    EXPECT_EQ(inside.err, "");
    EXPECT_EQ(inside.out, folder.out) << order;
    const plm_test::CommandResult fromFile =
        plmimage("similar " + order + shellQuoted(outside) + " --db " + shellQuoted(_db) + " --top 3");
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    std::vector<std::string> nearest = rankingByName(folder.out);
    nearest.insert(nearest.begin(), "0.000000\tgear.png");  // an outside file meets itself
    nearest.resize(3);
    EXPECT_EQ(rankingByName(fromFile.out), nearest) << order;
  }
  EXPECT_EQ(plm_test::fileBytes(_db + "-shapes"), shapes);  // used as `index` left it
}

// A catalogue from before search descriptors were kept (version 2), with
// those of other orders (version 3), or with descriptors of another length
// in the current version: opening or indexing it has its section pictures
// read again; until then `similar` ranks by the signatures it holds and
// says so; one index run later, by the search descriptors.
TEST_F(CatalogueCommands, OlderCatalogueMigratesAndIsReadAgain) {
  for (const std::string& older : {plm_test::backToVersionSql(2), plm_test::backToVersionSql(3),
                                   std::string("UPDATE search_descriptors SET coefficients = x'00';")}) {
    SCOPED_TRACE(older);
    fs::remove(_db);
    olderCatalogueIsReadAgain(older);
  }
}

void CatalogueCommands::olderCatalogueIsReadAgain(const std::string& older) {
  ASSERT_EQ(index(shellQuoted(_photos) + " " + shellQuoted(_sections)).exitCode, 0);
  ASSERT_EQ(plm_test::runSql(_db, older), "");
  const std::string query = _sections + "/gear.png";

  const plm_test::CommandResult before = plmimage("similar " + shellQuoted(query) + " --db " + shellQuoted(_db));
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_NE(before.err.find("was indexed by an older plmimage: ranked by signatures"), std::string::npos) << before.err;
  EXPECT_EQ(before.out, signatureRanking(query, _sections));
  EXPECT_EQ(plm_test::sqlValue(_db, "PRAGMA user_version"), std::to_string(plm_catalogue::currentSchemaVersion()));

  size_t sections = 0;
  for (const auto& entry : fs::directory_iterator(_sections)) (void)entry, ++sections;
  const plm_test::CommandResult again = index(shellQuoted(_photos) + " " + shellQuoted(_sections));
  EXPECT_NE(again.out.find(counts(sections, _files - sections)), std::string::npos) << again.out;
  EXPECT_EQ(plm_test::sqlValue(_db, "SELECT count(*) FROM search_descriptors"), std::to_string(sections));
  const plm_test::CommandResult after =
      plmimage("similar --rank aligned " + shellQuoted(query) + " --db " + shellQuoted(_db));
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(after.out, plmimage("similar --rank aligned " + shellQuoted(query) + " " + shellQuoted(_sections)).out);
}

// Signature2D* variables the library refuses leave section pictures with a
// search descriptor (which they do not touch) and no signature. Dropping
// the descriptors of version 3 must read those pictures again too, or they
// are never found by `similar --db` again.
TEST_F(CatalogueCommands, VersionThreeSectionsWithoutSignaturesAreReadAgain) {
  auto indexRefused = [&] {
    return plm_test::RunCommand("Signature2DRadialOrder=0 " + std::string(PLM_CLI_PATH) + " index --db " +
                                shellQuoted(_db) + " " + shellQuoted(_sections));
  };
  size_t sections = 0;
  for (const auto& entry : fs::directory_iterator(_sections)) (void)entry, ++sections;
  ASSERT_EQ(indexRefused().exitCode, 0);
  ASSERT_EQ(plm_test::sqlValue(_db, "SELECT count(*) FROM signatures"), "0");
  ASSERT_EQ(plm_test::sqlValue(_db, "SELECT count(*) FROM search_descriptors"), std::to_string(sections));
  ASSERT_EQ(plm_test::runSql(_db, plm_test::backToVersionSql(3)), "");

  const plm_test::CommandResult again = indexRefused();
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find(counts(sections, 0)), std::string::npos) << again.out;
  EXPECT_EQ(plm_test::sqlValue(_db, "SELECT count(*) FROM search_descriptors"), std::to_string(sections));
}

TEST_F(CatalogueCommands, SecondRunReadsOnlyWhatChangedAndPruneDropsWhatWentAway) {
  ASSERT_EQ(index(shellQuoted(_photos) + " " + shellQuoted(_sections)).exitCode, 0);
  const plm_test::CommandResult again = index(shellQuoted(_photos) + " " + shellQuoted(_sections));
  EXPECT_NE(again.out.find(counts(0, _files)), std::string::npos) << again.out;

  // Touched (same bytes, new time): a new stamp, no reading. Rewritten: read.
  const auto later = fs::last_write_time(_photos + "/red_mug.png") + std::chrono::seconds(5);
  fs::last_write_time(_photos + "/red_mug.png", later);
  // angle.png now has the bytes of tube.png, so the next run reads one picture; the touched mug is
  // among the unchanged.
  fs::copy_file(_sections + "/tube.png", _sections + "/angle.png", fs::copy_options::overwrite_existing);
  const plm_test::CommandResult changed = index(shellQuoted(_photos) + " " + shellQuoted(_sections));
  EXPECT_NE(changed.out.find(counts(1, _files - 1)), std::string::npos) << changed.out;
  const plm_test::CommandResult tube =
      plmimage("similar " + shellQuoted(_sections + "/tube.png") + " --db " + shellQuoted(_db) + " --top 1");
  // Distance 0 to the tube shows that the descriptor stored for angle.png was replaced along with
  // its record. The tube itself is left out as the query.
  EXPECT_EQ(rankingByName(tube.out), std::vector<std::string>{"0.000000\tangle.png"});
  // Only the files under the given paths are counted: the four photos, with the touched one still
  // unchanged.
  EXPECT_NE(index(shellQuoted(_photos)).out.find(counts(0, 4)), std::string::npos);

  // Without --prune a vanished file stays; with it, entries under the
  // paths given go, and the others stay.
  fs::remove(_sections + "/gear.png");
  // One file goes from each folder, so that pruning one folder can be told from pruning the whole
  // catalogue.
  fs::remove(_photos + "/blue_shirt.png");
  EXPECT_NE(index(shellQuoted(_sections)).out.find(inCatalogue(_files)), std::string::npos);
  const plm_test::CommandResult pruned = index("--prune " + shellQuoted(_sections));
  // Only gear.png goes. The shirt's file is missing too, but its folder was not given, so the
  // total drops by one and not by two.
  EXPECT_NE(pruned.out.find("1 removed; " + inCatalogue(_files - 1)), std::string::npos) << pruned.out;
  EXPECT_EQ(plm_test::sqlValue(_db, "SELECT count(*) FROM images WHERE path LIKE '%blue_shirt.png'"), "1");
  const plm_test::CommandResult gone =
      plmimage("similar " + shellQuoted(_sections + "/tube.png") + " --db " + shellQuoted(_db));
  EXPECT_EQ(gone.out.find("gear.png"), std::string::npos);
}

TEST_F(CatalogueCommands, ColourNamesAreThoseOfTheTableTheImagesWereCountedWith) {
  const std::string tables = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/tables/";
  const std::string cyan = "search --db " + shellQuoted(_db) + " --colour cyan:0";
  ASSERT_EQ(index(shellQuoted(_photos)).exitCode, 0);
  // Cyan is not among the predefined colours, so the name is refused although the least share
  // asked for is 0.
  EXPECT_EQ(plmimage(cyan).exitCode, 2);
  // The predefined boxes written as a table file are the same settings.
  EXPECT_NE(
      index("--table " + shellQuoted(tables + "predefined.json") + " " + shellQuoted(_photos)).out.find(counts(0, 4)),
      std::string::npos);
  // Another table, or another background rule, counts every image again.
  EXPECT_NE(
      index("--table " + shellQuoted(tables + "more-colours.json") + " " + shellQuoted(_photos)).out.find(counts(4, 0)),
      std::string::npos);
  const plm_test::CommandResult found = plmimage(cyan);
  EXPECT_EQ(found.exitCode, 0) << found.err;
  // A least share of 0 admits every picture, so all four are listed whether or not they contain
  // cyan.
  EXPECT_EQ(linesOf(found.out).size(), 4u) << found.out;
  // Without --table the run is back at the predefined colours, so besides counting every photo
  // again it makes cyan unknown once more.
  EXPECT_NE(index("--background border " + shellQuoted(_photos)).out.find(counts(4, 0)), std::string::npos);
  EXPECT_EQ(plmimage(cyan).exitCode, 2);
}

// An unreadable file is named, counted and failed on every run while it is
// unchanged, from its record (a reason set in the record shows it is not
// read again), and read again once it changes. A file whose bytes could not
// be read at all (a FIFO here) has no hash and is tried again on every run.
TEST_F(CatalogueCommands, UnreadableFilesAreNamedAndNotReadAgainUntilTheyChange) {
  const std::string broken = _photos + "/broken.png";
  plm_test::writeBytes(broken, "\x89PNG but not really");
  const std::string fifo = _dir.file("stream.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string inputs = shellQuoted(_photos) + " " + shellQuoted(fifo);
  const std::string fifoError = "plmimage: cannot read image '" + fifo + "': is a pipe or socket, not a file\n";
  const plm_test::CommandResult first = index(inputs);
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_NE(first.err.find("cannot read image '" + broken + "'"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find(fifoError), std::string::npos) << first.err;
  EXPECT_NE(first.out.find("4 images read, 0 unchanged, 2 unreadable"), std::string::npos) << first.out;

  ASSERT_EQ(plm_test::runSql(_db, "UPDATE images SET error = 'as recorded' WHERE error IS NOT NULL"), "");
  struct Case {
    const char* name;
    bool mendFirst;  // broken.png becomes a photo before the run
    std::string summary;
    std::string errors;
  };
  const Case kCases[] = {
      {"unchanged", false, "0 images read, 4 unchanged, 2 unreadable",
       "plmimage: cannot read image '" + broken + "': as recorded\n" + fifoError},
      {"unchanged, once more", false, "0 images read, 4 unchanged, 2 unreadable",
       "plmimage: cannot read image '" + broken + "': as recorded\n" + fifoError},
      {"mended", true, "1 image read, 4 unchanged, 1 unreadable", fifoError},
  };
  for (const Case& c : kCases) {
    if (c.mendFirst) fs::copy_file(_photos + "/red_mug.png", broken, fs::copy_options::overwrite_existing);
    const plm_test::CommandResult again = index(inputs);
    EXPECT_EQ(again.exitCode, 1) << c.name;
    EXPECT_EQ(again.err, c.errors) << c.name;
    EXPECT_NE(again.out.find(c.summary), std::string::npos) << c.name << ": " << again.out;
  }
  // The same summary as JSON, the failures with it; the errors still on stderr.
  const plm_test::CommandResult json = index("--json " + inputs + " " + shellQuoted(_dir.file("gone.png")));
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.err.find(fifoError), std::string::npos) << json.err;
  const nlohmann::json summary = nlohmann::json::parse(json.out);
  EXPECT_EQ(summary["catalogue"], _db);
  EXPECT_EQ(summary["read"], 0);
  EXPECT_EQ(summary["unchanged"], 5);
  EXPECT_EQ(summary["unreadable"], 1);
  EXPECT_EQ(summary["removed"], 0);
  EXPECT_EQ(summary["files"], 6);
  EXPECT_EQ(summary["failures"], (nlohmann::json{{{"file", _dir.file("gone.png")}, {"error", "no such file or folder"}},
                                                 {{"file", fifo}, {"error", "is a pipe or socket, not a file"}}}));
}

TEST_F(CatalogueCommands, CorruptedOrForeignCatalogueIsRefusedUntouched) {
  ASSERT_EQ(index(shellQuoted(_photos)).exitCode, 0);
  std::string damaged = plm_test::fileBytes(_db);
  // The first 100 bytes are SQLite's file header. They stay intact, so the file still presents
  // itself as a database and the damage shows only in the content behind them.
  for (size_t i = 100; i < 4096 && i < damaged.size(); ++i) damaged[i] = '\x5a';
  const std::string foreign = _dir.file("other.db");
  // A sound SQLite database with somebody else's table, which must be refused as firmly as a file
  // that is no database.
  ASSERT_EQ(plm_test::runSql(foreign, "CREATE TABLE t (x)"), "");
  const std::string text = _dir.file("list.txt");
  plm_test::writeBytes(text, "red_mug.png\n");
  plm_test::writeBytes(_db, damaged);
  for (const std::string& file : {_db, foreign, text}) {
    // Taken again for each file and compared after each command, so a refusal that had first
    // written a table or a version number would show.
    const std::string before = plm_test::fileBytes(file);
    for (const std::string& command :
         {"index --db " + shellQuoted(file) + " " + shellQuoted(_photos),
          "search --db " + shellQuoted(file) + " --colour red:1",
          "similar " + shellQuoted(_sections + "/gear.png") + " --db " + shellQuoted(file)}) {
      SCOPED_TRACE(command);
      const plm_test::CommandResult result = plmimage(command);
      EXPECT_EQ(result.exitCode, 1);
      // Either wording is accepted, because the three files fail for different reasons.
      EXPECT_TRUE(result.err.find("not a plmimage catalogue") != std::string::npos ||
                  result.err.find("damaged") != std::string::npos)
          << result.err;
      EXPECT_EQ(plm_test::fileBytes(file), before);
    }
  }
}

// Many small section pictures, each its own shape.
void writeSections(const std::string& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/s%04d.png", i);
    // The last two arguments grow with i, from 0 and 1.0 to 14.99 and 2.499 at i = 1499, so no
    // shape is requested twice. A failed ASSERT leaves this helper but does not stop the calling
    // test.
    ASSERT_EQ(
        plm_test::saveSection(plm_test::transformed(plm_test::lShape(), 0.01 * i, 1.0 + 0.001 * i), folder + name), 0);
  }
}

TEST_F(CatalogueCommands, RunKilledHalfwayLeavesASoundCatalogueThatTheNextRunCompletes) {
  const std::string many = _dir.file("many");
  // Enough pictures that a run with a single job is still busy when its first stored rows are
  // seen.
  const int count = 1500;
  writeSections(many, count);
  pid_t pid = 0;
  const std::string db = _db;
  // Spawned directly instead of through RunCommand, because the test needs the process id of the
  // indexer itself while it is running.
  std::vector<std::string> arguments = {PLM_CLI_PATH, "--jobs", "1", "index", "--db", db, many};
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must therefore stay unchanged until
  // the process has been spawned. posix_spawn finds the end of the list by the null pointer.
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Killed as soon as the first batch is in.
  std::string stored;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // An empty answer is treated like 0: early on, the catalogue or its table may not exist yet.
  while ((stored = plm_test::sqlValue(db, "SELECT count(*) FROM images")).empty() || stored == "0") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // SIGKILL cannot be caught, so the indexer gets no chance to tidy up and the catalogue holds
  // just what SQLite had committed.
  kill(pid, SIGKILL);
  int status = 0;
  // Waits until the process is really gone, so the checks below do not look at a catalogue that is
  // still being written.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

  EXPECT_EQ(plm_test::sqlValue(db, "PRAGMA integrity_check"), "ok");
  const int before = std::stoi(plm_test::sqlValue(db, "SELECT count(*) FROM images"));
  // Both bounds are needed: with no rows or all of them stored, the next run would not show that
  // half-finished work is taken up.
  EXPECT_GT(before, 0);
  EXPECT_LT(before, count);
  const plm_test::CommandResult completed = index(shellQuoted(many));
  ASSERT_EQ(completed.exitCode, 0) << completed.err;
  EXPECT_NE(
      completed.out.find(std::to_string(count - before) + " images read, " + std::to_string(before) + " unchanged"),
      std::string::npos)
      << completed.out;
  // Also covers the pictures stored before the kill: one recorded without its signature would
  // count as unchanged, never be completed and leave this number short.
  EXPECT_EQ(plm_test::sqlValue(db, "SELECT count(*) FROM signatures"), std::to_string(count));
  EXPECT_EQ(plm_test::sqlValue(db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
