// The records the engine's recognition passes around: a word placed on a
// page and what recognising one page produced.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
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

// The options of one recognition job, as the tools and the tables run set
// them. `region` is in pixels of the page raster at the page's raster scale
// (raster_scale), from the top-left of the displayed page.
struct OcrOptions {
  std::string language = "ru";
  // False when the caller named no language and took the default one.
  bool language_named = true;
  std::optional<std::array<float, 4>> region;
  float dpi = 300.0F;
  // Multiplies the render scale; clamped to 1..4 where it is used.
  float oversample = 1.0F;
  // Words whose confidence is present and at most this (percent) are
  // low-confidence words in the summaries; recognition does not read it.
  float threshold = 60.0F;
  bool skip_text_pages = true;
  bool hide_comments = false;
  bool skip_text_files = false;
  bool force_ocr = false;
  bool keep_words_over_text = false;
  bool upsample_low_res = false;
  bool auto_rotate = false;
  bool deskew = false;
  bool denoise = false;
  bool binarize = false;
  bool ppocr_det = false;
  // The words will be written as visible (editable) text.
  bool editable = false;
  friend bool operator==(const OcrOptions&, const OcrOptions&) = default;
};

// What identifies the state of the open document a recognition started
// from: the document's shared bytes (the same buffer, not equal content),
// its id, page count and the revision count of its object model (0 without
// one); and its edit counter, which catches an edit undone again (the
// rebuilt bytes may then be the very buffer the stamp holds).
struct ReviewStamp {
  cos::SharedBuffer bytes;
  std::uint64_t doc = 0;
  std::uint64_t page_count = 0;
  std::uint64_t revisions = 0;
  std::uint64_t edits = 0;
};

}  // namespace vexa::engine::ocr
