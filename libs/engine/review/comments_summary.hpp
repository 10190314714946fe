// The comment summary: a plain-text report of a document's comments (each
// top-level comment with its number, author, kind, page, date and text, and
// the thread of replies under it, in page, author, date or type order),
// made into a new PDF that is not opened in the session.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "annot/reading.hpp"
#include "engine/session.hpp"

namespace vexa::engine::review {

enum class SummaryOrder : std::uint8_t { Page = 0, Author = 1, Date = 2, Type = 3 };

// "page", "author", "date" or "type" in any ASCII letter case.
std::optional<SummaryOrder> parse_summary_order(std::string_view word);

// The kind of a comment by its subtype ("Sticky Note", "Text Box", ...; an
// unknown subtype as its own name).
std::string comment_kind_label(std::string_view subtype);
// The kind of a comment as the summary names it: the intent first (Cloud,
// Callout, Freehand Highlight for ink, Typewriter), then the subtype.
std::string comment_label(const annot::CommentInfo& comment);

// (page index, position in the page's /Annots) of a comment.
using CommentPlace = std::pair<std::uint64_t, std::uint64_t>;
struct CommentPlaceHash {
  std::size_t operator()(const CommentPlace& place) const noexcept {
    return std::hash<std::uint64_t>{}(place.first) * 0x9E3779B97F4A7C15ull ^
           std::hash<std::uint64_t>{}(place.second);
  }
};
// The listed replies of each comment, in list order.
using ReplyIndex = std::unordered_map<CommentPlace, std::vector<const annot::CommentInfo*>, CommentPlaceHash>;

// Replies are written at most this many levels below their comment (depth
// 0 to 64).
inline constexpr std::size_t kMaxSummaryReplyDepth = 64;

// Appends the replies of the comment at (page, position), indented four
// spaces a level, and theirs below them.
void write_replies(std::string& out, const ReplyIndex& replies, std::uint64_t page, std::uint64_t position,
                   std::size_t depth);

// The report text: "Summary of Comments on {name}", then each top-level
// comment (numbered per page, in list order) in the chosen order with its
// replies; review-state marks and the replies under them are left out.
std::string summary_text(std::string_view name, std::span<const annot::CommentInfo> comments,
                         SummaryOrder order);

// The report of the open document's comments as a finished PDF (US Letter,
// 11-point text, titled "Summary of Comments on {name}").
std::expected<SharedFile, Error> comments_summary(const Session& session, std::uint64_t document,
                                                  SummaryOrder order);

}  // namespace vexa::engine::review
