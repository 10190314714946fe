// The geometry of each comment_add type, the stamp names, the quadrilaterals
// of found text and a dynamic stamp's "By" line.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "annot/editing/comment_helpers.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/comments/comment_tools.hpp"
#include "automation/coordinates.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_text.hpp"
#include "cos/utf8.hpp"

namespace vexa::automation {

namespace comments {
namespace {

using Json = nlohmann::json;
using K = annot::CommentKind;
template <class T>
using Read = args::Read<T>;

// Maps each type word to its kind and, for text markup, a markup number. Several words share a
// kind, so a kind alone doesn't identify the word: `replace` carries the same 2 as `strikeout`,
// `arrow` is a Line and `cloud` is a Polygon. Code that must tell such pairs apart looks at
// `context.type.word`. The lookup takes the first equal word, so a word repeated further down
// would never be reached.
constexpr CommentType COMMENT_TYPES[] = {
    {"note", K::StickyNote},
    {"highlight", K::TextMarkup, 0},
    {"underline", K::TextMarkup, 1},
    {"strikeout", K::TextMarkup, 2},
    {"squiggly", K::TextMarkup, 3},
    {"replace", K::TextMarkup, 2},
    {"rectangle", K::Rectangle},
    {"oval", K::Oval},
    {"line", K::Line},
    {"arrow", K::Line},
    {"freehand_highlight", K::FreehandHighlight},
    {"ink", K::Pencil},
    {"textbox", K::TextBox},
    {"stamp", K::Stamp},
    {"polygon", K::Polygon},
    {"cloud", K::Polygon},
    {"polyline", K::ConnectedLines},
    {"callout", K::Callout},
    {"caret", K::InsertedText},
    {"attachment", K::FileAttachment},
};

// Default font sizes of a text box and of a callout.
constexpr double TEXT_BOX_FONT_SIZE = 12;
constexpr double CALLOUT_FONT_SIZE = 10;

// A caret's box around its insertion point, in displayed points: half its
// width to each side, and its height below the point.
constexpr double CARET_HALF_WIDTH = 4;
constexpr double CARET_HEIGHT = 8;

// Takes a point in displayed coordinates. Arithmetic that should follow what the reader sees, such
// as holding a line level, has to happen before this conversion.
annot::Point user_point(const render::PageInfo& info, const std::array<double, 2>& point) {
  const coords::PointF64 user = coords::point_to_user_f64(info, point[0], point[1]);
  return annot::Point{user[0], user[1]};
}

annot::Rect user_rect(const render::PageInfo& info, const std::array<double, 4>& rect) {
  return coords::rect_to_user(info, rect);
}

// A required point within the coordinate limits.
Read<std::array<double, 2>> required_point(const Json& args, std::string_view key, std::string_view what) {
  // Presence and shape are checked before the limits, so a missing point is reported with `what`
  // and an out-of-limits one with `key`.
  auto point = args::require_point(args, key, what);
  if (!point) return std::unexpected(std::move(point.error()));
  return args::coordinates(*point, key);
}

// An optional point within the coordinate limits.
Read<std::optional<std::array<double, 2>>> optional_point(const Json& args, std::string_view key) {
  auto point = args::point(args, key);
  // Passes both outcomes through as they are: an error, and a successful read that found no point.
  // Only a point that was given reaches the limit check.
  if (!point || !*point) return point;
  auto checked = args::coordinates(**point, key);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return *checked;
}

// A required rectangle within the coordinate limits.
Read<std::array<double, 4>> required_rect(const Json& args, std::string_view what) {
  auto rect = args::require_rect(args, what);
  if (!rect) return std::unexpected(std::move(rect.error()));
  return args::coordinates(*rect, "rect");
}

// `font_size`: absent gives the default; a given size must lie in 1..400
// points, the sizes the annotation layer draws.
Read<double> font_size(const Json& args, double fallback) {
  auto size = args::opt_number(args, "font_size");
  if (!size) return std::unexpected(std::move(size.error()));
  // The fallback is returned without a range check, so a default has to lie within the limits by
  // itself.
  if (!*size) return fallback;
  // The finite test isn't redundant: NaN compares false with both bounds and would otherwise pass
  // as a valid size.
  if (!std::isfinite(**size) || **size < annot::kMinFontSize || **size > annot::kMaxFontSize) {
    return std::unexpected(ToolError::invalid("font_size must be 1–400 pt"));
  }
  return **size;
}

// Without `icon` the note gets the Comment icon; a word that doesn't parse is an error and doesn't
// fall back to that default.
Read<Geometry> note(const GeometryContext& context, const Json& args) {
  auto at = required_point(args, "at", "a note");
  if (!at) return std::unexpected(std::move(at.error()));
  auto icon_text = args::opt_str(args, "icon");
  if (!icon_text) return std::unexpected(std::move(icon_text.error()));
  annot::NoteIcon icon = annot::NoteIcon::Comment;
  if (*icon_text) {
    auto parsed = annot::parse_note_icon(**icon_text);
    if (!parsed)
      return std::unexpected(
          ToolError::invalid(fmt::format("unknown icon {}", cut_for_message(**icon_text))));
    icon = *parsed;
  }
  return Geometry{annot::comment::StickyNote{icon, user_point(context.info, *at)}};
}

// The quadrilaterals of a text markup or replacement: the lines of the
// first match of `find` (every match with `all`), or `quads`.
Read<std::vector<annot::Quad>> markup_quads(const GeometryContext& context, const Json& args) {
  // `find` takes precedence: when it is given, `quads` isn't read at all, even if the text isn't
  // found.
  auto find = args::opt_str(args, "find");
  if (!find) return std::unexpected(std::move(find.error()));
  if (*find) {
    // Only the comment's own page is loaded, which is why `front()` below is the right text.
    // `context.page` counts from 0, hence the + 1 in the message.
    const std::uint64_t pages[] = {context.page};
    auto texts = pages::page_texts(context.session, context.doc, pages);
    if (!texts) return std::unexpected(std::move(texts.error()));
    const render::text::PageText& text = *texts->front();
    std::vector<render::text::GlyphRange> matches = render::text::find_in_page(text, **find, false, false);
    // This has to come before the `resize(1)` below, which on an empty list would add a default
    // range instead of trimming, and so mark text that was never matched.
    if (matches.empty()) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("{} was not found on page {}", **find, context.page + 1)));
    }
    auto all = args::opt_bool(args, "all");
    if (!all) return std::unexpected(std::move(all.error()));
    // Trims matches, not lines: a single match that runs over two lines still yields two
    // quadrilaterals.
    if (!all->value_or(false)) matches.resize(1);
    return match_quads(text, context.info, matches);
  }
  const Json* list = args::member(args, "quads");
  if (list == nullptr) {
    return std::unexpected(
        ToolError::invalid(fmt::format("{} needs `find` (text to mark) or `quads`", context.type.word)));
  }
  // `args::quads` gets the page info, and its numbers are stored without another conversion.
  // Sending them through `user_point` as well would convert them twice.
  auto quads = args::quads(*list, context.info);
  if (!quads) return std::unexpected(std::move(quads.error()));
  std::vector<annot::Quad> out;
  out.reserve(quads->size());
  for (const args::Quad& q : *quads) {
    // The eight numbers are four x, y pairs, and the corner order is kept as read.
    out.push_back(annot::Quad{annot::Point{q[0], q[1]}, annot::Point{q[2], q[3]}, annot::Point{q[4], q[5]},
                              annot::Point{q[6], q[7]}});
  }
  return out;
}

// Serves all the TextMarkup words; the markup number from the type table is what separates them.
Read<Geometry> markup(const GeometryContext& context, const Json& args) {
  auto quads = markup_quads(context, args);
  if (!quads) return std::unexpected(std::move(quads.error()));
  // Counted before the vector is moved into the geometry. It is the number of quadrilaterals, so
  // three matches of which one wraps onto a second line give 4.
  const std::size_t lines = quads->size();
  return Geometry{annot::comment::TextMarkup{context.type.markup, std::move(*quads)}, lines};
}

// Shared by rectangles and ovals, which differ only in the type built from the same converted box;
// `what` is used for the error text.
Read<Geometry> rectangle(const GeometryContext& context, const Json& args, std::string_view what) {
  auto rect = required_rect(args, what);
  if (!rect) return std::unexpected(std::move(rect.error()));
  const annot::Rect user = user_rect(context.info, *rect);
  if (context.type.kind == K::Oval) return Geometry{annot::comment::Oval{user}};
  return Geometry{annot::comment::Rectangle{user}};
}

Read<Geometry> text_box(const GeometryContext& context, const Json& args) {
  // An absent size gives 12 points. The size is read before the box, so when both are wrong the
  // size is the one reported.
  auto size = font_size(args, TEXT_BOX_FONT_SIZE);
  if (!size) return std::unexpected(std::move(size.error()));
  auto rect = required_rect(args, "a text box");
  if (!rect) return std::unexpected(std::move(rect.error()));
  return Geometry{annot::comment::TextBox{*size, user_rect(context.info, *rect)}};
}

Read<Geometry> line(const GeometryContext& context, const Json& args) {
  auto from = required_point(args, "from", "a line");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = required_point(args, "to", "a line");
  if (!to) return std::unexpected(std::move(to.error()));
  // With `from` (10, 10), a `to` of (50, 30) differs by 40 across and 20 down and becomes (50,
  // 10), while (20, 40) becomes (10, 40). A tie goes level. Only `to` moves, and this runs before
  // the conversion to user space.
  if (context.ortho) {
    // Held level or plumb, whichever is nearer, in displayed coordinates.
    if (std::fabs((*to)[0] - (*from)[0]) >= std::fabs((*to)[1] - (*from)[1])) {
      (*to)[1] = (*from)[1];
    } else {
      (*to)[0] = (*from)[0];
    }
  }
  // The word is passed because `line` and `arrow` have the same kind, so it is the only thing here
  // that tells them apart.
  auto pair = args::line_end_pair(context.type.word, context.endings);
  if (!pair) return std::unexpected(std::move(pair.error()));
  return Geometry{annot::comment::Line{pair->start, pair->end, user_point(context.info, *from),
                                       user_point(context.info, *to)}};
}

// Serves both `ink` and `freehand_highlight`. The strokes are read with the page info and copied
// point by point with no further conversion, keeping the order of strokes and of points within
// each.
Read<Geometry> drawing(const GeometryContext& context, const Json& args) {
  const Json* list = args::member(args, "strokes");
  if (list == nullptr) return std::unexpected(ToolError::invalid("ink needs `strokes`"));
  auto strokes = args::strokes(*list, context.info);
  if (!strokes) return std::unexpected(std::move(strokes.error()));
  std::vector<std::vector<annot::Point>> out;
  out.reserve(strokes->size());
  for (const args::PointList& stroke : *strokes) {
    // A reference into `out`, used only until the next stroke is appended.
    std::vector<annot::Point>& points = out.emplace_back();
    points.reserve(stroke.size());
    for (const auto& p : stroke) points.push_back(annot::Point{p[0], p[1]});
  }
  if (context.type.kind == K::FreehandHighlight)
    return Geometry{annot::comment::FreehandHighlight{std::move(out)}};
  return Geometry{annot::comment::Pencil{std::move(out)}};
}

// Copies already converted points; it does no conversion of its own.
std::vector<annot::Point> annot_points(const args::PointList& list) {
  std::vector<annot::Point> out;
  out.reserve(list.size());
  for (const auto& p : list) out.push_back(annot::Point{p[0], p[1]});
  return out;
}

// Reads `polygon`, `cloud` and `polyline`. The corners are handed to `args::vertices` together
// with the ortho flag, so any straightening is done there and not in this function.
Read<Geometry> corners(const GeometryContext& context, const Json& args) {
  const Json* list = args::member(args, "points");
  if (list == nullptr || !list->is_array()) {
    return std::unexpected(
        ToolError::invalid(fmt::format("{} needs `points`: an array of [x, y] points", context.type.word)));
  }
  auto points = args::vertices(*list, context.info, context.ortho, context.type.word);
  if (!points) return std::unexpected(std::move(points.error()));
  // Closed shapes return here, before `context.endings` is looked at, since only a polyline has
  // ends. The word decides whether the polygon is drawn as a cloud.
  if (context.type.kind == K::Polygon) {
    return Geometry{annot::comment::Polygon{context.type.word == "cloud", annot_points(*points)}};
  }
  auto pair = args::line_end_pair(context.type.word, context.endings);
  if (!pair) return std::unexpected(std::move(pair.error()));
  return Geometry{annot::comment::ConnectedLines{pair->start, pair->end, annot_points(*points)}};
}

// Box, tip and knee are all brought to user space first, so the default knee is worked out from
// values in the same coordinates.
Read<Geometry> callout(const GeometryContext& context, const Json& args) {
  auto rect = required_rect(args, "a callout (its text box)");
  if (!rect) return std::unexpected(std::move(rect.error()));
  const annot::Rect box = user_rect(context.info, *rect);
  auto to = required_point(args, "to", "a callout (the point it points at)");
  if (!to) return std::unexpected(std::move(to.error()));
  const annot::Point tip = user_point(context.info, *to);
  auto knee_arg = optional_point(args, "knee");
  if (!knee_arg) return std::unexpected(std::move(knee_arg.error()));
  annot::Point knee;
  // For a box of 100, 200, 200, 240 and a tip at (40, 100), the nearer side is 100 and the knee is
  // (70, 220). With the tip's x at 120, between the sides, the centre 150 is used and the knee is
  // (135, 220). The comparison relies on `box[0]` being the lower x and `box[2]` the higher.
  if (*knee_arg) {
    knee = user_point(context.info, **knee_arg);
  } else {
    // Level with the box's middle, halfway between the tip and the nearer
    // side of the box (its centre when the tip is above or below it).
    const double side = tip.x < box[0] ? box[0] : tip.x > box[2] ? box[2] : (box[0] + box[2]) / 2;
    knee = annot::Point{(tip.x + side) / 2, (box[1] + box[3]) / 2};
  }
  auto size = font_size(args, CALLOUT_FONT_SIZE);
  if (!size) return std::unexpected(std::move(size.error()));
  annot::LineEnding ending = annot::LineEnding::OpenArrow;
  // Absent endings leave the open arrow. A list that is given must hold exactly one entry: an
  // empty list is refused too, which also keeps `front()` valid.
  if (context.endings) {
    if (context.endings->size() != 1)
      return std::unexpected(ToolError::invalid("a callout needs one ending"));
    ending = context.endings->front();
  }
  annot::comment::Callout data;
  data.ending = ending;
  data.box_corner_a = annot::Point{box[0], box[1]};
  data.box_corner_b = annot::Point{box[2], box[3]};
  data.elbow = knee;
  data.tip = tip;
  data.font_size = *size;
  return Geometry{std::move(data)};
}

Read<Geometry> caret(const GeometryContext& context, const Json& args) {
  auto at = required_point(args, "at", "a caret (the insertion point on the baseline)");
  if (!at) return std::unexpected(std::move(at.error()));
  const double x = (*at)[0];
  const double y = (*at)[1];
  // The box is built in displayed coordinates, where y grows downwards, and converted afterwards.
  // A point at (100, 50) gives 96, 50, 104, 58. The limits were checked on the point, not on these
  // edges.
  const std::array<double, 4> rect{x - CARET_HALF_WIDTH, y, x + CARET_HALF_WIDTH, y + CARET_HEIGHT};
  return Geometry{annot::comment::InsertedText{user_rect(context.info, rect)}};
}

// The stamp's kind is settled first because its size comes from the kind; `at` only places the
// centre, and no argument sets the width or height.
Read<Geometry> stamp(const GeometryContext& context, const Json& args) {
  auto name = args::opt_str(args, "stamp");
  if (!name) return std::unexpected(std::move(name.error()));
  // No name means `approved`. The lookup, and the message when it fails, use the key made here and
  // not the text as given.
  const std::string wanted = annot::stamp_key(name->value_or("approved"));
  auto dynamic = args::opt_bool(args, "dynamic");
  if (!dynamic) return std::unexpected(std::move(dynamic.error()));
  // The flag takes part in the lookup along with the key, and an absent flag counts as false.
  const std::optional<annot::StampKind> kind = annot::find_stamp_kind(wanted, dynamic->value_or(false));
  if (!kind) {
    return std::unexpected(ToolError::invalid(
        fmt::format("unknown stamp {} (see the tool description)", cut_for_message(wanted))));
  }
  const annot::Size size = annot::stamp_size(*kind);
  auto at = required_point(args, "at", "a stamp (its centre)");
  if (!at) return std::unexpected(std::move(at.error()));
  // Half the size goes to each side of the centre: a 100 by 40 stamp at (300, 200) covers 250,
  // 180, 350, 220.
  const std::array<double, 4> rect{(*at)[0] - size.width / 2, (*at)[1] - size.height / 2,
                                   (*at)[0] + size.width / 2, (*at)[1] + size.height / 2};
  // Read for every stamp, so an unreadable author ends the call even when the stamp has no "By"
  // line.
  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(std::move(author.error()));
  annot::comment::Stamp data;
  data.stamp = *kind;
  data.rect = user_rect(context.info, rect);
  // Decided by the group of the stamp that was found, not by the `dynamic` argument. The text is
  // fixed now, with the current time, and stored in the comment data.
  if (annot::stamp_group(*kind) == annot::StampGroup::Dynamic) {
    data.by_line = stamp_by_line(context.session, author->value_or("VEXA"));
  }
  return Geometry{std::move(data)};
}

// Embeds the file's bytes in the comment data, so the file is read here, while the geometry is
// still being put together.
Read<Geometry> attachment(const GeometryContext& context, const Json& args) {
  auto at = required_point(args, "at", "an attachment (its icon's top-left)");
  if (!at) return std::unexpected(std::move(at.error()));
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  const PathPolicy policy = PathPolicy::of(context.session);
  // The resolved path is needed for the file name shown with the attachment; the bytes are read
  // below from the path as given, under the same policy.
  auto resolved = access::resolve_path(policy, *path, PathAccess::Read, false);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto bytes = access::read_input(policy, *path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto icon_text = args::opt_str(args, "icon");
  if (!icon_text) return std::unexpected(std::move(icon_text.error()));
  // PushPin is the icon when none is named. An unknown name is refused, by which time the file has
  // already been read.
  annot::AttachmentIcon icon = annot::AttachmentIcon::PushPin;
  if (*icon_text) {
    auto parsed = annot::parse_attachment_icon(**icon_text);
    if (!parsed) {
      return std::unexpected(ToolError::invalid(
          fmt::format("unknown icon {} (PushPin, Paperclip, Graph, Tag)", cut_for_message(**icon_text))));
    }
    icon = *parsed;
  }
  annot::comment::FileAttachment data;
  data.icon = icon;
  data.position = user_point(context.info, *at);
  // Only the last path component is stored, so the folders leading to the file don't end up in the
  // document.
  data.file_name = outputs::display(resolved->filename());
  data.bytes = std::move(*bytes);
  return Geometry{std::move(data)};
}

// A month's abbreviation; 0 shows January and anything past 12 December.
std::string_view month_abbreviation(int month) {
  static constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Clamping before the subtraction keeps the index within 0 to 11: month 0 is treated as 1 and
  // gives index 0, month 13 as 12 and gives index 11.
  return MONTHS[std::clamp(month, 1, 12) - 1];
}

// Seconds to add to UTC for local time now.
std::int64_t local_offset(const engine::Session& session, std::int64_t now) {
  // The order matters. The session's own offset comes first; a session with its own clock but no
  // offset gets 0, so its result doesn't depend on the machine's time zone; only then is the
  // system's zone asked.
  if (session.local_offset) return session.local_offset();
  if (session.clock) return 0;
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm parts{};
  // A failed conversion leaves the time in UTC. `tm_gmtoff` is seconds east of UTC and includes
  // daylight saving in force at `now`, which is why the time is passed in.
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return parts.tm_gmtoff;
}

}  // namespace

// Matches the whole word exactly, case included, and returns a copy of the row; an unknown word
// gives nullopt, not an error.
std::optional<CommentType> comment_type(std::string_view word) {
  for (const CommentType& type : COMMENT_TYPES) {
    if (type.word == word) return type;
  }
  return std::nullopt;
}

// Tells apart comments of one kind that differ in style: the markup number for text markup and the
// stamp's enumerator for stamps. Other kinds give 0, which is also a valid markup number, so the
// result means something only together with the kind.
std::uint8_t style_variant(const annot::CommentData& data) {
  if (const auto* markup = std::get_if<annot::comment::TextMarkup>(&data)) return markup->markup;
  if (const auto* stamp = std::get_if<annot::comment::Stamp>(&data))
    return static_cast<std::uint8_t>(stamp->stamp);
  return 0;
}

// Picks the reader by kind, so words that share a kind share a reader. A reader's error is
// returned unchanged.
Read<Geometry> read_geometry(const GeometryContext& context, const Json& args) {
  switch (context.type.kind) {
    case K::StickyNote:
      return note(context, args);
    case K::TextMarkup:
      return markup(context, args);
    case K::Rectangle:
      return rectangle(context, args, "a rectangle");
    case K::Oval:
      return rectangle(context, args, "an oval");
    case K::TextBox:
      return text_box(context, args);
    case K::Line:
      return line(context, args);
    case K::FreehandHighlight:
    case K::Pencil:
      return drawing(context, args);
    case K::Polygon:
    case K::ConnectedLines:
      return corners(context, args);
    case K::Callout:
      return callout(context, args);
    case K::InsertedText:
      return caret(context, args);
    case K::Stamp:
      return stamp(context, args);
    case K::FileAttachment:
      return attachment(context, args);
    // Each kind in the type table has a case above. A row added there with a new kind ends up here
    // until it gets its own case.
    default:
      break;
  }
  return std::unexpected(
      ToolError::invalid(fmt::format("unknown comment type {}", cut_for_message(context.type.word))));
}

std::string stamp_by_line(const engine::Session& session, std::string_view author) {
  const std::int64_t now = session.now();
  // The offset is added by hand and the sum is then split with `gmtime_r`, which applies no zone.
  // `localtime_r` at that point would shift the time a second time.
  const std::int64_t local = now + local_offset(session, now);
  // These zeros are also what a failed conversion prints: "at 12:00 am, Jan 00, 0".
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  // A time before 1970 shows every field as 0.
  if (local >= 0) {
    const std::time_t t = static_cast<std::time_t>(local);
    std::tm parts{};
    if (gmtime_r(&t, &parts) != nullptr) {
      // `tm_year` counts from 1900 and `tm_mon` from 0.
      year = parts.tm_year + 1900;
      month = parts.tm_mon + 1;
      day = parts.tm_mday;
      hour = parts.tm_hour;
      minute = parts.tm_min;
    }
  }
  const std::string_view name = cos::trim_white_space(author);
  // An author that is empty or only white space drops the whole "By" part, and the line then
  // starts with "at".
  const std::string prefix = name.empty() ? std::string() : fmt::format("By {} ", name);
  // Hour 0 and hour 12 both show as 12, and 15 shows as 3; am or pm is taken from the 24-hour
  // value, so 15:05 reads "3:05 pm".
  const int clock_hour = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{}at {}:{:02} {}, {} {:02}, {}", prefix, clock_hour, minute, hour < 12 ? "am" : "pm",
                     month_abbreviation(month), day, year);
}

// Gives one quadrilateral per line of each match, in the order of the matches and then of their
// lines. An empty span gives an empty result.
std::vector<annot::Quad> match_quads(const render::text::PageText& text, const render::PageInfo& info,
                                     std::span<const render::text::GlyphRange> matches) {
  std::vector<annot::Quad> out;
  for (const render::text::GlyphRange& match : matches) {
    for (const render::text::ViewRect& rect : render::text::line_rects(text, match.start, match.end)) {
      const render::text::PageQuad q = render::text::view_rect_to_page(info, rect);
      out.push_back(annot::Quad{annot::Point{q[0], q[1]}, annot::Point{q[2], q[3]}, annot::Point{q[4], q[5]},
                                annot::Point{q[6], q[7]}});
    }
  }
  return out;
}

}  // namespace comments
}  // namespace vexa::automation
