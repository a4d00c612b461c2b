// `plmimage serve`: one catalogue browsed over HTTP, read-only. The page
// (ServePage.h) and a small JSON API, each answer of the catalogue's
// revision at the time:
//   GET  /                              the page
//   GET  /api/search?colour=red:40&page=2  colour facets and a page of 60
//   GET  /api/images/KEY                one image with its colour counts
//   GET  /api/images/KEY/thumbnail[?size=large]  its preview (PNG)
//   GET  /api/images/KEY/similar[?top=N]  the nearest section pictures
//   POST /api/similar[?top=N]           the same for an uploaded section:
//                                       a PNG or JPEG section picture, or WKT or GeoJSON text
// Files are named by the catalogue's image key only: no path of a request
// reaches the file system.
//
//   CatalogueServer server(openSqliteCatalogue(path, CatalogueAccess::kReadOnly));
//   int port = server.bind("127.0.0.1", 8080, why);  // -1: why says
//   server.run();                                     // until stop()
#ifndef PLM_CLI_CATALOGUE_SERVER_H
#define PLM_CLI_CATALOGUE_SERVER_H

#include <cstddef>
#include <memory>
#include <string>

#include "CatalogueStore.h"

namespace plm_cli {

constexpr std::size_t kServePageSize = 60;
// Uploads: a section text's own limit (PolygonReader.h) holds any real
// section, and a section picture is far smaller.
constexpr std::size_t kServeUploadBytes = 16u << 20;
constexpr int kServeThumbnailSide = 160;
constexpr int kServeLargeSide = 480;
constexpr std::size_t kServeMostColours = 16;  // criteria in one query
constexpr std::size_t kServeMostNearest = 200;

class CatalogueServer {
 public:
  explicit CatalogueServer(std::unique_ptr<plm_catalogue::CatalogueStore> store);
  ~CatalogueServer();
  CatalogueServer(const CatalogueServer&) = delete;
  CatalogueServer& operator=(const CatalogueServer&) = delete;

  // The port bound (the one asked, or a free one for 0), or -1 with the
  // reason in `why`.
  int bind(const std::string& host, int port, std::string& why);
  // Answers requests until stop(); false when it could not.
  bool run();
  // From any thread, a signal watcher's included.
  void stop();

  // Previews made so far (none is made twice while it is cached).
  std::size_t thumbnailsMade() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace plm_cli

#endif
