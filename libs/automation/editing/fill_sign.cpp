// fill_sign_add: one Fill & Sign item on one page as one undoable edit.
#include "automation/editing/fill_sign.hpp"
#include "engine/scan/signature_extract.hpp"
#include "engine/scan/signature_images.hpp"
#include "engine/scan/signature_placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "annot/editing/comment_helpers.hpp"
#include "automation/arguments.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/file_access.hpp"
#include "automation/pages/page_args.hpp"
#include "cos/file_bytes.hpp"
#include "cos/utf8.hpp"
#include "engine/edit_op.hpp"
#include "engine/forms/fill_sign_dates.hpp"
#include "fonts/signature.hpp"

namespace vexa::automation::comments {
namespace {

using Json = nlohmann::json;
using K = annot::CommentKind;
template <class T>
using Read = args::Read<T>;

// Stands in when the call gives no `author`.
constexpr std::string_view DEFAULT_AUTHOR = "VEXA";
// Applied in add_picture_signature and not while the arguments are read, so that fill_sign_add can
// still tell an absent sensitivity from a given one.
constexpr std::int64_t DEFAULT_SENSITIVITY = 50;
// Photos of signatures are worked on at most this many pixels a side.
constexpr std::uint32_t SCAN_WORKING_SIZE = 2400;

// A date is a text item whose words come from date_text, so both types take the same style
// arguments.
bool is_text_type(std::string_view type) { return type == "text" || type == "date"; }
bool is_signature_type(std::string_view type) { return type == "signature" || type == "initials"; }

// An empty result means the type is no mark, and fill_sign_add goes on to the text and signature
// types.
std::optional<annot::SignMark> mark_of(std::string_view type) {
  if (type == "check") return annot::SignMark::Check;
  if (type == "cross") return annot::SignMark::Cross;
  if (type == "dot") return annot::SignMark::Dot;
  if (type == "line") return annot::SignMark::Line;
  return std::nullopt;
}

// Brings a rotation into 0 to 359. The remainder of a negative number is negative in C++, so -90
// stays -90 after the division and becomes 270 by the addition; 450 becomes 90.
int quarter_turn(int rotation) {
  int turn = rotation % 360;
  if (turn < 0) turn += 360;
  return turn;
}

annot::Rgb rgb(const Color& color) { return annot::Rgb{color.red, color.green, color.blue}; }

// What the arguments of every type share once they have been read.
struct Frame {
  std::uint64_t doc = 0;
  std::uint64_t page = 0;
  // Supplies the page rotation used for layout and the geometry that maps `at` into user space.
  render::PageInfo info;
  coords::PointF64 at{};   // as given, on the displayed page
  annot::Point user_at{};  // in user space
  std::string author;
  // A view and not a copy: the string it points to must outlive the frame.
  std::string_view type;
};

// The text item's style: the colour, border width, colour and shape.
struct TextStyle {
  // Left empty when not given, so that add_text keeps the default colour of the comment kind.
  std::optional<Color> color;
  double font_size = DEFAULT_TEXT_SIZE;
  // Zero means no border, and then neither a border colour nor a shape other than the rectangle is
  // accepted.
  double border = 0;
  std::optional<Color> border_color;
  annot::BorderShape shape = annot::BorderShape::Rectangle;
};

// An argument that only some types take: refused for the others.
ToolError only_for_text(std::string_view name) {
  return ToolError::invalid(fmt::format("{} is only for type text or date", name));
}

// Reads `name` as a number in [low, high] when the type is text or date.
Read<std::optional<double>> ranged_number(const Json& args, std::string_view name, bool text_type, double low,
                                          double high, std::string_view range) {
  // Absence is tested before the type, so a mark or signature passes as long as it does not name
  // the argument at all.
  if (args::member(args, name) == nullptr) return std::nullopt;
  if (!text_type) return std::unexpected(only_for_text(name));
  auto value = args::opt_number(args, name);
  if (!value) return std::unexpected(std::move(value.error()));
  // The test is written as a negated range so that a NaN, for which both comparisons are false, is
  // refused too.
  if (!(**value >= low && **value <= high))
    return std::unexpected(ToolError::invalid(fmt::format("{} must be {}", name, range)));
  return *value;
}

// Steps 6 to 10 of the argument order: colour, font size, border, border
// colour and shape.
Read<TextStyle> read_text_style(const Json& args, std::string_view type,
                                std::optional<annot::BorderShape> shape) {
  // The order of the checks decides which refusal a call with several mistakes gets. The border
  // must be read before its colour and shape, since both are checked against its width.
  const bool text_type = is_text_type(type);
  TextStyle style;
  if (args::member(args, "color") != nullptr) {
    if (!text_type) return std::unexpected(ToolError::invalid("color is only for type text or date"));
    auto color = args::opt_color(args, "color");
    if (!color) return std::unexpected(std::move(color.error()));
    style.color = *color;
  }
  auto size = ranged_number(args, "font_size", text_type, MIN_TEXT_SIZE, MAX_TEXT_SIZE, "4–300 pt");
  if (!size) return std::unexpected(std::move(size.error()));
  if (*size) style.font_size = **size;
  auto border = ranged_number(args, "border", text_type, 0, MAX_BORDER, "0–12 pt");
  if (!border) return std::unexpected(std::move(border.error()));
  if (*border) style.border = **border;
  auto border_color = args::opt_color(args, "border_color");
  if (!border_color) return std::unexpected(std::move(border_color.error()));
  // No type check is needed here: ranged_number refuses `border` for other types, so their width
  // stays 0 and the colour is refused for want of a border.
  if (*border_color) {
    if (!(style.border > 0)) return std::unexpected(ToolError::invalid("border_color needs a border"));
    style.border_color = *border_color;
  }
  if (shape) {
    if (!text_type) return std::unexpected(only_for_text("border_shape"));
    // An explicit rectangle is accepted without a border because it equals the default; another
    // shape would have no outline to apply to.
    if (*shape != annot::BorderShape::Rectangle && !(style.border > 0))
      return std::unexpected(ToolError::invalid("border_shape needs a border"));
    style.shape = *shape;
  }
  return style;
}

// Starts a comment from the default style of its kind, with the author and page of the frame.
// Callers must still set the kind, and may override the colour and width.
annot::NewComment base_request(const Frame& frame, K kind) {
  const CommentStyle style = default_style(kind, 0);
  annot::NewComment request;
  request.colour = rgb(style.color);
  request.opacity = style.opacity;
  request.width = style.line_width;
  request.author = frame.author;
  request.page = frame.page;
  return request;
}

// The common last step for marks, text and typed signatures; a picture signature arrives as a
// finished operation and goes to apply_edit_tool directly.
JsonAnswer add_comment(engine::Session& session, const Json& args, annot::NewComment request) {
  return documents::apply_edit_tool(session, args, engine::EditOp::AddComment{std::move(request)});
}

// The point given by `at` becomes the centre of the mark's box, in user space.
JsonAnswer add_mark(engine::Session& session, const Json& args, const Frame& frame, annot::SignMark mark) {
  annot::NewComment request = base_request(frame, K::FillSignMark);
  request.kind = annot::comment::FillSignMark{mark, mark_box(mark, frame.user_at, frame.info.rotation)};
  return add_comment(session, args, std::move(request));
}

// The date text of a date item: `language` and `format` of the call, else
// the session's preferences.
Read<std::string> date_text(const engine::Session& session, const Json& args) {
  auto language_arg = args::opt_str(args, "language");
  if (!language_arg) return std::unexpected(std::move(language_arg.error()));
  // An unknown language is caught before the format is looked at, so the caller gets a message
  // that names the language and the tool that lists the choices.
  if (*language_arg && !engine::forms::date_language_table(**language_arg)) {
    return std::unexpected(ToolError::invalid(fmt::format(
        "unknown date language {} (see fill_sign_date_format)", cut_for_message(**language_arg))));
  }
  auto format = args::opt_str(args, "format");
  if (!format) return std::unexpected(std::move(format.error()));
  auto text = engine::forms::check_date_writable(session, *format, *language_arg);
  if (!text) {
    // A clock that gives no date is the call's failure, not the caller's.
    if (text.error().starts_with(engine::forms::msg::kTodayUnknown))
      return std::unexpected(ToolError::failed_owned(std::move(text.error())));
    // Whatever else the check refuses comes from the language or format and is reported as an
    // invalid argument.
    return std::unexpected(ToolError::invalid(text.error()));
  }
  return std::move(*text);
}

// Works out the text first, then lets the layout find the box around it, and finally builds a
// typewriter comment from both. The font size written to the comment is the one the layout
// returns, not the one in the style.
JsonAnswer add_text(engine::Session& session, const Json& args, const Frame& frame, const TextStyle& style) {
  std::string text;
  if (frame.type == "date") {
    auto date = date_text(session, args);
    if (!date) return std::unexpected(std::move(date.error()));
    text = std::move(*date);
  } else {
    // The schema leaves text optional: only the text kinds need it.
    if (!args::member(args, "text")) return std::unexpected(ToolError::invalid("type text needs text"));
    auto given = args::require_str(args, "text");
    if (!given) return std::unexpected(std::move(given.error()));
    // Trimming serves this test alone: a text of blanks is refused, but in an accepted text the
    // leading and trailing white space is kept.
    if (cos::trim_white_space(*given).empty())
      return std::unexpected(ToolError::invalid("text must not be empty"));
    text = std::string(*given);
  }
  // A circle is laid out with no minimum width; the other shapes get at least MIN_TEXT_WIDTH.
  const double min_width = style.shape == annot::BorderShape::Circle ? 0 : MIN_TEXT_WIDTH;
  const annot::FillSignLayout layout = annot::fill_sign_text_layout(
      text, style.font_size, min_width, frame.info.rotation, frame.user_at, style.border);

  annot::NewComment request = base_request(frame, K::Typewriter);
  if (style.color) request.colour = rgb(*style.color);
  // Replaces the kind's default line width even when the border is 0, as otherwise text without a
  // border would carry that default.
  request.width = style.border;
  if (style.border_color) request.border_colour = rgb(*style.border_color);
  request.border_shape = style.shape;
  request.contents = std::move(text);
  request.kind = annot::comment::Typewriter{layout.font_size, layout.box};
  return add_comment(session, args, std::move(request));
}

// Checks the length and then the characters before drawing, so each refusal can say what is wrong
// with the text. The signature is built at a fixed height that depends on whether it is a full
// signature or initials.
JsonAnswer add_typed_signature(engine::Session& session, const Json& args, const Frame& frame) {
  if (!args::member(args, "text")) {
    return std::unexpected(
        ToolError::invalid(fmt::format("type {} needs text (or path, for a picture of it)", frame.type)));
  }
  auto text = args::require_str(args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  std::size_t chars = 0;
  // The limit counts code points, not bytes: a Cyrillic letter takes two bytes in UTF-8 but counts
  // as one character.
  cos::for_each_code_point(*text, [&](char32_t) { ++chars; });
  if (chars > fonts::kMaxSignatureChars) {
    return std::unexpected(ToolError::invalid(fmt::format(
        "text must be at most {} characters for a signature or initials", fonts::kMaxSignatureChars)));
  }
  if (auto missing = fonts::signature_missing_char(*text))
    return std::unexpected(ToolError::invalid(undrawable_message(*missing, frame.type)));
  const double height = frame.type == "initials" ? INITIALS_HEIGHT : SIGNATURE_HEIGHT;
  auto signature = engine::fill_sign::typed_signature({frame.user_at.x, frame.user_at.y}, *text,
                                                     frame.info.rotation, height);
  // Text can pass both checks and still leave no strokes, in which case there is no signature to
  // place.
  if (!signature) return std::unexpected(ToolError::invalid("text has nothing to draw"));
  annot::NewComment request = base_request(frame, K::Signature);
  request.kind = std::move(*signature);
  return add_comment(session, args, std::move(request));
}

// Loads the picture along one of two paths and places the result the same way for both. With
// `scan` the file is a photo in which the signature must first be found; without it the picture is
// used as loaded. The paths report through different error texts, so read failures are handled in
// each of them.
JsonAnswer add_picture_signature(engine::Session& session, const Json& args, const Frame& frame, bool scan,
                                 std::optional<std::int64_t> sensitivity) {
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto input = access::open_input(PathPolicy::of(session), *path);
  if (!input) return std::unexpected(std::move(input.error()));
  // The default is filled in here, and the range is checked for scans alone; fill_sign_add has
  // already refused a sensitivity given without `scan`.
  const std::int64_t ink = sensitivity.value_or(DEFAULT_SENSITIVITY);
  if (scan && !(ink >= 0 && ink <= 100))
    return std::unexpected(ToolError::invalid(fmt::format("sensitivity must be 0–100, got {}", ink)));

  namespace sig = engine::signature_scan;
  // At most one byte past the limit is read, so that a longer file is
  // refused as too large without being read whole.
  auto bytes = cos::read_file_bytes(input->fd.get(), MAX_PICTURE_BYTES);
  std::optional<sig::SignatureImage> image;
  if (scan) {
    if (!bytes) {
      if (bytes.error().kind == cos::FileReadError::Kind::TooLarge)
        return std::unexpected(ToolError::invalid(sig::photo_error_text({sig::PhotoError::Kind::TooLarge, {}, {}})));
      return std::unexpected(ToolError::invalid(
          sig::photo_error_text({sig::PhotoError::Kind::Read, std::strerror(bytes.error().os_error), {}})));
    }
    auto photo = sig::load_photo((*bytes)->view());
    if (!photo) return std::unexpected(ToolError::invalid(sig::photo_error_text(photo.error())));
    // The part of the photo to search; find_signature looks for ink inside this frame.
    const sig::FrameRect where = engine::fill_sign::capture(*photo);
    // The narrowing to eight bits loses nothing, because the check above holds the value to 0 to
    // 100.
    auto found = sig::find_signature(*photo, where, static_cast<std::uint8_t>(ink), SCAN_WORKING_SIZE);
    if (!found) return std::unexpected(ToolError::invalid(sig::photo_error_text(found.error())));
    image = std::move(*found);
  } else {
    if (!bytes) {
      if (bytes.error().kind == cos::FileReadError::Kind::TooLarge)
        return std::unexpected(ToolError::invalid(sig::image_error_text({sig::ImageError::Kind::TooLarge, {}})));
      return std::unexpected(ToolError::invalid(
          sig::image_error_text({sig::ImageError::Kind::Read, std::strerror(bytes.error().os_error)})));
    }
    auto loaded = sig::load_image((*bytes)->view());
    if (!loaded) return std::unexpected(ToolError::invalid(sig::image_error_text(loaded.error())));
    image = std::move(*loaded);
  }
  auto placed = engine::fill_sign::add_signature(*image, frame.page, frame.info.rotation,
                                                {frame.user_at.x, frame.user_at.y},
                                                frame.type == "initials", frame.author);
  // An empty result is answered as a fault of the position, the one argument this message blames.
  if (!placed) return std::unexpected(ToolError::invalid("at must be finite"));
  return documents::apply_edit_tool(session, args, std::move(*placed));
}

// A character as the refusal shows it: quotes, backslashes and control
// characters escaped.
std::string escaped_char(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\'':
      return "\\'";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case 0:
      return "\\0";
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  cos::append_utf8(out, c);
  return out;
}

// Reads `count` bytes with the highest first: 0x01 0x2C gives 1 * 256 + 44 = 300. The caller must
// have checked that the bytes exist, and count may be at most 4 for the result to fit. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

// Builds the box in user space, which does not turn with the page. Marks other than the line are
// square and need no adjustment; the line swaps its sides on a page turned by 90 or 270 degrees,
// so that it still lies level as displayed.
annot::Rect mark_box(annot::SignMark mark, const annot::Point& centre, int rotation) {
  double width = MARK_SIDE;
  double height = MARK_SIDE;
  if (mark == annot::SignMark::Line) {
    const int turn = quarter_turn(rotation);
    const bool sideways = turn == 90 || turn == 270;
    width = sideways ? LINE_THICKNESS : LINE_LENGTH;
    height = sideways ? LINE_LENGTH : LINE_THICKNESS;
  }
  // Half of each side goes either way from the centre: a width of 10 about x = 100 spans 95 to
  // 105.
  return {centre.x - width / 2, centre.y - height / 2, centre.x + width / 2, centre.y + height / 2};
}


// The character appears twice, escaped and as a code point of at least four hexadecimal digits, so
// that an invisible one can still be identified: a tab shows as \t (U+0009).
std::string undrawable_message(char32_t c, std::string_view type) {
  return fmt::format(
      "the signature script font can't draw \"{}\" (U+{:04X}); type the {} in Latin, Cyrillic or Greek "
      "letters, "
      "or pass `path` to a PNG or JPEG image of it instead of `text`",
      escaped_char(c), static_cast<std::uint32_t>(c), type);
}

std::optional<PixelSize> png_size(std::string_view bytes) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  // Width fills bytes 16 to 19 and height bytes 20 to 23, which is why 24 bytes are required
  // above.
  return PixelSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

// Walks the marker segments until it meets a frame header, which holds the size. Starts behind the
// two bytes of the start-of-image marker. Broken structure, or data that ends before a frame,
// gives an empty result.
std::optional<PixelSize> jpeg_size(std::string_view bytes) {
  std::size_t i = 2;
  // Four bytes cover the marker and the length behind it, so both can be read without a further
  // check.
  while (i + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[i + 1]);
    if (marker == 0xFF) {  // fill byte
      // Moves by a single byte, because the next 0xFF may be the one that introduces the real
      // marker.
      ++i;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the following bytes
    // for a size and lose the segment chain.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the scan
    const std::uint32_t length = big_endian(bytes, i + 2, 2);
    // The length counts its own two bytes, so a smaller value cannot be valid.
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie within the range of the frame markers but do not start a frame: C4 holds
    // Huffman tables and CC arithmetic coding conditions.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Seven is the length field (2), the precision (1), the height (2) and the width (2). The
      // last width byte sits at i + 8, hence the need for i + 9 bytes.
      if (length < 7 || i + 9 > bytes.size()) return std::nullopt;
      // JPEG stores the height before the width, so the width is read from the later offset.
      return PixelSize{big_endian(bytes, i + 7, 2), big_endian(bytes, i + 5, 2)};
    }
    // Skips the two marker bytes and the segment: from i = 2, a length of 16 leads to 20.
    i += 2 + length;
  }
  return std::nullopt;
}

// Reads the shared arguments into a frame, checks which of them may go together, and hands over to
// the one function that builds the item. The document changes in that last step alone, so a call
// refused during the checks leaves it untouched. The order of the reads settles which error is
// reported when several apply.
JsonAnswer fill_sign_add(engine::Session& session, const Json& args) {
  auto shape = args::border_shape(args);
  if (!shape) return std::unexpected(std::move(shape.error()));
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(std::move(page.error()));
  auto doc = documents::resolve_doc_id(session, args);
  if (!doc) return std::unexpected(std::move(doc.error()));

  Frame frame;
  frame.doc = *doc;
  frame.page = *page;
  // The page index is 0-based here, as page_arg delivers it.
  frame.info = session.find(*doc)->pages().at(*page);

  if (args::member(args, "at") == nullptr)
    return std::unexpected(ToolError::invalid("Fill & Sign needs `at`"));
  auto at = args::point(args, "at");
  if (!at) return std::unexpected(std::move(at.error()));
  auto checked = args::coordinates(**at, "at");
  if (!checked) return std::unexpected(std::move(checked.error()));
  frame.at = *checked;
  // `at` is given on the page as displayed, so it must be converted to user space, where the
  // annotation boxes are built.
  const coords::PointF64 user = coords::point_to_user_f64(frame.info, frame.at[0], frame.at[1]);
  frame.user_at = {user[0], user[1]};

  auto author = args::opt_str(args, "author");
  if (!author) return std::unexpected(std::move(author.error()));
  frame.author = std::string(author->value_or(DEFAULT_AUTHOR));
  auto type = args::require_str(args, "type");
  if (!type) return std::unexpected(std::move(type.error()));
  frame.type = *type;
  auto scan = args::opt_bool(args, "scan");
  if (!scan) return std::unexpected(std::move(scan.error()));
  auto sensitivity = args::opt_int(args, "sensitivity");
  if (!sensitivity) return std::unexpected(std::move(sensitivity.error()));
  const bool scanning = scan->value_or(false);
  const bool has_path = args::member(args, "path") != nullptr;
  // An explicit `scan: false` passes without a path, but a sensitivity needs both a path and
  // `scan: true`.
  if (*sensitivity || scanning) {
    if (!has_path)
      return std::unexpected(
          ToolError::invalid("scan and sensitivity need path, a photo of a signature on paper"));
    if (*sensitivity && !scanning)
      return std::unexpected(ToolError::invalid("sensitivity is only for scan: true"));
  }

  // Read for all types, though add_text alone uses the result, so that a style argument on a mark
  // or signature is refused and not silently dropped.
  auto style = read_text_style(args, frame.type, *shape);
  if (!style) return std::unexpected(std::move(style.error()));

  if (has_path) {
    // Tested before the type is dispatched, so a path given with a mark, a text or an unknown type
    // ends here.
    if (!is_signature_type(frame.type) || args::member(args, "text") != nullptr) {
      return std::unexpected(
          ToolError::invalid("path is only for an image signature or initials; pass either path or text"));
    }
    return add_picture_signature(session, args, frame, scanning, *sensitivity);
  }
  if (auto mark = mark_of(frame.type)) return add_mark(session, args, frame, *mark);
  if (is_text_type(frame.type)) return add_text(session, args, frame, *style);
  if (is_signature_type(frame.type)) return add_typed_signature(session, args, frame);
  // Reached when no group knows the type; the type is shortened because it is the caller's own
  // text.
  return std::unexpected(ToolError::invalid(fmt::format("unknown type {}", cut_for_message(frame.type))));
}

}  // namespace vexa::automation::comments
