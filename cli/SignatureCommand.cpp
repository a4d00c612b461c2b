// `plmimage signature` and `plmimage similar`: the shape signatures of section
// images, and section images ranked by how near their signatures lie to a
// query's.
//
// Signatures come from the library, as the text drop2DSignatureKRV gives;
// when it gives none for a file, the same reading of the file says why.
// `similar` compares search descriptors instead (SimilarSearch.h): fixed
// orders whatever the environment, and their phases as well.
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

#include "CatalogueCommands.h"
#include "CommandContext.h"
#include "CommandHelp.h"
#include "Commands.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "NameText.h"
#include "PLMImageProfile.h"
#include "PLMSignatureRefusal.h"
#include "ParallelMap.h"
#include "SignatureNumbers.h"
#include "SimilarOutput.h"
#include "SimilarSearch.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxUnicodeString.h"

namespace plm_cli {

namespace {

constexpr const char* kOutputSeparator = "\t";

// Picks the word by the count: 1 gives "1 image", while 0 and 3 give "0 images" and "3 images".
std::string countOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct FileSignature {
  bool ok = false;
  std::string text;            // the library's signature text
  std::vector<double> values;  // its numbers
  std::string error;           // when not ok: "cannot read image 'a.png': why"
  // Judged from the text of the error, so rewording the reasons can change what this answers. As a
  // friend defined inside the class, it is found only through an argument of this type.
  friend bool ranOutOfMemory(const FileSignature& result) { return !result.ok && isOutOfMemoryReason(result.error); }
};

// Signature2D* variables the descriptor cannot use would fail every image
// alike: said once, before any is read.
bool parametersRefused(const CommandContext& context) {
  VyxUnicodeString reason;
  if (!PLMSignatureParametersRefused(reason)) return false;
  context.reportError(reason.ConvertToChar());
  return true;
}

// The signature drop2DSignatureKRV gives, or the library's reason for giving
// none, from one reading of the file.
FileSignature signatureOfFile(const std::string& path) {
  VyxUnicodeString signature;
  VyxUnicodeString reason;
  FileSignature result;
  if (!PLMSignatureOfFile(VyxUnicodeString(path.c_str()), signature, reason)) {
    result.error = "cannot read image '" + path + "': " + reason.ConvertToChar();
    return result;
  }
  result.ok = true;
  result.text = signature.ConvertToChar();
  // Read back from the text, so the numbers and the text written for one file come from the same
  // signature.
  result.values = plm_catalogue::signatureDoubles(result.text);
  return result;
}

// Builds the same wording as signatureOfFile for an input that did not get that far, so the user
// sees one form of message whichever step failed.
FileSignature failedSignature(const std::string& path, const std::string& reason) {
  FileSignature result;
  result.error = "cannot read image '" + path + "': " + reason;
  return result;
}

// Works on each input by its path; an input the reading found a problem
// with fails with that reason, unread.
template <typename Result>
class PathWorker {
 public:
  using Work = Result (*)(const std::string& path);
  using Fail = Result (*)(const std::string& path, const std::string& reason);
  // Keeps a pointer to the inputs, not a copy, so they must outlive the worker.
  PathWorker(const CommandInputs& inputs, Work work, Fail fail) : _inputs(&inputs), _work(work), _fail(fail) {}
  Result operator()(size_t index) const {
    const std::string& path = _inputs->path(index);
    if (const std::string* why = _inputs->problem(index)) {
      Result failed = _fail(path, *why);
      // For a failed list the reason stands alone, replacing the "cannot read image" wording that
      // `_fail` put round it.
      if (_inputs->isFailedList(index)) failed.error = *why;
      return failed;
    }
    return _work(path);
  }

 private:
  const CommandInputs* _inputs;
  Work _work;
  Fail _fail;
};

// `work` of each section image of `inputs`, handed to `emit(index, result)`
// in order.
template <typename Result, typename Emit>
void mapSectionImages(const CommandContext& context, CommandInputs& inputs, Result (*work)(const std::string&),
                      Result (*fail)(const std::string&, const std::string&), Emit emit) {
  // The lambdas below hold the inputs and the two functions by reference, so none of them may be
  // kept after this call returns. The weight and the memory of an item are looked up by its index,
  // from the file at that path.
  MapPlan plan;
  plan.weight = [&](size_t index) { return fileWeight(inputs.path(index)); };
  plan.memory = [&](size_t index) { return imageMemory(inputs.path(index), kSignatureBytesPerPixel); };
  parallelMapOver(
      context, inputs, plan, [&] { return PathWorker<Result>(inputs, work, fail); },
      [&](size_t index, const std::string& reason) { return fail(inputs.path(index), reason); }, emit);
}

// "pictures/beam.png" gives "beam.png"; this is the label of an image when none was given.
std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// ---- signature ---------------------------------------------------------

struct SignatureOptions {
  // `json` and `jsonl` are not both set, since the flags exclude each other when the command line
  // is parsed.
  InputSources sources;
  std::vector<std::string> labels;
  bool json = false;
  bool jsonl = false;
};

int runSignature(const CommandContext& context, const SignatureOptions& options) {
  // IMAGE cannot be marked as required on the option itself, because --files-from may supply the
  // inputs instead; so the check is made here, once both are known.
  if (options.sources.arguments.empty() && options.sources.filesFrom.empty()) throw CLI::RequiredError("IMAGE");
  // Without labels to pair with them, the inputs are read as the work goes,
  // so that a batch of any size keeps only those near the work.
  // Labels are paired with the inputs, which are then counted first.
  std::unique_ptr<CommandInputs> inputs;
  if (options.labels.empty()) {
    inputs.reset(new InputStream(options.sources, InputKind::kSectionImage));
  } else {
    std::unique_ptr<InputList> list(new InputList(expandInputs(options.sources, InputKind::kSectionImage)));
    // Counted after folders are expanded, so a folder of 3 images needs 3 labels; with 2 the
    // message ends in "(3 images, 2 labels)". Going on with too few would read past the end of the
    // labels in emit.
    if (options.labels.size() != list->size())
      throw CLI::ValidationError("--label", "give one label per image (" + countOf(list->size(), "image", "images") +
                                                ", " + countOf(options.labels.size(), "label", "labels") + ")");
    inputs = std::move(list);
  }
  if (parametersRefused(context)) return kExitInputFailed;
  // One bad image does not end the run: its error is reported, the others are still written, and
  // the exit code tells of the failure at the end.
  bool failed = false;
  JsonArrayText array;
  auto emit = [&](size_t i, FileSignature&& result) {
    if (!result.ok) {
      context.reportError(result.error);
      failed = true;
      return;
    }
    const std::string& file = inputs->path(i);
    // The index is that of the input, not of the output line, so a label stays with its image even
    // when an earlier image failed.
    const std::string label = options.labels.empty() ? fileNameOf(file) : options.labels[i];
    if (options.json || options.jsonl) {
      const nlohmann::ordered_json entry = {
          {"file", file}, {"label", label}, {"signature", result.values}, {"signature_text", result.text}};
      context.writeOut(options.json ? array.element(entry) : jsonLine(entry));
    } else {
      context.writeOut(displayName(label) + kOutputSeparator + result.text + "\n");
    }
  };
  mapSectionImages(context, *inputs, signatureOfFile, failedSignature, emit);
  // Written even if no image gave an element, so that the array is closed in that case too.
  if (options.json) context.writeOut(array.end());
  return failed ? kExitInputFailed : kExitOk;
}

// ---- similar -----------------------------------------------------------

struct SimilarOptions {
  std::string query;
  InputSources sources;
  std::string catalogue;  // --db: rank a catalogue's section pictures instead of files
  int top = 0;            // 0: all
  bool json = false;
  bool exactOrder = false;  // magnitudes alone, no re-ranking
  std::string rank;         // --rank: magnitudes, aligned or context (the default)
};

// --exact-order is --rank magnitudes, from before there was a choice.
plm_catalogue::SimilarStage stageOf(const SimilarOptions& options) {
  // With neither option given, `rank` is empty and falls through to the context stage. The parser
  // accepts only the three stage names, so a misspelt one does not end up there.
  if (options.exactOrder || options.rank == "magnitudes") return plm_catalogue::SimilarStage::kMagnitudes;
  if (options.rank == "aligned") return plm_catalogue::SimilarStage::kAligned;
  return plm_catalogue::SimilarStage::kContext;
}

// Asks the file system instead of comparing the spelling, so "a.png", "./a.png" and a link to it
// count as one file. On an error, such as a missing file, the answer is false, and the path stays
// among the candidates.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The files to rank: folders walked, the query itself left out.
InputList candidatesFor(const SimilarOptions& options) {
  const InputList inputs = expandInputs(options.sources, InputKind::kSectionImage);
  InputList candidates;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Inputs with a problem are carried over rather than dropped, so that the run reports them.
    // They are not compared with the query.
    if (const std::string* why = inputs.problem(i))
      candidates.addProblem(inputs.path(i), *why, inputs.isFailedList(i));
    else if (!sameFile(inputs.path(i), options.query))
      candidates.add(inputs.path(i));
  }
  return candidates;
}

int runSimilar(const CommandContext& context, const SimilarOptions& options) {
  if (options.sources.arguments.empty() && options.sources.filesFrom.empty()) throw CLI::RequiredError("IMAGE");
  InputList candidates = candidatesFor(options);
  // Happens, for one, when the only image given is the query itself, which candidatesFor leaves
  // out.
  if (candidates.empty()) {
    context.reportError("no section images to compare with '" + options.query + "'");
    return kExitInputFailed;
  }
  // The query first, alone: without it there is nothing to rank.
  FileSearchDescriptor query;
  {
    // Wrapped in a list of one so that the query goes through the same mapping as the candidates
    // and is described by the same function. The call hands its result to the lambda, which moves
    // it out to `query`; a failure arrives there as well, with `ok` false.
    InputList queryInput;
    queryInput.add(options.query);
    mapSectionImages(context, queryInput, searchDescriptorOfFile, failedSearchDescriptor,
                     [&](size_t, FileSearchDescriptor&& result) { query = std::move(result); });
  }
  if (!query.ok) {
    context.reportError(query.error);
    return kExitInputFailed;
  }
  bool failed = false;
  std::vector<std::string> described;
  std::vector<plm_shapesearch::SearchDescriptor> descriptors;
  std::vector<plm_shapesearch::OutlineDescriptor> outlines;
  // The three vectors grow together, so one position means the same file in each. Files that fail
  // are skipped, so these positions differ from those in `candidates`: if the second of a, b and c
  // fails, `described` holds a and c, and c is at 1, not 2.
  auto collect = [&](size_t i, FileSearchDescriptor&& result) {
    if (!result.ok) {
      context.reportError(result.error);
      failed = true;
      return;
    }
    described.push_back(candidates.path(i));
    descriptors.push_back(std::move(result.descriptor));
    outlines.push_back(std::move(result.outline));
  };
  mapSectionImages(context, candidates, searchDescriptorOfFile, failedSearchDescriptor, collect);
  std::vector<RankedFile> ranking;
  for (const SimilarEntry& entry :
       rankSimilar(query, descriptors, outlines, static_cast<size_t>(options.top), stageOf(options)))
    ranking.push_back({described[entry.candidate], entry.distance});
  // The ranking of the files that could be read is written even when others failed; only the exit
  // code and the reported errors show the difference.
  context.writeOut(similarRankingText(options.query, ranking, options.json));
  return failed ? kExitInputFailed : kExitOk;
}

}  // namespace

// Parsing happens after this function has returned, and writes into the option objects. Each is
// therefore held by a shared pointer that its callback captures. The context is captured by
// reference and must outlive the app.
void addSignatureCommands(CLI::App& app, CommandContext& context) {
  auto signature = std::make_shared<SignatureOptions>();
  CLI::App* signatureCommand =
      app.add_subcommand("signature", "Print the shape signature of section images, one line each: label, tab, values");
  signatureCommand->add_option("IMAGE", signature->sources.arguments,
                               "Section images (PNG saved with mode 1), or folders of them (their .png files)");
  addFilesFromOption(*signatureCommand, signature->sources);
  signatureCommand
      ->add_option("--label", signature->labels, "Label of an image, once per IMAGE in order (default: its file name)")
      ->type_name("LABEL")
      ->allow_extra_args(false);  // each --label takes one word, leaving the images alone
  CLI::Option* json = signatureCommand->add_flag("--json", signature->json, "Write the signatures as one JSON array");
  signatureCommand->add_flag("--jsonl", signature->jsonl, "Write one JSON object a line, as each signature is ready")
      ->excludes(json);
  setExamples(*signatureCommand, {
                                     "plmimage signature pictures/ > signatures.tsv   every .png below pictures/",
                                     "plmimage signature --jsonl --files-from list.txt",
                                     "plmimage signature --label beam --label tube beam.png tube.png",
                                 });
  // A callback returns nothing, so the exit code travels through the context. Usage errors thrown
  // by runSignature pass through here to whoever started the parsing.
  signatureCommand->callback([signature, &context] { context.setExitCode(runSignature(context, *signature)); });

  auto similar = std::make_shared<SimilarOptions>();
  CLI::App* similarCommand = app.add_subcommand(
      "similar",
      "Rank section images by shape, nearest to the query first: by the magnitudes of their search descriptors, "
      "then the nearest 300 again by distance after aligning rotation and mirror, then by how they lie among each "
      "other (the context stage)");
  // Added before IMAGE because positional words are filled in the order of registration: the first
  // is the query, the rest are images.
  similarCommand->add_option("QUERY", similar->query, "The section image to compare with")->required();
  similarCommand->add_option("IMAGE", similar->sources.arguments,
                             "Section images, or folders of them (their .png files)");
  addFilesFromOption(*similarCommand, similar->sources);
  similarCommand->add_option("--db", similar->catalogue, "Rank the section pictures of this catalogue instead")
      ->type_name("FILE");
  // The option is kept so that the callback can tell a missing --top from --top 0; both leave the
  // number at 0.
  CLI::Option* top = similarCommand->add_option("--top", similar->top, "Print only the K nearest")->type_name("K");
  similarCommand->add_flag("--json", similar->json, "Write the ranking as JSON");
  CLI::Option* rank =
      similarCommand
          ->add_option("--rank", similar->rank,
                       "The last stage that ranks: magnitudes (their L1 distance alone), aligned (the nearest 300 "
                       "again, aligned over rotation and mirror) or context (the default: those again by how they "
                       "lie among each other; distances from 0, the nearest, to 1)")
          ->type_name("STAGE")
          ->check(CLI::IsMember({"magnitudes", "aligned", "context"}));
  // Excluding --rank means that stageOf does not meet two choices that disagree.
  similarCommand
      ->add_flag("--exact-order", similar->exactOrder,
                 "Rank by the L1 distance of the magnitudes alone, without the aligned re-ranking (--rank magnitudes)")
      ->excludes(rank);
  setExamples(*similarCommand, {
                                   "plmimage similar --top 5 query.png pictures/   the five nearest below pictures/",
                                   "plmimage similar --json query.png a.png b.png",
                                   "plmimage similar --rank aligned query.png pictures/   without the context stage",
                                   "plmimage similar --top 10 query.png --db shop.db   the ten nearest in a catalogue",
                               });
  similarCommand->callback([similar, top, &context] {
    // Inside, 0 stands for the whole ranking and is reached only by leaving --top out. Turning
    // down smaller numbers here also matters for the later casts to size_t, where -1 would become
    // a huge count.
    if (top->count() > 0 && similar->top < 1) throw CLI::ValidationError("--top", "K must be at least 1");
    // The catalogue branch must come before runSimilar, which would ask for IMAGE. Giving both
    // sources is refused, since only one of them would be ranked.
    if (!similar->catalogue.empty()) {
      if (!similar->sources.arguments.empty() || !similar->sources.filesFrom.empty())
        throw CLI::ValidationError("--db", "give IMAGE files or --db, not both");
      context.setExitCode(runSimilarInCatalogue(
          context,
          {similar->query, similar->catalogue, static_cast<size_t>(similar->top), similar->json, stageOf(*similar)}));
      return;
    }
    context.setExitCode(runSimilar(context, *similar));
  });
}

}  // namespace plm_cli
