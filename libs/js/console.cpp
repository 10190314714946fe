// The console object: script output lines, recorded in the host state.
#include "js/globals.hpp"

namespace vexa::js::globals {

namespace {

bool console_println(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(line, host::display_text(cx, args.get(0)));
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_console_line(*state, std::move(line));
  }
  args.rval().setUndefined();
  return true;
}

// Empties the lines recorded so far. Their bytes stay counted, so clearing
// never buys room beyond the run's text budget.
bool console_clear(JSContext* cx, JS::CallArgs& args) {
  {
    VEXA_JS_TRY(state, host::state(cx));
    state->console.clear();
  }
  args.rval().setUndefined();
  return true;
}

// show and hide: there is no console window to show or hide.
bool console_nothing(JSContext*, JS::CallArgs& args) {
  args.rval().setUndefined();
  return true;
}

}  // namespace

bool install_console(JSContext* cx, JS::HandleObject global, Setup&) {
  JS::RootedObject console(cx, define_object(cx, global, "console", engine::kConstant));
  return console && engine::define_function(cx, console, "println", engine::native<&console_println>, 1) &&
         engine::define_function(cx, console, "show", engine::native<&console_nothing>, 0) &&
         engine::define_function(cx, console, "hide", engine::native<&console_nothing>, 0) &&
         engine::define_function(cx, console, "clear", engine::native<&console_clear>, 0) &&
         JS_FreezeObject(cx, console);
}

}  // namespace vexa::js::globals
