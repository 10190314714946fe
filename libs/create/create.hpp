// New PDF documents made from nothing: blank pages, ready-made pages and
// plain text, and the recognition of the files they can be made from.
#pragma once

#include <cstdint>
#include <expected>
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

enum class InputKind : std::uint8_t { Pdf = 0, Image = 1, Text = 2, None = 255 };

// What a file is, by its content first and its name second.
InputKind sniff_input_kind(std::string_view name, cos::BytesView bytes);

}  // namespace vexa::create
