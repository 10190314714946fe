// Node objects, inert objects, resolver functions and node lists: thin
// views that hold node ids and read the store at the moment of every
// access, so a change made through one view shows through all of them.
//
// A node object is a proxy over a plain target that holds only the node id
// ("__xfaNode"). Its get trap answers the node's members from the store,
// its has trap finds every name (so `in` does), and its set trap writes
// values, presence and access and never fails; everything else goes to the
// target, so a node object has no enumerable keys of its own.
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/Proxy.h>
#include <js/ValueArray.h>
#include <js/Wrapper.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "js/formcalc/value.hpp"
#include "js/messages.hpp"
#include "js/xfa/objects.hpp"
#include "js/xfa/som.hpp"

namespace vexa::js::xfa {

namespace {

constexpr char kNodeFamily = 0;
constexpr char kInertFamily = 0;

// The own property of a node object's target.
constexpr const char* kNodeKey = "__xfaNode";

// The value and accepted texts of a node's writable members.
constexpr std::array<std::string_view, 4> kPresenceTexts = {"visible", "hidden", "invisible", "inactive"};
constexpr std::array<std::string_view, 4> kAccessTexts = {"open", "protected", "readOnly", "nonInteractive"};
// What a node's mandatory member always reads.
constexpr std::string_view kMandatory = "disabled";

bool is_one_of(std::string_view text, std::span<const std::string_view> texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---- Member table ------------------------------------------------------------

enum class Member : std::uint8_t {
  Name,
  Som,
  ClassName,
  Presence,
  Access,
  Mandatory,
  Index,
  NodeKey,
  IsNull,
  Length,
  RawValue,
  FormattedValue,
  Parent,
  Nodes,
  All,
  InstanceManager,
  ValueText,  // toString, valueOf, toJSON
  ResolveNode,
  ResolveNodes,
  Recalculate,
  Remerge,
  Nothing,
  EmptyText,  // texts of the template the store does not keep
  NotDone,    // answered, noted on the console: the viewer's work is not done here
  CreateNode,
  IsPropertySpecified,
  GetDeltas,
  Inert,
};

// The members that answer without doing what a viewer does, each call
// noted on the console.
constexpr std::array<std::string_view, 8> kNotDoneMembers = {
    "execEvent", "assignNode", "loadXML", "saveXML", "clearItems", "addItem", "setItems", "deleteItem",
};

const std::unordered_map<std::string_view, Member>& member_table() {
  static const std::unordered_map<std::string_view, Member> table = [] {
    std::unordered_map<std::string_view, Member> members = {
        {"name", Member::Name},
        {"somExpression", Member::Som},
        {"className", Member::ClassName},
        {"presence", Member::Presence},
        {"access", Member::Access},
        {"mandatory", Member::Mandatory},
        {"index", Member::Index},
        {"instanceIndex", Member::Index},
        {kNodeKey, Member::NodeKey},
        {"isNull", Member::IsNull},
        {"length", Member::Length},
        {"value", Member::RawValue},
        {"rawValue", Member::RawValue},
        {"formattedValue", Member::FormattedValue},
        {"parent", Member::Parent},
        {"nodes", Member::Nodes},
        {"all", Member::All},
        {"instanceManager", Member::InstanceManager},
        {"toString", Member::ValueText},
        {"valueOf", Member::ValueText},
        {"toJSON", Member::ValueText},
        {"resolveNode", Member::ResolveNode},
        {"resolveNodes", Member::ResolveNodes},
        {"recalculate", Member::Recalculate},
        {"remerge", Member::Remerge},
    };
    for (std::string_view name : {"clone", "execCalculate", "execValidate", "execInitialize", "getElement",
                                  "setElement", "getAttribute", "setAttribute"})
      members.emplace(name, Member::Nothing);
    for (std::string_view name : kNotDoneMembers) members.emplace(name, Member::NotDone);
    members.emplace("createNode", Member::CreateNode);
    for (std::string_view name : {"formatMessage", "validationMessage", "toolTip", "speak"})
      members.emplace(name, Member::EmptyText);
    members.emplace("isPropertySpecified", Member::IsPropertySpecified);
    members.emplace("getDeltas", Member::GetDeltas);
    for (std::string_view name : kUnmodelledMembers) members.emplace(name, Member::Inert);
    return members;
  }();
  return table;
}

// What a member read gives, copied out of the store before any object is
// made (making objects may collect garbage; the store stays untouched).
struct Undefined {};
struct Null {};
struct NodeRef {
  NodeId id;
};
struct NodeList {
  std::vector<NodeId> ids;
  std::optional<NodeId> owner;  // the node whose children they are
};
struct Manager {
  NodeId parent;
  std::string name;
};
struct Function {
  Member member;
};
// An inert object standing for an unmodelled part of the node.
struct Inert {
  InertClass names;
};
using Read = std::variant<Undefined, Null, bool, double, std::string, NodeRef, NodeList, Manager, Function, Inert>;

// The unmodelled members of a node that are elements of the template: an
// inert object read from one gives that element's name as its className.
constexpr std::array<std::string_view, 16> kUnmodelledElements = {
    "ui",     "font",   "para",   "bind",   "keep",    "desc",     "items",     "border",
    "margin", "assist", "format", "extras", "caption", "validate", "calculate", "traversal",
};

// The inert object of an unmodelled member: an element's name as its class,
// and for the ui of a field the element the template's ui holds (what
// `ui.oneOfChild.className` reads).
Inert inert_member(const Node& node, std::string_view key) {
  Inert inert;
  if (std::find(kUnmodelledElements.begin(), kUnmodelledElements.end(), key) == kUnmodelledElements.end())
    return inert;
  inert.names.class_name = std::string(key);
  if (key == "ui") inert.names.one_of_child = node.ui_element;
  return inert;
}

// Notes a member of the XFA object model that the store has no answer for.
void note_unserved(const NodeStore& store, std::string_view key) {
  if (std::find(kUnservedMembers.begin(), kUnservedMembers.end(), key) == kUnservedMembers.end()) return;
  if (store.unserved.size() >= kMaxUnserved ||
      std::find(store.unserved.begin(), store.unserved.end(), key) != store.unserved.end())
    return;
  store.unserved.emplace_back(key);
}

Read read_member(const NodeStore& store, NodeId self, std::string_view key) {
  const Node* node = store.find(self);
  if (node == nullptr) return Undefined{};
  const auto& table = member_table();
  const auto found = table.find(key);
  if (found == table.end()) {
    if (key.starts_with('_')) {
      const std::string_view name = key.substr(1);
      if (store.first_child_named(self, name)) return Manager{self, std::string(name)};
      return Undefined{};
    }
    if (auto child = store.first_child_named(self, key)) return NodeRef{*child};
    note_unserved(store, key);
    return Undefined{};
  }
  switch (found->second) {
    case Member::Name:
      return node->name;
    case Member::Som:
      return node->som;
    case Member::ClassName:
      return std::string(class_name(node->node_class));
    case Member::Presence:
      return node->presence;
    case Member::Access:
      return node->access;
    case Member::Mandatory:
      return std::string(kMandatory);
    case Member::EmptyText:
      return std::string();
    case Member::Index:
      return double(node->instance_index);
    case Member::NodeKey:
      return double(self);
    case Member::IsNull:
      store.note_value_read(self);
      return node->value.empty();
    case Member::Length:
      return Undefined{};
    case Member::RawValue: {
      store.note_value_read(self);
      formcalc::NodeText text = formcalc::node_text(node);
      switch (text.kind) {
        case formcalc::NodeText::Kind::Null:
          return Null{};
        case formcalc::NodeText::Kind::Number:
          return text.number;
        case formcalc::NodeText::Kind::String:
          return std::move(text.text);
      }
      return Null{};
    }
    case Member::FormattedValue:
      store.note_value_read(self);
      return node->formatted.value_or(node->value);
    case Member::Parent:
      if (node->parent) return NodeRef{*node->parent};
      return Null{};
    case Member::Nodes: {
      NodeList list;
      list.owner = self;
      for (NodeId child : node->children)
        if (store.live(child)) list.ids.push_back(child);
      return list;
    }
    case Member::All:
      if (node->parent) return NodeList{store.children_named(*node->parent, node->name)};
      return NodeList{{self}};
    case Member::InstanceManager:
      if (node->parent) return Manager{*node->parent, node->name};
      return Undefined{};
    case Member::ValueText:
    case Member::ResolveNode:
    case Member::ResolveNodes:
    case Member::Recalculate:
    case Member::Remerge:
    case Member::Nothing:
    case Member::NotDone:
    case Member::CreateNode:
    case Member::IsPropertySpecified:
    case Member::GetDeltas:
      return Function{found->second};
    case Member::Inert:
      return inert_member(*node, key);
  }
  return Undefined{};
}

// ---- Natives of node members ---------------------------------------------------

// toString, valueOf and toJSON: the raw value text of the node `this` names.
bool value_text_of_this(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(id, node_index_of(cx, args.thisv()));
  std::string text;
  {
    VEXA_JS_TRY(store, read_store(cx));
    if (const Node* node = store->find(id)) {
      store->note_value_read(id);
      text = node->value;
    }
  }
  return engine::set_string(cx, args.rval(), text);
}

bool set_object(JS::MutableHandleValue out, JSObject* object) {
  if (object == nullptr) return false;
  out.setObject(*object);
  return true;
}

// A member the store cannot carry out (running another event's script,
// the data's XML, the items of a list): the call is noted on the console
// with the node's SOM expression and answers what a script expects (the
// empty text for saveXML, else undefined). Closed over the node id and the
// member's name.
bool not_done(JSContext* cx, JS::CallArgs& args) {
  const NodeId self = saturated_id(engine::captured(args, 0).toNumber());
  JS::RootedValue member_value(cx, engine::captured(args, 1));
  VEXA_JS_TRY(member, host::value_text(cx, member_value));
  std::string call = member;
  if (member == "execEvent") {
    VEXA_JS_TRY(event, host::value_text(cx, args.get(0)));
    call = fmt::format("execEvent(\"{}\")", event);
  }
  {
    VEXA_JS_TRY(store, write_store(cx));
    const Node* node = store->find(self);
    store->push_console(clip_text(msg::xfa_not_done(call, node != nullptr ? node->som : std::string())));
  }
  if (member == "saveXML") return engine::set_string(cx, args.rval(), "");
  args.rval().setUndefined();
  return true;
}

// createNode(className, name): a stand-in of that class and name; the
// store holds no node for it.
bool create_node(JSContext* cx, JS::CallArgs& args) {
  InertClass names;
  VEXA_JS_TRY(class_text, host::value_text(cx, args.get(0)));
  VEXA_JS_TRY(name, host::value_text(cx, args.get(1)));
  names.class_name = std::move(class_text);
  names.name = std::move(name);
  return set_object(args.rval(), make_inert_object(cx, names));
}

// isPropertySpecified(name): the store keeps none of the template's
// properties, so none counts as given.
bool property_specified(JSContext*, JS::CallArgs& args) {
  args.rval().setBoolean(false);
  return true;
}

// getDeltas(): the store keeps no record of changes against the template.
bool no_deltas(JSContext* cx, JS::CallArgs& args) {
  return set_object(args.rval(), make_node_list(cx, std::span<const NodeId>()));
}

bool set_function(JSContext* cx, JS::MutableHandleValue out, std::string_view name, JSNative native,
                  unsigned length) {
  JSFunction* fn = engine::new_function(cx, name, native, length);
  return fn != nullptr && set_object(out, JS_GetFunctionObject(fn));
}

bool function_value(JSContext* cx, Member member, NodeId self, std::string_view key,
                    JS::MutableHandleValue out) {
  switch (member) {
    case Member::ValueText:
      return set_function(cx, out, key, engine::native<&value_text_of_this>, 0);
    case Member::ResolveNode:
      return set_object(out, make_resolver(cx, self, false));
    case Member::ResolveNodes:
      return set_object(out, make_resolver(cx, self, true));
    case Member::Recalculate:
      return set_function(cx, out, key, engine::native<&record_recalculate>, 0);
    case Member::Remerge:
      return set_function(cx, out, key, engine::native<&record_relayout>, 0);
    case Member::CreateNode:
      return set_function(cx, out, key, engine::native<&create_node>, 2);
    case Member::IsPropertySpecified:
      return set_function(cx, out, key, engine::native<&property_specified>, 1);
    case Member::GetDeltas:
      return set_function(cx, out, key, engine::native<&no_deltas>, 0);
    case Member::NotDone: {
      JS::RootedValueArray<2> captures(cx);
      captures.get().elements[0].setNumber(double(self));
      if (!engine::set_string(cx, JS::MutableHandleValue::fromMarkedLocation(&captures.get().elements[1]),
                              key))
        return false;
      JSFunction* fn = engine::new_function(cx, key, engine::native<&not_done>, 1,
                                            std::span<const JS::Value>(captures.get().elements, 2));
      return fn != nullptr && set_object(out, JS_GetFunctionObject(fn));
    }
    default:
      return set_function(cx, out, key, engine::native<&nothing>, 0);
  }
}

bool to_value(JSContext* cx, const Read& read, NodeId self, std::string_view key,
              JS::MutableHandleValue out) {
  struct Visitor {
    JSContext* cx;
    NodeId self;
    std::string_view key;
    JS::MutableHandleValue out;
    bool operator()(Undefined) {
      out.setUndefined();
      return true;
    }
    bool operator()(Null) {
      out.setNull();
      return true;
    }
    bool operator()(bool flag) {
      out.setBoolean(flag);
      return true;
    }
    bool operator()(double number) {
      out.setNumber(number);
      return true;
    }
    bool operator()(const std::string& text) { return engine::set_string(cx, out, text); }
    bool operator()(NodeRef node) { return set_object(out, make_node_object(cx, node.id)); }
    bool operator()(const NodeList& list) {
      return set_object(out, make_node_list(cx, list.ids, list.owner));
    }
    bool operator()(const Manager& manager) {
      return set_object(out, make_instance_manager(cx, manager.parent, manager.name));
    }
    bool operator()(Function function) { return function_value(cx, function.member, self, key, out); }
    bool operator()(const Inert& inert) { return set_object(out, make_inert_object(cx, inert.names)); }
  };
  return std::visit(Visitor{cx, self, key, out}, read);
}

// ---- The traps ---------------------------------------------------------------

// The text of a property key; none for a Symbol.
engine::Result<std::optional<std::string>> key_text(JSContext* cx, JS::HandleId id) {
  if (id.isSymbol()) return std::optional<std::string>();
  JS::RootedValue key(cx);
  if (!JS_IdToValue(cx, id, &key)) return std::unexpected(engine::Pending{});
  auto text = host::value_text(cx, key);
  if (!text) return std::unexpected(engine::Pending{});
  return std::optional<std::string>(std::move(*text));
}

// The node id a node object's target holds.
engine::Result<NodeId> target_id(JSContext* cx, JS::HandleObject proxy) {
  JS::RootedValue target(cx, JS::ObjectValue(*::js::GetProxyTargetObject(proxy)));
  return node_index_of(cx, target);
}

// The member under a shared borrow, released before any object is made.
engine::Result<Read> read_of(JSContext* cx, NodeId self, std::string_view key) {
  auto store = read_store(cx);
  if (!store) return std::unexpected(engine::Pending{});
  return read_member(**store, self, key);
}

bool node_get(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::MutableHandleValue out) {
  VEXA_JS_TRY(self, target_id(cx, proxy));
  VEXA_JS_TRY(key, key_text(cx, id));
  if (!key) {
    out.setUndefined();
    return true;
  }
  VEXA_JS_TRY(read, read_of(cx, self, *key));
  return to_value(cx, read, self, *key, out);
}

bool node_set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue value) {
  VEXA_JS_TRY(self, target_id(cx, proxy));
  if (id.isSymbol()) return true;
  VEXA_JS_TRY(text, host::value_text(cx, value));
  VEXA_JS_TRY(key, key_text(cx, id));
  const bool is_value = *key == "value" || *key == "rawValue" || *key == "formattedValue";
  const bool is_presence = *key == "presence" && is_one_of(text, kPresenceTexts);
  const bool is_access = *key == "access" && is_one_of(text, kAccessTexts);
  if (!is_value && !is_presence && !is_access) return true;
  VEXA_JS_TRY(store, write_store(cx));
  const Node* node = store->find(self);
  if (node == nullptr) return true;
  if (is_value) {
    store->set_value(self, text);
  } else if (is_presence) {
    store->set_property(self, effect::PresenceChanged{node->som, std::move(text)});
  } else {
    store->set_property(self, effect::AccessChanged{node->som, std::move(text)});
  }
  return true;
}

class NodeHandler final : public ::js::ForwardingProxyHandler {
 public:
  constexpr NodeHandler() : ::js::ForwardingProxyHandler(&kNodeFamily) {}

  bool has(JSContext*, JS::HandleObject, JS::HandleId, bool* found) const override {
    *found = true;
    return true;
  }

  bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue, JS::HandleId id,
           JS::MutableHandleValue out) const override {
    try {
      return node_get(cx, proxy, id, out);
    } catch (...) {
      return engine::fail_internal(cx);
    }
  }

  bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::HandleValue value, JS::HandleValue,
           JS::ObjectOpResult& result) const override {
    try {
      return node_set(cx, proxy, id, value) && result.succeed();
    } catch (...) {
      return engine::fail_internal(cx);
    }
  }
};

// The own properties of an inert object's target that hold its names.
constexpr const char* kInertClassKey = "__xfaClass";
constexpr const char* kInertOneOfKey = "__xfaOneOfChild";
constexpr const char* kInertMemberKey = "__xfaMember";
constexpr const char* kInertNameKey = "__xfaName";
// xfa.datasets keeps the node object of its data here.
constexpr const char* kInertDataKey = "__xfaData";

// The members of a part that give a text when called (string methods a
// script applies to what it took for a text, and the XFA ones that answer
// one): their call answers the empty text.
constexpr std::array<std::string_view, 17> kTextCalls = {
    "toString", "valueOf",   "toLocaleString", "saveXML", "getAttribute",   "charAt",
    "substr",   "substring", "slice",          "replace", "toUpperCase",    "toLowerCase",
    "trim",     "concat",    "join",           "toFixed", "getDisplayItem",
};

// A text an inert object's target holds; empty when it holds none.
engine::Result<std::string> inert_text(JSContext* cx, JS::HandleObject proxy, const char* name) {
  JS::RootedObject target(cx, ::js::GetProxyTargetObject(proxy));
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, target, name, &value)) return std::unexpected(engine::Pending{});
  if (!value.isString()) return std::string();
  auto text = host::value_text(cx, value);
  if (!text) return std::unexpected(engine::Pending{});
  return std::move(*text);
}

// Symbol.toPrimitive of an inert object: the empty string, whatever the hint.
bool inert_primitive(JSContext* cx, JS::CallArgs& args) { return engine::set_string(cx, args.rval(), ""); }

bool is_to_primitive(JSContext* cx, JS::HandleId id) {
  return id.isSymbol() && id.toSymbol() == JS::GetWellKnownSymbol(cx, JS::SymbolCode::toPrimitive);
}

// Scripts of real forms compare, join, test and call the parts of a node
// that the store does not model: an inert object converts to the empty
// string (by Symbol.toPrimitive), its "value" is another inert object (so
// that a caption's `caption.value.text.value` reads as the empty text), its
// className is the element it stands for where that is known, and the
// oneOfChild of a field's ui is an inert object named after the element the
// template's ui holds (the empty text where nothing is known). Every member
// is another inert object that remembers the name it was read by, so that
// calling it answers what that member answers.
bool inert_get(JSContext* cx, JS::HandleObject proxy, JS::HandleId id, JS::MutableHandleValue out) {
  if (is_to_primitive(cx, id)) return set_function(cx, out, "toPrimitive", engine::native<&inert_primitive>, 1);
  VEXA_JS_TRY(key, key_text(cx, id));
  if (!key) {
    out.setUndefined();
    return true;
  }
  InertClass names;
  names.member = *key;
  if (*key == "className") {
    VEXA_JS_TRY(name, inert_text(cx, proxy, kInertClassKey));
    return engine::set_string(cx, out, name);
  } else if (*key == "name" || *key == "data") {
    JS::RootedObject target(cx, ::js::GetProxyTargetObject(proxy));
    JS::RootedValue held(cx);
    if (!JS_GetProperty(cx, target, *key == "name" ? kInertNameKey : kInertDataKey, &held)) return false;
    if (!held.isUndefined()) {
      out.set(held);
      return true;
    }
  } else if (*key == "oneOfChild") {
    VEXA_JS_TRY(child, inert_text(cx, proxy, kInertOneOfKey));
    names.class_name = std::move(child);
  }
  return set_object(out, make_inert_object(cx, names));
}

// A call of an inert object, by the member it was read as: append and
// insert answer the node they were given, remove answers undefined,
// isPropertySpecified false, the text members the empty text, and every
// other call another inert object. Nothing changes.
bool inert_call(JSContext* cx, JS::HandleObject proxy, const JS::CallArgs& args) {
  VEXA_JS_TRY(member, inert_text(cx, proxy, kInertMemberKey));
  if ((member == "append" || member == "insert") && args.length() > 0) {
    args.rval().set(args[0]);
    return true;
  }
  if (member == "remove") {
    args.rval().setUndefined();
    return true;
  }
  if (member == "isPropertySpecified") {
    args.rval().setBoolean(false);
    return true;
  }
  if (member == "createNode") {
    JS::CallArgs call = args;
    return create_node(cx, call);
  }
  if (is_one_of(member, kTextCalls)) return engine::set_string(cx, args.rval(), "");
  return set_object(args.rval(), make_inert_object(cx));
}

class InertHandler final : public ::js::ForwardingProxyHandler {
 public:
  constexpr InertHandler() : ::js::ForwardingProxyHandler(&kInertFamily) {}

  bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue, JS::HandleId id,
           JS::MutableHandleValue out) const override {
    try {
      return inert_get(cx, proxy, id, out);
    } catch (...) {
      return engine::fail_internal(cx);
    }
  }

  bool set(JSContext*, JS::HandleObject, JS::HandleId, JS::HandleValue, JS::HandleValue,
           JS::ObjectOpResult& result) const override {
    return result.succeed();
  }

  bool isCallable(JSObject*) const override { return true; }
  bool isConstructor(JSObject*) const override { return true; }

  bool call(JSContext* cx, JS::HandleObject proxy, const JS::CallArgs& args) const override {
    try {
      return inert_call(cx, proxy, args);
    } catch (...) {
      return engine::fail_internal(cx);
    }
  }

  bool construct(JSContext* cx, JS::HandleObject, const JS::CallArgs& args) const override {
    try {
      return set_object(args.rval(), make_inert_object(cx));
    } catch (...) {
      return engine::fail_internal(cx);
    }
  }
};

const NodeHandler kNodeHandler;
const InertHandler kInertHandler;

JSObject* new_proxy(JSContext* cx, const ::js::BaseProxyHandler& handler, JS::HandleObject target) {
  JS::RootedValue private_value(cx, JS::ObjectValue(*target));
  ::js::ProxyOptions options;
  options.setLazyProto(true);  // the target's prototype
  return ::js::NewProxyObject(cx, &handler, private_value, nullptr, options);
}

// ---- Resolvers and lists -----------------------------------------------------

engine::Result<double> number_property(JSContext* cx, JS::HandleObject object, const char* name) {
  JS::RootedValue value(cx);
  double number = 0;
  if (!JS_GetProperty(cx, object, name, &value) || !JS::ToNumber(cx, value, &number))
    return std::unexpected(engine::Pending{});
  return number;
}

// Whether a path that found no node goes through a part of the form the
// store does not model: a property of a node (its ui, border, caption ...),
// an element named by its class ("#textEdit") or the template. Such a path
// resolves to a stand-in named after its last step, as the member reads do.
struct UnmodelledPart {
  std::string last;         // the class the stand-in is named after
  std::string_view before;  // the steps before the first unmodelled one
};

std::optional<UnmodelledPart> unmodelled_part(std::string_view path) {
  std::optional<std::size_t> first;
  std::string last;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('.', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view step = path.substr(at, end - at);
    step = step.substr(0, step.find('['));
    while (!step.empty() && (step.front() == ' ' || step.front() == '\t')) step.remove_prefix(1);
    while (!step.empty() && (step.back() == ' ' || step.back() == '\t')) step.remove_suffix(1);
    if (!step.empty()) {
      if (!first &&
          (step.front() == '#' || step == "template" ||
           std::find(kUnmodelledMembers.begin(), kUnmodelledMembers.end(), step) != kUnmodelledMembers.end()))
        first = at;
      last = std::string(step.front() == '#' ? step.substr(1) : step);
    }
    at = end + 1;
  }
  if (!first) return std::nullopt;
  std::string_view before = path.substr(0, *first);
  while (!before.empty() && (before.back() == '.' || before.back() == ' ' || before.back() == '\t'))
    before.remove_suffix(1);
  return UnmodelledPart{std::move(last), before};
}

// The steps before an unmodelled part must name something: the script's
// node (none written), the root object xfa, or nodes of the form. A path
// through a name no node has is nothing, whatever part it goes on to.
bool reaches_a_node(const NodeStore& store, NodeId from, std::string_view before) {
  if (before.empty()) return true;
  std::string_view head = before.substr(0, before.find('['));
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t')) head.remove_prefix(1);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
  if (head == "xfa" && before.find('.') == std::string_view::npos) return true;
  return !resolve_som(store, from, before).empty();
}

bool resolve(JSContext* cx, JS::CallArgs& args) {
  JS::RootedObject closure(cx, &engine::captured(args, 0).toObject());
  VEXA_JS_TRY(from, number_property(cx, closure, "from"));
  JS::RootedValue many_value(cx);
  if (!JS_GetProperty(cx, closure, "many", &many_value)) return false;
  const bool many = JS::ToBoolean(many_value);
  VEXA_JS_TRY(path, host::value_text(cx, args.get(0)));
  std::vector<NodeId> found;
  std::optional<UnmodelledPart> part;
  {
    VEXA_JS_TRY(store, read_store(cx));
    found = resolve_som(*store, saturated_id(from), path);
    if (found.empty() && !many) {
      part = unmodelled_part(path);
      if (part && !reaches_a_node(*store, saturated_id(from), part->before)) part.reset();
    }
  }
  if (many) return set_object(args.rval(), make_node_list(cx, found));
  if (found.empty()) {
    if (part) {
      InertClass names;
      names.class_name = std::move(part->last);
      return set_object(args.rval(), make_inert_object(cx, names));
    }
    args.rval().setNull();
    return true;
  }
  return set_object(args.rval(), make_node_object(cx, found.front()));
}

}  // namespace

// ---- The store -----------------------------------------------------------------

engine::Result<StoreCell*> host_store(JSContext* cx) {
  StoreCell* cell = engine::data<StoreCell>(cx);
  if (cell == nullptr) {
    engine::throw_type_error(cx, msg::kXfaHostNotSetUp);
    return std::unexpected(engine::Pending{});
  }
  return cell;
}

engine::Result<StoreRead> read_store(JSContext* cx) {
  auto found = host_store(cx);
  if (!found) return std::unexpected(engine::Pending{});
  StoreCell* cell = *found;
  if (cell->writer) {
    engine::fail_internal(cx);
    return std::unexpected(engine::Pending{});
  }
  return StoreRead(*cell);
}

engine::Result<StoreWrite> write_store(JSContext* cx) {
  auto found = host_store(cx);
  if (!found) return std::unexpected(engine::Pending{});
  StoreCell* cell = *found;
  if (cell->writer || cell->readers != 0) {
    engine::fail_internal(cx);
    return std::unexpected(engine::Pending{});
  }
  return StoreWrite(*cell);
}

bool record_effect(JSContext* cx, Effect effect) {
  VEXA_JS_TRY(store, write_store(cx));
  store->push_effect(std::move(effect));
  return true;
}

bool nothing(JSContext*, JS::CallArgs& args) {
  args.rval().setUndefined();
  return true;
}

bool record_recalculate(JSContext* cx, JS::CallArgs& args) {
  if (!record_effect(cx, effect::Recalculate{})) return false;
  args.rval().setUndefined();
  return true;
}

bool record_relayout(JSContext* cx, JS::CallArgs& args) {
  if (!record_effect(cx, effect::Relayout{})) return false;
  args.rval().setUndefined();
  return true;
}

NodeId saturated_id(double number) {
  // 2^64, the first double past every id.
  constexpr double kPastLargest = 18'446'744'073'709'551'616.0;
  if (!(number > 0)) return 0;
  if (number >= kPastLargest) return std::numeric_limits<NodeId>::max();
  return NodeId(number);
}

// ---- Node objects ----------------------------------------------------------------

JSObject* make_node_object(JSContext* cx, NodeId id) {
  JS::RootedObject target(cx, JS_NewPlainObject(cx));
  if (!target) return nullptr;
  JS::RootedValue id_value(cx, JS::NumberValue(double(id)));
  if (!engine::define_value(cx, target, kNodeKey, id_value, engine::kConstant)) return nullptr;
  return new_proxy(cx, kNodeHandler, target);
}

engine::Result<std::optional<NodeId>> node_id_in(JSContext* cx, JS::HandleValue value) {
  if (!value.isObject()) return std::optional<NodeId>();
  JS::RootedObject object(cx, &value.toObject());
  // A node object's id is read from its target, without the store.
  if (::js::IsProxy(object) && ::js::GetProxyHandler(object) == &kNodeHandler)
    object = ::js::GetProxyTargetObject(object);
  JS::RootedValue id(cx);
  if (!JS_GetProperty(cx, object, kNodeKey, &id)) return std::unexpected(engine::Pending{});
  if (!id.isNumber()) return std::optional<NodeId>();
  const double number = id.toNumber();
  if (!std::isfinite(number) || number < 0) return std::optional<NodeId>();
  return std::optional<NodeId>(saturated_id(number));
}

engine::Result<NodeId> node_index_of(JSContext* cx, JS::HandleValue value) {
  auto found = node_id_in(cx, value);
  if (!found) return std::unexpected(engine::Pending{});
  const std::optional<NodeId> id = *found;
  if (!id) {
    engine::throw_type_error(cx, msg::kNotAnXfaNode);
    return std::unexpected(engine::Pending{});
  }
  return *id;
}

JSObject* make_inert_object(JSContext* cx, const InertClass& names) {
  JS::RootedObject target(cx, JS_NewPlainObject(cx));
  if (!target) return nullptr;
  const std::pair<const char*, const std::string*> held[] = {{kInertClassKey, &names.class_name},
                                                             {kInertOneOfKey, &names.one_of_child},
                                                             {kInertMemberKey, &names.member},
                                                             {kInertNameKey, &names.name}};
  for (const auto& [name, text] : held) {
    if (text->empty()) continue;
    JS::RootedValue value(cx);
    if (!engine::set_string(cx, &value, *text) || !engine::define_value(cx, target, name, value, engine::kConstant))
      return nullptr;
  }
  return new_proxy(cx, kInertHandler, target);
}

JSObject* make_datasets_object(JSContext* cx, JS::HandleObject data) {
  JS::RootedObject datasets(cx, make_inert_object(cx, {.class_name = "dataModel", .name = "datasets"}));
  if (!datasets) return nullptr;
  JS::RootedObject target(cx, ::js::GetProxyTargetObject(datasets));
  JS::RootedValue held(cx, JS::ObjectValue(*data));
  if (!engine::define_value(cx, target, kInertDataKey, held, engine::kConstant)) return nullptr;
  return datasets;
}

JSObject* make_resolver(JSContext* cx, NodeId start, bool many) {
  JS::RootedObject closure(cx, JS_NewPlainObject(cx));
  if (!closure) return nullptr;
  JS::RootedValue from(cx, JS::NumberValue(double(start)));
  JS::RootedValue many_value(cx, JS::BooleanValue(many));
  if (!engine::define_value(cx, closure, "from", from, engine::kOrdinary) ||
      !engine::define_value(cx, closure, "many", many_value, engine::kOrdinary))
    return nullptr;
  JS::RootedValue capture(cx, JS::ObjectValue(*closure));
  JSFunction* fn = engine::new_function(cx, many ? "resolveNodes" : "resolveNode", engine::native<&resolve>,
                                        1, std::span<const JS::Value>(capture.address(), 1));
  return fn == nullptr ? nullptr : JS_GetFunctionObject(fn);
}

}  // namespace vexa::js::xfa
