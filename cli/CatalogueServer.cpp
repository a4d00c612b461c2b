/*
 * Turns HTTP requests into catalogue queries, and the answers into JSON or PNG. The constructor
 * installs the routes, bind() opens the port and records the address, run() blocks while worker
 * threads answer, and stop() ends it; the calls must come in that order. A request first passes
 * hostAllowed(), then its handler checks the parameters, asks the shared browser and replies
 * through sendJson() or sendError(). Upload decoding and the preview cache are given the same set
 * of permits. The handlers share one State across threads, so whatever they use of it must bear
 * concurrent calls.
 */
#include "CatalogueServer.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "CatalogueBrowser.h"
#include "CatalogueError.h"
#include "ColourCriterionText.h"
#include "JsonOutput.h"
#include "OutlineDescriptor.h"
#include "PLMImageProfile.h"
#include "SearchDescriptor.h"
#include "SectionDrawing.h"
#include "ServePage.h"
#include "ServeThumbnails.h"
#include "VyxPixelImage.h"
#include "VyxUnicodeString.h"

namespace plm_cli {

namespace {

using nlohmann::ordered_json;
using plm_catalogue::CatalogueBrowser;

// 64u << 20 is 67,108,864, the budget the preview cache is built with.
constexpr std::size_t kThumbnailBudget = 64u << 20;
// Decoding is what takes memory: a few at once, however many requests wait.
constexpr int kDecodingAtOnce = 2;
// A worker stays with one connection at a time, so eight connections are served together and
// further ones queue. This is larger than kDecodingAtOnce, so requests that decode nothing can go
// on while two uploads are being read.
constexpr std::size_t kThreads = 8;
constexpr std::size_t kDefaultNearest = 10;
// Bounds the page number so that the offset made from it cannot overflow: (1000000000 - 1) * 60 is
// just under 6e10, well within a 64-bit size_t.
constexpr std::size_t kLargestPage = 1000000000;

void sendJson(httplib::Response& response, const ordered_json& value, int status = 200) {
  response.status = status;
  // An answer holds for one catalogue revision, so a browser that kept it could show results of an
  // older one.
  response.set_header("Cache-Control", "no-store");
  response.set_content(jsonText(value, -1), "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  sendJson(response, ordered_json{{"error", message}}, status);
}

// A whole number from 1 to `largest`, digits only; false for anything else.
bool countParameter(const httplib::Request& request, const char* name, std::size_t fallback, std::size_t largest,
                    std::size_t& value, std::string& why) {
  value = fallback;
  if (!request.has_param(name)) return true;
  const std::string text = request.get_param_value(name);
  std::size_t number = 0;
  // Ten digits at most keep the sum below from overflowing a 64-bit size_t, whatever is typed; the
  // range is checked afterwards. "12" gives 1, then 1 * 10 + 2 = 12. "0", "-3", "1.5" and an empty
  // value are refused, while "007" passes as 7. An absent parameter never gets here: it takes the
  // fallback, which is not checked against the range.
  bool ok = !text.empty() && text.size() <= 10;
  for (char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!ok || number < 1 || number > largest) {
    why = std::string("'") + name + "' must be a whole number from 1 to " + std::to_string(largest);
    return false;
  }
  value = number;
  return true;
}

// Relies on the route's pattern, which lets through 1 to 18 digits: the largest,
// 999999999999999999, fits in 64 bits, so stoll neither overflows nor meets a sign or a letter. A
// route with a looser pattern could make it throw.
std::int64_t keyOf(const httplib::Request& request) { return std::stoll(request.matches[1].str()); }

std::string joined(const std::vector<plm_catalogue::ColourFacet>& facets) {
  std::string text;
  for (const plm_catalogue::ColourFacet& facet : facets) text += (text.empty() ? "" : ", ") + facet.name;
  return text;
}

// Keeps the order in which the browser returned the hits. Both similarity handlers use it, so a
// stored image and an upload get results of the same shape.
ordered_json hitsJson(const plm_catalogue::SectionBrowse& found) {
  ordered_json results = ordered_json::array();
  for (const plm_catalogue::SimilarHit& hit : found.search.hits)
    results.push_back({{"key", hit.imageKey}, {"file", hit.path}, {"distance", hit.distance}});
  return results;
}

bool startsWith(const std::string& text, const char* prefix, std::size_t length) {
  // The size is compared first, so memcmp never reads past the end of a body shorter than the
  // prefix.
  return text.size() >= length && std::memcmp(text.data(), prefix, length) == 0;
}

// A private folder for the one file an uploaded section text is drawn to,
// removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the name it chose over the six X's, so it needs a writable string and not a
    // literal. When it fails, the path stays empty, which is how the caller learns of the failure
    // and why the destructor checks for it.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plmimage-serve-XXXXXX";
    if (::mkdtemp(&pattern[0])) _path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw over a folder
    // that cannot be removed; such a failure is dropped.
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
  }
  // A copy would hold the same path, and the first of the two to go would remove the folder under
  // the other.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

// The search descriptor of an upload: a section picture as `index` reads
// one, or a WKT or GeoJSON text drawn as `plmimage section` draws it.
bool describeUpload(const std::string& body, DecodingPermits& permits, plm_shapesearch::SearchDescriptor& descriptor,
                    plm_shapesearch::OutlineDescriptor& outline, std::string& kind, std::string& why) {
  // The permit is held for the whole function, drawing and saving a text included, and blocks here
  // until one is free. The guard declared next gives it back on every return and on an exception.
  // Being declared before the image and the scratch folder, it is destroyed after them, so their
  // memory and files are gone before another request may start.
  permits.acquire();
  struct Release {
    DecodingPermits& permits;
    ~Release() { permits.release(); }
  } release{permits};
  // The body's first bytes decide, not a content type sent with it. The picture test comes first
  // because anything that fails it is taken for text.
  if (startsWith(body, "\x89PNG", 4) || startsWith(body, "\xFF\xD8\xFF", 3)) {
    kind = "picture";
    VyxString reason;
    const VyxPixelImagePtr image(
        VyxPixelImage::CreateFromMemory(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &reason));
    if (!image) {
      why = std::string("cannot read the picture: ") + reason.ConvertToChar();
      return false;
    }
    // The search descriptor alone decides whether the upload is usable. The outline is computed
    // after it succeeds and its result is not looked at, here or for a drawn text.
    const bool described = plm_shapesearch::describeSectionImage(*image, descriptor);
    if (described) plm_shapesearch::describeOutlineImage(*image, outline);
    if (!described) why = "the picture is no section picture (32 bits a pixel, with a dark shape)";
    return described;
  }
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  // The kind is only a label for the answer: the first character that is not blank settles it, so
  // "  {..." is geojson and "POLYGON..." is wkt, as is a body of blanks. drawSection() gets the
  // whole body either way.
  kind = first != std::string::npos && body[first] == '{' ? "geojson" : "wkt";
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  const plm_toolkit::Status drawn = plm_toolkit::drawSection(body, false, profile, polygon);
  if (!drawn) {
    why = "the upload is no PNG or JPEG section picture, and no WKT or GeoJSON section: " + drawn.error();
    return false;
  }
  const ScratchFolder scratch;
  if (scratch.path().empty()) {
    why = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  // The drawn section goes through a file and is described from it, so scratch must outlive both
  // describe calls below; at the end of the function the folder and picture are removed.
  const std::string picture = scratch.path() + "/section.png";
  const int status = profile.save(VyxUnicodeString(picture.c_str()), PLM_SAVE_RGBA);
  if (status != VyxWriteOK) {
    why = std::string("cannot draw the section: ") + VyxPixelImage::WriteStatusText(status);
    return false;
  }
  if (!plm_shapesearch::describeSectionFile(picture, descriptor, why)) return false;
  plm_shapesearch::describeOutlineFile(picture, outline);
  return true;
}

bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

}  // namespace

// Lives on the heap behind a unique_ptr, so the handlers' captured this stays valid for as long as
// the server does. Members are built in the order written: permits must stay above thumbnails,
// whose initialiser takes it.
struct CatalogueServer::State {
  explicit State(std::unique_ptr<plm_catalogue::CatalogueStore> store) : browser(std::move(store)) {}

  void route();
  void search(const httplib::Request& request, httplib::Response& response);
  void image(const httplib::Request& request, httplib::Response& response);
  void thumbnail(const httplib::Request& request, httplib::Response& response);
  void similarToImage(const httplib::Request& request, httplib::Response& response);
  void similarToUpload(const httplib::Request& request, httplib::Response& response);
  bool hostAllowed(const httplib::Request& request) const;

  CatalogueBrowser browser;
  DecodingPermits permits{kDecodingAtOnce};
  ThumbnailCache thumbnails{kThumbnailBudget, permits};
  httplib::Server http;
  // This and the next two are written by a successful bind() and read by hostAllowed() on worker
  // threads with no lock, so they must not change once run() has begun.
  bool loopback = true;
  std::string boundHost;
  int port = 0;
};

// On the loopback address only this machine's programs reach the server,
// but a web page in its browser may, under a name of its own that resolves
// to 127.0.0.1 (DNS rebinding): requests must name the server as itself.
bool CatalogueServer::State::hostAllowed(const httplib::Request& request) const {
  if (!loopback) return true;
  const std::string host = request.get_header_value("Host");
  const std::string suffix = ":" + std::to_string(port);
  // An IPv6 address is written in brackets in a Host header, because its own colons would blur the
  // port: bound to ::1 on 8080, the server expects "[::1]:8080".
  const std::string self = boundHost.find(':') != std::string::npos ? "[" + boundHost + "]" : boundHost;
  // The name is accepted with the bound port or with none. On port 8080, "localhost:8080" and
  // "localhost" pass; "localhost:9000", another site's name and a missing header, which reads as
  // empty, do not.
  for (const std::string& name : {self, std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]")})
    if (host == name + suffix || host == name) return true;
  return false;
}

void CatalogueServer::State::route() {
  // The library takes ownership of the pool and deletes it when listening ends.
  http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  // The limit is 16,777,216 bytes. A larger body is refused with status 413 before a handler sees
  // it, and the error handler below supplies the text.
  http.set_payload_max_length(kServeUploadBytes);
  // The library's default adds SO_REUSEPORT, with which a second server
  // binds the same port and takes a share of the connections: a port taken
  // must fail instead.
  http.set_socket_options([](int sock) {
    // SO_REUSEADDR lets a restarted server bind its port while connections of the previous run are
    // still winding down.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A connection is closed after 100 requests, which frees the worker it occupied for one that is
  // waiting.
  http.set_keep_alive_max_count(100);
  http.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"}, {"Referrer-Policy", "no-referrer"}});
  // Runs before any route is matched, so a route added later is covered as well. Unhandled lets
  // the request go on; Handled ends it with the 403 already written.
  http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (hostAllowed(request)) return httplib::Server::HandlerResponse::Unhandled;
    sendError(response, 403, "this server answers to its own address only");
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // The library calls this for every status of 400 or above, also for those a handler set
    // itself. Without this test, the message from sendError() would be replaced by a general one.
    if (!response.body.empty()) return;
    const int status = response.status;
    sendError(response, status,
              status == 404   ? "no such page"
              : status == 413 ? "the request is larger than " + std::to_string(kServeUploadBytes) + " bytes"
              : status == 414 ? "the address is too long"
                              : "the request cannot be answered (status " + std::to_string(status) + ")");
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
    // The exception can be examined only by throwing it again. bad_alloc derives from
    // std::exception, so its clause must come first, or running out of memory would be reported as
    // 500 and not 503.
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      sendError(response, 503, "out of memory");
    } catch (const std::exception& error) {
      sendError(response, 500, error.what());
    } catch (...) {
      sendError(response, 500, "internal error");
    }
  });
  http.Get("/", [](const httplib::Request&, httplib::Response& response) {
    // Everything is forbidden unless named: previews and API calls go to this server alone, and
    // the inline allowances are for style and script inside the page itself. A page that loads a
    // font or a separate script file would need its source added here.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                        "connect-src 'self'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'");
    response.set_header("Cache-Control", "no-store");
    response.set_content(servePage(), "text/html; charset=utf-8");
  });
  http.Get("/api/search", [this](const httplib::Request& q, httplib::Response& r) { search(q, r); });
  // A pattern has to match the whole path, so this one does not take the /thumbnail and /similar
  // addresses below. A key of 19 digits matches none of them and ends as 404.
  http.Get(R"(/api/images/(\d{1,18}))", [this](const httplib::Request& q, httplib::Response& r) { image(q, r); });
  http.Get(R"(/api/images/(\d{1,18})/thumbnail)",
           [this](const httplib::Request& q, httplib::Response& r) { thumbnail(q, r); });
  http.Get(R"(/api/images/(\d{1,18})/similar)",
           [this](const httplib::Request& q, httplib::Response& r) { similarToImage(q, r); });
  http.Post("/api/similar", [this](const httplib::Request& q, httplib::Response& r) { similarToUpload(q, r); });
}

void CatalogueServer::State::search(const httplib::Request& request, httplib::Response& response) {
  std::vector<plm_catalogue::ColourCriterion> criteria;
  const std::size_t asked = request.get_param_value_count("colour");
  if (asked > kServeMostColours)
    return sendError(response, 400, "at most " + std::to_string(kServeMostColours) + " colours at once");
  for (std::size_t i = 0; i < asked; ++i) {
    plm_catalogue::ColourCriterion criterion;
    std::string why;
    if (!plm_catalogue::parseColourCriterion(request.get_param_value("colour", i), criterion, why))
      return sendError(response, 400, why);
    // The order of the criteria is kept, since the shares in the results are looked up by a
    // criterion's position.
    criteria.push_back(criterion);
  }
  std::size_t page = 1;
  std::string why;
  if (!countParameter(request, "page", 1, kLargestPage, page, why)) return sendError(response, 400, why);
  // Pages count from 1 and offsets from 0: page 3 skips (3 - 1) * 60 = 120 images and asks for up
  // to 60.
  const plm_catalogue::ColourBrowse found = browser.colours(criteria, (page - 1) * kServePageSize, kServePageSize);
  for (const plm_catalogue::ColourCriterion& criterion : criteria) {
    // Colour names can be checked only now, because the catalogue's own names arrive with the
    // query's facets. An unknown name thus gives a 400 listing the valid ones, and not an empty
    // result that looks like a real answer.
    bool known = false;
    for (const plm_catalogue::ColourFacet& facet : found.page.facets) known = known || facet.name == criterion.name;
    if (!known)
      return sendError(response, 400,
                       "no colour named '" + criterion.name + "' in the catalogue" +
                           (found.page.facets.empty() ? std::string(" (it holds no colours yet)")
                                                      : " (its colours: " + joined(found.page.facets) + ")"));
  }
  ordered_json colours = ordered_json::array();
  for (const plm_catalogue::ColourCriterion& c : criteria)
    colours.push_back({{"name", c.name}, {"at_least", c.atLeast}});
  ordered_json facets = ordered_json::array();
  for (const plm_catalogue::ColourFacet& facet : found.page.facets)
    facets.push_back({{"name", facet.name}, {"count", facet.count}});
  ordered_json results = ordered_json::array();
  // imageKeys, paths and shares run in parallel: index i is the same image in all three, and k is
  // the criterion's place in the request.
  for (std::size_t i = 0; i < found.page.imageKeys.size(); ++i) {
    ordered_json shares = ordered_json::object();
    for (std::size_t k = 0; k < criteria.size(); ++k) shares[criteria[k].name] = found.page.shares[i][k];
    results.push_back({{"key", found.page.imageKeys[i]}, {"file", found.paths[i]}, {"shares", shares}});
  }
  // "pages" is rounded up: a total of 60 gives (60 + 59) / 60 = 1, 61 gives 2, and 0 gives 0 pages
  // although "page" is still 1.
  sendJson(response, ordered_json{{"revision", found.revision},
                                  {"catalogue", browser.location()},
                                  {"colours", colours},
                                  {"total", found.page.total},
                                  {"page", page},
                                  {"page_size", kServePageSize},
                                  {"pages", (found.page.total + kServePageSize - 1) / kServePageSize},
                                  {"facets", facets},
                                  {"results", results}});
}

void CatalogueServer::State::image(const httplib::Request& request, httplib::Response& response) {
  plm_catalogue::ShownImage stored;
  std::uint64_t revision = 0;
  const std::int64_t key = keyOf(request);
  if (!browser.image(key, stored, revision))
    return sendError(response, 404, "no image " + std::to_string(key) + " in the catalogue");
  ordered_json main = ordered_json::array();
  // A main colour may have no percentage; it is then sent as null, so the field is there in either
  // case.
  for (const plm_toolkit::MainColour& share : stored.mainColours)
    main.push_back(
        {{"name", share.name}, {"percent", share.percent ? ordered_json(*share.percent) : ordered_json(nullptr)}});
  ordered_json counts = ordered_json::array();
  for (const plm_catalogue::ColourCount& count : stored.colourCounts)
    counts.push_back({{"name", count.name}, {"count", count.count}});
  ordered_json answer{{"revision", revision}, {"key", key}, {"file", stored.file.path}};
  // The key is present only when the stored image carries an error, so a client can test for the
  // field itself.
  if (!stored.error.empty()) answer["error"] = stored.error;
  answer["width"] = stored.width;
  answer["height"] = stored.height;
  answer["section"] = stored.section;
  answer["main_colours"] = main;
  answer["colour_counts"] = counts;
  sendJson(response, answer);
}

void CatalogueServer::State::thumbnail(const httplib::Request& request, httplib::Response& response) {
  int side = kServeThumbnailSide;
  if (request.has_param("size")) {
    const std::string size = request.get_param_value("size");
    if (size != "small" && size != "large") return sendError(response, 400, "'size' is small or large");
    if (size == "large") side = kServeLargeSide;
  }
  plm_catalogue::ShownImage stored;
  std::uint64_t revision = 0;
  const std::int64_t key = keyOf(request);
  if (!browser.image(key, stored, revision))
    return sendError(response, 404, "no image " + std::to_string(key) + " in the catalogue");
  // An image recorded with an error is answered here, before the cache is asked to decode it.
  if (!stored.error.empty()) return sendError(response, 404, "image " + std::to_string(key) + " could not be read");
  std::string why;
  // The shared pointer keeps the PNG bytes alive until they are copied into the response, even if
  // the cache drops its entry meanwhile. A null pointer means no preview, with the reason in why.
  const std::shared_ptr<const std::string> png = thumbnails.get(stored, side, why);
  if (!png) return sendError(response, 404, "no preview of image " + std::to_string(key) + ": " + why);
  // Unlike the JSON answers, a preview may be reused for a minute, so a page shown again need not
  // fetch its pictures; a changed image can therefore appear up to 60 seconds late.
  response.set_header("Cache-Control", "private, max-age=60");
  response.set_content(*png, "image/png");
}

void CatalogueServer::State::similarToImage(const httplib::Request& request, httplib::Response& response) {
  std::size_t top = 0;
  std::string why;
  if (!countParameter(request, "top", kDefaultNearest, kServeMostNearest, top, why))
    return sendError(response, 400, why);
  const std::int64_t key = keyOf(request);
  const plm_catalogue::SectionBrowse found = browser.similarToImage(key, top);
  if (!found.found)
    return sendError(response, 404, "image " + std::to_string(key) + " is no section picture of the catalogue");
  sendJson(response, ordered_json{{"revision", found.revision},
                                  {"query", {{"key", key}}},
                                  {"searchable", found.search.searchable},
                                  {"stale", found.search.stale},
                                  {"results", hitsJson(found)}});
}

void CatalogueServer::State::similarToUpload(const httplib::Request& request, httplib::Response& response) {
  std::size_t top = 0;
  std::string why;
  if (!countParameter(request, "top", kDefaultNearest, kServeMostNearest, top, why))
    return sendError(response, 400, why);
  // The cheap checks come before describeUpload(), so a bad "top" or an empty body never waits for
  // a decoding permit. Both give 400, while a body that arrived but cannot be read as a section
  // gives 422.
  if (request.body.empty()) return sendError(response, 400, "no section in the request's body");
  plm_shapesearch::SearchDescriptor descriptor;
  plm_shapesearch::OutlineDescriptor outline;
  std::string kind;
  if (!describeUpload(request.body, permits, descriptor, outline, kind, why)) return sendError(response, 422, why);
  // The permit was given back when describeUpload() returned, so the search does not hold up other
  // decoding.
  const plm_catalogue::SectionBrowse found = browser.similarTo(descriptor, outline, top);
  sendJson(response, ordered_json{{"revision", found.revision},
                                  {"query", {{"kind", kind}}},
                                  {"searchable", found.search.searchable},
                                  {"stale", found.search.stale},
                                  {"results", hitsJson(found)}});
}

CatalogueServer::CatalogueServer(std::unique_ptr<plm_catalogue::CatalogueStore> store)
    : _state(std::make_unique<State>(std::move(store))) {
  _state->route();
}

// Whoever called run() on another thread must see it return before the server is destroyed,
// because that call still uses the State freed here.
CatalogueServer::~CatalogueServer() { stop(); }

int CatalogueServer::bind(const std::string& host, int port, std::string& why) {
  // Cleared first so that a value left by an earlier call is not reported as the cause; if it is
  // still 0 after a failure, the general message is used. It is copied at once below, before other
  // calls can change it.
  errno = 0;
  const int bound =
      port == 0 ? _state->http.bind_to_any_port(host) : (_state->http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    const int error = errno;
    why = error == EADDRINUSE      ? "the port is taken (another server runs there?)"
          : error == EADDRNOTAVAIL ? "the address is not one of this machine's"
          : error == EACCES        ? "not allowed (ports below 1024 need privileges)"
          : error != 0             ? std::strerror(error)
                                   : "the address cannot be used";
    return -1;
  }
  // Reached only on success, so a failed bind leaves the earlier values alone. For port 0 the
  // recorded port is the one the system chose, which is what clients put in their Host header.
  _state->loopback = isLoopback(host);
  _state->boundHost = host;
  _state->port = bound;
  return bound;
}

// Needs a successful bind() first, as it listens on the socket opened there.
bool CatalogueServer::run() { return _state->http.listen_after_bind(); }

void CatalogueServer::stop() { _state->http.stop(); }

std::size_t CatalogueServer::thumbnailsMade() const { return _state->thumbnails.made(); }

}  // namespace plm_cli
