// Renaming and moving fields in the AcroForm field tree. A plain new name
// changes the field's partial name /T within its parent; a dotted one is
// the new fully qualified name, and the field moves under those parent
// fields, made where they do not exist yet. A radio field renamed to the
// name of another radio group is to join that group, which the caller
// completes. The calculate scripts that name the field by its old name
// are rewritten in the same step.
//
// The field keeps its object, so /CO, its widgets' /Parent and every other
// reference to it stay valid. Names are checked against the field list and
// the tree before the tree changes; an error from a later write ends the
// operation and leaves what was written.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/author/changes.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::author {

// A fully qualified name splits into at most this many partial names.
inline constexpr std::size_t kMaxNameParts = 32;

// The keys a field may take from its ancestors, in the order they are copied.
inline constexpr std::array<std::string_view, 7> inheritable_keys{"FT", "Ff", "V", "DV", "DA", "Q", "MaxLen"};

// The outcome of a rename: the field's fully qualified name afterwards, and
// for a radio field renamed to another radio group's name, that group (the
// document not yet changed for the move).
struct RenameResult {
  std::string name;
  std::optional<Field> group;
};

// Applies the new name of `changes` (none: nothing to do) to `field`, one of
// `fields` (the form as read before the change). `given` is the name the
// caller found the field by, the result's name when nothing changes.
std::expected<RenameResult, FormError> rename_field(cos::Document& document, std::span<const Field> fields,
                                                    const Field& field, std::string_view given,
                                                    const FieldChanges& changes);

// The partial names of a full name, split at every "." and kept as they
// are; more than kMaxNameParts, or one that is blank, is refused.
std::expected<std::vector<std::string>, FormError> check_name(std::string_view name);

// Why `name` cannot stand beside a field named `other`: the same name, or
// one is a parent path of the other. Names compare byte for byte.
std::optional<std::string> name_clash(std::string_view name, std::string_view other);

// The first child of `parent` (the top of /Fields when none) whose /T is
// `part`.
std::optional<ObjRef> child_named(const cos::Document& document, ObjRef form, std::optional<ObjRef> parent,
                                  std::string_view part);

// Whether the field, with `extra` entries added to it, may be placed at the
// path: no node on the way may hold a value (/V, /DV, /MaxLen) that the
// field lacks, and the last part must be free.
std::expected<void, FormError> name_conflicts(const cos::Document& document, ObjRef form, ObjRef field,
                                              std::span<const std::string> parts, const cos::Dictionary& extra);

// The inheritable entries the field takes from its ancestors and does not
// hold itself, each from the nearest ancestor that holds it (values copied,
// not resolved).
cos::Dictionary inherited_entries(const cos::Document& document, ObjRef field);

// Sets the entries in the object's dictionary; nothing when there are none.
std::expected<void, FormError> store_entries(cos::Document& document, ObjRef object,
                                             const cos::Dictionary& entries);

// Puts the field at the path, making the parent nodes that are missing;
// its /T becomes the last part and its /Parent the node above (none at the
// top). A field placed under existing nodes that set /Ff or /Q gets /Ff 0
// and /Q 0 where it has none, so that it takes neither from them.
std::expected<void, FormError> place_field(cos::Document& document, ObjRef form, ObjRef field,
                                           std::span<const std::string> parts);

// Appends a reference to the child to the parent's /Kids, or to /Fields of
// the form dictionary without a parent, as a direct array.
std::expected<void, FormError> append_kid(cos::Document& document, ObjRef form, std::optional<ObjRef> parent,
                                          ObjRef child);

// Copies of the items of the array under `key` of the object (followed
// once); empty when there is none.
std::vector<cos::Object> array_items(const cos::Document& document, ObjRef object, std::string_view key);

}  // namespace vexa::forms::author
