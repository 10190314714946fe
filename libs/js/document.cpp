// The document's members. The document is the run's global object, so its
// functions, accessors and facts are global names: scripts find fields by
// name or position, read the page count, file name and document
// information, move the current page, and leave reset, print, submit and
// mail requests for the engine. The members are constants (engine_api.hpp).
#include "js/document.hpp"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "js/globals.hpp"

namespace vexa::js::globals {

namespace {

using engine::Pending;
using engine::Result;

Result<double> to_number(JSContext* cx, JS::HandleValue value) {
  double number = 0;
  if (!JS::ToNumber(cx, value, &number)) return std::unexpected(Pending{});
  return number;
}

// The full name of the field that `name` asks for: the first field named
// exactly so, else the first whose name begins with `name` and a dot (the
// first field of a group), else none.
std::optional<std::string> field_for_name(const std::vector<FieldSnapshot>& fields, std::string_view name) {
  const auto exact =
      std::find_if(fields.begin(), fields.end(), [name](const FieldSnapshot& f) { return f.name == name; });
  if (exact != fields.end()) return exact->name;
  const std::string prefix = std::string(name) + '.';
  const auto member = std::find_if(fields.begin(), fields.end(),
                                   [&prefix](const FieldSnapshot& f) { return f.name.starts_with(prefix); });
  if (member != fields.end()) return member->name;
  return std::nullopt;
}

bool get_field(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(name, host::value_text(cx, args.get(0)));
  std::optional<std::string> full_name;
  {
    VEXA_JS_TRY(state, host::state(cx));
    full_name = field_for_name(*state->fields, name);
  }
  if (!full_name) {
    args.rval().setNull();
    return true;
  }
  JSObject* field = document::field_object(cx, *full_name);
  if (field == nullptr) return false;
  args.rval().setObject(*field);
  return true;
}

bool get_nth_field_name(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(number, to_number(cx, args.get(0)));
  const std::uint64_t index = document::index_of_number(number);
  std::optional<std::string> name;
  {
    VEXA_JS_TRY(state, host::state(cx));
    if (index < state->fields->size()) name = (*state->fields)[index].name;
  }
  if (!name) {
    args.rval().setNull();
    return true;
  }
  return engine::set_string(cx, args.rval(), *name);
}

bool reset_form(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(names, host::text_list(cx, args.get(0)));
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_request(*state, HostRequest::reset_form(std::move(names)));
  }
  args.rval().setUndefined();
  return true;
}

bool print(JSContext* cx, JS::CallArgs& args) {
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_request(*state, HostRequest::print());
  }
  args.rval().setUndefined();
  return true;
}

// The URL of a submission: an object's cURL property (the other submit
// options are not used), or the argument itself as a text.
Result<std::string> submit_url(JSContext* cx, JS::HandleValue argument) {
  bool is_array = false;
  if (argument.isObject()) {
    JS::RootedObject object(cx, &argument.toObject());
    if (!JS::IsArray(cx, object, &is_array)) return std::unexpected(Pending{});
    if (!is_array) {
      JS::RootedValue url(cx);
      if (!JS_GetProperty(cx, object, "cURL", &url)) return std::unexpected(Pending{});
      return host::value_text(cx, url);
    }
  }
  return host::value_text(cx, argument);
}

bool submit_form(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(url, submit_url(cx, args.get(0)));
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_request(*state, HostRequest::submit_form(std::move(url)));
  }
  args.rval().setUndefined();
  return true;
}

// mailDoc: a request to mail the document, with the recipients of the
// named form's cTo or of the second argument (the first says whether to
// show the mail window).
bool mail_doc(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(named, named_args(cx, args.get(0), "cTo"));
  JS::RootedValue to_value(cx, args.get(1));
  if (named != nullptr) {
    JS::RootedObject object(cx, named);
    if (!JS_GetProperty(cx, object, "cTo", &to_value)) return false;
  }
  VEXA_JS_TRY(to, host::display_text(cx, to_value));
  {
    VEXA_JS_TRY(state, host::state(cx));
    host::push_request(*state, HostRequest::mail_doc(std::move(to)));
  }
  args.rval().setUndefined();
  return true;
}

// calculateNow, syncAnnotScan and dirty: accepted and ignored.
bool do_nothing(JSContext*, JS::CallArgs& args) {
  args.rval().setUndefined();
  return true;
}

bool get_num_fields(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(state, host::state(cx));
  args.rval().setNumber(double(state->fields->size()));
  return true;
}

bool get_page_num(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(state, host::state(cx));
  args.rval().setNumber(double(state->current_page));
  return true;
}

// Moves the current page to the given index, held to the document's pages,
// and asks the engine to show it.
bool set_page_num(JSContext* cx, JS::CallArgs& args) {
  VEXA_JS_TRY(number, to_number(cx, args.get(0)));
  std::uint64_t page = document::index_of_number(number);
  {
    VEXA_JS_TRY(state, host::state(cx));
    page = std::min(page, state->page_count == 0 ? 0 : state->page_count - 1);
    state->current_page = page;
    host::push_request(*state, HostRequest::go_to_page(page));
  }
  args.rval().setUndefined();
  return true;
}

struct Function {
  const char* name;
  JSNative call;
  unsigned length;
  unsigned attrs = engine::kConstant;
};

const Function kFunctions[] = {
    {"getField", engine::native<&get_field>, 1},
    {"getNthFieldName", engine::native<&get_nth_field_name>, 1},
    {"resetForm", engine::native<&reset_form>, 1},
    {"print", engine::native<&print>, 1},
    {"submitForm", engine::native<&submit_form>, 1},
    {"mailDoc", engine::native<&mail_doc>, 1},
    {"calculateNow", engine::native<&do_nothing>, 0},
    {"syncAnnotScan", engine::native<&do_nothing>, 0},
    // Scripts assign `this.dirty = false` as a flag, so it stays writable.
    {"dirty", engine::native<&do_nothing>, 0, engine::kMethod},
};

// The document facts that become fixed global values.
struct Facts {
  std::uint64_t page_count = 0;
  std::string file_name;
  std::vector<std::pair<std::string, std::string>> info;
  bool has_xfa = false;
};

bool define_number(JSContext* cx, JS::HandleObject global, std::string_view name, double number) {
  JS::RootedValue value(cx, JS::NumberValue(number));
  return engine::define_value(cx, global, name, value, engine::kConstant);
}

}  // namespace

bool install_document(JSContext* cx, JS::HandleObject global, Setup&) {
  for (const Function& function : kFunctions)
    if (!engine::define_function(cx, global, function.name, function.call, function.length, function.attrs))
      return false;
  if (!engine::define_accessor(cx, global, "numFields", engine::native<&get_num_fields>, nullptr,
                               engine::kKeptAccessor) ||
      !engine::define_accessor(cx, global, "pageNum", engine::native<&get_page_num>,
                               engine::native<&set_page_num>, engine::kKeptAccessor))
    return false;

  Facts facts;
  {
    auto state = host::state(cx);
    if (!state) return false;
    facts = Facts{(*state)->page_count, (*state)->file_name, (*state)->info, (*state)->has_xfa};
  }
  JS::RootedValue value(cx);
  if (!define_number(cx, global, "numPages", double(facts.page_count)) ||
      !engine::set_string(cx, &value, facts.file_name) ||
      !engine::define_value(cx, global, "documentFileName", value, engine::kConstant))
    return false;
  // The information entries are the document's data, which scripts may
  // change for the run; the object itself stays.
  JS::RootedObject info(cx, define_object(cx, global, "info", engine::kConstant));
  if (!info) return false;
  for (const auto& [key, text] : facts.info)
    if (!engine::set_string(cx, &value, text) ||
        !engine::define_value(cx, info, key, value, engine::kOrdinary))
      return false;
  if (!define_number(cx, global, "xfa_version", 3.5)) return false;
  if (facts.has_xfa) {
    value.setBoolean(true);
    if (!engine::define_value(cx, global, "xfa_installed", value, engine::kConstant)) return false;
  }
  return true;
}

}  // namespace vexa::js::globals
