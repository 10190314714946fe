// The usage rights of a document: the catalog's /Perms entries (UR3, and
// the older UR) that a reader application checks before it enables saving
// a filled form, commenting and the like. They are signed by the maker of
// the application that granted them, not by anyone who signed the
// document: they are no signature of the document, and a layout of the form
// voids them (the conversion to a static form removes them). A document is
// signed only by a signature field's value or by a certification (/Perms
// /DocMDP).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace vexa::xfa {

inline constexpr std::array<std::string_view, 2> kUsageRightsKeys{"UR3", "UR"};

// Whether a /Perms key names usage rights.
constexpr bool is_usage_rights(std::string_view perms_key) {
  return std::ranges::find(kUsageRightsKeys, perms_key) != kUsageRightsKeys.end();
}

}  // namespace vexa::xfa
