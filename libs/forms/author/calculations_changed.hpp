// Which fields calculate differently after a change of the form, such as a
// rename that rewrote the calculations naming the renamed field.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "forms/fields/model.hpp"

namespace vexa::forms {

// The names (as they are after the change) of the fields of `after` whose
// calculation, native or scripted, differs from that of the field of
// `before` with the same object, in the order of `after`. Each field is
// matched with the first field of `before` that has its object; fields
// found in only one of the readings are not listed.
std::vector<std::string> calculations_changed(std::span<const Field> before, std::span<const Field> after);

}  // namespace vexa::forms
