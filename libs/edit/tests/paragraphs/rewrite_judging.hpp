// Steps shared by the paragraph rewrite tests that judge a page as pdftotext
// reads it: rewrite the paragraph of the page's first run, then compare the
// words after the edit with the words before (header only).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/page_text_runs.hpp"
#include "pdftotext_words.hpp"

namespace vexa::edit::text::rewrite::judging {

using shown_words::Word;

// The words of a text, split at white space.
inline std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Rewrites the paragraph that holds the first run of page 1.
inline std::expected<std::optional<std::string>, Error> rewrite_paragraph_of_first_run(
    cos::Document& doc, std::string_view text) {
  auto runs = page_text_runs(doc, 0);
  if (!runs) return std::unexpected(runs.error());
  auto blocks = page_paragraphs(doc, 0);
  if (!blocks) return std::unexpected(blocks.error());
  std::uint64_t index = 0;
  for (std::uint64_t i = 0; i < blocks->size(); ++i) {
    if (std::ranges::find((*blocks)[i].lines, 0u) != (*blocks)[i].lines.end()) index = i;
  }
  return rewrite_paragraphs(doc, 0, std::move(*runs), index, text, {});
}

// Where the rewritten paragraph may draw: between `left` and `right`, above
// `rows_end` (pdftotext's y from the top); the words below it are the rest of
// the page and must not move.
struct ParagraphBox {
  double left = 0;
  double right = 0;
  double rows_end = 150;
};

// Judges the words pdftotext reads after a rewrite and answers the words of
// the paragraph in reading order. Words below the paragraph stay where they
// were; the paragraph's words stay inside its box; a word `widths` holds is
// drawn at its old width within `tolerance`, unless `may_differ` says that
// word may be a new one set as its neighbours are.
inline std::vector<std::string> judge_rewritten(
    const std::vector<Word>& before, const std::vector<Word>& after, const ParagraphBox& box,
    const std::map<std::string, double>& widths, double tolerance,
    const std::function<bool(const std::string&)>& may_differ = {}) {
  std::vector<std::string> read;
  for (const Word& w : after) {
    if (w.y0 > box.rows_end) {
      const auto old = std::ranges::find_if(
          before, [&](const Word& b) { return b.y0 > box.rows_end && b.text == w.text; });
      EXPECT_NE(old, before.end()) << w.text;
      if (old == before.end()) continue;
      EXPECT_NEAR(w.x0, old->x0, 0.1) << w.text;
      EXPECT_NEAR(w.x1, old->x1, 0.1) << w.text;
      continue;
    }
    read.push_back(w.text);
    EXPECT_GE(w.x0, box.left) << w.text;
    EXPECT_LE(w.x1, box.right) << w.text;
    const auto old = widths.find(w.text);
    if (old == widths.end() || (may_differ && may_differ(w.text))) continue;
    EXPECT_NEAR((w.x1 - w.x0) / old->second, 1.0, tolerance) << w.text;
  }
  return read;
}

}  // namespace vexa::edit::text::rewrite::judging
