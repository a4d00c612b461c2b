/*
 * Turns a ranking into the complete output text, either tab-separated lines or one indented JSON
 * document, and returns it without writing anything itself.
 */
#include "SimilarOutput.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "JsonOutput.h"
#include "NameText.h"

namespace plm_cli {

namespace {

constexpr const char* kOutputSeparator = "\t";
constexpr const char* kDistanceFormat = "%.6f";
constexpr int kJsonIndent = 2;

std::string formatDistance(double distance) {
  // snprintf never writes past the buffer: a number longer than 63 characters is cut there and
  // still null-terminated.
  char text[64];
  std::snprintf(text, sizeof text, kDistanceFormat, distance);
  return text;
}

}  // namespace

std::string similarRankingText(const std::string& query, const std::vector<RankedFile>& ranking, bool json) {
  if (json) {
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    // The distance goes in as a number, so the JSON does not get formatDistance's rounding to six
    // decimals.
    for (const RankedFile& r : ranking) results.push_back({{"distance", r.distance}, {"file", r.file}});
    const nlohmann::ordered_json document = {{"query", query}, {"results", results}};
    return jsonText(document, kJsonIndent) + "\n";
  }
  std::string text;
  for (const RankedFile& r : ranking) text += formatDistance(r.distance) + kOutputSeparator + nameLine(r.file);
  return text;
}

}  // namespace plm_cli
