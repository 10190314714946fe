// The records the engine's recognition passes around: a word placed on a
// page and what recognising one page produced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/text_layer.hpp"

namespace vexa::engine::ocr {

// A recognised word placed on a page, in PDF user space (see
// vexa::ocr::PageWord: the text layer writers take the same record).
using PageWord = ::vexa::ocr::PageWord;

// What recognising one page produced: its words, line by line and within
// a line in word order; notes to show with the page's result; why the page
// has no words (skipped, or a failure), in which case it has none; the
// 0-based page index; and the recognised words left out because they lie
// on the page's existing text.
struct PageOutcome {
  std::vector<PageWord> words;
  std::vector<std::string> notes;
  std::optional<std::string> message;
  std::uint64_t page = 0;
  std::uint64_t already_on_page = 0;
  friend bool operator==(const PageOutcome&, const PageOutcome&) = default;
};

}  // namespace vexa::engine::ocr
