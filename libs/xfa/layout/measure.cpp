/*
 * Works out how wide and high form nodes become, given the width their container offers. Every
 * node goes through measure_record, which builds the node's style from its parent's, settles the
 * width first and then the height at that width, and recurses into children through ChildSizes.
 * Sizes of subforms and areas are kept in state.measure_cache, while a step budget and a depth
 * limit in the same state-driven walk stop runaway forms. The functions that return placements or
 * extents run on the same helpers as the sizes, so both follow one set of rules for lines, rows
 * and anchors.
 */
#include "xfa/layout/measure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "xfa/images.hpp"
#include "xfa/layout/field_layout.hpp"
#include "xfa/layout/instances.hpp"
#include "xfa/layout/placing.hpp"
#include "xfa/layout/static_text.hpp"
#include "xfa/model/som.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::layout {

// Starts from a copy of the parent, so whatever the font and para leave unset is inherited, the
// data path included. A toggle has three states: an explicit off overrides a parent's on, and just
// Unspecified keeps the parent's setting.
Style inherit_style(const Style& parent, const Font& font, const Para& para) {
  Style out = parent;
  if (font.typeface) out.typeface = *font.typeface;
  if (font.size) out.size = *font.size;
  if (font.color) out.color = *font.color;
  if (font.horizontal_scale) out.horizontal_scale = *font.horizontal_scale;
  if (font.weight != Toggle::Unspecified) out.bold = font.weight == Toggle::On;
  if (font.posture != Toggle::Unspecified) out.italic = font.posture == Toggle::On;
  if (font.underline != Toggle::Unspecified) out.underline = font.underline == Toggle::On;
  if (para.line_height) out.line_height = para.line_height;
  if (para.margin_left) out.margin_left = *para.margin_left;
  if (para.margin_right) out.margin_right = *para.margin_right;
  if (para.space_above) out.space_above = *para.space_above;
  if (para.space_below) out.space_below = *para.space_below;
  if (para.text_indent) out.text_indent = *para.text_indent;
  // The enumerator's number is stored unchanged, so renumbering VAlign or HAlign changes what
  // readers of the style see.
  if (para.v_align != VAlign::Unspecified) out.v_align = static_cast<std::uint8_t>(para.v_align);
  if (para.h_align != HAlign::Unspecified) out.h_align = static_cast<std::uint8_t>(para.h_align);
  return out;
}

Style inherit_style(const Style& parent, const NodeCommon& node) {
  return inherit_style(parent, node.font, node.para);
}

// Extends the path by the node's name and instance index: under "form[0]" a node named "row" with
// index 2 gets "form[0].row[2]", and under an empty path just "row[2]". A node without a name adds
// nothing, so its children continue the parent's path.
Style child_style(const Style& parent, const NodeCommon& node, std::uint64_t index) {
  Style out = inherit_style(parent, node);
  if (node.name) {
    if (!out.path.empty()) out.path += '.';
    fmt::format_to(std::back_inserter(out.path), "{}[{}]", *node.name, index);
  }
  return out;
}

namespace {

// Children in a line may pass its width by this much and still share it.
constexpr double kLineSlack = 0.05;
// Added to a measured text width so that the text fits the width again.
constexpr double kWidthSlack = 0.01;
// A field line is this many times its font size high.
constexpr double kFieldLineFactor = 1.15;
// Lines a multi-line field shows at least.
constexpr double kMultiLineLines = 3;
// Room a field's value area keeps around its text, in height and width.
constexpr double kFieldPadding = 4;
// Room beside a caption's text.
constexpr double kCaptionPadding = 2;

// An invisible node keeps its space; a node with any other presence but visible is skipped by the
// measuring loops as if it were not there.
bool takes_room(Presence presence) {
  return presence == Presence::Visible || presence == Presence::Invisible;
}

// Expects a style into which the font settings have already been merged, hence the empty Font.
TextFont style_font(const Style& style) { return text_font(Font{}, style); }

// The box has no height because just the height of the flowed text is read back. The width is
// raised to 1 so that margins larger than the container cannot hand the text flow a zero or
// negative width.
double text_height(LayoutState& state, std::span<const Paragraph> paragraphs, double width,
                   const ParaSettings& para, const TextFont& font) {
  if (paragraphs.empty()) return 0;
  const Rect box{0, 0, std::max(width, 1.0), 0};
  return flow_text(paragraphs, box, para, font, page_value_resolver(state)).height;
}

// These overload pairs for FormNode and Field let the templates below handle the children of a
// subform or area and the fields of an exclusion group with the same code.
const NodeCommon& common_of(const FormNode& node) { return node.common(); }
const NodeCommon& common_of(const Field& field) { return field.common; }

Size measure_child(LayoutState& state, const FormNode& node, const Style& style, std::size_t depth,
                   double width) {
  return measure(state, node, style, depth, width);
}
Size measure_child(LayoutState& state, const Field& field, const Style& style, std::size_t depth,
                   double width) {
  return measure_field(state, field, style, depth, width);
}

std::uint8_t turns_of(const FormNode& node) {
  // Rotation counts for draws alone; another kind of node is measured unturned even if its common
  // data holds a rotation.
  return node.kind() == FormKind::Draw ? node.common().rotate : 0;
}
std::uint8_t turns_of(const Field&) { return 0; }

std::uint64_t instances_of(LayoutState& state, const FormNode& node, const Style& style) {
  return instance_count(state, node, style.path);
}

// The sizes of a container's children, each measured at most once per
// offered width while the container is measured (its width and its height
// usually offer the children the same widths).
template <class T>
class ChildSizes {
 public:
  // State, children and style are kept by reference and must outlive this object. The depth is
  // that of the children, so callers pass the container's depth plus one.
  ChildSizes(LayoutState& state, const std::vector<T>& children, const Style& style, std::size_t depth)
      : state_(state), children_(children), style_(style), depth_(depth), known_(children.size()) {}

  Size operator()(std::size_t i, double width) {
    auto& known = known_[i];
    // One size is remembered per child, the one for the width asked last; another width replaces
    // it. Exact comparison is enough because a miss costs a new measurement and does not change
    // the result.
    if (known && known->first == width) return known->second;
    const Size size = measure_child(state_, children_[i], style_, depth_, width);
    known = std::pair(width, size);
    return size;
  }

 private:
  LayoutState& state_;
  const std::vector<T>& children_;
  const Style& style_;
  std::size_t depth_;
  std::vector<std::optional<std::pair<double, Size>>> known_;
};

// Finds the right and bottom edges reached by positioned children. Their x and y place the anchor
// point, not the corner: with x 100, width 40 and a horizontal anchor of 0.5 the box starts at 80.
template <class T, class Sizes>
PositionedExtent extent_of(const std::vector<T>& children, double width, Sizes& sizes) {
  PositionedExtent out;
  bool any = false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const NodeCommon& c = common_of(children[i]);
    if (!takes_room(c.presence)) continue;
    const double x = c.x.value_or(0);
    const double y = c.y.value_or(0);
    // A positioned child is offered what is left to the right of its x, at least 1, so a child at
    // x 150 in a width of 200 gets 50.
    const Size s = sizes(i, std::max(width - x, 1.0));
    const double ax = c.anchor.horizontal;
    const double ay = c.anchor.vertical;
    double left = x - ax * s.w, top = y - ay * s.h, w = s.w, h = s.h;
    // The box turns about its anchor point, and odd turns swap width and height. A 40 by 10 draw
    // at (100, 100) with anchor fractions 0 covers x 100 to 110 and y 60 to 100 after one turn, x
    // 60 to 100 and y 90 to 100 after two, and x 90 to 100 and y 100 to 140 after three.
    switch (turns_of(children[i])) {
      case 1:
        left = x - ay * s.h, w = s.h, top = y - (1 - ax) * s.w, h = s.w;
        break;
      case 2:
        left = x - (1 - ax) * s.w, top = y - (1 - ay) * s.h;
        break;
      case 3:
        left = x - (1 - ay) * s.h, w = s.h, top = y - ax * s.w, h = s.w;
        break;
      default:
        break;
    }
    // The first child sets the edges outright, so children lying wholly at negative coordinates
    // give a negative extent instead of being lifted to the default.
    out.right = any ? std::max(out.right, left + w) : left + w;
    out.bottom = any ? std::max(out.bottom, top + h) : top + h;
    any = true;
  }
  return out;
}

// Fills lines from left to right and starts a new one below the tallest item when the next does
// not fit. At width 100, children of 60 by 10, 30 by 20 and 20 by 5 land at (0, 0), (60, 0) and
// (0, 20), and the height is 25.
template <class T, class Sizes, class Count>
Placements lines_of(const std::vector<T>& children, double width, Sizes& sizes, Count&& count) {
  Placements out;
  double used = 0;
  double y = 0;
  double line_height = 0;
  bool line_used = false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!takes_room(common_of(children[i]).presence)) continue;
    const Size s = sizes(i, width);
    const double w = std::max(s.w, 0.0);
    const double h = std::max(s.h, 0.0);
    const std::uint64_t instances = count(children[i]);
    // All instances of a child share one measured size but are placed one by one, so a repeated
    // child can wrap between two of its instances.
    for (std::uint64_t j = 0; j < instances; ++j) {
      // An item wider than the whole line is not dropped or narrowed: it gets a line of its own
      // and sticks out on the right.
      if (line_used && used + w > width + kLineSlack) {
        y += line_height;
        used = 0;
        line_height = 0;
        line_used = false;
      }
      out.items.push_back(Placement{i, j, used, y, w, h});
      used += w;
      line_height = std::max(line_height, h);
      line_used = true;
    }
  }
  // The last line has not been added to y yet. Without children both terms are 0.
  out.height = y + line_height;
  return out;
}

// Measures one instance of a child and multiplies: three instances 20 high add 60. A negative
// height counts as 0, so it cannot pull later children up.
template <class Sizes>
double stacked_of(LayoutState& state, const std::vector<FormNode>& children, const Style& style, double width,
                  Sizes& sizes) {
  double height = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!takes_room(children[i].common().presence)) continue;
    const auto instances = static_cast<double>(instances_of(state, children[i], style));
    height += instances * std::max(sizes(i, width).h, 0.0);
  }
  return height;
}

// The content width of children laid out by `layout` at the inner width.
template <class T, class Sizes>
double content_width(LayoutKind layout, const std::vector<T>& children, double inner, Sizes& sizes) {
  switch (layout) {
    case LayoutKind::Position:
      return std::min(extent_of(children, inner, sizes).right, inner);
    case LayoutKind::LrTb:
    case LayoutKind::RlTb:
    case LayoutKind::Row: {
      double sum = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (takes_room(common_of(children[i]).presence)) sum += sizes(i, inner).w;
      }
      // Children that fit on one line need just their sum; otherwise they wrap and the container
      // takes the full inner width. With 200 offered, widths of 80 and 70 give 150, while 80 and
      // 150 give 200.
      return sum <= inner + kLineSlack ? sum : inner;
    }
    default: {
      double widest = 0;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (takes_room(common_of(children[i]).presence)) widest = std::max(widest, sizes(i, inner).w);
      }
      return std::min(widest, inner);
    }
  }
}

double sum_widths(const std::vector<double>& widths) {
  double sum = 0;
  for (double w : widths) sum += w;
  return sum;
}

// Whether a button's caption shows something: a non-blank text, or rich
// text with a non-blank run or a field reference.
bool caption_shows_text(const Caption& caption) {
  if (const std::string* text = caption.value.text()) return !trim(*text).empty();
  if (const auto* rich = caption.value.rich()) {
    for (const RichParagraph& paragraph : *rich) {
      for (const RichRun& run : paragraph.runs) {
        if (run.embed || !trim(run.text).empty()) return true;
      }
    }
  }
  return false;
}

// The caption's own font and paragraph settings are laid over the field's style before its text is
// flowed, so a caption can be set larger than the value beside it.
double laid_out_caption(LayoutState& state, const Caption& caption, const Style& style, double width) {
  const Style caption_style = inherit_style(style, caption.font, caption.para);
  const std::vector<Paragraph> paragraphs = value_paragraphs(caption.value);
  return text_height(state, paragraphs, width, para_settings(caption_style), style_font(caption_style));
}

// Drops trailing white space but keeps leading white space, which affects the layout: "  ab "
// becomes "  ab". The offset is computed by pointer difference, which needs trim to return a view
// into the same text. Blank text gives an empty view.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The text a named multi-line text field is measured with: its data value,
// else its own value; none when blank.
std::optional<std::string> multi_line_text(LayoutState& state, const Field& field, const Style& style) {
  if (field.ui != UiKind::TextEdit || !field.multi_line || !field.common.name) return std::nullopt;
  // A blank data value does not hide the field's own value; the lookup then falls through to it.
  if (const auto data = field_data_value(state, style.path); data && !trim(*data).empty()) {
    return std::string(trim_end(*data));
  }
  if (const auto own = plain_value_text(field.value); own && !trim(*own).empty()) {
    return std::string(trim_end(*own));
  }
  return std::nullopt;
}

// The height of a field's content at the inner width, under its own style.
double field_content_height(LayoutState& state, const Field& field, const Style& style, double inner) {
  // Computes the value area first and then fits the caption around it: a caption at the side makes
  // the field at least as high as its text, while another placement adds its reserve to the
  // height.
  const TextFont font = style_font(style);
  const Margin& ui = field.ui_margin;
  const std::optional<CaptionReserve> caption = caption_reserve(state, field, style, inner);
  const bool beside = caption && (caption->placement == CaptionPlacement::Left ||
                                  caption->placement == CaptionPlacement::Right);

  double value = 0;
  if (field.ui == UiKind::CheckButton) {
    // The mark and one line of text share the height, so the larger decides: a mark of 10 beside a
    // font of size 10 gives 11.5.
    value = std::max(field.check_size.value_or(kDefaultCheckSize), font.size * kFieldLineFactor);
  } else if (field.ui == UiKind::Button && field.caption && caption_shows_text(*field.caption)) {
    // A button's caption is its content, so it is flowed across the inner width less the ui
    // margins. The check for a button further down keeps it from being counted twice.
    value = laid_out_caption(state, *field.caption, style, inner - ui.left - ui.right) + ui.top + ui.bottom;
  } else {
    const double lines = field.multi_line ? kMultiLineLines : 1;
    double text = 0;
    if (const auto shown = multi_line_text(state, field, style)) {
      // A non-interactive field's text uses the full value area and the style's horizontal scale.
      // For other fields the text is measured unscaled and in a width narrower by kFieldPadding.
      const bool non_interactive = field.access == Access::NonInteractive;
      const double reserve = beside ? std::max(caption->reserve, 0.0) : 0;
      const double gap = non_interactive ? 0 : kFieldPadding;
      TextFont text_font_ = font;
      if (!non_interactive) text_font_.horizontal_scale = 1;
      const std::vector<Paragraph> paragraphs = plain_paragraphs(*shown);
      text = text_height(state, paragraphs, inner - reserve - ui.left - ui.right - gap, para_settings(style),
                         text_font_);
    }
    // The longer of the minimum lines and the real text wins, then padding and margins come on
    // top. At font size 10 without ui margins, a single-line field is 11.5 + 4 = 15.5 high and an
    // empty multi-line one 34.5 + 4 = 38.5.
    value = std::max(font.size * kFieldLineFactor * lines, text) + kFieldPadding + ui.top + ui.bottom;
  }

  if (!caption || field.ui == UiKind::Button) return value;
  if (!beside) return value + caption->reserve;
  double width = inner - std::max(caption->reserve, 0.0);
  // Without an explicit reserve, a check button's side caption gets all the width except the
  // mark's. This relies on caption_reserve giving a value just for fields that have a caption,
  // since field.caption is read without a test.
  if (field.ui == UiKind::CheckButton && !field.caption->reserve) {
    width = inner - std::min(field.check_size.value_or(kDefaultCheckSize), inner);
  }
  return std::max(value, laid_out_caption(state, *field.caption, style, std::max(width, 0.0)));
}

double draw_content_height(LayoutState& state, const Draw& draw, const Style& style, double inner) {
  if (const Value::Image* image = draw.value.image()) {
    const std::optional<PixelSize> pixels = image_size(image->data);
    // The zero test guards the division below, and the product is formed in 64 bits before it is
    // compared with the pixel limit. An image that fails a test, or whose size cannot be read, is
    // measured as a square as high as the inner width.
    if (pixels && pixels->width != 0 && pixels->width <= kMaxFitSide && pixels->height <= kMaxFitSide &&
        std::uint64_t{pixels->width} * pixels->height <= kMaxFitPixels) {
      // Keeps the image's proportions: 400 by 300 pixels at an inner width of 200 give a height of
      // 150. Multiplying the double first avoids integer division.
      return inner * pixels->height / pixels->width;
    }
    return inner;
  }
  const std::vector<Paragraph> paragraphs = value_paragraphs(draw.value);
  return text_height(state, paragraphs, inner, para_settings(style), style_font(style));
}

template <class T>
constexpr bool kIsCached = std::is_same_v<T, Subform> || std::is_same_v<T, Area>;

// The natural width of a node without a `w`, by kind.
template <class T, class Sizes>
double natural_width(LayoutState& state, const T& node, const Style& style, double width, Sizes& sizes) {
  // The result includes the node's side margins and is capped at the offered width in every
  // branch. A field or draw with no measurable content of its own takes the whole offered width.
  const Margin& m = node.common.margin;
  const double sides = m.left + m.right;
  if constexpr (std::is_same_v<T, Field>) {
    if (node.ui == UiKind::CheckButton) return std::min(check_width(state, node, style) + sides, width);
    if (node.ui == UiKind::Button && node.caption) {
      const double caption = button_caption_width(state, *node.caption, style);
      if (caption > 0) return std::min(node.ui_margin.left + node.ui_margin.right + caption + sides, width);
    }
    return width;
  } else if constexpr (std::is_same_v<T, Draw>) {
    const double drawn = draw_width(state, node.value, style_font(style), style);
    return drawn > 0 ? std::min(drawn + sides, width) : width;
  } else {
    const double inner = std::max(width - sides, 1.0);
    double content = 0;
    if constexpr (std::is_same_v<T, Subform>) {
      if (node.layout == LayoutKind::Table && !node.column_widths.empty()) {
        // Declared column widths decide without measuring a cell: columns of 100 and 150 with side
        // margins of 5 each make a table 260 wide when 300 is offered.
        content = std::min(sum_widths(node.column_widths), inner);
      } else {
        content = content_width(node.layout, node.children, inner, sizes);
      }
    } else if constexpr (std::is_same_v<T, Area>) {
      content = content_width(LayoutKind::Position, node.children, inner, sizes);
    } else {
      content = content_width(node.layout, node.fields, inner, sizes);
    }
    return std::min(sides + content, width);
  }
}

// The height of a node's content at its inner width, by kind.
template <class T, class Sizes>
double content_height(LayoutState& state, const T& node, const Style& style, std::size_t depth, double inner,
                      Sizes& sizes) {
  // The sizes object is the one natural_width has used, so children offered the same width again
  // are not measured a second time.
  if constexpr (std::is_same_v<T, Field>) {
    return field_content_height(state, node, style, inner);
  } else if constexpr (std::is_same_v<T, Draw>) {
    return draw_content_height(state, node, style, inner);
  } else if constexpr (std::is_same_v<T, Area>) {
    return extent_of(node.children, inner, sizes).bottom;
  } else if constexpr (std::is_same_v<T, ExclGroup>) {
    switch (node.layout) {
      case LayoutKind::Position:
        return extent_of(node.fields, inner, sizes).bottom;
      case LayoutKind::Tb: {
        double height = 0;
        for (std::size_t i = 0; i < node.fields.size(); ++i) {
          if (takes_room(node.fields[i].common.presence)) height += std::max(sizes(i, inner).h, 0.0);
        }
        return height;
      }
      default:
        // Fields of an exclusion group are not repeated, so each counts as one instance.
        return lines_of(node.fields, inner, sizes, [](const Field&) { return std::uint64_t{1}; }).height;
    }
  } else {
    switch (node.layout) {
      case LayoutKind::Position:
        return extent_of(node.children, inner, sizes).bottom;
      case LayoutKind::Tb:
        return stacked_of(state, node.children, style, inner, sizes);
      case LayoutKind::LrTb:
      case LayoutKind::RlTb:
        return lines_of(node.children, inner, sizes,
                        [&](const FormNode& child) { return instances_of(state, child, style); })
            .height;
      case LayoutKind::Table:
        // Tables and rows leave the shared sizes alone because their cells are offered column
        // widths, not the inner width.
        return table_height(state, node, column_widths(node, inner), style, depth, inner);
      case LayoutKind::Row:
        return row_height(state, node, column_widths(node, inner), style, depth, inner);
    }
    return 0;
  }
}

// Settles one node's size in a fixed order: limits, style, cache, width, height. The width has to
// come before the height because text and lines wrap at it.
template <class T>
Size measure_record(LayoutState& state, const T& node, const Style& parent, std::size_t depth, double width,
                    std::uint64_t index) {
  const NodeCommon& common = node.common;
  // The step is counted before the cache is consulted, so cached hits use up budget too. Past the
  // budget or the depth limit the node's explicit sizes are returned, else the offered width and a
  // height of 0, without visiting children or storing anything.
  const bool past_budget = add_step(state);
  if (depth > kMaxDepth || past_budget) return {common.w.value_or(width), common.h.value_or(0)};

  // The node's own style (with its instance's data path) decides its size,
  // so a cached size is reused only under an equal one.
  const Style style = child_style(parent, common, index);
  // The key holds the node's address, so the form tree must stay in place while the cache is in
  // use. Depth belongs to it because the same node measured deeper may hit the depth limit sooner.
  const MeasureKey key{&node, width, depth};
  if constexpr (kIsCached<T>) {
    const auto found = state.measure_cache.find(key);
    if (found != state.measure_cache.end() && found->second.style == style) {
      return {found->second.width, found->second.height};
    }
  }

  const Margin& m = common.margin;
  auto sizes = [&] {
    if constexpr (std::is_same_v<T, ExclGroup>) {
      return ChildSizes<Field>(state, node.fields, style, depth + 1);
    } else if constexpr (std::is_same_v<T, Subform> || std::is_same_v<T, Area>) {
      return ChildSizes<FormNode>(state, node.children, style, depth + 1);
    } else {
      // Static because ChildSizes keeps a reference to the vector; a local one would be gone once
      // this lambda returns.
      static const std::vector<FormNode> kNone;
      return ChildSizes<FormNode>(state, kNone, style, depth + 1);
    }
  }();

  // An explicit width beats the natural one, then the minimum and last the maximum apply, so the
  // maximum wins a conflict: 50 with a minimum of 80 and a maximum of 60 becomes 60. A maximum of
  // 0 means no limit.
  double w = common.w ? *common.w : natural_width(state, node, style, width, sizes);
  if (common.min_w) w = std::max(w, *common.min_w);
  if (common.max_w && *common.max_w > 0 && *common.max_w < w) w = *common.max_w;
  // Written as a negation so that NaN, which fails every comparison, becomes 0 along with negative
  // widths.
  if (!(w >= 0)) w = 0;

  bool flowed = false;
  bool is_row = false;
  if constexpr (std::is_same_v<T, Subform>) {
    flowed = node.layout != LayoutKind::Position;
    is_row = node.layout == LayoutKind::Row;
  }
  double h = 0;
  if (common.h) {
    h = *common.h;
  } else {
    const double inner = std::max(w - m.left - m.right, 1.0);
    const double content = content_height(state, node, style, depth, inner, sizes);
    // A row's own height already holds its margins, minimum and maximum.
    h = is_row ? content : m.top + m.bottom + content;
  }
  // A flowing subform without an explicit height skips the minimum here; for a row, measure_row
  // has applied it already. The maximum comes last and so wins over the minimum.
  if (common.min_h && !(flowed && !common.h)) h = std::max(h, *common.min_h);
  if (common.max_h && *common.max_h > 0) h = std::min(h, *common.max_h);
  if (!(h >= 0)) h = 0;

  // Replaces an entry stored under another style, so the cache keeps one size per key, the latest.
  // Instances with different data paths thus take turns in the same slot.
  if constexpr (kIsCached<T>) state.measure_cache.insert_or_assign(key, MeasuredSize{style, w, h});
  return {w, h};
}

}  // namespace

// The parent style is passed, not the node's own, which measure_record derives. The index affects
// the size through the path, by which instance counts and data values are looked up.
Size measure(LayoutState& state, const FormNode& node, const Style& parent, std::size_t depth, double width,
             std::uint64_t index) {
  return std::visit(
      [&](const auto& record) { return measure_record(state, *record, parent, depth, width, index); },
      node.node);
}

Size measure_field(LayoutState& state, const Field& field, const Style& parent, std::size_t depth,
                   double width) {
  return measure_record(state, field, parent, depth, width, 0);
}

// Unlike measure, this and the functions below take the container's own style and depth; the
// children are measured one level deeper. Each call starts a new ChildSizes, so between calls just
// the sizes in state.measure_cache are reused.
PositionedExtent positioned_extent(LayoutState& state, const std::vector<FormNode>& children,
                                   const Style& style, std::size_t depth, double width) {
  ChildSizes<FormNode> sizes(state, children, style, depth + 1);
  return extent_of(children, width, sizes);
}

PositionedExtent positioned_extent(LayoutState& state, const std::vector<Field>& fields, const Style& style,
                                   std::size_t depth, double width) {
  ChildSizes<Field> sizes(state, fields, style, depth + 1);
  return extent_of(fields, width, sizes);
}

double stacked_height(LayoutState& state, const std::vector<FormNode>& children, const Style& style,
                      std::size_t depth, double width) {
  ChildSizes<FormNode> sizes(state, children, style, depth + 1);
  return stacked_of(state, children, style, width, sizes);
}

Placements measure_lines(LayoutState& state, const std::vector<FormNode>& children, const Style& style,
                         std::size_t depth, double width) {
  ChildSizes<FormNode> sizes(state, children, style, depth + 1);
  return lines_of(children, width, sizes,
                  [&](const FormNode& child) { return instances_of(state, child, style); });
}

Placements measure_lines_compact(LayoutState& state, const std::vector<Field>& fields, const Style& style,
                                 std::size_t depth, double width) {
  ChildSizes<Field> sizes(state, fields, style, depth + 1);
  return lines_of(fields, width, sizes, [](const Field&) { return std::uint64_t{1}; });
}

// Gives each cell the summed width of the columns it spans. With columns of 50, 60 and 70, a first
// cell spanning two is 110 wide at x 0 and the next is 70 wide at x 110. Positions leave out the
// row's margins, though the returned height includes them.
Placements measure_row(LayoutState& state, const Subform& row, std::span<const double> widths,
                       const Style& style, std::size_t depth, double width) {
  Placements out;
  std::size_t column = 0;
  double used = 0;
  double tallest = 0;
  for (std::size_t i = 0; i < row.children.size(); ++i) {
    const FormNode& cell = row.children[i];
    const NodeCommon& common = cell.common();
    // A skipped cell uses up no column either, so the next cell moves into its place.
    if (!takes_room(common.presence)) continue;
    const std::size_t span = static_cast<std::size_t>(std::max<std::uint64_t>(common.col_span, 1));
    double cell_width = 0;
    if (column < widths.size()) {
      // A span reaching past the last column is cut to the columns that exist.
      const std::size_t end = std::min(column + span, widths.size());
      for (std::size_t k = column; k < end; ++k) cell_width += widths[k];
    } else {
      // Cells beyond the last column take their own width, or else what is left of the row, at
      // least 1.
      cell_width = common.w ? *common.w : std::max(width - used, 1.0);
    }
    column += span;
    const Size size = measure(state, cell, style, depth + 1, cell_width);
    out.items.push_back(Placement{i, 0, used, 0, std::max(cell_width, 0.0), std::max(size.h, 0.0)});
    used += cell_width;
    tallest = std::max(tallest, size.h);
  }
  const NodeCommon& common = row.common;
  // An explicit height already covers the margins. Otherwise cells 20 high with margins of 2 and 2
  // give 24, which a minimum of 30 raises to 30.
  double height = common.h ? *common.h : tallest + common.margin.top + common.margin.bottom;
  if (common.min_h) height = std::max(height, *common.min_h);
  if (common.max_h && *common.max_h > 0) height = std::min(height, *common.max_h);
  out.height = height >= 0 ? height : 0;
  return out;
}

double row_height(LayoutState& state, const Subform& row, std::span<const double> widths, const Style& style,
                  std::size_t depth, double width) {
  return measure_row(state, row, widths, style, depth, width).height;
}

double table_height(LayoutState& state, const Subform& table, std::span<const double> widths,
                    const Style& style, std::size_t depth, double width) {
  // Computed over all children, skipped ones included, so that indexes[i] matches children[i].
  const std::vector<std::uint64_t> indexes = sibling_indexes(table.children);
  double height = 0;
  for (std::size_t i = 0; i < table.children.size(); ++i) {
    const FormNode& child = table.children[i];
    if (!takes_room(child.common().presence)) continue;
    const Subform* row = child.subform();
    if (row != nullptr && row->layout == LayoutKind::Row) {
      // Rows are measured directly with the table's column widths so that their cells line up.
      // row_height expects the row's own style, hence child_style here; measure in the other
      // branch derives it itself and must get the table's style.
      height +=
          row_height(state, *row, widths, child_style(style, row->common, indexes[i]), depth + 1, width);
    } else {
      height += std::max(measure(state, child, style, depth + 1, width).h, 0.0);
    }
  }
  return height;
}

double check_width(LayoutState& state, const Field& field, const Style& style) {
  double width = field.ui_margin.left + field.ui_margin.right + field.check_size.value_or(kDefaultCheckSize);
  if (!field.caption) return width;
  const Caption& caption = *field.caption;
  if (caption.presence == Presence::Hidden || caption.presence == Presence::Inactive ||
      caption.placement == CaptionPlacement::Inline) {
    return width;
  }
  // A side caption adds to the mark's width, by its reserve if it has one. With a mark of 10 and
  // no ui margins, a caption_width of 42 gives 52, and a reserve of 30 gives 40.
  if (caption.placement == CaptionPlacement::Left || caption.placement == CaptionPlacement::Right) {
    return width + (caption.reserve ? *caption.reserve : caption_width(state, caption, style));
  }
  // Above or below the mark the caption shares its width, so the wider counts: 42 in the same
  // example. The reserve is left out because it is a height here.
  return std::max(width, caption_width(state, caption, style));
}

double draw_width(LayoutState& state, const Value& value, const TextFont& font, const Style& style) {
  const std::vector<Paragraph> paragraphs = value_paragraphs(value);
  if (paragraphs.empty()) return 0;
  const EmbeddedResolver resolver = page_value_resolver(state);
  // One budget is declared outside the loop and handed on for every paragraph, so it is not
  // renewed for each.
  std::size_t budget = kEmbeddedBudget;
  double widest = 0;
  for (const Paragraph& paragraph : paragraphs) {
    const std::vector<Word> words = measure_words(paragraph.runs, font, resolver, budget);
    // The width at which the text layout keeps the paragraph on one line:
    // each word must fit without its trailing spaces after the full width
    // of the words before it.
    double before = 0;
    double width = 0;
    for (const Word& word : words) {
      const std::size_t kept = word.text.find_last_not_of(' ');
      double trimmed = word.width;
      // A word of spaces needs no room of its own but still pushes the words after it along.
      if (kept == std::string::npos) {
        trimmed = 0;
      } else if (kept + 1 < word.text.size()) {
        trimmed = text_width(std::string_view(word.text).substr(0, kept + 1), word.style);
      }
      // For "ab " 12 wide, 3 of it the space, and then "cd" 10 wide, the width goes from 9 to 12 +
      // 10 = 22. Trailing spaces count just when another word follows.
      width = std::max(width, before + trimmed);
      before += word.width;
    }
    widest = std::max(widest, width);
  }
  // A negative indent counts as 0, so it cannot make the result narrower than the widest paragraph
  // needs.
  const double width = std::max(style.text_indent, 0.0) + style.margin_left + widest + style.margin_right;
  // A value that takes no room is not measurable; the slack is only for
  // text that does.
  return width > 0 ? width + kWidthSlack : 0;
}

double caption_width(LayoutState& state, const Caption& caption, const Style& style) {
  const double width = button_caption_width(state, caption, style);
  // Zero stays zero, so a caption with nothing to measure does not claim room for the padding
  // alone.
  return width > 0 ? width + kCaptionPadding : 0;
}

// The caption's width without kCaptionPadding, measured under its own font and paragraph settings.
// natural_width uses it directly for buttons and takes the full offered width when it is 0.
double button_caption_width(LayoutState& state, const Caption& caption, const Style& style) {
  const Style caption_style = inherit_style(style, caption.font, caption.para);
  return draw_width(state, caption.value, style_font(caption_style), caption_style);
}

}  // namespace vexa::xfa::layout
