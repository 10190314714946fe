// Changing one property of a packet that is not well-formed XML, by
// searching its text: the property's elements and attributes are found by
// their qualified name as written, and only they are changed; every other
// byte of the packet stays as it was.
#pragma once

#include <string_view>

#include "organize/xmp.hpp"

namespace vexa::organize {

// The packet with the property set to the value (empty: removed), found as
// an element or an attribute: the first occurrence takes the value, the
// others go. A change that cannot be made in the text alone (a property
// that would have to be added, an array or alternative written as an
// attribute, an element that is not closed or holds one of its own name)
// leaves the text alone and is reported as left unchanged; so is a result
// larger than kMaxXmpBytes. Occurrences inside comments, CDATA sections and
// processing instructions are not the property's and are never changed.
XmpChange change_xmp_text(std::string_view text, const XmpProperty& property, std::string_view value);

}  // namespace vexa::organize
