// FormCalc's reach into the form: bare names, the properties of nodes and of
// the host, event, root and instance-manager objects, indexed paths and
// property writes, all over the request's node store.
#include "js/formcalc/access.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "js/formcalc/interpreter.hpp"
#include "js/xfa/som.hpp"

namespace vexa::js::formcalc {

namespace {

using detail::ascii_iequals;
using detail::fail;
using Kind = Value::Kind;

std::string unknown_name(std::string_view name) { return fmt::format("unknown name {}", name); }
// The callers strip the leading underscore before the lookup, so the message puts it back.
std::string unknown_instance_manager(std::string_view name) {
  return fmt::format("unknown instance manager _{}", name);
}
std::string no_object_to_take(std::string_view name) {
  return fmt::format("no object to take {} from", name);
}
std::string has_no_property(std::string_view object, std::string_view name) {
  return fmt::format("{} has no property {}", object, name);
}
std::string not_a_field(std::string_view node) { return fmt::format("{} is not a field", node); }
std::string nothing_to_assign(std::string_view node, std::string_view name) {
  return fmt::format("{} has no {} to assign to", node, name);
}

// How messages name a node: its SOM text, or "the form" for the root's empty
// one.
std::string_view node_label(const xfa::Node& node) {
  return node.som.empty() ? std::string_view("the form") : std::string_view(node.som);
}

// Relative indexes count from the script's node or the nearest of this many
// ancestors that the path names.
constexpr std::size_t kRelativeAncestors = 63;

// ---- Root names ---------------------------------------------------------------

enum class Root : std::uint8_t { This, Xfa, Host, Event, Layout, Form, Record };

struct RootName {
  std::string_view lower;
  Root root;
};

// Several names share a target: $form, $data, $dataset and $datasets all lead to node 0, as there
// is no separate data tree here. The array size must equal the number of entries, because a spare
// entry would have an empty name and stand for This.
constexpr std::array<RootName, 13> kRootNames = {{
    {"$", Root::This},
    {"this", Root::This},
    {"xfa", Root::Xfa},
    {"$xfa", Root::Xfa},
    {"$template", Root::Xfa},
    {"$host", Root::Host},
    {"$event", Root::Event},
    {"$layout", Root::Layout},
    {"$form", Root::Form},
    {"$data", Root::Form},
    {"$dataset", Root::Form},
    {"$datasets", Root::Form},
    {"$record", Root::Record},
}};

// `$record`: the model's root when the store holds one, else the form.
Value record_node(const xfa::NodeStore& store) {
  return Value::of_node(store.nodes.size() >= 2 && !store.nodes[1].removed ? 1 : 0);
}

// Finding nothing is no error at this point: name_value goes on to the form's own nodes. Host,
// Event, Layout and Xfa come back as bare kinds without data, and property() later picks the
// reader by that kind.
std::optional<Value> root_value(const Context& context, std::string_view name) {
  for (const RootName& entry : kRootNames) {
    if (!ascii_iequals(name, entry.lower)) continue;
    switch (entry.root) {
      case Root::This:
        return Value::of_node(context.store.this_node);
      case Root::Xfa:
        return Value::of_kind(Kind::Xfa);
      case Root::Host:
        return Value::of_kind(Kind::Host);
      case Root::Event:
        return Value::of_kind(Kind::Event);
      case Root::Layout:
        return Value::of_kind(Kind::Layout);
      case Root::Form:
        return Value::of_node(0);
      case Root::Record:
        return record_node(context.store);
    }
  }
  return std::nullopt;
}

// ---- Node properties ------------------------------------------------------------

enum class Prop : std::uint8_t {
  Value,
  Formatted,
  Name,
  Som,
  Presence,
  Access,
  ClassName,
  Mandatory,
  IsNull,
  Index,
  Parent,
  Nodes,
  All,
  InstanceManager,
  // Marks a name that is recognised but has no data behind it. Reading it gives an Opaque value
  // instead of a search for a child of that name.
  Opaque,
};

// The order looks at the name alone, so a search key may carry any prop.
struct PropName {
  std::string_view name;
  Prop prop;
  friend bool operator<(const PropName& a, const PropName& b) { return a.name < b.name; }
};

// The node properties by exact name, sorted once for a binary search.
const std::vector<PropName>& node_props() {
  // Built on the first call and then shared. The entries are views, so the texts behind
  // kUnmodelledMembers must live as long as the table does.
  static const std::vector<PropName> table = [] {
    std::vector<PropName> t = {
        {"value", Prop::Value},
        {"rawValue", Prop::Value},
        {"formattedValue", Prop::Formatted},
        {"name", Prop::Name},
        {"somExpression", Prop::Som},
        {"presence", Prop::Presence},
        {"access", Prop::Access},
        {"className", Prop::ClassName},
        {"mandatory", Prop::Mandatory},
        {"isNull", Prop::IsNull},
        {"index", Prop::Index},
        {"instanceIndex", Prop::Index},
        {"parent", Prop::Parent},
        {"nodes", Prop::Nodes},
        {"all", Prop::All},
        {"instanceManager", Prop::InstanceManager},
    };
    // Parts of a node the store does not model.
    for (std::string_view opaque : xfa::kUnmodelledMembers) {
      // These names must differ from the ones above: the sort does not keep equal names in order,
      // so a duplicate would leave it open which prop the search finds.
      t.push_back({opaque, Prop::Opaque});
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

std::optional<Prop> node_prop(std::string_view name) {
  const auto& table = node_props();
  const auto found = std::lower_bound(table.begin(), table.end(), PropName{name, Prop::Opaque});
  // lower_bound stops at the first name not less than the key, which may be a different name,
  // hence the second test. Case counts here: "rawvalue" is no property and is then looked up as a
  // child's name.
  if (found == table.end() || found->name != name) return std::nullopt;
  return found->prop;
}

Result<Value> children_value(const xfa::NodeStore& store, NodeId id, std::string_view name, bool as_list) {
  const std::vector<NodeId> children = store.children_named(id, name);
  return detail::node_list(children, as_list);
}

// The order of the steps decides who wins: a removed node gives null, then come the fixed
// properties, then "_name" for an instance manager, and last the children. A child called "index"
// is therefore hidden by the property when read this way.
Result<Value> node_property(Context& context, NodeId id, std::string_view name) {
  const xfa::NodeStore& store = context.store;
  if (!store.live(id)) return Value::null();
  const xfa::Node& node = store.nodes[id];
  if (const std::optional<Prop> prop = node_prop(name)) {
    switch (*prop) {
      case Prop::Value:
        return node_value(store, id);
      case Prop::Formatted:
        // A node without a formatted text shows its plain value instead.
        if (node.formatted) return Value::of_string(*node.formatted);
        return node_value(store, id);
      case Prop::Name:
        return Value::of_string(node.name);
      case Prop::Som:
        return Value::of_string(node.som);
      case Prop::Presence:
        return Value::of_string(node.presence);
      case Prop::Access:
        return Value::of_string(node.access);
      case Prop::ClassName:
        return Value::of_string(std::string(xfa::class_name(node.node_class)));
      case Prop::Mandatory:
        return Value::of_string("disabled");
      case Prop::IsNull:
        return Value::of_number(node.value.empty() ? 1 : 0);
      case Prop::Index:
        return Value::of_number(static_cast<double>(node.instance_index));
      case Prop::Parent:
        return node.parent ? Value::of_node(*node.parent) : Value::null();
      case Prop::Nodes: {
        // Children may include removed nodes, so the live ones are counted first. That lets a list
        // over the limit be refused before anything is allocated, and makes the reservation exact.
        std::size_t live = 0;
        for (const NodeId child : node.children) live += store.live(child) ? 1 : 0;
        if (live > kMaxListValues) return fail(kListTooLong);
        std::vector<Value> list;
        list.reserve(live);
        for (const NodeId child : node.children) {
          if (store.live(child)) list.push_back(Value::of_node(child));
        }
        return Value::of_list(std::move(list));
      }
      case Prop::All:
        // The root has no siblings to collect, so it stands for itself as a single node and not as
        // a list.
        if (!node.parent) return Value::of_node(id);
        return children_value(store, *node.parent, node.name, true);
      case Prop::InstanceManager:
        if (!node.parent) return Value::null();
        // A manager is identified by the container and the shared name, not by this node, so
        // siblings of one name lead to the same manager.
        return Value::instance_manager(node.name, *node.parent);
      case Prop::Opaque:
        return Value::of_kind(Kind::Opaque);
    }
  }
  if (name.starts_with('_')) {
    const std::string_view instance = name.substr(1);
    // Without a live match the read gives null, while a bare "_name" that resolves to nothing is
    // an error in name_value.
    if (!store.first_child_named(id, instance)) return Value::null();
    return Value::instance_manager(std::string(instance), id);
  }
  return children_value(store, id, name, false);
}

// ---- The host, event, root and instance-manager objects ---------------------------

Result<Value> host_property(const Context& context, std::string_view name) {
  const xfa::NodeStore& store = context.store;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFixed = {{
      {"name", "Acrobat"},
      {"apptype", "Exchange-Pro"},
      {"version", "11"},
      {"variation", "Full"},
      {"language", "en"},
      {"platform", "UNIX"},
  }};
  // Names of the host, event and root objects compare without regard to case, unlike the
  // properties of nodes.
  for (const auto& [lower, text] : kFixed) {
    if (ascii_iequals(name, lower)) return Value::of_string(std::string(text));
  }
  if (ascii_iequals(name, "title")) return Value::of_string(store.title);
  if (ascii_iequals(name, "currentpage")) return Value::of_number(static_cast<double>(store.current_page));
  if (ascii_iequals(name, "numpages")) return Value::of_number(static_cast<double>(store.page_count));
  if (ascii_iequals(name, "validationsenabled") || ascii_iequals(name, "calculationsenabled")) {
    return Value::of_number(1);
  }
  // An unknown name is not an error: the Opaque result lets a script read on through parts that
  // have no model here.
  return Value::of_kind(Kind::Opaque);
}

Result<Value> event_property(const Context& context, std::string_view name) {
  if (ascii_iequals(name, "name")) return Value::of_string(context.event_name);
  // Both names give the same text, which set_property does not alter; of the event's texts it
  // writes only the change.
  if (ascii_iequals(name, "newtext") || ascii_iequals(name, "fulltext"))
    return Value::of_string(context.new_text);
  if (ascii_iequals(name, "prevtext")) return Value::of_string(context.prev_text);
  if (ascii_iequals(name, "change")) return Value::of_string(context.change);
  if (ascii_iequals(name, "target")) return Value::of_node(context.store.this_node);
  static constexpr std::array<std::string_view, 8> kZero = {
      "selstart", "selend", "shift", "modifier", "reenter", "keydown", "commitkey", "cancelaction"};
  // These names have no source in the context, so a script reads a fixed 0.
  for (const std::string_view lower : kZero) {
    if (ascii_iequals(name, lower)) return Value::of_number(0);
  }
  return Value::of_kind(Kind::Opaque);
}

// Gives the same targets as the "$" names, so xfa.record and $record agree on the node. Keep the
// two in step when one of them changes.
Result<Value> root_property(const Context& context, std::string_view name) {
  if (ascii_iequals(name, "form") || ascii_iequals(name, "data") || ascii_iequals(name, "datasets")) {
    return Value::of_node(0);
  }
  if (ascii_iequals(name, "record")) return record_node(context.store);
  if (ascii_iequals(name, "host")) return Value::of_kind(Kind::Host);
  if (ascii_iequals(name, "event")) return Value::of_kind(Kind::Event);
  if (ascii_iequals(name, "layout")) return Value::of_kind(Kind::Layout);
  return Value::of_kind(Kind::Opaque);
}

Result<Value> manager_property(const Context& context, const Value& manager, std::string_view name) {
  const xfa::NodeStore& store = context.store;
  if (ascii_iequals(name, "classname")) return Value::of_string("instanceManager");
  const bool count = ascii_iequals(name, "count");
  const bool min = ascii_iequals(name, "min");
  const bool max = ascii_iequals(name, "max");
  if (!count && !min && !max) return Value::of_kind(Kind::Opaque);
  // The instances are looked up again on each read, so a manager held in a variable shows the
  // current count after instances are added or removed.
  const std::vector<NodeId> instances = store.children_named(manager.node, manager.text);
  if (count) return Value::of_number(static_cast<double>(instances.size()));
  // With no instance left there is no node to take the limits from, so min reads 0 and max reads
  // -1, the same value that stands for no maximum below.
  if (instances.empty()) return Value::of_number(min ? 0 : -1);
  const xfa::Node& first = store.nodes[instances.front()];
  if (min) return Value::of_number(static_cast<double>(first.min_occur));
  return Value::of_number(first.max_occur ? static_cast<double>(*first.max_occur) : -1);
}

// Each element's property in turn; nodes once each, other values always.
Result<Value> list_property(Context& context, std::vector<Value> elements, std::string_view name) {
  std::vector<Value> results;
  std::unordered_set<NodeId> seen;
  for (Value& element : elements) {
    VEXA_FC_TRY(result, property(context, std::move(element), name));
    // Elements without the property drop out instead of leaving a gap, so positions in the result
    // need not match those in the input list.
    if (result.is(Kind::Null)) continue;
    if (!result.is(Kind::List)) {
      VEXA_FC_CHECK(push_unique(context, results, seen, std::move(result)));
      continue;
    }
    // A list result is spliced in, not nested: if two elements give lists of 2 and 3 different
    // nodes, the result is one list of 5.
    for (Value& inner : result.list) VEXA_FC_CHECK(push_unique(context, results, seen, std::move(inner)));
  }
  if (results.empty()) return Value::null();
  // A single result is unwrapped, so a caller gets a list only for two or more values.
  if (results.size() == 1) return std::move(results.front());
  return Value::of_list(std::move(results));
}

// ---- Writes -----------------------------------------------------------------------

bool one_of(std::string_view text, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

void set_manager_count(Context& context, NodeId container, std::string_view name, const Value& value) {
  const double wanted = Value::to_number(context.store, value);
  // NaN, an infinity or a negative count leaves the instances as they are, without an error. It
  // also means that whole_count receives only finite values from zero up.
  if (!std::isfinite(wanted) || wanted < 0) return;
  context.store.set_instance_count(container, name, detail::whole_count(wanted));
}

// Fewer names are special here than in node_property. A write to "index" or "parent", for
// instance, is taken as a write to children of that name, and fails when there are none. A write
// to a removed node does nothing.
Result<void> set_node_property(Context& context, NodeId id, std::string_view name, Value value) {
  xfa::NodeStore& store = context.store;
  if (!store.live(id)) return {};
  // All three names write the one stored value; formattedValue has no separate text to set on this
  // path.
  if (name == "value" || name == "rawValue" || name == "formattedValue") {
    if (!store.set_value(id, Value::to_string(store, value)))
      return fail(not_a_field(node_label(store.nodes[id])));
    return {};
  }
  if (name == "presence" || name == "access") {
    std::string text = Value::to_string(store, value);
    if (name == "presence") {
      // A word outside the set is dropped silently, and the match is exact: for access below,
      // "readonly" changes nothing while "readOnly" does.
      if (!one_of(text, {"hidden", "visible", "invisible", "inactive"})) return {};
      store.set_property(id, xfa::effect::PresenceChanged{store.nodes[id].som, std::move(text)});
    } else {
      if (!one_of(text, {"open", "readOnly", "protected", "nonInteractive"})) return {};
      store.set_property(id, xfa::effect::AccessChanged{store.nodes[id].som, std::move(text)});
    }
    return {};
  }
  if (name.starts_with('_')) {
    const std::string_view instance = name.substr(1);
    if (store.first_child_named(id, instance)) set_manager_count(context, id, instance, value);
    return {};
  }
  const std::vector<NodeId> children = store.children_named(id, name);
  if (children.empty()) return fail(nothing_to_assign(node_label(store.nodes[id]), name));
  // Assigning to a name writes the value of all children that bear it. The recursion ends one
  // level down, because "rawValue" is handled by the first branch. Each child gets its own copy of
  // the value, so its weight is charged before every write.
  for (const NodeId child : children) {
    VEXA_FC_CHECK(context.charge(weight(store, value)));
    VEXA_FC_CHECK(set_node_property(context, child, "rawValue", value));
  }
  return {};
}

// The ids of this_node and its ancestors, nearest first.
std::vector<NodeId> script_ancestry(const xfa::NodeStore& store) {
  std::vector<NodeId> chain;
  std::optional<NodeId> at = store.this_node;
  // The test runs before the push, so the chain holds at most 64 ids: the script's node and 63
  // ancestors. The bound also ends the walk if parent links ever formed a loop.
  while (at && chain.size() <= kRelativeAncestors) {
    chain.push_back(*at);
    const xfa::Node* node = store.find(*at);
    at = node ? node->parent : std::nullopt;
  }
  return chain;
}

Result<Value> pick(const std::vector<NodeId>& ids, std::int64_t position) {
  // Positions off either end give null, not an error. The sign is tested first, so the cast to
  // unsigned only sees values from zero up.
  if (position < 0 || static_cast<std::uint64_t>(position) >= ids.size()) return Value::null();
  return Value::of_node(ids[static_cast<std::size_t>(position)]);
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum can overflow only when both operands have the same sign, so the sign of b tells which
    // limit was passed. Base 2 plus the largest offset gives the maximum, which pick then turns
    // into null.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

// ---- Names ------------------------------------------------------------------------

std::optional<Value> lookup_variable(const std::vector<Scope>& scopes, std::string_view name) {
  // The caller gets a copy, so changing it leaves the scope's variable alone.
  if (const Value* found = detail::find_variable(scopes, std::string(name))) return *found;
  return std::nullopt;
}

Result<Value> root_name(Context& context, std::string_view name) {
  return detail::name_value(context, std::string(name));
}

// The first match wins, in this order: variables, script objects, root names, "_name" managers,
// then nodes found from the script's node. A variable called "xfa" therefore hides the root
// object. Variables and script objects come first because their names are the script's own; only
// the last two steps can fail.
Result<Value> detail::name_value(Context& context, const std::string& name) {
  if (const Value* found = find_variable(context.scopes, name)) return *found;
  for (std::size_t i = 0; i < context.script_objects.size(); ++i) {
    if (context.script_objects[i].name != name) continue;
    Value object = Value::of_kind(Kind::ScriptObject);
    // For a script object, node is an index into context.script_objects and not a node id, so
    // entries there must keep their position while such a value is in use. The text serves the
    // error messages.
    object.node = i;
    object.text = name;
    return object;
  }
  if (std::optional<Value> root = root_value(context, name)) return std::move(*root);
  const xfa::NodeStore& store = context.store;
  if (name.starts_with('_')) {
    const std::string_view instance = std::string_view(name).substr(1);
    const std::vector<NodeId> found = xfa::resolve_som(store, store.this_node, instance);
    // Just the first match counts, and it needs a parent, since a manager is tied to the container
    // of its instances. The form's root has none and ends in the error.
    if (found.empty() || !store.live(found.front()) || !store.nodes[found.front()].parent) {
      return fail(unknown_instance_manager(instance));
    }
    return Value::instance_manager(std::string(instance), *store.nodes[found.front()].parent);
  }
  const std::vector<NodeId> found = xfa::resolve_som(store, store.this_node, name);
  if (found.empty()) return fail(unknown_name(name));
  return detail::node_list(found, false);
}

// ---- Reads ------------------------------------------------------------------------

Result<Value> property(Context& context, Value object, std::string_view name) {
  // Null, numbers and strings fail, as nothing can be taken from them. Layout and Opaque values
  // answer any name with another Opaque, so a chain of several names on an unmodelled part runs
  // through to its end.
  switch (object.kind) {
    case Kind::Null:
      return fail(no_object_to_take(name));
    case Kind::Number:
    case Kind::String:
      return fail(has_no_property(Value::to_string(context.store, object), name));
    case Kind::Node:
      return node_property(context, object.node, name);
    case Kind::List:
      return list_property(context, std::move(object.list), name);
    case Kind::Host:
      return host_property(context, name);
    case Kind::Event:
      return event_property(context, name);
    case Kind::Xfa:
      return root_property(context, name);
    case Kind::InstanceManager:
      return manager_property(context, object, name);
    case Kind::ScriptObject: {
      // The variables are read at the time of the access, so a script sees writes made earlier
      // through set_property. Unlike the host objects, a missing name is an error here.
      const Scope& variables = context.script_objects.at(object.node).variables;
      if (const auto found = variables.find(std::string(name)); found != variables.end())
        return found->second;
      return fail(has_no_property(object.text, name));
    }
    case Kind::Layout:
    case Kind::Opaque:
      break;
  }
  return Value::of_kind(Kind::Opaque);
}

// ---- Paths ------------------------------------------------------------------------

Result<std::vector<NodeId>> path_nodes(Context& context, const Expr& path) {
  xfa::NodeStore& store = context.store;
  // Collects the candidates that an index counts over, in path order and without repeats; seen
  // goes along with result for that purpose. The form of the expression decides how: a name, a
  // member and a descendant search the store themselves, and the rest is evaluated as an ordinary
  // value.
  std::vector<NodeId> result;
  std::unordered_set<NodeId> seen;
  if (const auto* name = std::get_if<expr::Name>(&path.node)) {
    // A name held by a variable, one that starts with "$", or xfa does not go through the node
    // search, and falls to the evaluation at the end.
    const bool plain = !detail::find_variable(context.scopes, name->name) && !name->name.starts_with('$') &&
                       !ascii_iequals(name->name, "xfa");
    if (plain) {
      for (const NodeId match : xfa::resolve_som(store, store.this_node, name->name)) {
        if (store.live(match) && store.nodes[match].parent) {
          // A match is widened to all siblings of its name, so that the index counts from the
          // first of them. If the match is the second of three Row nodes, all three are collected
          // and position 0 is the first Row.
          const std::vector<NodeId> batch =
              store.children_named(*store.nodes[match].parent, store.nodes[match].name);
          VEXA_FC_CHECK(detail::append_ids(context, result, seen, batch));
        } else {
          // A match without a live parent link has no sibling set and goes in alone.
          VEXA_FC_CHECK(detail::append_ids(context, result, seen, std::span<const NodeId>(&match, 1)));
        }
      }
      return result;
    }
  } else if (const auto* member = std::get_if<expr::Member>(&path.node)) {
    VEXA_FC_TRY(base, eval_expr(context, *member->base));
    for (const NodeId id : distinct_nodes(context, base)) {
      // Children come before properties here, the reverse of node_property: with an index, a child
      // called "parent" is found ahead of the parent property.
      const std::vector<NodeId> batch = store.children_named(id, member->name);
      VEXA_FC_CHECK(detail::append_ids(context, result, seen, batch));
    }
    if (!result.empty()) return result;
    // Without such children the name is tried as a property, as for a path that ends in "parent".
    // The base is reused, so its expression runs once; it can be moved from because the loop above
    // is done with it.
    VEXA_FC_TRY(value, property(context, std::move(base), member->name));
    return distinct_nodes(context, value);
  } else if (const auto* descendant = std::get_if<expr::Descendant>(&path.node)) {
    VEXA_FC_TRY(base, eval_expr(context, *descendant->base));
    for (const NodeId id : distinct_nodes(context, base)) {
      const std::vector<NodeId> batch = store.find_all(id, descendant->name);
      VEXA_FC_CHECK(detail::append_ids(context, result, seen, batch));
    }
    // There is no property fallback for a descendant search, so finding nothing gives an empty
    // set.
    return result;
  }
  VEXA_FC_TRY(value, eval_expr(context, path));
  return distinct_nodes(context, value);
}

Result<Value> index_nodes(Context& context, const Expr& path, const IndexKind& index) {
  // The path is evaluated before the index expression, so side effects occur in that order; the
  // forms for all and for relative positions evaluate no expression of their own.
  VEXA_FC_TRY(ids, path_nodes(context, path));
  if (std::holds_alternative<IndexAll>(index)) return detail::node_list(ids, true);
  if (const auto* relative = std::get_if<IndexRelative>(&index)) {
    const std::vector<NodeId> ancestry = script_ancestry(context.store);
    // The base stays 0 when no candidate lies on the script's ancestry, and a relative offset then
    // counts from the first candidate.
    std::int64_t base = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The first candidate in path order that is the script's node or an ancestor becomes the
      // base. With candidates 5, 8 and 11 and a script inside 8, the base is 1, so an offset of 1
      // gives 11 and an offset of -2 gives null.
      if (std::find(ancestry.begin(), ancestry.end(), ids[i]) != ancestry.end()) {
        base = static_cast<std::int64_t>(i);
        break;
      }
    }
    return pick(ids, add_saturating(base, relative->offset));
  }
  const auto& chosen = std::get<IndexExpr>(index);
  VEXA_FC_TRY(value, eval_expr(context, *chosen.expr));
  const double position = Value::to_number(context.store, value);
  // NaN, infinite and negative positions are sorted out before the conversion to an unsigned
  // number, and give null like a position past the end.
  if (!std::isfinite(position) || position < 0) return Value::null();
  const std::uint64_t whole = detail::whole_count(position);
  if (whole >= ids.size()) return Value::null();
  return Value::of_node(ids[static_cast<std::size_t>(whole)]);
}

// ---- Writes -----------------------------------------------------------------------

Result<void> set_property(Context& context, Value object, std::string_view name, Value value) {
  switch (object.kind) {
    case Kind::Node:
      return set_node_property(context, object.node, name, std::move(value));
    case Kind::List:
      for (Value& element : object.list) {
        // The value is copied for each element, so the work is charged per element; for this
        // reason value is passed on as a copy and only the element is moved.
        VEXA_FC_CHECK(context.charge(weight(context.store, value)));
        VEXA_FC_CHECK(set_property(context, std::move(element), name, value));
      }
      return {};
    case Kind::InstanceManager:
      // The count is the one writable property of a manager. Writing min, max or another name does
      // nothing.
      if (ascii_iequals(name, "count")) set_manager_count(context, object.node, object.text, value);
      return {};
    case Kind::ScriptObject: {
      Scope& variables = context.script_objects.at(object.node).variables;
      // A write reaches only variables that exist already; an unknown name is ignored and creates
      // nothing, although reading it fails.
      if (const auto found = variables.find(std::string(name)); found != variables.end())
        found->second = value;
      return {};
    }
    case Kind::Event:
      // Only the change text is read back after the script.
      if (ascii_iequals(name, "change")) context.change = Value::to_string(context.store, value);
      return {};
    // Writes to the other kinds are dropped without an error, null included, while reading a
    // property of null fails.
    default:
      return {};
  }
}

}  // namespace vexa::js::formcalc
