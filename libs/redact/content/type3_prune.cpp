// Pruning one Type 3 font to the glyphs content still shows: the glyph
// procedures no content shows go, with the font's resources only they
// used and their names in the font's /Differences (a glyph name can carry
// what was redacted as well as its shape). A font none of whose glyphs is
// shown is stripped and unlinked from every resource dictionary the pass
// found.
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "redact/content/resource_internal.hpp"
#include "redact/content/type3.hpp"

namespace vexa::redact {
namespace {

// The resource categories glyph procedures name, in the order they are
// reduced, with the operators and the operand that names the resource.
struct CategoryUse {
  std::string_view key;
  std::array<std::string_view, 2> ops;
  // The operand: 0 first, 1 last, 2 second (with at least two operands).
  int operand;
};
constexpr std::array<CategoryUse, 7> kCategories{{
    {"XObject", {"Do", ""}, 1},
    {"ColorSpace", {"CS", "cs"}, 0},
    {"Pattern", {"SCN", "scn"}, 1},
    {"Shading", {"sh", ""}, 1},
    {"ExtGState", {"gs", ""}, 0},
    {"Font", {"Tf", ""}, 0},
    {"Properties", {"BDC", "DP"}, 2},
}};

// The name a glyph procedure operation gives to category `use`.
std::optional<std::string_view> named_resource(const content::Operation& operation, const CategoryUse& use) {
  if (operation.op != use.ops[0] && (use.ops[1].empty() || operation.op != use.ops[1])) return std::nullopt;
  switch (use.operand) {
    case 0:
      return detail::name_operand(operation, 0);
    case 1:
      return detail::name_operand(operation, 0, true);
    default:
      if (operation.operands.size() < 2) return std::nullopt;
      return operation.operands[1].as_name();
  }
}

// A copy of the object stored as `id` with its dictionary changed by `change`.
template <class Change>
std::expected<void, cos::Error> store_changed(cos::Document& document, cos::ObjectId id, Change&& change) {
  cos::Object object = *document.get_object(id.number, id.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (!dict) {
    cos::Stream* stream = object.as_stream();
    if (!stream) return std::unexpected(cos::Error::not_dictionary(id));
    dict = &stream->dict;
  }
  change(*dict);
  return replace_object(document, id, std::move(object));
}

// Replaces the /Differences names of `removed` glyphs with .notdef, so that
// the codes after them keep their names. The changed encoding is written
// into the font itself: an encoding other fonts share stays as it is.
std::expected<void, cos::Error> drop_glyph_names(cos::Document& document, cos::ObjectId font_id,
                                                 const std::unordered_set<std::string>& removed) {
  if (removed.empty()) return {};
  const auto font = document.get_object(font_id.number, font_id.generation);
  const cos::Dictionary* font_dict = detail::dict_of(*font);
  if (!font_dict) return std::unexpected(cos::Error::not_dictionary(font_id));
  const cos::Object* stored = font_dict->get("Encoding");
  if (!stored) return {};
  auto encoding = document.resolve_dictionary(*stored);
  if (!encoding) return {};
  const cos::Object* differences = encoding->get("Differences");
  if (!differences) return {};
  cos::Object items = *document.resolve(*differences);
  cos::Array* array = items.as_array();
  if (!array) return {};
  bool changed = false;
  for (cos::Object& item : *array) {
    const auto element = document.resolve(item);
    const auto name = element->as_name();
    if (name && removed.contains(std::string(*name))) {
      item = cos::Object::name(".notdef");
      changed = true;
    }
  }
  if (!changed) return {};
  encoding->set("Differences", std::move(items));
  return store_changed(document, font_id, [&](cos::Dictionary& dict) {
    dict.set("Encoding", cos::Object::dictionary(std::move(*encoding)));
  });
}

// Takes the font out of the resources of every owner and form that name it.
std::expected<void, cos::Error> unlink_font(cos::Document& document, cos::ObjectId font_id,
                                            cos::ObjectId holder, bool must_be_stream) {
  const auto object = document.get_object(holder.number, holder.generation);
  if (must_be_stream ? !object->as_stream() : !detail::dict_of(*object)) return {};
  const cos::Object* stored = detail::dict_of(*object)->get("Resources");
  if (!stored) return {};
  auto resources = deref_dict(document, *stored);
  if (!resources || !remove_font_refs(font_id.number, font_id.generation, document, *resources)) return {};
  return store_changed(document, holder, [&](cos::Dictionary& dict) {
    dict.set("Resources", cos::Object::dictionary(std::move(*resources)));
  });
}

}  // namespace

Result<void> prune_type3_font(cos::Document& document, std::span<const ResourceOwner> owners,
                              std::span<const FormResources> forms, cos::ObjectId font_id,
                              const cos::Dictionary& font, const std::unordered_set<std::string>& used,
                              bool selected, PruneBudget& budget) {
  const cos::Object* stored = font.get("CharProcs");
  if (!stored) return std::unexpected(refusal(msg::kType3MissingCharProcs));
  const auto resolved = document.resolve(*stored);
  const cos::Dictionary* procs_dict = detail::dict_of(*resolved);
  if (!procs_dict) return std::unexpected(refusal(msg::kType3CharProcsNotDict));
  cos::Dictionary procs = *procs_dict;
  std::unordered_set<std::string> removed;
  for (const auto& entry : procs.entries()) {
    if (!used.contains(entry.key)) removed.insert(entry.key);
  }
  // A font that content still selects stays where it is named, even with
  // no glyph left: taking it out would leave that content naming a font
  // its resources lack.
  if (removed.size() < procs.size() || selected) {
    for (const std::string& name : removed) procs.remove(name);
    if (!removed.empty()) {
      if (auto stored_procs = store_changed(
              document, font_id,
              [&](cos::Dictionary& dict) { dict.set("CharProcs", cos::Object::dictionary(procs)); });
          !stored_procs) {
        return std::unexpected(std::move(stored_procs.error()));
      }
      if (auto names = drop_glyph_names(document, font_id, removed); !names) {
        return std::unexpected(std::move(names.error()));
      }
    }
    cos::Dictionary resources;
    if (const cos::Object* value = font.get("Resources")) {
      if (auto dict = deref_dict(document, *value)) resources = std::move(*dict);
    }
    std::array<std::unordered_set<std::string>, kCategories.size()> names;
    for (const auto& entry : procs.entries()) {
      const auto glyph = document.resolve(entry.value);
      const cos::Stream* stream = glyph->as_stream();
      if (!stream) return std::unexpected(refusal(msg::kType3CharProcNotStream));
      auto bytes = decode_for_pruning(document, *stream, budget);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      const content::Content parsed = content::parse(*bytes);
      if (parsed.skipped > 0) return std::unexpected(refusal(msg::kGlyphSyntaxNotInspected));
      for (const content::Operation& operation : parsed.operations) {
        for (std::size_t c = 0; c < kCategories.size(); ++c) {
          if (auto name = named_resource(operation, kCategories[c])) names[c].emplace(*name);
        }
      }
    }
    bool changed = false;
    for (std::size_t c = 0; c < kCategories.size(); ++c) {
      cos::Dictionary category = dict_entry(document, resources, kCategories[c].key);
      std::vector<std::string> unused;
      for (const auto& entry : category.entries()) {
        if (!names[c].contains(entry.key)) unused.push_back(entry.key);
      }
      if (unused.empty()) continue;
      for (const std::string& key : unused) category.remove(key);
      if (category.empty()) {
        resources.remove(kCategories[c].key);
      } else {
        resources.set(std::string(kCategories[c].key), cos::Object::dictionary(std::move(category)));
      }
      changed = true;
    }
    if (changed) {
      if (auto set = set_resources(document, font_id, resources); !set)
        return std::unexpected(std::move(set.error()));
    }
    return {};
  }
  // No glyph of the font is shown any more.
  if (auto stripped = store_changed(document, font_id,
                                    [](cos::Dictionary& dict) {
                                      dict.remove("CharProcs");
                                      dict.remove("Resources");
                                    });
      !stripped) {
    return std::unexpected(std::move(stripped.error()));
  }
  if (auto names = drop_glyph_names(document, font_id, removed); !names) {
    return std::unexpected(std::move(names.error()));
  }
  for (const ResourceOwner& owner : owners) {
    if (auto unlinked = unlink_font(document, font_id, owner.node, false); !unlinked) {
      return std::unexpected(std::move(unlinked.error()));
    }
  }
  for (const FormResources& form : forms) {
    if (auto unlinked = unlink_font(document, font_id, form.form, true); !unlinked) {
      return std::unexpected(std::move(unlinked.error()));
    }
  }
  return {};
}

}  // namespace vexa::redact
