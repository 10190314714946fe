// Type 3 fonts under redaction: the fonts a resource dictionary uses, which
// glyphs page, form and annotation-appearance content still shows, and
// pruning the glyph procedures (and their /Differences names) no content
// shows any more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"
#include "redact/content/objects.hpp"

namespace vexa::redact {

// Type 3 fonts by object id, each with a copy of its dictionary (the first
// copy met stays).
using Type3FontMap = std::unordered_map<cos::ObjectId, cos::Dictionary, cos::ObjectIdHash>;

// The font a graphics-state dictionary sets: the first element of its
// /Font array as stored.
std::optional<cos::Object> gstate_font(const cos::Document& document, const cos::Object& value);
// Records `value` when it is a Type 3 font; one written in place is refused.
std::expected<void, cos::Error> note_type3_font(const cos::Document& document, Type3FontMap& map,
                                                const cos::Object& value);
// Every Type 3 font the resources name, directly or through graphics states.
std::expected<void, cos::Error> collect_type3_fonts(const cos::Document& document,
                                                    const cos::Dictionary& resources, Type3FontMap& map);
// Takes out every /Font key referring to the font; answers whether any went.
bool remove_font_refs(std::uint32_t number, std::uint16_t generation, const cos::Document& document,
                      cos::Dictionary& resources);
// Removes from `resources` the Type 3 fonts the content does not show.
// Content that cannot be decoded within the budget keeps every font.
std::expected<void, cos::Error> prune_unused_type3_fonts(const cos::Document& document,
                                                         cos::Dictionary& resources,
                                                         std::span<const cos::Bytes> streams,
                                                         PruneBudget& budget, std::string_view where = {});

// Glyph names by one-byte code.
using GlyphNameTable = std::array<std::optional<std::string>, 256>;
std::expected<GlyphNameTable, cos::Error> glyph_name_table(const cos::Document& document,
                                                           const cos::Dictionary& font);
using GlyphNameTables = std::unordered_map<cos::ObjectId, GlyphNameTable, cos::ObjectIdHash>;

// Whether the current font is a Type 3 font, and which.
struct Type3FontState {
  std::optional<cos::ObjectId> font;
  friend bool operator==(const Type3FontState&, const Type3FontState&) = default;
};
// The glyph names each Type 3 font shows.
using GlyphUse = std::unordered_map<cos::ObjectId, std::unordered_set<std::string>, cos::ObjectIdHash>;
// One walk through a form: the font state where it is drawn, the form and
// the owner of the resources its names refer to.
struct FormVisit {
  Type3FontState state;
  cos::ObjectId form;
  cos::ObjectId owner;
  friend bool operator==(const FormVisit&, const FormVisit&) = default;
};
struct FormVisitHash {
  std::size_t operator()(const FormVisit& visit) const;
};
struct GlyphUseWalk {
  const cos::Document* document = nullptr;
  const GlyphNameTables* tables = nullptr;
  GlyphUse* use = nullptr;
  std::unordered_set<FormVisit, FormVisitHash> visits;
  // Strict decoding of the forms walked.
  PruneBudget* budget = nullptr;
  // The Type 3 fonts content selects, by Tf or a graphics state, whether
  // or not it shows any of their glyphs.
  IdSet selected;
};
inline constexpr std::size_t kGlyphUseDepth = 64;
std::expected<void, cos::Error> scan_glyph_use(GlyphUseWalk& walk, std::span<const cos::Bytes> streams,
                                               cos::ObjectId owner, const cos::Dictionary& resources,
                                               Type3FontState state, std::size_t depth);
void record_glyph_use(const GlyphNameTables& tables, GlyphUse& use, const Type3FontState& state,
                      cos::BytesView operand);

// A page-tree node carrying /Resources, with the pages (ids) that take
// their resources from it; a form found through such resources, with its
// own /Resources.
struct ResourceOwner {
  cos::ObjectId node;
  std::vector<cos::ObjectId> pages;
};
struct FormResources {
  cos::ObjectId form;
  cos::Dictionary resources;
};
// Keeps only the glyph procedures of `used` and the resources they need;
// the /Differences names of the glyphs taken out become .notdef (codes
// after them keep their names). The kept procedures are decoded within
// `budget`. A font none of whose glyphs is used is unlinked from the
// owners and forms, unless content still `selected` it: content naming it
// keeps its entry, and the font keeps an empty /CharProcs.
Result<void> prune_type3_font(cos::Document& document, std::span<const ResourceOwner> owners,
                              std::span<const FormResources> forms, cos::ObjectId font_id,
                              const cos::Dictionary& font, const std::unordered_set<std::string>& used,
                              bool selected, PruneBudget& budget);

// The pass over every page, form and annotation appearance of the
// document, decoding within `budget`.
inline constexpr std::uint64_t kCleanNodes = 1'000'000;
Result<void> clean_resources(cos::Document& document, PruneBudget& budget);

}  // namespace vexa::redact
