// Backgrounds: a colour or a picture filling the displayed page behind its
// content, one Background mark per page.
//
// Many pages paint their own opaque white rectangle first, which would hide
// the background. On request that backdrop is switched off: its fill
// operator becomes "n" in a new copy of the content stream, whose
// dictionary records the change under /SVBackdrop, so that removing the
// background can switch it on again. A page-sized picture (a scan) is never
// changed; the background then stays hidden behind it.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "edit/marks/watermark.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit::apply {

struct BackgroundSpec {
  // Drawn instead of the colour when present.
  std::optional<Picture> picture;
  // Each clamped to 0..1 when written.
  std::array<double, 3> colour{1, 1, 1};
  // Clamped to 0..1; a value that is not finite counts as 1.
  double opacity = 1;
  // A picture's size relative to the largest size that fits the page.
  double scale = 1;
  // Switch the page's own opaque white backdrop off.
  bool replace_backdrop = true;
};

// Switches off the white fill the page paints as its backdrop, recording
// the change in a new copy of the content stream that holds it. Returns
// whether it did; a page without such a fill, or whose fill cannot be found
// again, is left as it is.
std::expected<bool, Error> neutralise_backdrop(cos::Document& document, const pages::PageEntry& page);

// Switches back on, in place of each record the page's content streams
// carry, the fill it recorded, when the stream has not changed before it
// and the fill would again be the page's backdrop: the content entry then
// points at the original stream again when that is still unchanged, or at
// a new stream with the fill restored. Records that do not pass stay.
// Returns the number of entries changed.
std::expected<std::size_t, Error> restore_backdrops(cos::Document& document, const pages::PageEntry& page);

// Fills the backgrounds of the pages (0-based indexes, in the order given).
// With `replace` the pages' earlier backgrounds are removed first (and
// their backdrops switched back on). Works on a copy: any error leaves the
// document as it was.
std::expected<void, Error> apply_background(cos::Document& document, std::span<const std::size_t> pages,
                                            const BackgroundSpec& spec, bool replace);

}  // namespace vexa::edit::apply
