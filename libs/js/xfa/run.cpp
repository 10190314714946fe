// One JavaScript request of an XFA script session: a fresh engine context
// and node store, the xfa object and the run's globals, the named-node
// globals of the script's scope, and the script itself, evaluated through
// a direct eval inside a function whose `this` is the script's node, so that
// its declarations stay local and its completion value is the result.
#include "js/run.hpp"

#include <js/CompilationAndEvaluation.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/friend/JSMEnvironment.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_set>

#include "js/messages.hpp"
#include "js/xfa/objects.hpp"
#include "js/xfa/session.hpp"
#include "js/xfa/session_channel.hpp"

namespace vexa::js::xfa {

namespace {

// How far up from the script's node the named-node globals are looked for.
constexpr std::size_t kMaxScopeParents = 64;
// A deadline past this is kept at it, so that the engine's clock arithmetic
// cannot overflow.
constexpr std::chrono::milliseconds kLongestDeadline = std::chrono::hours(24 * 366);

// Evaluated as the script of the context: `this` is the script's node and the
// script's declarations stay inside the function.
constexpr std::string_view kWrapper = "(function () { return eval(__xfa_src); }).call(__xfa_this)";
static_assert(kWrapper.size() == 58);

// Words that a node name may not be, although it is made of the characters
// of a name.
constexpr std::array<std::string_view, 15> kReservedNames = {
    "if",    "var",   "let",   "for",    "new",    "else",     "null",      "true",
    "const", "while", "false", "return", "typeof", "function", "undefined",
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::chrono::milliseconds engine_deadline(std::chrono::nanoseconds deadline) {
  if (deadline <= std::chrono::nanoseconds::zero()) return std::chrono::milliseconds::zero();
  return std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline), kLongestDeadline);
}

// A global of a named node: the node, and the parent whose instances of that
// name the "_" global manages when there is one.
struct NamedGlobal {
  std::string name;
  NodeId node = 0;
  std::optional<NodeId> managed_by;
};

// The names the script's scope gives, nearest first: the children of the
// script's node, then those of its parent, and so on up to the root.
std::vector<NamedGlobal> scope_names(const NodeStore& store) {
  std::vector<NodeId> chain{store.this_node};
  while (chain.size() <= kMaxScopeParents) {
    const Node* node = store.find(chain.back());
    if (node == nullptr || !node->parent) break;
    chain.push_back(*node->parent);
  }
  std::vector<NamedGlobal> names;
  std::unordered_set<std::string_view> taken;
  for (NodeId holder : chain) {
    if (store.find(holder) == nullptr) continue;
    // The children of unnamed containers are named in their place.
    for (NodeId child_id : store.named_children(holder)) {
      const Node& child = store.nodes[child_id];
      if (!is_global_name(child.name) || !taken.insert(child.name).second) continue;
      std::optional<NodeId> managed_by;
      if (child.repeatable && !child.removed) managed_by = holder;
      names.push_back({child.name, child_id, managed_by});
    }
  }
  return names;
}

bool define_object_value(JSContext* cx, JS::HandleObject object, std::string_view name, JSObject* value) {
  if (value == nullptr) return false;
  JS::RootedValue held(cx, JS::ObjectValue(*value));
  return engine::define_value(cx, object, name, held, engine::kFixedValue);
}

bool define_named_nodes(JSContext* cx, JS::HandleObject global) {
  std::vector<NamedGlobal> names;
  {
    VEXA_JS_TRY(store, read_store(cx));
    names = scope_names(*store);
  }
  for (const NamedGlobal& named : names) {
    if (!define_object_value(cx, global, named.name, make_node_object(cx, named.node))) return false;
    if (named.managed_by && !define_object_value(cx, global, "_" + named.name,
                                                 make_instance_manager(cx, *named.managed_by, named.name)))
      return false;
  }
  return true;
}

// Steps up to the evaluation: the xfa object, the run's globals and the
// named-node globals. False with an exception pending.
bool set_up(JSContext* cx, JS::HandleObject global, const JavaScriptRun& run) {
  NodeId this_node = 0;
  {
    VEXA_JS_TRY(store, read_store(cx));
    this_node = store->this_node;
  }
  JS::RootedObject form(cx, make_node_object(cx, 0));
  if (!form) return false;
  JS::RootedObject self(cx, make_node_object(cx, this_node));
  if (!self) return false;

  JS::RootedObject host(cx, make_host_object(cx));
  if (!host) return false;
  JS::RootedObject layout(cx, make_layout_object(cx));
  if (!layout) return false;
  JS::RootedObject event(
      cx, make_event_object(
              cx, {run.event, run.new_text, run.prev_text, initial_change(run.event, run.new_text)}, self));
  if (!event) return false;
  // The data the store does not model but through the form's nodes:
  // xfa.datasets.data and xfa.data are the form's root, every other part
  // of the datasets a stand-in.
  JS::RootedObject datasets(cx, make_datasets_object(cx, form));
  if (!datasets) return false;
  JS::RootedObject inert(cx, make_inert_object(cx));
  if (!inert) return false;
  JS::RootedObject resolve_node(cx, make_resolver(cx, this_node, false));
  if (!resolve_node) return false;
  JS::RootedObject resolve_nodes(cx, make_resolver(cx, this_node, true));
  if (!resolve_nodes) return false;

  JS::RootedObject xfa(cx, JS_NewPlainObject(cx));
  if (!xfa || !define_object_value(cx, xfa, "form", form) || !define_object_value(cx, xfa, "host", host) ||
      !define_object_value(cx, xfa, "layout", layout) || !define_object_value(cx, xfa, "event", event) ||
      !define_object_value(cx, xfa, "datasets", datasets) || !define_object_value(cx, xfa, "data", form) ||
      !define_object_value(cx, xfa, "record", form) || !define_object_value(cx, xfa, "template", inert) ||
      !define_object_value(cx, xfa, "resolveNode", resolve_node) ||
      !define_object_value(cx, xfa, "resolveNodes", resolve_nodes) ||
      !engine::define_function(cx, xfa, "recalculate", engine::native<&record_recalculate>, 1) ||
      !engine::define_function(cx, xfa, "remerge", engine::native<&record_relayout>, 0))
    return false;

  return define_object_value(cx, global, "xfa", xfa) && define_object_value(cx, global, "event", event) &&
         define_object_value(cx, global, "__xfa_this", self) && define_app_console_util(cx, global) &&
         define_named_nodes(cx, global);
}

// ---- Plain values of the variables -------------------------------------------

// The node whose variables hold the value of that name nearest the script's
// node: where the object made for it reads and writes.
std::optional<NodeId> value_holder(const NodeStore& store, std::string_view name) {
  std::optional<NodeId> at = store.this_node;
  for (std::size_t up = 0; at && up <= kMaxScopeParents; ++up) {
    const Node* node = store.find(*at);
    if (node == nullptr) break;
    for (const ScriptObjectSource& object : node->script_objects)
      if (object.name == name) return object.plain_value ? at : std::nullopt;
    at = node->parent;
  }
  return std::nullopt;
}

// The text of a plain value in the store; null when it is gone.
template <typename Store>
auto held_value(Store& store, NodeId holder, std::string_view name)
    -> decltype(&store.nodes[0].script_objects[0]) {
  if (holder >= store.nodes.size()) return nullptr;
  for (auto& object : store.nodes[holder].script_objects)
    if (object.plain_value && object.name == name) return &object;
  return nullptr;
}

struct ValueAt {
  NodeId holder = 0;
  std::string name;
};

engine::Result<ValueAt> value_at(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedValue name(cx, engine::captured(args, 1));
  auto text = host::value_text(cx, name);
  if (!text) return std::unexpected(engine::Pending{});
  return ValueAt{saturated_id(engine::captured(args, 0).toNumber()), std::move(*text)};
}

bool plain_value_get(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(at, value_at(cx, args));
  std::string text;
  {
    VEXA_JS_TRY(store, read_store(cx));
    if (const ScriptObjectSource* held = held_value(*store, at.holder, at.name)) text = held->source;
  }
  return engine::set_string(cx, args.rval(), text);
}

// A write keeps the text (cut as a node value is) for the rest of the
// request; like the script objects' own variables it is not carried into
// the next one.
bool plain_value_set(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(at, value_at(cx, args));
  std::string text;
  if (!args.get(0).isNullOrUndefined()) {
    VEXA_JS_TRY(written, host::value_text(cx, args.get(0)));
    text = clip_value(written).first;
  }
  {
    VEXA_JS_TRY(store, write_store(cx));
    if (ScriptObjectSource* held = held_value(*store, at.holder, at.name)) held->source = std::move(text);
  }
  args.rval().setUndefined();
  return true;
}

// The global of a plain value: an object whose `value` reads and writes the
// text in the store.
bool define_plain_value(engine::Context& context, const ScriptObjectSource& object) {
  JSContext* cx = context.cx();
  std::optional<NodeId> holder;
  {
    auto store = read_store(cx);
    if (!store) return false;
    holder = value_holder(**store, object.name);
  }
  if (!holder) return true;
  JS::RootedValueArray<2> captures(cx);
  captures.get().elements[0].setNumber(double(*holder));
  if (!engine::set_string(cx, JS::MutableHandleValue::fromMarkedLocation(&captures.get().elements[1]),
                          object.name))
    return false;
  const std::span<const JS::Value> held(captures.get().elements, 2);
  JS::RootedObject variable(cx, JS_NewPlainObject(cx));
  if (!variable) return false;
  JSFunction* get = engine::new_function(cx, "value", engine::native<&plain_value_get>, 0, held);
  if (get == nullptr) return false;
  JS::RootedObject getter(cx, JS_GetFunctionObject(get));
  JSFunction* set = engine::new_function(cx, "value", engine::native<&plain_value_set>, 1, held);
  if (set == nullptr) return false;
  JS::RootedObject setter(cx, JS_GetFunctionObject(set));
  JS::RootedValue name(cx);
  if (!JS_DefineProperty(cx, variable, "value", getter, setter, JSPROP_ENUMERATE) ||
      !engine::set_string(cx, &name, object.name) ||
      !engine::define_value(cx, variable, "name", name, engine::kOrdinary))
    return false;
  JS::RootedValue value(cx, JS::ObjectValue(*variable));
  return engine::define_value(cx, context.global(), object.name, value, engine::kFixedValue);
}

// Runs a script object's source in an environment of its own, whose
// variables and functions are then the members of the object defined as
// the global of its name. An object that does not load is told in
// `notices` and left out; false when the run itself was stopped (a limit
// or the deadline), with its error pending in the context.
bool load_script_object(engine::Context& context, const ScriptObjectSource& object,
                        std::vector<std::string>& notices) {
  JSContext* cx = context.cx();
  if (object.plain_value) {
    if (define_plain_value(context, object)) return true;
    if (context.stopped()) return false;
    notices.push_back(msg::script_object_failed(object.name, context.take_error()));
    return true;
  }
  if (std::optional<std::string> refusal = run::precheck_source(object.source)) {
    notices.push_back(msg::script_object_failed(object.name, *refusal));
    return true;
  }
  const std::string file = "script object " + object.name;
  JS::CompileOptions options(cx);
  options.setFileAndLine(file.c_str(), 1);
  options.setNonSyntacticScope(true);
  JS::SourceText<mozilla::Utf8Unit> text;
  bool loaded = text.init(cx, object.source.data(), object.source.size(), JS::SourceOwnership::Borrowed);
  JS::RootedScript script(cx, loaded ? JS::Compile(cx, options, text) : nullptr);
  JS::RootedObject environment(cx, script ? JS::NewJSMEnvironment(cx) : nullptr);
  loaded = environment && JS::ExecuteInJSMEnvironment(cx, script, environment);
  if (!loaded) {
    if (context.stopped()) return false;
    notices.push_back(msg::script_object_failed(object.name, context.take_error()));
    return true;
  }
  JS::RootedValue value(cx, JS::ObjectValue(*environment));
  if (engine::define_value(cx, context.global(), object.name, value, engine::kFixedValue)) return true;
  if (context.stopped()) return false;
  notices.push_back(msg::script_object_failed(object.name, context.take_error()));
  return true;
}

bool load_script_objects(engine::Context& context, std::vector<std::string>& notices) {
  std::vector<ScriptObjectSource> objects;
  {
    auto store = read_store(context.cx());
    if (!store) return false;
    objects = scope_script_objects(**store, true);
  }
  for (const ScriptObjectSource& object : objects)
    if (!load_script_object(context, object, notices)) return false;
  return true;
}

// The engine's text for a run past its recursion limit.
constexpr std::string_view kTooMuchRecursion = "too much recursion";

// Whether a run that failed was ended by one of its limits: a guard of the
// context, or an instance refused past the request's limit.
bool limit_ended(const engine::Context& context, const NodeStore& store) {
  return (context.stopped() && !context.internal_error()) || store.instances_refused > 0;
}

bool is_name_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$'; }

// The member the host could not serve that a TypeError of the run names
// (as ".member" ending the name of what failed); none for any other error.
std::optional<std::string> host_gap(const NodeStore& store, std::string_view error) {
  if (!error.starts_with("TypeError")) return std::nullopt;
  for (const std::string& member : store.unserved) {
    const std::string dotted = "." + member;
    for (std::size_t at = error.find(dotted); at != std::string_view::npos; at = error.find(dotted, at + 1)) {
      const std::size_t end = at + dotted.size();
      if (end == error.size() || !is_name_char(error[end])) return member;
    }
  }
  return std::nullopt;
}

// Fills the result from the completion value: none for undefined, the
// empty text for null and for a value whose conversion throws.
void take_result(engine::Context& context, JS::HandleValue completion, SessionAnswer& answer) {
  if (completion.isUndefined()) return;
  if (completion.isBoolean()) answer.result_bool = completion.toBoolean();
  auto text = host::value_text(context.cx(), completion);
  if (text) {
    answer.result = std::move(*text);
  } else if (context.stopped()) {
    // A guard stopped the run during the conversion: that is the run's end.
    answer.result_bool.reset();
    answer.stopped_by_limit = !context.internal_error();
    answer.error = context.take_error();
  } else {
    JS_ClearPendingException(context.cx());
    answer.result = std::string();
  }
}

// The change text the script left on the event object, when it differs
// from the one it started with. A script that broke the object (deleted
// the member, made it throw) leaves it as it was.
void take_change(JSContext* cx, JS::HandleObject global, std::string_view initial, SessionAnswer& answer) {
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, global, "event", &value) || !value.isObject()) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedObject event(cx, &value.toObject());
  if (!JS_GetProperty(cx, event, "change", &value)) {
    JS_ClearPendingException(cx);
    return;
  }
  auto text = host::value_text(cx, value);
  if (!text) {
    JS_ClearPendingException(cx);
    return;
  }
  if (*text != initial) answer.change = std::move(*text);
}

}  // namespace

std::vector<ScriptObjectSource> scope_script_objects(const NodeStore& store, bool javascript) {
  std::vector<ScriptObjectSource> objects;
  std::unordered_set<std::string_view> taken;
  std::optional<NodeId> at = store.this_node;
  for (std::size_t up = 0; at && up <= kMaxScopeParents; ++up) {
    const Node* node = store.find(*at);
    if (node == nullptr) break;
    for (const ScriptObjectSource& object : node->script_objects) {
      // A plain value serves the scripts of both languages.
      if ((!object.plain_value && (object.language == 0) != javascript) || !is_global_name(object.name))
        continue;
      if (taken.insert(object.name).second) objects.push_back(object);
    }
    at = node->parent;
  }
  return objects;
}

std::string_view initial_change(std::string_view event, std::string_view new_text) {
  return event == "change" ? new_text : std::string_view();
}

bool is_global_name(std::string_view name) {
  if (name.empty()) return false;
  const auto name_char = [](char c) { return is_ascii_letter(c) || c == '_' || c == '$'; };
  if (!name_char(name.front())) return false;
  if (!std::all_of(name.begin() + 1, name.end(),
                   [&](char c) { return name_char(c) || (c >= '0' && c <= '9'); }))
    return false;
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) == kReservedNames.end();
}

namespace {

SessionAnswer run_guarded(const JavaScriptRun& run) {
  SessionAnswer answer;
  std::vector<std::string> object_notices;
  engine::Settings settings;
  settings.code = engine::CodeFromStrings::Limited;
  settings.loop_limit = run.loop_limit;
  settings.recursion_limit = run.recursion_limit;
  if (run.deadline) settings.options.deadline = engine_deadline(*run.deadline);
  settings.options.cancel = run.cancel;
  auto made = engine::Context::create(settings);
  if (!made) {
    answer.error = msg::engine_could_not_start(made.error());
    return answer;
  }
  engine::Context& context = **made;
  JSContext* cx = context.cx();

  static const ScriptNode kNoModel;
  StoreCell cell{NodeStore::build(run.model != nullptr ? *run.model : kNoModel, run.node_path,
                                  std::string(run.title), run.current_page, run.page_count)};
  engine::set_data<StoreCell>(cx, &cell);
  {
    JS::RootedValue completion(cx);
    bool ok = set_up(cx, context.global(), run) && load_script_objects(context, object_notices);
    if (ok) {
      if (run.on_start) run.on_start();
      JS::RootedValue source(cx);
      ok = engine::set_string(cx, &source, run.source) &&
           engine::define_value(cx, context.global(), "__xfa_src", source, engine::kFixedValue) &&
           context.evaluate(kWrapper, "xfa script", &completion);
    }
    if (ok) {
      take_result(context, completion, answer);
      if (!answer.error && !context.stopped())
        take_change(cx, context.global(), initial_change(run.event, run.new_text), answer);
      if (!answer.error && !context.stopped() && context.repeatable() && !cell.store.too_many_reads)
        answer.inputs = std::move(cell.store.values_read);
    } else {
      answer.stopped_by_limit = limit_ended(context, cell.store);
      answer.error = context.take_error();
      if (!answer.stopped_by_limit && answer.error->find(kTooMuchRecursion) != std::string::npos)
        answer.stopped_by_limit = true;
      // A script that stopped where the host has no answer for it did not
      // fail on its own: what it did stands and its value is not judged.
      if (!answer.stopped_by_limit) {
        if (std::optional<std::string> member = host_gap(cell.store, *answer.error)) {
          object_notices.push_back(msg::xfa_host_gap(*member, *answer.error));
          answer.error.reset();
        }
      }
    }
  }
  engine::set_data<StoreCell>(cx, nullptr);

  NodeStore& store = cell.store;
  answer.effects = std::move(store.effects);
  answer.console = std::move(store.console);
  answer.notices = Session::summarise_limits(store);
  for (std::string& notice : object_notices) answer.notices.push_back(std::move(notice));
  finish_result(answer);
  return answer;
}

}  // namespace

bool inputs_unchanged(const ScriptNode& model, const std::vector<ValueRead>& reads) {
  return inputs_unchanged(store_order(model), reads);
}

bool inputs_unchanged(const std::vector<const ScriptNode*>& order, const std::vector<ValueRead>& reads) {
  return std::ranges::all_of(reads, [&](const ValueRead& read) {
    if (read.node >= order.size()) return false;
    // The store's own root holds no value.
    const ScriptNode* node = order[read.node];
    if (node == nullptr) return read.value.empty() && !read.formatted;
    return node->value == read.value && node->formatted == read.formatted;
  });
}

SessionAnswer run_javascript(const JavaScriptRun& run) {
  try {
    // The engine's one-time set-up is paid here when no session thread ran
    // first; a failure shows in the run's own context creation.
    warm_up_engine();
    return run_guarded(run);
  } catch (...) {
    // Out of memory outside the engine (a model too large to copy, say).
    SessionAnswer answer;
    answer.error = std::string(msg::kInternalError);
    return answer;
  }
}

}  // namespace vexa::js::xfa
