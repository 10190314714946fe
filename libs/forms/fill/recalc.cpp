#include "forms/fill/recalc.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "forms/af/evaluate.hpp"
#include "forms/appearance/font.hpp"
#include "forms/fill/calc_order.hpp"
#include "forms/fields/field_names.hpp"
#include "forms/fill/fill.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/refresh.hpp"
#include "forms/writers.hpp"

namespace vexa::forms {
namespace {

// The current form of a recalculation with its lookups: a field by its
// object, and the values a calculation reads for a name (every value of
// every field of that name or below it, in form order).
class CalcSnapshot {
 public:
  explicit CalcSnapshot(Form form) : form_(std::move(form)) { index(); }

  void replace(Form form) {
    form_ = std::move(form);
    index();
  }

  Form& form() { return form_; }

  std::optional<std::size_t> position(ObjRef object) const {
    const auto found = by_object_.find(object);
    if (found == by_object_.end()) return std::nullopt;
    return found->second;
  }

  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::size_t> positions;
    const auto by_name = [](const Named& entry, std::string_view n) { return entry.name < n; };
    for (auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name, by_name);
         it != by_name_.end() && it->name == name; ++it) {
      positions.push_back(it->position);
    }
    const std::string group = std::string(name) + ".";
    for (auto it = std::lower_bound(by_name_.begin(), by_name_.end(), std::string_view(group), by_name);
         it != by_name_.end() && it->name.starts_with(group); ++it) {
      positions.push_back(it->position);
    }
    std::ranges::sort(positions);
    std::vector<std::string> out;
    for (std::size_t p : positions) {
      const Field& field = form_.fields[p];
      out.insert(out.end(), field.values.begin(), field.values.end());
    }
    return out;
  }

 private:
  struct Named {
    std::string_view name;
    std::size_t position = 0;
  };

  void index() {
    by_object_.clear();
    by_name_.clear();
    by_object_.reserve(form_.fields.size());
    by_name_.reserve(form_.fields.size());
    for (std::size_t i = 0; i < form_.fields.size(); ++i) {
      by_object_.try_emplace(form_.fields[i].object, i);
      by_name_.push_back({form_.fields[i].name, i});
    }
    std::ranges::sort(by_name_, [](const Named& a, const Named& b) {
      return a.name != b.name ? a.name < b.name : a.position < b.position;
    });
  }

  Form form_;
  std::unordered_map<ObjRef, std::size_t, ObjRefHash> by_object_;
  std::vector<Named> by_name_;  // views into form_'s names, which only replace() changes
};

}  // namespace

std::expected<void, FormError> set_field_values(cos::Document& document, std::string_view name,
                                                const FieldValue& value, ScriptHost& host, const Form* current) {
  std::optional<Form> read;
  if (!current) current = &read.emplace(read_form(document));
  const Form& form = *current;
  if (form.fields.empty()) return std::unexpected(FormError::no_fields());
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    if (form.fields[i].name == name) indices.push_back(i);
  }
  appearance::LoadedFonts fonts;
  if (auto set = set_named_fields(document, form.fields, indices, name, value, host, ReadOnlyFields::Refuse, &fonts);
      !set)
    return set;
  // A value set never adds a calculation: a form that calculates nothing
  // is not read again to find that out.
  if (std::ranges::none_of(form.fields, calc_order::is_calculated)) return {};
  const std::expected<std::uint64_t, FormError> recalculated = recalculate(document, host, &fonts);
  if (!recalculated) return std::unexpected(recalculated.error());
  return {};
}

namespace {

// Sets each entry in order on the form as `current` holds it (read now when
// none is handed in), then recalculates once. An entry that cannot be set
// is handed to `refused`, which says whether to go on with the next.
template <typename Refused>
std::expected<void, FormError> set_entries(cos::Document& document,
                                           std::span<const std::pair<std::string, FieldValue>> entries,
                                           ScriptHost& host, const Form* current, Refused refused) {
  std::optional<Form> read;
  if (!current) current = &read.emplace(read_form(document));
  const Form& form = *current;
  if (form.fields.empty()) return std::unexpected(FormError::no_fields());
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.first);
  const NamePositions positions = name_positions(form, names);
  static const std::vector<std::size_t> kNone;
  // The fonts are loaded once for every drawing of the fill.
  appearance::LoadedFonts fonts;
  for (const auto& [name, value] : entries) {
    const auto found = positions.find(name);
    const std::vector<std::size_t>& indices = found == positions.end() ? kNone : found->second;
    if (auto set = set_named_fields(document, form.fields, indices, name, value, host, ReadOnlyFields::Refuse,
                                    &fonts);
        !set && !refused(name, set.error()))
      return set;
  }
  if (std::ranges::none_of(form.fields, calc_order::is_calculated)) return {};
  const std::expected<std::uint64_t, FormError> recalculated = recalculate(document, host, &fonts);
  if (!recalculated) return std::unexpected(recalculated.error());
  return {};
}

}  // namespace

std::expected<void, FormError> set_many_field_values(cos::Document& document,
                                                     std::span<const std::pair<std::string, FieldValue>> entries,
                                                     ScriptHost& host, const Form* current) {
  return set_entries(document, entries, host, current,
                     [](const std::string&, const FormError&) { return false; });
}

std::expected<std::vector<std::pair<std::string, FormError>>, FormError> set_each_field_value(
    cos::Document& document, std::span<const std::pair<std::string, FieldValue>> entries, ScriptHost& host,
    const Form* current) {
  std::vector<std::pair<std::string, FormError>> passed_over;
  auto set = set_entries(document, entries, host, current, [&](const std::string& name, const FormError& error) {
    passed_over.emplace_back(name, error);
    return true;
  });
  if (!set) return std::unexpected(std::move(set.error()));
  return passed_over;
}

std::expected<void, FormError> set_values_by_name(
    cos::Document& document, std::span<const std::pair<std::string, std::string>> pairs) {
  NoScripts none;
  for (const auto& [name, text] : pairs) {
    const std::expected<void, FormError> set = set_field_values(document, name, value::Text{text}, none);
    if (set) continue;
    const FormError::Kind kind = set.error().kind();
    if (kind == FormError::Kind::NoSuchField || kind == FormError::Kind::ReadOnly) continue;
    return set;
  }
  return {};
}

std::expected<std::uint64_t, FormError> recalculate(cos::Document& document, ScriptHost& host,
                                                    appearance::LoadedFonts* fonts) {
  std::optional<appearance::LoadedFonts> own;
  if (!fonts) fonts = &own.emplace();
  CalcSnapshot current(read_form(document));
  if (std::ranges::none_of(current.form().fields, calc_order::is_calculated)) return 0;

  std::vector<ObjRef> order;
  for (const calc_order::OrderItem& item : calc_order::current(document, current.form().fields).order) {
    if (item.field < current.form().fields.size()) order.push_back(current.form().fields[item.field].object);
  }
  const af::ValueLookup lookup = [&current](std::string_view name) { return current.values(name); };

  std::uint64_t changed = 0;
  for (ObjRef object : order) {
    const std::optional<std::size_t> position = current.position(object);
    if (!position) continue;
    const Field field = current.form().fields[*position];
    const std::string old_value = field.values.empty() ? std::string() : field.values.front();

    std::optional<std::string> computed;
    if (!field.scripts.calculate) {
      computed = af::evaluate_calculation(field.calculate, lookup);
    } else {
      ScriptOutcome outcome = host.run(ScriptEventKind::Calculate, *field.scripts.calculate, field, old_value,
                                       current.form().fields);
      if (auto applied = apply_field_changes(document, outcome.changes, field.name); !applied) {
        return std::unexpected(applied.error());
      }
      if (!outcome.changes.empty()) current.replace(read_form(document));
      if (outcome.accepted) computed = std::move(outcome.value);
    }
    if (!computed || *computed == old_value) continue;
    if (field.kind != FieldKind::Text && field.kind != FieldKind::Combo) continue;

    const WriteResult stored =
        edit_dictionary(document, field.object.num, field.object.generation, [&](cos::Dictionary& dict) {
          dict_set(dict, "V", cos::Object::string(cos::encode_text_string(*computed)));
        });
    if (!stored) return std::unexpected(FormError::object(stored.error()));
    if (auto drawn =
            refresh_field_appearance(document, field, std::span<const std::string>(&*computed, 1), host, fonts);
        !drawn) {
      return std::unexpected(drawn.error());
    }
    if (const std::optional<std::size_t> now = current.position(object)) {
      current.form().fields[*now].values.assign(1, *computed);
    }
    ++changed;
  }
  return changed;
}

std::expected<void, FormError> apply_changes_and_recalculate(cos::Document& document,
                                                             std::span<const FieldChange> changes,
                                                             ScriptHost& host) {
  if (auto applied = apply_field_changes(document, changes, ""); !applied) return applied;
  const std::expected<std::uint64_t, FormError> recalculated = recalculate(document, host);
  if (!recalculated) return std::unexpected(recalculated.error());
  return {};
}

}  // namespace vexa::forms
