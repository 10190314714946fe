#include "forms/af/button_script.hpp"

#include "cos/utf8.hpp"
#include "forms/af/calls.hpp"

namespace vexa::forms::af {
namespace {

std::vector<std::string> reset_names(const std::vector<ScriptValue>& args) {
  std::vector<std::string> names;
  if (args.empty()) return names;
  const ScriptValue& first = args.front();
  if (first.kind == ScriptValue::Kind::Array) {
    for (const ScriptValue& item : first.items) {
      if (auto text = value_to_string(item)) names.push_back(std::move(*text));
    }
  } else if (first.kind == ScriptValue::Kind::String) {
    names.push_back(first.text);
  }
  return names;
}

// The text of the first argument of a call, when the call reads and its
// first argument is a number or a text.
std::optional<std::string> first_text_argument(std::string_view script, std::string_view function) {
  auto args = parse_call(script, function);
  if (!args || args->empty()) return std::nullopt;
  return value_to_string(args->front());
}

// The script without any white space and without trailing semicolons.
std::string compacted(std::string_view script) {
  std::string out;
  std::size_t i = 0;
  while (i < script.size()) {
    char32_t c;
    bool valid;
    const std::size_t n = cos::decode_utf8(script, i, c, valid);
    if (!(valid && cos::is_white_space(c))) out.append(script.substr(i, n));
    i += n;
  }
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

}  // namespace

ButtonAction button_action(std::string_view script) {
  const std::string_view trimmed = cos::trim_white_space(script);

  // Printing is looked for first: a script that resets and then prints prints.
  if (trimmed.starts_with("this.print(") || trimmed.starts_with("print(") ||
      trimmed.find(";this.print(") != std::string_view::npos ||
      trimmed.find("; this.print(") != std::string_view::npos) {
    return action::Named{"Print"};
  }
  auto reset = parse_call(trimmed, "this.resetForm");
  if (!reset) reset = parse_call(trimmed, "resetForm");
  if (reset) return action::ResetForm{false, reset_names(*reset)};
  if (auto message = first_text_argument(trimmed, "app.alert")) return action::Alert{std::move(*message)};
  if (auto uri = first_text_argument(trimmed, "app.launchURL")) return action::Uri{std::move(*uri)};

  const std::string compact = compacted(trimmed);
  if (compact == "event.target.buttonImportIcon()") return action::ImagePicker{};
  if (compact == "pageNum++" || compact == "this.pageNum++") return action::Named{"NextPage"};
  if (compact == "pageNum--" || compact == "this.pageNum--") return action::Named{"PrevPage"};
  if (compact == "this.pageNum=0") return action::Named{"FirstPage"};
  return action::Script{std::string(trimmed)};
}

}  // namespace vexa::forms::af
