// How the bytes of a document are spent: every object that some part of the
// document reaches is attributed to one of sixteen kinds of content and
// measured as the writer writes it; what no kind claims (cross-reference
// data, unreachable objects, the rest of the file) is document overhead.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "automation/handler.hpp"
#include "cos/document.hpp"
#include "engine/session.hpp"

namespace vexa::automation::space {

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
// `file_size` bytes. Reads only; what cannot be read is passed over.
std::vector<SpaceRow> audit_space(const cos::Document& document, std::uint64_t file_size);

// One object per row: bytes, category, percent (rounded to two decimals,
// halves away from zero; null when not finite).
nlohmann::json audit_space_json(std::span<const SpaceRow> rows);

// doc_audit_space: {categories: rows}; empty without an object model.
JsonAnswer doc_audit_space(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::space
