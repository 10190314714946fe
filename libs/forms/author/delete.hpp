// Taking form fields and single widgets out of a document. Deleting unlinks:
// the widgets leave the /Annots of every page, the field leaves its
// parent's /Kids (or /AcroForm /Fields) and the calculation order /CO, and
// every ancestor left without children goes with it. The objects stay in
// the object table, referenced by nothing the form or the pages reach; a
// caller that must not let their values survive in an earlier revision of
// the file saves the document whole.
//
// Each operation stops at its first failure and leaves what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"

namespace vexa::forms::author {

// Emptied ancestors removed above one deleted field, at most.
inline constexpr std::size_t kMaxRemovedAncestors = 64;

// Deletes the first field of this fully qualified name with all its
// widgets; NoSuchField when there is none.
std::expected<void, FormError> delete_field(cos::Document& document, std::string_view name);

// Deletes widget `position` (0-based, in the field's widget list) of the
// first field of the name, fixing the field's /Kids, per-widget /Opt and a
// value or default that named the widget's state. A field's last widget,
// or a widget that is the field's own dictionary, takes the whole field.
std::expected<void, FormError> delete_widget(cos::Document& document, std::string_view name,
                                             std::uint64_t position);

// Deletes the field whose object this is; NoSuchField when the form has no
// such field.
std::expected<void, FormError> delete_field_by_ref(cos::Document& document, ObjRef field);

// Takes a field as read out of the pages, the field tree and /CO, and the
// ancestors it leaves without children with it.
std::expected<void, FormError> remove_field_objects(cos::Document& document, const Field& field);

// Drops every reference to one of the objects from the /Annots of every
// page; an indirect /Annots array is stored anew in its own object.
std::expected<void, FormError> remove_from_annots(cos::Document& document, const RefSet& objects);

// Takes the object out of its parent's /Kids, or out of /AcroForm /Fields
// when it has no /Parent or its parent does not list it. NoFields when the
// trailer's /Root is no reference and no parent lists the object.
std::expected<void, FormError> unlink_field(cos::Document& document, ObjRef object);

// Starting at `ancestor`, removes each node left without children (its
// /Kids an empty array) from the pages, its own parent's /Kids or /Fields
// and /CO, climbing while nodes empty, at most kMaxRemovedAncestors of
// them. A node without /Kids, or that is no dictionary, stays.
std::expected<void, FormError> remove_emptied_ancestors(cos::Document& document, ObjRef ancestor);

}  // namespace vexa::forms::author
