// The Type 3 fonts of a resource dictionary: finding them, unlinking one,
// and dropping those the content no longer shows.
#include <string>
#include <unordered_set>
#include <vector>

#include "redact/content/resource_internal.hpp"
#include "redact/content/resources.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact {

// Finds Type 3 fonts by looking through a resource dictionary's /Font entries and the fonts its
// graphics states set, and records them by object id in a map the caller passes in. Two further
// functions take fonts out of the dictionary: one by object id, the other by comparing the /Font
// keys with the names and graphics states the content streams use. Both edit a local copy of the
// /Font dictionary and store it back in the caller's resources when something was removed, so an
// unchanged dictionary keeps its entry as it was.
std::optional<cos::Object> gstate_font(const cos::Document& document, const cos::Object& value) {
  const auto resolved = document.resolve(value);
  const cos::Dictionary* state = detail::dict_of(*resolved);
  if (!state) return std::nullopt;
  const cos::Object* font = state->get("Font");
  if (!font) return std::nullopt;
  const auto array = document.resolve(*font);
  const cos::Array* items = array->as_array();
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

std::expected<void, cos::Error> note_type3_font(const cos::Document& document, Type3FontMap& map,
                                                const cos::Object& value) {
  const auto resolved = document.resolve(value);
  const cos::Dictionary* dict = detail::dict_of(*resolved);
  if (!dict) return {};
  const cos::Object* subtype = dict->get("Subtype");
  if (!subtype || !subtype->is_name("Type3")) return {};
  const auto id = value.as_reference();
  // The map is keyed by object id, so a Type 3 font without a reference has no key to be recorded
  // under.
  if (!id) return std::unexpected(refusal(msg::kType3NotIndirect));
  map.try_emplace(*id, *dict);
  return {};
}

std::expected<void, cos::Error> collect_type3_fonts(const cos::Document& document,
                                                    const cos::Dictionary& resources, Type3FontMap& map) {
  const cos::Dictionary fonts = dict_entry(document, resources, "Font");
  for (const auto& entry : fonts.entries()) {
    if (auto noted = note_type3_font(document, map, entry.value); !noted) return noted;
  }
  const cos::Dictionary states = dict_entry(document, resources, "ExtGState");
  // A graphics state can set a font that has no /Font entry, so looking at /Font alone would miss
  // it.
  for (const auto& entry : states.entries()) {
    if (auto font = gstate_font(document, entry.value)) {
      if (auto noted = note_type3_font(document, map, *font); !noted) return noted;
    }
  }
  return {};
}

bool remove_font_refs(std::uint32_t number, std::uint16_t generation, const cos::Document& document,
                      cos::Dictionary& resources) {
  cos::Dictionary fonts = dict_entry(document, resources, "Font");
  if (fonts.empty()) return false;
  const cos::ObjectId id{number, generation};
  // The keys are copied first because removing entries while iterating over them would disturb the
  // loop.
  std::vector<std::string> keys;
  for (const auto& entry : fonts.entries()) keys.push_back(entry.key);
  bool removed = false;
  for (const std::string& key : keys) {
    const cos::Object* value = fonts.get(key);
    // A font written in place yields no reference and never equals the id. With /F1 and /F2 both
    // naming 5 0 R, removing object 5 drops both keys.
    if (value && value->as_reference() == id) {
      fonts.remove(key);
      removed = true;
    }
  }
  if (!removed) return false;
  if (fonts.empty()) {
    resources.remove("Font");
  } else {
    // Stores the edited copy in place, so a /Font dictionary that was a shared indirect object is
    // not itself changed.
    resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  }
  return true;
}

std::expected<void, cos::Error> prune_unused_type3_fonts(const cos::Document& document,
                                                         cos::Dictionary& resources,
                                                         std::span<const cos::Bytes> streams,
                                                         PruneBudget& budget, std::string_view where) {
  cos::Dictionary fonts = dict_entry(document, resources, "Font");
  if (fonts.empty()) return {};
  // An error returns here, before anything in `resources` has been touched.
  auto operations = inspect_resources(document, resources, streams, budget, where);
  if (!operations) return std::unexpected(std::move(operations.error()));
  std::unordered_set<std::string> used;
  const cos::Dictionary states = dict_entry(document, resources, "ExtGState");
  for (const content::Operation& operation : *operations) {
    if (operation.op == "Tf") {
      if (auto name = detail::name_operand(operation, 0)) used.emplace(*name);
    } else if (operation.op == "gs") {
      // A graphics state names no /Font key, so its font is matched by id and each key with that
      // id counts as used. If the state sets 5 0 R, both /F1 and /F2 pointing there stay.
      const auto name = detail::name_operand(operation, 0);
      if (!name) continue;
      const cos::Object* state = states.get(*name);
      if (!state) continue;
      const auto font = gstate_font(document, *state);
      const auto id = font ? font->as_reference() : std::nullopt;
      if (!id) continue;
      for (const auto& entry : fonts.entries()) {
        if (entry.value.as_reference() == id) used.insert(entry.key);
      }
    }
  }
  std::vector<std::string> keys;
  for (const auto& entry : fonts.entries()) keys.push_back(entry.key);
  bool removed = false;
  for (const std::string& key : keys) {
    const cos::Object* value = fonts.get(key);
    // Fonts of other types stay even when unused.
    if (value && detail::is_type3_font(document, *value) && !used.contains(key)) {
      fonts.remove(key);
      removed = true;
    }
  }
  if (removed) {
    if (fonts.empty()) {
      resources.remove("Font");
    } else {
      resources.set("Font", cos::Object::dictionary(std::move(fonts)));
    }
  }
  return {};
}

}  // namespace vexa::redact
