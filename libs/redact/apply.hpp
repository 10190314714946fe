// Applying redaction marks: on a copy of the document that replaces it
// only when every step succeeded, the content, images, annotations,
// fields and tags under the marks are removed and the overlays drawn; the
// result is written in full with a fresh /ID. A page tree too large to walk
// refuses the apply. Pattern inspection always runs on the marked pages.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "redact/error.hpp"

namespace vexa::redact {

struct Applied {
  // The overlay streams placed.
  std::vector<cos::ObjectId> overlays;
  // The notices of taking the XFA out.
  std::vector<std::string> notices;
  // The pages (0-based, ascending) where a picture under a mark was
  // blanked there, and where one was taken out whole.
  std::vector<std::size_t> blanked_picture_pages;
  std::vector<std::size_t> removed_picture_pages;
};

// `pages` are 0-based; none means every page. An XFA removal that fails is
// reported as an edit error with its text.
Result<Applied> apply_marks(cos::Document& document, std::optional<std::span<const std::size_t>> pages);

}  // namespace vexa::redact
