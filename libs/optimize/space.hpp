// How the bytes of a document are spent: every object that some part of the
// document reaches is attributed to one of sixteen kinds of content and
// measured by the bytes it takes in the file (an object inside an object
// stream by its share of the stream's compressed bytes); what no kind
// claims (cross-reference data, object stream headers, unreachable objects,
// replaced revisions, the rest of the file) is document overhead. Every
// byte of the file is counted once, so the rows add up to the file's size;
// objects changed or added since the file was read are measured as the
// writer writes them, on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cos/document.hpp"

namespace vexa::optimize {

// The kinds, in report order.
enum class Category : std::uint8_t {
  Images,
  ContentStreams,
  Fonts,
  FormXObjects,
  StructureInfo,
  Bookmarks,
  Thumbnails,
  Comments,
  Forms,
  NamedDestinations,
  ColorSpaces,
  Shadings,
  Patterns,
  ExtGStates,
  EmbeddedFiles,
  Overhead,
};
inline constexpr std::size_t kCategoryCount = 16;

// The name a report shows.
std::string_view category_name(Category category);

// Form XObjects' resources are followed this deep.
inline constexpr unsigned kMaxFormDepth = 64;
// Added to the written length of an object the file does not hold (its
// header, "endobj" and cross-reference entry).
inline constexpr std::uint64_t kObjectOverhead = 40;

struct SpaceRow {
  Category category = Category::Images;
  std::uint64_t bytes = 0;
  double percent = 0;
};

struct SpaceReport {
  // The sixteen rows in category order; their bytes add up to total_bytes.
  std::vector<SpaceRow> rows;
  // The size of the file the document was read from.
  std::uint64_t file_bytes = 0;
  // Bytes of the objects the file does not hold as they are now.
  std::uint64_t unsaved_bytes = 0;
  // file_bytes + unsaved_bytes; percentages are of it.
  std::uint64_t total_bytes = 0;
};

// The rows of the document as read from its file (Document::source). Reads
// only; what cannot be read is passed over. Each claimed object is measured
// under its current generation.
SpaceReport audit_space(const cos::Document& document);

}  // namespace vexa::optimize
