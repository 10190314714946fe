// What the OCR review tools answer about recognised words and about the
// user's corrections file: the per-page word report of ocr_words (each
// word's box on the displayed page, its confidence and confidence band),
// and the listing and editing of an ocr-fixes-<language>.txt file for
// ocr_dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "automation/tool_error.hpp"
#include "engine/ocr/records.hpp"
#include "render/document.hpp"

namespace vexa::automation {
struct PathPolicy;
}  // namespace vexa::automation

namespace vexa::automation::ocr_tools {

// Confidence bands, from the confidence as recognised: "high" from
// kHighConfidence, "medium" from kSuspectBelow, "low" below. A word with a
// confidence below kSuspectBelow (or one that is not a number) is a suspect.
inline constexpr float kHighConfidence = 90.0F;
inline constexpr float kSuspectBelow = 70.0F;

// A confidence rounded to one decimal, halves away from zero, in double
// precision, so that the answer's text shows one decimal (98.1, where the
// float's own neighbour would show 98.0999984741211); none when it is
// absent or the result is not finite.
std::optional<double> rounded_confidence(std::optional<double> confidence);

// One page object per outcome, in order: `already_on_page`,
// `mean_confidence`, `page` (index + 1), `skipped` (only for an outcome with
// a message) and `words` (`band`, `box` [x, y, w, h] in points from the
// top-left of the displayed page, `confidence`, `source`, `suspect`,
// `text`). `pages` holds the geometry of every page by index; a word of a
// page without geometry gets a box of nulls. Adds the suspect words to
// `suspects`.
nlohmann::json word_report(std::span<const engine::ocr::PageOutcome> outcomes,
                           std::span<const render::PageInfo> pages, std::uint64_t& suspects);

// Word files are read up to this many bytes: one more than a file may hold,
// so that an oversized file is told from a full one.
inline constexpr std::size_t kWordFileReadBytes = 4 * 1024 * 1024 + 1;

// The text of a word file (at most kWordFileReadBytes of it), which must be
// UTF-8: "OCR dictionary: {}" with the system's text when it cannot be
// opened or read, or "stream did not contain valid UTF-8". A file that does
// not exist reads as empty text when `missing_is_empty`. The file is opened
// beneath the policy's fences (a refusal of theirs is the failure).
std::expected<std::string, ToolError> read_word_file(const PathPolicy& policy, const std::filesystem::path& path,
                                                     bool missing_is_empty);

// Lists, and with `write` first changes, the corrections file at `path`
// (resolved; `name` its file name, "ocr-fixes-<language>.txt"): each `add`
// entry reads "from -> to", each `remove` entry is a from word. Answers
// {count, fixes: [{from, to}] in byte order of the from word, path}.
// Failures: "invalid OCR dictionary language" (checked first, also when
// only listing), "a correction must read \"from -> to\": \"{}\"", the
// engine's update errors, and those of read_word_file. The changed file is
// written through the policy's fences.
std::expected<nlohmann::json, ToolError> corrections_file(const PathPolicy& policy,
                                                          const std::filesystem::path& path,
                                                          std::string_view name,
                                                          std::span<const std::string_view> add,
                                                          std::span<const std::string_view> remove,
                                                          bool write);

}  // namespace vexa::automation::ocr_tools
