#include "automation/comments/comment_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/comments/comments.hpp"
#include "automation/documents/documents.hpp"
#include "cos/utf8.hpp"
#include "create/create.hpp"
#include "engine/saving.hpp"

namespace vexa::automation::comments {

using nlohmann::json;

namespace {

// Replies are written at most this many levels below their comment (depth
// 0 to 64).
constexpr std::size_t kMaxReplyDepth = 64;

// The summary pages: US Letter, Helvetica at 11 points.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kFontSize = 11;

using Place = std::pair<std::uint64_t, std::uint64_t>;

struct PlaceHash {
  std::size_t operator()(const Place& place) const noexcept {
    return std::hash<std::uint64_t>{}(place.first) * 0x9E3779B97F4A7C15ull ^
           std::hash<std::uint64_t>{}(place.second);
  }
};

using ReplyIndex = std::unordered_map<Place, std::vector<const annot::CommentInfo*>, PlaceHash>;

struct Numbered {
  const annot::CommentInfo* comment;
  std::uint64_t number;
  std::string label;
};

std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

void write_replies(std::string& out, const ReplyIndex& replies, Place parent, std::size_t depth) {
  if (depth > kMaxReplyDepth) return;
  const auto found = replies.find(parent);
  if (found == replies.end()) return;
  const std::string indent(4 * (depth + 1), ' ');
  for (const annot::CommentInfo* reply : found->second) {
    out += fmt::format("{}Author: {}  Subject: Reply  Date: {}\n", indent, text_or_empty(reply->author),
                       text_or_empty(reply->modified));
    const std::string_view text = text_or_empty(reply->contents);
    for (std::size_t start = 0; start < text.size();) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      out += fmt::format("{}{}\n", indent, line);
      start = end + 1;
    }
    write_replies(out, replies, {reply->page, reply->index}, depth + 1);
  }
}

// A sort key that puts absent values first and compares present ones byte
// by byte.
bool absent_first_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && b;
  return *a < *b;
}

}  // namespace

std::optional<SummaryOrder> parse_summary_order(std::string_view word) {
  const std::string lowered = args::ascii_lower(word);
  if (lowered == "page") return SummaryOrder::Page;
  if (lowered == "author") return SummaryOrder::Author;
  if (lowered == "date") return SummaryOrder::Date;
  if (lowered == "type") return SummaryOrder::Type;
  return std::nullopt;
}

std::string comment_label(const annot::CommentInfo& comment) {
  if (comment.intent == "PolygonCloud") return "Cloud";
  if (comment.intent == "FreeTextCallout") return "Callout";
  if (comment.intent == "FreehandHighlight" && comment.subtype == "Ink") return "Freehand Highlight";
  if (comment.intent == "FreeTextTypeWriter") return "Typewriter";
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
  for (const auto& [subtype, label] : kLabels) {
    if (subtype == comment.subtype) return std::string(label);
  }
  return comment.subtype;
}

std::string summary_text(std::string_view name, std::span<const annot::CommentInfo> comments,
                         SummaryOrder order) {
  std::vector<Numbered> top;
  ReplyIndex replies;
  std::unordered_map<std::uint64_t, std::uint64_t> per_page;
  for (const annot::CommentInfo& comment : comments) {
    if (comment.state) continue;  // review states are not comments of their own
    if (comment.reply_to) {
      replies[{comment.reply_to->page, comment.reply_to->index}].push_back(&comment);
    } else {
      top.push_back({&comment, ++per_page[comment.page], comment_label(comment)});
    }
  }
  switch (order) {
    case SummaryOrder::Page:
      break;
    case SummaryOrder::Author:
      std::stable_sort(top.begin(), top.end(), [](const Numbered& a, const Numbered& b) {
        return absent_first_less(a.comment->author, b.comment->author);
      });
      break;
    case SummaryOrder::Date:
      std::stable_sort(top.begin(), top.end(), [](const Numbered& a, const Numbered& b) {
        return absent_first_less(a.comment->modified, b.comment->modified);
      });
      break;
    case SummaryOrder::Type:
      std::stable_sort(top.begin(), top.end(),
                       [](const Numbered& a, const Numbered& b) { return a.label < b.label; });
      break;
  }

  std::string out = fmt::format("Summary of Comments on {}\n\n", name);
  if (top.empty()) {
    out += "This document has no comments.\n";
    return out;
  }
  std::optional<std::uint64_t> last_page;
  for (const Numbered& item : top) {
    const annot::CommentInfo& comment = *item.comment;
    if (order == SummaryOrder::Page && last_page != comment.page)
      out += fmt::format("Page: {}\n", comment.page + 1);
    last_page = comment.page;
    out += fmt::format("Number: {}  Author: {}  Subject: {}", item.number, text_or_empty(comment.author),
                       item.label);
    if (order != SummaryOrder::Page) out += fmt::format("  Page: {}", comment.page + 1);
    out += fmt::format("  Date: {}\n", text_or_empty(comment.modified));
    if (comment.contents && !comment.contents->empty()) out += *comment.contents + '\n';
    write_replies(out, replies, {comment.page, comment.index}, 0);
    out += '\n';
  }
  return out;
}

std::string file_stem(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  const std::string last = path->filename().string();
  const auto dot = last.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
  return cos::utf8_lossy(stem);
}

JsonAnswer comments_summarize(engine::Session& session, const json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::string stem = file_stem((*document)->path);
  SummaryOrder order = SummaryOrder::Page;
  if (const json* sort = args::member(args, "sort")) {
    if (!sort->is_string()) return std::unexpected(args::type_error("sort", args::A_STRING));
    const std::string& word = sort->get_ref<const std::string&>();
    const auto parsed = parse_summary_order(word);
    if (!parsed)
      return std::unexpected(ToolError::invalid(fmt::format("unknown sort {}", cut_for_message(word))));
    order = *parsed;
  }

  const std::string name = (*document)->display_name;
  const std::string text = summary_text(name, (*document)->comments(), order);
  auto made = create::text_to_pdf(fmt::format("Summary of Comments on {}", name), text, kPageWidth,
                                  kPageHeight, kFontSize);
  if (!made) return std::unexpected(ToolError::failed_owned(made.error().fmt()));
  auto bytes = engine::finish_document(session, made->first);
  if (!bytes) return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
  return assemble::deliver_document(session, args, fmt::format("Summary of comments on {}.pdf", stem),
                                    *bytes);
}

}  // namespace vexa::automation::comments
