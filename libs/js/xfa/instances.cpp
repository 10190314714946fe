// Instance managers: the count and the add, remove and set operations on
// the instances of one name under one parent. Every function of a manager
// is closed over one hidden object holding the parent id and the name, and
// reaches the store anew on each call.
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include <cmath>
#include <limits>

#include "js/messages.hpp"
#include "js/xfa/objects.hpp"

namespace vexa::js::xfa {

namespace {

// What a manager's className reads.
constexpr std::string_view kManagerClass = "instanceManager";

struct Target {
  NodeId parent = 0;
  std::string name;
};

// The parent and name of the manager a function belongs to.
engine::Result<Target> target_of(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedObject closure(cx, &engine::captured(args, 0).toObject());
  JS::RootedValue value(cx);
  double parent = 0;
  if (!JS_GetProperty(cx, closure, "parent", &value) || !JS::ToNumber(cx, value, &parent))
    return std::unexpected(engine::Pending{});
  if (!JS_GetProperty(cx, closure, "name", &value)) return std::unexpected(engine::Pending{});
  auto name = host::value_text(cx, value);
  if (!name) return std::unexpected(engine::Pending{});
  return Target{saturated_id(parent), std::move(*name)};
}

// A count or position argument: none unless it is finite and not negative
// (-0 counts as 0); else the number truncated, saturated at the largest.
engine::Result<std::optional<std::uint64_t>> count_argument(JSContext* cx, JS::HandleValue value) {
  double number = 0;
  if (!JS::ToNumber(cx, value, &number)) return std::unexpected(engine::Pending{});
  if (!std::isfinite(number) || number < 0) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(saturated_id(number));
}

bool count_get(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(target, target_of(cx, args));
  std::size_t count = 0;
  {
    VEXA_JS_TRY(store, read_store(cx));
    count = store->children_named(target.parent, target.name).size();
  }
  args.rval().setNumber(double(count));
  return true;
}

// The count setter and setInstances(n).
bool set_instances(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(target, target_of(cx, args));
  VEXA_JS_TRY(wanted, count_argument(cx, args.get(0)));
  if (wanted) {
    VEXA_JS_TRY(store, write_store(cx));
    store->set_instance_count(target.parent, target.name, *wanted);
  }
  args.rval().setUndefined();
  return true;
}

// addInstance and insertInstance: a new instance after the last one; their
// arguments are not read. Null when the form allows no more; an error past
// the instances one request may add.
bool add_instance(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(target, target_of(cx, args));
  std::optional<NodeId> added;
  bool over_limit = false;
  {
    VEXA_JS_TRY(store, write_store(cx));
    const std::uint64_t refused = store->instances_refused;
    added = store->add_instance(target.parent, target.name);
    over_limit = store->instances_refused != refused;
  }
  if (over_limit) {
    JS_ReportErrorUTF8(cx, "%s", msg::too_many_instances(kMaxInstancesAdded).c_str());
    return false;
  }
  if (!added) {
    args.rval().setNull();
    return true;
  }
  JSObject* node = make_node_object(cx, *added);
  if (node == nullptr) return false;
  args.rval().setObject(*node);
  return true;
}

bool remove_instance(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(target, target_of(cx, args));
  VEXA_JS_TRY(position, count_argument(cx, args.get(0)));
  if (position) {
    VEXA_JS_TRY(store, write_store(cx));
    const std::size_t at = *position > std::numeric_limits<std::size_t>::max()
                               ? std::numeric_limits<std::size_t>::max()
                               : std::size_t(*position);
    store->remove_instance(target.parent, target.name, at);
  }
  args.rval().setUndefined();
  return true;
}

struct Method {
  const char* name;
  JSNative call;
  unsigned length;
};

constexpr Method kMethods[] = {
    {"addInstance", engine::native<&add_instance>, 0},
    {"insertInstance", engine::native<&add_instance>, 1},
    {"removeInstance", engine::native<&remove_instance>, 1},
    {"setInstances", engine::native<&set_instances>, 1},
    {"moveInstance", engine::native<&nothing>, 2},
};

}  // namespace

JSObject* make_instance_manager(JSContext* cx, NodeId parent, std::string_view name) {
  double min = 0;
  double max = -1;
  {
    auto store = read_store(cx);
    if (!store) return nullptr;
    const std::vector<NodeId> instances = (*store)->children_named(parent, name);
    if (!instances.empty()) {
      const Node& first = *(*store)->find(instances.front());
      min = double(first.min_occur);
      if (first.max_occur) max = double(*first.max_occur);
    }
  }

  JS::RootedObject closure(cx, JS_NewPlainObject(cx));
  if (!closure) return nullptr;
  JS::RootedValue value(cx, JS::NumberValue(double(parent)));
  if (!engine::define_value(cx, closure, "parent", value, engine::kOrdinary) ||
      !engine::set_string(cx, &value, name) ||
      !engine::define_value(cx, closure, "name", value, engine::kOrdinary))
    return nullptr;
  JS::RootedValue capture(cx, JS::ObjectValue(*closure));
  const std::span<const JS::Value> captures(capture.address(), 1);

  JS::RootedObject manager(cx, JS_NewPlainObject(cx));
  if (!manager) return nullptr;
  value.setNumber(min);
  if (!engine::define_value(cx, manager, "min", value, engine::kOrdinary)) return nullptr;
  value.setNumber(max);
  if (!engine::define_value(cx, manager, "max", value, engine::kOrdinary)) return nullptr;
  for (const Method& method : kMethods) {
    JSFunction* fn = engine::new_function(cx, method.name, method.call, method.length, captures);
    if (fn == nullptr) return nullptr;
    value.setObject(*JS_GetFunctionObject(fn));
    if (!engine::define_value(cx, manager, method.name, value, engine::kOrdinary)) return nullptr;
  }
  if (!engine::set_string(cx, &value, kManagerClass) ||
      !engine::define_value(cx, manager, "className", value, engine::kOrdinary))
    return nullptr;
  JSFunction* get = engine::new_function(cx, "count", engine::native<&count_get>, 0, captures);
  if (get == nullptr) return nullptr;
  JS::RootedObject getter(cx, JS_GetFunctionObject(get));
  JSFunction* set = engine::new_function(cx, "count", engine::native<&set_instances>, 1, captures);
  if (set == nullptr) return nullptr;
  JS::RootedObject setter(cx, JS_GetFunctionObject(set));
  if (!JS_DefineProperty(cx, manager, "count", getter, setter, JSPROP_ENUMERATE)) return nullptr;
  return manager;
}

}  // namespace vexa::js::xfa
