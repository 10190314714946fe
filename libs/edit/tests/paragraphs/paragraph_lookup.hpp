// Finding a page's runs and the paragraph that holds a run, for the tests
// that edit paragraphs of made pages (header only).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"

namespace vexa::edit::paragraph_lookup {

// The runs of page 1; none (with a failure) when they cannot be listed.
inline std::vector<PageTextRun> runs_of(const cos::Document& doc) {
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value()) << runs.error().fmt();
  return runs ? std::move(*runs) : std::vector<PageTextRun>{};
}

// The paragraph (0-based) of page 1 holding the run whose text starts with
// `start`.
inline std::uint64_t paragraph_of(const cos::Document& doc, std::string_view start) {
  const std::vector<PageTextRun> runs = runs_of(doc);
  auto blocks = page_paragraphs(doc, 0);
  EXPECT_TRUE(blocks.has_value());
  for (std::uint64_t i = 0; blocks && i < blocks->size(); ++i) {
    for (const std::uint64_t line : (*blocks)[i].lines) {
      if (line < runs.size() && runs[line].text.starts_with(start)) return i;
    }
  }
  ADD_FAILURE() << "no paragraph starts a run with " << start;
  return 0;
}

}  // namespace vexa::edit::paragraph_lookup
