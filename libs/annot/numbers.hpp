// Numbers as the annotation code writes them into content streams and DA
// strings, and deep copies of values.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// The text of a number in appearance content and DA strings: three decimals
// at most, trailing zeros and a trailing point removed; magnitudes below
// 0.0005 and "-0" are written "0", and so is a value that is not finite.
std::string fmt_number(double value);

// A coordinate of a comment's geometry (its rectangle, points, insets) as it
// is stored: to thousandths of a point, as appearance content is written.
// Tool coordinates reach user space through single-precision arithmetic,
// whose last bits are not stored (212, not 211.99998474121094). A value that
// is not finite, or too large to have thousandths, is kept as it is; "-0"
// becomes 0.
cos::Object geometry_number(double value);

// Deep copies: arrays and dictionaries element by element; a stream keeps
// sharing its data.
cos::Object clone_object(const cos::Object& value);
cos::Dictionary clone_dict(const cos::Dictionary& dict);
cos::Array clone_objects(std::span<const cos::Object> values);
// A copy of the document that shares its source bytes and caches and copies
// its table of changed objects: what is stored into the copy never reaches
// the document it was taken from.
cos::Document clone_document(const cos::Document& document);

}  // namespace vexa::annot
