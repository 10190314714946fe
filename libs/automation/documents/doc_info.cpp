/*
 * Turns an open document's structure report into the JSON answer of doc_info, with the conversions
 * of pages, rectangles, destinations and floats it is built from. doc_info resolves the document
 * and the list window, refreshes the structure, looks the document up again and hands it to
 * doc_info_json. There the flat lists go through one WindowedLists, which cuts them all by the
 * same start and limit and remembers their full lengths, so its finish has to follow the last
 * take. Page indexes are 0-based inside and 1-based in the answer. destination gives positions on
 * the displayed page, while link_json and view_text keep user-space values.
 */
#include "automation/documents/doc_info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "automation/arguments.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/json_values.hpp"

namespace vexa::automation {

namespace json {

using nlohmann::json;
using render::DestinationView;
using render::PageInfo;
namespace inspect = render::inspect;

namespace {

// Magnitudes at or above the first, and non-zero ones below the second, are
// written in exponent form by float_text.
constexpr float kExponentAbove = 1e16f;
constexpr float kExponentBelow = 1e-4f;

json number(float value) { return automation::json::number_f32(value); }

// An absent value becomes JSON null, so the key stays in the answer and readers can rely on its
// being there.
json number(const std::optional<float>& value) { return value ? number(*value) : json(nullptr); }

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// A 0-based position as a 1-based number; the largest value stays where it
// is rather than wrapping to 0.
std::uint64_t one_based(std::uint64_t index) {
  return index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
}

// The page's rotation as one of 0, 90, 180 and 270; anything else is 0.
unsigned turn_degrees(const PageInfo& page) {
  // Whole turns are taken off first, so 450 gives 90; an angle such as 45 is treated as no turn.
  const unsigned degrees = page.rotation % 360u;
  return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

// A fraction of the page box, clamped to [0, 1]; absent when it is not
// finite.
std::optional<float> box_fraction(float offset, float extent) {
  // A flat or reversed box has an extent below coords::MIN_EXTENT and is divided by that floor
  // instead of by its own size.
  const float fraction = offset / std::max(extent, coords::MIN_EXTENT);
  // This test has to come before the clamp, which would turn an infinite fraction into 0 or 1 and
  // make it look like a real position.
  if (!std::isfinite(fraction)) return std::nullopt;
  return std::clamp(fraction, 0.0f, 1.0f);
}

// Each side is absent on its own, since a destination may give only one of the two values.
struct DisplayPosition {
  std::optional<double> left;
  std::optional<double> top;
};

// A destination's user-space left and top values as displayed positions
// from the left and top edges of the turned page, rounded to hundredths.
DisplayPosition display_position(const PageInfo& page, std::optional<float> left, std::optional<float> top) {
  std::optional<float> p;
  std::optional<float> q;
  // p runs from the left edge of the unturned box and q down from its top edge, as user-space y
  // grows upwards. On a box from (0, 0) to (612, 792), left 72 and top 720 give p = 72/612 and q =
  // 72/792.
  if (left) p = box_fraction(*left - page.x0, page.x1 - page.x0);
  if (top) q = box_fraction(page.y1 - *top, page.y1 - page.y0);

  std::optional<float> u;
  std::optional<float> v;
  // u and v are the same fractions measured on the turned page. At 90 degrees, with p = 72/612 and
  // q = 72/792 on a displayed page 792 wide and 612 high, u is 720/792 and v is 72/612, so the
  // result is left 720, top 72.
  switch (turn_degrees(page)) {
    case 90:
      // Quarter turns swap the axes, so a destination that gives only a top comes out with only a
      // left at 90 and 270 degrees.
      if (q) u = 1.0f - *q;
      if (p) v = *p;
      break;
    case 180:
      if (p) u = 1.0f - *p;
      if (q) v = 1.0f - *q;
      break;
    case 270:
      if (q) u = *q;
      if (p) v = 1.0f - *p;
      break;
    default:
      u = p;
      v = q;
      break;
  }
  DisplayPosition out;
  // The fractions are scaled by the page's width and height, which are therefore taken as the size
  // of the page after turning.
  if (u) out.left = coords::hundredths(*u * page.width);
  if (v) out.top = coords::hundredths(*v * page.height);
  return out;
}

json position_object(std::string_view fit, const DisplayPosition& position) {
  // Both keys are written whatever the kind of fit, with null for a side that is not given.
  const auto hundredths = [](const std::optional<double>& value) {
    return value ? automation::json::number_f64(*value) : json(nullptr);
  };
  return json{{"fit", fit}, {"left", hundredths(position.left)}, {"top", hundredths(position.top)}};
}

// "None" or "Some(n)".
std::string optional_text(const std::optional<float>& value) {
  return value ? fmt::format("Some({})", float_text(*value)) : std::string("None");
}

// The smaller of two values, a NaN losing to the other value.
float min_of(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// The same rule for the larger value. In both functions the result is NaN only when both values
// are.
float max_of(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// An annotation that keeps its orientation when the page turns is shown
// with its top-left corner where it is and its own width and height along
// the displayed axes: turn its box about that corner in user space.
std::array<float, 4> no_rotate_box(const std::array<float, 4>& rect, unsigned rotation) {
  // The corners may come in any order, so they are sorted first; width and height are then never
  // negative for finite values.
  const double xmin = min_of(rect[0], rect[2]);
  const double xmax = max_of(rect[0], rect[2]);
  const double ymin = min_of(rect[1], rect[3]);
  const double ymax = max_of(rect[1], rect[3]);
  const double w = xmax - xmin;
  const double h = ymax - ymin;
  std::array<double, 4> turned;
  // The corner kept is (xmin, ymax), the top left of the unturned box. For [100, 700, 120, 730] at
  // 90 degrees, w is 20 and h is 30, and the result is [100, 730, 130, 750]. On the turned page
  // user-space up points right and user-space right points down, so the box shows 20 wide and 30
  // high from that same corner.
  switch (rotation) {
    case 90:
      turned = {xmin, ymax, xmin + h, ymax + w};
      break;
    case 180:
      turned = {xmin - w, ymax, xmin, ymax + h};
      break;
    case 270:
      turned = {xmin - h, ymax - w, xmin, ymax};
      break;
    default:
      turned = {xmin, ymin, xmax, ymax};
      break;
  }
  return {static_cast<float>(turned[0]), static_cast<float>(turned[1]), static_cast<float>(turned[2]),
          static_cast<float>(turned[3])};
}

// A user-space rectangle of a page in tool coordinates; a page index beyond
// the page list keeps the user-space values.
json page_rect(std::span<const PageInfo> pages, std::uint64_t page, const std::array<float, 4>& rect) {
  if (page < pages.size()) return automation::json::rect_f64(coords::rect_to_display(pages[page], rect));
  return automation::json::rect_f32(rect);
}

json annotation_json(std::span<const PageInfo> pages, const inspect::AnnotationEntry& entry) {
  std::array<float, 4> rect = entry.rect;
  // The turning works on user-space values and so has to come before page_rect converts them. For
  // a page beyond the list the rotation counts as 0, which only sorts the corners.
  if (entry.no_rotate) {
    const unsigned rotation = entry.page < pages.size() ? turn_degrees(pages[entry.page]) : 0;
    rect = no_rotate_box(rect, rotation);
  }
  return json{
      {"author", text_or_null(entry.author)},
      {"contents", text_or_null(entry.contents)},
      {"in_reply_to", text_or_null(entry.in_reply_to)},
      {"modified", text_or_null(entry.modified)},
      {"name", text_or_null(entry.name)},
      {"page", one_based(entry.page)},
      {"rect", page_rect(pages, entry.page, rect)},
      {"type", entry.subtype},
  };
}

// Indexed by the numeric value of FieldKind, so the names must stay in the order of its
// enumerators. The last entry also serves values past the end.
constexpr std::array<std::string_view, 8> kFieldKindNames = {
    "Text", "CheckBox", "Radio", "PushButton", "Combo", "List", "Signature", "Unknown",
};

std::string_view field_kind_name(inspect::FieldKind kind) {
  const auto number = static_cast<std::size_t>(kind);
  return number < kFieldKindNames.size() ? kFieldKindNames[number] : kFieldKindNames.back();
}

json field_json(const inspect::FieldEntry& entry) {
  return json{
      {"has_actions", entry.has_actions},
      {"kind", field_kind_name(entry.kind)},
      {"name", entry.name},
      {"page", entry.page ? json(one_based(*entry.page)) : json(nullptr)},
      {"tooltip", text_or_null(entry.tooltip)},
      {"value", text_or_null(entry.value)},
  };
}

std::string_view layer_state_name(render::LinkLayers::State state) {
  switch (state) {
    case render::LinkLayers::State::On:
      return "on";
    case render::LinkLayers::State::Off:
      return "off";
    case render::LinkLayers::State::Toggle:
      return "toggle";
  }
  // Reached only by a value outside the three enumerators, which is then reported as on.
  return "on";
}

json remote_destination_json(const render::RemoteDestination& destination) {
  return std::visit(
      [](const auto& value) -> json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, render::RemoteDestination::Default>) {
          return json{{"kind", "default"}};
        } else if constexpr (std::is_same_v<T, render::RemoteDestination::Page>) {
          // The view is given as text in user-space values: turning it into displayed positions
          // takes the target page's box and rotation, and a remote destination comes here without
          // them.
          return json{{"kind", "page"}, {"page", one_based(value.page)}, {"view", view_text(value.view)}};
        } else {
          return json{{"kind", "named"}, {"name", value.name}};
        }
      },
      destination.value);
}

json link_target_json(std::span<const inspect::LayerEntry> layers, const render::LinkRecord& link) {
  // The kind of target shows in the keys of the object: `page`, `uri`, `layers`, `remote_document`
  // or `other`. The final branch takes whatever alternative is left, so a new one needs its own
  // branch before it unless it also has a description.
  return std::visit(
      [&](const auto& target) -> json {
        using T = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<T, render::LinkPage>) {
          return json{{"page", one_based(target.page)}};
        } else if constexpr (std::is_same_v<T, render::LinkUri>) {
          return json{{"uri", target.uri}};
        } else if constexpr (std::is_same_v<T, render::LinkLayers>) {
          json changes = json::array();
          for (const render::LinkLayers::Change& change : target.changes) {
            json name = nullptr;
            // Changes refer to layers by id, while the answer shows names. An id that is not in
            // the report's layer list keeps its entry, with null as the layer.
            const auto found = std::ranges::find_if(
                layers, [&](const inspect::LayerEntry& layer) { return layer.id == change.layer; });
            if (found != layers.end()) name = found->name;
            changes.push_back(json{{"layer", std::move(name)}, {"state", layer_state_name(change.state)}});
          }
          return json{{"layers", std::move(changes)}, {"preserve_rb", target.preserve_rb}};
        } else if constexpr (std::is_same_v<T, render::LinkRemote>) {
          // `new_window` has three states: true, false, and null when the link does not say.
          return json{
              {"action", target.launch ? "Launch" : "GoToR"},
              {"remote_document", target.file},
              {"destination", remote_destination_json(target.destination)},
              {"new_window", target.new_window ? json(*target.new_window) : json(nullptr)},
          };
        } else {
          return json{{"other", target.description}};
        }
      },
      link.target);
}

json link_entry_json(std::span<const PageInfo> pages, std::span<const inspect::LayerEntry> layers,
                     const render::LinkRecord& link) {
  return json{
      {"page", one_based(link.page)},
      {"rect", page_rect(pages, link.page, link.rect)},
      {"target", link_target_json(layers, link)},
  };
}

constexpr std::array<std::string_view, 12> kTransitionStyleNames = {
    "Split", "Blinds", "Box", "Wipe", "Dissolve", "Glitter", "R", "Fly", "Push", "Cover", "Uncover", "Fade",
};

json transition_json(const inspect::TransitionEntry& entry) {
  json style = nullptr;
  // The style number is an index into the names. One past the end gives null, unlike an unknown
  // field kind, which gets a name of its own.
  if (entry.style < kTransitionStyleNames.size()) style = kTransitionStyleNames[entry.style];
  return json{
      {"direction", entry.direction ? json(*entry.direction) : json(nullptr)},
      {"display", number(entry.display)},
      {"duration", number(entry.duration)},
      {"horizontal", entry.horizontal},
      {"inward", entry.inward},
      {"opaque", entry.opaque},
      {"page", one_based(entry.page)},
      {"scale", number(entry.scale)},
      {"style", std::move(style)},
  };
}

json open_destination_json(const engine::OpenDocument& document) {
  const auto& open = document.report().open_destination;
  if (!open) return nullptr;
  const auto& pages = document.pages();
  json view = nullptr;
  // A page index beyond the page list still has its number reported, but with a null destination,
  // as there is no page box to convert by. A Top view also gives null, because destination returns
  // nothing for it.
  if (open->page < pages.size()) {
    if (auto built = destination(open->view, pages[open->page])) view = std::move(*built);
  }
  return json{{"destination", std::move(view)}, {"page", one_based(open->page)}};
}

json xfa_kind_json(inspect::XfaKind kind) {
  switch (kind) {
    case inspect::XfaKind::Static:
      return "static";
    case inspect::XfaKind::Dynamic:
      return "dynamic";
    // None shares the null below the switch with any value outside the enumerators.
    case inspect::XfaKind::None:
      break;
  }
  return nullptr;
}

json xfa_layout_json(const std::optional<engine::XfaLayoutSummary>& layout) {
  if (!layout) return nullptr;
  return json{{"fields", layout->fields}, {"pages", layout->pages}, {"warnings", layout->warnings}};
}

// Takes the entry and its index, so WindowedLists::take can call it directly. The rotation is
// passed on as the page holds it, without the reduction turn_degrees makes.
json page_json(const PageInfo& page, std::size_t index) {
  return json{
      {"height", number(page.height)}, {"label", page.label},         {"page", one_based(index)},
      {"rotation", page.rotation},     {"width", number(page.width)},
  };
}

// The lists of the answer as the window shows them, with the length of each
// whole list and whether any of them goes on past the window.
class WindowedLists {
 public:
  explicit WindowedLists(const ListWindow& window) : window_(window) {}

  // The entries of `items` that the window shows, each made by
  // make(entry, index); the list's whole length is counted under `name`.
  template <class Items, class Make>
  json take(std::string_view name, const Items& items, Make make) {
    const std::uint64_t size = std::size(items);
    // Counts are keyed by name, so two lists taken under one name would leave only the second
    // one's length.
    counts_[std::string(name)] = size;
    // Start is cut to the size first, so the subtraction below cannot wrap, and comparing the
    // limit with what remains avoids an overflowing sum. With 250 entries and a limit of 100,
    // start 100 shows 100 to 199 and sets more_; start 200 shows the last 50; start 300 shows
    // none.
    const std::uint64_t begin = std::min(window_.start, size);
    const std::uint64_t end = begin + std::min(window_.limit, size - begin);
    // One list that goes on is enough to set this for the whole answer, and nothing resets it.
    if (end < size) more_ = true;
    json list = json::array();
    for (std::uint64_t i = begin; i < end; ++i) list.push_back(make(items[i], static_cast<std::size_t>(i)));
    return list;
  }

  // Adds counts, truncated and, when a list goes on, next.
  void finish(json& out) const {
    out["counts"] = counts_;
    out["truncated"] = more_;
    // The next start is shared by all lists, so those already finished come back empty on the
    // following page. The sum cannot overflow: more_ is set only when start plus limit is below
    // the size of some list.
    if (more_) out["next"] = json{{"start", window_.start + window_.limit}};
  }

 private:
  ListWindow window_;
  json counts_ = json::object();
  bool more_ = false;
};

}  // namespace

std::string float_text(float value) {
  // NaN and the infinities have no digits or exponent to take apart, so they have to leave before
  // the parsing below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero would pass the small-magnitude test further down and come out as "0e0". signbit is needed
  // because -0.0 compares equal to 0.0.
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";

  // The shortest digits that read back as the same value, in scientific
  // form ("-1.25e+02"), taken apart into sign, digits and exponent.
  char buffer[64];
  const auto written =
      std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
  if (written.ec != std::errc()) return "NaN";
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e_at = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e_at);
  int exponent = 0;
  {
    std::string_view exponent_text = scientific.substr(e_at + 1);
    // std::from_chars does not accept a leading plus sign, and to_chars writes one, as in
    // "1.25e+02".
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  }
  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  // Dropping the point leaves the bare digits, with the exponent telling where it belongs:
  // "1.25e+02" gives "125" and 2.
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const float magnitude = std::fabs(value);
  // The lower limit itself is still written plainly: 0.0001 stays "0.0001", while 0.000015 becomes
  // "1.5e-5". The upper limit already takes the exponent form, as "1e16".
  if (magnitude >= kExponentAbove || magnitude < kExponentBelow) {
    out.push_back(digits.front());
    if (digits.size() > 1) {
      out.push_back('.');
      // The second argument is a start position, so this appends all digits after the first.
      out.append(digits, 1);
    }
    out += fmt::format("e{}", exponent);
    return out;
  }
  if (exponent >= 0) {
    // The number of digits before the point. 1500 has digits "15" and exponent 3, so whole is 4,
    // two zeros are added and the text is "1500.0". 12.5 has digits "125" and whole 2, and is
    // split into "12" and "5".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole);
    }
  } else {
    out += "0.";
    // The zeros between the point and the first digit: 0.025 has digits "25" and exponent -2, so
    // one zero goes in and the text is "0.025".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

// Describes a view in displayed-page positions, which is why it needs the page. An empty result
// means the view is Top, which has no description here, and the caller has to handle it.
std::optional<json> destination(const DestinationView& view, const PageInfo& page) {
  return std::visit(
      [&](const auto& value) -> std::optional<json> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, DestinationView::Top>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, DestinationView::Xyz>) {
          json object = position_object("XYZ", display_position(page, value.left, value.top));
          // The zoom is a factor and not a position, so it is passed on without conversion.
          object["zoom"] = number(value.zoom);
          return object;
        } else if constexpr (std::is_same_v<T, DestinationView::Fit>) {
          return json{{"fit", "Fit"}};
        } else if constexpr (std::is_same_v<T, DestinationView::FitH>) {
          // Only the top is given, but on a page turned by 90 or 270 degrees it appears under
          // `left`, and `top` is null.
          return position_object("FitH", display_position(page, std::nullopt, value.top));
        } else if constexpr (std::is_same_v<T, DestinationView::FitV>) {
          return position_object("FitV", display_position(page, value.left, std::nullopt));
        } else {
          return json{{"fit", "FitR"},
                      {"rect", automation::json::rect_f64(coords::rect_to_display(page, value.rect))}};
        }
      },
      view.value);
}

json outline_tree(std::span<const inspect::BookmarkNode> items) {
  // The report bounds the outline's depth, so the recursion is bounded too.
  json list = json::array();
  for (const inspect::BookmarkNode& item : items) {
    list.push_back(json{
        {"children", outline_tree(item.children)},
        {"page", item.page ? json(one_based(*item.page)) : json(nullptr)},
        {"title", item.title},
    });
  }
  return list;
}

// Unlike destination, this covers Top as well and needs no page: the values stay in user space, as
// the view holds them.
json link_json(const DestinationView& view) {
  return std::visit(
      [](const auto& value) -> json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, DestinationView::Top>) {
          return json{{"kind", "top"}};
        } else if constexpr (std::is_same_v<T, DestinationView::Xyz>) {
          return json{{"kind", "xyz"},
                      {"left", number(value.left)},
                      {"top", number(value.top)},
                      {"zoom", number(value.zoom)}};
        } else if constexpr (std::is_same_v<T, DestinationView::Fit>) {
          return json{{"kind", "fit"}};
        } else if constexpr (std::is_same_v<T, DestinationView::FitH>) {
          return json{{"kind", "fit_h"}, {"top", number(value.top)}};
        } else if constexpr (std::is_same_v<T, DestinationView::FitV>) {
          return json{{"kind", "fit_v"}, {"left", number(value.left)}};
        } else {
          return json{{"kind", "fit_r"}, {"rect", automation::json::rect_f32(value.rect)}};
        }
      },
      view.value);
}

// Doubled braces in the format strings print as single ones. A view with left 72, no top and zoom
// 1.5 reads "Xyz { left: Some(72.0), top: None, zoom: Some(1.5) }".
std::string view_text(const DestinationView& view) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, DestinationView::Top>) {
          return "Top";
        } else if constexpr (std::is_same_v<T, DestinationView::Xyz>) {
          return fmt::format("Xyz {{ left: {}, top: {}, zoom: {} }}", optional_text(value.left),
                             optional_text(value.top), optional_text(value.zoom));
        } else if constexpr (std::is_same_v<T, DestinationView::Fit>) {
          return "Fit";
        } else if constexpr (std::is_same_v<T, DestinationView::FitH>) {
          return fmt::format("FitH {{ top: {} }}", optional_text(value.top));
        } else if constexpr (std::is_same_v<T, DestinationView::FitV>) {
          return fmt::format("FitV {{ left: {} }}", optional_text(value.left));
        } else {
          return fmt::format("FitR {{ rect: [{}, {}, {}, {}] }}", float_text(value.rect[0]),
                             float_text(value.rect[1]), float_text(value.rect[2]), float_text(value.rect[3]));
        }
      },
      view.value);
}

json doc_info_json(const engine::OpenDocument& document, const ListWindow& window) {
  const inspect::StructureReport& report = document.report();
  // The spans and references taken here point into the document, which must stay open and
  // unchanged until the answer is built.
  const std::span<const PageInfo> pages = document.pages();
  WindowedLists lists(window);

  json out = json::object();
  out["document"] = document_state(document);
  out["pdf_version"] = report.version;
  out["file_size"] = report.file_size;

  const inspect::DocumentInfo& info = report.info;
  out["title"] = text_or_null(info.title);
  out["author"] = text_or_null(info.author);
  out["subject"] = text_or_null(info.subject);
  out["keywords"] = text_or_null(info.keywords);
  out["custom"] = lists.take("custom", info.custom, [](const inspect::InfoEntry& entry, std::size_t) {
    return json{{"name", entry.name}, {"value", entry.value}};
  });
  out["creator"] = text_or_null(info.creator);
  out["producer"] = text_or_null(info.producer);
  out["tagged"] = report.tagged;
  out["has_javascript"] = report.has_javascript;
  out["open_destination"] = open_destination_json(document);

  out["xfa"] = xfa_kind_json(report.xfa);
  out["xfa_layout"] = xfa_layout_json(document.xfa_layout);
  out["xfa_scripts_off"] = document.scripts_off;
  // What laying the form out, taking its data values and running its
  // opening scripts told when the document was opened.
  out["xfa_warnings"] = document.xfa_notices;
  out["security"] = json{{"protected", false}};

  // Only the list shown is cut by the window. The conversions below get the full page span, so an
  // annotation on a page outside the window still has its rectangle converted.
  out["pages"] = lists.take("pages", pages, page_json);
  // The outline is a tree and is not windowed: it comes whole with each page of the answer.
  // outline_more tells whether the report itself cut it, and has nothing to do with `truncated`.
  out["outline"] = outline_tree(report.outline);
  out["outline_more"] = report.outline_truncated;

  out["annotations"] = lists.take(
      "annotations", report.annotations,
      [&](const inspect::AnnotationEntry& entry, std::size_t) { return annotation_json(pages, entry); });
  out["fields"] = lists.take("fields", report.fields,
                             [](const inspect::FieldEntry& entry, std::size_t) { return field_json(entry); });
  // The layers go along in full, so a link can name a layer that the window leaves out of
  // `layers`.
  out["links"] = lists.take("links", report.links, [&](const render::LinkRecord& link, std::size_t) {
    return link_entry_json(pages, report.layers, link);
  });

  out["layers"] = lists.take("layers", report.layers, [](const inspect::LayerEntry& layer, std::size_t) {
    return json{{"initial", layer.initial}, {"name", layer.name}, {"visible", layer.visible}};
  });
  out["transitions"] =
      lists.take("transitions", report.transitions,
                 [](const inspect::TransitionEntry& entry, std::size_t) { return transition_json(entry); });
  out["attachments"] =
      lists.take("attachments", report.attachments, [](const inspect::AttachmentEntry& entry, std::size_t) {
        return json{{"description", text_or_null(entry.description)},
                    {"name", entry.name},
                    {"size", entry.size ? json(*entry.size) : json(nullptr)}};
      });
  out["fonts"] = lists.take("fonts", report.fonts, [](const inspect::FontEntry& font, std::size_t) {
    return json{
        {"embedded", font.embedded},
        {"encoding", text_or_null(font.encoding)},
        {"kind", font.kind},
        {"name", font.name},
        {"subset", font.subset},
        {"substitute", text_or_null(font.substitute)},
        {"substitution", text_or_null(font.substitution)},
    };
  });

  const auto text = [](const std::string& entry, std::size_t) { return json(entry); };
  out["warnings"] = lists.take("warnings", document.warnings(), text);
  // The notes of the reader that built the editable object model (repairs
  // it made); a read-only document has none.
  out["repairs"] = lists.take(
      "repairs", document.object_model ? document.object_model->warnings() : std::vector<std::string>{},
      text);
  // Has to come after the last take, since counts, truncated and next are gathered by the takes.
  lists.finish(out);
  return out;
}

std::vector<std::string> attachment_file_names(std::span<const inspect::AttachmentEntry> attachments) {
  std::vector<std::string> names;
  for (const inspect::AttachmentEntry& entry : attachments) {
    // Attachments without a file name are skipped, so an index into the result need not match the
    // index of the attachment.
    if (entry.file_name) names.push_back(*entry.file_name);
  }
  return names;
}

}  // namespace json

namespace doc_tools {

std::expected<json::ListWindow, ToolError> list_window(const nlohmann::json& args) {
  auto start = args::opt_int_from(args, "start", 0);
  if (!start) return std::unexpected(start.error());
  auto limit = args::opt_int_from(args, "limit", 1);
  if (!limit) return std::unexpected(limit.error());
  json::ListWindow window;
  // The lower bound of 0 asked for above keeps a negative start from turning into a huge unsigned
  // value in this cast.
  window.start = static_cast<std::uint64_t>(start->value_or(0));
  // A larger limit is lowered, so that every answer stays bounded.
  window.limit =
      std::min(static_cast<std::uint64_t>(limit->value_or(json::kDocInfoListLimit)), json::kDocInfoListLimit);
  return window;
}

JsonAnswer doc_info(engine::Session& session, const nlohmann::json& args) {
  auto found = documents::resolve_doc(session, args);
  if (!found) return std::unexpected(found.error());
  // The window is read before the refresh, so bad arguments are refused before any work is done on
  // the document.
  auto window = list_window(args);
  if (!window) return std::unexpected(window.error());
  // The id is kept, and the pointer from resolve_doc is not used after the refresh: the document
  // is looked up again below, so the answer is built from what the session holds by then.
  const std::uint64_t id = (*found)->id;
  if (auto refreshed = session.refresh_structure(id); !refreshed) {
    return std::unexpected(ToolError::failed_owned(refreshed.error().fmt()));
  }
  const engine::OpenDocument* document = session.find(id);
  if (!document) {
    return std::unexpected(
        ToolError::failed_owned(fmt::format("no open document with id {} (see doc_list)", id)));
  }
  return json::doc_info_json(*document, *window);
}

}  // namespace doc_tools
}  // namespace vexa::automation
