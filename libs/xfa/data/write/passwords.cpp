/*
 * Collects the data paths of password fields, compares what the data holds there with the
 * defaults, and writes the defaults back where they differ. password_values runs the template walk
 * first and the AcroForm fields second; both report through list, which keeps the first entry for
 * a path. The walk alternates between password_fields_of_template and walk_subform, which share
 * one PasswordWalkState and its visit counter. clear_passwords merges the resulting entries and
 * then runs password_values again on the changed document.
 */
#include "xfa/data/write/passwords.hpp"

#include <fmt/format.h>

#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/field_text.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/password_fields.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::data {
namespace {

// The deepest level of the template walked.
constexpr std::size_t kMaxWalkDepth = 64;

// The default value of a password field: its value text, trimmed.
std::string default_value(const Field& field) {
  // A rich default is flattened to plain text, and a field with neither kind of value has an empty
  // default.
  std::string text;
  if (const auto* plain = field.value.text()) {
    text = *plain;
  } else if (const auto* rich = field.value.rich()) {
    text = rich_text_plain(*rich);
  } else {
    return {};
  }
  return value_for_field(field, trim(text));
}

void list(PasswordWalkState& state, std::string name, som::Path path, std::string value) {
  // An entry without a data path has no node to clear. The first entry for a path wins, so a
  // default from the template is not replaced by the empty one that the AcroForm pass brings
  // later.
  if (path.empty() || state.listed.contains(path)) return;
  state.listed.insert(path);
  state.values.push_back(FieldValue{std::move(name), std::move(path), std::move(value), false});
}

// Walks the children once per instance of the subform, since each instance has its own data nodes.
void walk_subform(PasswordWalkState& state, const Subform& subform, std::uint64_t som_index,
                  std::string_view prefix, std::size_t depth) {
  const auto& name = subform.common.name;
  std::uint64_t taken = subform.occur.initial;
  std::uint64_t in_data = 0;
  // A missing maximum also differs from 1, so unlimited subforms are counted in the data too.
  // Unnamed ones are not, having no name to look up.
  if (name && subform.occur.max != 1) {
    const som::Path data_prefix = state.paths.data_path(prefix);
    in_data = state.nodes.count(data_prefix, *name);
    if (in_data != 0) taken = in_data;
  }
  if (subform.occur.max) taken = std::min(taken, *subform.occur.max);
  // The lower bound has a subform with no initial instances walked once, so its fields are still
  // found.
  taken = std::clamp<std::uint64_t>(taken, 1, kMaxWalkedInstances);
  // Nodes present in the data are all walked, beyond the instance cap and the subform's own
  // maximum: with no maximum and 120 nodes, taken is clamped to 50 but 120 are walked. With a
  // maximum of 10 and 12 nodes, it is 12.
  const std::uint64_t walked = std::max(taken, in_data);
  for (std::uint64_t k = 0; k < walked; ++k) {
    // The first instance was already counted by the caller, so only repeats add a visit.
    if (k > 0) {
      if (state.visits >= kMaxPasswordVisits) return;
      ++state.visits;
    }
    // Instances take consecutive indexes: from som_index 2, three instances become name[2],
    // name[3] and name[4].
    password_fields_of_template(state, subform.children, child_path(prefix, name, som_index + k), depth + 1);
  }
}

}  // namespace

std::string child_path(std::string_view prefix, const std::optional<std::string>& name, std::uint64_t index) {
  // An unnamed container adds no step, so its children are addressed as if they stood directly in
  // its parent.
  if (!name) return std::string(prefix);
  if (prefix.empty()) return fmt::format("{}[{}]", *name, index);
  return fmt::format("{}.{}[{}]", prefix, *name, index);
}

void password_fields_of_template(PasswordWalkState& state, const std::vector<FormNode>& children,
                                 std::string_view prefix, std::size_t depth) {
  if (depth > kMaxWalkDepth || state.visits >= kMaxPasswordVisits) return;
  const std::vector<std::uint64_t> indexes = sibling_indexes(children);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (state.visits >= kMaxPasswordVisits) return;
    ++state.visits;
    const FormNode& child = children[i];
    if (const auto* subform = child.subform()) {
      walk_subform(state, *subform, indexes[i], prefix, depth);
    } else if (const auto* area = child.area()) {
      password_fields_of_template(state, area->children, child_path(prefix, child.name(), indexes[i]),
                                  depth + 1);
    } else if (const auto* field = child.field(); field != nullptr && field->ui == UiKind::PasswordEdit) {
      // An unnamed field goes by "field": under "login[0]" with index 1 it becomes
      // "login[0].field[1]", under an empty prefix "field[1]".
      const std::string som = fmt::format("{}{}{}[{}]", prefix, prefix.empty() ? "" : ".",
                                          child.name().value_or("field"), indexes[i]);
      som::Path path = state.paths.data_path(som);
      list(state, som, std::move(path), default_value(*field));
    }
  }
}

std::vector<FieldValue> differing_values(std::vector<FieldValue> entries, const DataTree& data) {
  std::vector<FieldValue> kept;
  DataIndex nodes(data);
  for (auto& entry : entries) {
    const auto value = nodes.value_text(entry.path);
    // With the default "abc", a node holding "xyz" is kept; a missing node, an empty one or one
    // holding "abc" is not. The kept entry still carries the default, ready to be written.
    if (value && !value->empty() && *value != entry.value) kept.push_back(std::move(entry));
  }
  return kept;
}

std::vector<FieldValue> password_values(const cos::Document& document) {
  // This and the next early returns give an empty list, on which has_password_values answers false
  // and clear_passwords does nothing.
  if (!datasets_stream_id(document)) return {};
  const auto text = read_datasets_text(document);
  if (!text || !*text) return {};
  const auto data = parse_datasets(**text);
  if (!data) return {};
  const auto read = read_template(document);
  const Template* form = read ? &*read : nullptr;

  // The state holds a reference to a template, so this empty one must exist before it and outlive
  // it. Without a template the AcroForm fields are still examined.
  const Template empty;
  PasswordWalkState state{form != nullptr ? *form : empty, *data, {}, {}, 0};
  if (form != nullptr) {
    state.visits = 1;
    walk_subform(state, form->root, 0, "", 0);
    if (form->root.page_set) {
      const auto& areas = *form->root.page_set;
      for (std::size_t i = 0; i < areas.size(); ++i) {
        // Page areas start a path of their own, not below the root subform: an area named Page
        // gives "Page[0]", an unnamed third one "#pageArea[2]".
        const std::string prefix =
            areas[i].name ? fmt::format("{}[0]", *areas[i].name) : fmt::format("#pageArea[{}]", i);
        password_fields_of_template(state, areas[i].children, prefix, 1);
      }
    }
  }

  if (const auto acroform = find_acroform(document))
    if (const cos::Object* fields_value = acroform->dictionary.get("Fields")) {
      const auto fields = document.resolve(*fields_value);
      if (const auto* array = fields->as_array()) {
        PasswordWalk walk{document, {}, {}};
        password_fields(walk, *array, "", std::nullopt, 0, std::nullopt, 0);
        for (auto& entry : walk.entries) {
          // With a template the path follows its mapping from form to data. Without one, the
          // field's SOM path is itself taken as the data path.
          som::Path path =
              form != nullptr ? som::data_path(form->root, entry.som_path) : som::split_path(entry.som_path);
          // No default is known here, so any non-empty value in such a node counts as differing.
          list(state, std::move(entry.som_path), std::move(path), {});
        }
      }
    }
  return differing_values(std::move(state.values), *data);
}

bool has_password_values(const cos::Document& document) { return !password_values(document).empty(); }

std::expected<void, XfaError> clear_passwords(cos::Document& document) {
  const std::vector<FieldValue> values = password_values(document);
  if (values.empty()) return {};
  const DataChange changes[] = {FieldValues{values}};
  auto outcome = write_datasets(document, changes, datasets_stream_id(document));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // A stored packet alone is not success: the data is read again, and a value still differing from
  // its default makes this an error.
  if (outcome->datasets_object && password_values(document).empty()) return {};
  return std::unexpected(XfaError::template_error(
      outcome->notices.empty() ? std::string(msg::kPasswordsNotCleared) : outcome->notices.front()));
}

}  // namespace vexa::xfa::data
