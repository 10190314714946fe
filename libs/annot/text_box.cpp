/*
 * Fits FreeText boxes to their text and writes the result back to the document. set_text and
 * set_font_size share one path: they note whether a circle sizes itself, store the changed
 * dictionary, compute a new text area with refit_circle_box or fit_text_box, and pass it to
 * set_text_box_rect, which updates the geometry entries and redraws. The circle test has to come
 * before the change, because it compares the box with the text and size it still has. The fitting
 * functions read the stored object by id, so they have to run after the change is stored.
 * Rectangles are held as left, bottom, right, top.
 */
#include "annot/text_box.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/editing/comment_edits.hpp"
#include "annot/editing/edit_support.hpp"
#include "annot/kinds.hpp"
#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "annot/redraw_check.hpp"
#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/wrap.hpp"

namespace vexa::annot {
namespace {

using edit_support::load_object_dict;
using edit_support::store_object;
using edit_support::transaction;

Rect normalised(const Rect& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// Infinite and NaN values both fail this, so later comparisons can rely on ordinary numbers.
bool finite(const Rect& r) {
  return std::ranges::all_of(r, [](double v) { return std::isfinite(v); });
}

// The first four numbers of /Rect as stored, when every element is a
// finite number and there are at least four.
std::optional<Rect> stored_rect(const cos::Dictionary& dict) {
  // The finite test comes before normalising because std::min and std::max can silently drop a
  // NaN. Elements after the fourth are ignored, but the list still has to consist of numbers.
  const cos::Object* value = dict.get("Rect");
  const cos::Array* array = value ? value->as_array() : nullptr;
  if (!array || array->size() < 4) return std::nullopt;
  const std::optional<std::vector<double>> numbers = numbers_of(*array);
  if (!numbers) return std::nullopt;
  const Rect r{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
  if (!finite(r)) return std::nullopt;
  return normalised(r);
}

// The six numbers of a callout line (tip, elbow, knee) stored under /CL.
std::optional<std::array<double, 6>> callout_line(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("CL");
  const cos::Array* array = value ? value->as_array() : nullptr;
  // Only the six-number form has an elbow and a knee to work with. Functions that merely test for
  // the /CL key treat a line of another length as a callout too.
  if (!array || array->size() != 6) return std::nullopt;
  const std::optional<std::vector<double>> numbers = numbers_of(*array);
  if (!numbers || !std::ranges::all_of(*numbers, [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  std::array<double, 6> out;
  std::ranges::copy(*numbers, out.begin());
  return out;
}

// Where a callout's line meets its box: the middle of the side facing the
// elbow when the elbow is beside the box, else the middle of the top or
// bottom edge.
Point callout_knee(const Rect& box, const Point& elbow) {
  const double mid_y = (box[1] + box[3]) / 2;
  if (elbow.x < box[0]) return {box[0], mid_y};
  if (elbow.x > box[2]) return {box[2], mid_y};
  return {(box[0] + box[2]) / 2, elbow.y > box[3] ? box[3] : box[1]};
}

// The width of the widest line of the text in Helvetica at `size`: lines
// end at line feeds, a carriage return before one is dropped.
double widest_line(std::string_view text, double size) {
  double widest = 0;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    widest = std::max(widest, fonts::helvetica_text_width(line, size));
    // This has to leave the loop before the prefix is removed: npos + 1 wraps to 0, which would
    // remove nothing and repeat the same line for ever. An empty text makes one pass and gives 0.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return widest;
}

// A missing /Contents counts as empty text, which is still fitted as one line.
std::string contents_text(const cos::Document& document, const cos::Dictionary& dict) {
  return read_text(document, dict, "Contents").value_or(std::string());
}

Error rect_too_small() { return Error::invalid("invalid rectangle (too small)"); }

}  // namespace

int text_rotation(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("SVTextRotate");
  const std::optional<std::int64_t> turn = value ? value->as_integral() : std::nullopt;
  if (!turn) return 0;
  // The remainder keeps the sign in C++, hence the added 360: -90 becomes 270. The integer
  // division below then rounds down to a quarter turn, so 100 gives 90 and 450 also gives 90.
  const int reduced = static_cast<int>(((*turn % 360) + 360) % 360);
  return reduced / 90 * 90;
}

std::optional<Rect> rect_of(const cos::Dictionary& dict) {
  const std::optional<Rect> r = stored_rect(dict);
  if (!r) return std::nullopt;
  const std::optional<std::string_view> shape = dict.get_name("SVBorderShape");
  // A plain rectangular box returns here with any /RD ignored and with no minimum size.
  // fit_text_box depends on that: a box narrower than 1 is how it recognises that a width has to
  // be chosen.
  if (!dict.contains("CL") && shape != "Oval" && shape != "Circle") return r;
  // The insets run left, bottom, right, top; when there are none to read, the whole rectangle is
  // the area.
  const std::array<double, 4> inset = rect_inset(dict).value_or(std::array<double, 4>{0, 0, 0, 0});
  const Rect area{(*r)[0] + inset[0], (*r)[1] + inset[1], (*r)[2] - inset[2], (*r)[3] - inset[3]};
  if (!(area[2] - area[0] >= 1) || !(area[3] - area[1] >= 1)) return std::nullopt;
  return area;
}

double text_width_of_box(const cos::Dictionary& dict, const Rect& rect) {
  const Rect r = normalised(rect);
  const int turn = text_rotation(dict);
  return turn == 90 || turn == 270 ? r[3] - r[1] : r[2] - r[0];
}

CentredBox centred_text_box(const cos::Dictionary& dict, const Rect& rect, double border_width,
                            double wrap_width) {
  const Size text = text_extent(dict, wrap_width);
  const double w = std::max(border_width, 0.0);
  // The padding belongs to the text's own directions, 4 along the lines and 3 across them, so it
  // is added before the swap below. A text of 100 x 24 with border 1 gets half sizes 55 and 16, a
  // box of 110 x 32, or 32 x 110 when turned by 90.
  double hx = text.width / 2 + w + 4;
  double hy = text.height / 2 + w + 3;
  const int turn = text_rotation(dict);
  if (turn == 90 || turn == 270) std::swap(hx, hy);
  const Rect r = normalised(rect);
  const double cx = (r[0] + r[2]) / 2;
  const double cy = (r[1] + r[3]) / 2;
  return {{cx - hx, cy - hy, cx + hx, cy + hy}, turn};
}

// No entry marks a circle as self-sizing; it is recognised by fitting it again and comparing the
// sizes. Once the text or font size has changed, the answer no longer tells how the box was made.
bool circle_self_sizing(const cos::Dictionary& dict) {
  if (dict.get_name("Subtype") != "FreeText" || dict.contains("CL")) return false;
  if (dict.get_name("SVBorderShape") != "Circle") return false;
  const std::optional<Rect> area = rect_of(dict);
  if (!area) return false;
  const double w = border_width(dict);
  // The text is wrapped to the box's present width. A fitted box is the text's width + 2w + 8, so
  // taking off 2w + 4 leaves 4 points more than the text needs.
  const Rect fitted = centred_text_box(dict, *area, w, text_width_of_box(dict, *area) - 2 * (w + 2)).rect;
  return std::abs((fitted[2] - fitted[0]) - ((*area)[2] - (*area)[0])) <= 0.5 &&
         std::abs((fitted[3] - fitted[1]) - ((*area)[3] - (*area)[1])) <= 0.5;
}

std::optional<Rect> refit_circle_box(const cos::Document& document, cos::ObjectId id) {
  const cos::Dictionary dict = load_dict(document, id);
  const double w = border_width(dict);
  const std::optional<Rect> area = rect_of(dict);
  if (!area) return std::nullopt;
  // Wraps to the fixed width instead of the present one, so that the circle can widen again for
  // longer text. With border 1 the lines may be 300 - 6 = 294 points long.
  return centred_text_box(dict, *area, w, kCircleWrapWidth - 2 * (w + 2)).rect;
}

// The new text comes as an argument, while font size, border and rectangle are read from the
// stored dictionary; a new font size must therefore be stored before this is called.
std::optional<Rect> fit_text_box(const cos::Document& document, cos::ObjectId id, std::string_view text) {
  const cos::Dictionary dict = load_dict(document, id);
  const double size = appearance::da_text_style(dict).size;
  const double w = border_width(dict);
  const std::optional<Rect> rect = stored_rect(dict);
  if (!rect) return std::nullopt;

  std::optional<Rect> area;
  if (dict.contains("CL")) {
    const cos::Object* rd = dict.get("RD");
    const cos::Array* array = rd ? rd->as_array() : nullptr;
    // Stricter than rect_of, which takes missing insets as 0: without four insets of at least 0 a
    // callout's box cannot be told from its line. The area is not checked for size here, since a
    // width below 1 is replaced further down.
    if (!array || array->size() != 4) return std::nullopt;
    const std::optional<std::vector<double>> inset = numbers_of(*array);
    if (!inset || !std::ranges::all_of(*inset, [](double v) { return v >= 0; })) return std::nullopt;
    area = Rect{(*rect)[0] + (*inset)[0], (*rect)[1] + (*inset)[1], (*rect)[2] - (*inset)[2],
                (*rect)[3] - (*inset)[3]};
  } else {
    area = rect_of(dict);
  }
  if (!area) return std::nullopt;

  const double room = 2 * (w + 2);
  double width = (*area)[2] - (*area)[0];
  if (!std::isfinite(width) || width < 1) {
    // A box without a usable width takes that of its widest unwrapped line, held within 40 to 300;
    // longer lines are then wrapped by the call below.
    width = std::clamp(widest_line(text, size) + room + 4, kMinAutoWidth, kMaxAutoWidth);
  }
  // Empty text still takes up one line, and the wrap width stays at least 1 when the border room
  // uses up the whole box.
  const std::size_t lines =
      std::max<std::size_t>(fonts::wrap_helvetica_lines(text, size, std::max(width - room, 1.0)).size(), 1);
  // Insets larger than the rectangle can make its edges cross, so the outer left and top edges are
  // picked again.
  const double left = std::min((*area)[0], (*area)[2]);
  const double top = std::max((*area)[1], (*area)[3]);
  // The top edge stays and the bottom moves. Three lines at size 12 with border 1 are 1.2 x 12 x 3
  // + 6 + 2 = 51.2 points high.
  return Rect{left, top - kLineHeight * size * static_cast<double>(lines) - room - 2, left + width, top};
}

std::expected<void, Error> set_text_box_rect(cos::Document& document, cos::ObjectId id, const Rect& area,
                                             const EditStamp& stamp, bool force) {
  // A NaN in the second corner vanishes here, because std::min and std::max then return their
  // first argument. The side collapses to 0 and the size test below refuses it.
  const Rect box = normalised(area);
  if (!std::ranges::all_of(box, [](double v) { return std::isfinite(v) && std::abs(v) < kMaxCoordinate; }) ||
      !(box[2] - box[0] >= 1) || !(box[3] - box[1] >= 1)) {
    return std::unexpected(rect_too_small());
  }
  return transaction(document, [&]() -> std::expected<void, Error> {
    // This copy serves as the state to go back to if the redraw is refused, and as the source of
    // the old border width and line.
    const cos::Dictionary previous = load_dict(document, id);
    if (!force) {
      if (auto allowed = check_redraw(document, previous); !allowed) return allowed;
    }
    const double w = border_width(previous);
    const std::optional<std::array<double, 6>> line = callout_line(previous);

    auto object = load_object_dict(document, id);
    if (!object) return std::unexpected(object.error());
    // This refers into the loaded object, so it must not be used once the object has been moved
    // into store_object.
    cos::Dictionary& dict = edit_support::dict_of(*object);
    if (line) {
      // The knee moves to the box; the box and the line's reach (with room
      // for the ending at the tip) make the new /Rect.
      const Point tip{(*line)[0], (*line)[1]};
      const Point elbow{(*line)[2], (*line)[3]};
      const Point knee = callout_knee(box, elbow);
      // The margin around tip and elbow grows with the border: at width 1 it is 3 + 6 + 0.5 + 1 =
      // 10.5 points.
      const double g = 3 * std::max(w, 0.0) + 6 + w / 2 + 1;
      const Rect rect{std::min({box[0], tip.x - g, elbow.x - g}), std::min({box[1], tip.y - g, elbow.y - g}),
                      std::max({box[2], tip.x + g, elbow.x + g}), std::max({box[3], tip.y + g, elbow.y + g})};
      dict.set("Rect", number_objects(rect));
      const std::array<double, 6> cl{tip.x, tip.y, elbow.x, elbow.y, knee.x, knee.y};
      dict.set("CL", number_objects(cl));
      // The insets say how far /Rect reaches beyond the box, so rect_of finds the same box again;
      // they cannot be negative, as the box took part in the min and max above. For the box 100,
      // 100, 200, 150 with tip (20, 200), elbow (60, 125) and width 1, /Rect is 9.5, 100, 200,
      // 210.5 and /RD is 90.5, 0, 0, 60.5.
      const std::array<double, 4> rd{box[0] - rect[0], box[1] - rect[1], rect[2] - box[2], rect[3] - box[3]};
      dict.set("RD", number_objects(rd));
    } else if (dict.get_name("Subtype") == "FreeText") {
      write_border_shape(dict, box, border_shape(dict), w);
    } else {
      dict.set("Rect", number_objects(box));
      // Here /Rect is the area itself, and insets measured against the former rectangle would no
      // longer fit it.
      dict.remove("RD");
    }
    set_modified(dict, stamp);
    // The object has to be stored first, because both ways of redrawing find it in the document by
    // number and generation.
    if (auto stored = store_object(document, id, std::move(*object)); !stored) return stored;
    if (force) return appearance::regenerate(document, id.number, id.generation);
    return redraw_or_restore(document, id.number, id.generation, previous);
  });
}

std::optional<TextBoxOutline> apply_border_width(const cos::Dictionary& dict, double width) {
  // With neither /BS nor /Border the old border counts as 0 here, whatever border_width would
  // give, so the area grows by the full new width.
  const double old_width = dict.contains("BS") || dict.contains("Border") ? border_width(dict) : 0.0;
  const std::optional<Rect> area = rect_of(dict);
  if (!area) return std::nullopt;
  // Written as a test for above 0 so that a NaN width also becomes 0.
  const double w = width > 0 ? width : 0.0;
  const double diff = w - old_width;
  if (diff == 0) return std::nullopt;
  // Going from width 1 to 3 turns 10, 10, 110, 60 into 8, 8, 112, 62. A thinner border shrinks the
  // area, which can leave less than 1 point; the check below then gives none.
  const Rect grown{(*area)[0] - diff, (*area)[1] - diff, (*area)[2] + diff, (*area)[3] + diff};
  if (!std::ranges::all_of(grown,
                           [](double v) { return std::isfinite(v) && std::abs(v) < kMaxCoordinate; }) ||
      !(grown[2] - grown[0] >= 1) || !(grown[3] - grown[1] >= 1)) {
    return std::nullopt;
  }
  return TextBoxOutline{grown, w};
}

std::expected<void, Error> set_text(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                    std::string_view text, const EditStamp& stamp) {
  return transaction(document, [&]() -> std::expected<void, Error> {
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    const cos::Dictionary before = load_dict(document, *id);
    const bool free_text = before.get_name("Subtype") == "FreeText";
    // Decided before /Contents is replaced, while the box can still be compared with the text it
    // was fitted to.
    const bool self_sizing = free_text && circle_self_sizing(before);

    auto object = load_object_dict(document, *id);
    if (!object) return std::unexpected(object.error());
    cos::Dictionary& dict = edit_support::dict_of(*object);
    dict.set("Contents", cos::Object::string(cos::encode_text_string(text)));
    if (free_text) {
      rich_text(dict);
    } else {
      // The rich text would still hold the old wording beside the new /Contents.
      dict.remove("RC");
    }
    set_modified(dict, stamp);
    if (auto stored = store_object(document, *id, std::move(*object)); !stored) return stored;
    if (!free_text) return {};

    std::optional<Rect> box;
    if (self_sizing) {
      box = refit_circle_box(document, *id);
    } else {
      const cos::Dictionary stored = load_dict(document, *id);
      box = fit_text_box(document, *id, text);
      // A circle that does not size itself keeps at least its height.
      const std::optional<Rect> area = rect_of(stored);
      // fit_text_box keeps the top edge, so taking the lower of the two bottoms lets such a circle
      // grow for longer text but not shrink for shorter.
      if (box && area && !stored.contains("CL") && stored.get_name("SVBorderShape") == "Circle") {
        (*box)[1] = std::min((*box)[1], (*area)[1]);
      }
    }
    // Without a usable area the text has still changed, so the appearance is redrawn in the
    // rectangle it has.
    if (!box) return appearance::regenerate(document, id->number, id->generation);
    return set_text_box_rect(document, *id, *box, stamp, true);
  });
}

std::expected<void, Error> set_font_size(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                         const EditStamp& stamp, double size) {
  return transaction(document, [&]() -> std::expected<void, Error> {
    const auto id = comment_id(document, page, index);
    if (!id) return std::unexpected(id.error());
    if ((flags(document, *id) & kLockedFlag) != 0) return std::unexpected(comment_locked());
    const cos::Dictionary previous = load_dict(document, *id);
    if (previous.get_name("Subtype") != "FreeText") {
      return std::unexpected(
          Error::invalid("only text boxes, typewriter text and callouts have a font size"));
    }
    // The finite test is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(size) || size < kMinFontSize || size > kMaxFontSize) {
      return std::unexpected(Error::invalid("font size must be 1\u2013400 pt"));
    }
    // Runs before anything is written, on the dictionary as it was; the circle test below needs
    // that same old state.
    if (auto allowed = check_redraw(document, previous); !allowed) return allowed;
    const bool self_sizing = circle_self_sizing(previous);

    if (auto updated = update_font_size(document, *id, size, stamp); !updated) return updated;
    // Read again after the update, so that the text and area used below belong to the stored
    // object with its new size.
    const cos::Dictionary current = load_dict(document, *id);
    const std::string text = contents_text(document, current);

    std::optional<Rect> box;
    if (self_sizing) {
      box = refit_circle_box(document, *id);
    } else {
      box = fit_text_box(document, *id, text);
      // A larger or smaller size never lifts the box's bottom.
      const std::optional<Rect> area = rect_of(current);
      if (box && area && !current.contains("CL")) (*box)[1] = std::min((*box)[1], (*area)[1]);
    }
    if (!box) return redraw_or_restore(document, id->number, id->generation, previous);
    // Unlike set_text this does not force the drawing, so the redraw check runs again on the
    // resized comment and a refused redraw makes the whole edit fail.
    return set_text_box_rect(document, *id, *box, stamp, false);
  });
}

}  // namespace vexa::annot
