// FormCalc calls: functions the script declared, the built-ins, and the
// methods of nodes and of the root, host, layout and instance-manager
// objects. Methods change the form only through the node store and the
// effects it records.
#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <variant>

#include "js/formcalc/access.hpp"
#include "js/formcalc/builtins.hpp"
#include "js/formcalc/interpreter.hpp"
#include "js/messages.hpp"
#include "js/xfa/som.hpp"

namespace vexa::js::formcalc {

namespace {

using detail::ascii_iequals;
using detail::fail;
using Kind = Value::Kind;

constexpr std::string_view kNotAFunction = "not a function";
std::string no_object_to_call(std::string_view method) {
  return fmt::format("no object to call {} on", method);
}
std::string has_no_method(std::string_view object, std::string_view method) {
  return fmt::format("{} has no method {}", object, method);
}

// A built-in's text result costs a step per this many bytes.
constexpr std::size_t kResultBytesPerStep = 256;
// The largest icon and button codes of a message box.
constexpr double kMaxMessageCode = 3;

// Takes a function's scope off the stack however its body ends.
struct ScopeGuard {
  // Held by reference to the context's own stack, so the pop lands there even if the stack grew
  // and moved its elements meanwhile. The destructor pops without a check: the guard has to be
  // created straight after the push it undoes.
  std::vector<Scope>& scopes;
  ~ScopeGuard() { scopes.pop_back(); }
};

// Every argument is evaluated and charged, surplus ones too.
Result<std::vector<Value>> argument_values(Context& context, Args args) {
  std::vector<Value> values;
  // The call site fixes the number of values, not the callee's parameter list. Evaluation goes
  // left to right, and the first failing argument ends it with that argument's error.
  values.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    VEXA_FC_TRY(value, arg_value(context, args, i));
    values.push_back(std::move(value));
  }
  return values;
}

// Runs the body with already evaluated arguments in a fresh innermost scope. Taking values instead
// of expressions lets call_declared and script_object_method each finish evaluation before they
// change the scope stack.
Result<Value> run_declared(Context& context, const std::shared_ptr<const FuncDef>& def,
                           std::vector<Value> values) {
  Scope scope;
  // The loop follows the parameters, so a missing argument becomes null and a surplus one is
  // dropped. With two parameters, one argument binds the second to null, and three arguments leave
  // the third unused.
  for (std::size_t i = 0; i < def->params.size(); ++i) {
    scope.insert_or_assign(def->params[i], i < values.size() ? std::move(values[i]) : Value::null());
  }
  context.scopes.push_back(std::move(scope));
  ScopeGuard guard{context.scopes};
  // A failing body returns from inside this macro, so the pop is left to the guard instead of
  // standing at the end of the function.
  VEXA_FC_TRY(done, eval(context, def->body));
  // The result is a plain value and cannot carry a flow. The flag on the context is what tells the
  // callers further out that the script asked to exit.
  if (done.flow == Flow::Exit) context.exit_requested = true;
  if (done.flow == Flow::Return) return std::move(done.return_value);
  // Without a return statement the call yields the last value of the body's statement list.
  return std::move(done.value);
}

// The arguments are evaluated while the caller's scope is still innermost, so a name in an
// argument cannot pick up one of the callee's parameters.
Result<Value> call_declared(Context& context, std::shared_ptr<const FuncDef> def, Args args) {
  VEXA_FC_TRY(values, argument_values(context, args));
  return run_declared(context, def, std::move(values));
}

// Declared functions are tried first, so a script may replace a built-in by declaring its name.
// The table's keys are lower-cased, hence the folded lookup.
Result<Value> call_function(Context& context, const std::string& name, Args args) {
  // Skips building a lower-cased copy of the name when the script declared no function.
  if (!context.functions.empty()) {
    if (const auto found = context.functions.find(detail::ascii_lower(name));
        found != context.functions.end()) {
      // The call holds the definition: a func statement in its body may
      // replace the table's entry while the body runs.
      return call_declared(context, found->second, args);
    }
  }
  VEXA_FC_TRY(result, call_builtin(context, name, args));
  if (result.is(Kind::String)) {
    if (result.text.size() > kMaxStringBytes) return fail(kStringTooLong);
    // Whole division: a 1000-byte text costs 3 steps, and one under 256 bytes adds none here.
    VEXA_FC_CHECK(context.charge(result.text.size() / kResultBytesPerStep));
  }
  return result;
}

// ---- Node and root methods ---------------------------------------------------

Result<Value> node_method(Context& context, NodeId node, std::string_view method, Args args) {
  xfa::NodeStore& store = context.store;
  // Both spellings share one lookup and differ in the last argument of node_list: resolveNodes
  // asks for a list, resolveNode does not.
  const bool one = ascii_iequals(method, "resolvenode");
  if (one || ascii_iequals(method, "resolvenodes")) {
    VEXA_FC_TRY(path, arg_text(context, args, 0));
    const std::vector<NodeId> found = xfa::resolve_som(store, node, path);
    return detail::node_list(found, !one);
  }
  if (ascii_iequals(method, "recalculate")) {
    store.push_effect(xfa::effect::Recalculate{});
  } else if (ascii_iequals(method, "remerge")) {
    store.push_effect(xfa::effect::Relayout{});
  }
  // A method name not matched above also ends here: it yields null, not an error, and its
  // arguments are not evaluated.
  return Value::null();
}

// ---- Host methods --------------------------------------------------------------

std::uint8_t message_code(double number) {
  // The range test comes before the cast because converting an out-of-range double to an integer
  // is undefined. 2 stays 2, while 2.5, 4, -1 and NaN all give 0.
  if (number >= 0 && number <= kMaxMessageCode && number == std::trunc(number)) {
    return static_cast<std::uint8_t>(number);
  }
  return 0;
}

Result<Value> message_box(Context& context, Args args) {
  // All four arguments are read before the message is built, so an error in a later one leaves no
  // effect behind.
  VEXA_FC_TRY(text, arg_text(context, args, 0));
  VEXA_FC_TRY(title, arg_text(context, args, 1));
  VEXA_FC_TRY(icon, arg_number(context, args, 2));
  VEXA_FC_TRY(buttons, arg_number(context, args, 3));
  js::Message message;
  message.text = std::move(text);
  // An empty title leaves the message's title field as it was constructed.
  if (!title.empty()) message.title = std::move(title);
  message.icon = message_code(icon);
  message.buttons = message_code(buttons);
  context.store.push_effect(xfa::effect::ShowMessage{std::move(message)});
  // The box is just a recorded effect at this point, so the script gets 1 at once, whichever
  // buttons were asked for.
  return Value::of_number(1);
}

// What setFocus names: a node's SOM text, or the text itself when it names no
// live node.
Result<std::string> focus_target(Context& context, Args args) {
  const xfa::NodeStore& store = context.store;
  if (args.empty()) return std::string();
  VEXA_FC_TRY(value, eval_expr(context, *args[0]));
  // A value holding nodes is settled here by its first node and does not reach the text lookup
  // below. If that node is no longer live, the target is empty text.
  if (const std::vector<NodeId> ids = node_ids(value); !ids.empty()) {
    return store.live(ids.front()) ? store.nodes[ids.front()].som : std::string();
  }
  std::string text = Value::to_string(store, value);
  // Text is resolved as a SOM path starting from the script's own node.
  const std::vector<NodeId> found = xfa::resolve_som(store, store.this_node, text);
  if (!found.empty() && store.live(found.front())) return store.nodes[found.front()].som;
  return text;
}

Result<Value> host_method(Context& context, std::string_view method, Args args) {
  xfa::NodeStore& store = context.store;
  // Returns directly because it is the one host method with a result. The others, and unknown
  // names, fall through to null.
  if (ascii_iequals(method, "messagebox")) return message_box(context, args);
  if (ascii_iequals(method, "resetdata")) {
    VEXA_FC_TRY(names, arg_text(context, args, 0));
    store.push_effect(xfa::effect::ResetData{xfa::split_node_list(names)});
  } else if (ascii_iequals(method, "gotourl")) {
    VEXA_FC_TRY(url, arg_text(context, args, 0));
    store.push_effect(xfa::effect::LaunchUrl{std::move(url)});
  } else if (ascii_iequals(method, "setfocus")) {
    VEXA_FC_TRY(target, focus_target(context, args));
    store.push_effect(xfa::effect::SetFocus{std::move(target)});
  } else if (ascii_iequals(method, "print")) {
    store.push_effect(xfa::effect::Print{});
  } else if (ascii_iequals(method, "beep")) {
    store.push_effect(xfa::effect::Beep{});
  }
  return Value::null();
}

// ---- Layout methods: none reads an argument -----------------------------------------

Value layout_method(Context& context, std::string_view method) {
  xfa::NodeStore& store = context.store;
  // The stored page counts from 0: with current_page 0, page answers 1 and abspage answers 0.
  const auto page = static_cast<double>(store.current_page);
  if (ascii_iequals(method, "page")) return Value::of_number(page + 1);
  if (ascii_iequals(method, "abspage")) return Value::of_number(page);
  if (ascii_iequals(method, "pagecount") || ascii_iequals(method, "abspagecount")) {
    return Value::of_number(static_cast<double>(store.page_count));
  }
  if (ascii_iequals(method, "relayout") || ascii_iequals(method, "relayoutpagearea")) {
    store.push_effect(xfa::effect::Relayout{});
    return Value::null();
  }
  // An unknown layout method answers 0, unlike the node and host methods, which answer null.
  return Value::of_number(0);
}

// ---- Instance-manager methods ---------------------------------------------------------

Result<Value> manager_method(Context& context, const Value& manager, std::string_view method, Args args) {
  xfa::NodeStore& store = context.store;
  if (ascii_iequals(method, "addinstance") || ascii_iequals(method, "insertinstance")) {
    // The counter is read before the call because an empty result alone does not say why nothing
    // was added. A changed counter means the limit refused it and becomes an error; an empty
    // result with an unchanged counter is null.
    const std::uint64_t refused = store.instances_refused;
    const std::optional<NodeId> added = store.add_instance(manager.node, manager.text);
    if (store.instances_refused != refused) return fail(js::msg::too_many_instances(xfa::kMaxInstancesAdded));
    return added ? Value::of_node(*added) : Value::null();
  }
  const bool set = ascii_iequals(method, "setinstances");
  if (set || ascii_iequals(method, "removeinstance")) {
    VEXA_FC_TRY(number, arg_number(context, args, 0));
    // Must precede whole_count, which expects a finite, non-negative number. NaN, an infinity or
    // -1 therefore changes nothing and yields null.
    if (!std::isfinite(number) || number < 0) return Value::null();
    // The fraction is cut, so 2.9 acts as 2, a count for setInstances and a position for
    // removeInstance.
    const std::uint64_t whole = detail::whole_count(number);
    if (set) {
      store.set_instance_count(manager.node, manager.text, whole);
    } else {
      store.remove_instance(manager.node, manager.text, static_cast<std::size_t>(whole));
    }
  }
  return Value::null();
}

// A function of a script object, run with the object's variables in scope
// (below its parameters); what it assigns to them stays with the object.
Result<Value> script_object_method(Context& context, const Value& object, std::string_view method,
                                   Args args) {
  // For a script object this field holds an index into context.script_objects, not a node id.
  const std::size_t at = object.node;
  const auto& functions = context.script_objects.at(at).functions;
  const auto found = functions.find(detail::ascii_lower(method));
  if (found == functions.end()) return fail(has_no_method(object.text, method));
  const std::shared_ptr<const FuncDef> def = found->second;
  // The arguments are the caller's: they are evaluated before the object's
  // variables come into scope.
  VEXA_FC_TRY(values, argument_values(context, args));
  context.scopes.push_back(context.script_objects[at].variables);
  Result<Value> result;
  {
    // Writes the variables back on success and on failure, so assignments made before an error are
    // kept. run_declared has popped its parameter scope by then, which makes the object's scope
    // the innermost again.
    struct Restore {
      Context& context;
      std::size_t at;
      ~Restore() {
        context.script_objects[at].variables = std::move(context.scopes.back());
        context.scopes.pop_back();
      }
    } restore{context, at};
    // Assigned to a result declared outside the block, so the variables are back in place before
    // the function returns.
    result = run_declared(context, def, std::move(values));
  }
  return result;
}

Result<Value> call_on(Context& context, const Value& object, std::string_view method, Args args) {
  switch (object.kind) {
    case Kind::Null:
      return fail(no_object_to_call(method));
    case Kind::Number:
    case Kind::String:
      // The message quotes the value itself, so calling foo on the text abc reports "abc has no
      // method foo".
      return fail(has_no_method(Value::to_string(context.store, object), method));
    case Kind::Node:
      return node_method(context, object.node, method, args);
    case Kind::Xfa:
      // The root object has no node of its own here, so its methods start from the script's
      // current node.
      return node_method(context, context.store.this_node, method, args);
    case Kind::Host:
      return host_method(context, method, args);
    case Kind::Layout:
      return layout_method(context, method);
    case Kind::InstanceManager:
      return manager_method(context, object, method, args);
    case Kind::ScriptObject:
      return script_object_method(context, object, method, args);
    case Kind::List:
    case Kind::Event:
    case Kind::Opaque:
      // These kinds accept a call to whatever name and yield null, without evaluating the
      // arguments.
      break;
  }
  return Value::null();
}

}  // namespace

Result<Value> call_method(Context& context, const Expr& callee, Args args) {
  if (const auto* name = std::get_if<expr::Name>(&callee.node))
    return call_function(context, name->name, args);
  if (const auto* member = std::get_if<expr::Member>(&callee.node)) {
    // The base is evaluated before the arguments, so its side effects come first and its failure
    // leaves them unevaluated.
    VEXA_FC_TRY(object, eval_expr(context, *member->base));
    return call_on(context, object, member->name, args);
  }
  return fail(kNotAFunction);
}

}  // namespace vexa::js::formcalc
