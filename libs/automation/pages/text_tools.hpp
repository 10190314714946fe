// The page text tools: text_extract (the running text of pages, or of a
// rectangle of them), text_word_count (words and characters per page,
// optionally without tables, code and images) and text_find (a phrase search
// that answers page and line rectangles and continues where a limit
// stopped it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::pages {

// text_find: the default match limit, the most matches one call answers
// (a larger limit is lowered to it, and `next` continues), the most warnings
// listed, the longest warning message in bytes, and the batch sizes pages
// are read in.
inline constexpr std::int64_t kDefaultFindLimit = 500;
inline constexpr std::uint64_t kMaxFindMatches = 10'000;
inline constexpr std::size_t kMaxFindWarnings = 100;
inline constexpr std::size_t kMaxWarningBytes = 1024;
inline constexpr std::size_t kFirstFindBatch = 8;
inline constexpr std::size_t kMaxFindBatch = 128;
// The longest query, in characters: a phrase, not a page.
inline constexpr std::size_t kMaxFindQueryLength = 1000;

// text_extract: the bytes of text one answer holds by default and at most
// (a larger max_bytes is lowered to it, and `next` continues).
inline constexpr std::uint64_t kDefaultExtractBytes = 1'048'576;
inline constexpr std::uint64_t kMaxExtractBytes = 4'194'304;
inline constexpr std::string_view kStartPageWithPages =
    "start_page continues an extraction of every page; with pages, pass the pages that next lists";

// The text cut to at most `limit` bytes at the last UTF-8 character
// boundary not beyond it, and whether it was cut.
std::pair<std::string, bool> cut_at_char_boundary(std::string_view text, std::size_t limit);

// text_extract answers the selected pages in order until max_bytes of text
// (default kDefaultExtractBytes, at most kMaxExtractBytes) are answered; a
// page that does not fit whole is cut at a character boundary ("truncated":
// true on it). The answer's `truncated` says whether text is left, and then
// `next` holds the arguments that continue: start_page (or, when pages were
// listed, the pages left) and the offset in bytes into the first of them.
JsonAnswer text_extract(engine::Session& session, const nlohmann::json& args);
JsonAnswer text_word_count(engine::Session& session, const nlohmann::json& args);
JsonAnswer text_find(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
