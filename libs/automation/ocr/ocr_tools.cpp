/*
 * Recognises the words of chosen pages and puts them into the open document as searchable text or
 * into a new editable file, and tells which languages can be read on this machine. ocr_recognize
 * settles options, pages and region, then either lets the engine change the document or hands over
 * to recognize_editable, which prepares, recognises and writes in separate steps. The helpers at
 * the end, for regions, text limits and path comparison, also serve the review tools, so a change
 * to them affects both.
 */
#include "automation/ocr/ocr_tools.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "engine/forms/form_data.hpp"
#include "engine/ocr/backend.hpp"
#include "engine/ocr/editable.hpp"
#include "engine/ocr/pages.hpp"
#include "ocr/backend.hpp"
#include "ocr/tesseract_lines.hpp"
#include "ocr/text_layer.hpp"

namespace vexa::automation::ocr_tools {

namespace {

using nlohmann::json;

constexpr std::string_view kOutNeedsEditable =
    "out is only used with output_mode editable; remove it, or choose editable";
constexpr std::string_view kOutIsSource =
    "out is the source document; the editable output is a new file, so choose another path";

// The pages argument as 0-based indexes, each once (the first time it is
// named); empty, meaning every page, when absent.
std::expected<std::vector<std::uint64_t>, ToolError> recognize_page_list(const engine::Session& session,
                                                                        const json& args) {
  // Read only to learn whether `pages` was given; the conversion to indexes is left to pages_arg.
  VEXA_TRY(numbers, args::opt_int_list(args, "pages"));
  if (!numbers) return std::vector<std::uint64_t>{};
  VEXA_TRY(indexes, pages::pages_arg(session, args));
  std::vector<std::uint64_t> once;
  for (const std::uint64_t index : indexes) {
    // Keeps the order of first mention: pages 3, 1, 3 arrive as indexes 2, 0, 2 and leave as 2, 0.
    if (std::ranges::find(once, index) == once.end()) once.push_back(index);
  }
  return once;
}

// Whether both paths lead, links followed, to the same place.
bool same_canonical_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // same_file resolves only its first path, so the second is resolved here. A path that does not
  // exist cannot be resolved and counts as different, which is the normal case for a new output
  // file.
  const std::filesystem::path second = std::filesystem::canonical(b, ec);
  return !ec && same_file(a, second);
}

// Adds up the words of each result, including any that page_previews lists as skipped.
std::uint64_t word_total(std::span<const OcrPageResult> results) {
  std::uint64_t total = 0;
  for (const OcrPageResult& result : results) total += result.words.size();
  return total;
}

// The editable output: the words of the pages as visible text in a new file
// at `out`, which must be neither the document's file nor any existing file.
JsonAnswer recognize_editable(engine::Session& session, const json& args, std::uint64_t id,
                              std::span<const std::uint64_t> pages, const OcrOptions& options) {
  VEXA_TRY(document, documents::resolve_doc(session, args));
  VEXA_TRY(out, args::require_str(args, "out"));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(target, access::resolve_path(policy, out, PathAccess::Write, true));
  // Comes before the test for an existing file, because the source exists too and would otherwise
  // get the less helpful message.
  if (document->path && same_canonical_path(*document->path, target)) {
    return std::unexpected(ToolError::failed(kOutIsSource));
  }
  // Tested before recognition, so that a name already in use does not cost a full OCR run.
  if (struct stat status{}; ::stat(target.c_str(), &status) == 0) {
    return std::unexpected(ToolError::failed_owned(fmt::format(
        "out already exists ({}); the editable output is a new file, so choose a path that does not exist yet",
        outputs::display(target))));
  }
  auto backend = engine::ocr::backend();
  if (!backend) return std::unexpected(ToolError::failed_owned(std::move(backend.error())));
  std::optional<engine::ocr::OcrJob> job = engine::ocr::prepare_pages(session, id, pages, options);
  if (!job) return std::unexpected(ToolError::failed(kDocumentUnreadable));
  const std::vector<OcrPageResult> results = engine::ocr::recognize_job(*job, **backend);
  // The results are all that is needed from here on, so the job is released before the new file is
  // built and the two do not take up memory together.
  job.reset();
  auto written = engine::ocr::write_result(session, id, results);
  if (!written) return std::unexpected(ToolError::failed_owned(std::move(written.error())));
  // Written through its folder, opened (and made) beneath the session's
  // fences, and never over a file that appeared meanwhile.
  VEXA_TRY(folder, access::open_output_folder(policy, out, true));
  const std::span<const std::uint8_t> bytes((*written)->data(), (*written)->size());
  if (auto saved = outputs::replace_checked_at(folder.folder.get(), folder.path, bytes); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  // Reports the path of the opened output folder, which is the one the bytes were written to.
  return json{{"out", outputs::display(folder.path)}, {"pages", page_previews(results)},
              {"words", word_total(results)}};
}

}  // namespace

JsonAnswer ocr_status(engine::Session& /*session*/, const json& /*args*/) {
  json search_dirs = json::array();
  for (const std::filesystem::path& dir : ::vexa::ocr::model_dirs()) search_dirs.push_back(outputs::display(dir));
  // Without a model folder no language is asked about: each gets an empty engine name and is
  // listed as not installed, those read by Tesseract included.
  const bool available = ::vexa::ocr::find_model_dir().has_value();
  // Per language whether it can be read here, by which engine, and (for a
  // language Tesseract reads) the folder its data come from.
  json languages = json::array();
  for (const auto& [code, name] : kOcrLanguages) {
    json language{{"code", code}, {"name", name}};
    const std::string engine = available ? ::vexa::ocr::language_engine(code) : std::string();
    language["installed"] = !engine.empty();
    if (!engine.empty()) language["engine"] = engine;
    if (engine == ::vexa::ocr::kTesseractLabel) {
      // The `data` key is left out when no folder is found, so a reader must not count on it.
      if (const auto data = ::vexa::ocr::find_tessdata(code)) language["data"] = outputs::display(*data);
    }
    languages.push_back(std::move(language));
  }
  json engine{{"available", available}, {"id", kEngineId}};
  // The reason is present only while the engine is unavailable.
  if (!available) engine["unavailable"] = ::vexa::ocr::Error::models_missing().message();
  return json{{"available", available},
              {"engines", json::array({std::move(engine)})},
              {"languages", std::move(languages)},
              {"search_dirs", std::move(search_dirs)}};
}

// In searchable mode the engine changes the open document itself; in editable mode the result goes
// to a new file.
JsonAnswer ocr_recognize(engine::Session& session, const json& args) {
  VEXA_TRY(options, ocr_options(args, kRecognizeOptionKeys));
  VEXA_TRY(pages, recognize_page_list(session, args));
  VEXA_TRY(id, documents::resolve_doc_id(session, args));
  if (args::member(args, "region") != nullptr) {
    // Repeated pages are already merged, so [2, 2] counts as one page. An absent `pages` gives an
    // empty list and is refused, even for a document of one page.
    if (pages.size() != 1) return std::unexpected(ToolError::invalid(kRegionOnePage));
    // The options are passed while they still have no region, since the scale of the whole page is
    // what turns points into pixels.
    VEXA_TRY(region, read_region(session, args, id, pages.front(), options));
    options.region = region;
  }
  if (!options.editable) {
    if (args::member(args, "out") != nullptr) return std::unexpected(ToolError::invalid(kOutNeedsEditable));
    // Asked for only to return its own error text early; the back end itself is not passed on, as
    // recognize_pages takes none.
    if (auto backend = engine::ocr::backend(); !backend) {
      return std::unexpected(ToolError::failed_owned(std::move(backend.error())));
    }
    auto results = engine::ocr::recognize_pages(session, id, pages, options);
    if (!results) return std::unexpected(ToolError::failed_owned(std::move(results.error())));
    return json{{"pages", page_previews(*results)}, {"words", word_total(*results)}};
  }
  return recognize_editable(session, args, id, pages, options);
}

// Turns the region from points into pixels of the page as it will be rastered. It gives none when
// the argument is absent, and keeps the order of the four numbers.
std::expected<std::optional<std::array<float, 4>>, ToolError> read_region(const engine::Session& session,
                                                                         const json& args, std::uint64_t doc,
                                                                         std::uint64_t page,
                                                                         const OcrOptions& options) {
  const json* value = args::member(args, "region");
  if (value == nullptr) return std::nullopt;
  std::array<double, 4> points{};
  if (!value->is_array() || value->size() != points.size()) {
    return std::unexpected(ToolError::invalid(kRegionShape));
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const json& element = (*value)[i];
    // The type test must come first, because get<double> throws on a value that is not a number.
    if (!element.is_number() || !std::isfinite(element.get<double>())) {
      return std::unexpected(ToolError::invalid(kRegionShape));
    }
    points[i] = element.get<double>();
  }
  // A job for this one page is prepared just to learn its scale. It must use the caller's options,
  // so that the scale matches the later recognition. At a scale of 2, [10, 20, 100, 50] becomes
  // [20, 40, 200, 100].
  const std::uint64_t one[] = {page};
  const std::optional<engine::ocr::OcrJob> job = engine::ocr::prepare_pages(session, doc, one, options);
  if (!job) return std::unexpected(ToolError::failed(kDocumentUnreadable));
  const double scale = engine::ocr::raster_scale(*job, page);
  std::array<float, 4> pixels{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double scaled = points[i] * scale;
    pixels[i] = std::isfinite(scaled) ? static_cast<float>(scaled) : 0.0F;
  }
  return pixels;
}

// Gives one entry per result, in the same order. Page numbers are raised by 1, so index 0 is shown
// as page 1.
json page_previews(std::span<const OcrPageResult> results) {
  json previews = json::array();
  for (const OcrPageResult& result : results) {
    // A page with a message gets only its number and that message, so readers must look for
    // `skipped` before they expect `text` or `words`.
    if (result.message) {
      previews.push_back({{"page", result.page + 1}, {"skipped", *result.message}});
      continue;
    }
    std::vector<std::string> texts;
    texts.reserve(result.words.size());
    for (const auto& word : result.words) texts.push_back(word.text);
    json preview{{"already_on_page", result.already_on_page},
                 {"page", result.page + 1},
                 {"text", engine::join_texts(texts)},
                 {"words", result.words.size()}};
    // Left out when there are none, rather than given as an empty list.
    if (!result.notes.empty()) preview["notes"] = result.notes;
    previews.push_back(std::move(preview));
  }
  return previews;
}

// Applies the text layer's limits to all pages together and returns the number of words.
// ocr_words_with runs it on fresh results and ocr_review_apply on corrected ones.
std::expected<std::uint64_t, std::string> check_text_limits(std::span<const OcrPageResult> results) {
  std::uint64_t words = 0;
  std::uint64_t text_bytes = 0;
  for (const OcrPageResult& result : results) {
    for (const OcrPageWord& word : result.words) {
      ++words;
      text_bytes += word.text.size();
      // Tested after each word is added, so a total equal to either limit passes and the first
      // word beyond it ends the loop.
      if (words > ::vexa::ocr::kMaxLayerWords || text_bytes > ::vexa::ocr::kMaxLayerTextBytes) {
        return std::unexpected(std::string(::vexa::ocr::kLayerTooLarge));
      }
      // The layer writer's own check of one word: its place, box sides and
      // baseline corners finite.
      if (const auto refused = ::vexa::ocr::check_page_words({&word, 1}); refused) {
        return std::unexpected(std::string(*refused));
      }
    }
  }
  return words;
}

// Only `path` is resolved through its links; `other` is compared as it stands and must be resolved
// by the caller. When `path` cannot be resolved, for instance because the file is gone, the answer
// is false.
bool same_file(const std::filesystem::path& path, const std::filesystem::path& other) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) return false;
  return util::paths_equal(canonical, other);
}

}  // namespace vexa::automation::ocr_tools
