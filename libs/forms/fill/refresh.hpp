// Drawing a field's widgets again after its value changed: the new normal
// appearance of every widget of a text field, combo box or list box (the
// text its format script makes of the value, else the value under its
// native format), merged into the widget's /AP with /AS dropped and the
// first character the standard fonts could not draw recorded; viewers are
// asked to redraw the form when such a character occurs. Also the top
// index that keeps a list box's selected items in view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fill/script_host.hpp"

namespace vexa::forms {

namespace appearance {
class LoadedFonts;
}

// Draws every widget of the field showing the value texts. A single value
// of a text field or combo box with a custom format script is shown as the
// host's Format run makes it; when that text holds a character the fonts
// cannot draw, the host's run with its default settings (try_run) gives a
// second text, used when it draws completely. Scripts run at most twice
// per call. The first failure to store ends the call; widgets drawn before
// it stay drawn. A change that draws many fields hands in one memo of the
// fonts loaded for all of them.
std::expected<void, FormError> refresh_field_appearance(cos::Document& document, const Field& field,
                                                        std::span<const std::string> values,
                                                        ScriptHost& host,
                                                        appearance::LoadedFonts* fonts = nullptr);

// Sets /NeedAppearances true in the form dictionary, unless it is already
// true or the document declares PDF/A; nothing without a catalog reference
// holding /AcroForm as a dictionary or a reference.
std::expected<void, FormError> request_viewer_redraw(cos::Document& document);

// Gives the field's separate widget objects that hold /TI the top index
// that keeps the selection in view; other widgets are left alone.
std::expected<void, FormError> set_widget_top_index(cos::Document& document, const Field& field,
                                                    std::span<const std::uint64_t> selected,
                                                    std::size_t option_count);

namespace appearance {

// The rows a list box widget shows at most.
inline constexpr std::uint64_t kMaxListRows = 10'000;

struct TopIndex {
  std::uint64_t old_index = 0;
  std::uint64_t new_index = 0;
  friend bool operator==(const TopIndex&, const TopIndex&) = default;
};

// The list box widget's top index before and after selecting the option
// indices (ascending): unchanged while the selection is in view, else the
// first selected row, or the row that brings the last one to the bottom;
// then kept within the options. None for a widget without a list layout.
std::optional<TopIndex> list_top_index(const Widget& widget, std::span<const std::uint64_t> selected,
                                       std::size_t option_count);

}  // namespace appearance
}  // namespace vexa::forms
