// The writers through which the form code changes a document. Each one
// fetches one indirect object, copies it, changes a few keys of the copy's
// dictionary (a stream keeps its data) and stores the copy under the same
// number and generation; the object itself is never changed in place. An
// object that is neither a dictionary nor a stream (an absent one reads as
// Null) fails with the object layer's NotDictionary for the id given, and
// leaves the document as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"
#include "forms/model.hpp"

namespace vexa::forms {

using WriteResult = std::expected<void, cos::Error>;

// ---- The object store ----

// Stores `value` as the new content of an existing object; Missing when
// the document has no object with this number and generation.
WriteResult replace_object(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                           cos::Object value);
// Stores `value` as a new object under the next free number, generation 0.
std::uint32_t add_object(cos::Document& document, cos::Object value);
// Stores `value` under this number and generation, whether or not the
// object exists; raises the document's object-number bound past it.
void set_object(cos::Document& document, std::uint32_t number, std::uint16_t generation, cos::Object value);

// Sets a key: an existing key keeps its place, a new one is appended.
void dict_set(cos::Dictionary& dict, std::string_view key, cos::Object value);
// Sets a key to a literal string of these bytes.
void dict_set_str(cos::Dictionary& dict, std::string_view key, std::string bytes);

// The common pattern of the writers: fetch the object, copy it, let `change`
// edit the copy's dictionary, store the copy.
WriteResult edit_dictionary(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                            const std::function<void(cos::Dictionary&)>& change);

// ---- Page writers ----

// Sets the page's /Annots to a direct array of the items.
WriteResult store_annots(cos::Document& document, ObjRef page, std::vector<cos::Object> items);
// Removes the page's /Tabs (the page is stored all the same).
WriteResult remove_page_tabs(cos::Document& document, ObjRef page);

}  // namespace vexa::forms
