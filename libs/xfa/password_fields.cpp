/*
 * Walks the AcroForm field tree depth first and appends an entry to the walk for a field that
 * carries the wanted flag. Name, type, flags and default value pass down as arguments, so a kid
 * starts from its parent's values and overrides those it has itself. The walk object is shared by
 * all levels of the recursion and holds the results and the visited set.
 */
#include "xfa/password_fields.hpp"

#include <fmt/format.h>

namespace vexa::xfa {
namespace {

// The text of a value that resolves to a string.
std::optional<std::string> resolved_text(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  const auto resolved = document.resolve(*value);
  if (const auto* string = resolved->as_string()) return cos::decode_text_string(string->bytes);
  return std::nullopt;
}

// Whether a /Kids array names at least one dictionary that has /T.
bool has_named_kids(const cos::Document& document, const cos::Array& kids) {
  // Kids without /T are widgets of the same field, so one named kid is enough to make the parent a
  // mere container.
  for (const auto& kid : kids) {
    if (!kid.as_reference()) continue;
    if (auto dict = document.resolve_dictionary(kid); dict && dict->contains("T")) return true;
  }
  return false;
}

}  // namespace

void password_fields(PasswordWalk& walk, std::span<const cos::Object> fields, std::string_view parent_name,
                     std::optional<std::string> type, std::int64_t flags,
                     std::optional<std::string> default_value, std::size_t depth) {
  if (depth > kMaxPasswordFieldDepth || fields.empty()) return;
  const cos::Document& document = walk.document;
  for (const auto& element : fields) {
    const auto id = element.as_reference();
    // Marking the id before going down ends a /Kids loop that leads back to an ancestor.
    if (!id || !walk.visited.insert(*id).second) continue;
    const auto field = document.resolve_dictionary(element);
    if (!field) continue;

    std::optional<std::string> own_type = type;
    if (auto name = field->get_name("FT")) own_type = std::string(*name);
    std::int64_t own_flags = flags;
    if (const auto* ff = field->get("Ff"); ff != nullptr && ff->kind() != cos::Kind::Reference)
      if (auto value = ff->as_integral()) own_flags = *value;
    std::optional<std::string> own_default = default_value;
    if (auto dv = resolved_text(document, field->get("DV"))) own_default = std::move(dv);

    std::string name(parent_name);
    // Parent "form1" and /T "pw" give "form1.pw"; without /T the parent's name stands.
    if (auto t = resolved_text(document, field->get("T")))
      name = parent_name.empty() ? *t : fmt::format("{}.{}", parent_name, *t);

    const cos::Array* kids = nullptr;
    // Declared out here because `kids` points into it and is used until the end of the iteration.
    cos::ObjectPtr kids_value;
    if (const auto* k = field->get("Kids")) {
      kids_value = document.resolve(*k);
      kids = kids_value->as_array();
    }
    if (kids != nullptr && has_named_kids(document, *kids)) {
      password_fields(walk, *kids, name, own_type, own_flags, own_default, depth + 1);
      continue;
    }
    if ((own_type == "Tx" || !walk.text_only) && (own_flags & walk.flag) != 0) {
      std::string path = resolved_text(document, field->get("SVSom")).value_or(name);
      if (!path.empty()) walk.entries.push_back({std::move(path), own_default.value_or("")});
    }
    // These kids have no /T, so they keep the name and flags and may add entries of their own.
    if (kids != nullptr) password_fields(walk, *kids, name, own_type, own_flags, own_default, depth + 1);
  }
}

}  // namespace vexa::xfa
