// Node lists: what a node's `nodes` and `all` and resolveNodes give. A list
// holds the ids it was made with (its length does not follow later
// changes) and, for the children of a node, that node: appending to it or
// removing from it adds or removes instances of a repeating subform
// through the store, as the instance managers do. A change the store does
// not model (a node that does not repeat, a part it has no node for)
// leaves the form as it is and says so on the console.
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/ValueArray.h>

#include <algorithm>
#include <cmath>

#include "js/messages.hpp"
#include "js/xfa/objects.hpp"

namespace vexa::js::xfa {

namespace {

bool set_object(JS::MutableHandleValue out, JSObject* object) {
  if (object == nullptr) return false;
  out.setObject(*object);
  return true;
}

// The ids a list function is closed over, and the owner of the list (none
// for a list that is no node's children).
struct ListOf {
  std::vector<NodeId> ids;
  std::optional<NodeId> owner;
};

engine::Result<ListOf> list_of(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedObject array(cx, &engine::captured(args, 0).toObject());
  std::uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return std::unexpected(engine::Pending{});
  ListOf list;
  list.ids.reserve(length);
  JS::RootedValue id(cx);
  for (std::uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &id)) return std::unexpected(engine::Pending{});
    list.ids.push_back(saturated_id(id.toNumber()));
  }
  const JS::Value owner = engine::captured(args, 1);
  if (owner.isNumber()) list.owner = saturated_id(owner.toNumber());
  return list;
}

// item(i): the list's node at i, read alone from the captured ids (a script
// walks a list by item, so the list is not copied for each call).
bool list_item(JSContext* cx, JS::CallArgs& args) {
  JS::RootedObject ids(cx, &engine::captured(args, 0).toObject());
  double index = 0;
  if (!JS::ToNumber(cx, args.get(0), &index)) return false;
  std::uint32_t length = 0;
  if (!JS::GetArrayLength(cx, ids, &length)) return false;
  if (!std::isfinite(index) || index < 0 || std::trunc(index) >= double(length)) {
    args.rval().setNull();
    return true;
  }
  JS::RootedValue id(cx);
  if (!JS_GetElement(cx, ids, std::uint32_t(index), &id)) return false;
  return set_object(args.rval(), make_node_object(cx, saturated_id(id.toNumber())));
}

// namedItem(name): the first node of the list of that name that is still
// in the form; null when there is none.
bool list_named_item(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(list, list_of(cx, args));
  VEXA_JS_TRY(name, host::value_text(cx, args.get(0)));
  std::optional<NodeId> found;
  {
    VEXA_JS_TRY(store, read_store(cx));
    for (NodeId id : list.ids) {
      if (store->live(id) && store->nodes[id].name == name) {
        found = id;
        break;
      }
    }
  }
  if (!found) {
    args.rval().setNull();
    return true;
  }
  return set_object(args.rval(), make_node_object(cx, *found));
}

// What a change of a list does to the store.
enum class Change : std::uint8_t { Add, Remove };

// Adds or removes an instance of `node` among the children of the list's
// owner when they repeat; anything else only notes on the console that the
// form was left as it is. `member` names the call for that note.
bool change_list(JSContext* cx, const ListOf& list, JS::HandleValue value, Change change,
                 std::string_view member) {
  VEXA_JS_TRY(node, node_id_in(cx, value));
  VEXA_JS_TRY(store, write_store(cx));
  const Node* owner = list.owner ? store->find(*list.owner) : nullptr;
  const Node* target = node ? store->find(*node) : nullptr;
  if (owner == nullptr || target == nullptr) {
    // A part of the form the store has no node for (a border, a fill, a
    // data node made by createNode): nothing to change.
    return true;
  }
  const std::vector<NodeId> instances = store->children_named(*list.owner, target->name);
  const auto at = std::find(instances.begin(), instances.end(), *node);
  bool done = false;
  if (!instances.empty() && store->nodes[instances.front()].repeatable) {
    if (change == Change::Remove && at != instances.end()) {
      done = store->remove_instance(*list.owner, target->name, std::size_t(at - instances.begin()));
    } else if (change == Change::Add && at == instances.end()) {
      done = store->add_instance(*list.owner, target->name).has_value();
    }
  }
  if (!done && !(change == Change::Add && at != instances.end())) {
    store->push_console(clip_text(msg::xfa_not_done(member, target->som)));
  }
  return true;
}

bool list_append(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(list, list_of(cx, args));
  if (!change_list(cx, list, args.get(0), Change::Add, "nodes.append")) return false;
  args.rval().set(args.get(0));
  return true;
}

bool list_insert(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(list, list_of(cx, args));
  if (!change_list(cx, list, args.get(0), Change::Add, "nodes.insert")) return false;
  args.rval().set(args.get(0));
  return true;
}

bool list_remove(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(list, list_of(cx, args));
  if (!change_list(cx, list, args.get(0), Change::Remove, "nodes.remove")) return false;
  args.rval().setUndefined();
  return true;
}

struct ListMethod {
  const char* name;
  JSNative call;
  unsigned length;
};

constexpr ListMethod kListMethods[] = {
    {"item", engine::native<&list_item>, 1},     {"namedItem", engine::native<&list_named_item>, 1},
    {"append", engine::native<&list_append>, 1}, {"insert", engine::native<&list_insert>, 2},
    {"remove", engine::native<&list_remove>, 1},
};

}  // namespace

JSObject* make_node_list(JSContext* cx, std::span<const NodeId> ids, std::optional<NodeId> owner) {
  JS::RootedObject array(cx, JS::NewArrayObject(cx, ids.size()));
  if (!array) return nullptr;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!JS_DefineElement(cx, array, std::uint32_t(i), double(ids[i]), JSPROP_ENUMERATE)) return nullptr;
  JS::RootedObject list(cx, JS_NewPlainObject(cx));
  if (!list) return nullptr;
  JS::RootedValue length(cx, JS::NumberValue(double(ids.size())));
  if (!engine::define_value(cx, list, "length", length, JSPROP_READONLY | JSPROP_ENUMERATE)) return nullptr;
  JS::RootedValueArray<2> captures(cx);
  captures.get().elements[0].setObject(*array);
  if (owner) captures.get().elements[1].setNumber(double(*owner));
  for (const ListMethod& method : kListMethods) {
    JSFunction* fn = engine::new_function(cx, method.name, method.call, method.length,
                                          std::span<const JS::Value>(captures.get().elements, 2));
    if (fn == nullptr) return nullptr;
    JS::RootedValue fn_value(cx, JS::ObjectValue(*JS_GetFunctionObject(fn)));
    if (!engine::define_value(cx, list, method.name, fn_value, engine::kOrdinary)) return nullptr;
  }
  return list;
}

}  // namespace vexa::js::xfa
