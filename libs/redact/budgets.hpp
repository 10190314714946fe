// The budgets and the running state of one application of redaction marks,
// shared by the page pass, the annotation pass and the clean-ups after it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/object.hpp"
#include "redact/content/objects.hpp"
#include "redact/sanitize/structure.hpp"

namespace vexa::fonts {
class GlyphInk;
}

namespace vexa::redact {

// The glyph outlines of the fonts one application has met, by font object:
// a font used on many pages reads its program once (null for a font
// without a program that can be read).
using InkFonts = std::unordered_map<cos::ObjectId, std::shared_ptr<const fonts::GlyphInk>, cos::ObjectIdHash>;

// Decoding page and form content: per stream, in total, and forms drawn.
inline constexpr std::uint64_t kContentStreamBytes = 268'435'456;
inline constexpr std::uint64_t kContentTotalBytes = 268'435'456;
inline constexpr std::uint64_t kContentForms = 50'000;
struct ContentBudget {
  cos::StreamBudget bytes{kContentTotalBytes};
  std::uint64_t forms_left = kContentForms;
};

struct ApplyState {
  IdSet removed_annotations;
  IdSet removed_appearances;
  // More appearance streams than one annotation may list.
  bool appearance_overflow = false;
  // Fields whose widgets were under marks, without duplicates.
  std::vector<cos::ObjectId> fields_to_delete;
  // (widget, field).
  std::vector<std::pair<cos::ObjectId, cos::ObjectId>> widget_fields;
  std::vector<cos::ObjectId> removed_xobjects;
  std::vector<cos::Object> removed_values;
  std::vector<cos::ObjectId> removed_patterns;
  // Each marked page (0-based) with the patterns in force where one of its
  // paintings met a mark.
  std::vector<std::pair<std::size_t, std::vector<cos::Object>>> marked_patterns;
  std::vector<cos::ObjectId> placed_overlays;
  // The pages (0-based, ascending) where a picture under a mark was
  // blanked there, and where one was taken out whole (it lay wholly under
  // a mark, or its pixels could not be blanked one by one).
  std::vector<std::size_t> blanked_picture_pages;
  std::vector<std::size_t> removed_picture_pages;
  // The one strict decoding budget of every pruning decision.
  PruneBudget prune;
  // The structure tree clean-up of every rewritten page and form.
  structure::TreeCleaner tags;
  InkFonts inks;
};

}  // namespace vexa::redact
