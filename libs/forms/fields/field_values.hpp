// Values of fields beyond what the form model reads: the values of a named
// group of fields, whether a field's value is held as a stream, and
// whether a radio group's default state would lose its last widget.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

// A field's object and its ancestors examined for a stored value.
inline constexpr std::size_t kMaxValueAncestors = 64;

// The first value of every field named `name` or lying below it ("name."
// and more), in field order; fields without a value add nothing.
std::vector<std::string> values_under_name(std::span<const Field> fields, std::string_view name);

// Whether the nearest of the field's object and its ancestors (through
// direct /Parent references) that holds `key` holds a stream with data
// there; false at once when `skip` is set.
bool has_stream_value(const cos::Document& document, const Field& field, std::string_view key, bool skip);

// Whether the dictionary's /DV names `state` (in name text) while no
// widget other than widget `k` has that state as its on state.
bool default_state_orphaned(const cos::Document& document, const cos::Dictionary& field,
                            std::span<const Widget> widgets, std::size_t k, std::string_view state);

}  // namespace vexa::forms
