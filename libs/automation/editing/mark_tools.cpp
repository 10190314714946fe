/*
 * Turns the arguments of the header and footer, watermark and mark removal tools into one engine
 * edit. mark_tool directs them: a removal needs just the document and the kind, while the other
 * two first get their pages and replace flag from mark_target, then a builder fills the op. The
 * small readers keep a bad argument, which is an error, apart from an absent one, which gets a
 * default. The first error ends the call, so apply_edit_tool is reached only with a finished op.
 */
#include "automation/editing/mark_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/editing/fill_sign_date.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "edit/apply.hpp"

namespace vexa::automation::documents {

using Json = nlohmann::json;

namespace {

// Either the value or the refusal to pass on; an absent optional argument is no error and shows up
// as its default.
template <class T>
using Read = std::expected<T, ToolError>;

// An optional number with its default.
Read<double> number_or(const Json& args, std::string_view name, double fallback) {
  auto value = args::opt_number(args, name);
  if (!value) return std::unexpected(value.error());
  return value->value_or(fallback);
}

Read<bool> flag_or(const Json& args, std::string_view name, bool fallback) {
  auto value = args::opt_bool(args, name);
  if (!value) return std::unexpected(value.error());
  return value->value_or(fallback);
}

// The outer value reports a bad colour, the inner one an absent colour. The fallback depends on
// the mark: black for headers and footers, gray 0.6 for watermarks.
Read<std::array<double, 3>> colour_or(const Json& args, std::array<double, 3> fallback) {
  auto value = args::opt_color(args, "color");
  if (!value) return std::unexpected(value.error());
  if (!*value) return fallback;
  return std::array<double, 3>{(*value)->red, (*value)->green, (*value)->blue};
}

// Absent and empty come out alike, so a header box left out is an empty box. The text is copied
// because the op keeps it.
Read<std::string> text_or_empty(const Json& args, std::string_view name) {
  auto value = args::opt_str(args, name);
  if (!value) return std::unexpected(value.error());
  return value->has_value() ? std::string(**value) : std::string();
}

Read<edit::apply::MarkFont> font_arg(const Json& args) {
  auto value = args::opt_str(args, "font");
  if (!value) return std::unexpected(value.error());
  // Names are matched exactly, so "helvetica" is refused.
  if (!*value || **value == "Helvetica") return edit::apply::MarkFont::Helvetica;
  if (**value == "Times") return edit::apply::MarkFont::Times;
  if (**value == "Courier") return edit::apply::MarkFont::Courier;
  return std::unexpected(ToolError::invalid(
      fmt::format("font must be \"Helvetica\", \"Times\" or \"Courier\", not {}", quoted(**value))));
}

// A text size in points, more than 0 and at most `most`; absent gives the
// fallback.
Read<double> font_size_or(const Json& args, double most, double fallback) {
  auto value = args::opt_number(args, "font_size");
  if (!value) return std::unexpected(value.error());
  // The fallback is returned before the range test, which lets watermark_op default to 0 while a
  // given 0 is refused.
  if (!*value) return fallback;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(**value > 0 && **value <= most)) {
    return std::unexpected(
        ToolError::invalid(fmt::format("font_size must be more than 0 and at most {} pt", most)));
  }
  return **value;
}

// An array's numeric elements must be exactly four, each from 0 to
// MAX_MARGIN; a value that is not an array leaves the defaults.
Read<std::array<double, 4>> margins_arg(const Json& args, std::array<double, 4> margins) {
  const Json* value = args::member(args, "margins");
  if (value == nullptr || !value->is_array()) return margins;
  std::vector<double> numbers;
  // Elements that are not numbers are passed over before the count: [36, "x", 36, 18, 18] yields
  // four numbers and is accepted, [36, 36] yields two and is refused.
  for (const Json& element : *value) {
    if (element.is_number()) numbers.push_back(element.get<double>());
  }
  if (numbers.size() != 4) return std::unexpected(ToolError::invalid("margins must be 4 numbers"));
  if (!std::all_of(numbers.begin(), numbers.end(), [](double m) { return m >= 0 && m <= MAX_MARGIN; })) {
    return std::unexpected(
        ToolError::invalid(fmt::format("margins must be from 0 to {} points each", MAX_MARGIN)));
  }
  std::copy(numbers.begin(), numbers.end(), margins.begin());
  return margins;
}

Read<std::uint32_t> start_number_arg(const Json& args) {
  auto value = args::opt_int(args, "start_number");
  if (!value) return std::unexpected(value.error());
  if (!*value) return 1;
  constexpr std::int64_t most = std::numeric_limits<std::uint32_t>::max();
  // Numbers out of range are pulled to the nearest end, not refused: 0 and -5 become 1, and
  // 5000000000 becomes 4294967295. Without the clamp the cast would wrap.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(**value, 1, most));
}

Read<engine::EditOp> header_footer_op(engine::Session& session, const Json& args, MarkTarget target) {
  engine::EditOp::ApplyHeaderFooter op;
  op.pages = std::move(target.pages);
  op.update = target.replace;
  edit::apply::HeaderFooterSpec& spec = op.spec;
  // These point into op.spec and are written through in the loop below, so op must not be moved
  // before the loop is done.
  const std::array<std::pair<std::string_view, std::string*>, 6> boxes{{
      {"header_left", &spec.header_left},
      {"header_center", &spec.header_center},
      {"header_right", &spec.header_right},
      {"footer_left", &spec.footer_left},
      {"footer_center", &spec.footer_center},
      {"footer_right", &spec.footer_right},
  }};
  for (const auto& [name, box] : boxes) {
    auto text = text_or_empty(args, name);
    if (!text) return std::unexpected(text.error());
    *box = std::move(*text);
  }
  // As large as the engine draws headers and footers.
  auto size = font_size_or(args, edit::apply::kMaxFontSize, spec.font_size);
  if (!size) return std::unexpected(size.error());
  spec.font_size = *size;
  auto font = font_arg(args);
  if (!font) return std::unexpected(font.error());
  spec.font = *font;
  auto colour = colour_or(args, {0, 0, 0});
  if (!colour) return std::unexpected(colour.error());
  spec.colour = *colour;
  // The spec's own margins go in as the default and come back unchanged when none are given.
  auto margins = margins_arg(args, spec.margins);
  if (!margins) return std::unexpected(margins.error());
  spec.margins = *margins;
  auto start = start_number_arg(args);
  if (!start) return std::unexpected(start.error());
  spec.start_number = *start;
  auto shrink = flag_or(args, "shrink", false);
  if (!shrink) return std::unexpected(shrink.error());
  spec.shrink = *shrink;
  // Date tokens show the day the session's clock gives, in its local time.
  const dates::CivilDate today = dates::local_today(session);
  // Taken once while the op is built, so its pages share one day even if midnight passes
  // meanwhile.
  op.date = {today.year, today.month, today.day};
  return engine::EditOp(std::move(op));
}

Read<engine::EditOp> watermark_op(const engine::Session& session, const Json& args, MarkTarget target) {
  engine::EditOp::ApplyWatermark op;
  op.pages = std::move(target.pages);
  op.update = target.replace;
  // The picture is read first because its presence decides whether text is required; a text given
  // along with it is still kept.
  auto picture = picture_arg(session, args);
  if (!picture) return std::unexpected(picture.error());
  op.picture = std::move(*picture);
  edit::apply::WatermarkSpec& spec = op.spec;
  if (op.picture) {
    auto text = text_or_empty(args, "text");
    if (!text) return std::unexpected(text.error());
    spec.text = std::move(*text);
  } else {
    // The schema leaves text optional, as a picture watermark needs none.
    if (!args::member(args, "text")) {
      return std::unexpected(ToolError::invalid("a watermark needs text, or file for a picture watermark"));
    }
    // The text is known to be present here, so a failure is about its value, not its absence.
    auto text = args::require_str(args, "text");
    if (!text) return std::unexpected(text.error());
    spec.text = std::string(*text);
  }
  auto scale = mark_scale(args, 0.5);
  if (!scale) return std::unexpected(scale.error());
  // 0 fits the text to the page.
  auto size = font_size_or(args, MAX_WATERMARK_FONT_SIZE, 0);
  if (!size) return std::unexpected(size.error());
  auto colour = colour_or(args, {0.6, 0.6, 0.6});
  if (!colour) return std::unexpected(colour.error());
  auto opacity = args::opacity(args, "opacity");
  if (!opacity) return std::unexpected(opacity.error());
  // Any finite turn is taken and reduced below: 405 becomes 45, and -30 stays -30, as fmod keeps
  // the sign.
  auto rotation = number_or(args, "rotation", 45);
  if (!rotation) return std::unexpected(rotation.error());
  auto behind = flag_or(args, "behind", false);
  if (!behind) return std::unexpected(behind.error());
  auto offset_x = number_or(args, "offset_x", 0);
  if (!offset_x) return std::unexpected(offset_x.error());
  auto offset_y = number_or(args, "offset_y", 0);
  if (!offset_y) return std::unexpected(offset_y.error());
  spec.scale = *scale;
  spec.font_size = *size;
  spec.colour = *colour;
  spec.opacity = opacity->value_or(0.5);
  // The same turn, in a range whose radians stay finite.
  spec.rotation = std::fmod(*rotation, 360.0);
  spec.behind = *behind;
  // Offsets beyond the limit are drawn in to it, unlike a scale or font size above its limit,
  // which is refused.
  spec.offset_x = std::clamp(*offset_x, -MAX_MARK_OFFSET, MAX_MARK_OFFSET);
  spec.offset_y = std::clamp(*offset_y, -MAX_MARK_OFFSET, MAX_MARK_OFFSET);
  return engine::EditOp(std::move(op));
}

// The kind must be spelled exactly as below. Backgrounds can be removed here too, although
// mark_tool adds none.
Read<engine::EditOp> remove_op(const Json& args) {
  auto kind = args::require_str(args, "kind");
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "header_footer")
    return engine::EditOp(engine::EditOp::RemoveMarks{engine::MarkKind::HeaderFooter});
  if (*kind == "watermark") return engine::EditOp(engine::EditOp::RemoveMarks{engine::MarkKind::Watermark});
  if (*kind == "background") return engine::EditOp(engine::EditOp::RemoveMarks{engine::MarkKind::Background});
  return std::unexpected(ToolError::invalid(fmt::format("unknown kind {}", quoted(*kind))));
}

// Selects the op that mark_tool builds; the three public tools differ in this value alone.
enum class MarkTool : std::uint8_t { HeaderFooter, Watermark, Remove };

JsonAnswer mark_tool(engine::Session& session, const Json& args, MarkTool tool) {
  // Removing takes the document and the kind alone: no pages, no replace.
  if (tool == MarkTool::Remove) {
    // Looked up only so that a document error comes before one about the kind; the result is not
    // passed on.
    auto document = resolve_doc(session, args);
    if (!document) return std::unexpected(document.error());
    auto op = remove_op(args);
    if (!op) return std::unexpected(op.error());
    return apply_edit_tool(session, args, std::move(*op));
  }
  // Pages and replace are read before the mark's own arguments, so their errors come first and,
  // for a watermark, before any picture file is read.
  auto target = mark_target(session, args);
  if (!target) return std::unexpected(target.error());
  // Starts as an error, so an op that no case filled in could not be applied.
  Read<engine::EditOp> op = std::unexpected(ToolError::failed(""));
  switch (tool) {
    case MarkTool::HeaderFooter:
      op = header_footer_op(session, args, std::move(*target));
      break;
    case MarkTool::Watermark:
      op = watermark_op(session, args, std::move(*target));
      break;
    // Remove has returned above; the case is listed so that the switch names each MarkTool.
    case MarkTool::Remove:
      break;
  }
  if (!op) return std::unexpected(op.error());
  return apply_edit_tool(session, args, std::move(*op));
}

}  // namespace

std::expected<double, ToolError> mark_scale(const Json& args, double fallback) {
  auto scale = args::opt_number(args, "scale");
  if (!scale) return std::unexpected(scale.error());
  // The fallback goes through the same checks as a given scale.
  const double value = scale->value_or(fallback);
  if (!(value > 0 && value <= MAX_MARK_SCALE)) {
    return std::unexpected(ToolError::invalid(fmt::format("scale must be more than 0 and at most {}", MAX_MARK_SCALE)));
  }
  // A tiny positive scale is raised to MIN_MARK_SCALE, while 0, negative values and NaN were
  // turned away above.
  return std::max(value, MIN_MARK_SCALE);
}

std::expected<MarkTarget, ToolError> mark_target(engine::Session& session, const Json& args) {
  auto document = resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  MarkTarget target;
  // Without `pages` the mark goes on the whole document, as 0-based indices: three pages give 0,
  // 1, 2.
  if (args::member(args, "pages") == nullptr) {
    target.pages.resize((*document)->page_count());
    std::iota(target.pages.begin(), target.pages.end(), std::uint64_t{0});
  } else {
    auto pages = pages::pages_arg(session, args);
    if (!pages) return std::unexpected(pages.error());
    target.pages = std::move(*pages);
  }
  auto replace = flag_or(args, "replace", false);
  if (!replace) return std::unexpected(replace.error());
  target.replace = *replace;
  return target;
}

// There are three outcomes: an error, none when no `file` was named, or the picture. watermark_op
// takes none to mean that text is required.
std::expected<std::optional<engine::PictureSource>, ToolError> picture_arg(const engine::Session& session,
                                                                           const Json& args) {
  auto file = args::opt_str(args, "file");
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::nullopt;
  auto input = assemble::read_input_file(session, **file);
  if (!input) return std::unexpected(input.error());
  auto file_page = args::opt_int(args, "file_page");
  if (!file_page) return std::unexpected(file_page.error());
  // `file_page` counts from 1 and the index from 0, so 3 gives 2. Absent, 1, 0 and negative values
  // all give the first page; the upper end is not checked here.
  const std::uint64_t page = *file_page && **file_page >= 2 ? static_cast<std::uint64_t>(**file_page - 1) : 0;
  // Only the last part of the path becomes the picture's name, so its folders do not go into the
  // op. A path without a last part gives an empty name.
  const std::filesystem::path last = input->path.filename();
  std::string name = last.empty() ? std::string() : outputs::display(last);
  return engine::PictureSource{std::move(name), std::move(input->bytes), page};
}

JsonAnswer doc_header_footer(engine::Session& session, const Json& args) {
  return mark_tool(session, args, MarkTool::HeaderFooter);
}

JsonAnswer doc_watermark(engine::Session& session, const Json& args) {
  return mark_tool(session, args, MarkTool::Watermark);
}

JsonAnswer doc_remove_marks(engine::Session& session, const Json& args) {
  return mark_tool(session, args, MarkTool::Remove);
}

}  // namespace vexa::automation::documents
