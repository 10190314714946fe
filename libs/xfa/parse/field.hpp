// The reader of field elements.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xfa/model/field.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// Items kept per list; a longer list is reported while the notices are
// fewer than kMaxItemNotes.
inline constexpr std::size_t kMaxItems = 1000;
inline constexpr std::size_t kMaxItemNotes = 100;

Field field(const xml::Node& element, std::vector<std::string>& notes);
// Whether an items element is the saved list: save="1", or else presence="hidden".
bool hidden_or_saved(const xml::Node& element);

}  // namespace vexa::xfa::parse
