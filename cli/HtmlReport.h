// `plmimage colours --html REPORT.html`: one self-contained page per
// thousand images (REPORT.html, REPORT-2.html, ...), each entry a preview,
// the image's main colours as a share bar with names and percentages, and
// its pixel counts. Entries are written as they come, so nothing per image
// is kept; each page is written as `section -o` writes its pictures: beside
// its name and renamed into place when it is complete, its mode and owner
// kept, a device or FIFO written into.
#ifndef PLM_CLI_HTML_REPORT_H
#define PLM_CLI_HTML_REPORT_H

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MainColour.h"

class VyxOutputFile;

namespace plm_cli {

constexpr size_t kEntriesPerPage = 1000;

struct ReportEntry {
  std::string path;
  std::string error;                             // set for an image that could not be read
  std::vector<plm_toolkit::MainColour> colours;  // one without a swatch is shown in mid grey
  int pixels = 0;
  int processedPixels = 0;
  int backgroundPixels = 0;
  std::string thumbnailUri;
  int thumbnailWidth = 0;
  int thumbnailHeight = 0;
};

class HtmlReport {
 public:
  // `settings` describes the run for the page heading ("background: border,
  // tolerance 24; table: predefined").
  HtmlReport(std::string path, std::string settings, size_t entriesPerPage = kEntriesPerPage);
  ~HtmlReport();
  HtmlReport(const HtmlReport&) = delete;
  HtmlReport& operator=(const HtmlReport&) = delete;

  // False, with `error` set, when a page cannot be written; later calls
  // then do nothing.
  bool add(const ReportEntry& entry, std::string& error);
  // Completes the last page (an empty report is one page saying so).
  bool finish(std::string& error);

  // The file of page `page` (1 for the first) of a report written to `path`.
  static std::string pagePath(const std::string& path, size_t page);

 private:
  bool openPage(std::string& error);
  bool closePage(bool more, std::string& error);
  bool write(const std::string& text, std::string& error);

  std::string _path;
  std::string _settings;
  size_t _entriesPerPage;
  size_t _page = 0;
  size_t _onPage = 0;
  size_t _entries = 0;
  // Written as `section -o` writes its pictures (VyxOutputFile.h).
  std::unique_ptr<VyxOutputFile> _file;
  bool _failed = false;
};

// The text with &, <, >, " and ' written as character references.
std::string htmlEscaped(const std::string& text);

// A file name as a relative link: every byte but letters, digits and
// -._~ percent-encoded ("shop #1 100%.html" -> "shop%20%231%20100%25.html").
std::string urlEncodedName(const std::string& name);

}  // namespace plm_cli

#endif
