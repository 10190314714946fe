// The fixed texts of the redaction tools.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexa::automation::redact::texts {

// Holds the wording that the redaction tools return to their callers, plus two texts that go into
// the document edit and the limit on words. The tools fill each {} through fmt::runtime, which
// skips the compile-time check, so a changed placeholder must be matched by hand at the call: one
// without an argument throws when the message is built.
inline constexpr std::string_view kPageOrPages = "pass page or pages, not both";
inline constexpr std::string_view kRectNeedsPage = "rect requires page, not pages";
inline constexpr std::string_view kUnknownCodeSet = "unknown code_set {}; allowed: {}";
// The second placeholder takes a whole kAllowedIn sentence, not a bare list of codes.
inline constexpr std::string_view kUnknownCode = "unknown code {}; {}";
inline constexpr std::string_view kAllowedIn = "allowed in {}: {}";
inline constexpr std::string_view kCodesEmpty = "codes is empty; {}";
inline constexpr std::string_view kCodesNeedSet = "codes needs code_set";
inline constexpr std::string_view kOverlayOrCodes = "pass overlay or code_set with codes, not both";
inline constexpr std::string_view kOneSelector =
    "pass exactly one of rect (with page), find, words, pattern or whole_pages: true";
inline constexpr std::string_view kSearchFlags = "case_sensitive and whole_words apply only to find or words";
inline constexpr std::string_view kRectNumbers = "rect must be 4 numbers";
inline constexpr std::string_view kUnknownPattern = "unknown pattern {}";
inline constexpr std::string_view kTooManyWords = "words has {} entries; at most {} are allowed";
inline constexpr std::string_view kNoWords = "words must hold at least one non-empty word or phrase";
// Returned as a failure, not as an invalid argument: the call was well formed but found nothing.
inline constexpr std::string_view kNothingMatched = "nothing matched, so nothing was marked";
inline constexpr std::string_view kNoMarksToApply = "there are no redaction marks to apply (see redact_mark)";
inline constexpr std::string_view kNoMarks = "there are no redaction marks";
inline constexpr std::string_view kCategoriesEmpty = "categories is empty";
inline constexpr std::string_view kUnknownCategory = "unknown category {} (see doc_hidden_info)";
inline constexpr std::string_view kNothingToRemove =
    "nothing to remove: the listed categories hold nothing (see doc_hidden_info)";
// Names the batch when a call places several marks; a single mark goes in without it.
inline constexpr std::string_view kMarkForRedaction = "Mark for redaction";
inline constexpr std::string_view kDefaultAuthor = "VEXA";

// The most entries `words` may hold.
inline constexpr std::size_t kMaxWords = 1000;

}  // namespace vexa::automation::redact::texts
