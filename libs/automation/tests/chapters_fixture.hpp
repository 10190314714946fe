// A small document of headings and body text for the tools that read text
// styles and make bookmarks from them.
#pragma once

#include <string>

#include "testing/styled_pages.hpp"

namespace vexa::automation::test_support {

// Three pages: chapters in 20-point Helvetica-Bold, sections in 14-point
// Helvetica-Bold, body text in 11-point Helvetica.
inline std::string chapters_pdf() {
  return testing::styled_pages({
      {{"Helvetica-Bold", 20, 72, 720, "Chapter 1"},
       {"Helvetica", 11, 72, 690, "Some body text"},
       {"Helvetica-Bold", 14, 72, 650, "Section 1.1"},
       {"Helvetica", 11, 72, 630, "More body text"},
       {"Helvetica-Bold", 14, 72, 600, "Section 1.2"}},
      {{"Helvetica", 11, 72, 720, "Body on page two"}},
      {{"Helvetica-Bold", 20, 72, 720, "Chapter 2"}, {"Helvetica-Bold", 14, 72, 680, "Section 2.1"}},
  });
}

}  // namespace vexa::automation::test_support
