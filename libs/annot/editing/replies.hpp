// The conversation around comments: replies, review states recorded as
// replies, deleting a comment with its pop-up and replies (refused while any
// member of the thread is locked), and replace-text markup, a strike-out over
// selected text grouped with a caret that carries the replacement.
//
// Every operation either succeeds or leaves the document exactly as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annot/arrays.hpp"
#include "annot/create.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "annot/editing/threads.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// /F of a reply: Print, NoZoom and NoRotate.
inline constexpr std::int64_t kReplyFlags = 28;

// Adds a reply (a Text annotation with /IRT the comment, the comment's /Rect
// and /C, an empty appearance and, with a state, /State, /StateModel
// "Review" and /Subj "Status") at the end of the page's /Annots and returns
// its index there. Pop-ups cannot be replied to; locks are not consulted.
std::expected<std::uint64_t, Error> add_reply(cos::Document& document, std::uint64_t page,
                                              std::uint64_t index, std::string_view text,
                                              std::string_view author, const EditStamp& stamp,
                                              std::optional<ReviewStatus> state = std::nullopt);

// Records a review state as a reply whose text is "{state} set by {author}"
// ("unknown" for an empty author, which then writes no /T); returns the
// reply's index in /Annots.
std::expected<std::uint64_t, Error> set_review_status(cos::Document& document, std::uint64_t page,
                                                      std::uint64_t index, ReviewStatus status,
                                                      std::string_view author, const EditStamp& stamp);

// Removes the comment with its pop-up and all its replies from the page,
// after check_thread_unlocked.
std::expected<void, Error> delete_comment(cos::Document& document, std::uint64_t page, std::uint64_t index);

// Refuses the deletion of a comment that is locked ("the comment is
// locked") or has a locked member in its thread other than a pop-up ("a
// reply to it is locked"). Changes nothing.
std::expected<void, Error> check_thread_unlocked(const cos::Document& document, std::uint64_t page,
                                                 std::uint64_t index);

// Replace-text markup: a strike-out over the selected text and a caret at
// its end holding the replacement.
struct ReplaceText {
  // 0-based page index.
  std::uint64_t page = 0;
  // The selected text, each quadrilateral four points as in /QuadPoints.
  std::vector<Quad> quads;
  // The replacement text, the caret's /Contents.
  std::string text;
  std::string author;
  Rgb colour{0, 0, 0};
  double opacity = 1;
};

// Creates the strike-out (given /IT /StrikeOutTextEdit) and the caret (with
// /IRT the strike-out, /RT /Group and /Subj "Replace Text") and returns the
// strike-out's index in the page's /Annots.
std::expected<std::uint64_t, Error> add_replace_text(cos::Document& document, const ReplaceText& request,
                                                     const EditStamp& stamp);

// The rectangle of a replace-text caret: at the right end of the
// quadrilateral, below its base, h = 0.6 x its height clamped to 4..24 high
// and wide.
Rect replace_text_caret(const Quad& last);

}  // namespace vexa::annot
