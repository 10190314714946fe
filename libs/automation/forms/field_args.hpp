// Readers of the field property arguments that have a small grammar of
// their own (`format`, `validate`, `calculate`, `appearance`), and the
// default columns of a table of fields. Each reader gives its value or an
// InvalidArgument refusal; none touches a document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/arguments.hpp"
#include "forms/af/records.hpp"
#include "forms/author/changes.hpp"
#include "forms/author/field_table.hpp"

namespace vexa::automation::forms {

// `format`: "none" (or {"type": "none"}) gives format::None, which takes
// the format off the field; {"type": "number", "decimals", "separator",
// "negative", "currency", "currency_after"}, "percent", "date" and "time"
// with "pattern", "zip", "zip4", "phone", "ssn", "mask" with "mask".
// Numbers out of range are capped and values of the wrong kind replaced by
// the defaults; only the type and a missing mask are refused.
args::Read<vexa::forms::af::FormatSpec> field_format(const nlohmann::json& value);

// `validate`: "none" gives none (take the range off), {"min", "max"} a
// range with at least one finite bound.
args::Read<std::optional<vexa::forms::af::Range>> field_validate(const nlohmann::json& value);

// `calculate`: "none" gives calc::None, {"op", "fields"} a simple
// calculation, {"notation"} a notation that can be stored as written.
args::Read<vexa::forms::af::Calculation> field_calculate(const nlohmann::json& value);

// `appearance`: an object of `border`, `fill`, `text_color` (a colour or
// "none"), `width` (0 to 12 points), `style` and `font`; the parts it does
// not name stay unchanged. A text colour of "none" is black, the colour a
// field's text has without one.
args::Read<vexa::forms::author::AppearancePatch> field_appearance(const nlohmann::json& value);

// The columns of a new table of fields: the i-th pattern of `names` when it
// has one, else "{base}_N" for the first column and "{base}_c{i+1}_N" for
// the others; the i-th weight of `widths` when it has one, else 1.
std::vector<vexa::forms::author::FieldTableColumn> table_columns(std::uint64_t count,
                                                                 std::span<const std::string> names,
                                                                 std::span<const double> widths,
                                                                 std::string_view base);

}  // namespace vexa::automation::forms
