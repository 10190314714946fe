// The page content writer: one laid-out page becomes a page object with one
// content stream drawing its fills, lines, frames, text runs (in the
// standard fonts), images and rotated groups, the font and image resources
// the stream names, and the link and widget annotations of the page.
#include "xfa/write/page_content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cos/utf8.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/write/page_writer.hpp"
#include "xfa/write/pdf_objects.hpp"

namespace vexa::xfa {

namespace {

namespace msg = layout::msg;

// How close two positions must be to count as the same.
constexpr double kSamePlace = 0.01;
// Scales this close to 1 are written without Tz.
constexpr double kUnitScale = 0.000001;
// Underlines lie this far (times the font size) below the baseline.
constexpr double kUnderlineDrop = 0.1;

// One entry of the drawing list: an item, or the start or end of a group.
struct Entry {
  enum class Kind : std::uint8_t { Item, GroupStart, GroupEnd };
  Kind kind = Kind::Item;
  const layout::Item* item = nullptr;
};

// The page's items with each group's members between its start and end.
std::vector<Entry> drawing_list(const std::vector<layout::Item>& items) {
  std::vector<Entry> entries;
  entries.reserve(items.size());
  for (const layout::Item& item : items) {
    if (const layout::GroupItem* group = item.group()) {
      entries.push_back({Entry::Kind::GroupStart, &item});
      for (const layout::Item& member : group->items) entries.push_back({Entry::Kind::Item, &member});
      entries.push_back({Entry::Kind::GroupEnd, &item});
    } else {
      entries.push_back({Entry::Kind::Item, &item});
    }
  }
  return entries;
}

// Whether the line underlines the text run of the next entry, so that a
// link spanning both stays open across it.
bool underlines_next(const layout::LineItem& line, const std::vector<Entry>& entries, std::size_t at) {
  if (at + 1 >= entries.size() || entries[at + 1].kind != Entry::Kind::Item) return false;
  const layout::TextRun* run = entries[at + 1].item->text();
  if (run == nullptr) return false;
  return std::fabs(line.y1 - line.y2) < kSamePlace && std::fabs(line.x1 - run->x) < kSamePlace &&
         std::fabs(line.y1 - (run->y + kUnderlineDrop * run->size)) < kSamePlace;
}

void write_fill(PageContent& page, const layout::FillItem& fill) {
  const layout::Rect& b = fill.box;
  page.content += fmt::format("{} rg {} {} {} {} re f\n", pdf_rgb(fill.color), pdf_number(b.x),
                              pdf_number(page.height - (b.y + b.h)), pdf_number(b.w), pdf_number(b.h));
}

void write_line(PageContent& page, const layout::LineItem& line) {
  page.content +=
      fmt::format("q {} RG {} w {}{} {} m {} {} l S Q\n", pdf_rgb(line.color), pdf_number(line.width),
                  line.dashed ? "[2 2] 0 d " : "", pdf_number(line.x1), pdf_number(page.height - line.y1),
                  pdf_number(line.x2), pdf_number(page.height - line.y2));
}

void write_frame(PageContent& page, const layout::FrameItem& frame) {
  if (frame.has_fill) {
    page.content +=
        fmt::format("{} rg {}f\n", pdf_rgb(frame.fill),
                    border_path(frame.box, frame.radii, frame.inverted, false, false, page.height));
  }
  if (frame.dash == 2) return;
  // The stroke runs along the middle of the border's width, inside the box.
  const double t = frame.width;
  const double s = t * 0.5;
  const layout::Rect& b = frame.box;
  const layout::Rect stroked{b.x + s, b.y + s, std::max(b.w - t, 0.0), std::max(b.h - t, 0.0)};
  const double most = std::min(stroked.w, stroked.h) / 2;
  CornerRadii radii{};
  for (std::size_t i = 0; i < radii.size(); ++i) {
    const double r = frame.radii[i];
    if (!(r > 0)) continue;
    // std::min keeps its first argument when the limit is not a number.
    radii[i] = frame.inverted[i] ? std::min(r + s, most) : std::min(std::max(r - s, 0.0), most);
  }
  page.content += fmt::format(
      "q {} RG {} w {}{}S Q\n", pdf_rgb(frame.stroke), pdf_number(t), frame.dash == 1 ? "[2 2] 0 d " : "",
      border_path(stroked, radii, frame.inverted, frame.open_top, frame.open_bottom, page.height));
}

// Arcs are drawn in pieces of at most a quarter turn, each one cubic curve.
constexpr double kMaxArcPiece = 90;

// The path of an arc in PDF coordinates: a move to its start and one curve
// per piece, closed when it is a full turn.
std::string arc_path(const layout::ArcItem& arc, double page_height) {
  const layout::Rect& b = arc.box;
  const double rx = b.w / 2;
  const double ry = b.h / 2;
  const double cx = b.x + rx;
  const double cy = page_height - (b.y + ry);
  const double radians = std::acos(-1.0) / 180;
  const auto point = [&](double degrees) {
    return std::pair{cx + rx * std::cos(degrees * radians), cy + ry * std::sin(degrees * radians)};
  };
  const double sweep = std::clamp(arc.sweep, -360.0, 360.0);
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kMaxArcPiece - 1e-9)));
  const double step = sweep / pieces;
  // The control points lie this far along the tangents, in radii.
  const double k = 4.0 / 3.0 * std::tan(step * radians / 4);
  auto [x0, y0] = point(arc.start);
  std::string out = fmt::format("{} {} m ", pdf_number(x0), pdf_number(y0));
  for (int i = 0; i < pieces; ++i) {
    const double a = (arc.start + step * i) * radians;
    const double e = (arc.start + step * (i + 1)) * radians;
    const auto [x3, y3] = point(arc.start + step * (i + 1));
    out += fmt::format("{} {} {} {} {} {} c ", pdf_number(x0 - k * rx * std::sin(a)),
                       pdf_number(y0 + k * ry * std::cos(a)), pdf_number(x3 + k * rx * std::sin(e)),
                       pdf_number(y3 - k * ry * std::cos(e)), pdf_number(x3), pdf_number(y3));
    x0 = x3;
    y0 = y3;
  }
  return out;
}

void write_arc(PageContent& page, const layout::ArcItem& arc) {
  if (!(arc.box.w > 0) || !(arc.box.h > 0) || !std::isfinite(arc.start) || !std::isfinite(arc.sweep)) return;
  const std::string path = arc_path(arc, page.height);
  const bool full = std::fabs(arc.sweep) >= 360;
  // A part of an ellipse is filled up to its chord.
  if (arc.has_fill) page.content += fmt::format("{} rg {}h f\n", pdf_rgb(arc.fill), path);
  if (arc.dash == 2) return;
  page.content += fmt::format("q {} RG {} w {}{}{}S Q\n", pdf_rgb(arc.stroke), pdf_number(arc.width),
                              arc.dash == 1 ? "[2 2] 0 d " : "", path, full ? "h " : "");
}

void write_text(PageWriteContext& context, PageContent& page, const layout::TextRun& run) {
  if (const std::optional<char32_t> c = fonts::first_non_win_ansi(run.text)) {
    note_once(context, context.noted_undrawable_text, msg::kUndrawableText,
              msg::undrawable_text(fonts::escape_char(*c), *c));
  }
  const StandardFontResource& font = standard_font(run.family, run.bold, run.italic);
  page.fonts.try_emplace(std::string(font.name), font.base_font);
  const bool scaled = std::fabs(run.horizontal_scale - 1) > kUnitScale;
  page.content += fmt::format("{} /{} {} Tf {} rg{} 1 0 0 1 {} {} Tm ", scaled ? "q BT" : "BT", font.name,
                              pdf_number(run.size), pdf_rgb(run.color),
                              scaled ? fmt::format(" {} Tz", pdf_number(run.horizontal_scale * 100)) : "",
                              pdf_number(run.x), pdf_number(page.height - run.y));
  page.content += fonts::pdf_literal_string(fonts::encode_win_ansi(run.text));
  page.content += scaled ? " Tj ET Q\n" : " Tj ET\n";
}

// The rotation of a group about its origin by its quarter turns, counter-
// clockwise on the page.
Transform group_transform(const layout::GroupItem& group, double page_height) {
  double a = 0, b = -1;
  if (group.turns == 1) {
    a = 0, b = 1;
  } else if (group.turns == 2) {
    a = -1, b = 0;
  }
  const double p = group.origin_x, q = page_height - group.origin_y;
  return {a, b, -b, a, p - a * p + b * q, q - b * p - a * q};
}

std::string transform_text(const Transform& m) {
  return fmt::format("{} {} {} {} {} {}", pdf_number(m[0]), pdf_number(m[1]), pdf_number(m[2]),
                     pdf_number(m[3]), pdf_number(m[4]), pdf_number(m[5]));
}

cos::Object real_array(std::initializer_list<double> values) {
  cos::Array out;
  for (double v : values) out.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(out));
}

}  // namespace

void note_once(PageWriteContext& context, bool& noted, std::string_view prefix, std::string notice) {
  if (noted) return;
  noted = true;
  for (const std::string& text : context.warnings) {
    if (text.starts_with(prefix)) return;
  }
  context.warnings.push_back(std::move(notice));
}

std::expected<cos::ObjectId, XfaError> write_page_content(PageWriteContext& context,
                                                          const LayoutPage& layout_page,
                                                          cos::ObjectId parent) {
  cos::Document& document = context.document;
  PageContent page;
  // The page's number is taken first: its annotations point at it.
  page.page = {add_object(document, cos::Object::dictionary({})), 0};
  page.height = layout_page.height;

  const std::vector<Entry> entries = drawing_list(layout_page.items);
  for (std::size_t at = 0; at < entries.size(); ++at) {
    const Entry& entry = entries[at];
    if (entry.kind != Entry::Kind::Item) {
      page.pending_link.reset();
      if (entry.kind == Entry::Kind::GroupStart) {
        page.transform = group_transform(*entry.item->group(), page.height);
        page.content += fmt::format("q {} cm\n", transform_text(*page.transform));
      } else {
        page.transform.reset();
        page.content += "Q\n";
      }
      continue;
    }
    const layout::Item& item = *entry.item;
    const layout::LineItem* line = item.line();
    if (item.text() == nullptr && !(line != nullptr && underlines_next(*line, entries, at))) {
      page.pending_link.reset();
    }
    switch (item.kind()) {
      case layout::ItemKind::Fill:
        write_fill(page, *item.fill());
        break;
      case layout::ItemKind::Line:
        write_line(page, *line);
        break;
      case layout::ItemKind::Frame:
        write_frame(page, *item.frame());
        break;
      case layout::ItemKind::Text: {
        write_text(context, page, *item.text());
        if (auto linked = write_run_link(context, page, *item.text()); !linked) {
          return std::unexpected(XfaError::from_pdf(std::move(linked.error())));
        }
        break;
      }
      case layout::ItemKind::Image:
        write_page_image(context, page, *item.image(), at);
        break;
      case layout::ItemKind::Field: {
        auto widget = write_widget_annotation(context, *item.field(), page.page, page.height);
        if (!widget) return std::unexpected(std::move(widget.error()));
        page.annotations.push_back(cos::Object::reference(*widget));
        break;
      }
      case layout::ItemKind::Group:
        // Groups are not nested: the drawing list holds only top-level ones.
        break;
      case layout::ItemKind::Arc:
        write_arc(page, *item.arc());
        break;
    }
  }

  cos::Dictionary fonts;
  for (const auto& [name, base_font] : page.fonts) {
    fonts.set(name, cos::Object::dictionary(standard_font_dict(base_font)));
  }
  cos::Dictionary resources;
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  if (!page.xobjects.empty()) resources.set("XObject", cos::Object::dictionary(std::move(page.xobjects)));

  const std::uint32_t contents =
      add_object(document, cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(page.content))));

  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Page"));
  dict.set("Parent", cos::Object::reference(parent));
  dict.set("MediaBox", real_array({0, 0, layout_page.width, layout_page.height}));
  dict.set("Resources", cos::Object::dictionary(std::move(resources)));
  dict.set("Contents", cos::Object::reference(contents, 0));
  if (!page.annotations.empty()) dict.set("Annots", cos::Object::array(std::move(page.annotations)));
  set_object(document, page.page.number, 0, cos::Object::dictionary(std::move(dict)));
  return page.page;
}

}  // namespace vexa::xfa
