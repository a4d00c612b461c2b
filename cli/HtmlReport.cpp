/*
 * Writes the colour report as a series of HTML pages, each entry going to the file as soon as it
 * arrives. add() opens a page when none is open and closes a full one first, so a page ends only
 * once a further entry has proved that another will follow. finish() closes the last page, opening
 * an empty one if nothing was added. An open page is a non-null _file, which closePage() commits
 * and releases. Any write failure sets _failed for good, and after that add() and finish() return
 * false without touching the error text.
 */
#include "HtmlReport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "VyxOutputFile.h"

namespace plm_cli {

namespace {

// Copied into the head of each page, so no page needs a stylesheet beside it. The class names must
// match those written by entryHtml().
constexpr const char* kStyle =
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222;background:#fafafa}"
    "h1{font-size:1.3em;margin:0 0 .2em}header p,footer p{margin:.2em 0;color:#555}"
    "main{display:grid;grid-template-columns:repeat(auto-fill,minmax(260px,1fr));gap:12px;margin:1em 0}"
    ".entry{margin:0;padding:10px;background:#fff;border:1px solid #ddd;border-radius:6px}"
    ".entry img{display:block;margin:0 auto 6px;max-width:100%;height:auto;"
    "background:repeating-conic-gradient(#eee 0 25%,#fff 0 50%) 0 0/12px 12px}"
    ".entry figcaption{font-size:12px;word-break:break-all;color:#333}"
    ".bar{display:flex;height:22px;margin:6px 0 4px;border-radius:3px;overflow:hidden;background:#eee}"
    ".bar span{display:block;white-space:nowrap;overflow:hidden;font-size:11px;line-height:22px;padding:0 3px}"
    ".shares{font-size:12px;margin:0}.counts{font-size:11px;color:#666;margin:2px 0 0}"
    ".error{color:#a00;font-size:12px}";

// Its luma is 128000, below the limit in textColourOn(), so labels on it are white.
constexpr plm_toolkit::Rgb8 kNoSwatch{128, 128, 128};

// The buffer holds exactly '#', six digits and the closing NUL: {255, 128, 0} gives "#ff8000".
std::string hexColour(const plm_toolkit::Rgb8& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

// Dark text on light colours, light text on dark ones.
const char* textColourOn(const plm_toolkit::Rgb8& colour) {
  // The weights add up to 1000, so the sum runs from 0 to 255000 and the limit lies at 140 of 255.
  // Yellow (255, 255, 0) gives 225930 and takes black text; pure red gives 76245 and takes white.
  const int luma = 299 * colour.r + 587 * colour.g + 114 * colour.b;
  return luma > 140000 ? "#000" : "#fff";
}

std::string entryHtml(const ReportEntry& entry) {
  std::string html = "<figure class=\"entry\">";
  if (!entry.thumbnailUri.empty()) {
    html += "<img loading=\"lazy\" decoding=\"async\" alt=\"\" width=\"" + std::to_string(entry.thumbnailWidth) +
            "\" height=\"" + std::to_string(entry.thumbnailHeight) + "\" src=\"" + entry.thumbnailUri + "\">";
  }
  html += "<figcaption>" + htmlEscaped(entry.path) + "</figcaption>";
  // An image that could not be read ends here, with its path and the reason but no bar or counts.
  if (!entry.error.empty()) return html + "<p class=\"error\">" + htmlEscaped(entry.error) + "</p></figure>\n";
  html += "<div class=\"bar\">";
  std::string shares;
  for (const plm_toolkit::MainColour& colour : entry.colours) {
    const std::string share = plm_toolkit::shareText(colour.percent);
    // Escaped once here, because the label goes both into a quoted title attribute and into
    // element text.
    const std::string label = htmlEscaped(colour.name) + (colour.percent ? " " + share + "%" : "");
    shares += (shares.empty() ? "" : ", ") + label;
    // Such a colour is already named in the line of shares; it only gets no segment in the bar.
    if (!colour.percent) continue;
    const plm_toolkit::Rgb8 swatch = colour.swatch.value_or(kNoSwatch);
    html += "<span style=\"width:" + share + "%;background:" + hexColour(swatch) + ";color:" + textColourOn(swatch) +
            "\" title=\"" + label + "\">" + label + "</span>";
  }
  html += "</div><p class=\"shares\">" + shares + "</p>";
  html += "<p class=\"counts\">" + std::to_string(entry.processedPixels) + " of " + std::to_string(entry.pixels) +
          " pixels counted, " + std::to_string(entry.backgroundPixels) + " background</p></figure>\n";
  return html;
}

// The pages of a report lie in one folder, so the links between them need only the name and still
// work when the folder is moved.
std::string fileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Escaping both kinds of quote makes the result fit for quoted attributes as well as element text.
// Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string htmlEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string urlEncodedName(const std::string& name) {
  std::string encoded;
  char escaped[4];
  for (const char c : name) {
    // Where char is signed, a byte from 0x80 up would otherwise reach the format as a negative int
    // and print as FFFFFFC3 rather than C3. With the conversion, C3 A9 becomes "%C3%A9".
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '_' || byte == '~') {
      encoded += c;
    } else {
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      encoded += escaped;
    }
  }
  return encoded;
}

std::string HtmlReport::pagePath(const std::string& path, size_t page) {
  if (page <= 1) return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A leading dot starts a hidden file's name, not an extension.
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The dot must lie beyond the first character of the name. Page 2 of "out/report.html" is
  // "out/report-2.html", but for "out.d/report" the dot belongs to the folder, which gives
  // "out.d/report-2".
  const bool hasExtension = dot != std::string::npos && dot > nameStart;
  const std::string suffix = "-" + std::to_string(page);
  return hasExtension ? path.substr(0, dot) + suffix + path.substr(dot) : path + suffix;
}

// A page size of zero is taken as one: add() compares for equality after counting at least one
// entry, so zero would never end a page.
HtmlReport::HtmlReport(std::string path, std::string settings, size_t entriesPerPage)
    : _path(std::move(path)), _settings(std::move(settings)), _entriesPerPage(entriesPerPage ? entriesPerPage : 1) {
  // A report into a device or FIFO is one page there: its further pages
  // would be new files beside it (/dev/null-2).
  struct stat info;
  // A path that does not exist yet fails stat() and keeps its paging. Links are followed, so a
  // link to a device counts as the device.
  if (::stat(_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) _entriesPerPage = SIZE_MAX;
}

// Defined here because destroying _file needs the complete VyxOutputFile, which the header only
// declares.
HtmlReport::~HtmlReport() = default;

// Needs an open page. The message is built before the reset, since the reason comes from the file
// object that the reset destroys.
bool HtmlReport::write(const std::string& text, std::string& error) {
  if (_file->Write(text.data(), text.size())) return true;
  error = "cannot write the report '" + pagePath(_path, _page) + "': " + std::strerror(_file->Error());
  _file.reset();
  _failed = true;
  return false;
}

// The page number moves on first, so the file name, the headings and the link back all refer to
// the new page.
bool HtmlReport::openPage(std::string& error) {
  ++_page;
  _onPage = 0;
  const std::string page = pagePath(_path, _page);
  _file = std::make_unique<VyxOutputFile>(page.c_str());
  if (!_file->IsOpen()) {
    error = "cannot write the report '" + page + "': " + std::strerror(_file->Error());
    _file.reset();
    _failed = true;
    return false;
  }
  std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Colours";
  if (_page > 1) head += ", page " + std::to_string(_page);
  head += "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<header><h1>Main colours";
  if (_page > 1) head += ", page " + std::to_string(_page);
  head += "</h1><p>" + htmlEscaped(_settings) + "</p>";
  if (_page > 1)
    head += "<p><a href=\"" + htmlEscaped(urlEncodedName(fileName(pagePath(_path, _page - 1)))) +
            "\">previous page</a></p>";
  head += "</header>\n<main>\n";
  return write(head, error);
}

// `more` adds the link to the next page; add() passes true only while it holds an entry that will
// open that page.
bool HtmlReport::closePage(bool more, std::string& error) {
  std::string foot = "</main>\n<footer><p>";
  // With 1000 entries a page and 1500 in all, the second page closes with _entries 1500 and
  // _onPage 500, so it shows images 1001 to 1500.
  const size_t first = _entries - _onPage + 1;
  foot += _onPage == 0 ? std::string("No images.")
                       : "Images " + std::to_string(first) + " to " + std::to_string(_entries) + ".";
  if (_page > 1)
    foot += " <a href=\"" + htmlEscaped(urlEncodedName(fileName(pagePath(_path, _page - 1)))) + "\">previous page</a>";
  if (more)
    foot += " <a href=\"" + htmlEscaped(urlEncodedName(fileName(pagePath(_path, _page + 1)))) + "\">next page</a>";
  foot += "</p></footer>\n</body>\n</html>\n";
  if (!write(foot, error)) return false;
  const bool committed = _file->Commit();
  // Read after Commit(), so that it covers a failure there, and before the file is released. EIO
  // stands in below when no reason is given.
  const int why = _file->Error();
  _file.reset();
  if (!committed) {
    error = "cannot write the report '" + pagePath(_path, _page) + "': " + std::strerror(why ? why : EIO);
    _failed = true;
    return false;
  }
  return true;
}

// Closing a full page leaves _file null, so the next test opens the following page for this entry.
bool HtmlReport::add(const ReportEntry& entry, std::string& error) {
  if (_failed) return false;
  if (_file && _onPage == _entriesPerPage && !closePage(true, error)) return false;
  if (!_file && !openPage(error)) return false;
  ++_onPage;
  ++_entries;
  return write(entryHtml(entry), error);
}

// Call it once, after the last add(): it leaves no page open, so another call would begin a new
// one.
bool HtmlReport::finish(std::string& error) {
  if (_failed) return false;
  if (!_file && !openPage(error)) return false;
  return closePage(false, error);
}

}  // namespace plm_cli
