// The node store of one XFA script request: building it from the script
// model, the lookups by name, the writes and instance changes a script
// makes, and the record of effects within the request's output limits.
#include "js/xfa/node_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <unordered_set>

#include "js/format/unicode.hpp"
#include "js/xfa/white_space.hpp"

namespace vexa::js::xfa {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// The bytes a name of a reset list counts beyond its text.
constexpr std::uint64_t kResetNameOverhead = 24;
// The most names split_node_list takes.
constexpr std::size_t kMaxListedNodes = 200'000;

// The tags of the effects that later changes of the same node replace.
constexpr std::uint8_t kLastChangeTag = 2;  // ValueChanged, PresenceChanged, AccessChanged

// The classes whose value set_value may write. Form, subform, area and draw nodes hold no
// script-writable value, so a write to one is refused there.
bool is_field_like(NodeClass node_class) {
  return node_class == NodeClass::Field || node_class == NodeClass::ExclGroup;
}

// The key under which a value, presence or access change is merged; none for
// the other kinds.
std::optional<NodeStore::ChangeKey> change_key(const Effect& effect) {
  // The tag is the effect's position in the Effect variant, so the three mergeable kinds must stay
  // its first alternatives, at 0 to 2. A kind inserted before them would shift the tags and merge
  // the wrong effects.
  auto tag = std::uint8_t(effect.index());
  if (tag > kLastChangeTag) return std::nullopt;
  return std::visit(
      [tag](const auto& e) -> std::optional<NodeStore::ChangeKey> {
        // The visitor is instantiated for every alternative, including those without a som member,
        // so the test is made at compile time. The key uses the SOM text, not the node id, which
        // is why push_record needs merge_floor once instances are renumbered.
        if constexpr (requires { e.som; }) {
          return NodeStore::ChangeKey{tag, e.som};
        } else {
          return std::nullopt;
        }
      },
      effect);
}

// Bytes an effect counts against the text budget, its texts already cut.
struct EffectBytes {
  std::uint64_t operator()(const effect::ValueChanged& e) const { return e.som.size() + e.value.size(); }
  std::uint64_t operator()(const effect::PresenceChanged& e) const {
    return e.som.size() + e.presence.size();
  }
  std::uint64_t operator()(const effect::AccessChanged& e) const { return e.som.size() + e.access.size(); }
  std::uint64_t operator()(const effect::InstanceAdded& e) const { return e.som.size(); }
  std::uint64_t operator()(const effect::InstanceRemoved& e) const { return e.som.size(); }
  std::uint64_t operator()(const effect::ShowMessage& e) const {
    return e.message.text.size() + (e.message.title ? e.message.title->size() : 0);
  }
  // Each name costs its length plus the fixed overhead, so a list of many very short names still
  // uses up budget: three one-byte names count 3 * (1 + 24) = 75 bytes.
  std::uint64_t operator()(const effect::ResetData& e) const {
    std::uint64_t bytes = 0;
    for (const std::string& name : e.names) bytes += name.size() + kResetNameOverhead;
    return bytes;
  }
  std::uint64_t operator()(const effect::LaunchUrl& e) const { return e.url.size(); }
  std::uint64_t operator()(const effect::SetFocus& e) const { return e.target.size(); }
  std::uint64_t operator()(const effect::MenuItem& e) const { return e.name.size(); }
  // Catches the kinds without an overload above and charges them nothing. A new effect that
  // carries text needs its own overload, or its text escapes the budget.
  std::uint64_t operator()(const auto&) const { return 0; }
};
std::uint64_t effect_bytes(const Effect& effect) { return std::visit(EffectBytes{}, effect); }

// Stops at the largest value instead of wrapping, so a counter that has counted something never
// reads 0 again.
void saturating_add_one(std::uint64_t& counter) {
  if (counter != UINT64_MAX) ++counter;
}

// Whether an ancestor of the node is a removed instance. Its SOM text may
// now name a renumbered live node, so a write through it would reach the
// wrong field.
bool inside_removed(const NodeStore& store, NodeId id) {
  // The walk starts at the parent, so the node's own removed flag is not looked at here. It is
  // needed because remove_instance flags just the top node of an instance and leaves its
  // descendants unflagged.
  for (std::optional<NodeId> at = store.nodes[id].parent; at && *at < store.nodes.size();
       at = store.nodes[*at].parent) {
    if (store.nodes[*at].removed) return true;
  }
  return false;
}

// The matches below `id`, in order, not looking inside a match.
void collect_named(const NodeStore& store, NodeId id, std::string_view name, std::size_t depth,
                   std::vector<NodeId>& found) {
  const Node* node = store.find(id);
  // The depth is the caller's starting depth plus the levels walked, so a find_all begun with a
  // higher depth searches fewer levels.
  if (depth > kMaxTreeDepth || !node) return;
  for (NodeId child : node->children) {
    if (!store.live(child)) continue;
    if (store.nodes[child].name == name) {
      found.push_back(child);
    } else {
      // Any child that does not match is searched, named or not. This differs from
      // visible_children, which descends through transparent containers alone.
      collect_named(store, child, name, depth + 1, found);
    }
  }
}

}  // namespace

std::string_view class_name(NodeClass node_class) {
  switch (node_class) {
    case NodeClass::Form:
      return "form";
    case NodeClass::Subform:
      return "subform";
    case NodeClass::Field:
      return "field";
    case NodeClass::ExclGroup:
      return "exclGroup";
    case NodeClass::Draw:
      return "draw";
    case NodeClass::Area:
      return "area";
    case NodeClass::None:
      break;
  }
  // None shares this fallback, in line with build_nodes, which stores a node of class None as a
  // subform.
  return "subform";
}

// ---- Texts ------------------------------------------------------------------

std::string clip_text(std::string_view text) {
  // The limit counts characters while substr takes bytes, so char_prefix_bytes turns one into the
  // other. The ellipsis comes on top of the kMaxTextChars characters kept.
  if (format::char_count(text) <= kMaxTextChars) return std::string(text);
  std::string cut(text.substr(0, format::char_prefix_bytes(text, kMaxTextChars)));
  cut += kEllipsis;
  return cut;
}

std::vector<std::string> clip_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> cut;
  cut.reserve(texts.size());
  for (const std::string& text : texts) cut.push_back(clip_text(text));
  return cut;
}

// The flag tells whether text was cut, so that callers can count it in values_cut. No ellipsis is
// added, since the result is stored as a field's value and not just shown.
std::pair<std::string, bool> clip_value(std::string_view text) {
  if (format::char_count(text) <= kMaxValueChars) return {std::string(text), false};
  return {std::string(text.substr(0, format::char_prefix_bytes(text, kMaxValueChars))), true};
}

// Splits at commas, trims each piece, drops empty ones and keeps the first of any duplicates in
// order: " a, b,,a" gives "a" and "b". The limit counts the distinct names kept, not the pieces
// read.
std::vector<std::string> split_node_list(std::string_view text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  while (names.size() < kMaxListedNodes) {
    std::size_t comma = text.find(',');
    std::string_view piece = trim_white_space(text.substr(0, comma));
    if (!piece.empty()) {
      std::string name = clip_text(piece);
      // Duplicates are compared after clipping, so two long names that differ only past the limit
      // count as one.
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
    // Without a comma, substr above already took the whole rest, so this was the last piece. The
    // test must precede remove_prefix, where npos + 1 would wrap to 0 and the loop would not
    // advance.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

// With parent "form1[0]", name "Row" and index 2 this gives "form1[0].Row[2]", and with an empty
// parent "Row[2]". An unnamed or "#" node adds no step and shares its parent's text, so a SOM text
// need not be unique to one node.
std::string child_som(std::string_view parent_som, std::string_view name, std::uint64_t index) {
  if (name.empty() || name.starts_with('#')) return std::string(parent_som);
  if (parent_som.empty()) return fmt::format("{}[{}]", name, index);
  return fmt::format("{}.{}[{}]", parent_som, name, index);
}

std::size_t NodeStore::ChangeKeyHash::operator()(const ChangeKey& key) const noexcept {
  return std::hash<std::string>{}(key.som) * 31 + key.kind;
}

// ---- Building ---------------------------------------------------------------

std::optional<NodeId> build_nodes(const ScriptNode& model, std::optional<NodeId> parent,
                                  std::vector<Node>& nodes, std::size_t depth) {
  // At either limit the node and all below it are left out, and the caller simply gets no id to
  // list. order_nodes and count_nodes must apply the same test, or their positions and counts
  // drift from the store's ids.
  if (depth > kMaxTreeDepth || nodes.size() >= kMaxNodes) return std::nullopt;
  // The id is the position the node is about to take. Nodes are appended parent first, then each
  // child's subtree, so a parent's id is lower than those of its descendants.
  NodeId id = nodes.size();
  Node& node = nodes.emplace_back();
  node.max_occur = model.max_occur;
  node.parent = parent;
  node.name = model.name;
  node.som = model.som;
  node.value = model.value;
  node.presence = model.presence.empty() ? std::string_view("visible") : std::string_view(model.presence);
  node.access = model.access.empty() ? std::string_view("open") : std::string_view(model.access);
  node.formatted = model.formatted;
  node.ui_element = model.ui_element;
  node.min_occur = model.min_occur;
  node.instance_index = model.instance_index;
  node.numeric = model.numeric;
  node.repeatable = model.repeatable;
  node.node_class = model.node_class == NodeClass::None ? NodeClass::Subform : model.node_class;
  node.script_objects = model.script_objects;

  // The recursion appends to nodes and may move them, so `node` must not be used from here on. The
  // child ids are gathered locally and attached through nodes[id] afterwards.
  std::vector<NodeId> children;
  children.reserve(model.children.size());
  for (const ScriptNode& child : model.children) {
    if (auto child_id = build_nodes(child, id, nodes, depth + 1)) children.push_back(*child_id);
  }
  nodes[id].children = std::move(children);
  return id;
}

namespace {

void order_nodes(const ScriptNode& model, std::vector<const ScriptNode*>& order, std::size_t depth) {
  // The same limits as build_nodes.
  if (depth > kMaxTreeDepth || order.size() >= kMaxNodes) return;
  order.push_back(&model);
  for (const ScriptNode& child : model.children) order_nodes(child, order, depth + 1);
}

}  // namespace

std::vector<const ScriptNode*> store_order(const ScriptNode& model) {
  // The null at position 0 stands for the store's own root, which has no model node. Thus
  // order[id] is the model node that build copied to that id; instances added later have ids past
  // the end of this list.
  std::vector<const ScriptNode*> order{nullptr};
  order_nodes(model, order, 1);
  return order;
}

// Keeps the value and formatted text a node had when first read, before any write. In value_use
// bit 1 marks a read and bit 2 a write by set_value.
void NodeStore::note_value_read(NodeId id) const {
  if (id >= nodes.size()) return;
  if (value_use.size() < nodes.size()) value_use.resize(nodes.size(), 0);
  // A node already read is not recorded twice, and one already written is not recorded at all,
  // because its value then comes from the script and not from the form.
  if (value_use[id] != 0) return;
  value_use[id] = 1;
  // Past the limit the whole list is given up rather than kept in part, and too_many_reads stays
  // set so that nothing is added again.
  if (values_read.size() >= kMaxValueReads) {
    too_many_reads = true;
    values_read.clear();
    values_read.shrink_to_fit();
  }
  if (!too_many_reads) values_read.push_back({id, nodes[id].value, nodes[id].formatted});
}

namespace {

// How many nodes build_nodes will copy from `model` at `depth`, counting on
// from `count`; stops at the store's limit.
std::size_t count_nodes(const ScriptNode& model, std::size_t depth, std::size_t count) {
  if (depth > kMaxTreeDepth || count >= kMaxNodes) return count;
  ++count;
  for (const ScriptNode& child : model.children) count = count_nodes(child, depth + 1, count);
  return count;
}

}  // namespace

NodeStore NodeStore::build(const ScriptNode& model, std::string_view node_path, std::string title,
                           std::uint64_t current_page, std::uint64_t page_count) {
  NodeStore store;
  // One allocation for the whole copy.
  store.nodes.reserve(count_nodes(model, 1, 1));
  // The store's own root always has id 0 and no parent, which ends upward walks such as the one in
  // inside_removed. Its som stays empty, so the steps below it start without a leading dot.
  Node& root = store.nodes.emplace_back();
  root.name = "form";
  root.presence = "visible";
  root.access = "open";
  root.node_class = NodeClass::Form;
  // The model's root sits one level below the store's own root.
  if (auto id = build_nodes(model, NodeId{0}, store.nodes, 1)) store.nodes[0].children.push_back(*id);

  // Ids follow document order, so when several nodes share the path the outermost, earliest one is
  // taken.
  auto owner = std::find_if(store.nodes.begin(), store.nodes.end(), [&](const Node& node) {
    return node.som == node_path && node.node_class != NodeClass::Form;
  });
  if (owner != store.nodes.end()) {
    store.this_node = NodeId(owner - store.nodes.begin());
  } else {
    // Falls back to the model's root, which has id 1, or to the store's own root if no model node
    // was copied.
    store.this_node = store.nodes.size() >= 2 ? 1 : 0;
  }
  store.title = std::move(title);
  store.current_page = current_page;
  store.page_count = page_count;
  return store;
}

// ---- Lookups ----------------------------------------------------------------

bool transparent(const Node& node) {
  // Just subforms and areas are seen through; an unnamed field or draw still counts as a child in
  // its own right.
  return (node.node_class == NodeClass::Subform || node.node_class == NodeClass::Area) &&
         (node.name.empty() || node.name.starts_with('#'));
}

namespace {

// The live children of `id` as names see them: an unnamed container gives
// its own children in its place, in document order. With a name, only the
// children of that name; `first` stops at the first one.
void visible_children(const NodeStore& store, NodeId id, const std::string_view* name, bool first,
                      std::size_t depth, std::vector<NodeId>& found) {
  const Node* node = store.find(id);
  if (depth > kMaxTreeDepth || !node) return;
  for (NodeId child : node->children) {
    // `found` is shared by all levels, so a match inside an unnamed container also ends the loops
    // of the levels above.
    if (first && !found.empty()) return;
    if (!store.live(child)) continue;
    const Node& seen = store.nodes[child];
    // The name is compared before the container is looked through, so asking for "#subform" finds
    // such a container itself, while asking for "Row" passes through it.
    if (name ? seen.name == *name : !transparent(seen)) {
      found.push_back(child);
    } else if (transparent(seen)) {
      visible_children(store, child, name, first, depth + 1, found);
    }
  }
}

}  // namespace

std::vector<NodeId> NodeStore::named_children(NodeId id) const {
  std::vector<NodeId> found;
  visible_children(*this, id, nullptr, false, 0, found);
  return found;
}

std::vector<NodeId> NodeStore::children_named(NodeId id, std::string_view name) const {
  std::vector<NodeId> found;
  visible_children(*this, id, &name, false, 0, found);
  return found;
}

std::optional<NodeId> NodeStore::first_child_named(NodeId id, std::string_view name) const {
  std::vector<NodeId> found;
  // Gives the same node as the front of children_named, but stops searching as soon as it is
  // found.
  visible_children(*this, id, &name, true, 0, found);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<NodeId> NodeStore::find_all(NodeId id, std::string_view name, std::size_t depth) const {
  std::vector<NodeId> found;
  collect_named(*this, id, name, depth, found);
  return found;
}

// Rebuilds the SOM texts from the top down: each node's text is built from its parent's, so the
// parent's must be right already and instance_index must be set before the call.
void NodeStore::refresh_som(NodeId id, std::size_t depth) {
  if (depth > kMaxTreeDepth || id >= nodes.size()) return;
  const std::optional<NodeId> parent = nodes[id].parent;
  std::string som = child_som(parent && *parent < nodes.size() ? std::string_view(nodes[*parent].som) : "",
                              nodes[id].name, nodes[id].instance_index);
  nodes[id].som = std::move(som);
  for (std::size_t i = 0; i < nodes[id].children.size(); ++i) refresh_som(nodes[id].children[i], depth + 1);
}

// ---- Writes -----------------------------------------------------------------

bool NodeStore::set_value(NodeId id, std::string_view text) {
  // A false result means that the node cannot take a value. A write that only the output limits
  // refuse returns true below, with the old value left in place.
  if (!live(id) || !is_field_like(nodes[id].node_class) || inside_removed(*this, id)) return false;
  auto [value, cut] = clip_value(text);
  if (cut) ++values_cut;
  Node& node = nodes[id];
  // The value is held twice: in the node and in the effect.
  std::uint64_t bytes = node.som.size() + 2 * std::uint64_t(value.size());
  Effect change = effect::ValueChanged{node.som, value};
  // Room is reserved before the node changes, so the stored value and the recorded effect cannot
  // disagree. A value of 10 bytes on a node with a 20-byte SOM text costs 20 + 2 * 10 = 40 bytes.
  if (!reserve(change, bytes)) return true;
  if (value_use.size() < nodes.size()) value_use.resize(nodes.size(), 0);
  value_use[id] |= 2;
  node.value = std::move(value);
  // The formatted text belonged to the old value.
  node.formatted.reset();
  push_record(std::move(change));
  return true;
}

void NodeStore::set_property(NodeId id, Effect change) {
  if (id >= nodes.size()) return;
  auto* presence = std::get_if<effect::PresenceChanged>(&change);
  auto* access = std::get_if<effect::AccessChanged>(&change);
  // Any other kind of effect is ignored, so the branch below can take a change that is not a
  // presence for an access.
  if (!presence && !access) return;
  if (!reserve(change, effect_bytes(change))) return;
  if (presence) {
    nodes[id].presence = presence->presence;
  } else {
    nodes[id].access = access->access;
  }
  // `presence` and `access` point into `change`, so the node must be updated before the effect is
  // moved away.
  push_record(std::move(change));
}

// ---- Instances --------------------------------------------------------------

std::optional<NodeId> NodeStore::add_instance(NodeId parent, std::string_view name) {
  // `name` may be a view of a node's own name, as change_list passes it, and cloning may move the
  // nodes. It must therefore not be read after clone_subtree; the same holds for `first`.
  std::vector<NodeId> instances = children_named(parent, name);
  if (instances.empty()) return std::nullopt;
  const Node& first = nodes[instances.front()];
  if (!first.repeatable) return std::nullopt;
  // Without a max_occur the count is bounded just by the request's limits. This refusal leaves
  // instances_refused alone, so a script gets null and not an error.
  if (first.max_occur && instances.size() >= *first.max_occur) return std::nullopt;
  if (instances_added >= kMaxInstancesAdded || nodes.size() >= kMaxNodes) {
    // The script's addInstance compares this counter before and after the call to tell a request
    // limit, which it reports as an error, from a refusal by the form.
    ++instances_refused;
    return std::nullopt;
  }

  // The instances may sit inside an unnamed container of `parent`: the new
  // one joins them there.
  const NodeId holder = nodes[instances.front()].parent.value_or(parent);
  // Indexes count from 0, so the present count is the next index: after instances 0, 1 and 2 the
  // new one is 3.
  std::uint64_t index = instances.size();
  std::string som = child_som(nodes[holder].som, name, index);
  Effect added = effect::InstanceAdded{som};
  // Reserving before the copy is made means that a refusal leaves the tree untouched.
  if (!reserve(added, som.size())) return std::nullopt;
  std::optional<NodeId> copy = clone_subtree(instances.front(), holder, 0);
  if (!copy) return std::nullopt;

  nodes[*copy].instance_index = index;
  // This reference is taken after cloning, because appending nodes may have moved them. If the
  // last instance sits in another unnamed container than the first, it is not found here and the
  // copy goes to the holder's end.
  std::vector<NodeId>& siblings = nodes[holder].children;
  auto last = std::find(siblings.begin(), siblings.end(), instances.back());
  siblings.insert(last == siblings.end() ? siblings.end() : last + 1, *copy);
  refresh_som(*copy, 0);
  ++instances_added;
  push_record(std::move(added));
  return copy;
}

// Copies the structure and settings but not the value, the formatted text or the script objects,
// so a new instance starts empty. The SOM texts are blank until add_instance calls refresh_som.
std::optional<NodeId> NodeStore::clone_subtree(NodeId source, NodeId parent, std::size_t depth) {
  if (depth > kMaxTreeDepth || nodes.size() >= kMaxNodes || source >= nodes.size()) return std::nullopt;
  NodeId id = nodes.size();
  {
    const Node& from = nodes[source];
    Node copy;
    copy.name = from.name;
    copy.presence = from.presence;
    copy.access = from.access;
    copy.node_class = from.node_class;
    copy.ui_element = from.ui_element;
    copy.numeric = from.numeric;
    copy.repeatable = from.repeatable;
    copy.max_occur = from.max_occur;
    copy.min_occur = from.min_occur;
    copy.instance_index = from.instance_index;
    copy.parent = parent;
    nodes.push_back(std::move(copy));  // `from` is not used past this point
  }
  std::vector<NodeId> children;
  // The source's child list is read by position: appending may move it.
  for (std::size_t i = 0; i < nodes[source].children.size(); ++i) {
    NodeId child = nodes[source].children[i];
    const Node& node = nodes[child];
    // Of a nested repeating node just the first instance is copied: a row holding 4 detail lines
    // yields a new row with one. Removal renumbers the survivors from 0, so the remaining first
    // instance still has index 0.
    if (node.removed || (node.repeatable && node.instance_index != 0)) continue;
    if (auto child_copy = clone_subtree(child, id, depth + 1)) children.push_back(*child_copy);
  }
  nodes[id].children = std::move(children);
  return id;
}

bool NodeStore::remove_instance(NodeId parent, std::string_view name, std::size_t position) {
  std::vector<NodeId> instances = children_named(parent, name);
  if (position >= instances.size()) return false;
  NodeId target = instances[position];
  // At least one instance stays even when min_occur is 0, because add_instance needs a live one to
  // clone.
  std::uint64_t keep = std::max<std::uint64_t>(nodes[target].min_occur, 1);
  if (instances.size() <= keep) return false;
  // The SOM text is taken before the renumbering, since the next instance is about to receive that
  // same text.
  Effect removed = effect::InstanceRemoved{nodes[target].som};
  if (!reserve(removed, nodes[target].som.size())) return false;
  // The node is only flagged and keeps its place in nodes and in its parent's children, so ids
  // held by scripts and lists stay valid positions.
  nodes[target].removed = true;
  // Closes the gap: removing position 1 of four instances turns indexes 2 and 3 into 1 and 2, and
  // their subtrees get new SOM texts.
  for (std::size_t k = position + 1; k < instances.size(); ++k) {
    nodes[instances[k]].instance_index = k - 1;
    refresh_som(instances[k], 0);
  }
  push_record(std::move(removed));
  return true;
}

void NodeStore::set_instance_count(NodeId parent, std::string_view name, std::uint64_t wanted) {
  const std::uint64_t target = std::min(wanted, kMaxInstancesAdded);
  // Adds or removes one instance per pass and counts anew each time. From 2 to 5 takes three adds,
  // and a fourth pass sees the count reached. The step limit ends the loop in any case.
  for (std::uint64_t step = 0; step <= kMaxInstancesAdded; ++step) {
    std::size_t count = children_named(parent, name).size();
    if (count == target) return;
    if (count < target) {
      if (!add_instance(parent, name)) return;
    } else {
      remove_instance(parent, name, count - 1);
      // An unchanged count means the removal was refused, for example at min_occur. Asking for 0
      // therefore ends with at least one instance left.
      if (children_named(parent, name).size() == count) return;
    }
  }
}

// ---- Effects and the text budget --------------------------------------------

bool NodeStore::reserve(const Effect& change, std::uint64_t bytes) {
  bool replaces = false;
  if (auto key = change_key(change)) {
    auto at = change_index.find(*key);
    // Must stay the same test as in push_record: a change that replaces an earlier one needs no
    // new slot and is accepted even when effects is full.
    replaces = at != change_index.end() && at->second >= merge_floor && at->second < effects.size();
  }
  if (!replaces && effects.size() >= kMaxEffects) {
    ++dropped_effects;
    return false;
  }
  // Comparing with the room left avoids the overflow that adding `bytes` to text_bytes could
  // cause; it relies on text_bytes never exceeding kMaxTextBytes.
  if (bytes > kMaxTextBytes - text_bytes) {
    saturating_add_one(dropped_for_budget);
    return false;
  }
  // Bytes are never given back, so replacing an effect is charged again in full: the budget bounds
  // all text written, not just the text kept.
  text_bytes += bytes;
  return true;
}

// The way in for effects that change no node: texts are clipped first, then charged at their
// clipped size and recorded. Changes to nodes go through reserve and push_record instead.
void NodeStore::push_effect(Effect change) {
  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, effect::ValueChanged>) {
          auto [value, cut] = clip_value(e.value);
          if (cut) ++values_cut;
          e.value = std::move(value);
        } else if constexpr (std::is_same_v<T, effect::ShowMessage>) {
          e.message.text = clip_text(e.message.text);
          if (e.message.title) e.message.title = clip_text(*e.message.title);
        } else if constexpr (std::is_same_v<T, effect::ResetData>) {
          e.names = clip_texts(e.names);
        } else if constexpr (std::is_same_v<T, effect::LaunchUrl>) {
          e.url = clip_text(e.url);
        } else if constexpr (std::is_same_v<T, effect::SetFocus>) {
          e.target = clip_text(e.target);
        } else if constexpr (std::is_same_v<T, effect::MenuItem>) {
          e.name = clip_text(e.name);
        }
      },
      change);
  std::uint64_t bytes = effect_bytes(change);
  if (bytes > kMaxTextBytes - text_bytes) {
    saturating_add_one(dropped_for_budget);
    return;
  }
  text_bytes += bytes;
  push_record(std::move(change));
}

void NodeStore::push_console(std::string line) {
  if (console.size() >= kMaxConsoleLines) {
    ++dropped_console;
    return;
  }
  // Console lines draw on the same byte budget as effects, so heavy logging leaves less room for
  // changes.
  if (line.size() > kMaxTextBytes - text_bytes) {
    saturating_add_one(dropped_for_budget);
    return;
  }
  text_bytes += line.size();
  console.push_back(std::move(line));
}

// Does not check the byte budget; the caller must have charged the effect already.
void NodeStore::push_record(Effect change) {
  std::optional<ChangeKey> key = change_key(change);
  if (key) {
    auto at = change_index.find(*key);
    if (at != change_index.end() && at->second >= merge_floor && at->second < effects.size()) {
      // The newer change takes the older one's position: A=1, B=2, A=3 leaves A=3, B=2.
      effects[at->second] = std::move(change);
      return;
    }
  }
  if (std::holds_alternative<effect::ShowMessage>(change)) {
    if (messages >= kMaxMessages) {
      ++dropped_messages;
      return;
    }
    ++messages;
  }
  if (effects.size() >= kMaxEffects) {
    ++dropped_effects;
    return;
  }
  // The position is taken before the append and kept as an index, which stays right when the
  // vector grows.
  const std::size_t position = effects.size();
  const bool structural = std::holds_alternative<effect::InstanceAdded>(change) ||
                          std::holds_alternative<effect::InstanceRemoved>(change) ||
                          std::holds_alternative<effect::ResetData>(change);
  effects.push_back(std::move(change));
  if (key) change_index.insert_or_assign(std::move(*key), position);
  // A change made before a structural change or a reset is never replaced by
  // one made after it.
  if (structural) merge_floor = position + 1;
}

}  // namespace vexa::js::xfa
