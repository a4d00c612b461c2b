// The indexer against a store: which files a run reads (new, changed,
// unchanged, recorded as unreadable), what the rows do to the store in
// whatever order they come back, prune, the batches, and the walk.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "CatalogueWalk.h"
#include "ImageAnalysis.h"
#include "IndexPlan.h"
#include "IndexRow.h"
#include "ProductShotImages.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using plm_catalogue::IndexFailure;
using plm_catalogue::IndexPlan;
using plm_catalogue::IndexRow;
using plm_catalogue::IndexSummary;
using plm_catalogue::IndexWork;

// Carries what one run of the indexer did: the work planned, the kinds of the rows read and the
// closing summary. The fixture's index() fills it by walking the paths, planning against the
// store, reading each planned file into a row, giving the rows to the plan and finishing it. Some
// tests drive IndexPlan directly instead, to hand it rows that no file produced. The last test
// checks the walk alone, without a store.
struct IndexRun {
  std::vector<IndexWork> work;
  std::vector<IndexRow::Kind> kinds;  // of the rows, by path
  IndexSummary summary;
};

class IndexPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _photos = _dir.file("photos");
    fs::create_directories(_photos);
    for (const char* name : {"blue_shirt.png", "green_bottle.png", "red_mug.png"})
      fs::copy_file(plm_test::exampleShot(name), _photos + "/" + name);
    // The name ends in .png, so the walk takes the file, but its content cannot be decoded. A run
    // over this folder therefore has one unreadable file.
    plm_test::writeBytes(_photos + "/notes.png", "not a picture");
    _db = _dir.file("shop.db");
  }

  // One run over `paths`, the files read last to first: rows come back in
  // any order.
  IndexRun index(const std::vector<std::string>& paths, bool prune = false) {
    // The store is opened anew for each run and released on return, so a run knows of earlier ones
    // only through what they stored.
    auto store = plm_catalogue::openSqliteCatalogue(_db, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
    const plm_toolkit::ColourAnalyser colours;
    IndexPlan plan(*store, plm_catalogue::walkCatalogueInputs(paths, _db), prune, colours);
    IndexRun run;
    run.work = plan.work();
    plm_catalogue::ImageAnalyser analyser(colours);
    std::vector<IndexRow> rows;
    for (auto item = run.work.rbegin(); item != run.work.rend(); ++item)
      rows.push_back(plm_catalogue::readIndexRow(*item, analyser));
    // The files were read in reverse, but the rows are put in path order before the plan takes
    // them, so that the kinds can be compared with fixed lists.
    std::sort(rows.begin(), rows.end(), [](const IndexRow& a, const IndexRow& b) { return a.path() < b.path(); });
    for (IndexRow& row : rows) {
      // The kind is noted first, because the row is moved into the plan on the next line.
      run.kinds.push_back(row.kind);
      plan.take(std::move(row));
    }
    run.summary = plan.finish();
    return run;
  }

  // Marks a file that is recorded as unreadable and one that comes with a stored hash, so that one
  // list of texts shows both what is read and why.
  static std::vector<std::string> namesOf(const std::vector<IndexWork>& work) {
    std::vector<std::string> names;
    for (const IndexWork& item : work)
      names.push_back(fs::path(item.stamp.path).filename().string() + (item.recordedUnreadable ? " (recorded)" : "") +
                      (item.storedHash.empty() ? "" : " (hash)"));
    return names;
  }

  // `where` is empty for all rows, or a clause that begins with a space, since it is joined
  // straight to the table's name.
  std::string count(const std::string& where) const {
    return plm_test::sqlValue(_db, "SELECT count(*) FROM images" + where);
  }

  plm_test::TempDir _dir;
  std::string _photos;
  std::string _db;
};

TEST_F(IndexPlanTest, ReadsOnlyWhatChangedAndNamesWhatIsRecordedUnreadable) {
  using Kind = IndexRow::Kind;
  const std::string mug = _photos + "/red_mug.png";
  const std::string shirt = _photos + "/blue_shirt.png";
  struct Step {
    const char* what;
    // A plain function pointer takes only lambdas without captures, which is why the two paths are
    // passed in.
    void (*change)(const std::string& mug, const std::string& shirt);
    std::vector<std::string> read;
    std::vector<Kind> kinds;
    size_t readCount, unchanged, unreadable;
  };
  // The steps share one catalogue and build on each other, so their order matters. In each, the
  // three counts add up to the 4 files: 3 + 0 + 1 in the first, 1 + 2 + 1 in the last. A restamped
  // file counts as unchanged.
  const std::vector<Step> steps = {
      {"new",
       [](const std::string&, const std::string&) {},
       {"blue_shirt.png", "green_bottle.png", "notes.png", "red_mug.png"},
       {Kind::kRecord, Kind::kRecord, Kind::kRecord, Kind::kRecord},
       3,
       0,
       1},
      {"unchanged: the unreadable one named from its record, not read",
       [](const std::string&, const std::string&) {},
       {"notes.png (recorded) (hash)"},
       {Kind::kRecorded},
       0,
       3,
       1},
      {"a new time, the same content: restamped",
       [](const std::string& mug, const std::string&) {
         // Five seconds are enough to make the stamp differ while the bytes stay the same, so the
         // stored hash decides.
         fs::last_write_time(mug, fs::last_write_time(mug) + std::chrono::seconds(5));
       },
       {"notes.png (recorded) (hash)", "red_mug.png (hash)"},
       {Kind::kRecorded, Kind::kRestamp},
       0,
       3,
       1},
      {"new content: read again",
       [](const std::string& mug, const std::string& shirt) {
         // The mug becomes a copy of the shirt. It is still read as a new record, although a file
         // of the same content is in the catalogue under another path.
         fs::copy_file(shirt, mug, fs::copy_options::overwrite_existing);
       },
       {"notes.png (recorded) (hash)", "red_mug.png (hash)"},
       {Kind::kRecorded, Kind::kRecord},
       1,
       2,
       1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(mug, shirt);
    const IndexRun run = index({_photos});
    EXPECT_EQ(namesOf(run.work), step.read);
    EXPECT_EQ(run.kinds, step.kinds);
    EXPECT_EQ(run.summary.read, step.readCount);
    EXPECT_EQ(run.summary.unchanged, step.unchanged);
    EXPECT_EQ(run.summary.unreadable, step.unreadable);
    EXPECT_EQ(run.summary.files, 4u);
    ASSERT_EQ(run.summary.failures.size(), 1u);
    EXPECT_EQ(run.summary.failures[0].kind, IndexFailure::Kind::kUnreadable);
    EXPECT_EQ(run.summary.failures[0].path, _photos + "/notes.png");
    // The failure is reported on each run, but it stays a single row in the store.
    EXPECT_EQ(count(" WHERE error IS NOT NULL AND error != ''"), "1");
  }
  // The restamp and the new read are stored: the next run reads nothing.
  EXPECT_EQ(namesOf(index({_photos}).work), std::vector<std::string>{"notes.png (recorded) (hash)"});
  // A file whose failure was of the moment, lost worker or no memory, is
  // read again next time, and does not replace what was read before.
  {
    auto store = plm_catalogue::openSqliteCatalogue(_db, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
    // Without a new time the shirt would count as unchanged, and the plan would have no work for
    // it.
    fs::last_write_time(shirt, fs::last_write_time(shirt) + std::chrono::seconds(5));
    IndexPlan plan(*store, plm_catalogue::walkCatalogueInputs({shirt}, _db), false, plm_toolkit::ColourAnalyser());
    ASSERT_EQ(plan.work().size(), 1u);
    // The failed row is made from the work item and a reason alone; the picture itself is not
    // read.
    plan.take(plm_catalogue::failedIndexRow(plan.work()[0], "out of memory"));
    const IndexSummary summary = plan.finish();
    EXPECT_EQ(summary.unreadable, 1u);
    // The failure counts in the summary, yet the stored row of the shirt still has no error.
    EXPECT_EQ(count(" WHERE path = '" + shirt + "' AND (error IS NULL OR error = '')"), "1");
  }
}

TEST_F(IndexPlanTest, RowsOfAnotherSignatureSettingAreRefused) {
  auto store = plm_catalogue::openSqliteCatalogue(_db, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  IndexPlan plan(*store, plm_catalogue::walkCatalogueInputs({_photos}, _db), false, plm_toolkit::ColourAnalyser());
  // The catalogue is new, so the walked files are all work and the first item exists.
  IndexRow row = plm_catalogue::failedIndexRow(plan.work()[0], "lost");
  // Only the last of the three settings differs, so the message must show 0.5 against 0.0 beside
  // an equal 3 and 12.
  row.parameters.orderExponent = 0.5f;
  try {
    plan.take(std::move(row));
    // Reached only if take() accepts the row.
    ADD_FAILURE() << "taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("settings (3, 12, 0.5), not this process's (3, 12, 0.0)"),
              std::string::npos)
        << error.what();
  }
}

TEST_F(IndexPlanTest, PruneForgetsWhatIsGoneUnderWhatWasNamed) {
  const std::string outside = _dir.file("outside.png");
  fs::copy_file(_photos + "/red_mug.png", outside);
  // The four files in the folder and the one beside it.
  ASSERT_EQ(index({_photos, outside}).summary.files, 5u);
  fs::remove(_photos + "/blue_shirt.png");
  fs::remove(outside);

  // Without prune, a path named that is gone is a failure and nothing is dropped.
  IndexRun kept = index({_photos, outside});
  EXPECT_EQ(kept.summary.removed, 0u);
  // The path that was named and is gone, and notes.png. The shirt, gone from below the folder, is
  // not reported.
  ASSERT_EQ(kept.summary.failures.size(), 2u);
  EXPECT_EQ(kept.summary.failures[0].kind, IndexFailure::Kind::kMissing);
  EXPECT_EQ(kept.summary.failures[0].path, outside);
  EXPECT_EQ(kept.summary.failures[0].why, "no such file or folder");

  // Pruning the folder drops what is gone below it, not the file outside it.
  IndexRun folder = index({_photos}, true);
  EXPECT_EQ(folder.summary.removed, 1u);
  // The bottle, the mug, notes.png and the file outside, whose row is kept although the file is
  // gone.
  EXPECT_EQ(folder.summary.files, 4u);
  EXPECT_EQ(count(" WHERE path = '" + outside + "'"), "1");
  // Named and gone, it is dropped without a word.
  IndexRun named = index({outside}, true);
  EXPECT_EQ(named.summary.removed, 1u);
  // notes.png is not reported either, because the run named only the file outside.
  EXPECT_TRUE(named.summary.failures.empty());
  EXPECT_EQ(named.summary.files, 3u);

  // One that cannot be told gone (a loop of links where its folder was) is kept, and named.
  fs::create_directories(_photos + "/sub");
  fs::copy_file(_photos + "/red_mug.png", _photos + "/sub/mug.png");
  // The new copy must be in the catalogue first, or there would be nothing to keep when its folder
  // becomes a loop.
  ASSERT_EQ(index({_photos}).summary.read, 1u);
  fs::remove_all(_photos + "/sub");
  // The link leads to itself, so a look at sub/mug.png ends in an error that does not prove the
  // file gone.
  fs::create_directory_symlink("sub", _photos + "/sub");
  IndexRun looped = index({_photos}, true);
  EXPECT_EQ(looped.summary.removed, 0u);
  ASSERT_EQ(looped.summary.failures.size(), 2u);  // notes.png, and the one kept
  EXPECT_EQ(looped.summary.failures[1].kind, IndexFailure::Kind::kKept);
  EXPECT_EQ(looped.summary.failures[1].path, _photos + "/sub/mug.png");
  // rfind with position 0 tests only the beginning, so the system's own wording after the colon
  // may vary.
  EXPECT_EQ(looped.summary.failures[1].why.rfind("cannot tell whether it is there: ", 0), 0u)
      << looped.summary.failures[1].why;
}

TEST_F(IndexPlanTest, RowsAreCommittedAFullBatchAtATime) {
  auto store = plm_catalogue::openSqliteCatalogue(_db, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  IndexPlan plan(*store, plm_catalogue::walkCatalogueInputs({_photos}, _db), false, plm_toolkit::ColourAnalyser());
  // One full batch and ten rows over, so that both a commit on the way and the one at the end are
  // seen.
  const size_t rows = IndexPlan::kBatchRows + 10;
  for (size_t i = 0; i < rows; ++i) {
    // A copy of a real work item carries the settings that take() checks. Its path is then made
    // up, since a failed row needs no file.
    IndexWork work = plan.work()[0];  // the run's settings
    work.stamp = {"/made/up/" + std::to_string(i) + ".png", 1, 2};
    plan.take(plm_catalogue::failedIndexRow(work, "lost"));
    // Another connection sees a batch whole or not at all.
    if (i + 2 == IndexPlan::kBatchRows) {
      // After this pass i + 1 rows are taken, one short of a batch, and none of them may be
      // visible yet.
      EXPECT_EQ(count(""), "0");
    } else if (i + 1 == IndexPlan::kBatchRows) {
      EXPECT_EQ(count(""), std::to_string(IndexPlan::kBatchRows));
    }
  }
  // The ten rows beyond the batch are still uncommitted; finish() must store them.
  EXPECT_EQ(count(""), std::to_string(IndexPlan::kBatchRows));
  // The four files walked are not counted, since no row for them was given to the plan.
  EXPECT_EQ(plan.finish().files, rows);
  EXPECT_EQ(count(""), std::to_string(rows));
}

TEST(CatalogueWalk, TakesTheImagesBelowFoldersAndNamesWhatItCannot) {
  plm_test::TempDir dir;
  const std::string root = dir.file("shots");
  for (const char* folder : {"sub", ".hidden", "empty"}) fs::create_directories(root + "/" + folder);
  // The names try an extension in capitals, one that is not an image's, a hidden file and a hidden
  // folder.
  for (const char* file : {"a.png", "B.JPG", "notes.txt", ".preview.png", "sub/c.jpeg", ".hidden/d.png"})
    plm_test::writeBytes(root + "/" + file, "x");
  // If the walk followed this link, it would find c.jpeg a second time under another path.
  fs::create_directory_symlink(root + "/sub", root + "/link-to-sub");
  const std::string named = dir.file("named.txt");  // a file named is taken whatever its name
  plm_test::writeBytes(named, "x");
  // Its name ends in .png and it lies in the folder, and it is also named outright below; it must
  // be left out both ways.
  const std::string db = root + "/shop.png";  // the catalogue itself is never one of them
  plm_test::writeBytes(db, "x");

  const plm_catalogue::CatalogueWalk walk =
      plm_catalogue::walkCatalogueInputs({root, named, root + "/empty", dir.file("gone.png"), db}, db);
  // Sorted by bytes, so B.JPG comes before a.png, and files named outright stand among those found
  // in folders.
  EXPECT_EQ(walk.files, (std::vector<std::string>{named, root + "/B.JPG", root + "/a.png", root + "/sub/c.jpeg"}));
  EXPECT_EQ(walk.folders, (std::vector<std::string>{root, root + "/empty"}));
  EXPECT_EQ(walk.missing, std::vector<std::string>{dir.file("gone.png")});
  // The empty folder is also below root, but it is reported once, under the name it was given.
  ASSERT_EQ(walk.problems.size(), 1u);
  EXPECT_EQ(walk.problems[0].path, root + "/empty");
  EXPECT_EQ(walk.problems[0].why, "no PNG or JPEG files (.png, .jpg, .jpeg) in this folder");
  EXPECT_TRUE(walk.problems[0].folder);
}

}  // namespace
