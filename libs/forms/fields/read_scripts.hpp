// The one place where reading a form, and the calculation order, hand
// script texts and push-button actions to the recognisers of AF calls and
// button scripts: a script that is not blank and not recognised natively is
// kept as its text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"

namespace vexa::forms::detail {

// The texts of a field's trigger scripts, each present when the AA entry
// (F, K, V, C) gave a text, blank or not.
struct TriggerTexts {
  std::optional<std::string> format;
  std::optional<std::string> keystroke;
  std::optional<std::string> validate;
  std::optional<std::string> calculate;
};

// The native format, range and calculation recognised in the texts, and
// the scripts that are not blank and not recognised, in the order format,
// keystroke, validate, calculate. A keystroke script counts only when no
// format was recognised, and then only as a mask.
af::ReadScripts recognise_scripts(const TriggerTexts& texts);

// The action of a push button: `node` is the field node's dictionary,
// `widgets` the field's widget references in walk order (each once; the
// node itself when it is its own widget), `pages` each page reference's
// index in the page list, and `script_allowance` the read's allowance for
// script streams (for action_script_text).
std::optional<ButtonAction> recognise_button(const cos::Document& document, const cos::Dictionary& node,
                                             std::span<const ObjRef> widgets, const RefIndex& pages,
                                             cos::StreamBudget& script_allowance);

// The field names a custom calculate script reads, each once, in order of
// first appearance.
std::vector<std::string> script_reads(std::string_view script);

// Whether a custom calculate script also reads fields by names it builds
// while it runs.
bool script_builds_names(std::string_view script);

// The field-name tokens of a simplified field notation, in order.
std::vector<std::string> notation_names(std::string_view notation);

}  // namespace vexa::forms::detail
