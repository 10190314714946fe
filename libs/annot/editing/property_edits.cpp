/*
 * Changes the look of one existing comment at a time: border colour and shape, opacity, fill and
 * line style. Each setter runs inside edit_support::transaction, finds its comment with
 * find_target, checks the kind and the new value, and hands a writer from updates.hpp to
 * write_and_redraw. The refusals made here all come before that writer runs, so a rejected value
 * never reaches the document. The dictionary copied by find_target serves the whole edit: checks
 * and measurements read it, and a failed redraw restores it.
 */
#include "annot/editing/property_edits.hpp"

#include <algorithm>
#include <cmath>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/editing/comment_edits.hpp"
#include "annot/editing/edit_support.hpp"
#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "annot/redraw_check.hpp"
#include "annot/text_box.hpp"
#include "annot/editing/updates.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

// A colour component an edit accepts: finite and within the coordinate
// limit; the writers clamp it into 0..1.
bool valid_component(double v) { return std::isfinite(v) && std::abs(v) < kMaxCoordinate; }
// No colour is valid too: it is how a caller asks for a frame or fill to be removed, or for a line
// style to leave the colour alone.
bool valid_colour(const std::optional<Rgb>& colour) {
  return !colour || std::ranges::all_of(*colour, valid_component);
}
// NaN fails both comparisons, so it is refused without a test of its own.
bool valid_opacity(std::optional<double> value) { return !value || (*value >= 0 && *value <= 1); }

// The comment an edit works on: its id, a copy of its dictionary as it was
// before the edit, and its kind.
struct Target {
  cos::ObjectId id;
  // Must stay the state from before the edit: write_and_redraw checks it first and gives a clone
  // of it to redraw_or_restore afterwards.
  cos::Dictionary before;
  std::string kind;
};

std::expected<Target, Error> find_target(cos::Document& document, std::uint64_t page, std::uint64_t index) {
  // The lock is tested before anything is loaded, so every edit that starts here refuses a locked
  // comment first. Only the comment's own flag counts; locked replies don't stop a change of
  // looks.
  const auto id = unlocked_comment_id(document, page, index);
  if (!id) return std::unexpected(id.error());
  Target target{*id, load_dict(document, *id), {}};
  target.kind = comment_kind_of(target.before);
  return target;
}

// Refuses kinds the program cannot draw, before anything is written.
std::expected<void, Error> can_restyle(const Target& target) {
  // The appearance built here is thrown away; only whether one could be built matters. It is built
  // from the old dictionary, so the answer doesn't depend on the new style.
  if (!appearance::build(target.before)) return std::unexpected(Error::cannot_restyle(target.kind));
  return {};
}

// The last steps of every property edit: the redraw check on the unchanged
// comment, the writer, and the redraw, which puts the old dictionary back
// when it fails.
template <class Write>
std::expected<void, Error> write_and_redraw(cos::Document& document, const Target& target, Write&& write) {
  // The order matters: check_redraw has to judge the comment before write() changes it, and the
  // redraw has to follow the writer to show the new entries. An error from either of the first two
  // steps is returned as it is, with no redraw tried.
  if (auto allowed = check_redraw(document, target.before); !allowed) return allowed;
  if (auto written = write(); !written) return written;
  return redraw_or_restore(document, target.id.number, target.id.generation, clone_dict(target.before));
}

// The kinds that have a fill apart from their stroke. Both set_opacity and set_fill_colour rely on
// this list, so a kind added here becomes open to both edits.
bool fillable(std::string_view kind) {
  return kind == "Square" || kind == "Circle" || kind == "Polygon" || kind == "FreeText";
}

}  // namespace

std::string comment_kind_of(const cos::Dictionary& dict) {
  const std::optional<std::string_view> subtype = dict.get_name("Subtype");
  return subtype ? cos::utf8_lossy(*subtype) : std::string();
}

std::expected<cos::ObjectId, Error> unlocked_comment_id(cos::Document& document, std::uint64_t page,
                                                        std::uint64_t index) {
  // Page and index errors from comment_id pass through unchanged; the flags are read only once an
  // id is known.
  const auto id = comment_id(document, page, index);
  if (!id) return id;
  if ((flags(document, *id) & kLockedFlag) != 0) return std::unexpected(comment_locked());
  return id;
}

std::expected<void, Error> set_border_colour(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                             const std::optional<Rgb>& colour, const EditStamp& stamp) {
  return edit_support::transaction(document, [&]() -> std::expected<void, Error> {
    const auto target = find_target(document, page, index);
    if (!target) return std::unexpected(target.error());
    // Callouts pass this test, because they are FreeText comments as well; set_border_shape is the
    // edit that turns them away.
    if (target->kind != "FreeText") {
      return std::unexpected(
          Error::invalid("only text boxes, typewriter text and callouts have a border colour"));
    }
    if (!valid_colour(colour)) return std::unexpected(Error::invalid("invalid colour"));
    return write_and_redraw(document, *target,
                            [&] { return update_border_colour(document, target->id, colour, stamp); });
  });
}

std::expected<void, Error> set_border_shape(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                            BorderShape shape, const EditStamp& stamp) {
  return edit_support::transaction(document, [&]() -> std::expected<void, Error> {
    const auto target = find_target(document, page, index);
    if (!target) return std::unexpected(target.error());
    // A /CL entry is what tells a callout from the other FreeText comments here and in
    // set_line_style.
    if (target->kind != "FreeText" || target->before.contains("CL")) {
      return std::unexpected(Error::invalid("only text boxes and typewriter text have a border shape"));
    }
    // An enum can hold a number outside its named values, for example after a cast from a caller's
    // integer, so the range is checked before the shape is used.
    if (static_cast<std::size_t>(shape) >= VocabularySize<BorderShape>::value) {
      return std::unexpected(Error::invalid("invalid border shape"));
    }
    // The text area stays where it is; a circle is fitted around its text.
    const std::optional<Rect> area = rect_of(target->before);
    if (!area) return std::unexpected(text_box_unreadable());
    Rect rect = *area;
    if (shape == BorderShape::Circle) {
      // The circle is computed from the old dictionary and the present area. The width passed on
      // is the box's text width less the border and 2 more on both sides: with a border of 1, (1 +
      // 2) * 2 = 6 is taken off. For other shapes the area goes to the writer unchanged.
      const double w = border_width(target->before);
      rect =
          centred_text_box(target->before, *area, w, text_width_of_box(target->before, *area) - (w + 2) * 2)
              .rect;
    }
    return write_and_redraw(document, *target,
                            [&] { return update_border_shape(document, target->id, rect, shape, stamp); });
  });
}

std::expected<void, Error> set_opacity(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                       std::optional<double> fill, std::optional<double> text,
                                       const EditStamp& stamp) {
  return edit_support::transaction(document, [&]() -> std::expected<void, Error> {
    const auto target = find_target(document, page, index);
    if (!target) return std::unexpected(target.error());
    // Only a value that is given is tested against the kind. A call with neither value passes
    // these checks for any kind and still has to pass can_restyle.
    if (fill && !fillable(target->kind)) {
      return std::unexpected(
          Error::invalid("only rectangles, ovals, polygons and text boxes have a fill of their own"));
    }
    if (text && target->kind != "FreeText") {
      return std::unexpected(
          Error::invalid("only text boxes, typewriter text and callouts have text of their own"));
    }
    if (!valid_opacity(fill) || !valid_opacity(text))
      return std::unexpected(Error::invalid("invalid opacity"));
    if (auto restyle = can_restyle(*target); !restyle) return restyle;
    return write_and_redraw(document, *target,
                            [&] { return update_opacity(document, target->id, fill, text, stamp); });
  });
}

std::expected<void, Error> set_fill_colour(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                           const std::optional<Rgb>& colour, const EditStamp& stamp) {
  return edit_support::transaction(document, [&]() -> std::expected<void, Error> {
    const auto target = find_target(document, page, index);
    if (!target) return std::unexpected(target.error());
    if (!fillable(target->kind)) {
      return std::unexpected(Error::invalid("only rectangles, ovals, polygons and text boxes can be filled"));
    }
    // The kind alone isn't enough: a fillable comment whose dictionary gives no appearance is
    // refused here, before the colour is looked at.
    if (auto restyle = can_restyle(*target); !restyle) return restyle;
    if (!valid_colour(colour)) return std::unexpected(Error::invalid("invalid fill colour"));
    return write_and_redraw(document, *target, [&] {
      // The kind goes along because the fill lives in a different entry for a text box (/C) than
      // for the other shapes (/IC).
      return update_fill_colour(document, target->id, target->kind, colour, stamp);
    });
  });
}

std::expected<void, Error> set_line_style(cos::Document& document, std::uint64_t page, std::uint64_t index,
                                          const LineStyle& style, const EditStamp& stamp) {
  return edit_support::transaction(document, [&]() -> std::expected<void, Error> {
    const auto target = find_target(document, page, index);
    if (!target) return std::unexpected(target.error());
    if (auto restyle = can_restyle(*target); !restyle) return restyle;
    // There is no lower limit, since a negative width counts as 0. The finite test is still
    // needed: minus infinity would pass the comparison with the maximum.
    const bool width_ok = !style.width || (std::isfinite(*style.width) && *style.width <= kMaxStyleWidth);
    if (!valid_colour(style.colour) || !valid_opacity(style.opacity) || !width_ok) {
      return std::unexpected(Error::invalid("invalid style"));
    }
    const cos::Dictionary& dict = target->before;
    const bool free_text = target->kind == "FreeText";
    const bool callout = free_text && dict.contains("CL");
    if (style.endings) {
      // The number of endings the kind takes: 2 for Line and PolyLine, 1 for a callout, 0 for the
      // rest. Zero is refused separately below, because an empty list on a Square would otherwise
      // match its wanted count of 0.
      const std::size_t wanted = target->kind == "Line" || target->kind == "PolyLine" ? 2 : callout ? 1 : 0;
      const bool known = std::ranges::all_of(*style.endings, [](LineEnding e) {
        return static_cast<std::size_t>(e) < VocabularySize<LineEnding>::value;
      });
      if (wanted == 0 || style.endings->size() != wanted || !known) {
        return std::unexpected(Error::invalid("this comment has no line endings to change"));
      }
    }

    // Values left out stay empty in the change. The old dictionary is only read here; the writer
    // gets everything in one call.
    LineStyleChange change;
    change.endings = style.endings;
    change.colour = style.colour;
    // Tells the writer that this is a FreeText comment, where the style's colour is meant for the
    // text; the frame has its own edit, set_border_colour.
    change.colour_is_text = free_text;
    change.opacity = style.opacity;
    change.width = style.width;
    change.stamp = stamp;
    if (free_text && style.width && !callout) {
      // Oval and circle boxes and typewriter text keep their text area: the
      // outline follows the border. Rectangular boxes keep their rectangle.
      const BorderShape shape = border_shape(dict);
      const std::optional<std::string_view> intent = dict.get_name("IT");
      if (shape != BorderShape::Rectangle || intent == "FreeTextTypeWriter") {
        // The outline is worked out from the dictionary as it was before the new width is stored.
        // If none comes back, outline and shape stay unset and the width alone is passed on.
        if (std::optional<TextBoxOutline> outline = apply_border_width(dict, *style.width)) {
          change.outline = *outline;
          change.shape = shape;
        }
      }
    }
    return write_and_redraw(document, *target,
                            [&] { return update_line_style(document, target->id, change); });
  });
}

}  // namespace vexa::annot
