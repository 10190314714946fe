// The app object: message boxes, URLs, menu items, timers and the viewer's
// identity. Nothing is shown, opened or scheduled: messages and requests are
// recorded in the host state for the engine, timers never fire.
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include <array>
#include <cmath>

#include "js/globals.hpp"

namespace vexa::js::globals {

namespace {

// The highest icon and button-set numbers a message box knows.
constexpr double kMaxMessageChoice = 3;

bool get_property(JSContext* cx, JS::HandleObject object, const char* name, JS::MutableHandleValue out) {
  return JS_GetProperty(cx, object, name, out);
}

// The names are views of the string literals in the table below, which last as long as the
// program, so no item owns its text.
struct MenuItem {
  std::string_view name;
  HostRequest request;
};

// The table is built on the first call and shared by later ones; callers get a const reference and
// must copy a request before moving from it.
const std::array<MenuItem, 8>& menu_items() {
  static const std::array<MenuItem, 8> items{{
      {"Save", HostRequest::save_as()},
      {"SaveAs", HostRequest::save_as()},
      {"Print", HostRequest::print()},
      {"ShowHideBookmarks", HostRequest::show_panel(Panel::Bookmarks)},
      {"ShowHideThumbnails", HostRequest::show_panel(Panel::Thumbnails)},
      {"ShowHideFileAttachment", HostRequest::show_panel(Panel::Attachments)},
      {"ShowHideSignatures", HostRequest::show_panel(Panel::Signatures)},
      {"ShowHideOptCont", HostRequest::show_panel(Panel::Layers)},
  }};
  return items;
}

bool record_request(JSContext* cx, HostRequest request) {
  VEXA_JS_TRY(state, host::state(cx));
  host::push_request(*state, std::move(request));
  return true;
}

// ---- The members ------------------------------------------------------------

bool app_alert(JSContext* cx, JS::CallArgs& args) {
  // The message is complete before the host state is fetched, because reading the arguments can
  // run script code (a getter on the argument object, a valueOf) that may itself call members of
  // app.
  VEXA_JS_TRY(message, message_box(cx, args));
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_message(*state, std::move(message));
  }
  // 1 also when the message was dropped: limits never show in the script.
  args.rval().setInt32(1);
  return true;
}

bool app_beep(JSContext* cx, JS::CallArgs& args) {
  if (!record_request(cx, HostRequest::beep())) return false;
  args.rval().setUndefined();
  return true;
}

// No one is asked, so the script gets null, as from a prompt the user cancelled.
bool app_response(JSContext*, JS::CallArgs& args) {
  args.rval().setNull();
  return true;
}

// Takes launchURL({cURL: "x"}) as well as launchURL("x"). An object without cURL is itself
// converted to text, and further arguments are ignored.
bool app_launch_url(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(named, named_args(cx, args.get(0), "cURL"));
  JS::RootedValue url_value(cx, args.get(0));
  if (named != nullptr) {
    // Rooted at once: reading cURL can run a getter and collect garbage, which may move the object
    // and leave the bare pointer stale.
    JS::RootedObject object(cx, named);
    if (!get_property(cx, object, "cURL", &url_value)) return false;
  }
  VEXA_JS_TRY(url, host::display_text(cx, url_value));
  if (!record_request(cx, HostRequest::launch_url(std::move(url)))) return false;
  args.rval().setUndefined();
  return true;
}

// A menu item with a request of its own asks for that request; any other
// (Quit, Close, ...) is reported by its name. None is carried out.
bool app_exec_menu_item(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(item, host::value_text(cx, args.get(0)));
  std::optional<HostRequest> request = menu_request(item);
  // The item's text is moved from only in the branch without a known request; menu_request has
  // finished with its view of it by then and returned a copy.
  if (!record_request(cx, request ? std::move(*request) : HostRequest::menu_item(std::move(item))))
    return false;
  args.rval().setUndefined();
  return true;
}

// setTimeOut and setInterval: a fresh handle, and nothing is scheduled.
bool app_set_timer(JSContext* cx, JS::CallArgs& args) {
  // Each call makes a distinct object, so two handles never compare equal. The bare pointer needs
  // no root because nothing allocates before it is stored in the return value.
  JSObject* handle = JS_NewPlainObject(cx);
  if (handle == nullptr) return false;
  args.rval().setObject(*handle);
  return true;
}

bool app_clear_timer(JSContext*, JS::CallArgs& args) {
  args.rval().setUndefined();
  return true;
}

bool define_text_constant(JSContext* cx, JS::HandleObject object, std::string_view name,
                          std::string_view text) {
  JS::RootedValue value(cx);
  return engine::set_string(cx, &value, text) &&
         engine::define_value(cx, object, name, value, engine::kConstant);
}

bool define_number_constant(JSContext* cx, JS::HandleObject object, std::string_view name, int number) {
  JS::RootedValue value(cx, JS::Int32Value(number));
  return engine::define_value(cx, object, name, value, engine::kConstant);
}

}  // namespace

// Reads an icon or button-set argument leniently: whatever is not a whole number from 0 to 3
// becomes 0 instead of an error. So "2" gives 2 and true gives 1, while 2.5, 4, -1 and "abc" give
// 0.
engine::Result<std::uint8_t> message_choice(JSContext* cx, JS::HandleValue value) {
  if (value.isNullOrUndefined()) return 0;
  double number = 0;
  if (!JS::ToNumber(cx, value, &number)) {
    // A failure without a pending exception means the script is being terminated, which must be
    // passed on. An ordinary exception, as from a symbol or a throwing valueOf, is cleared and
    // counts as 0.
    if (!JS_IsExceptionPending(cx)) return std::unexpected(engine::Pending{});
    JS_ClearPendingException(cx);
    return 0;
  }
  // The range test is written negated so that NaN, which fails every comparison, also ends as 0
  // and never reaches the cast.
  if (!(number >= 0 && number <= kMaxMessageChoice) || std::trunc(number) != number) return 0;
  return static_cast<std::uint8_t>(number);
}

// Tells the named-argument form of a call from the positional one. There are three outcomes: an
// error with the failure left for the engine, null for positional arguments, or the object holding
// `key`. The pointer is unrooted, so callers must root it before anything that can collect
// garbage.
engine::Result<JSObject*> named_args(JSContext* cx, JS::HandleValue first, std::string_view key) {
  if (!first.isObject()) return nullptr;
  JS::RootedObject object(cx, &first.toObject());
  // Functions, and arrays below, are objects too but count as plain positional values.
  if (JS::IsCallable(object)) return nullptr;
  bool is_array = false;
  if (!JS::IsArray(cx, object, &is_array)) return std::unexpected(engine::Pending{});
  if (is_array) return nullptr;
  // JS_HasProperty needs a terminated string, which a string_view does not promise.
  const std::string name(key);
  bool found = false;
  // Inherited properties count, and so does one whose value is undefined: {cMsg: undefined} is
  // still the named form.
  if (!JS_HasProperty(cx, object, name.c_str(), &found)) return std::unexpected(engine::Pending{});
  return found ? object.get() : nullptr;
}

engine::Result<Message> message_box(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedValue text_value(cx, args.get(0));
  JS::RootedValue icon_value(cx, args.get(1));
  JS::RootedValue buttons_value(cx, args.get(2));
  JS::RootedValue title_value(cx, args.get(3));
  auto named = named_args(cx, args.get(0), "cMsg");
  if (!named) return std::unexpected(engine::Pending{});
  // The named form replaces all four values, so positional ones are not mixed in: after
  // alert({cMsg: "Hi"}, 2) the icon is read from the missing nIcon, is undefined and becomes 0.
  if (*named != nullptr) {
    JS::RootedObject object(cx, *named);
    if (!get_property(cx, object, "cMsg", &text_value) || !get_property(cx, object, "nIcon", &icon_value) ||
        !get_property(cx, object, "nType", &buttons_value) ||
        !get_property(cx, object, "cTitle", &title_value))
      return std::unexpected(engine::Pending{});
  }
  Message message;
  auto text = host::display_text(cx, text_value);
  if (!text) return std::unexpected(engine::Pending{});
  message.text = std::move(*text);
  auto title = host::display_text(cx, title_value);
  if (!title) return std::unexpected(engine::Pending{});
  // An empty title leaves the one a new Message starts with.
  if (!title->empty()) message.title = std::move(*title);
  auto icon = message_choice(cx, icon_value);
  if (!icon) return std::unexpected(engine::Pending{});
  message.icon = *icon;
  auto buttons = message_choice(cx, buttons_value);
  if (!buttons) return std::unexpected(engine::Pending{});
  message.buttons = *buttons;
  return message;
}

// Matches the exact name, case included: "Print" gives the print request, "print" gives none and
// is then reported by name.
std::optional<HostRequest> menu_request(std::string_view item) {
  for (const MenuItem& known : menu_items())
    if (known.name == item) return known.request;
  return std::nullopt;
}

// The chain stops at the first failure. Freezing comes last, since a frozen object accepts no new
// properties.
bool install_app(JSContext* cx, JS::HandleObject global, Setup&) {
  JS::RootedObject app(cx, define_object(cx, global, "app", engine::kConstant));
  return app && engine::define_function(cx, app, "alert", engine::native<&app_alert>, 1) &&
         engine::define_function(cx, app, "beep", engine::native<&app_beep>, 0) &&
         engine::define_function(cx, app, "response", engine::native<&app_response>, 1) &&
         engine::define_function(cx, app, "launchURL", engine::native<&app_launch_url>, 2) &&
         engine::define_function(cx, app, "execMenuItem", engine::native<&app_exec_menu_item>, 1) &&
         engine::define_function(cx, app, "setTimeOut", engine::native<&app_set_timer>, 2) &&
         engine::define_function(cx, app, "setInterval", engine::native<&app_set_timer>, 2) &&
         engine::define_function(cx, app, "clearTimeOut", engine::native<&app_clear_timer>, 1) &&
         engine::define_function(cx, app, "clearInterval", engine::native<&app_clear_timer>, 1) &&
         define_text_constant(cx, app, "viewerType", "Exchange-Pro") &&
         define_text_constant(cx, app, "viewerVariation", "Full") &&
         define_number_constant(cx, app, "viewerVersion", 24) &&
         define_number_constant(cx, app, "formsVersion", 24) &&
         define_text_constant(cx, app, "platform", "UNIX") &&
         define_text_constant(cx, app, "language", "ENU") && JS_FreezeObject(cx, app);
}

}  // namespace vexa::js::globals
