// Merging structurally equal resources (fonts, images, colour spaces, ...)
// of one document so that each is stored once.
#pragma once

#include <cstddef>
#include <span>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::organize::dedupe {

// Merges the listed objects that equal an earlier candidate; with
// `include_existing`, every other object of the document is a candidate to
// keep but is never merged away or rewritten. Returns how many objects were
// merged away (their numbers become free). Never fails.
std::size_t dedupe_resources(cos::Document& document, std::span<const cos::ObjectId> ids,
                             bool include_existing);

}  // namespace vexa::organize::dedupe
