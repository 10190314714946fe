/*
 * Carries script-made presence and access values between the document and the template.
 * write_overrides turns the two maps into a record inside the AcroForm, and read_overrides turns
 * that record back into maps. apply_overrides then walks a copy of the template, builds the SOM
 * path of each node it visits and looks it up in the maps as an exact string. A stored value
 * therefore takes effect only if its path was formed with the same names and indexes as this walk
 * uses.
 */
#include "xfa/overrides.hpp"

#include <optional>
#include <utility>

#include "cos/utf8.hpp"
#include "xfa/data/write/passwords.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa {
namespace {

// These names are the stored format: changing one makes records already saved in documents
// unreadable, and they would load as empty maps.
constexpr std::string_view kRecordKey = "SVXfaOverrides";
constexpr std::string_view kPresenceKey = "Presence";
constexpr std::string_view kAccessKey = "Access";

// The first kMaxOverrideEntries entries of a map, in key order, as a
// dictionary from name to text string.
cos::Dictionary record_part(const std::map<std::string, std::string>& values) {
  cos::Dictionary part;
  part.reserve(std::min(values.size(), kMaxOverrideEntries));
  std::size_t written = 0;
  // The map iterates in ascending path order, so past the limit it is the largest paths that are
  // dropped, the same ones on each write.
  for (const auto& [path, value] : values) {
    if (written == kMaxOverrideEntries) break;
    part.set(path, cos::Object::string(cos::encode_text_string(value)));
    ++written;
  }
  return part;
}

// Reads one part of the record: its first kMaxOverrideEntries entries, those
// whose value is a direct string taken, a later equal path replacing an
// earlier one.
std::map<std::string, std::string> read_part(const cos::Document& document, const cos::Dictionary& record,
                                             std::string_view key) {
  std::map<std::string, std::string> values;
  const cos::Object* entry = record.get(key);
  if (entry == nullptr) return values;
  const std::optional<cos::Dictionary> part = document.resolve_dictionary(*entry);
  if (!part) return values;
  std::size_t seen = 0;
  for (const auto& [name, value] : part->entries()) {
    // Entries are counted before their type is checked, so values that are not strings use up the
    // limit as well. This bounds the work on a huge dictionary, not just the size of the result.
    if (seen == kMaxOverrideEntries) break;
    ++seen;
    const cos::StringValue* text = value.as_string();
    if (text == nullptr) continue;
    // Names that differ in their bytes can become equal once decoded, which is why a later entry
    // must be able to replace an earlier one.
    values.insert_or_assign(cos::utf8_lossy(name), cos::decode_text_string(text->bytes));
  }
  return values;
}

// The match is case-sensitive after trimming: " hidden " hides the node, but "Hidden" falls
// through to Visible. A stored text that is none of the three words thus shows a node even when
// the template hides it.
Presence presence_of(std::string_view text) {
  const std::string_view word = trim(text);
  if (word == "hidden") return Presence::Hidden;
  if (word == "inactive") return Presence::Inactive;
  if (word == "invisible") return Presence::Invisible;
  return Presence::Visible;
}

// Read without trimming: a blank before the word makes the field open.
Access access_of(std::string_view text) {
  if (text == "readOnly") return Access::ReadOnly;
  if (text == "protected") return Access::Protected;
  if (text == "nonInteractive") return Access::NonInteractive;
  return Access::Open;
}

// Without an entry for the path, the template's presence stays; an entry with an empty text still
// counts and gives Visible.
void apply_presence(Presence& presence, const std::string& path, const Overrides& overrides) {
  if (const auto found = overrides.presence.find(path); found != overrides.presence.end())
    presence = presence_of(found->second);
}

void apply_access(Field& field, const std::string& path, const Overrides& overrides) {
  if (const auto found = overrides.access.find(path); found != overrides.access.end())
    field.access = access_of(found->second);
}

// The name a node takes in its SOM path: its own, "field" for an unnamed
// field and "group" for an unnamed exclusion group; other unnamed nodes
// take none.
std::optional<std::string> path_name(const FormNode& node) {
  if (node.name()) return node.name();
  if (node.kind() == FormKind::Field) return std::string(layout::msg::kUnnamedField);
  if (node.kind() == FormKind::ExclGroup) return std::string(layout::msg::kUnnamedGroup);
  return std::nullopt;
}

// The members of an exclusion group, each by its own name (or "field") and
// its index among the members that bear the same name.
void apply_member_overrides(ExclGroup& group, const std::string& group_path, const Overrides& overrides) {
  // Members are counted here because a group holds plain fields, not the FormNode list that
  // sibling_indexes takes. Members a, unnamed, a get the indexes 0, 0, 1.
  std::map<std::string, std::uint64_t> counts;
  for (Field& member : group.fields) {
    const std::optional<std::string>& own = member.common.name;
    // Unnamed members all take the index 0, as unnamed siblings do.
    const std::uint64_t index = own ? counts[*own]++ : 0;
    const std::string name = own ? *own : std::string(layout::msg::kUnnamedField);
    apply_presence(member.common.presence, data::child_path(group_path, name, index), overrides);
  }
}

}  // namespace

// Having no catalog reference or no AcroForm counts as success, so a caller cannot tell from the
// result that nothing was stored.
std::expected<void, cos::Error> write_overrides(cos::Document& document, const Overrides& overrides) {
  const std::optional<cos::ObjectId> root = document.root_id();
  if (!root) return {};
  std::optional<FoundAcroForm> found = find_acroform(document);
  if (!found) return {};
  cos::Dictionary& acroform = found->dictionary;
  // Emptying both maps is how a record is deleted; the AcroForm is still written back below so
  // that the removal takes effect.
  if (overrides.empty()) {
    acroform.remove(kRecordKey);
  } else {
    cos::Dictionary record;
    // An empty map writes no dictionary at all, which read_part later reads back as an empty map.
    if (!overrides.presence.empty())
      record.set(std::string(kPresenceKey), cos::Object::dictionary(record_part(overrides.presence)));
    if (!overrides.access.empty())
      record.set(std::string(kAccessKey), cos::Object::dictionary(record_part(overrides.access)));
    acroform.set(std::string(kRecordKey), cos::Object::dictionary(std::move(record)));
  }
  // The edited dictionary goes back to where it was found: over its own object when it has one,
  // otherwise into the catalog. Only the second way can report an error.
  if (const std::optional<cos::ObjectId> held = found->object) {
    set_object(document, held->number, held->generation, cos::Object::dictionary(std::move(acroform)));
    return {};
  }
  return set_acroform(document, root->number, root->generation, std::move(acroform));
}

// Each missing or unusable level ends the read early with both maps empty, while a fault in one of
// the two parts leaves the other readable.
Overrides read_overrides(const cos::Document& document) {
  Overrides overrides;
  const std::optional<FoundAcroForm> found = find_acroform(document);
  if (!found) return overrides;
  const cos::Object* entry = found->dictionary.get(kRecordKey);
  if (entry == nullptr) return overrides;
  const std::optional<cos::Dictionary> record = document.resolve_dictionary(*entry);
  if (!record) return overrides;
  overrides.presence = read_part(document, *record, kPresenceKey);
  overrides.access = read_part(document, *record, kAccessKey);
  return overrides;
}

void apply_node_overrides(std::vector<FormNode>& children, std::string_view parent_path,
                          const Overrides& overrides, std::size_t depth) {
  // The list passed in first is depth 0, so nodes at depths 0 to 64 are changed and deeper ones
  // keep the template's values.
  if (depth > kMaxOverrideDepth) return;
  // Scope indexes win over positions here, so the paths depend on whether assign_scope_indexes has
  // run on this template.
  const std::vector<std::uint64_t> indexes = sibling_indexes(children);
  for (std::size_t i = 0; i < children.size(); ++i) {
    FormNode& child = children[i];
    const std::optional<std::string> name = path_name(child);
    const std::string path = data::child_path(parent_path, name, indexes[i]);
    // A node without a path name cannot be overridden itself, but the walk still goes into it, so
    // named nodes inside an unnamed subform are reached. Presence is set on this node alone and is
    // not copied to its children.
    if (name) apply_presence(child.common().presence, path, overrides);
    if (Subform* subform = child.subform()) {
      apply_node_overrides(subform->children, path, overrides, depth + 1);
    } else if (Area* area = child.area()) {
      apply_node_overrides(area->children, path, overrides, depth + 1);
    } else if (Field* field = child.field()) {
      apply_access(*field, path, overrides);
    } else if (ExclGroup* group = child.excl_group()) {
      apply_member_overrides(*group, path, overrides);
    }
  }
}

Template apply_overrides(const Template& form, const Overrides& overrides) {
  Template copy = form;
  if (overrides.empty()) return copy;
  std::vector<FormNode> top;
  // The root is wrapped in a list of one so that the walk treats it like any other node: its name
  // begins each path and its own presence can be overridden.
  top.emplace_back(std::move(copy.root));
  apply_node_overrides(top, "", overrides, 0);
  // The root was moved out of the copy above and must be moved back before returning. The page
  // number fields and notes stayed in the copy throughout.
  copy.root = std::move(*top.front().subform());
  return copy;
}

}  // namespace vexa::xfa
