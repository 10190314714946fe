// The comment list of a document: every comment read into a flat record of
// where it sits, what it is, its geometry, colour, texts, review state and
// flags, and which comment it replies to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "annot/kinds.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// Where an annotation is listed: the 0-based page in document order and the
// 0-based position of its entry in that page's /Annots (every entry counts).
struct CommentPlace {
  std::uint64_t page = 0;
  std::uint64_t index = 0;
  friend bool operator==(const CommentPlace&, const CommentPlace&) = default;
};

// One comment of the list. Texts are UTF-8; numbers read from the file are
// single precision.
struct CommentInfo {
  std::uint64_t page = 0;
  std::uint64_t index = 0;
  // Where the annotation /IRT refers to is listed, when it is listed at all.
  std::optional<CommentPlace> reply_to;
  // /NM of the annotation /IRT refers to, listed or not.
  std::optional<std::string> reply_to_name;
  std::string subtype;
  std::optional<std::string> intent;
  // /Rect as (smallest x, smallest y, largest x, largest y); zeros when /Rect
  // is not an array of four.
  std::array<float, 4> rect{};
  std::vector<std::array<float, 8>> quad_points;
  // /Vertices of a PolyLine or Polygon, the two ends of a Line's /L.
  std::vector<std::pair<float, float>> points;
  // RGB from /C (three numbers), or a FreeText's text colour from /DA.
  std::optional<std::array<float, 3>> colour;
  std::optional<std::string> author;
  // Line breaks as LF.
  std::optional<std::string> contents;
  // /M as written (a PDF date string).
  std::optional<std::string> modified;
  std::optional<std::string> name;
  std::optional<std::string> state;
  bool reply_group = false;
  bool locked = false;
  bool fill_sign = false;
  bool no_rotate = false;
  friend bool operator==(const CommentInfo&, const CommentInfo&) = default;
};

// Every comment of the document (links, widgets, pop-ups and the other
// non-comment subtypes left out), by page and then from the top of the page
// down (/Annots order among equal tops). An annotation listed on several
// pages is listed once per page. Never fails: without a page tree the list
// is empty, and unreadable entries are skipped.
std::vector<CommentInfo> read_comments(const cos::Document& document);

// The comments of one page, read_comments's part for it, with what joining
// the pages into one list needs to link replies across pages.
struct PageComments {
  // The object each /Annots entry finally names (none for a direct
  // dictionary), in /Annots order.
  std::vector<std::optional<cos::ObjectId>> listed;
  // The page's comments, from the top down; reply_to is not set.
  std::vector<CommentInfo> comments;
  // For each comment, the object its /IRT finally names, when /IRT is a
  // reference.
  std::vector<std::optional<cos::ObjectId>> reply_ids;
};
// The comments of the page `page`, which is at `position` in the page order.
PageComments read_page_comments(const cos::Document& document, cos::ObjectId page, std::uint64_t position);
// The pages' comments as one list, as read_comments gives it: `pages` holds
// every page in page order.
std::vector<CommentInfo> join_page_comments(std::span<const PageComments> pages);

// Sorts stably by page, then by the top edge of the rectangle, highest
// first (single-precision values in their IEEE total order).
void sort_listed_comments(std::vector<CommentInfo>& comments);

// The /LE value of a line's two endings: an array of the start ending's
// name and the end ending's.
cos::Object line_ending_object(LineEnding start, LineEnding end);

}  // namespace vexa::annot
