// The node store of one XFA script request: a flat copy of the form's
// scripting objects, built from the script model at the start of the
// request, and the record of everything the script does to the form and
// asks of the host (effects, console lines), within the output limits. Both
// script languages change the form only through these operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "js/records.hpp"
#include "js/xfa/script_node.hpp"

namespace vexa::js::xfa {

// A node's position in the store; ids stay valid for the whole request.
using NodeId = std::size_t;

// Limits of one request.
inline constexpr std::size_t kMaxNodes = 200'000;
inline constexpr std::size_t kMaxTreeDepth = 64;
inline constexpr std::size_t kMaxEffects = 10'000;
inline constexpr std::uint64_t kMaxMessages = 100;
inline constexpr std::size_t kMaxConsoleLines = 1'000;
inline constexpr std::uint64_t kMaxInstancesAdded = 1'000;
inline constexpr std::uint64_t kMaxTextBytes = 33'554'432;
inline constexpr std::size_t kMaxTextChars = 4'096;
inline constexpr std::size_t kMaxValueChars = 65'536;
// Inputs listed at most; a run that reads more lists none.
inline constexpr std::size_t kMaxValueReads = 4'096;

struct Node {
  std::optional<std::uint64_t> max_occur;
  std::optional<NodeId> parent;  // none only for the root
  std::string name;
  std::string som;
  std::string value;             // empty = null
  std::string presence;          // "visible" when the model gives none
  std::string access;            // "open" when the model gives none
  std::vector<NodeId> children;  // removed instances stay listed
  std::optional<std::string> formatted;
  std::string ui_element;  // the element of the field's ui; empty when unknown
  std::uint64_t min_occur = 0;
  std::uint64_t instance_index = 0;
  bool numeric = false;
  bool repeatable = false;
  bool removed = false;
  NodeClass node_class = NodeClass::Subform;
  // Added instances start without them: a request's script runs on a node
  // of the model, never inside an instance added during the request.
  std::vector<ScriptObjectSource> script_objects;
  friend bool operator==(const Node&, const Node&) = default;
};

// The members of a node that scripts may name but the store does not model
// (its geometry, font, border, ui and so on): JavaScript reads them as inert
// objects, FormCalc as opaque values.
inline constexpr std::array<std::string_view, 38> kUnmodelledMembers = {
    "h",
    "w",
    "x",
    "y",
    "ui",
    "font",
    "para",
    "bind",
    "keep",
    "minH",
    "maxH",
    "minW",
    "maxW",
    "desc",
    "items",
    "model",
    "event",
    "border",
    "margin",
    "assist",
    "format",
    "layout",
    "locale",
    "extras",
    "caption",
    "colSpan",
    "validate",
    "relevant",
    "dataNode",
    "fillColor",
    "fontColor",
    "editValue",
    "calculate",
    "traversal",
    "oneOfChild",
    "borderColor",
    "defaultValue",
    "selectedIndex",
};

// Members the XFA object model gives its nodes that the store does not
// answer (they read as undefined): the item functions of choice lists and
// the deltas' functions.
inline constexpr std::array<std::string_view, 9> kUnservedMembers = {
    "boundItem", "getDisplayItem", "getSaveItem", "getItemState", "setItemState",
    "applyXSL",  "isCompatibleNS", "getDelta",    "restore",
};
inline constexpr std::size_t kMaxUnserved = 64;

// An unnamed subform or area (no name, or one beginning with "#"): names
// and paths pass through it.
bool transparent(const Node& node);

// "form", "subform", "field", "exclGroup", "draw" or "area" ("subform" for
// None).
std::string_view class_name(NodeClass node_class);

// The effects a script records, in tag order (the variant's index is the
// tag).
namespace effect {
struct ValueChanged {
  std::string som;
  std::string value;
  friend bool operator==(const ValueChanged&, const ValueChanged&) = default;
};
struct PresenceChanged {
  std::string som;
  std::string presence;
  friend bool operator==(const PresenceChanged&, const PresenceChanged&) = default;
};
struct AccessChanged {
  std::string som;
  std::string access;
  friend bool operator==(const AccessChanged&, const AccessChanged&) = default;
};
struct InstanceAdded {
  std::string som;
  friend bool operator==(const InstanceAdded&, const InstanceAdded&) = default;
};
struct InstanceRemoved {
  std::string som;
  friend bool operator==(const InstanceRemoved&, const InstanceRemoved&) = default;
};
struct ShowMessage {
  js::Message message;
  friend bool operator==(const ShowMessage&, const ShowMessage&) = default;
};
struct ResetData {
  std::vector<std::string> names;  // empty: the whole form
  friend bool operator==(const ResetData&, const ResetData&) = default;
};
struct ShowPanel {
  js::Panel panel = js::Panel::Bookmarks;
  friend bool operator==(const ShowPanel&, const ShowPanel&) = default;
};
struct Print {
  friend bool operator==(const Print&, const Print&) = default;
};
struct SaveAs {
  friend bool operator==(const SaveAs&, const SaveAs&) = default;
};
struct LaunchUrl {
  std::string url;
  friend bool operator==(const LaunchUrl&, const LaunchUrl&) = default;
};
struct SetFocus {
  std::string target;
  friend bool operator==(const SetFocus&, const SetFocus&) = default;
};
struct Beep {
  friend bool operator==(const Beep&, const Beep&) = default;
};
struct Recalculate {
  friend bool operator==(const Recalculate&, const Recalculate&) = default;
};
struct Relayout {
  friend bool operator==(const Relayout&, const Relayout&) = default;
};
// A menu item with no effect of its own (Quit, Close, ...), by its name.
struct MenuItem {
  std::string name;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
}  // namespace effect

using Effect =
    std::variant<effect::ValueChanged, effect::PresenceChanged, effect::AccessChanged, effect::InstanceAdded,
                 effect::InstanceRemoved, effect::ShowMessage, effect::ResetData, effect::ShowPanel,
                 effect::Print, effect::SaveAs, effect::LaunchUrl, effect::SetFocus, effect::Beep,
                 effect::Recalculate, effect::Relayout, effect::MenuItem>;

// The first 4,096 characters and "…" for a longer text; else unchanged.
std::string clip_text(std::string_view text);
std::vector<std::string> clip_texts(const std::vector<std::string>& texts);
// The first 65,536 characters of a longer text, and whether it was cut.
std::pair<std::string, bool> clip_value(std::string_view text);
// Comma-separated names, trimmed, empty pieces and repeats dropped, each cut
// by clip_text, at most 200,000, in the order of first appearance.
std::vector<std::string> split_node_list(std::string_view text);

// "{parent}.{name}[{index}]", "{name}[{index}]" under an empty parent path,
// the parent's path itself for an unnamed child.
std::string child_som(std::string_view parent_som, std::string_view name, std::uint64_t index);

// A node value a script read: the node's place in the store and the raw and
// formatted values it found there.
struct ValueRead {
  NodeId node = 0;
  std::string value;
  std::optional<std::string> formatted;
  friend bool operator==(const ValueRead&, const ValueRead&) = default;
};

struct NodeStore {
  std::vector<Node> nodes;  // node 0 is the root "form"
  std::vector<Effect> effects;
  std::vector<std::string> console;
  std::string title;
  std::uint64_t current_page = 0;  // 0-based
  std::uint64_t page_count = 0;
  // (effect tag 0, 1 or 2, SOM text) -> position in `effects`.
  struct ChangeKey {
    std::uint8_t kind = 0;
    std::string som;
    friend bool operator==(const ChangeKey&, const ChangeKey&) = default;
  };
  struct ChangeKeyHash {
    std::size_t operator()(const ChangeKey& key) const noexcept;
  };
  std::unordered_map<ChangeKey, std::size_t, ChangeKeyHash> change_index;
  std::uint64_t instances_added = 0;
  // Instances refused because the request had added as many as it may (or
  // the store was full): the callers turn such a refusal into an error.
  std::uint64_t instances_refused = 0;
  NodeId this_node = 0;
  std::size_t merge_floor = 0;
  std::uint64_t messages = 0;
  std::uint64_t dropped_effects = 0;
  std::uint64_t values_cut = 0;
  std::uint64_t dropped_messages = 0;
  std::uint64_t dropped_console = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t dropped_for_budget = 0;  // saturating
  // The nodes whose value the script read before writing it, each once in
  // the order first read, with what it found: its inputs from the form.
  mutable std::vector<ValueRead> values_read;
  // Per node: 1 read (listed in values_read), 2 written.
  mutable std::vector<std::uint8_t> value_use;
  // More than kMaxValueReads values were read: values_read is incomplete.
  mutable bool too_many_reads = false;
  // Members of the XFA object model that a script read from a node and the
  // store could not serve (kUnservedMembers), each once, at most
  // kMaxUnserved: a TypeError at one of them is the host's gap, not the
  // form's fault.
  mutable std::vector<std::string> unserved;

  // The store of a request: a root "form" whose only child is the model's
  // root, `this_node` the node whose SOM text is `node_path`.
  static NodeStore build(const ScriptNode& model, std::string_view node_path, std::string title,
                         std::uint64_t current_page, std::uint64_t page_count);

  // Notes that the script read the node's value (raw, formatted or as
  // null); a read after the script's own write is no input.
  void note_value_read(NodeId id) const;

  // The node, or null for an id that names none.
  const Node* find(NodeId id) const { return id < nodes.size() ? &nodes[id] : nullptr; }
  // Names a node that is not removed.
  bool live(NodeId id) const { return id < nodes.size() && !nodes[id].removed; }

  // Lookups by name see through unnamed subforms and areas (`transparent`),
  // as SOM paths skip them: their children stand in their place.
  std::vector<NodeId> named_children(NodeId id) const;
  std::vector<NodeId> children_named(NodeId id, std::string_view name) const;
  std::optional<NodeId> first_child_named(NodeId id, std::string_view name) const;
  std::vector<NodeId> find_all(NodeId id, std::string_view name, std::size_t depth = 0) const;
  void refresh_som(NodeId id, std::size_t depth = 0);

  // False when the node cannot hold a value (no node, removed, not a field
  // or exclusion group); true also when the text budget refused the write.
  bool set_value(NodeId id, std::string_view text);
  // `change` is a PresenceChanged or AccessChanged holding the node's SOM
  // text and the new, already checked, text.
  void set_property(NodeId id, Effect change);
  std::optional<NodeId> add_instance(NodeId parent, std::string_view name);
  bool remove_instance(NodeId parent, std::string_view name, std::size_t position);
  void set_instance_count(NodeId parent, std::string_view name, std::uint64_t wanted);
  std::optional<NodeId> clone_subtree(NodeId source, NodeId parent, std::size_t depth = 0);

  // The entry for every host effect: cuts its texts, counts its bytes and
  // records it within the limits.
  void push_effect(Effect effect);
  // Appends a console line (already cut by clip_text) within the limits.
  void push_console(std::string line);
  bool reserve(const Effect& effect, std::uint64_t bytes);
  void push_record(Effect effect);
};

// The model's nodes by their place in a store built from it (the store's
// own root, place 0, is null), as NodeStore::build copies them.
std::vector<const ScriptNode*> store_order(const ScriptNode& model);

// Copies `model` below `parent` (pre-order) into `nodes`; none when the
// depth passes 64 or the store is full.
std::optional<NodeId> build_nodes(const ScriptNode& model, std::optional<NodeId> parent,
                                  std::vector<Node>& nodes, std::size_t depth);

}  // namespace vexa::js::xfa
