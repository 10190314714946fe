// Whether an open document is fit for a printing press, checked without
// changing it: page boxes and the bleed past the trim, the resolution at
// which each image is drawn where it is placed, the output intents, fonts
// that are not embedded and the PDF/A-2b structural result, turned into
// findings with a severity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.hpp"
#include "preflight/pdfa.hpp"

namespace vexa::engine::review {

// Images drawn below this fail, below the second warn.
inline constexpr double kPrintMinPpi = 150;
inline constexpr double kPrintClosePpi = 300;
// A page with less bleed than this past its trim on a side is warned about.
inline constexpr double kMinBleedMm = 2.0;
// Strokes drawn thinner than this (points, after the page's matrices) may
// not hold on a press; a line width of 0 is the thinnest the device draws.
inline constexpr double kHairlinePoints = 0.25;
// The most content bytes read per page for the stroke and colour scan.
inline constexpr std::uint64_t kMaxScannedContent = 64u << 20;

struct Size2 {
  double width = 0;
  double height = 0;
};

struct PageBleed {
  // Left, bottom, right, top, in millimetres.
  double left = 0, bottom = 0, right = 0, top = 0;
  Size2 media, crop, trim, bleed;
  std::uint32_t page = 0;  // 1-based
  bool trim_set = false;
  bool bleed_set = false;
  // What the page's own content draws: strokes thinner than
  // kHairlinePoints, and device RGB colour (operators or images).
  std::uint64_t hairlines = 0;
  bool draws_rgb = false;
  double tightest() const;
};

struct ImageResolution {
  std::string name;
  double ppi = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  Size2 size_mm;
  std::uint32_t page = 0;  // 1-based
};

struct ReadinessFinding {
  std::string message;
  std::optional<std::uint32_t> page;  // 1-based
  std::string id;
  std::string severity;
};

struct PrintReadiness {
  std::vector<PageBleed> pages;
  std::vector<ImageResolution> images;
  std::vector<std::string> output_intents;
  std::vector<std::string> fonts_not_embedded;
  std::vector<preflight::PdfaFinding> pdfa_issues;
  std::vector<ReadinessFinding> findings;
  std::uint64_t resolution_unknown = 0;
};

// The names of the fonts the PDF/A findings say are not embedded.
std::vector<std::string> unembedded_fonts(const std::vector<preflight::PdfaFinding>& findings);

// Never fails: what cannot be read is left out or counted.
PrintReadiness print_readiness(const OpenDocument& document);

// The findings of a measured result, sorted: those without a page first,
// then by page, id and message.
std::vector<ReadinessFinding> readiness_findings(const PrintReadiness& result);

std::string print_readiness_text(const PrintReadiness& result);

}  // namespace vexa::engine::review
