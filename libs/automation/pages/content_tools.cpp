/*
 * Turns JSON arguments into edits of the text boxes and pictures added to pages, and answers in
 * the caller's terms. Callers measure from the page's top-left with y downwards and count from 1,
 * while items are held with y upwards and counted from 0, so values are converted on the way in
 * and back on the way out. A changing tool parses its arguments, builds the new or changed item
 * and hands a single EditOp to apply_edit_tool, so an argument refused here leaves the document as
 * it was. The adding tools then find the document again by id to report the new item's index.
 */
#include "automation/pages/content_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/json_values.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/pages/text_style.hpp"
#include "edit/objects/page_items.hpp"
#include "engine/edits/added_items.hpp"
#include "engine/edit_op.hpp"

namespace vexa::automation {

using engine::EditOp;
using Json = nlohmann::json;
using Rect = std::array<double, 4>;

namespace content {
namespace {

// Copies step this far from the source item per try, at most this often.
constexpr double kPasteStep = 18;
constexpr int kMaxPasteSteps = 64;
// An identical item this close on every edge occupies the spot.
constexpr double kOccupiedTolerance = 0.5;

// The item's settings with its rectangle cleared, for comparison.
edit::AddedBody without_rect(edit::AddedBody body) {
  // Clearing the rectangle on both sides of a comparison lets the body's own equality decide the
  // rest, so a setting that takes part in that equality needs no mention here.
  std::visit([](auto& b) { b.rect = {0, 0, 0, 0}; }, body);
  return body;
}

const Rect& rect_of(const edit::AddedItem& item) {
  return std::visit([](const auto& b) -> const Rect& { return b.rect; }, item.body);
}

// The source rectangle moved by (dx, -dy) and held on the page, or the
// source rectangle itself when something is not finite.
Rect held_on_page(const Rect& source, double dx, double dy, double width, double height) {
  // The source corners may come in either order, so they are sorted before the width and height
  // are taken.
  const double xmin = std::min(source[0], source[2]);
  const double xmax = std::max(source[0], source[2]);
  const double ymin = std::min(source[1], source[3]);
  const double ymax = std::max(source[1], source[3]);
  const double w = xmax - xmin;
  const double h = ymax - ymin;
  // The order of the clamps decides what happens to an item larger than the page. If w exceeds the
  // width, width - w is negative and the outer max gives x = 0; if h exceeds the height, top
  // becomes the height. The top-left corner thus stays on the page and the excess runs off to the
  // right and below.
  const double x = std::max(0.0, std::min(xmin + dx, width - w));
  const double top = std::min(std::max(ymax - dy, h), height);
  // Testing x alone would not do: std::max(0.0, NaN) is 0.0, which hides a NaN that came in
  // through the width or w. Hence the inputs are tested as well as the results.
  const bool finite = std::isfinite(width) && std::isfinite(height) && std::isfinite(w) && std::isfinite(h) &&
                      std::isfinite(x) && std::isfinite(top);
  if (!finite) return source;
  return {x, top - h, x + w, top};
}

}  // namespace

// Flips y about the page height and sorts the corners, so the result has its lower-left corner
// first whichever way the caller gave them. With height 792, {72, 100, 272, 120} becomes {72, 672,
// 272, 692}.
Rect rect_to_item(const Rect& rect, double height) {
  return {std::min(rect[0], rect[2]), height - std::max(rect[1], rect[3]), std::max(rect[0], rect[2]),
          height - std::min(rect[1], rect[3])};
}

// The reverse flip, without sorting: it relies on the stored rectangle having its lower-left
// corner first, as rect_to_item leaves it. With height 792, {72, 672, 272, 692} gives back {72,
// 100, 272, 120}.
Rect rect_to_tool(const Rect& rect, double height) {
  return {rect[0], height - rect[3], rect[2], height - rect[1]};
}

// An item that is itself among `items` matches too. When content_copy pastes onto the source's own
// page, the source's rectangle is therefore in the result, and that is what pushes the copy off
// the original.
std::vector<Rect> same_items_on_page(std::span<const edit::AddedItem> items, std::uint64_t page,
                                     const edit::AddedItem& item) {
  std::vector<Rect> rects;
  const auto wanted = without_rect(item.body);
  for (const auto& other : items) {
    if (other.page == page && without_rect(other.body) == wanted) rects.push_back(rect_of(other));
  }
  return rects;
}

// Tries the source position first and then steps away from it. A source at {100, 700, 200, 720} on
// a 612 by 792 page, with its own spot taken, goes to {118, 682, 218, 702} on step 1. If the last
// step is still occupied, that rectangle is returned all the same; there is no failure result.
Rect paste_rect(const edit::AddedItem& item, std::span<const Rect> occupied, double width, double height) {
  const Rect& source = rect_of(item);
  Rect candidate = held_on_page(source, 0, 0, width, height);
  const auto taken = [&](const Rect& spot) {
    return std::ranges::any_of(occupied, [&](const Rect& other) {
      for (int i = 0; i < 4; ++i) {
        // Written as a negated "less than" so that a NaN edge counts as different and the spot as
        // free.
        if (!(std::abs(other[i] - spot[i]) < kOccupiedTolerance)) return false;
      }
      return true;
    });
  };
  // Each step is measured from the source, not from the previous candidate, so an axis that has
  // reached the page edge stays there while the other goes on. Once both are held at the edge the
  // candidate no longer changes, and the step limit is what ends the loop.
  for (int step = 1; step <= kMaxPasteSteps && taken(candidate); ++step) {
    candidate = held_on_page(source, kPasteStep * step, kPasteStep * step, width, height);
  }
  return candidate;
}

// Finds the item that content_update, content_delete and content_copy act on. The item is returned
// by value, so callers can alter it freely; the document changes only through the EditOp they send
// with `page` and `position`.
std::expected<FoundItem, ToolError> added_item_arg(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  auto index = args::require_int(args, "index");
  if (!index) return std::unexpected(index.error());
  // Reads `page` and `index` by reference, so it can be called only after both have parsed.
  const auto missing = [&] {
    return ToolError::failed_owned(
        fmt::format("page {} has no added item {} (see content_list)", *page + 1, *index));
  };
  // Tested while the index is still signed, because the unsigned subtraction below would wrap for
  // 0. Index 1 becomes position 0, and an index equal to the item count is the last one accepted.
  if (*index < 1) return std::unexpected(missing());
  auto items = engine::page_added_items(**document, *page);
  const auto position = static_cast<std::uint64_t>(*index) - 1;
  if (position >= items.size()) return std::unexpected(missing());
  const auto& shown = (*document)->pages();
  const double height = *page < shown.size() ? static_cast<double>(shown[*page].height) : 0.0;
  return FoundItem{std::move(items[position]), *page, position, height};
}

}  // namespace content

namespace content_tools {
namespace {

// Empty for a page outside the displayed list, which leaves the fallback to the caller:
// content_list then reports the rectangle unflipped, while the adding tools use a height of 0.
std::optional<double> page_height(const engine::OpenDocument& document, std::uint64_t page) {
  if (page >= document.pages().size()) return std::nullopt;
  return static_cast<double>(document.pages()[page].height);
}

double hundredths(double value) { return std::round(value * 100) / 100; }

Json rounded_rect(const Rect& rect) {
  return json::rect_f64({hundredths(rect[0]), hundredths(rect[1]), hundredths(rect[2]), hundredths(rect[3])});
}

// Courier is also the answer for a family without a case here, whereas apply_style falls back to
// Helvetica. A new family needs a branch in both.
std::string_view family_name(edit::FontFamily family) {
  switch (family) {
    case edit::FontFamily::Helvetica:
      return "Helvetica";
    case edit::FontFamily::Times:
      return "Times";
    default:
      return "Courier";
  }
}

// The document the tool changed, found again after the edit.
std::expected<engine::OpenDocument*, ToolError> changed_document(engine::Session& session, std::uint64_t id) {
  auto* document = session.find(id);
  if (document == nullptr) return std::unexpected(ToolError::failed("the document is no longer open"));
  return document;
}

// Together with apply_style this makes a round trip through the argument layer's style. The family
// travels as its plain number, so the numbers of edit::FontFamily must agree with the args::FONT_
// constants apply_style compares against, or an update that never mentions the font would change
// it. A new style field has to be copied in both functions.
args::TextItemStyle style_of(const edit::AddedText& text) {
  args::TextItemStyle style;
  style.text = text.text;
  style.size = text.size;
  style.font = static_cast<std::uint8_t>(text.family);
  style.bold = text.bold;
  style.italic = text.italic;
  style.color = Color{text.color[0], text.color[1], text.color[2]};
  style.align = text.align;
  style.aligns = text.aligns;
  style.char_spacing = text.char_spacing;
  return style;
}

void apply_style(const args::TextItemStyle& style, edit::AddedText& text) {
  text.text = style.text;
  text.size = style.size;
  text.family = style.font == args::FONT_TIMES     ? edit::FontFamily::Times
                : style.font == args::FONT_COURIER ? edit::FontFamily::Courier
                                                   : edit::FontFamily::Helvetica;
  text.bold = style.bold;
  text.italic = style.italic;
  text.color = {style.color.red, style.color.green, style.color.blue};
  text.align = style.align;
  text.aligns = style.aligns;
  text.char_spacing = style.char_spacing;
}

// The picture file named by a path argument, and its file name.
struct Picture {
  std::string name;
  engine::SharedFile bytes;
};
std::expected<Picture, ToolError> read_picture(const engine::Session& session, std::string_view path) {
  auto input = assemble::read_input_file(session, path);
  if (!input) return std::unexpected(input.error());
  const auto last = input->path.filename();
  return Picture{last.empty() ? std::string() : outputs::display(last), std::move(input->bytes)};
}

// An `at` argument: exactly two numbers.
std::expected<std::array<double, 2>, ToolError> at_point(const Json& at) {
  // Anything but an array is treated as an empty list, so it fails the size test and gets the same
  // message as a wrong count.
  const auto values = at.is_array() ? args::numbers(at) : std::vector<double>{};
  if (values.size() != 2) return std::unexpected(ToolError::invalid("at must be [x, y]"));
  return std::array<double, 2>{values[0], values[1]};
}

bool any_given(const Json& args, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(names,
                             [&](std::string_view name) { return args::member(args, name) != nullptr; });
}

}  // namespace

JsonAnswer content_list(engine::Session& session, const Json& args) {
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  Json items = Json::array();
  std::vector<std::uint64_t> per_page;
  for (const auto& item : (*document)->added_listing().items) {
    // Counters are kept per page and grown on demand, so items of different pages may be
    // interleaved. Items on pages 0, 2, 0 get the indexes 1, 1, 2. These are the numbers
    // added_item_arg looks up, so the listing must keep the same order within a page as
    // page_added_items.
    if (per_page.size() <= item.page) per_page.resize(item.page + 1, 0);
    Json entry;
    entry["page"] = item.page + 1;
    entry["index"] = ++per_page[item.page];
    Rect rect = std::visit([](const auto& b) { return b.rect; }, item.body);
    if (const auto height = page_height(**document, item.page)) rect = content::rect_to_tool(rect, *height);
    entry["rect"] = rounded_rect(rect);
    if (const auto* text = std::get_if<edit::AddedText>(&item.body)) {
      entry["type"] = "text";
      entry["text"] = text->text;
      entry["font"] = family_name(text->family);
      entry["size"] = json::number_f64(text->size);
      entry["bold"] = text->bold;
      entry["italic"] = text->italic;
      entry["char_spacing"] = json::number_f64(text->char_spacing);
    } else {
      entry["type"] = "image";
    }
    items.push_back(std::move(entry));
  }
  // The size is read before the array is moved away because a braced list is evaluated from left
  // to right; swapping the two entries would report the count of a moved-from array.
  return Json{{"count", items.size()}, {"items", std::move(items)}};
}

JsonAnswer page_add_text(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // The id is kept for the lookup after the edit, so that the pointer held here is not used once
  // the document has changed.
  const std::uint64_t id = (*document)->id;
  const double height = page_height(**document, *page).value_or(0);

  auto rect = args::rect4(args, "rect");
  if (!rect) return std::unexpected(rect.error());
  Rect box{};
  // A rect takes precedence: when one is given, `at` and `width` are not read at all.
  if (*rect) {
    box = content::rect_to_item(**rect, height);
  } else {
    const Json* at = args::member(args, "at");
    if (at == nullptr)
      return std::unexpected(ToolError::invalid("pass at [x, y] (the text's top-left) or rect"));
    auto point = at_point(*at);
    if (!point) return std::unexpected(point.error());
    auto width = args::opt_number(args, "width");
    if (!width) return std::unexpected(width.error());
    const double w = width->value_or(200);
    const auto [x, y] = *point;
    // The point is the top-left corner, so the box hangs below it, 20 points high and 200 wide
    // unless `width` says otherwise. At [72, 100] on a page 792 high it is {72, 672, 272, 692}.
    box = {x, height - y - 20, x + w, height - y};
  }
  auto text = args::require_str(args, "text");
  if (!text) return std::unexpected(text.error());
  args::TextItemStyle style;
  style.text = std::string(*text);
  if (auto styled = args::text_style(args, style); !styled) return std::unexpected(styled.error());

  edit::AddedText body;
  body.rect = box;
  apply_style(style, body);
  auto answer =
      documents::apply_edit_tool(session, args, EditOp::AddText{*page, edit::AddedItem{*page, {}, body}});
  if (!answer) return answer;
  // The new item is taken to be the last on its page, so the item count after the edit is its
  // 1-based index.
  auto changed = changed_document(session, id);
  if (!changed) return std::unexpected(changed.error());
  (*answer)["index"] = engine::page_added_items(**changed, *page).size();
  return answer;
}

JsonAnswer page_add_image(engine::Session& session, const Json& args) {
  auto page = pages::page_arg(session, args);
  if (!page) return std::unexpected(page.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::uint64_t id = (*document)->id;
  const double height = page_height(**document, *page).value_or(0);
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto picture = read_picture(session, *path);
  if (!picture) return std::unexpected(picture.error());
  auto rect = args::rect4(args, "rect");
  if (!rect) return std::unexpected(rect.error());
  // Left empty when no rect is given, which leaves the placement to the edit. For that reason the
  // answer reads the rectangle back from the item that was added instead of repeating the
  // argument.
  std::optional<Rect> box;
  if (*rect) box = content::rect_to_item(**rect, height);

  auto answer = documents::apply_edit_tool(
      session, args, EditOp::AddImage{*page, box, std::move(picture->name), std::move(picture->bytes)});
  if (!answer) return answer;
  auto changed = changed_document(session, id);
  if (!changed) return std::unexpected(changed.error());
  const auto items = engine::page_added_items(**changed, *page);
  (*answer)["index"] = items.size();
  // Taken from the document as it is after the edit, to match the items read from it just above.
  const double shown_height = page_height(**changed, *page).value_or(0);
  (*answer)["rect"] =
      !items.empty() ? json::rect_f64(content::rect_to_tool(
                           std::visit([](const auto& b) { return b.rect; }, items.back().body), shown_height))
                     : Json(nullptr);
  return answer;
}

// Works on a copy of the item, with one path for text and one for pictures, and refuses arguments
// that belong to the other kind. Changes gather in the copy and reach the document in a single
// EditOp at the end, so an error halfway through drops them all.
JsonAnswer content_update(engine::Session& session, const Json& args) {
  auto found = content::added_item_arg(session, args);
  if (!found) return std::unexpected(found.error());
  auto rect = args::rect4(args, "rect");
  if (!rect) return std::unexpected(rect.error());
  auto item = found->item;

  if (auto* text = std::get_if<edit::AddedText>(&item.body)) {
    auto new_text = args::opt_str(args, "text");
    if (!new_text) return std::unexpected(new_text.error());
    if (any_given(args, {"rotate", "flip_h", "flip_v", "crop", "image"})) {
      return std::unexpected(ToolError::invalid("rotate, flip, crop and image apply to images"));
    }
    // Seeded from the item, where page_add_text starts from a default style, so whatever
    // text_style leaves alone keeps its present value.
    auto style = style_of(*text);
    if (*new_text) {
      // Needs the old text and the old alignments together, so it runs while `text` is still
      // unchanged; apply_style overwrites both further down. text_style comes after it and has the
      // last word on the style.
      style.aligns = edit::carry_line_aligns(text->text, **new_text, text->aligns);
      style.text = std::string(**new_text);
    }
    if (auto styled = args::text_style(args, style); !styled) return std::unexpected(styled.error());
    apply_style(style, *text);
    if (*rect) text->rect = content::rect_to_item(**rect, found->height);
    return documents::apply_edit_tool(session, args,
                                      EditOp::UpdateAddedItem{found->page, found->position, item});
  }

  // std::get throws if the item is neither text nor a picture, so a further kind of item needs its
  // own branch before this point.
  auto& image = std::get<edit::AddedImage>(item.body);
  if (args::member(args, "text") != nullptr)
    return std::unexpected(ToolError::invalid("images have no text"));
  if (any_given(args, {"font", "size", "bold", "italic", "color", "align", "aligns", "char_spacing"})) {
    return std::unexpected(
        ToolError::invalid("font, size, bold, italic, color, align, aligns and char_spacing apply to text"));
  }
  if (*rect) image.rect = content::rect_to_item(**rect, found->height);
  auto rotate = args::opt_int(args, "rotate");
  if (!rotate) return std::unexpected(rotate.error());
  if (*rotate) {
    if (**rotate % 90 != 0) return std::unexpected(ToolError::invalid("rotate must be a multiple of 90"));
    // The turn is added to the one the picture already has. The remainder keeps the sign of a
    // negative angle, hence the correction: -90 becomes 270, or 3 quarter turns, and a picture at
    // 1 quarter turn ends at (1 + 3) % 4 = 0.
    auto degrees = **rotate % 360;
    if (degrees < 0) degrees += 360;
    image.quarter_turns = static_cast<std::uint8_t>((image.quarter_turns + degrees / 90) % 4);
  }
  // A flip toggles the present state instead of setting it: true twice restores the picture, and
  // false changes nothing.
  for (const auto& [name, flag] : {std::pair{"flip_h", &image.flip_h}, std::pair{"flip_v", &image.flip_v}}) {
    auto flip = args::opt_bool(args, name);
    if (!flip) return std::unexpected(flip.error());
    if (flip->value_or(false)) *flag = !*flag;
  }
  // Parsed like a rectangle but holding fractions to trim from the edges, so it is not passed
  // through rect_to_item. It replaces an earlier crop and is not combined with it.
  auto crop = args::rect4(args, "crop");
  if (!crop) return std::unexpected(crop.error());
  if (*crop) {
    if (!edit::valid_crop_fractions(**crop)) {
      return std::unexpected(ToolError::invalid(
          "crop takes fractions from 0 to under 1 (left, bottom, right, top); left and right together, and "
          "bottom and top together, trim at most 0.95"));
    }
    image.crop = **crop;
  }
  auto path = args::opt_str(args, "image");
  if (!path) return std::unexpected(path.error());
  if (!*path) {
    return documents::apply_edit_tool(session, args,
                                      EditOp::UpdateAddedItem{found->page, found->position, item});
  }
  auto picture = read_picture(session, **path);
  if (!picture) return std::unexpected(picture.error());
  // The altered item travels along with the new file, so a rotation, flip, crop or rect given in
  // the same call is part of this one edit.
  return documents::apply_edit_tool(
      session, args,
      EditOp::ReplaceAddedImage{found->page, found->position, std::move(picture->name),
                                std::move(picture->bytes), item});
}

// Positions are counted among the page's present items, so indexes listed before a deletion may no
// longer fit the items that followed the deleted one.
JsonAnswer content_delete(engine::Session& session, const Json& args) {
  auto found = content::added_item_arg(session, args);
  if (!found) return std::unexpected(found.error());
  return documents::apply_edit_tool(session, args, EditOp::DeleteAddedItem{found->page, found->position});
}

// Gathers all it needs from the source, settles the target document, page and rectangle, and only
// then edits the target. Source and target may be the same document.
JsonAnswer content_copy(engine::Session& session, const Json& args) {
  auto found = content::added_item_arg(session, args);
  if (!found) return std::unexpected(found.error());
  auto source = documents::resolve_doc(session, args);
  if (!source) return std::unexpected(source.error());
  const std::uint64_t source_id = (*source)->id;

  std::optional<create::extract::ImageFile> picture;
  if (found->item.is_image()) {
    // A picture's bytes have to come from the source document, since the target may be another one
    // that does not hold the image.
    auto bytes = engine::added_image_bytes(**source, found->page, found->position);
    if (!bytes) return std::unexpected(ToolError::failed_owned(std::move(bytes.error())));
    picture = std::move(*bytes);
  }

  auto to_doc = args::opt_int(args, "to_doc");
  if (!to_doc) return std::unexpected(to_doc.error());
  std::uint64_t target_id = source_id;
  if (*to_doc) {
    if (**to_doc < 0) return std::unexpected(ToolError::invalid("to_doc must be positive"));
    target_id = static_cast<std::uint64_t>(**to_doc);
    if (session.find(target_id) == nullptr) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("no open document with id {} (see doc_list)", target_id)));
    }
  }
  auto* target = session.find(target_id);
  if (target == nullptr) return std::unexpected(ToolError::failed("the document is no longer open"));
  const std::uint64_t page_count = target->page_count();

  auto to_page = args::opt_int(args, "to_page");
  if (!to_page) return std::unexpected(to_page.error());
  std::uint64_t page = found->page;
  if (*to_page) {
    // The lower bound is tested first, so the cast to unsigned never sees a negative number.
    if (**to_page < 1 || static_cast<std::uint64_t>(**to_page) > page_count) {
      return std::unexpected(ToolError::invalid(
          fmt::format("to_page {} is out of range: the document has {} pages", **to_page, page_count)));
    }
    page = static_cast<std::uint64_t>(**to_page - 1);
  } else if (page >= page_count) {
    return std::unexpected(ToolError::invalid(fmt::format(
        "page {} is out of range in the target: it has {} pages; pass to_page", page + 1, page_count)));
  }

  const auto& shown = target->pages()[page];
  // Copied out of the page entry because the answer still needs the height after the edit.
  const double width = shown.width;
  const double height = shown.height;
  const Rect& source_rect = std::visit([](const auto& b) -> const Rect& { return b.rect; }, found->item.body);
  const auto on_page = engine::page_added_items(*target, page);
  Rect rect{};
  if (const Json* at = args::member(args, "at")) {
    auto point = at_point(*at);
    if (!point) return std::unexpected(point.error());
    // `at` is flipped into item space first: [50, 100] on a page 792 high is passed as (50, 692).
    // Unlike the branch below, a position given this way is not checked against identical items.
    const auto pasted =
        edit::paste_position({source_rect[0], source_rect[1], source_rect[2], source_rect[3]}, width, height,
                             0, edit::images::Point{(*point)[0], height - (*point)[1]});
    rect = {pasted[0], pasted[1], pasted[2], pasted[3]};
  } else {
    rect = content::paste_rect(found->item, content::same_items_on_page(on_page, page, found->item), width,
                               height);
  }
  // Counted before the edit; the paste is expected to go to the end of the page's items, which
  // makes before + 1 its index.
  const std::uint64_t before = on_page.size();

  auto copy = found->item;
  copy.page = page;
  std::visit([&](auto& b) { b.rect = rect; }, copy.body);
  EditOp::Paste paste{page, copy};
  if (picture) {
    paste.content = EditOp::PastedPicture{copy, std::get<edit::AddedImage>(found->item.body).image,
                                          fmt::format("Pasted image.{}", picture->extension),
                                          cos::ByteBuffer::make(std::move(picture->bytes))};
    // The source image's object number means something only in its own
    // document.
    if (target_id != source_id) std::get<EditOp::PastedPicture>(paste.content).source = {};
  }
  // The arguments name the source document, so `doc` is replaced for the edit call; with the
  // original arguments a copy to another document would be aimed at the source.
  Json target_args = args;
  target_args["doc"] = target_id;
  auto answer = documents::apply_edit_tool(session, target_args, std::move(paste));
  if (!answer) return answer;
  (*answer)["page"] = page + 1;
  (*answer)["index"] = before + 1;
  (*answer)["rect"] = rounded_rect(content::rect_to_tool(rect, height));
  return answer;
}

}  // namespace content_tools
}  // namespace vexa::automation
