// The OCR tools of an open document: whether recognition can run
// (ocr_status) and the recognition of its pages (ocr_recognize), as an
// invisible text layer applied as one undoable step or as a new document of
// visible text. The region reader, the page previews and the text-layer
// limits are shared with the review tools.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "automation/ocr/ocr_options.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::ocr_tools {

// The id ocr_status shows for the one built-in engine.
inline constexpr std::string_view kEngineId = "vexa";

inline constexpr std::string_view kRegionOnePage = "region reads one page: name it in pages";
inline constexpr std::string_view kRegionShape = "region must be [x0, y0, x1, y1] in points";
inline constexpr std::string_view kDocumentUnreadable = "the document could not be read";

// No arguments: {available, engines, languages, search_dirs}; each language
// says whether it is installed, the engine that reads it and (Tesseract's)
// the folder of its data. It looks for the models and loads none.
JsonAnswer ocr_status(engine::Session& session, const nlohmann::json& args);

// `doc`, `pages`, `region`, `out` and the options of kRecognizeOptionKeys:
// {out (editable only), pages (the previews), words}.
JsonAnswer ocr_recognize(engine::Session& session, const nlohmann::json& args);

// The `region` argument ([x0, y0, x1, y1] in points from the top-left of the
// displayed page) in pixels of the OCR raster of 0-based page `page` of
// document `doc` read with `options`: each value times the page's raster
// scale, a product that is not finite becoming 0. None when the argument is
// absent or null; kRegionShape unless it is four finite numbers;
// kDocumentUnreadable (failed) when the document cannot be read.
std::expected<std::optional<std::array<float, 4>>, ToolError> read_region(const engine::Session& session,
                                                                         const nlohmann::json& args,
                                                                         std::uint64_t doc, std::uint64_t page,
                                                                         const OcrOptions& options);

// One preview per result, in order: a recognised page as {already_on_page,
// notes (only when there are some), page (1-based), text (the words joined
// by one space), words}; a skipped page as {page, skipped}.
nlohmann::json page_previews(std::span<const OcrPageResult> results);

// The words of all results together, in order, checked as one text layer:
// more than 65,536 words or more than 4 MiB of text gives "OCR text layer is
// too large"; a word whose place is not finite "OCR text coordinates must be
// finite" (the first failing word decides). Otherwise the number of words.
std::expected<std::uint64_t, std::string> check_text_limits(std::span<const OcrPageResult> results);

// Whether `path`, made canonical (links followed), equals `other` component
// by component; false when `path` cannot be made canonical.
bool same_file(const std::filesystem::path& path, const std::filesystem::path& other);

}  // namespace vexa::automation::ocr_tools
