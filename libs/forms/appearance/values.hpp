// Small lookups the appearance builders share: a key's value with references
// followed, a text string's text, the form dictionary of the catalog, and names
// written as content writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/object_access.hpp"

namespace vexa::forms::appearance::detail {

using forms::detail::dict_of;

// The value under the key with references followed; null when absent.
cos::ObjectPtr resolved(const cos::Document& document, const cos::Dictionary& dict, std::string_view key);

// The decoded text of the key's value when it resolves to a string.
std::optional<std::string> text_string(const cos::Document& document, const cos::Dictionary& dict,
                                       std::string_view key);

// The catalog's AcroForm dictionary when the trailer's Root is a reference
// to a dictionary whose AcroForm resolves to a dictionary: forms::acroform
// without copying it (a form of many fields has a long /Fields array), for
// lookups made once per widget. The holders keep `dict` alive.
struct FormDictionary {
  cos::ObjectPtr catalog;
  cos::ObjectPtr form;
  const cos::Dictionary* dict = nullptr;
};
FormDictionary acroform_dict(const cos::Document& document);

// A name as content writes it: a slash, then the bytes with delimiters,
// white space, '#' and bytes outside the printable range escaped as #XX.
std::string name_token(std::string_view bytes);

// A number written with exactly `decimals` decimals; anything not finite as 0.
std::string fixed_number(double x, int decimals);

}  // namespace vexa::forms::appearance::detail
