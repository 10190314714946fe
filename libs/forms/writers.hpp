// The writers through which the form code changes a document. Each one
// fetches one indirect object, copies it, changes a few keys of the copy's
// dictionary (a stream keeps its data) and stores the copy under the same
// number and generation; the object itself is never changed in place. An
// object that is neither a dictionary nor a stream (an absent one reads as
// Null) fails with the object layer's NotDictionary for the id given, and
// leaves the document as it was.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"
#include "forms/author/changes.hpp"

namespace vexa::forms {

using WriteResult = std::expected<void, cos::Error>;

// ---- The object store ----

// Stores `value` as the new content of an existing object; Missing when
// the document has no object with this number and generation.
WriteResult replace_object(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           cos::Object value);
// Stores `value` as a new object under the next free number, generation 0.
std::uint32_t add_object(cos::Document& document, cos::Object value);
// Stores `value` under this number and generation, whether or not the
// object exists; raises the document's object-number bound past it.
void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object value);

// Sets a key: an existing key keeps its place, a new one is appended.
void dict_set(cos::Dictionary& dict, std::string_view key, cos::Object value);
// Sets a key to a literal string of these bytes.
void dict_set_str(cos::Dictionary& dict, std::string_view key, std::string bytes);

// The common pattern of the writers: fetch the object, copy it, let `change`
// edit the copy's dictionary, store the copy.
WriteResult edit_dictionary(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                            const std::function<void(cos::Dictionary&)>& change);

// ---- Form and field writers ----
// Text written as a text string goes through cos::encode_text_string.

// Sets the catalog's /AcroForm to a direct copy of `form`.
WriteResult store_acroform(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           const cos::Dictionary& form);
// Sets /V to the text, or removes /V when the text is empty and
// `keep_empty` is not set; /RV is removed either way.
WriteResult store_value_text(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                             std::string_view text, bool keep_empty);
// Sets the partial field name /T.
WriteResult store_key(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                      std::string_view text);
// Sets /CO (the calculation order) to a direct array of copies of the items.
WriteResult store_co(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                     std::span<const cos::Object> items);
// Sets /Opt to an array of copies of the items.
WriteResult store_opt(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                      std::span<const cos::Object> items);
// Sets /DA to a literal string of these bytes.
WriteResult store_object_value(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                               std::string_view bytes);
// Sets /AA to the dictionary, or removes /AA when it is empty.
WriteResult store_aa(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                     const cos::Dictionary& triggers);
// Sets /Parent of object (number, 0) to a reference to the parent.
WriteResult store_parent(cos::Document& document, std::uint32_t number, std::uint32_t parent_number,
                         std::uint16_t parent_generation);
// Appends a reference to (child, 0) to /Kids of object (number, 0), keeping
// the kids it has (an indirect /Kids array is followed and copied).
WriteResult store_kids(cos::Document& document, std::uint32_t number, std::uint32_t child);
// Sets /AP of object (number, 0) to the dictionary.
WriteResult store_dict(cos::Document& document, std::uint32_t number, const cos::Dictionary& appearance);

// What the caller of store_field_props knows of the field.
struct FieldFacts {
  bool ancestor_has_max_length = false;  // some node above the field holds /MaxLen
  bool ancestor_has_default = false;     // some node above the field holds /DV
  // The new /Opt of a check box or radio group whose export values changed.
  std::optional<std::vector<cos::Object>> button_options;
  FieldKind kind = FieldKind::Text;
  std::vector<std::string> values;
  std::vector<FieldOption> options;     // (export value, display text)
  std::vector<std::uint64_t> selected;  // indexes into `options`
  std::string default_appearance;       // the DA text the caller composed
};

// The selection of a choice field after its options changed.
struct Selection {
  std::vector<std::uint64_t> indexes;
  std::uint64_t option_count = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};

// Writes the field-object part of a property change to a field dictionary:
// /Ff (always), /TU, /MaxLen, /Opt, /I, /Q, /DV and /DA (when the size,
// a complete look, or the patch's font or text colour is given), new keys
// appended in that order. `selection` receives the choice field's new
// selection when its options were rewritten, and is left alone otherwise.
WriteResult store_field_props(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                              std::uint32_t flags, const author::FieldChanges& changes,
                              const FieldFacts& facts, Selection& selection);

// The last six operands of a content operation as a matrix, when each is
// a number.
std::optional<std::array<double, 6>> matrix_from_operands(std::span<const cos::Object> operands);

// ---- Page writers ----

// Sets the page's /Annots to a direct array of the items.
WriteResult store_annots(cos::Document& document, ObjRef page, std::vector<cos::Object> items);
// Removes the page's /Tabs (the page is stored all the same).
WriteResult remove_page_tabs(cos::Document& document, ObjRef page);

}  // namespace vexa::forms
