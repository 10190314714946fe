// Extracting the text of one page: the capture device run by the
// interpreter, then the page text assembly.
#pragma once
#include <cstddef>
#include <expected>
#include <string>

#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"

namespace vexa::render::mupdf {
struct Context;
struct Doc;
}  // namespace vexa::render::mupdf

namespace vexa::render::text {

// The document as the interpreter parsed it.
struct PageSource {
  mupdf::Context* context = nullptr;
  mupdf::Doc* doc = nullptr;
  std::size_t page_count = 0;
};

// The displayed size (W x H) of a page and the view transform's page area,
// computed from its boxes, UserUnit and rotation.
struct PageFrame {
  float width = 0;
  float height = 0;
};
PageFrame page_frame(const double media[4], const double crop[4], float user_unit, int quarter_turns);

// The page's text in reading order, or an error text ("the page could not
// be read", the mixed replacement-span failure, a cancelled run). A failure
// inside extraction that is not one of these escapes as an exception for
// the caller's failure boundary.
std::expected<PageText, std::string> extract_page(const PageSource& pages, std::size_t page,
                                                  const InterpreterSettings& settings,
                                                  const TextExclusions& exclusions,
                                                  JobControl* control = nullptr);

}  // namespace vexa::render::text
