// Applying recognised words to an open document: one undoable step
// "Recognize text" holding one text-layer operation per page with words,
// now or after a review, once the document is known to be unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "engine/ocr/records.hpp"
#include "engine/session.hpp"

namespace vexa::engine::ocr {

inline constexpr std::string_view kRecognizeTextLabel = "Recognize text";
inline constexpr std::string_view kDocumentClosed = "the document is no longer open";
inline constexpr std::string_view kDocumentChanged = "the document changed since recognition started";
inline constexpr std::string_view kOtherDocument = "the result belongs to another document";

// The stamp of the document's state now: the shared bytes it renders, its
// id, page count, revision count and edit counter.
ReviewStamp current_stamp(const OpenDocument& document);

// The total number of words of the outcomes, after applying every page
// with words as one step; no step when no page has words.
std::expected<std::uint64_t, Error> apply_as_edit(Session& session, std::uint64_t id,
                                                  std::span<const PageOutcome> outcomes, bool replace_existing);

// What changed in the document since the stamp was taken, or none: the
// document closed, its bytes replaced or any edit, undo or redo since (both
// kDocumentChanged), its page count, or its revision count.
std::optional<std::string> review_state(const Session& session, const ReviewStamp& stamp);

// apply_as_edit after checking that the result belongs to document `id`
// and the document is unchanged; the total, or the error's text.
std::expected<std::uint64_t, std::string> apply_review(Session& session, std::uint64_t id,
                                                       std::span<const PageOutcome> outcomes,
                                                       const ReviewStamp& stamp, bool replace_existing);

}  // namespace vexa::engine::ocr
