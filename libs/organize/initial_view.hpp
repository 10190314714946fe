// How a document opens in a viewer: the page mode and layout, the language,
// the viewer preferences flags and the open destination (page and zoom),
// read from the catalog into one record and written back from one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "cos/document.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// The magnification the document opens with.
enum class Zoom : std::uint8_t {
  Default = 0,     // no open destination, or a view not shown here: the viewer decides
  ActualSize = 1,  // XYZ with zoom 1
  FitPage = 2,     // Fit
  FitWidth = 3,    // FitH
  FitHeight = 4,   // FitV
  FitVisible = 5,  // FitB (FitBH and FitBV read as this too)
  Percent = 6,     // XYZ with another zoom
};

// The side panel shown when the document opens (each written as the PDF
// name of the same letters).
enum class PageMode : std::uint8_t {
  Default = 0,
  UseOutlines = 1,
  UseThumbs = 2,
  UseAttachments = 3,
  UseOC = 4
};

enum class PageLayout : std::uint8_t {
  Default = 0,
  SinglePage = 1,
  OneColumn = 2,
  TwoPageLeft = 3,
  TwoColumnLeft = 4,
  TwoPageRight = 5,
  TwoColumnRight = 6,
};

struct InitialView {
  Zoom zoom = Zoom::Default;
  // The magnification in percent when zoom is Percent.
  double zoom_percent = 0;
  std::optional<std::string> language;
  // 0-based index of the page shown first.
  std::uint64_t open_page = 0;
  bool fit_window = false;
  bool center_window = false;
  bool full_screen = false;
  bool display_title = false;
  bool hide_menubar = false;
  bool hide_toolbar = false;
  bool hide_window_ui = false;
  bool right_to_left = false;
  PageMode page_mode = PageMode::Default;
  // Read only: the panel after leaving full-screen mode; never written.
  PageMode non_full_screen_page_mode = PageMode::Default;
  PageLayout page_layout = PageLayout::Default;

  friend bool operator==(const InitialView&, const InitialView&) = default;
};

// The document's initial view; never fails (unreadable entries read as
// their defaults).
InitialView read_viewer_preferences(const cos::Document& document);

// Writes the record into the catalog. Entries equal to the defaults are
// removed; other viewer preferences keys are kept; an open action that is
// not a go-to is replaced only when the open page or zoom changes.
std::expected<void, Error> set_viewer_preferences(cos::Document& document, const InitialView& view);

}  // namespace vexa::organize
