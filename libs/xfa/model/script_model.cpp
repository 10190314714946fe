/*
 * Turns a form template, its data and a set of overrides into a tree of script nodes and a flat
 * list of scripts. script_model starts the walk, and script_model_walk and walk_subform call each
 * other down the template while one ModelBuilder carries the node count, the script bytes and the
 * truncated flag. A node's path extends its parent's and is also the key for its overrides and
 * data, so the build and the lookups must form paths alike. Reaching the node or script limits
 * keeps what was built and sets truncated instead of failing. set_node_value later refreshes the
 * matching field nodes of a built tree in place, with the same field_value the build uses.
 */
#include "xfa/model/script_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "xfa/data/dates/pictures.hpp"
#include "xfa/data/write/passwords.hpp"
#include "xfa/model/field_text.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa {

namespace {

// The names of unnamed nodes.
constexpr std::string_view kUnnamedSubform = "#subform";
constexpr std::string_view kUnnamedArea = "#area";
constexpr std::string_view kUnnamedPageArea = "#pageArea";
// The names for fields and groups also become path steps through named_step, as in "field[0]". The
// draw name is only shown on the node, whose path comes from child_path with the missing name.
constexpr std::string_view kUnnamedField = "field";
constexpr std::string_view kUnnamedDraw = "draw";
constexpr std::string_view kUnnamedGroup = "group";

// The access plain_node gives to a node of any kind; script_field_node replaces it for fields.
constexpr std::string_view kOpen = "open";
constexpr std::string_view kVisible = "visible";

std::string_view presence_word(Presence presence) {
  switch (presence) {
    case Presence::Visible:
      return "visible";
    case Presence::Invisible:
      return "invisible";
    case Presence::Hidden:
      return "hidden";
    case Presence::Inactive:
      return "inactive";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator is not handled.
  return "visible";
}

std::string_view access_word(Access access) {
  switch (access) {
    case Access::Open:
      return "open";
    case Access::ReadOnly:
      return "readOnly";
    case Access::Protected:
      return "protected";
    case Access::NonInteractive:
      return "nonInteractive";
  }
  return "open";
}

// A step of a path that always names its node: "{parent}.{name}[{index}]",
// or "{name}[{index}]" at the top.
std::string named_step(std::string_view parent, std::string_view name, std::uint64_t index) {
  if (parent.empty()) return fmt::format("{}[{}]", name, index);
  return fmt::format("{}.{}[{}]", parent, name, index);
}

// The text of a value element: its text, or the plain text of rich text.
std::optional<std::string> value_element_text(const Value& value) {
  if (const std::string* text = value.text()) return *text;
  if (const auto* rich = value.rich()) return rich_text_plain(*rich);
  return std::nullopt;
}

// The value of a field that is no member of an exclusion group, from its
// data text when that is not blank, else from the template's default.
std::string field_value(const Field& field, const std::optional<std::string>& data_text) {
  // Data text is trimmed before use, so "  " counts as blank and falls through to the default.
  // Only data text passes through canonical_date; the template's default goes straight to
  // choice_value.
  if (data_text) {
    const std::string_view trimmed = trim(*data_text);
    if (!trimmed.empty()) return choice_value(field, canonical_date(field, trimmed));
  }
  if (const std::optional<std::string> own = value_element_text(field.value))
    return choice_value(field, trim(*own));
  return {};
}

// The value of a member of an exclusion group: its on value (its first
// shown item) when the group's value is that, else empty.
std::string member_value(const Field& field, std::string_view group_value) {
  // A member without items has an empty on value, so it gives an empty text whatever the group
  // holds.
  const std::string on = field.items_display.empty() ? std::string() : field.items_display.front();
  return group_value == on ? on : std::string();
}

// Tests the node limit before one more node is taken, and counts it.
bool take_node(ModelBuilder& builder) {
  // Testing before counting keeps the count from passing the limit. Once the limit is reached
  // every later call fails too, so the walks at all levels stop one after the other.
  if (builder.nodes >= kMaxModelNodes) {
    builder.truncated = true;
    return false;
  }
  ++builder.nodes;
  return true;
}

// The number of nodes a subform stands for: its data instances (or its
// initial count), capped by its maximum, at least one. Every instance the
// layout lays out is there for the scripts; the node limit bounds them all.
std::uint64_t instance_count(ModelBuilder& builder, const Subform& subform, std::string_view parent_path) {
  const std::optional<std::string>& name = subform.common.name;
  std::uint64_t count = subform.occur.initial;
  // Data is consulted only for a named subform whose maximum is not exactly 1. A count found in
  // the data replaces the initial count even when it is smaller, and zero found leaves the initial
  // count. With initial 1, five instances in the data and maximum 3, the result is 3; with initial
  // 0 and no data it is 1.
  if (builder.data_index && name && subform.occur.max != std::optional<std::uint64_t>(1)) {
    const som::Path parent = builder.paths.data_path(parent_path);
    const std::uint64_t found = builder.data_index->count(parent, *name);
    if (found > 0) count = found;
  }
  if (subform.occur.max) count = std::min(count, *subform.occur.max);
  // The lower bound comes after the cap, so a maximum of 0 still gives one node.
  return std::max<std::uint64_t>(count, 1);
}

// The script objects of one subform instance that fit the build's script
// bytes; the first that does not fit ends the list.
std::vector<ScriptObject> take_script_objects(ModelBuilder& builder,
                                              const std::vector<ScriptObject>& objects) {
  std::vector<ScriptObject> taken;
  for (const ScriptObject& object : objects) {
    const std::uint64_t size = object.script.size();
    // The byte total is shared with collect_scripts, and both test before adding, so it stays
    // within the limit and this unsigned subtraction cannot wrap. Adding the size to the total
    // first could overflow. Each instance of a repeated subform is charged again for its own
    // copies.
    if (size > kMaxModelScriptBytes - builder.script_bytes) {
      builder.truncated = true;
      break;
    }
    builder.script_bytes += size;
    taken.push_back(object);
  }
  return taken;
}

ScriptNode plain_node(NodeKind kind, std::string name, std::string path, std::string presence,
                      std::uint64_t index) {
  ScriptNode node;
  node.kind = kind;
  node.name = std::move(name);
  node.som_path = std::move(path);
  node.presence = std::move(presence);
  node.access = std::string(kOpen);
  node.index = index;
  return node;
}

// The nodes of one subform of a child list, one per instance, appended to
// `out`; false when the node limit ended the list.
bool walk_subform(ModelBuilder& builder, const Subform& subform, std::uint64_t som_index,
                  std::string_view parent_path, std::size_t depth, std::vector<ScriptNode>& out) {
  const std::optional<std::string>& name = subform.common.name;
  const std::uint64_t count = instance_count(builder, subform, parent_path);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The caller has already taken the node of the first instance, so only the later ones are
    // counted here. When the limit stops the loop, the finished instances stay in `out`.
    if (i > 0 && !take_node(builder)) return false;
    // Instances take consecutive indexes from the subform's own: index 2 with a count of 3 gives
    // 2, 3 and 4.
    const std::uint64_t index = som_index + i;
    std::string path = data::child_path(parent_path, name, index);
    // Scripts are collected before the children are walked, so in the list a subform's scripts
    // come ahead of those of its descendants, and under a tight limit they are served first.
    collect_scripts(builder, path, subform.events, std::nullopt, std::nullopt, std::nullopt);
    std::vector<ScriptNode> children = script_model_walk(builder, subform.children, path, depth + 1);
    std::string presence = presence_text(builder.overrides, name.has_value(), path, subform.common.presence);
    ScriptNode node = plain_node(NodeKind::Subform, name ? *name : std::string(kUnnamedSubform),
                                 std::move(path), std::move(presence), index);
    node.children = std::move(children);
    node.max_occur = subform.occur.max;
    node.min_occur = subform.occur.min;
    node.repeatable = subform.occur.max != std::optional<std::uint64_t>(1);
    // Taken after the children, whose scripts have by then drawn on the same byte budget.
    node.script_objects = take_script_objects(builder, subform.script_objects);
    out.push_back(std::move(node));
  }
  return true;
}

// Builds the group and its members. The group's value is its trimmed data text, or empty when
// there is no data, and it is handed to each member, which compares it with its own on value
// instead of looking up data itself. The caller has already counted the group's own node.
ScriptNode group_node(ModelBuilder& builder, const ExclGroup& group, std::uint64_t som_index,
                      std::string_view parent_path) {
  const std::string name = group.common.name ? *group.common.name : std::string(kUnnamedGroup);
  std::string path = named_step(parent_path, name, som_index);
  std::optional<std::string> value;
  if (builder.data_index) {
    const som::Path data_path = builder.paths.data_path(path);
    if (const DataNode* node = builder.data_index->find(data_path)) {
      const std::string_view trimmed = trim(node->text);
      if (!trimmed.empty()) value = std::string(trimmed);
    }
  }
  collect_scripts(builder, path, group.events, std::nullopt, std::nullopt, std::nullopt);

  std::vector<ScriptNode> members;
  std::vector<std::pair<std::string_view, std::uint64_t>> seen;
  for (const Field& member : group.fields) {
    // At the limit the group is still returned with the members built so far.
    if (!take_node(builder)) break;
    // The member's SOM index among the members: the earlier members of its
    // name (0 for an unnamed member).
    std::uint64_t index = 0;
    if (member.common.name) {
      // Each entry holds a name and the next index for it. Members A, B, A get 0, 0 and 1: the
      // first A stores 1, and the second reads that 1 and leaves 2. The views point into the
      // template's member names, which outlive this list.
      auto at = std::ranges::find(seen, std::string_view(*member.common.name),
                                  &std::pair<std::string_view, std::uint64_t>::first);
      if (at == seen.end()) {
        seen.emplace_back(*member.common.name, 1);
      } else {
        index = at->second++;
      }
    }
    members.push_back(script_field_node(builder, member, path, index, value.value_or(std::string())));
  }

  std::string presence = presence_text(builder.overrides, true, path, group.common.presence);
  ScriptNode node = plain_node(NodeKind::ExclGroup, name, std::move(path), std::move(presence), som_index);
  node.value = value.value_or(std::string());
  node.children = std::move(members);
  return node;
}

}  // namespace

ModelBuilder::ModelBuilder(const Subform& form_root, const Overrides& form_overrides,
                           const DataTree* form_data)
    : root(form_root), overrides(form_overrides), data(form_data), paths(form_root) {
  // The index exists only when there is data. Without it, instance counts and field values come
  // from the template alone.
  if (data != nullptr) data_index.emplace(*data);
}

// The script-set presence at this exact path wins over the template's and is returned as stored.
// Callers pass `named` as false for unnamed subforms, areas and draws, which therefore always keep
// the template's presence; fields and groups pass true because their paths always carry a step of
// their own.
std::string presence_text(const Overrides& overrides, bool named, const std::string& path,
                          Presence presence) {
  if (named)
    if (auto found = overrides.presence.find(path); found != overrides.presence.end()) return found->second;
  return std::string(presence_word(presence));
}

// Text is rewritten only when the field has a date picture and the text parses with it; otherwise
// it comes back unchanged, so data that does not fit the picture is not lost.
std::string canonical_date(const Field& field, std::string_view text) {
  if (const std::optional<std::string> format = data::dates::bind_date_picture(field))
    if (std::optional<std::string> date = data::dates::parse_date(text, *format)) return std::move(*date);
  return std::string(text);
}

std::string choice_value(const Field& field, std::string_view text) {
  if (field.ui != UiKind::ChoiceList) return std::string(text);
  std::string value = value_for_field(field, text);
  // A single choice with no line at all still maps the empty text.
  if (!field.multi_select && value.empty()) return save_value(field, value);
  return value;
}

// Adds the non-blank scripts of one node in a fixed order: its events, then calculate, then
// validate. A node with none returns before the limit test, so it does not mark the model
// truncated.
void collect_scripts(ModelBuilder& builder, std::string_view path, const std::vector<Event>& events,
                     const std::optional<Event>& calculate, const std::optional<Event>& validate,
                     const std::optional<std::string>& message) {
  struct Taken {
    const Event* event;
    std::string_view activity;
    bool validates;
  };
  std::vector<Taken> taken;
  for (const Event& event : events)
    if (!trim(event.script).empty()) taken.push_back({&event, event.activity, false});
  if (calculate && !trim(calculate->script).empty()) taken.push_back({&*calculate, "calculate", false});
  if (validate && !trim(validate->script).empty()) taken.push_back({&*validate, "validate", true});
  if (taken.empty()) return;
  // A node that starts below the limit adds all of its scripts.
  if (builder.scripts.size() >= kMaxModelScripts) {
    builder.truncated = true;
    return;
  }
  for (const Taken& script : taken) {
    const std::uint64_t size = script.event->script.size();
    if (size > kMaxModelScriptBytes - builder.script_bytes) {
      builder.truncated = true;
      return;
    }
    builder.script_bytes += size;
    ScriptEntry entry;
    entry.som_path = std::string(path);
    entry.activity = std::string(script.activity);
    entry.source = script.event->script;
    // The message accompanies only the validate script.
    if (script.validates) entry.message = message;
    entry.language = script.event->formcalc ? ScriptLanguage::FormCalc : ScriptLanguage::JavaScript;
    builder.scripts.push_back(std::move(entry));
  }
}

// Builds the node of a plain field or of a group member. A present `group_value`, even an empty
// one, marks a member, whose value then comes from the group; only a field without it looks up its
// own data and default.
ScriptNode script_field_node(ModelBuilder& builder, const Field& field, std::string_view parent_path,
                             std::uint64_t index, const std::optional<std::string>& group_value) {
  const std::string name = field.common.name ? *field.common.name : std::string(kUnnamedField);
  std::string path = named_step(parent_path, name, index);

  std::string value;
  if (group_value) {
    value = member_value(field, *group_value);
  } else {
    std::optional<std::string> data_text;
    if (builder.data_index) data_text = builder.data_index->value_text(builder.paths.data_path(path));
    value = field_value(field, data_text);
  }
  collect_scripts(builder, path, field.events, field.calculate, field.validate, field.validate_message);

  std::string presence = presence_text(builder.overrides, true, path, field.common.presence);
  // The path is copied rather than moved, because the access lookup below still needs it.
  ScriptNode node = plain_node(NodeKind::Field, name, path, std::move(presence), index);
  if (auto found = builder.overrides.access.find(path); found != builder.overrides.access.end()) {
    node.access = found->second;
  } else {
    node.access = std::string(access_word(field.access));
  }
  node.value = std::move(value);
  node.picture = field.format_picture;
  node.ui_element = field.ui_element;
  node.numeric = field.numeric;
  return node;
}

std::vector<ScriptNode> script_model_walk(ModelBuilder& builder, const std::vector<FormNode>& children,
                                          std::string_view parent_path, std::size_t depth) {
  std::vector<ScriptNode> out;
  // A node at the depth limit stays in the tree, but without children.
  if (depth > kMaxModelDepth) return out;
  const std::vector<std::uint64_t> indexes = sibling_indexes(children);
  for (std::size_t k = 0; k < children.size(); ++k) {
    // One node is taken here for each child of any kind; walk_subform and group_node count only
    // the further instances and the members.
    if (!take_node(builder)) break;
    const FormNode& child = children[k];
    const std::uint64_t index = indexes[k];
    const std::optional<std::string>& name = child.name();
    switch (child.kind()) {
      case FormKind::Subform:
        // Returns from the whole walk, since a break would only leave the switch. The instances
        // already appended are kept.
        if (!walk_subform(builder, *child.subform(), index, parent_path, depth, out)) return out;
        break;
      case FormKind::Area: {
        std::string path = data::child_path(parent_path, name, index);
        std::vector<ScriptNode> nodes = script_model_walk(builder, child.area()->children, path, depth + 1);
        std::string presence =
            presence_text(builder.overrides, name.has_value(), path, child.common().presence);
        ScriptNode node = plain_node(NodeKind::Area, name ? *name : std::string(kUnnamedArea),
                                     std::move(path), std::move(presence), index);
        node.children = std::move(nodes);
        out.push_back(std::move(node));
        break;
      }
      case FormKind::Field:
        out.push_back(script_field_node(builder, *child.field(), parent_path, index, std::nullopt));
        break;
      case FormKind::Draw: {
        std::string path = data::child_path(parent_path, name, index);
        std::string presence =
            presence_text(builder.overrides, name.has_value(), path, child.common().presence);
        ScriptNode node = plain_node(NodeKind::Draw, name ? *name : std::string(kUnnamedDraw),
                                     std::move(path), std::move(presence), index);
        node.value = value_element_text(child.draw()->value).value_or(std::string());
        out.push_back(std::move(node));
        break;
      }
      case FormKind::ExclGroup:
        out.push_back(group_node(builder, *child.excl_group(), index, parent_path));
        break;
    }
  }
  return out;
}

ScriptModel script_model(const Subform& root, const DataTree* data, const Overrides& overrides) {
  ModelBuilder builder(root, overrides, data);
  std::vector<ScriptNode> roots;
  if (take_node(builder)) walk_subform(builder, root, 0, "", 0, roots);

  ScriptModel model;
  if (!roots.empty()) model.root = std::move(roots.back());
  // Page areas are walked after the form's body with the same builder, so the body uses the limits
  // first and the areas' scripts follow in the same list.
  if (root.page_set) {
    const std::vector<PageArea>& areas = *root.page_set;
    for (std::size_t j = 0; j < areas.size(); ++j) {
      const PageArea& area = areas[j];
      const bool named = area.name && !area.name->empty();
      // The path starts at the area, without the root's name. An unnamed area is numbered by its
      // position among all areas, so the third one is "#pageArea[2]".
      std::string path =
          named ? fmt::format("{}[0]", *area.name) : fmt::format("{}[{}]", kUnnamedPageArea, j);
      std::vector<ScriptNode> nodes = script_model_walk(builder, area.children, path, 1);
      // An area without content adds no node to the root.
      if (nodes.empty()) continue;
      ScriptNode node = plain_node(NodeKind::Area, named ? *area.name : std::string(kUnnamedPageArea),
                                   std::move(path), std::string(kVisible), 0);
      node.children = std::move(nodes);
      model.root.children.push_back(std::move(node));
    }
  }
  model.scripts = std::move(builder.scripts);
  model.truncated = builder.truncated;
  return model;
}

// Follows the path segments from `next` down the tree and recomputes the value of the field nodes
// they lead to. False means that the path ended at something that cannot be refreshed here, and it
// stops the whole search. `changed` is only ever set to true, so the caller must start it at
// false.
bool refresh_model_values(ScriptNode& node, const Subform& template_root, const DataTree* data,
                          std::span<const som::Segment> segments, std::size_t next, bool& changed,
                          std::size_t depth) {
  if (depth > kMaxModelDepth) return true;
  if (next >= segments.size()) return true;
  const som::Segment& segment = segments[next];
  const bool last = next + 1 == segments.size();
  for (ScriptNode& child : node.children) {
    // Areas and unnamed subforms use up no segment of a data path, so the search goes through them
    // with the same `next`.
    const bool transparent =
        child.kind == NodeKind::Area || (child.kind == NodeKind::Subform && child.name.starts_with('#'));
    if (transparent) {
      if (!refresh_model_values(child, template_root, data, segments, next, changed, depth + 1)) return false;
      continue;
    }
    // The loop goes on after a match, because nodes inside different transparent containers can
    // share a name and index.
    if (child.name != segment.name || child.index != segment.index) continue;
    if (!last) {
      if (!refresh_model_values(child, template_root, data, segments, next + 1, changed, depth + 1))
        return false;
      continue;
    }
    // A path that ends at another kind of node, such as an exclusion group, is refused.
    if (child.kind != NodeKind::Field) return false;
    const Field* field = som::resolve_first(template_root, child.som_path);
    if (field == nullptr) return false;
    std::optional<std::string> data_text;
    // Reads the data at the node's own path, not the caller's, so each matching node gets its own
    // value.
    if (data != nullptr) data_text = value_text(*data, som::data_path(template_root, child.som_path));
    std::string value = field_value(*field, data_text);
    if (value != child.value) {
      child.value = std::move(value);
      changed = true;
    }
  }
  return true;
}

// Takes no value as an argument: the new one is read from `data`, which must therefore be updated
// before the call.
NodeUpdate set_node_value(ScriptNode& model_root, const Subform& template_root, const DataTree* data,
                          std::string_view path) {
  if (som::resolve_first(template_root, path) == nullptr) return NodeUpdate::NotInModel;
  const som::Path segments = som::data_path(template_root, path);
  if (segments.empty()) return NodeUpdate::NotInModel;
  // The search below looks only at the root's children, so the first segment is compared here and
  // the search starts at segment 1. A path under another root leaves this tree as it is.
  if (segments.front().name != model_root.name || segments.front().index != model_root.index)
    return NodeUpdate::Unchanged;
  if (segments.size() == 1) return NodeUpdate::NotInModel;
  bool changed = false;
  if (!refresh_model_values(model_root, template_root, data, segments, 1, changed, 0))
    return NodeUpdate::NotInModel;
  return changed ? NodeUpdate::Changed : NodeUpdate::Unchanged;
}

}  // namespace vexa::xfa
