// Turning groups of quadrilaterals into redaction-mark edit operations.
#include "automation/redact/marks.hpp"

namespace vexa::automation::redact {
namespace {

// The overlay text is written in white on a dark box and in black on a light
// one, so that it can be read once the marks are applied: the box's own colour
// would hide it.
annot::Rgb overlay_text_colour(const annot::Rgb& fill) {
  const double luminance = 0.2126 * fill[0] + 0.7152 * fill[1] + 0.0722 * fill[2];
  return luminance < 0.5 ? annot::Rgb{1, 1, 1} : annot::Rgb{0, 0, 0};
}

}  // namespace

std::vector<engine::EditOp> mark_operations(const std::vector<MarkGroup>& groups,
                                            const comments::CommentStyle& style, const std::string& author,
                                            const std::string& overlay_text) {
  std::vector<engine::EditOp> ops;
  ops.reserve(groups.size());
  for (const auto& [page, quads] : groups) {
    annot::NewComment request;
    if (style.fill) request.fill = annot::Rgb{style.fill->red, style.fill->green, style.fill->blue};
    if (style.border_color)
      request.border_colour =
          annot::Rgb{style.border_color->red, style.border_color->green, style.border_color->blue};
    request.fill_opacity = style.fill_opacity;
    request.text_opacity = style.text_opacity;
    request.colour = annot::Rgb{style.color.red, style.color.green, style.color.blue};
    request.opacity = style.opacity;
    request.width = style.line_width;
    request.border_shape = style.border_shape;
    request.author = author;
    annot::comment::OverlayStyle overlay;
    overlay.colour = overlay_text_colour(request.fill.value_or(annot::Rgb{0, 0, 0}));
    request.kind = annot::comment::Redaction{overlay, quads, overlay_text};
    request.page = page;
    ops.emplace_back(engine::EditOp::AddComment{std::move(request)});
  }
  return ops;
}

}  // namespace vexa::automation::redact
