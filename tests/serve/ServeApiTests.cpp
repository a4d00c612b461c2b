// The server's JSON API against the command on the same catalogue: facets,
// colour pages, pictures, nearest shapes and uploads, and answers that
// follow the catalogue when another run indexes it.
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../catalogue/CatalogueTestSupport.h"
#include "ServeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using plm_test::get;
using plm_test::plmimage;
using plm_test::post;
using plm_test::ShellQuoted;

// The paths a ranking or a search prints, one a line after a tab.
std::vector<std::string> printedPaths(const std::string& text) {
  std::vector<std::string> paths;
  std::istringstream lines(text);
  // A line without a tab is kept whole: rfind then gives npos, and npos + 1 wraps to 0. The order
  // of the lines is kept, so comparisons with the server check the ranking as well as the set.
  for (std::string line; std::getline(lines, line);) paths.push_back(line.substr(line.rfind('\t') + 1));
  return paths;
}

std::vector<std::string> files(const json& results) {
  std::vector<std::string> paths;
  for (const json& result : results) paths.push_back(result["file"]);
  return paths;
}

class ServeApi : public plm_test::ServedCatalogue {
 protected:
  // Errors have to be JSON too, so the content type is checked whatever the status. A body that
  // does not parse gives a discarded value instead of an exception, and the checks before it have
  // by then reported the reply.
  json getJson(const std::string& target, int status = 200) {
    const plm_test::Reply reply = get(_port, target);
    EXPECT_EQ(reply.status, status) << target << ": " << reply.body;
    EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos) << reply.head;
    return json::parse(reply.body, nullptr, false);
  }
  // The key the server gives the file of that name.
  std::int64_t keyOf(const std::string& name) {
    // This looks at the first page of an unfiltered search, which holds 60 results, so a file is
    // found as long as the catalogue fits on one page.
    const json all = getJson("/api/search");
    for (const json& result : all["results"])
      if (fs::path(result["file"].get<std::string>()).filename() == name) return result["key"];
    ADD_FAILURE() << "no " << name;
    return -1;
  }
};

TEST_F(ServeApi, FacetsCountMainColoursAndAFacetNarrowsToWhatSearchLists) {
  startServer();
  const json all = getJson("/api/search");
  // Pictures that could not be read keep a row with an error in the table; the total leaves them
  // out.
  EXPECT_EQ(all["total"], std::stoul(plm_test::sqlValue(_db, "SELECT count(*) FROM images WHERE error IS NULL")));
  EXPECT_EQ(all["page_size"], 60);
  // Counts the facets that have pictures. The final check on it makes sure that the comparisons in
  // the loop really ran for several colours.
  std::size_t named = 0;
  for (const json& facet : all["facets"]) {
    const std::string name = facet["name"];
    SCOPED_TRACE(name);
    // A picture may have the same colour name in more than one row, so the query counts distinct
    // pictures, not rows.
    EXPECT_EQ(facet["count"],
              std::stoul(plm_test::sqlValue(
                  _db, "SELECT count(DISTINCT image_id) FROM main_colours WHERE name = '" + name + "'")));
    if (facet["count"] == 0) continue;
    ++named;
    // A share of 1 takes in nearly any trace of the colour, while 40 drops pictures and may leave
    // none, so both the full and the empty answer can come up.
    for (const std::string least : {"1", "40"}) {
      const json found = getJson("/api/search?colour=" + name + ":" + least);
      const plm_test::CommandResult search =
          plmimage("search --db " + ShellQuoted(_db) + " --colour " + name + ":" + least);
      // As grep, a search that finds nothing exits with 1.
      ASSERT_EQ(search.exitCode, found["total"] == 0 ? 1 : 0) << search.err;
      // Lists are compared in order, so the server must sort as the command does. The command
      // prints all matches and the server one page, which agree while there are no more than 60.
      EXPECT_EQ(files(found["results"]), printedPaths(search.out));
      EXPECT_EQ(found["total"], printedPaths(search.out).size());
      // With a share of 1, the facet's count is the grid's.
      if (least == "1") {
        EXPECT_EQ(found["total"], facet["count"]);
      }
    }
  }
  EXPECT_GE(named, 3u);
  // Two colours at once, as two --colour options.
  const json both = getJson("/api/search?colour=black:1&colour=grey:1");
  EXPECT_EQ(files(both["results"]),
            printedPaths(plmimage("search --db " + ShellQuoted(_db) + " --colour black:1 --colour grey:1").out));
  // A page past the last is empty, not an error.
  EXPECT_TRUE(getJson("/api/search?page=5")["results"].empty());
}

TEST_F(ServeApi, APictureComesWithItsColourCountsAndPreviewsAreMadeOnce) {
  startServer();
  const std::int64_t key = keyOf("red_mug.png");
  const json image = getJson("/api/images/" + std::to_string(key));
  EXPECT_EQ(image["file"], _photos + "/red_mug.png");
  EXPECT_FALSE(image["section"]);
  EXPECT_EQ(image["main_colours"][0]["name"], "red");
  // The sum is taken in 64 bits and compared as text, because sqlValue hands back the query's
  // result as a string.
  std::int64_t counted = 0;
  for (const json& count : image["colour_counts"]) counted += count["count"].get<std::int64_t>();
  EXPECT_EQ(std::to_string(counted),
            plm_test::sqlValue(_db, "SELECT sum(count) FROM colour_counts WHERE image_id = " + std::to_string(key)));
  EXPECT_EQ(getJson("/api/images/999999", 404)["error"], "no image 999999 in the catalogue");

  // Sixteen at once for one preview: made once, the same PNG for all.
  std::vector<plm_test::Reply> replies(16);
  std::vector<std::thread> clients;
  // The vector has its full size before the threads start, so the references stay valid and each
  // thread writes a reply of its own without a lock. The replies are read after all threads have
  // been joined.
  for (plm_test::Reply& reply : replies)
    clients.emplace_back(
        [&, this] { reply = get(_port, "/api/images/" + std::to_string(key) + "/thumbnail?size=large"); });
  for (std::thread& client : clients) client.join();
  for (const plm_test::Reply& reply : replies) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, replies[0].body);
  }
  // The count goes to 1 for the sixteen large previews and to 2 for the small one. The repeated
  // small request below must leave it at 2, since it is answered from what was made before.
  EXPECT_EQ(_server->thumbnailsMade(), 1u);
  const plm_test::Reply small = get(_port, "/api/images/" + std::to_string(key) + "/thumbnail");
  ASSERT_EQ(small.status, 200);
  EXPECT_NE(small.head.find("Content-Type: image/png"), std::string::npos);
  EXPECT_EQ(get(_port, "/api/images/" + std::to_string(key) + "/thumbnail").body, small.body);
  EXPECT_EQ(_server->thumbnailsMade(), 2u);
  // The preview, never the file: a PNG of 160 pixels across (the photo has 240).
  ASSERT_GT(small.body.size(), 24u);
  EXPECT_EQ(small.body.substr(1, 3), "PNG");
  // A plain char may be signed, and 160 would then read as -96 and spoil the shifts below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(small.body[i]); };
  // A PNG starts with 8 bytes of signature, then the length and the name of the IHDR chunk, 4
  // bytes each. The width follows at bytes 16 to 19 with the highest byte first, so 160 is stored
  // as 0, 0, 0, 160.
  EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), 160);
  EXPECT_NE(small.body, plm_test::fileBytes(_photos + "/red_mug.png"));
}

TEST_F(ServeApi, ASectionsNearestShapesAreWhatSimilarDbLists) {
  startServer();
  for (const std::string name : {"gear.png", "ibeam.png", "tube.png"}) {
    SCOPED_TRACE(name);
    const json found = getJson("/api/images/" + std::to_string(keyOf(name)) + "/similar?top=5");
    // The command is given the picture's path and the server its key; both must lead to the same
    // ranking.
    const plm_test::CommandResult similar =
        plmimage("similar " + ShellQuoted(_sections + "/" + name) + " --db " + ShellQuoted(_db) + " --top 5");
    ASSERT_EQ(similar.exitCode, 0) << similar.err;
    EXPECT_EQ(files(found["results"]), printedPaths(similar.out));
    std::istringstream lines(similar.out);
    for (const json& result : found["results"]) {
      double printed = 0;
      std::string rest;
      // The number is read first, then getline takes the tab and the path, so that the next round
      // starts on the next line.
      lines >> printed;
      std::getline(lines, rest);
      // The command prints its distances as text with limited digits, so equality holds within a
      // tolerance.
      EXPECT_NEAR(result["distance"].get<double>(), printed, 1e-6);
    }
  }
  // A photo is in the catalogue but has no shape to compare, so it is answered with 404 like an
  // unknown picture, with a message of its own.
  EXPECT_EQ(getJson("/api/images/" + std::to_string(keyOf("red_mug.png")) + "/similar", 404)["error"],
            "image " + std::to_string(keyOf("red_mug.png")) + " is no section picture of the catalogue");
}

TEST_F(ServeApi, AnUploadedSectionFindsItsPicture) {
  startServer();
  const std::string examples = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/sections/";
  struct Upload {
    std::string body;
    std::string kind;
    std::string nearest;
  };
  // The test passes nothing but the bytes and the number of results wanted, and the answer must
  // name the right kind for each of the three bodies.
  const std::vector<Upload> uploads = {
      {plm_test::fileBytes(examples + "ibeam.wkt"), "wkt", "ibeam.png"},
      {plm_test::fileBytes(examples + "tube.geojson"), "geojson", "tube.png"},
      {plm_test::fileBytes(_sections + "/gear.png"), "picture", "gear.png"},
  };
  for (const Upload& upload : uploads) {
    SCOPED_TRACE(upload.nearest);
    const plm_test::Reply reply = post(_port, "/api/similar?top=3", upload.body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json found = json::parse(reply.body);
    EXPECT_EQ(found["query"]["kind"], upload.kind);
    // This has to be fatal, as the next lines index the first result.
    ASSERT_EQ(found["results"].size(), 3u);
    EXPECT_EQ(found["results"][0]["file"], _sections + "/" + upload.nearest);
    // A section given as coordinates must come out at practically the same shape as its indexed
    // picture, so the distance is zero up to rounding.
    EXPECT_LT(found["results"][0]["distance"].get<double>(), 1e-6);
  }
  // What is no section is refused, with the reason.
  for (const std::string& body : {std::string("POLYGON ((0 0, 1"), std::string("{\"type\": \"Point\"}"),
                                  plm_test::fileBytes(_photos + "/red_mug.png"), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    // The four bodies are a WKT text cut short, a GeoJSON point without an area, a photo and a
    // bare PNG signature. They are understood as requests but hold no section, hence 422; an empty
    // body is a bad request and gets 400.
    const plm_test::Reply reply = post(_port, "/api/similar", body);
    EXPECT_EQ(reply.status, 422) << body.substr(0, 20);
    EXPECT_FALSE(json::parse(reply.body)["error"].get<std::string>().empty());
  }
  EXPECT_EQ(post(_port, "/api/similar", "").status, 400);
}

TEST_F(ServeApi, AnswersFollowTheCatalogueWhenAnotherRunIndexesIt) {
  startServer();
  const json before = getJson("/api/search?colour=red:40");
  fs::copy_file(_photos + "/red_mug.png", _photos + "/red_mug_copy.png");
  // The command runs in a process of its own while the server stays up, so the server has to
  // notice the change in the file itself.
  const plm_test::CommandResult indexed = plmimage("index --db " + ShellQuoted(_db) + " " + ShellQuoted(_photos));
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const json after = getJson("/api/search?colour=red:40");
  EXPECT_NE(after["revision"], before["revision"]);
  // The copy has the same colours as the mug, so a search for red gains exactly one result.
  EXPECT_EQ(after["total"], before["total"].get<int>() + 1);
  EXPECT_EQ(files(after["results"]),
            printedPaths(plmimage("search --db " + ShellQuoted(_db) + " --colour red:40").out));
  // Unchanged since: the same revision.
  EXPECT_EQ(getJson("/api/search")["revision"], after["revision"]);
}

}  // namespace
