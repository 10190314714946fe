// Sentences for what an edit found that the user should know although the
// edit succeeded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/session.hpp"

namespace vexa::engine::review {

// The sentence for pages (0-based, in the order found) whose own white
// backdrop stayed switched off when their background was removed. Runs of
// consecutive pages are written "{first}-{last}"; the pages are neither
// sorted nor merged when repeated.
std::string backdrop_warning(std::span<const std::uint64_t> pages);
// The sentence for a character that a comment's or a form field's
// appearance could not draw (an UndrawnCharacter finding), or for pages
// changed after their background was added (a Backdrops finding).
std::string comment_warnings(const EditFinding& warning);

// The pages (0-based, ascending) where applied redaction marks blanked
// pictures, and where they took pictures out whole.
std::string blanked_pictures_warning(std::span<const std::uint64_t> pages);
std::string removed_pictures_warning(std::span<const std::uint64_t> pages);

// Automatic tagging names at most this many of the texts it left untagged,
// each cut to this many bytes; one more sentence counts the rest.
inline constexpr std::size_t kMaxUnplacedWarnings = 5;
inline constexpr std::size_t kUnplacedQuoteBytes = 60;

// The sentences for the UnplacedText findings among `findings`: one per
// text, naming its page and quoting its start, for the first
// kMaxUnplacedWarnings, then one that counts the others.
std::vector<std::string> unplaced_text_warnings(std::span<const EditFinding> findings);

// The sentences of the findings that carry one, in order. UnplacedText
// findings carry none here: their sentences are the edit's warnings.
std::vector<std::string> finding_warnings(std::span<const EditFinding> findings);

}  // namespace vexa::engine::review
