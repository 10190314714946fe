// The script model: the tree of form nodes that XFA scripts work on, with
// their names, SOM paths, values, presence and access, and the list of the
// scripts attached to them. It mirrors the merged form: a repeating subform
// appears once per data instance, values come from the data (or the
// template's defaults), and the stored presence and access overrides win
// over the template's. Built within fixed limits and refreshed in place
// when a data value changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/overrides.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa {

// Limits of one build.
inline constexpr std::uint64_t kMaxModelNodes = 200'000;
inline constexpr std::size_t kMaxModelScripts = 20'000;
inline constexpr std::uint64_t kMaxModelScriptBytes = 67'108'864;
inline constexpr std::size_t kMaxModelDepth = 64;

enum class NodeKind : std::uint8_t { Subform = 0, Field = 1, ExclGroup = 2, Draw = 3, Area = 4 };

enum class ScriptLanguage : std::uint8_t { JavaScript = 0, FormCalc = 1 };

struct ScriptNode {
  // Subforms: the template's occurrence maximum (none: unlimited); 1 for
  // every other kind.
  std::optional<std::uint64_t> max_occur = 1;
  // The template name, or "#subform", "#area", "#pageArea", "field", "draw"
  // or "group" for an unnamed node.
  std::string name;
  std::string som_path;
  // Fields: the value; exclusion groups: the group's data value; draws:
  // their text; otherwise empty.
  std::string value;
  std::string presence;
  std::string access = "open";
  std::vector<ScriptNode> children;
  // Fields: the display picture.
  std::optional<std::string> picture;
  // Fields: the element of the template's ui ("textEdit", ...); empty
  // where it has none.
  std::string ui_element;
  std::uint64_t min_occur = 1;
  // The SOM index in `som_path`; 0 for page areas.
  std::uint64_t index = 0;
  bool numeric = false;
  bool repeatable = false;
  NodeKind kind = NodeKind::Subform;
  // Subforms: the named scripts of their variables (their script bytes
  // count against the build's limit).
  std::vector<ScriptObject> script_objects;
  friend bool operator==(const ScriptNode&, const ScriptNode&) = default;
};

struct ScriptEntry {
  std::string som_path;
  // The event's activity, or "calculate" or "validate".
  std::string activity;
  std::string source;
  // Validate scripts only: the field's validation message.
  std::optional<std::string> message;
  ScriptLanguage language = ScriptLanguage::FormCalc;
  friend bool operator==(const ScriptEntry&, const ScriptEntry&) = default;
};

struct ScriptModel {
  ScriptNode root;
  // In walk order: a node's own scripts before those of its children, the
  // root's content before the page areas'.
  std::vector<ScriptEntry> scripts;
  // A limit was reached and nodes or scripts were left out.
  bool truncated = false;
  friend bool operator==(const ScriptModel&, const ScriptModel&) = default;
};

// The state of one build. The two indexes make each data path and data
// lookup cost one hash lookup per segment however wide the form is.
struct ModelBuilder {
  ModelBuilder(const Subform& form_root, const Overrides& form_overrides, const DataTree* form_data);

  std::vector<ScriptEntry> scripts;
  const Subform& root;
  const Overrides& overrides;
  const DataTree* data;
  std::uint64_t script_bytes = 0;
  std::uint64_t nodes = 0;
  bool truncated = false;
  som::DataPathIndex paths;
  std::optional<DataIndex> data_index;
};

// Builds the model of the form whose root subform is `root`. Never fails.
ScriptModel script_model(const Subform& root, const DataTree* data, const Overrides& overrides);

// The nodes of a list of template children below `parent_path`.
std::vector<ScriptNode> script_model_walk(ModelBuilder& builder, const std::vector<FormNode>& children,
                                          std::string_view parent_path, std::size_t depth);

// The node of one field; `group_value` is given (possibly empty) for the
// members of an exclusion group.
ScriptNode script_field_node(ModelBuilder& builder, const Field& field, std::string_view parent_path,
                             std::uint64_t index, const std::optional<std::string>& group_value);

// Appends a node's non-blank scripts: its events, then its calculate and
// validate scripts.
void collect_scripts(ModelBuilder& builder, std::string_view path, const std::vector<Event>& events,
                     const std::optional<Event>& calculate, const std::optional<Event>& validate,
                     const std::optional<std::string>& message);

// The stored presence override of a named node's path, else the word of
// the template's presence.
std::string presence_text(const Overrides& overrides, bool named, const std::string& path, Presence presence);

// A data text of a date field read by its bind picture, in year-month-day
// form; the text unchanged when it is no such date.
std::string canonical_date(const Field& field, std::string_view text);

// The value that a text stands for in a field: for a choice list the save
// values of its lines; for every other field the text unchanged.
std::string choice_value(const Field& field, std::string_view text);

enum class NodeUpdate : std::uint8_t { Unchanged = 0, Changed = 1, NotInModel = 2 };

// Refreshes the values of the model's field nodes at `path` after the data
// there changed. NotInModel asks the caller to build the model again.
NodeUpdate set_node_value(ScriptNode& model_root, const Subform& template_root, const DataTree* data,
                          std::string_view path);

// The recursive part of set_node_value: refreshes the children of `node`
// that the data path segments from `next` on name. False when the path
// leads to a node that is no field, or to a field the template lacks.
bool refresh_model_values(ScriptNode& node, const Subform& template_root, const DataTree* data,
                          std::span<const som::Segment> segments, std::size_t next, bool& changed,
                          std::size_t depth);

}  // namespace vexa::xfa
