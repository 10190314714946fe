// How the bytes of a document are spent: every object that some part of the
// document reaches is attributed to one of sixteen kinds of content and
// measured as the writer writes it; what no kind claims (cross-reference
// data, unreachable objects, the rest of the file) is document overhead.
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
// Added to each measured object's written length.
inline constexpr std::uint64_t kObjectOverhead = 40;

struct SpaceRow {
  Category category = Category::Images;
  std::uint64_t bytes = 0;
  double percent = 0;
};

// The sixteen rows in category order for a document whose file holds
// `file_size` bytes. Reads only; what cannot be read is passed over. Each
// claimed object is measured under its current generation.
std::vector<SpaceRow> audit_space(const cos::Document& document, std::uint64_t file_size);

}  // namespace vexa::optimize
