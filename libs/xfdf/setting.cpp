// Where every reader of imported form data ends: the records' values put
// into the fields of the same name, and the look-up of annotations by /NM
// that the comment readers use for reply links.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "forms/fields/name_text.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/values.hpp"
#include "pages/page_tree.hpp"
#include "xfdf/annotation_names.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

// What a multi-select list box given one text splits it at.
constexpr std::string_view kChoiceSeparator = ", ";

std::vector<std::string> non_empty(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (!text.empty()) out.push_back(text);
  }
  return out;
}

std::vector<std::string> split_choices(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t at = text.find(kChoiceSeparator);
    const std::string_view choice = text.substr(0, at);
    if (!choice.empty()) out.emplace_back(choice);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kChoiceSeparator.size());
  }
  return out;
}

// The value a record's texts give a field of its kind; none for buttons
// and signatures, which take no imported value.
std::optional<forms::FieldValue> imported_value(const forms::Field& field,
                                                const std::vector<std::string>& texts) {
  const std::string first = texts.empty() ? std::string() : texts.front();
  switch (field.kind) {
    case forms::FieldKind::Text:
      return forms::value::Text{first};
    case forms::FieldKind::CheckBox:
      return forms::value::Check{!first.empty() && first != "Off"};
    case forms::FieldKind::Radio:
      if (first.empty() || first == "Off") return forms::value::Radio{std::nullopt};
      return forms::value::Radio{first};
    case forms::FieldKind::Combo:
      return forms::value::Choice{non_empty(texts)};
    case forms::FieldKind::List:
      if ((field.flags & forms::flag::MultiSelect) && texts.size() == 1) {
        const bool is_option =
            !first.empty() &&
            std::ranges::any_of(field.options, [&](const forms::FieldOption& o) { return o.value == first; });
        if (is_option) return forms::value::Choice{{first}};
        return forms::value::Choice{split_choices(first)};
      }
      return forms::value::Choice{non_empty(texts)};
    case forms::FieldKind::PushButton:
    case forms::FieldKind::Signature:
      return std::nullopt;
  }
  return std::nullopt;
}

const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* dict = value.as_dictionary()) return dict;
  if (const cos::Stream* stream = value.as_stream()) return &stream->dict;
  return nullptr;
}

// Calls `visit` with the id and /NM of every annotation that a page's
// /Annots lists by reference and that carries one, pages in order, until
// it answers false.
void walk_named_annotations(const cos::Document& document,
                            const std::function<bool(cos::ObjectId, std::string&&)>& visit) {
  static constexpr std::array<std::string_view, 1> kKeys = {"Annots"};
  const pages::PageList pages = pages::walk_keeping(document, kKeys);
  for (const pages::PageEntry& page : pages.pages) {
    const cos::Object* listed = page.dictionary.get("Annots");
    if (!listed) continue;
    const cos::ObjectPtr annots = document.resolve(*listed);
    const cos::Array* items = annots->as_array();
    if (!items) continue;
    for (const cos::Object& item : *items) {
      const std::optional<cos::ObjectId> id = item.as_reference();
      if (!id) continue;
      const cos::ObjectPtr object = document.get_object(id->number, id->generation);
      const cos::Dictionary* dict = dictionary_of(*object);
      if (!dict) continue;
      std::optional<std::string> nm = annotation_nm(document, *dict);
      if (nm && !visit(*id, std::move(*nm))) return;
    }
  }
}

}  // namespace

void set_imported_values(cos::Document& document, std::span<const DataField> records,
                         ImportSummary& summary) {
  if (records.empty()) return;
  const forms::Form form = forms::read_form(document);
  std::unordered_map<std::string_view, std::size_t> first_of_name;
  first_of_name.reserve(form.fields.size());
  for (std::size_t i = 0; i < form.fields.size(); ++i) first_of_name.try_emplace(form.fields[i].name, i);

  std::vector<std::pair<std::string, forms::FieldValue>> entries;
  for (const DataField& record : records) {
    const auto found = first_of_name.find(record.name);
    if (found == first_of_name.end()) continue;
    std::optional<forms::FieldValue> value = imported_value(form.fields[found->second], record.values);
    if (!value) continue;
    entries.emplace_back(record.name, std::move(*value));
  }
  if (entries.empty()) return;

  // Read-only fields are filled as well, without their flag ever being
  // cleared: the flag guards against typing, not against the data a person
  // chose to import.
  const auto results = forms::import_values(document, entries, forms::ReadOnlyFields::Fill);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // When the one recalculation after the values fails, no value counts
    // as set.
    if (results && (*results)[i]) {
      ++summary.fields;
    } else {
      summary.not_set.push_back(entries[i].first);
    }
  }
}

std::optional<std::string> annotation_nm(const cos::Document& document, const cos::Dictionary& annotation) {
  const cos::Object* nm = annotation.get("NM");
  if (!nm) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*nm);
  if (const cos::StringValue* text = value->as_string()) return cos::decode_text_string(text->bytes);
  if (const std::optional<std::string_view> name = value->as_name()) return forms::encode_name(*name);
  return std::nullopt;
}

std::optional<cos::ObjectId> find_annotation_by_nm(const cos::Document& document, std::string_view nm) {
  std::optional<cos::ObjectId> found;
  walk_named_annotations(document, [&](cos::ObjectId id, std::string&& name) {
    if (name != nm) return true;
    found = id;
    return false;
  });
  return found;
}

std::unordered_map<std::string, cos::ObjectId> annotations_by_nm(const cos::Document& document) {
  std::unordered_map<std::string, cos::ObjectId> out;
  walk_named_annotations(document, [&](cos::ObjectId id, std::string&& name) {
    out.try_emplace(std::move(name), id);
    return true;
  });
  return out;
}

}  // namespace vexa::xfdf
