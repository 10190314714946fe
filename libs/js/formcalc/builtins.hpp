// The built-in functions of FormCalc, dispatched by name without regard to
// ASCII case. Each family lives in its own source; call_builtin asks them
// in turn.
#pragma once

#include <optional>
#include <string_view>

#include "js/formcalc/eval.hpp"

namespace vexa::js::formcalc {

// "unknown function {}" for a name none of the families has.
Result<Value> call_builtin(Context& context, std::string_view name, Args args);

// The families below answer nothing when `lower` (the ASCII-lower-cased
// name) is none of theirs.
// Dates, times, units and WordNum.
std::optional<Result<Value>> call_date_builtin(Context& context, std::string_view lower, Args args);
// Apr, CTerm, FV, IPmt, NPV, Pmt, PPmt, PV, Rate, Term.
std::optional<Result<Value>> call_finance_builtin(Context& context, std::string_view lower, Args args);

}  // namespace vexa::js::formcalc
