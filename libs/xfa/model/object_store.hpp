// The object store operations of the XFA writers: whole objects added,
// stored and replaced, an annotation's Rect and the catalog's AcroForm entry
// changed.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "cos/document.hpp"

namespace vexa::xfa {

// Stores the object under the document's next free number, generation 0.
std::uint32_t add_object(cos::Document& document, cos::Object object);

// Stores the object under (number, generation), in place of what was there;
// the next free number stays above it.
void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object object);

// Stores the object in place of the existing object (number, generation),
// as a replacement of the file's own object where the file holds it;
// Missing when the document has no such object.
std::expected<void, cos::Error> replace_object(cos::Document& document, std::uint32_t number,
                                               std::uint16_t generation, cos::Object object);

// Sets the Rect entry (x0, y0, x1, y1 as reals) of the annotation stored
// under (number, 0) and stores it back in its place; the other entries keep
// their order. NotDictionary when that object is not a dictionary or a
// stream; Missing when the document has no such object.
std::expected<void, cos::Error> set_rect(cos::Document& document, std::uint32_t number,
                                         const std::array<double, 4>& rect);

// Sets the AcroForm entry of the dictionary stored under (number,
// generation), normally the catalog, and stores it back in its place.
// NotDictionary when that object is not a dictionary or a stream; Missing
// when the document has no such object.
std::expected<void, cos::Error> set_acroform(cos::Document& document, std::uint32_t number,
                                             std::uint16_t generation, cos::Dictionary acroform);

}  // namespace vexa::xfa
