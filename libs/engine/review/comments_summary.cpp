/*
 * Turns a document's comment list into report text, and that text into a finished PDF. One pass
 * splits the list into top-level comments, which get a number and a label, and replies, filed
 * under the place of the comment they answer; only the top-level ones are then sorted. Writing
 * walks the sorted comments and, after each one, descends through the reply index to print its
 * thread. Both structures hold pointers into the caller's list, which has to stay alive and
 * unmoved until the text is complete.
 */
#include "engine/review/comments_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "create/create.hpp"
#include "engine/saving.hpp"

namespace vexa::engine::review {

namespace {

// The summary pages: US Letter, Helvetica at 11 points.
constexpr double kSummaryPageWidth = 612;
constexpr double kSummaryPageHeight = 792;
constexpr double kSummaryFontSize = 11;

// The number and label are fixed before sorting, so a comment keeps its per-page number in
// whichever order is chosen.
struct NumberedComment {
  const annot::CommentInfo* comment;
  std::uint64_t number;
  std::string label;
};

std::string_view summary_field(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// A sort key that puts absent values first and compares present ones byte
// by byte.
bool summary_absent_first(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // With a value absent, the result is true only if `a` is the absent one and `b` is present. Two
  // absent values thus count as equal, as the strict weak ordering of std::stable_sort demands.
  if (!a || !b) return !a && b;
  return *a < *b;
}

}  // namespace

void write_replies(std::string& out, const ReplyIndex& replies, std::uint64_t page, std::uint64_t position,
                   std::size_t depth) {
  // Depth 64 is still written and depth 65 returns, so a longer chain is cut without a note and
  // the recursion stays bounded.
  if (depth > kMaxSummaryReplyDepth) return;
  const auto found = replies.find(CommentPlace{page, position});
  if (found == replies.end()) return;
  const std::string indent(4 * (depth + 1), ' ');
  for (const annot::CommentInfo* reply : found->second) {
    out += fmt::format("{}Author: {}  Subject: Reply  Date: {}\n", indent, summary_field(reply->author),
                       summary_field(reply->modified));
    const std::string_view text = summary_field(reply->contents);
    // Every line gets the indent, not just the first: "a\r\nb" prints as two indented lines
    // without the '\r'. A final newline adds no empty line, because `start` then equals the size;
    // a blank line in the middle stays, as the indent alone.
    for (std::size_t start = 0; start < text.size();) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      out += fmt::format("{}{}\n", indent, line);
      start = end + 1;
    }
    write_replies(out, replies, reply->page, reply->index, depth + 1);
  }
}

std::optional<SummaryOrder> parse_summary_order(std::string_view word) {
  std::string lowered(word);
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lowered == "page") return SummaryOrder::Page;
  if (lowered == "author") return SummaryOrder::Author;
  if (lowered == "date") return SummaryOrder::Date;
  if (lowered == "type") return SummaryOrder::Type;
  return std::nullopt;
}

std::string comment_kind_label(std::string_view subtype) {
  // Names are matched by exact bytes, so "text" is not "Text" and comes back unchanged.
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"Text", "Sticky Note"},
      {"FreeText", "Text Box"},
      {"Line", "Line"},
      {"Square", "Rectangle"},
      {"Circle", "Oval"},
      {"Polygon", "Polygon"},
      {"PolyLine", "Polygonal Line"},
      {"Highlight", "Highlight"},
      {"Underline", "Underline"},
      {"Squiggly", "Squiggly"},
      {"StrikeOut", "Strikethrough"},
      {"Stamp", "Stamp"},
      {"Caret", "Inserted Text"},
      {"Ink", "Pencil"},
      {"FileAttachment", "File Attachment"},
      {"Sound", "Sound"},
      {"Redact", "Redaction"},
  };
  for (const auto& [name, label] : kLabels) {
    if (name == subtype) return std::string(label);
  }
  return std::string(subtype);
}

std::string comment_label(const annot::CommentInfo& comment) {
  // The intent is more exact than the subtype: a Polygon with the intent PolygonCloud is a
  // "Cloud". Only the freehand highlight also checks the subtype, so on anything but Ink that
  // intent falls through to the table.
  if (comment.intent == "PolygonCloud") return "Cloud";
  if (comment.intent == "FreeTextCallout") return "Callout";
  if (comment.intent == "FreehandHighlight" && comment.subtype == "Ink") return "Freehand Highlight";
  if (comment.intent == "FreeTextTypeWriter") return "Typewriter";
  return comment_kind_label(comment.subtype);
}

std::string summary_text(std::string_view name, std::span<const annot::CommentInfo> comments,
                         SummaryOrder order) {
  std::vector<NumberedComment> top;
  ReplyIndex replies;
  std::unordered_map<std::uint64_t, std::uint64_t> per_page;
  for (const annot::CommentInfo& comment : comments) {
    if (comment.state) continue;  // review states are not comments of their own
    if (comment.reply_to) {
      // A filed reply is printed only if the walk from a top-level comment reaches it; one that
      // answers a place without a listed comment stays unread in the index.
      replies[{comment.reply_to->page, comment.reply_to->index}].push_back(&comment);
    } else {
      // A page's counter starts at zero when first used, so its first comment is number 1; replies
      // and states take no number.
      top.push_back({&comment, ++per_page[comment.page], comment_label(comment)});
    }
  }
  switch (order) {
    // Nothing is sorted by page here: the list is taken as it comes, and a page heading is written
    // whenever the page changes from one comment to the next.
    case SummaryOrder::Page:
      break;
    case SummaryOrder::Author:
      std::stable_sort(top.begin(), top.end(), [](const NumberedComment& a, const NumberedComment& b) {
        return summary_absent_first(a.comment->author, b.comment->author);
      });
      break;
    case SummaryOrder::Date:
      std::stable_sort(top.begin(), top.end(), [](const NumberedComment& a, const NumberedComment& b) {
        // The stored date strings are compared without being parsed.
        return summary_absent_first(a.comment->modified, b.comment->modified);
      });
      break;
    case SummaryOrder::Type:
      std::stable_sort(top.begin(), top.end(),
                       [](const NumberedComment& a, const NumberedComment& b) { return a.label < b.label; });
      break;
  }

  std::string out = fmt::format("Summary of Comments on {}\n\n", name);
  if (top.empty()) {
    out += "This document has no comments.\n";
    return out;
  }
  // Starts absent, so that the first comment differs from it and gets its heading even on page
  // index 0.
  std::optional<std::uint64_t> last_page;
  for (const NumberedComment& item : top) {
    const annot::CommentInfo& comment = *item.comment;
    if (order == SummaryOrder::Page && last_page != comment.page)
      out += fmt::format("Page: {}\n", comment.page + 1);
    last_page = comment.page;
    out += fmt::format("Number: {}  Author: {}  Subject: {}", item.number, summary_field(comment.author),
                       item.label);
    if (order != SummaryOrder::Page) out += fmt::format("  Page: {}", comment.page + 1);
    out += fmt::format("  Date: {}\n", summary_field(comment.modified));
    if (comment.contents && !comment.contents->empty()) out += *comment.contents + '\n';
    write_replies(out, replies, comment.page, comment.index, 0);
    out += '\n';
  }
  return out;
}

std::expected<SharedFile, Error> comments_summary(const Session& session, std::uint64_t document,
                                                  SummaryOrder order) {
  const OpenDocument* open = session.find(document);
  if (!open) return std::unexpected(Error::no_such_document());
  const std::string text = summary_text(open->display_name, open->comments(), order);
  auto made = create::text_to_pdf(fmt::format("Summary of Comments on {}", open->display_name), text,
                                  kSummaryPageWidth, kSummaryPageHeight, kSummaryFontSize);
  if (!made) return std::unexpected(Error::create(made.error().fmt()));
  return finish_document(session, made->first);
}

}  // namespace vexa::engine::review
