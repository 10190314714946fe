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

}  // namespace

bool install_console(JSContext* cx, JS::HandleObject global, Setup&) {
  JS::RootedObject console(cx, define_object(cx, global, "console"));
  return console && engine::define_function(cx, console, "println", engine::native<&console_println>, 1);
}

}  // namespace vexa::js::globals
