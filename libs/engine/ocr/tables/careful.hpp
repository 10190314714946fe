// Careful recognition of table pages: every page is read three times with
// different image preparations, and the readings are merged word by word.
// The first reading fixes where the words are; each word's text is decided
// by a vote of the readings that lie on it, and a word on which no two
// readings agree keeps a confidence of at most 30.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ocr/records.hpp"
#include "engine/session.hpp"
#include "ocr/backend.hpp"

namespace vexa::engine::ocr::tables {

// One distinct reading voted for one word of the first pass.
struct Candidate {
  std::string key;  // trimmed, lower-cased
  std::uint64_t votes = 0;
  float best_confidence = 0;
  std::string text;  // trimmed text of the reading that set best_confidence
};

// Called as (pass label, pages of the pass done, pages of the pass).
using CarefulProgress = std::function<void(std::string_view, std::uint64_t, std::uint64_t)>;

// The options of the three passes: "ocr-1" as given, "ocr-2" denoised and
// binarised, "ocr-3" at twice the resolution and denoised; all three read
// pages whatever text they show.
std::vector<std::pair<std::string, OcrOptions>> careful_passes(const OcrOptions& options);

// The merged words of one page from its reading lists (the first pass's
// list first): one word per word of the first list, at its place.
std::vector<PageWord> merge_readings(std::span<const std::vector<PageWord>> readings);

// The careful words of every listed page (0-based), one entry per listed
// page in list order; "no such document" or the back end's message.
std::expected<std::vector<std::pair<std::uint64_t, std::vector<PageWord>>>, std::string> ocr_page(
    const Session& session, std::uint64_t doc, std::span<const std::uint64_t> pages, const OcrOptions& options,
    const CarefulProgress& progress);

// The same with a given recogniser.
std::expected<std::vector<std::pair<std::uint64_t, std::vector<PageWord>>>, std::string> ocr_page_with(
    const Session& session, std::uint64_t doc, std::span<const std::uint64_t> pages, const OcrOptions& options,
    const ::vexa::ocr::Backend& backend, const CarefulProgress& progress);

}  // namespace vexa::engine::ocr::tables
