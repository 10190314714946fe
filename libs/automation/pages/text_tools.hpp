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

// The text cut to at most `limit` bytes at the last UTF-8 character
// boundary not beyond it, and whether it was cut.
std::pair<std::string, bool> cut_at_char_boundary(std::string_view text, std::size_t limit);

JsonAnswer text_extract(engine::Session& session, const nlohmann::json& args);
JsonAnswer text_word_count(engine::Session& session, const nlohmann::json& args);
JsonAnswer text_find(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::pages
