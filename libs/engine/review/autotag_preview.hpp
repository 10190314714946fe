// Proposed structure tags for the visible text of one page: headings and
// paragraphs, each to be reviewed by a person; nothing is changed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/session.hpp"

namespace vexa::engine::review {

struct TagCandidate {
  // The first 512 characters of the block's text, unchanged.
  std::string text;
  bool text_truncated = false;
  std::string role;    // "H1" or "P"
  std::string reason;  // why the role was chosen
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // PDF user space
  double font_size = 0;
  bool bold = false;
};

struct AutotagPreview {
  std::vector<TagCandidate> candidates;
  std::uint64_t unclassified_text_blocks = 0;
  std::uint64_t unclassified_images = 0;
  bool existing_structure = false;
};

inline constexpr std::size_t kMaxPreviewBlocks = 2048;
inline constexpr std::size_t kMaxCandidateChars = 512;
inline constexpr std::size_t kMaxHeadingChars = 120;

// `page` is 0-based; the error is the finished message.
std::expected<AutotagPreview, std::string> accessibility_review(const OpenDocument& document, std::uint64_t page);

}  // namespace vexa::engine::review
