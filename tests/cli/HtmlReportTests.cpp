// The colour report's pages and previews, without a browser.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HtmlChecker.h"
#include "HtmlReport.h"
#include "TestSupport.h"
#include "Thumbnail.h"
#include "VyxPixelImage.h"

namespace {

using plm_cli::HtmlReport;
using plm_cli::ReportEntry;

// Writes reports into temporary folders through add and finish, then reads the pages back as bytes
// and checks their structure, links and number. Entries carry previews from the real thumbnail
// code, so the image sources on the pages are true data URIs. The preview itself is tested by
// decoding its base64 and PNG again and looking at single pixels.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pixel counts agree with each other: 100 processed and 4 background make 104. The picture is
// a separate 4 x 3 block of one grey, 36 bytes, there only to give a valid preview.
ReportEntry entry(const std::string& path) {
  ReportEntry e;
  e.path = path;
  e.colours = {{"red", 56, plm_toolkit::Rgb8{200, 30, 30}}, {"grey", 9, plm_toolkit::Rgb8{128, 128, 128}}};
  e.pixels = 104;
  e.processedPixels = 100;
  e.backgroundPixels = 4;
  const std::vector<unsigned char> rgb(4 * 3 * 3, 200);
  const plm_cli::Thumbnail thumbnail = plm_cli::makeThumbnail(rgb.data(), 4, 3, 3);
  e.thumbnailUri = thumbnail.dataUri;
  e.thumbnailWidth = thumbnail.width;
  e.thumbnailHeight = thumbnail.height;
  return e;
}

}  // namespace

TEST(HtmlReport, PagesParseAndHoldOneEntryPerImage) {
  struct Case {
    size_t images;
    size_t perPage;
    std::vector<size_t> entriesOnPages;
  };
  // Seven images at three a page give 3, 3 and 1. No images still give one page, and exactly three
  // must not leave an empty second page.
  const Case kCases[] = {{0, 3, {0}}, {1, 3, {1}}, {3, 3, {3}}, {7, 3, {3, 3, 1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.images) + " images");
    plm_test::TempDir dir;
    const std::string path = dir.file("report.html");
    {
      HtmlReport report(path, "background: border <tolerance 24>", c.perPage);
      std::string error;
      for (size_t i = 0; i < c.images; ++i) {
        // The second name holds characters that are markup in HTML, and the third entry carries an
        // error; both must still count as one figure each.
        ReportEntry e = entry(i == 1 ? "a <b> & \"c\".png" : "shot" + std::to_string(i) + ".png");
        if (i == 2) e.error = "cannot read image 'shot2.png': not a PNG or JPEG file";
        ASSERT_TRUE(report.add(e, error)) << error;
      }
      ASSERT_TRUE(report.finish(error)) << error;
    }
    size_t pages = 0;
    // Counts every regular file in the folder, so a leftover beside the pages fails the test as a
    // missing page does.
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) pages += file.is_regular_file();
    ASSERT_EQ(pages, c.entriesOnPages.size());
    for (size_t page = 0; page < c.entriesOnPages.size(); ++page) {
      const std::string html = slurp(HtmlReport::pagePath(path, page + 1));
      const plm_test::HtmlCheck check = plm_test::checkHtml(html);
      ASSERT_TRUE(check.wellFormed) << check.problem;
      EXPECT_EQ(check.figureClasses.size(), c.entriesOnPages[page]);
      for (const std::string& source : check.imageSources) EXPECT_EQ(source.rfind("data:image/png;base64,", 0), 0u);
      EXPECT_NE(html.find("background: border &lt;tolerance 24&gt;"), std::string::npos);
      // The link to the next page has to be on each page but the last; page counts from 0 here,
      // while pagePath counts from 1.
      EXPECT_EQ(html.find("next page") != std::string::npos, page + 1 < c.entriesOnPages.size());
    }
  }
}

TEST(HtmlReport, PagesAreNamedAfterTheReport) {
  EXPECT_EQ(HtmlReport::pagePath("out/report.html", 1), "out/report.html");
  EXPECT_EQ(HtmlReport::pagePath("out/report.html", 2), "out/report-2.html");
  // A dot in a folder's name or at the start of the file name begins no extension, so the number
  // goes at the end.
  EXPECT_EQ(HtmlReport::pagePath("out.d/report", 3), "out.d/report-3");
  EXPECT_EQ(HtmlReport::pagePath(".report", 2), ".report-2");
}

TEST(HtmlReport, AFolderThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
  plm_test::TempDir dir;
  HtmlReport report(dir.file("missing/report.html"), "");
  std::string error;
  // The constructor has no way to return an error, so the first add reports it, and finish must
  // fail afterwards too.
  EXPECT_FALSE(report.add(entry("a.png"), error));
  EXPECT_EQ(error.rfind("cannot write the report '" + dir.file("missing/report.html") + "': ", 0), 0u) << error;
  EXPECT_FALSE(report.finish(error));
}

TEST(Thumbnail, ScalesDownByAveragingAndReadsBack) {
  // 300 x 200, left half red, right half blue: the preview is 120 x 80 with
  // the same halves.
  std::vector<unsigned char> rgb;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      rgb.insert(rgb.end(),
                 {static_cast<unsigned char>(x < 150 ? 255 : 0), 0, static_cast<unsigned char>(x < 150 ? 0 : 255)});
  // The scale is 120 / 300, which makes the height 200 * 120 / 300 = 80. The colours meet at 150 /
  // 2.5 = 60, between two preview pixels, so averaging mixes none of them.
  const plm_cli::Thumbnail thumbnail = plm_cli::makeThumbnail(rgb.data(), 300, 200, 3);
  EXPECT_EQ(thumbnail.width, 120);
  EXPECT_EQ(thumbnail.height, 80);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(thumbnail.dataUri.rfind(prefix, 0), 0u);
  // Decode the base64 by hand and read the PNG back.
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> png;
  unsigned bits = 0, buffer = 0;
  for (size_t i = prefix.size(); i < thumbnail.dataUri.size() && thumbnail.dataUri[i] != '='; ++i) {
    // Each digit adds six bits, and a byte is taken once eight are there. For "TW", 19 and 22 give
    // 1238 in twelve bits; shifted right by four that is 77, 'M'. Used bits stay above and are cut
    // off by the cast.
    buffer = (buffer << 6) | static_cast<unsigned>(digits.find(thumbnail.dataUri[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      png.push_back(static_cast<unsigned char>(buffer >> bits));
    }
  }
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(png.data(), png.size(), nullptr);
  ASSERT_NE(image, nullptr);
  int width = 0, height = 0;
  image->GetSize(width, height);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 80);
  const unsigned char* p = image->GetPixels();
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[2], 0);
  // The blue byte of the last pixel, row 79 and column 119: index 28799 of 28800.
  EXPECT_EQ(p[(79 * 120 + 119) * 3 + 2], 255);
  image->Release();

  EXPECT_EQ(plm_cli::base64({'M', 'a', 'n'}), "TWFu");
  EXPECT_EQ(plm_cli::base64({'M', 'a'}), "TWE=");
  EXPECT_EQ(plm_cli::base64({'M'}), "TQ==");
  // A picture already smaller than the preview keeps its size and is not enlarged.
  EXPECT_EQ(plm_cli::makeThumbnail(rgb.data(), 2, 1, 3).width, 2);
}

TEST(HtmlReport, LinksBetweenPagesAreUrlEncoded) {
  plm_test::TempDir dir;
  const std::string path = dir.file("shop #1 100%.html");
  {
    HtmlReport report(path, "", 1);
    std::string error;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(report.add(entry("shot.png"), error)) << error;
    ASSERT_TRUE(report.finish(error)) << error;
  }
  // The middle of three pages is the one with links both ways.
  const std::string second = slurp(HtmlReport::pagePath(path, 2));
  // Unencoded, '#' would start a fragment and '%' an escape, and the link would lead elsewhere. It
  // holds the file name only, without the folder.
  EXPECT_NE(second.find("href=\"shop%20%231%20100%25.html\">previous page"), std::string::npos) << second;
  EXPECT_NE(second.find("href=\"shop%20%231%20100%25-3.html\">next page"), std::string::npos) << second;
  EXPECT_EQ(plm_cli::urlEncodedName("a\"<b>&\xc3\xa9.html"), "a%22%3Cb%3E%26%C3%A9.html");
}

TEST(HtmlReport, AReportIntoADeviceIsOnePageThere) {
  HtmlReport report("/dev/null", "", 1);
  std::string error;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(report.add(entry("shot.png"), error)) << error;
  ASSERT_TRUE(report.finish(error)) << error;
  struct stat info;
  // At one entry a page, three entries would normally need a second file, whose name would be
  // /dev/null-2.
  EXPECT_NE(stat("/dev/null-2", &info), 0);
}
