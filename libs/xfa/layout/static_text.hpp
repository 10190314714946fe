// Static text of the layout: typefaces mapped to the standard families,
// values drawn into boxes (shrunk when they don't fit) and runs placed as
// items with their underlines.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "xfa/errors.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/layout/text.hpp"
#include "xfa/style.hpp"
#include "xfa/model/value.hpp"

namespace vexa::xfa::layout {

// The standard family of a typeface name.
Family typeface_family(std::string_view typeface);

// The font of a piece of static text: each member the node's font leaves
// unspecified comes from the style; size kept to 1..300, horizontal scale
// to 0.01..10.
TextFont text_font(const Font& font, const Style& style);

// The paragraph settings of a style.
ParaSettings para_settings(const Style& style);

// The resolver of field references for the current page of the run.
EmbeddedResolver page_value_resolver(const LayoutState& state);

// Draws a text or rich value into the box, shrunk (down to 0.7) when it
// does not fit; other values draw nothing.
std::expected<void, XfaError> draw_value(LayoutState& state, const Value& value, const Rect& box,
                                         const TextFont& font, const Style& style);

// Places the runs in order, each underline first; blank runs place no text.
std::expected<void, XfaError> push_runs(LayoutState& state, std::span<const TextRun> runs);

}  // namespace vexa::xfa::layout
