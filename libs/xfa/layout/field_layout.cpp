/*
 * Turns one laid-out field into page items: its border, its caption, any picture or static text,
 * and usually an interactive widget at the end. layout_field drives the work: it cuts the given
 * box down by the margin, the caption and the widget margin, finds the field's data by its path,
 * and then branches on the UI kind. Values from the data come before the template's own. Items,
 * notices, used field names and the field count gather in the LayoutState handed through the
 * calls, so the order of the steps is the order in which items are pushed. A failed push comes
 * back as an XfaError and ends the field at once.
 */
#include "xfa/layout/field_layout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "xfa/base64.hpp"
#include "xfa/data/bound_items.hpp"
#include "xfa/data/dates/pictures.hpp"
#include "xfa/data/values/binding.hpp"
#include "xfa/model/field_text.hpp"
#include "xfa/images.hpp"
#include "xfa/layout/measure.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/layout/static_text.hpp"
#include "xfa/layout/text.hpp"
#include "xfa/messages.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::layout {

namespace {

// A caption beside its field takes at most this share of the width.
constexpr double kMaxSideCaptionShare = 0.6;
// Room beside a caption's text.
constexpr double kCaptionPadding = 2;
// Text too long for its page is inset by this much from its box.
constexpr double kLongTextInset = 2;
// The stroke widths of borders drawn as items and of widget borders.
constexpr double kMinStroke = 0.1;
constexpr double kMaxItemStroke = 20;
constexpr double kMaxWidgetStroke = 12;
// The stroke width recorded when a widget border has no visible edge.
constexpr double kNoEdgeWidth = 0.5;
// Relief strokes (raised, lowered, etched, embossed) are drawn grey.
constexpr Color kReliefGrey{0.55, 0.55, 0.55};
constexpr Color kWhite{1, 1, 1};

// Margins wider than the box give a zero side, not a negative one, though the origin still moves
// by the full left and top margin: width 10 with margins 6 and 6 gives width 0 at x + 6. A NaN
// height stays NaN, because std::max returns its first argument when the comparison is false.
Rect inset(const Rect& box, const Margin& margin) {
  return {box.x + margin.left, box.y + margin.top, std::max(box.w - margin.left - margin.right, 0.0),
          std::max(box.h - margin.top - margin.bottom, 0.0)};
}

// A thickness of zero, below zero or NaN fails the last test, so callers can clamp the thickness
// of a visible edge without checking it again.
bool edge_visible(const Border& border, const Edge& edge) {
  return border.presence == Presence::Visible && edge.presence == Presence::Visible && edge.thickness > 0;
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

// Blank text becomes none, not an empty string, so that a caller can test for it like a missing
// value.
std::optional<std::string> non_blank_trimmed(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A caption whose value shows nothing: no value, a blank text, or rich
// text whose runs are all blank and refer to no field.
bool caption_is_empty(const Value& value) {
  if (value.kind() == ValueKind::None) return true;
  if (const std::string* text = value.text()) return is_blank(*text);
  if (const auto* rich = value.rich()) {
    for (const RichParagraph& paragraph : *rich) {
      for (const RichRun& run : paragraph.runs) {
        // A run that refers to a field counts as content even when its own text is blank.
        if (run.embed || !is_blank(run.text)) return false;
      }
    }
    return true;
  }
  // A value of some other kind, such as a picture, counts as content.
  return false;
}

// Whether the text, without its spaces, still holds a semicolon or a line
// feed: more than one statement.
bool holds_several_statements(std::string_view text) {
  return text.find(';') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

// Looks for a few known calls inside a single statement and turns them into built-in actions;
// other scripts are kept to be run. The tests go in order and the first match wins, so a statement
// holding both resetData and host.print resets the form.
std::optional<ButtonAction> script_action(const std::string& script) {
  // The end is stripped first, so that "resetData();" still counts as one statement. Spaces
  // between trailing semicolons are not stripped: "a; ;" keeps its inner semicolon and counts as
  // several.
  std::string_view text = trim(script);
  while (!text.empty() && text.back() == ';') text.remove_suffix(1);
  // Taken after the stripping, so a script of nothing but semicolons gives no action.
  const bool empty = text.empty();
  const auto run_script = [&]() -> std::optional<ButtonAction> {
    if (empty) return std::nullopt;
    // The action carries the script as it was written, not the stripped view used for matching.
    return ButtonAction{ButtonAction::Kind::RunScript, script};
  };
  if (holds_several_statements(text)) return run_script();
  const auto contains = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (contains("resetData")) return ButtonAction{ButtonAction::Kind::ResetForm, {}};
  if (contains("host.print") || contains("execMenuItem(\"Print\")")) {
    return ButtonAction{ButtonAction::Kind::Print, {}};
  }
  if (contains("SaveAs") || contains("execMenuItem(\"Save\")"))
    return ButtonAction{ButtonAction::Kind::SaveAs, {}};
  constexpr std::string_view kLaunch = "launchURL(";
  if (const std::size_t at = text.find(kLaunch); at != std::string_view::npos) {
    const std::string_view rest = text.substr(at + kLaunch.size());
    // The address is the first quoted literal after the bracket, closed by the same kind of quote
    // that opened it. For rest = "page", true) with its quotes, open is 0 and close is 5, so the
    // four characters between are taken. A call without a complete literal gives no action at all,
    // not a script to run.
    const std::size_t open = rest.find_first_of("\"'");
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = rest.find(rest[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return ButtonAction{ButtonAction::Kind::LaunchUrl, std::string(rest.substr(open + 1, close - open - 1))};
  }
  return run_script();
}

// The name of a field with every control character dropped, dots made
// underscores, trimmed; "field" when nothing is left.
std::string clean_field_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Compared as unsigned, since a plain char may be negative for UTF-8 bytes of 0x80 and above,
    // which would then pass for control characters.
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 32 || byte == 127) continue;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      // Both bytes are skipped together, so no stray half of a character is left. C2 A0 and above
      // are ordinary characters and stay.
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += byte == '.' ? '_' : static_cast<char>(byte);
  }
  // Trimmed last, because dropping control characters can leave spaces at the ends.
  std::string trimmed(trim(out));
  if (trimmed.empty()) return std::string(msg::kUnnamedField);
  return trimmed;
}

// The side of a check box in its value box.
double check_side(const Field& field, const Rect& box) {
  // The smallest of the wanted size and the two box sides, with a box side below 1 counted as 1. A
  // size of 10 in a box of 100 by 6 gives 6; in an empty box it gives 1, so the result can be
  // larger than the box.
  const double size = field.check_size.value_or(kDefaultCheckSize);
  return std::min({size, std::max(box.w, 1.0), std::max(box.h, 1.0)});
}

// A picture to place, and its content type.
struct Picture {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  // Empty for a picture that comes from the form data, where the format was recognised from the
  // bytes.
  std::string content_type;
};

// The data value at a template path as the data holds it, its spaces
// included (so that writing the field back leaves the data as it was);
// none when there is none or it is blank.
std::optional<std::string> field_data_text(LayoutState& state, std::string_view path) {
  std::optional<std::string> text = field_data_value(state, path);
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

// Written out because std::isspace depends on the locale and must not be given a negative char.
bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The picture an image field's data node holds, as Base64 text; none, with
// a notice when the text is there but unusable.
std::optional<Picture> data_picture(LayoutState& state, const Field& field, std::string_view path) {
  if (state.data == nullptr) return std::nullopt;
  const DataNode* node = field_data_node(state, path);
  if (node == nullptr) return std::nullopt;
  const std::string& text = node->text;
  // Count before copying: a picture above the limit is refused without
  // building its text again or decoding it.
  const auto length = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_ascii_space(c); }));
  // A node holding nothing but spaces counts as no picture and raises no notice; the caller then
  // falls back to the template's picture.
  if (length == 0) return std::nullopt;
  const std::string_view label =
      field.common.name ? std::string_view(*field.common.name) : msg::kUnnamedImageField;
  // The limit is on characters without spaces, so line breaks in the Base64 text do not count. A
  // text exactly at the limit is refused too.
  if (length >= kMaxDataPictureChars) {
    add_notice(state, msg::data_picture_too_large(label));
    return std::nullopt;
  }
  std::string compact;
  compact.reserve(length);
  for (char c : text) {
    if (!is_ascii_space(c)) compact += c;
  }
  auto bytes = decode_base64(compact);
  if (!bytes) {
    add_notice(state, msg::data_picture_not_base64(label));
    return std::nullopt;
  }
  // The bytes must begin like a known format before they are handed on; valid Base64 of something
  // else ends here with a notice.
  if (image_kind(*bytes) == ImageKind::Unknown) {
    add_notice(state, msg::data_picture_unknown_format(label));
    return std::nullopt;
  }
  return Picture{std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), {}};
}

// Copies the template's bytes into a buffer of its own, so that both sources give the same shared,
// read-only form.
std::optional<Picture> own_picture(const Field& field) {
  const Value::Image* image = field.value.image();
  if (image == nullptr) return std::nullopt;
  return Picture{std::make_shared<const std::vector<std::uint8_t>>(image->data), image->content_type};
}

// The text a barcode shows: its data node's own text, else its template
// value's text.
std::string barcode_text(LayoutState& state, const Field& field, std::string_view path) {
  if (state.data != nullptr) {
    // A node that exists wins even when its text is empty, so an emptied barcode does not fall
    // back to the template's value. This differs from field_data_text, which treats blank data as
    // none.
    if (const DataNode* node = field_data_node(state, path)) return node->text;
  }
  return plain_value_text(field.value).value_or(std::string());
}

TextFont style_font(const Style& style) { return text_font(Font{}, style); }

// The widget font and alignment of a field: a button shows its caption's
// font and alignment, every other field its own.
std::pair<TextFont, std::uint8_t> widget_font(const Field& field, const Style& parent, const Style& style) {
  if (field.ui != UiKind::Button) return {style_font(style), style.h_align};
  // A button without a caption takes the parent's font and alignment, not those of its own style.
  if (!field.caption) return {style_font(parent), parent.h_align};
  const Caption& caption = *field.caption;
  // The enum's number is used directly as the style's alignment code, so the two numberings must
  // agree; check_box reads 1 as centre and 2 as right.
  const std::uint8_t align = caption.para.h_align == HAlign::Unspecified
                                 ? parent.h_align
                                 : static_cast<std::uint8_t>(caption.para.h_align);
  return {text_font(caption.font, parent), align};
}

// A multi-line text field taller than its content area is drawn as static
// text; whether it was.
std::expected<bool, XfaError> long_text(LayoutState& state, const Field& field, const Rect& box,
                                        const Rect& inner, const Style& style, std::string_view path) {
  // A field with a height of its own keeps its widget however long its text is; the check is meant
  // for boxes that grew with their content.
  if (field.ui != UiKind::TextEdit || !field.multi_line || field.common.h) return false;
  const double area_height = state.has_page() ? state.content_box.h : kNoPageHeight;
  // Written as a negation so that a NaN height also counts as not too tall.
  if (!(box.h > area_height + kTolerance)) return false;
  std::optional<std::string> text = field_data_text(state, path);
  // Data text keeps its outer spaces, while the template's text is trimmed. With neither, the
  // result is false and the field still gets an empty widget.
  if (!text) {
    if (const auto own = plain_value_text(field.value)) text = non_blank_trimmed(*own);
  }
  if (!text) return false;
  add_notice(state, msg::text_longer_than_page(field.common.name ? std::string_view(*field.common.name)
                                                                 : msg::kUnnamedTextField));
  TextFont font = style_font(style);
  font.horizontal_scale = 1;
  ParaSettings para = para_settings(style);
  // Starts the text at the top of the box, whatever vertical alignment the field has.
  para.v_align = 0;
  // The inset applies on both sides: an inner box 100 wide leaves 96 for the text, and one
  // narrower than 4 leaves 0.
  const Rect text_box{inner.x + kLongTextInset, inner.y + kLongTextInset,
                      std::max(inner.w - 2 * kLongTextInset, 0.0),
                      std::max(inner.h - 2 * kLongTextInset, 0.0)};
  const std::vector<Paragraph> paragraphs = plain_paragraphs(*text);
  const TextBlock block = flow_text(paragraphs, text_box, para, font, page_value_resolver(state));
  if (auto placed = push_runs(state, block.runs); !placed) return std::unexpected(placed.error());
  return true;
}

FieldKind date_kind(const Field& field) {
  FieldKind kind{.tag = FieldKindTag::Date};
  std::optional<std::string> format;
  if (field.edit_picture) format = data::dates::picture_clause(*field.edit_picture);
  // The default stands in both when the field has no edit picture and when picture_clause finds
  // nothing in it.
  kind.picture = format ? *format : std::string(data::dates::kDefaultDateFormat);
  return kind;
}

FieldKind choice_kind(const Field& field) {
  FieldKind kind{.tag = FieldKindTag::Choice};
  kind.items.reserve(field.items_display.size());
  for (std::size_t i = 0; i < field.items_display.size(); ++i) {
    const std::string& shown = field.items_display[i];
    // Pairs are (saved, shown). Where there are fewer saved values than shown ones, the shown text
    // is saved: shown Red, Blue with the single saved value r gives (r, Red) and (Blue, Blue).
    // Surplus saved values are left out.
    kind.items.emplace_back(i < field.items_save.size() ? field.items_save[i] : shown, shown);
  }
  kind.open_always = field.open_always;
  kind.multi_select = field.multi_select;
  kind.text_entry = field.text_entry;
  return kind;
}

// The field with the items its data gives it, or none when the data holds
// none (the template's own items stay).
std::optional<Field> with_data_items(LayoutState& state, const Field& field, std::string_view parent_path) {
  // Needs state.data and field.bind_items to be set, since both are dereferenced below;
  // layout_field checks them first. The lookup gets two starting points: the record, named after
  // the form's root, and the data path of the field's parent.
  som::Path record;
  if (const std::optional<std::string>& root = state.form->root.common.name) record.push_back({*root, 0});
  const som::Path context = state.data_path(parent_path);
  data::BoundItems items = data::bound_items(*state.data, *field.bind_items, record, context);
  // Going over the limit is reported, but the items that were returned are still used.
  if (items.over) {
    const std::optional<std::string_view> name =
        field.common.name ? std::optional<std::string_view>(*field.common.name) : std::nullopt;
    add_notice(state, xfa::msg::too_many_items(name, data::kMaxBoundItems));
  }
  if (items.labels.empty()) return std::nullopt;
  // A full copy, because the template field is const and its own items must stay as they are.
  Field out = field;
  out.items_display = std::move(items.labels);
  out.items_save = std::move(items.values);
  return out;
}

// The check box square moved inside the value box.
Rect check_box(const Field& field, const Rect& box, const Style& style) {
  // Without a caption the square goes to the right end of the box whatever the alignment; with
  // one, the style's alignment decides. For a box at x 0, 50 wide, and a side of 10, x is 40
  // without a caption, otherwise 0, 20 or 40 for left, centre and right.
  const double side = check_side(field, box);
  double x = box.x;
  if (!field.caption) {
    x = box.x + box.w - side;
  } else if (style.h_align == 1) {
    x += (box.w - side) * 0.5;
  } else if (style.h_align == 2) {
    x += box.w - side;
  }
  double y = box.y;
  if (style.v_align == 1) {
    y += (box.h - side) * 0.5;
  } else if (style.v_align == 2) {
    y += box.h - side;
  }
  return {x, y, side, side};
}

}  // namespace

// A value that is neither text nor rich text gives none, which callers use to fall back; an empty
// text still gives an empty string.
std::optional<std::string> plain_value_text(const Value& value) {
  if (const std::string* text = value.text()) return *text;
  if (const auto* rich = value.rich()) return rich_text_plain(*rich);
  return std::nullopt;
}

std::vector<Paragraph> value_paragraphs(const Value& value) {
  if (const std::string* text = value.text()) return plain_paragraphs(*text);
  if (const auto* rich = value.rich()) return *rich;
  return {};
}

// For the parent form[0].page[0], the name amount and index 1, the path is
// form[0].page[0].amount[1]. The name goes in unchanged, unlike in unique_field_name, because the
// path is used to find the field's data.
std::string field_path(std::string_view parent_path, const NodeCommon& node, std::uint64_t index) {
  const std::string_view name = node.name ? std::string_view(*node.name) : msg::kUnnamedField;
  if (parent_path.empty()) return fmt::format("{}[{}]", name, index);
  return fmt::format("{}.{}[{}]", parent_path, name, index);
}

const DataNode* field_data_node(LayoutState& state, std::string_view path) {
  if (state.data == nullptr) return nullptr;
  const som::Path steps = state.data_path(path);
  // The index answers when there is one, otherwise the tree is searched; field_data_value makes
  // the same choice, so that node and value come from the same source.
  if (state.data_index) return state.data_index->find(steps);
  return find_node(*state.data, steps);
}

std::optional<std::string> field_data_value(LayoutState& state, std::string_view path) {
  if (state.data == nullptr) return std::nullopt;
  const som::Path steps = state.data_path(path);
  return state.data_index ? state.data_index->value_text(steps) : value_text(*state.data, steps);
}

// The index is the field's place among its namesakes and goes into its path. A member is given for
// a check button that belongs to a group and turns it into a radio button; null means it stands
// alone.
std::expected<void, XfaError> layout_field(LayoutState& state, const Field& template_field, const Rect& box,
                                           const Style& parent, const GroupMember* member,
                                           std::uint64_t index) {
  // A choice list bound to data items shows the items the data holds.
  std::optional<Field> bound;
  if (template_field.ui == UiKind::ChoiceList && template_field.bind_items && state.data != nullptr) {
    bound = with_data_items(state, template_field, parent.path);
  }
  // May refer into bound, which therefore has to live until the end of the function.
  const Field& field = bound ? *bound : template_field;
  const NodeCommon& common = field.common;
  // A button's border is left out here because it goes into the widget border further down;
  // drawing it here as well would give it twice.
  if (common.border && field.ui != UiKind::Button) {
    if (auto drawn = border_items(state, *common.border, box); !drawn) return drawn;
  }
  const Style style = inherit_style(parent, common);
  const Rect content = inset(box, common.margin);

  Rect value_box = content;
  if (const auto caption = caption_reserve(state, field, parent, content.w)) {
    const bool beside =
        caption->placement == CaptionPlacement::Left || caption->placement == CaptionPlacement::Right;
    double reserve = caption->reserve;
    // Without a stated reserve, the caption of a check button gets the room the square leaves, in
    // place of its measured size. In content 100 wide with a side of 10, a caption beside it gets
    // 90.
    if (field.ui == UiKind::CheckButton && !field.caption->reserve) {
      reserve = (beside ? content.w : content.h) - check_side(field, content);
    }
    // check_side is able to return 1 for an empty content box, which would make the reserve -1.
    reserve = std::max(reserve, 0.0);
    const Rect& c = content;
    Rect caption_box;
    // The caption box is cut to the content, and the value box takes the rest. For content at x
    // 10, 100 wide, and a left reserve of 30, the caption runs from 10 to 40 and the value from 40
    // to 110. The default branch serves Left; caption_reserve has already resolved Inline.
    switch (caption->placement) {
      case CaptionPlacement::Right:
        caption_box = {c.x + c.w - std::min(reserve, c.w), c.y, std::min(reserve, c.w), c.h};
        value_box = {c.x, c.y, c.w - reserve, c.h};
        break;
      case CaptionPlacement::Top:
        caption_box = {c.x, c.y, c.w, std::min(reserve, c.h)};
        value_box = {c.x, c.y + reserve, c.w, std::max(c.h - reserve, 0.0)};
        break;
      case CaptionPlacement::Bottom:
        caption_box = {c.x, c.y + c.h - std::min(reserve, c.h), c.w, std::min(reserve, c.h)};
        value_box = {c.x, c.y, c.w, std::max(c.h - reserve, 0.0)};
        break;
      default:
        caption_box = {c.x, c.y, std::min(reserve, c.w), c.h};
        value_box = {c.x + reserve, c.y, c.w - reserve, c.h};
        break;
    }
    const Caption& own = *field.caption;
    // A caption that is neither visible, hidden nor inactive keeps its room, taken off above, but
    // draws nothing.
    if (own.presence == Presence::Visible) {
      const Style caption_style = inherit_style(parent, own.font, own.para);
      if (auto drawn = draw_value(state, own.value, caption_box, style_font(caption_style), caption_style);
          !drawn) {
        return drawn;
      }
    }
  }
  // The widget margin applies to what is drawn as items, such as pictures and static text; the
  // widget itself gets the whole value box.
  const Rect inner = inset(value_box, field.ui_margin);
  const std::string path = field_path(parent.path, common, index);

  if (field.ui == UiKind::ImageEdit) {
    // A picture in the data replaces the template's. The field does not end here: an interactive
    // image field also gets an Image widget below.
    std::optional<Picture> picture = data_picture(state, field, path);
    if (!picture) picture = own_picture(field);
    if (picture) {
      if (auto placed = image_item(state, picture->data, picture->content_type, inner); !placed)
        return placed;
    }
  }
  if (field.ui == UiKind::Barcode) {
    // Added before the text is checked, so that a barcode without text is reported as well.
    // Barcodes end here as centred static text and get no widget.
    add_notice(state, msg::kBarcode);
    const std::string text = barcode_text(state, field, path);
    if (is_blank(text)) return {};
    Style centered = style;
    centered.h_align = 1;
    return draw_value(state, Value{text}, inner, style_font(centered), centered);
  }
  if (field.ui == UiKind::Other) {
    add_notice(state, msg::kUnknownField);
    return {};
  }
  // Buttons are excepted, so a non-interactive button still goes on to become a widget.
  if (field.access == Access::NonInteractive && field.ui != UiKind::Button) {
    return draw_value(state, field.value, inner, style_font(style), style);
  }
  const auto drawn_long = long_text(state, field, box, inner, style, path);
  if (!drawn_long) return std::unexpected(drawn_long.error());
  // The text is already on the page as static runs; a widget as well would show it a second time.
  if (*drawn_long) return {};

  FieldItem item;
  const auto [font, h_align] = widget_font(field, parent, style);
  item.font_size = font.size;
  item.color = font.color;
  item.horizontal_scale = 1;
  item.family = font.family;
  item.bold = font.bold;
  item.italic = font.italic;
  item.underline = font.underline;
  item.h_align = h_align;
  // The name is made unique across the form, whereas the path keeps the template's name to find
  // the data.
  item.name = unique_field_name(state, common.name ? std::string_view(*common.name) : msg::kUnnamedField);
  item.path = path;
  item.read_only = field.access == Access::ReadOnly || field.access == Access::Protected;
  item.multi_line = field.multi_line;
  item.scroll_off = field.scroll_off;
  item.max_chars = field.max_chars;
  item.tool_tip = field.tool_tip;
  item.box = value_box;

  const std::optional<std::string> data_value = field_data_text(state, path);
  // The template's value is recorded as the default even when data overrides it. An empty result
  // leaves the default unset.
  if (const auto own = plain_value_text(field.value)) {
    std::string text = value_for_field(field, *own);
    if (!text.empty()) item.default_value = std::move(text);
  }
  // A reference, not a copy: it points at data_value or into item, so default_value must not
  // change while it is in use, and it must not be read after item is moved at the end.
  const std::optional<std::string>& value = data_value ? data_value : item.default_value;

  switch (field.ui) {
    case UiKind::DateTimeEdit:
      item.kind = date_kind(field);
      if (value) {
        // A date is read without the spaces around it.
        const std::string_view date = data_value ? trim(*value) : std::string_view(*value);
        item.value = date_display(date, data_value.has_value(), data::dates::bind_date_picture(field),
                                  item.kind.picture);
      }
      break;
    case UiKind::CheckButton: {
      item.box = check_box(field, value_box, style);
      // The on value is the first shown item, or 1 when that is missing or blank.
      std::string on = "1";
      if (!field.items_display.empty() && !is_blank(field.items_display.front()))
        on = field.items_display.front();
      // In a group, the member decides the on value and the state; the field's own value and data
      // are not consulted here.
      if (member != nullptr) {
        item.kind = FieldKind{.tag = FieldKindTag::Radio};
        item.kind.group = member->group;
        item.kind.on_value = member->on_value;
        item.kind.round = field.round;
        if (member->on) item.value = member->on_value;
        if (member->tool_tip) item.tool_tip = member->tool_tip;
        item.export_values = {member->on_value};
      } else {
        item.kind = FieldKind{.tag = FieldKindTag::Check};
        item.kind.on_value = on;
        item.kind.round = field.round;
        if (value && data::is_on(*value, on)) item.value = on;
        // The second item, when there is one, is the off value; otherwise that is empty.
        item.export_values = {on, field.items_display.size() >= 2 ? field.items_display[1] : std::string()};
      }
      break;
    }
    case UiKind::ChoiceList:
      item.kind = choice_kind(field);
      if (value) item.value = value_for_field(field, *value);
      break;
    case UiKind::Button:
      item.kind = FieldKind{.tag = FieldKindTag::Button};
      // caption_reserve gives none for buttons, so the caption was not drawn above and appears
      // here as the label.
      if (field.caption) item.kind.label = std::string(trim(caption_text(*field.caption).value_or("")));
      item.action = button_action(field);
      item.value = value;
      break;
    case UiKind::Signature:
      item.kind = FieldKind{.tag = FieldKindTag::Signature};
      item.value = value;
      break;
    case UiKind::ImageEdit:
      item.kind = FieldKind{.tag = FieldKindTag::Image};
      item.value = value;
      break;
    case UiKind::PasswordEdit:
      item.kind = FieldKind{.tag = FieldKindTag::Password};
      item.value = value;
      break;
    default:
      item.kind = FieldKind{.tag = FieldKindTag::Text};
      item.value = value;
      break;
  }

  // Image widgets get an empty border. Buttons use the field border that was skipped at the start,
  // and other kinds use the border of their widget; among these a check button alone gets a
  // default box when it has none.
  if (field.ui == UiKind::ImageEdit) {
    item.widget_border = WidgetBorder{};
    item.widget_border.style = 0;
  } else if (field.ui == UiKind::Button) {
    item.widget_border = border_edges(common.border ? &*common.border : nullptr, false);
  } else {
    item.widget_border =
        border_edges(field.ui_border ? &*field.ui_border : nullptr, field.ui == UiKind::CheckButton);
  }

  // Boxes under 1 in either direction get no widget. The negated tests also catch NaN, as well as
  // the negative width a left or right caption leaves when its reserve exceeds the content.
  if (!(value_box.w >= 1) || !(value_box.h >= 1)) return {};
  if (auto pushed = push_item(state, Item(std::move(item))); !pushed) return pushed;
  // Counted after a successful push, so dropped, static and failed fields are left out.
  ++state.field_count;
  return {};
}

// Draws a border either as one frame item, for rounded corners with uniform edges, or as an
// optional fill followed by up to four separate lines. The edges are in the order top, right,
// bottom, left.
std::expected<void, XfaError> border_items(LayoutState& state, const Border& border, const Rect& box) {
  const bool visible = border.presence == Presence::Visible;
  std::array<double, 4> radii{};
  if (visible) {
    // With a NaN height, the width alone sets the limit.
    const double smaller = std::isnan(box.h) ? box.w : std::min(box.w, box.h);
    // Half the smaller side is the most two neighbouring corners can share without overlapping: in
    // a box of 40 by 10 a radius of 8 becomes 5.
    const double limit = std::max(smaller / 2, 0.0);
    for (std::size_t i = 0; i < 4; ++i) {
      const Corner& corner = border.corners[i];
      if (corner.presence == Presence::Visible && std::isfinite(corner.radius)) {
        radii[i] = std::min(limit, std::max(corner.radius, 0.0));
      }
    }
  }
  std::array<bool, 4> shown{};
  bool any_shown = false;
  for (std::size_t i = 0; i < 4; ++i) {
    shown[i] = edge_visible(border, border.edges[i]);
    any_shown = any_shown || shown[i];
  }
  const auto stroke_width = [](const Edge& e) { return std::clamp(e.thickness, kMinStroke, kMaxItemStroke); };
  const auto stroke_color = [](const Edge& e) { return e.stroke == Stroke::Relief ? kReliefGrey : e.color; };
  const auto dashed = [](const Edge& e) { return e.stroke == Stroke::Dashed || e.stroke == Stroke::Dotted; };
  const bool filled = visible && border.fill.has_value();

  const bool rounded = std::any_of(radii.begin(), radii.end(), [](double r) { return r > 0; });
  const auto& e = border.edges;
  // A frame has one stroke for its whole outline, so it is used when the four edges are shown and
  // equal, or when none is shown. With mixed edges the radii are dropped and straight lines are
  // drawn.
  const bool all_equal =
      shown[0] && shown[1] && shown[2] && shown[3] && e[0] == e[1] && e[0] == e[2] && e[0] == e[3];
  if (rounded && (!any_shown || all_equal)) {
    FrameItem frame;
    frame.has_fill = filled;
    if (filled) frame.fill = *border.fill;
    if (any_shown) {
      frame.width = stroke_width(e[0]);
      frame.stroke = stroke_color(e[0]);
      frame.dash = dashed(e[0]) ? 1 : 0;
    } else {
      // No edge is shown, so the frame carries the fill alone: width 0 goes together with dash 2,
      // apart from the 0 and 1 used for solid and dashed strokes.
      frame.width = 0;
      frame.dash = 2;
    }
    frame.box = box;
    frame.radii = radii;
    for (std::size_t i = 0; i < 4; ++i) frame.inverted[i] = border.corners[i].inverted;
    return push_item(state, Item(std::move(frame)));
  }

  // Pushed before the lines, so that the fill comes first in the item order.
  if (filled) {
    if (auto pushed = push_item(state, Item(FillItem{box, *border.fill})); !pushed) return pushed;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    // A line is centred on its coordinates, so it is moved inwards by half its width to keep the
    // stroke within the box. With t = 2 and box.y = 10 the top line lies at 11 and covers 10 to
    // 12.
    const double t = stroke_width(e[i]);
    LineItem line{.width = t, .color = stroke_color(e[i]), .dashed = dashed(e[i])};
    switch (i) {
      case 0:
        line.x1 = box.x, line.y1 = box.y + t / 2, line.x2 = box.x + box.w, line.y2 = box.y + t / 2;
        break;
      case 1:
        line.x1 = box.x + box.w - t / 2, line.y1 = box.y, line.x2 = box.x + box.w - t / 2,
        line.y2 = box.y + box.h;
        break;
      case 2:
        line.x1 = box.x, line.y1 = box.y + box.h - t / 2, line.x2 = box.x + box.w,
        line.y2 = box.y + box.h - t / 2;
        break;
      default:
        line.x1 = box.x + t / 2, line.y1 = box.y, line.x2 = box.x + t / 2, line.y2 = box.y + box.h;
        break;
    }
    if (auto pushed = push_item(state, Item(line)); !pushed) return pushed;
  }
  return {};
}

// Tells where the caption goes and how much of the content it takes, as a width at the side or a
// height above and below. A reserve stated in the template is returned as it is; otherwise the
// caption's text is measured in the style it will be drawn in.
std::optional<CaptionReserve> caption_reserve(LayoutState& state, const Field& field, const Style& parent,
                                              double available) {
  if (!field.caption || field.ui == UiKind::Button) return std::nullopt;
  const Caption& caption = *field.caption;
  if (caption.presence == Presence::Hidden || caption.presence == Presence::Inactive) return std::nullopt;
  // An empty caption still takes its room when the template states a reserve.
  if (!caption.reserve && caption_is_empty(caption.value)) return std::nullopt;
  CaptionPlacement placement = caption.placement;
  if (placement == CaptionPlacement::Inline) {
    // An inline caption has no room of its own on a check button; on other kinds it is treated as
    // standing on the left.
    if (field.ui == UiKind::CheckButton) return std::nullopt;
    placement = CaptionPlacement::Left;
  }
  if (caption.reserve) return CaptionReserve{placement, *caption.reserve};

  const Style caption_style = inherit_style(parent, caption.font, caption.para);
  const TextFont font = style_font(caption_style);
  if (placement == CaptionPlacement::Top || placement == CaptionPlacement::Bottom) {
    const std::vector<Paragraph> paragraphs = value_paragraphs(caption.value);
    double height = 0;
    if (!paragraphs.empty()) {
      // The height depends on where the lines wrap, so the text is flowed in the available width,
      // at least 1, and the resulting height is read back.
      const Rect box{0, 0, std::max(available, 1.0), 0};
      height =
          flow_text(paragraphs, box, para_settings(caption_style), font, page_value_resolver(state)).height;
    }
    return CaptionReserve{placement, height};
  }
  // With 100 available, a text 30 wide reserves 32, while one 80 wide would need 82 and is held to
  // 60, leaving the value its share.
  const double width = text_width(caption_text(caption).value_or(std::string()), font) + kCaptionPadding;
  return CaptionReserve{placement, std::min(width, kMaxSideCaptionShare * available)};
}

// The first field to use a name gets it plain, the next ones a number: amount, amount_2, amount_3.
// Names are compared after cleaning, so a.b and a_b count as the same.
std::string unique_field_name(LayoutState& state, std::string_view name) {
  std::string base = clean_field_name(name);
  auto [entry, fresh] = state.field_names.try_emplace(base, 1);
  if (fresh) return base;
  // Every name handed out is entered, the made ones too, so that a later
  // field named like a made name (amount_2) still gets a name of its own.
  std::uint64_t count = entry->second;
  // Numbers already taken are passed over: if a field itself named amount_2 came before the second
  // amount, that one becomes amount_3.
  for (;;) {
    ++count;
    std::string made = fmt::format("{}_{}", base, count);
    if (state.field_names.try_emplace(made, 1).second) {
      // Remembers the last number used, so that the next field of this name goes on from there and
      // does not try the earlier ones again.
      state.field_names[base] = count;
      return made;
    }
  }
}

// Reduces four edges to the single border a widget can have. Without a border the result is either
// the default box or an empty WidgetBorder, depending on default_wanted.
WidgetBorder border_edges(const Border* border, bool default_wanted) {
  WidgetBorder out;
  if (border == nullptr) {
    if (default_wanted) {
      out.has_border = true;
      out.border = Color{};
      out.has_background = true;
      out.background = kWhite;
      out.width = 1;
      out.style = 1;
    }
    return out;
  }
  std::array<bool, 4> shown{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    shown[i] = edge_visible(*border, border->edges[i]);
    count += shown[i] ? 1 : 0;
  }
  // Style 0 stands for no edges, 2 for a bottom edge alone, that is an underline, and 1 for any
  // other mix, drawn as a full border.
  if (count == 0) {
    out.style = 0;
  } else if (count == 1 && shown[2]) {
    out.style = 2;
  } else {
    out.style = 1;
  }
  out.width = kNoEdgeWidth;
  // The first visible edge, in the order top, right, bottom, left, gives colour and width for the
  // whole border; the others are not looked at.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    out.has_border = true;
    out.border = border->edges[i].color;
    out.width = std::clamp(border->edges[i].thickness, kMinStroke, kMaxWidgetStroke);
    break;
  }
  // Independent of the edges, so a border without a visible edge can still give a background.
  if (border->presence == Presence::Visible && border->fill) {
    out.has_background = true;
    out.background = *border->fill;
  }
  return out;
}

std::optional<std::string> caption_text(const Caption& caption) { return plain_value_text(caption.value); }

std::string date_display(std::string_view value, bool from_data,
                         const std::optional<std::string>& bind_format, std::string_view picture) {
  // The template's own text is shown as written; reformatting applies to data values alone.
  if (!from_data) return std::string(value);
  std::optional<std::string> canonical;
  if (bind_format) canonical = data::dates::parse_date(value, *bind_format);
  // When there is no bind format, or the value does not parse by it, the raw value goes to
  // format_date in place of the parsed date.
  return data::dates::format_date(canonical ? std::string_view(*canonical) : value, picture);
}

std::optional<ButtonAction> button_action(const Field& field) {
  for (const Event& event : field.events) {
    // The first click event decides, even when its script gives no action; later click events are
    // not tried.
    if (event.activity == "click") return script_action(event.script);
  }
  return std::nullopt;
}

}  // namespace vexa::xfa::layout
