// The host, layout and event objects of an XFA run and its app, console
// and util globals. They answer with fixed values and the document values
// of the session, and turn every request to the host into an effect in the
// store; nothing is shown and nothing waits for a user.
#include "js/globals.hpp"

#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "js/messages.hpp"
#include "js/xfa/objects.hpp"
#include "js/xfa/som.hpp"

namespace vexa::js::xfa {

namespace {

// ---- Definitions ---------------------------------------------------------------

struct Method {
  const char* name;
  JSNative call;
  // The count a script sees as the function's length, not a limit on what the native reads: print
  // declares 8 and reads none, gotoURL declares 2 and reads one.
  unsigned length;
};

// Stops at the first failure and leaves the methods defined so far on the object, so a caller that
// gets false must give the object up rather than hand it to a script.
bool define_methods(JSContext* cx, JS::HandleObject object, std::span<const Method> methods) {
  for (const Method& method : methods)
    if (!engine::define_function(cx, object, method.name, method.call, method.length)) return false;
  return true;
}

// The string is made first and held in a rooted value, because defining the property can allocate
// and a collection must not take the new string away in between.
bool define_text(JSContext* cx, JS::HandleObject object, std::string_view name, std::string_view text,
                 unsigned attrs) {
  JS::RootedValue value(cx);
  return engine::set_string(cx, &value, text) && engine::define_value(cx, object, name, value, attrs);
}

// Takes a bare value, for numbers, booleans and an object alike, and roots it before the engine is
// called again. Without that, the object passed as the event's target could be moved or lost by a
// collection.
bool define_plain(JSContext* cx, JS::HandleObject object, std::string_view name, JS::Value plain,
                  unsigned attrs) {
  JS::RootedValue value(cx, plain);
  return engine::define_value(cx, object, name, value, attrs);
}

// Returns true in every case so that it can end an && chain: the result is set only after the
// effect before it was recorded.
bool answer_undefined(JS::CallArgs& args) {
  args.rval().setUndefined();
  return true;
}

// ---- Requests to the host ------------------------------------------------------

// xfa.host.messageBox(message, title, icon, type).
bool host_message_box(JSContext* cx, JS::CallArgs& args) {
  Message message;
  VEXA_JS_TRY(text, host::display_text(cx, args.get(0)));
  message.text = std::move(text);
  VEXA_JS_TRY(title, host::display_text(cx, args.get(1)));
  // An empty title leaves the message with the title it was constructed with.
  if (!title.empty()) message.title = std::move(title);
  VEXA_JS_TRY(icon, globals::message_choice(cx, args.get(2)));
  VEXA_JS_TRY(buttons, globals::message_choice(cx, args.get(3)));
  message.icon = icon;
  message.buttons = buttons;
  if (!record_effect(cx, effect::ShowMessage{std::move(message)})) return false;
  // 1 also when the message was dropped: limits never show in the script.
  args.rval().setInt32(1);
  return true;
}

// app.alert, which reads its arguments as the document run's does.
bool app_alert(JSContext* cx, JS::CallArgs& args) {
  // Ends in the same ShowMessage effect and the same answer 1 as the host's messageBox, whichever
  // buttons the script asked for. Only the reading of the arguments differs.
  VEXA_JS_TRY(message, globals::message_box(cx, args));
  if (!record_effect(cx, effect::ShowMessage{std::move(message)})) return false;
  args.rval().setInt32(1);
  return true;
}

// Resets nothing itself: the argument's text is split into a node list, and the list travels in
// the effect.
bool host_reset_data(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(names, host::value_text(cx, args.get(0)));
  return record_effect(cx, effect::ResetData{split_node_list(names)}) && answer_undefined(args);
}

// Reads no argument, so what a script passes to print is dropped. The Print menu item records this
// same effect.
bool record_print(JSContext* cx, JS::CallArgs& args) {
  return record_effect(cx, effect::Print{}) && answer_undefined(args);
}

// Serves both the host and the app table; the kind of beep a script asks for is not read.
bool record_beep(JSContext* cx, JS::CallArgs& args) {
  return record_effect(cx, effect::Beep{}) && answer_undefined(args);
}

// xfa.host.gotoURL and app.launchURL: the second argument is not read.
bool launch_url(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(url, host::value_text(cx, args.get(0)));
  return record_effect(cx, effect::LaunchUrl{std::move(url)}) && answer_undefined(args);
}

// xfa.host.setFocus(target): a node object, a SOM path from the script's
// node, or any other text, which is taken as it is.
bool host_set_focus(JSContext* cx, JS::CallArgs& args) {
  // Stays empty when the id of a node object is not found in the store; the effect is then
  // recorded with an empty target.
  std::string target;
  // Two results in one: a failed call leaves the function at once, while success with an empty
  // value means the argument is not a node and is to be read as text.
  VEXA_JS_TRY(node, node_id_in(cx, args.get(0)));
  if (node) {
    VEXA_JS_TRY(store, read_store(cx));
    if (const Node* found = store->find(*node)) target = found->som;
  } else {
    // Converted before the store is opened, since turning a value into text may run script code,
    // and that code may call natives that need the store themselves.
    VEXA_JS_TRY(text, host::value_text(cx, args.get(0)));
    VEXA_JS_TRY(store, read_store(cx));
    // A path can name several nodes and the first one wins. The ids come from this store under
    // this same handle, so find is dereferenced without a check, whereas the id above comes from a
    // script value and is checked.
    const std::vector<NodeId> named = resolve_som(*store, store->this_node, text);
    if (!named.empty())
      target = store->find(named.front())->som;
    else
      target = std::move(text);
  }
  // Both store handles ended with their branches, so no read access is still held while the effect
  // is written to the store.
  return record_effect(cx, effect::SetFocus{std::move(target)}) && answer_undefined(args);
}

// xfa.host.exportData: a viewer asks where to write the data; here the
// request is only noted on the console.
bool host_export_data(JSContext* cx, JS::CallArgs& args) {
  {
    // The inner block ends the write access before the answer is set. Neither argument is read.
    VEXA_JS_TRY(store, write_store(cx));
    store->push_console(std::string(msg::kXfaExportNotDone));
  }
  return answer_undefined(args);
}

// Stands for response in both the host and the app table. Null is what a script gets for a prompt
// the user cancelled, so its own cancel path runs.
bool answer_null(JSContext*, JS::CallArgs& args) {
  args.rval().setNull();
  return true;
}

// A menu item without an effect of its own is recorded by its name.
bool app_exec_menu_item(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(item, host::value_text(cx, args.get(0)));
  // The name is copied, not moved, because menu_request still reads it on the next line. This is
  // the effect that stands when no case below replaces it.
  Effect recorded = effect::MenuItem{item};
  if (const auto request = globals::menu_request(item)) {
    switch (request->kind) {
      case HostRequestKind::Print:
        recorded = effect::Print{};
        break;
      case HostRequestKind::SaveAs:
        recorded = effect::SaveAs{};
        break;
      case HostRequestKind::ShowPanel:
        recorded = effect::ShowPanel{request->panel};
        break;
      // A request of some other kind keeps the MenuItem effect set above, so the item is still
      // recorded by name.
      default:
        break;
    }
  }
  if (!record_effect(cx, std::move(recorded))) return false;
  return answer_undefined(args);
}

// ---- Pages ---------------------------------------------------------------------

// The store's current page (from 0) or page count, with `offset` added.
bool page_number(JSContext* cx, JS::CallArgs& args, bool count, std::uint64_t offset) {
  // Arguments are not looked at, so layout.page(node) gives the current page whichever node is
  // passed. With a stored current page of 2 and a page count of 5, page answers 3, absPage 2, and
  // pageCount and absPageCount 5.
  std::uint64_t number = 0;
  {
    VEXA_JS_TRY(store, read_store(cx));
    number = count ? store->page_count : store->current_page;
  }
  args.rval().setNumber(double(number) + double(offset));
  return true;
}

bool layout_page(JSContext* cx, JS::CallArgs& args) { return page_number(cx, args, false, 1); }
bool layout_abs_page(JSContext* cx, JS::CallArgs& args) { return page_number(cx, args, false, 0); }
bool layout_page_count(JSContext* cx, JS::CallArgs& args) { return page_number(cx, args, true, 0); }

// Used for sizes, positions and pageSpan, none of which is measured. A number keeps script
// arithmetic working: layout.y(field) + 10 gives 10, where undefined would give NaN.
bool answer_zero(JSContext*, JS::CallArgs& args) {
  args.rval().setInt32(0);
  return true;
}

// ---- console -------------------------------------------------------------------

bool console_println(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(text, host::value_text(cx, args.get(0)));
  // The line is prepared before the store is opened, so write access is held only for the push.
  std::string line = clip_text(text);
  {
    VEXA_JS_TRY(store, write_store(cx));
    store->push_console(std::move(line));
  }
  return answer_undefined(args);
}

// ---- The tables ------------------------------------------------------------------

constexpr Method kHostMethods[] = {
    {"messageBox", engine::native<&host_message_box>, 4},
    {"resetData", engine::native<&host_reset_data>, 1},
    {"print", engine::native<&record_print>, 8},
    {"beep", engine::native<&record_beep>, 1},
    {"gotoURL", engine::native<&launch_url>, 2},
    {"setFocus", engine::native<&host_set_focus>, 1},
    {"response", engine::native<&answer_null>, 4},
    {"openList", engine::native<&nothing>, 1},
    {"exportData", engine::native<&host_export_data>, 2},
    {"importData", engine::native<&nothing>, 1},
    {"pageDown", engine::native<&nothing>, 0},
    {"pageUp", engine::native<&nothing>, 0},
    {"getFocus", engine::native<&nothing>, 0},
};

constexpr std::pair<const char*, const char*> kHostTexts[] = {
    {"name", "Acrobat"},   {"appType", "Exchange-Pro"}, {"version", "11"},
    {"variation", "Full"}, {"language", "en"},          {"platform", "UNIX"},
};

constexpr Method kLayoutMethods[] = {
    {"page", engine::native<&layout_page>, 1},
    {"absPage", engine::native<&layout_abs_page>, 1},
    {"pageCount", engine::native<&layout_page_count>, 0},
    {"absPageCount", engine::native<&layout_page_count>, 0},
    {"relayout", engine::native<&record_relayout>, 0},
    {"relayoutPageArea", engine::native<&record_relayout>, 0},
    {"h", engine::native<&answer_zero>, 2},
    {"w", engine::native<&answer_zero>, 2},
    {"x", engine::native<&answer_zero>, 2},
    {"y", engine::native<&answer_zero>, 2},
    {"pageSpan", engine::native<&answer_zero>, 1},
};

constexpr Method kEventMethods[] = {
    {"emit", engine::native<&nothing>, 0},
    {"reset", engine::native<&nothing>, 0},
};

// The natives for beep, response and launchURL are shared with the host table, so a change to one
// of them shows on both objects.
constexpr Method kAppMethods[] = {
    {"alert", engine::native<&app_alert>, 4},
    {"beep", engine::native<&record_beep>, 1},
    {"response", engine::native<&answer_null>, 1},
    {"launchURL", engine::native<&launch_url>, 2},
    {"execMenuItem", engine::native<&app_exec_menu_item>, 1},
    {"setTimeOut", engine::native<&nothing>, 2},
    {"setInterval", engine::native<&nothing>, 2},
    {"clearTimeOut", engine::native<&nothing>, 1},
    {"clearInterval", engine::native<&nothing>, 1},
};

constexpr std::pair<const char*, const char*> kAppTexts[] = {
    {"viewerType", "Exchange-Pro"},
    {"viewerVariation", "Full"},
};
// A number, so that scripts can compare it as in app.viewerVersion >= 10. The host's version is
// separate and is text, "11".
constexpr int kViewerVersion = 24;

constexpr Method kConsoleMethods[] = {
    {"println", engine::native<&console_println>, 1},
    {"show", engine::native<&nothing>, 0},
    {"hide", engine::native<&nothing>, 0},
    {"clear", engine::native<&nothing>, 0},
};

}  // namespace

// The page numbers and title are read once, here, whereas the layout natives read the store on
// each call. The result is a bare pointer, so the caller must root it before anything else
// allocates.
JSObject* make_host_object(JSContext* cx) {
  std::uint64_t current_page = 0;
  std::uint64_t page_count = 0;
  std::string title;
  {
    // Checked by hand because failure here is reported as nullptr, not false. The values are
    // copied out so that the handle is gone before the engine starts to build the object.
    auto store = read_store(cx);
    if (!store) return nullptr;
    current_page = (*store)->current_page;
    page_count = (*store)->page_count;
    title = (*store)->title;
  }
  JS::RootedObject host(cx, JS_NewPlainObject(cx));
  if (!host || !define_methods(cx, host, kHostMethods) ||
      !define_plain(cx, host, "currentPage", JS::NumberValue(double(current_page)), engine::kFixedValue) ||
      !define_plain(cx, host, "numPages", JS::NumberValue(double(page_count)), engine::kFixedValue))
    return nullptr;
  for (const auto& [name, text] : kHostTexts)
    if (!define_text(cx, host, name, text, engine::kConstant)) return nullptr;
  if (!define_plain(cx, host, "calculationsEnabled", JS::TrueValue(), engine::kFixedValue) ||
      !define_plain(cx, host, "validationsEnabled", JS::TrueValue(), engine::kFixedValue) ||
      !define_text(cx, host, "title", title, engine::kFixedValue))
    return nullptr;
  return host;
}

// Reads nothing from the store: page answers are worked out when a script calls for them. The
// ready property is true from the start, so a script that tests it goes straight on.
JSObject* make_layout_object(JSContext* cx) {
  JS::RootedObject layout(cx, JS_NewPlainObject(cx));
  if (!layout || !define_methods(cx, layout, kLayoutMethods) ||
      !define_plain(cx, layout, "ready", JS::TrueValue(), engine::kConstant))
    return nullptr;
  return layout;
}

// The target must not be null, since it is dereferenced here. Both newText and fullText start from
// texts.new_text but are separate properties: if a script assigns one, the other keeps its old
// text.
JSObject* make_event_object(JSContext* cx, const EventTexts& texts, JS::HandleObject target) {
  constexpr unsigned kOpen = engine::kOrdinary;
  JS::RootedObject event(cx, JS_NewPlainObject(cx));
  if (!event || !define_text(cx, event, "name", texts.name, kOpen) ||
      !define_text(cx, event, "newText", texts.new_text, kOpen) ||
      !define_text(cx, event, "prevText", texts.prev_text, kOpen) ||
      !define_text(cx, event, "fullText", texts.new_text, kOpen) ||
      !define_text(cx, event, "change", texts.change, kOpen) ||
      !define_plain(cx, event, "target", JS::ObjectValue(*target), kOpen) ||
      !define_plain(cx, event, "selStart", JS::Int32Value(0), kOpen) ||
      !define_plain(cx, event, "selEnd", JS::Int32Value(0), kOpen))
    return nullptr;
  for (const char* flag : {"cancelAction", "reenter", "shift", "modifier", "keyDown"})
    if (!define_plain(cx, event, flag, JS::FalseValue(), kOpen)) return nullptr;
  // A number, unlike the flags above, so it is defined outside their loop.
  if (!define_plain(cx, event, "commitKey", JS::Int32Value(0), kOpen) ||
      !define_methods(cx, event, kEventMethods))
    return nullptr;
  return event;
}

// Objects go onto the global one after another, so a failure can leave app or console behind,
// perhaps half filled. A global for which this returned false should not run scripts.
bool define_app_console_util(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject app(cx, globals::define_object(cx, global, "app"));
  if (!app || !define_methods(cx, app, kAppMethods)) return false;
  for (const auto& [name, text] : kAppTexts)
    if (!define_text(cx, app, name, text, engine::kConstant)) return false;
  if (!define_plain(cx, app, "viewerVersion", JS::Int32Value(kViewerVersion), engine::kConstant) ||
      !define_text(cx, app, "platform", "UNIX", engine::kConstant) ||
      !define_text(cx, app, "language", "ENU", engine::kConstant))
    return false;

  JS::RootedObject console(cx, globals::define_object(cx, global, "console"));
  if (!console || !define_methods(cx, console, kConsoleMethods)) return false;

  JS::RootedObject util(cx, globals::define_object(cx, global, "util"));
  // Run this before any script: it sets up the capture of the original Date methods for scand,
  // which must happen before a script can replace them. Unlike install_util, it does not freeze
  // the util object afterwards.
  return util && globals::define_util_natives(cx, util);
}

}  // namespace vexa::js::xfa
