// New PDF documents made from nothing: blank pages, ready-made pages and
// plain text, and the recognition of the files they can be made from.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::create {

// The error of the creation module: a message shown as itself, or (what it
// concerns, the problem) shown as "{}: {}".
class CreateError {
 public:
  static CreateError message(std::string text);
  static CreateError context(std::string concerns, std::string problem);
  std::string fmt() const;
  friend bool operator==(const CreateError&, const CreateError&) = default;

 private:
  std::string first_;
  std::string second_;
  bool has_context_ = false;
};

// One ready-made page: resources, size in points, content (may be empty).
struct PageSpec {
  cos::Dictionary resources;
  double width = 612;
  double height = 792;
  cos::Bytes content;
};

// Most pages of a document built here, and the page side limits in points.
inline constexpr std::uint64_t kMaxPages = 10000;
inline constexpr double kMinPageSide = 3;
inline constexpr double kMaxPageSide = 14400;

// Whether a page width or height is a finite number within the side limits.
inline bool valid_page_side(double side) { return side >= kMinPageSide && side <= kMaxPageSide; }

// A page tree being filled: the page references so far, in page order, and
// the page-tree node (the catalog's /Pages) they belong to.
struct PageTree {
  std::vector<cos::ObjectId> kids;
  cos::ObjectId node;
};

// The page tree of the document's catalog, with the pages it already lists.
std::expected<PageTree, CreateError> open_page_tree(const cos::Document& document);
// Appends a page: its content (when given) becomes a Flate stream stored
// before the page dictionary.
void add_page(PageTree& tree, cos::Document& document, cos::Dictionary resources,
              std::optional<cos::BytesView> content, double width, double height);
// Writes /Kids and /Count of the page-tree node.
std::expected<void, CreateError> close_page_tree(cos::Document& document, const PageTree& tree);
// Stores a new information dictionary with the title and the producer and
// makes it the trailer's /Info.
void write_info(cos::Document& document, std::string_view title);

// `count` pages of width × height points, empty resources, no content.
std::expected<cos::Document, CreateError> blank_document(std::uint64_t count, double width, double height);
std::expected<cos::Document, CreateError> document_from_pages(const std::vector<PageSpec>& pages);

// Decodes a text file: BOMs, then UTF-8, then windows-1252/1254.
std::string decode_text_file(std::string_view bytes);

// Text pages in Helvetica; refuses a character the standard fonts can't draw.
std::expected<cos::Document, CreateError> text_document(std::string_view title, std::string_view text,
                                                        double width, double height, double font_size);
// The same, writing undrawable characters as [U+XXXX] codes; also returns
// how many were replaced.
std::expected<std::pair<cos::Document, std::uint64_t>, CreateError> text_to_pdf(std::string_view title,
                                                                                std::string_view text,
                                                                                double width, double height,
                                                                                double font_size);
// The page layout both share; every character of the text must be drawable.
std::expected<cos::Document, CreateError> layout_text(std::string_view title, std::string_view text,
                                                      double width, double height, double font_size);
// The lines of a text (line ends already normalised to line feeds) wrapped
// to a width in Helvetica, with kPageBreak between the pieces that form
// feeds separate.
inline constexpr std::string_view kPageBreak = "\f";
std::vector<std::string> text_lines(std::string_view text, double font_size, double wrap_width);

enum class InputKind : std::uint8_t { Pdf = 0, Image = 1, Text = 2, None = 255 };

// What a file is, by its content first and its name second.
InputKind sniff_input_kind(std::string_view name, cos::BytesView bytes);

}  // namespace vexa::create
