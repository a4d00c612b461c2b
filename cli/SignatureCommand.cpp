// `plmimage signature` and `plmimage similar`: the shape signatures of section
// images, and section images ranked by how near their signatures lie to a
// query's.
//
// Signatures come from the library (drop2DSignatureKRV), as text; distances
// are L1 distances between the numbers of two texts. When the library gives
// no signature for a file, the file is opened again here to say why.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "PLMImageProfile.h"
#include "ParallelWork.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace plm_cli {

namespace {

// What drop2DSignatureKRV accepts: images read back with four bytes a
// pixel, and sizes that fit its descriptor.
constexpr int kSectionBitsPerPixel = 32;
constexpr int kLargestSectionSide = 65535;
constexpr const char* kSectionExtension = ".png";
constexpr const char* kOutputSeparator = "\t";
constexpr const char* kDistanceFormat = "%.6f";
constexpr int kJsonIndent = 2;

struct FileSignature {
  bool ok = false;
  std::string text;            // the library's signature text
  std::vector<double> values;  // its numbers
  std::string error;           // when not ok: "cannot read image 'a.png': why"
};

void reportError(const std::string& message) {
  // Keep the order of the two streams when both go to one terminal or file.
  std::fflush(stdout);
  std::fprintf(stderr, "plmimage: %s\n", message.c_str());
}

void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::vector<double> numbersOf(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) numbers.push_back(std::strtod(word.c_str(), nullptr));
  return numbers;
}

// Why the library gave no signature for the file: it says nothing itself.
std::string whyNoSignature(const std::string& path) {
  VyxString reason;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &reason);
  if (!image) return reason.ConvertToChar();
  const int bits = image->GetBitsPerPixel();
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  image->Release();
  if (bits != kSectionBitsPerPixel)
    return "not a section image: " + std::to_string(bits) + " bits per pixel, not " +
           std::to_string(kSectionBitsPerPixel) + " (sections are saved with mode 1)";
  if (width > kLargestSectionSide || height > kLargestSectionSide)
    return "wider or higher than " + std::to_string(kLargestSectionSide) + " pixels";
  return "no signature: no dark pixel to describe, or Signature2D* parameters out of range";
}

FileSignature signatureOfFile(const PLMImageProfile& profile, const std::string& path) {
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), VyxUnicodeString(""), VyxUnicodeString(""), labels,
                             signatures);
  FileSignature result;
  if (signatures.Size() == 0) {
    result.error = "cannot read image '" + path + "': " + whyNoSignature(path);
    return result;
  }
  result.ok = true;
  result.text = signatures[0].ConvertToChar();
  result.values = numbersOf(result.text);
  return result;
}

// One profile per worker, reused for its files.
class SignatureWorker {
 public:
  SignatureWorker(const std::vector<std::string>& paths, std::vector<FileSignature>& results)
      : _paths(paths), _results(results) {}
  void operator()(size_t index) { _results[index] = signatureOfFile(_profile, _paths[index]); }

 private:
  const std::vector<std::string>& _paths;
  std::vector<FileSignature>& _results;
  PLMImageProfile _profile;
};

std::vector<FileSignature> signaturesInParallel(const std::vector<std::string>& paths) {
  std::vector<FileSignature> results(paths.size());
  ProgressBar progress(paths.size());
  runInParallel(
      paths.size(), [&] { return SignatureWorker(paths, results); }, &progress);
  return results;
}

// Missing numbers count as 0, though signatures made in one process always
// have the same length.
double l1Distance(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    sum += std::abs((i < a.size() ? a[i] : 0.0) - (i < b.size() ? b[i] : 0.0));
  return sum;
}

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string formatDistance(double distance) {
  char text[64];
  std::snprintf(text, sizeof text, kDistanceFormat, distance);
  return text;
}

// ---- signature ---------------------------------------------------------

struct SignatureOptions {
  std::vector<std::string> images;
  std::vector<std::string> labels;
  bool json = false;
};

int runSignature(const SignatureOptions& options) {
  if (!options.labels.empty() && options.labels.size() != options.images.size())
    throw CLI::ValidationError("--label", "give one label per IMAGE (" + std::to_string(options.images.size()) +
                                              " images, " + std::to_string(options.labels.size()) + " labels)");
  const std::vector<FileSignature> results = signaturesInParallel(options.images);
  bool failed = false;
  nlohmann::json document = nlohmann::json::array();
  std::string text;
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i].ok) {
      reportError(results[i].error);
      failed = true;
      continue;
    }
    const std::string label = options.labels.empty() ? fileNameOf(options.images[i]) : options.labels[i];
    if (options.json)
      document.push_back({{"file", options.images[i]},
                          {"label", label},
                          {"signature", results[i].text},
                          {"values", results[i].values}});
    else
      text += label + kOutputSeparator + results[i].text + "\n";
  }
  writeOut(options.json ? document.dump(kJsonIndent) + "\n" : text);
  std::fflush(stdout);
  return failed ? kExitInputFailed : kExitOk;
}

// ---- similar -----------------------------------------------------------

struct SimilarOptions {
  std::string query;
  std::vector<std::string> images;
  int top = 0;  // 0: all
  bool json = false;
};

bool hasSectionExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == kSectionExtension;
}

// The PNG files of a folder, by name; other files are not section images.
std::vector<std::string> sectionFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && hasSectionExtension(entry.path())) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The files to rank: folders opened, the query itself left out.
std::vector<std::string> candidatesFor(const SimilarOptions& options) {
  std::vector<std::string> candidates;
  for (const std::string& image : options.images) {
    std::error_code error;
    const std::vector<std::string> files =
        std::filesystem::is_directory(image, error) ? sectionFilesIn(image) : std::vector<std::string>{image};
    for (const std::string& file : files)
      if (!sameFile(file, options.query)) candidates.push_back(file);
  }
  return candidates;
}

struct Ranked {
  std::string file;
  double distance;
};

void printRanking(const SimilarOptions& options, const std::vector<Ranked>& ranking) {
  if (options.json) {
    nlohmann::json results = nlohmann::json::array();
    for (const Ranked& r : ranking) results.push_back({{"file", r.file}, {"distance", r.distance}});
    const nlohmann::json document = {{"query", options.query}, {"results", results}};
    writeOut(document.dump(kJsonIndent) + "\n");
    return;
  }
  std::string text;
  for (const Ranked& r : ranking) text += formatDistance(r.distance) + kOutputSeparator + r.file + "\n";
  writeOut(text);
}

int runSimilar(const SimilarOptions& options) {
  const std::vector<std::string> candidates = candidatesFor(options);
  if (candidates.empty()) {
    reportError("no section images to compare with '" + options.query + "'");
    return kExitInputFailed;
  }
  // The query's signature is worked out with the others, as job 0.
  std::vector<std::string> paths{options.query};
  paths.insert(paths.end(), candidates.begin(), candidates.end());
  const std::vector<FileSignature> results = signaturesInParallel(paths);
  if (!results[0].ok) {
    reportError(results[0].error);
    return kExitInputFailed;
  }
  bool failed = false;
  std::vector<Ranked> ranking;
  for (size_t i = 1; i < results.size(); ++i) {
    if (!results[i].ok) {
      reportError(results[i].error);
      failed = true;
      continue;
    }
    ranking.push_back({paths[i], l1Distance(results[0].values, results[i].values)});
  }
  // Equal distances keep the order of the input.
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const Ranked& a, const Ranked& b) { return a.distance < b.distance; });
  if (options.top > 0 && ranking.size() > static_cast<size_t>(options.top)) ranking.resize(options.top);
  printRanking(options, ranking);
  std::fflush(stdout);
  return failed ? kExitInputFailed : kExitOk;
}

}  // namespace

void addSignatureCommands(CLI::App& app, int& exitCode) {
  auto signature = std::make_shared<SignatureOptions>();
  CLI::App* signatureCommand =
      app.add_subcommand("signature", "Print the shape signature of section images, one line each: label, tab, values");
  signatureCommand->add_option("IMAGE", signature->images, "Section images (PNG saved with mode 1)")->required();
  signatureCommand
      ->add_option("--label", signature->labels, "Label of an image, once per IMAGE in order (default: its file name)")
      ->type_name("TEXT")
      ->allow_extra_args(false);  // each --label takes one word, leaving the images alone
  signatureCommand->add_flag("--json", signature->json, "Write the signatures as one JSON array");
  signatureCommand->callback([signature, &exitCode] { exitCode = runSignature(*signature); });

  auto similar = std::make_shared<SimilarOptions>();
  CLI::App* similarCommand = app.add_subcommand(
      "similar", "Rank section images by the L1 distance of their signatures to the query's, nearest first");
  similarCommand->add_option("QUERY", similar->query, "The section image to compare with")->required();
  similarCommand->add_option("IMAGE", similar->images, "Section images, or folders of them (their PNG files)")
      ->required();
  CLI::Option* top = similarCommand->add_option("--top", similar->top, "Print only the K nearest")->type_name("K");
  similarCommand->add_flag("--json", similar->json, "Write the ranking as JSON");
  similarCommand->callback([similar, top, &exitCode] {
    if (top->count() > 0 && similar->top < 1) throw CLI::ValidationError("--top", "K must be at least 1");
    exitCode = runSimilar(*similar);
  });
}

}  // namespace plm_cli
