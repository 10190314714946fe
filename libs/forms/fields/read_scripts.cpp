#include "forms/fields/read_scripts.hpp"

#include <utility>

#include "cos/utf8.hpp"
#include "forms/af/calc_script.hpp"
#include "forms/af/calls.hpp"
#include "forms/af/notation.hpp"
#include "forms/fill/button_action.hpp"

namespace vexa::forms::detail {
namespace {

bool blank(std::string_view text) { return cos::trim_white_space(text).empty(); }

std::optional<af::FormatSpec> native_format(std::string_view text) { return af::parse_format(text); }
std::optional<af::Range> native_range(std::string_view text) { return af::parse_range(text); }
std::optional<af::Calculation> native_calculation(std::string_view text) { return af::parse_simple_calculate(text); }

// Keeps a script that is not blank under its trigger name.
void keep(af::ReadScripts& out, std::string_view trigger, std::optional<std::string>& slot,
          const std::string& text) {
  if (blank(text)) return;
  out.unsupported_scripts.emplace_back(trigger);
  slot = text;
}

}  // namespace

af::ReadScripts recognise_scripts(const TriggerTexts& texts) {
  af::ReadScripts out;
  bool has_format = false;
  if (texts.format) {
    if (auto format = native_format(*texts.format)) {
      out.format = std::move(*format);
      has_format = true;
    } else {
      keep(out, "format", out.scripts.format, *texts.format);
    }
  }
  if (texts.keystroke && !has_format) {
    if (auto format = native_format(*texts.keystroke)) {
      if (std::holds_alternative<af::format::Mask>(*format)) out.format = std::move(*format);
    } else {
      keep(out, "keystroke", out.scripts.keystroke, *texts.keystroke);
    }
  }
  if (texts.validate) {
    if (auto range = native_range(*texts.validate)) {
      out.validate = *range;
    } else {
      keep(out, "validate", out.scripts.validate, *texts.validate);
    }
  }
  if (texts.calculate) {
    if (auto calculation = native_calculation(*texts.calculate)) {
      out.calculate = std::move(*calculation);
    } else {
      keep(out, "calculate", out.scripts.calculate, *texts.calculate);
    }
  }
  return out;
}

std::optional<ButtonAction> recognise_button(const cos::Document& document, const cos::Dictionary& node,
                                             std::span<const ObjRef> widgets, const RefIndex& pages,
                                             cos::StreamBudget& script_allowance) {
  const PageLookup page_of = [&pages](ObjRef page) -> std::optional<std::uint64_t> {
    const auto found = pages.find(page);
    if (found == pages.end()) return std::nullopt;
    return found->second;
  };
  return button_action_kind(document, node, widgets, page_of, script_allowance);
}

std::vector<std::string> script_reads(std::string_view script) { return af::calc_reads(script); }

bool script_builds_names(std::string_view script) { return af::reads_built_names(script); }

std::vector<std::string> notation_names(std::string_view notation) {
  std::vector<std::string> names;
  for (af::ArithToken& token : af::tokenize_arith(notation)) {
    if (token.kind == af::ArithToken::Kind::Name) names.push_back(std::move(token.name));
  }
  return names;
}

}  // namespace vexa::forms::detail
