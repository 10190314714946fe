// The field map of a laid-out form: the AcroForm fields that the layout
// wrote carry SVSom, the SOM path of the template field they stand for, and
// this map leads from that path to the field's fully qualified name, so that
// a script result or a data value addressed by path finds its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cos/document.hpp"

namespace vexa::xfa {

// The deepest field looked at (the fields of Fields are at depth 0).
inline constexpr std::size_t kMaxFieldMapDepth = 64;
// No field is added once the map holds more than this many entries.
inline constexpr std::size_t kMaxFieldMapEntries = 100'000;
// The most field dictionaries one walk fetches: a field tree that lists the
// same kids again and again ends after this many, whatever its shape.
inline constexpr std::uint64_t kMaxFieldMapVisits = 500'000;

// SOM path to fully qualified field name.
using FieldSomMap = std::unordered_map<std::string, std::string>;

// The state of one walk over a field tree.
struct FieldSomWalk {
  FieldSomMap map;
  std::uint64_t visits = 0;
  // A named field without SVSom enters under its own full name: the fields
  // of a static form carry no SVSom, and the data binds them by name.
  bool plain_names = false;
};

// The field map of the document's AcroForm; empty without one or without a
// usable Fields array. Never fails.
FieldSomMap field_som_map(const cos::Document& document);

// The keys every named field of the AcroForm is bound to the data by, each
// mapped to the field's full name: its SVSom, else its full name (as the
// data binding looks fields up).
FieldSomMap field_key_map(const cos::Document& document);

// Adds the field stored under `id` and its descendants to the walk's map,
// their full names continuing `parent_name`.
void field_som_walk(const cos::Document& document, cos::ObjectId id, std::string_view parent_name,
                    FieldSomWalk& walk, std::size_t depth);

}  // namespace vexa::xfa
