// The widget side of a field property change: colours and border in /MK
// and /BS, the check mark in /MK /CA, a push button's caption, the
// rotation in /MK /R, a widget's rectangle, the default appearance strings
// that name font, size and text colour, and a list box's options, selection
// and top index. The new appearance streams are drawn afterwards by the
// field's redraw, not here.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "forms/author/changes.hpp"
#include "forms/fields/model.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::author {

// x0, y0, x1, y1 in PDF user space.
using Rect = std::array<double, 4>;

// The smallest side a widget may have, in points.
inline constexpr double kMinWidgetSide = 4;
// The widest border a complete look draws, in points.
inline constexpr double kMaxLookBorderWidth = 12;

// The rectangle turned a quarter about its centre (width and height
// exchanged); none when a coordinate is not finite or a side of the result
// would be below kMinWidgetSide.
std::optional<Rect> swap_rect_axes(const Rect& rect);

// The patch's colours (MK /BC, /BG) and border (BS /W, /S, /D) on one
// widget; an MK or BS held in an object of its own is changed there.
std::expected<void, FormError> apply_appearance_patch(cos::Document& document, ObjRef widget,
                                                      const AppearancePatch& patch);

// The complete look and the check style on every widget, and the new
// rectangle of one widget.
std::expected<void, FormError> apply_look_and_rect(cos::Document& document, std::span<const Widget> widgets,
                                                   std::string_view name, const FieldChanges& changes);

// What apply_rotation_and_caption found: whether the change is nothing but
// a caption, and the caption's widget.
struct CaptionOnly {
  bool only_caption = false;
  std::optional<std::uint64_t> widget;
  friend bool operator==(const CaptionOnly&, const CaptionOnly&) = default;
};

// With a complete look, the new DA on every separate widget that holds its
// own; the rotation of one widget (with `turned`, its rectangle turned
// about its centre when the axis changed); the caption of one widget.
std::expected<CaptionOnly, FormError> apply_rotation_and_caption(cos::Document& document, const Field& field,
                                                                 const FieldChanges& changes,
                                                                 std::string_view new_da,
                                                                 const std::optional<Rect>& turned);

// A choice field's items and selected indices after the change: the new
// options (each its own export value, nothing selected), else the field's
// /Opt items and the usable indices of its /I.
struct OptionsSelection {
  std::vector<FieldOption> items;
  std::vector<std::uint64_t> selected;
  friend bool operator==(const OptionsSelection&, const OptionsSelection&) = default;
};
OptionsSelection options_and_selection(const cos::Document& document, const Field& field,
                                       const FieldChanges& changes);

// Keeps the list box whose field object is `field_object` showing its new
// selection: /TI of the field, and of its separate widgets that hold one.
std::expected<void, FormError> refresh_list_top(cos::Document& document, ObjRef field_object,
                                                const Selection& selection);
// The same for a field the caller has read from the document as it is now.
std::expected<void, FormError> refresh_list_top(cos::Document& document, const Field& field,
                                                const Selection& selection);

}  // namespace vexa::forms::author

namespace vexa::forms::appearance {

// The most a patched DA's font size may be, and a complete look's.
inline constexpr double kMaxPatchedFontSize = 300;
inline constexpr double kMaxLookFontSize = 100;

// The DA with the patch's font, the size (when given) and the patch's text
// colour put in place of the string's own, or appended when it has none;
// the other tokens are kept.
std::string patch_da(std::string_view da, std::optional<double> size, const author::AppearancePatch& patch);

// "/{font} {size} Tf {r} {g} {b} rg".
std::string da_operator(author::FieldFont font, const author::Rgb& colour, double size);

}  // namespace vexa::forms::appearance
