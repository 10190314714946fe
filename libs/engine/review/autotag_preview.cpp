// The autotag preview: one size rule makes short, single-line text blocks
// clearly larger than the page's body text headings; every other usable
// block is a paragraph. The body size is the lower median of the blocks'
// font sizes, so a few large headings do not move it.
#include "engine/review/autotag_preview.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cos/utf8.hpp"
#include "edit/images/images.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "engine/page_lists.hpp"

namespace vexa::engine::review {

namespace {

// A heading is larger than the body size by more than this factor.
constexpr double kPreviewHeadingFactor = 1.35;
// The body size of a page without a usable size.
constexpr double kPreviewDefaultBodySize = 12;

// Characters (Unicode scalar values) of UTF-8 text: the bytes that are no
// continuation bytes.
std::size_t preview_char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The byte length of the first `limit` characters.
std::size_t preview_char_prefix(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) return i;
      ++chars;
    }
  }
  return text.size();
}

bool preview_usable_size(double size) { return std::isfinite(size) && size > 0; }

}  // namespace

std::expected<AutotagPreview, std::string> accessibility_review(const OpenDocument& document, std::uint64_t page) {
  if (page >= document.page_count()) return std::unexpected(fmt::format("page {} is outside the document", page + 1));
  if (!document.object_model) return std::unexpected(std::string("the document can't be read"));
  const cos::Document& model = *document.object_model;

  AutotagPreview preview;
  if (auto root = model.trailer.get("Root")) {
    if (auto catalog = model.resolve_dictionary(*root)) preview.existing_structure = catalog->contains("StructTreeRoot");
  }

  // Through the open document's cache of the page read last: the text
  // tools that follow a preview ask for the same page.
  auto shared = cached_text_blocks(document, page);
  if (!shared) return std::unexpected(shared.error().fmt());
  const std::vector<edit::TextBlock>* blocks = shared->get();
  if (blocks->size() > kMaxPreviewBlocks) {
    return std::unexpected(
        fmt::format("page {} has too many text blocks to preview (maximum {})", page + 1, kMaxPreviewBlocks));
  }

  std::vector<double> sizes;
  for (const edit::TextBlock& block : *blocks) {
    if (preview_usable_size(block.size)) sizes.push_back(block.size);
  }
  std::sort(sizes.begin(), sizes.end());
  const double body = sizes.empty() ? kPreviewDefaultBodySize : sizes[(sizes.size() - 1) / 2];

  for (const edit::TextBlock& block : *blocks) {
    const auto& r = block.rect;
    const bool finite_box = std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
    if (cos::trim_white_space(block.text).empty() || !finite_box || !preview_usable_size(block.size)) {
      ++preview.unclassified_text_blocks;
      continue;
    }
    TagCandidate candidate;
    const std::size_t chars = preview_char_count(block.text);
    candidate.text = block.text.substr(0, preview_char_prefix(block.text, kMaxCandidateChars));
    candidate.text_truncated = chars > kMaxCandidateChars;
    const bool heading = block.rows.size() == 1 && chars <= kMaxHeadingChars && block.size > body * kPreviewHeadingFactor;
    candidate.role = heading ? "H1" : "P";
    candidate.reason = heading ? "short, single-line text larger than the page body"
                               : "visible text block; semantic role needs review";
    candidate.x0 = r[0];
    candidate.y0 = r[1];
    candidate.x1 = r[2];
    candidate.y1 = r[3];
    candidate.font_size = block.size;
    candidate.bold = block.bold;
    preview.candidates.push_back(std::move(candidate));
  }

  if (auto images = edit::images::list_page_images(model, static_cast<std::size_t>(page)))
    preview.unclassified_images = images->size();
  return preview;
}

}  // namespace vexa::engine::review
