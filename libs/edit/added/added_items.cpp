/*
 * Reads the text boxes and pictures stored on a document's pages back into AddedText and
 * AddedImage values. A listing walks a page's /Contents elements, sorts the marked ones into page
 * marks and added items, and hands an item's dictionary to read_added_body. That function rescales
 * lengths recorded under another user unit to the page's current one. A malformed entry either
 * falls back to a default or drops the item without an error. Whole-document and single-page
 * listings share list_page_items, so an item has the same index in both.
 */
#include "edit/added/added_items.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "edit/marks/place.hpp"
#include "fonts/program.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {
namespace {

// A font program stored with an item decodes to at most this many bytes.
constexpr std::uint64_t kMaxFontFileBytes = 16u * 1024 * 1024;

// The pointer refers into `object`, so the caller has to keep that object alive while using it.
const cos::Dictionary* dictionary_of(const cos::Object& object) {
  if (const auto* dict = object.as_dictionary()) return dict;
  if (const auto* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// The direct numbers of an array value (the value resolved first).
std::vector<double> array_numbers(const cos::Document& document, const cos::Object* value) {
  std::vector<double> numbers;
  if (value == nullptr) return numbers;
  const auto resolved = document.resolve(*value);
  if (!resolved) return numbers;
  const auto* array = resolved->as_array();
  if (array == nullptr) return numbers;
  for (const auto& element : *array) {
    // An element that is no number is left out rather than read as 0, so callers test the count:
    // [0 0 /X 5] gives three numbers and fails a test for four.
    if (auto number = element.as_number()) numbers.push_back(*number);
  }
  return numbers;
}

// An integer, or a finite integral real.
std::optional<std::int64_t> integral(const cos::Object* value) {
  if (value == nullptr) return std::nullopt;
  return value->as_integral();
}

// Values 0 to 3 are accepted; a missing, fractional or out-of-range value gives 0, so a stored 7
// reads as 0.
std::uint8_t align_value(const cos::Object* value) {
  const auto v = integral(value);
  if (!v || *v < 0 || *v >= 4) return 0;
  return static_cast<std::uint8_t>(*v);
}

// Only a missing /Image reference makes this fail, since there would be nothing to draw. The other
// entries keep their defaults when unreadable, and the rectangle is left for read_added_body to
// fill in.
std::optional<AddedImage> read_image(const cos::Dictionary& dict, const cos::Document& document) {
  AddedImage image;
  const auto crop = array_numbers(document, dict.get("Crop"));
  if (crop.size() == 4) std::copy(crop.begin(), crop.end(), image.crop.begin());
  const auto* reference = dict.get("Image");
  if (reference == nullptr || !reference->as_reference()) return std::nullopt;
  image.image = *reference->as_reference();
  if (const auto rotate = integral(dict.get("Rotate"))) {
    auto degrees = *rotate % 360;
    // The remainder keeps the sign of a negative angle, so it is lifted into 0..359 before the
    // division: -90 becomes 270 and 3 turns, 450 becomes 90 and 1 turn. An angle between quarter
    // turns is rounded down, 135 giving 1.
    if (degrees < 0) degrees += 360;
    image.quarter_turns = static_cast<std::uint8_t>(degrees / 90);
  }
  const auto flag = [&](std::string_view key) {
    const auto* value = dict.get(key);
    // Comparing with an engaged true makes a stored false and a value of another type both count
    // as not mirrored.
    return value != nullptr && value->as_bool() == std::optional<bool>(true);
  };
  image.flip_h = flag("FlipH");
  image.flip_v = flag("FlipV");
  return image;
}

// Null means that the item is drawn with its standard font. That is the result for an entry that
// isn't a reference to a stream, for a program that fails to decode within the size limit, and for
// one that can't be measured.
std::shared_ptr<const cos::Bytes> read_font_file(const cos::Dictionary& dict, const cos::Document& document) {
  const auto* value = dict.get("FontFile");
  if (value == nullptr || !value->as_reference()) return nullptr;
  const auto id = *value->as_reference();
  const auto object = document.get_object(id.number, id.generation);
  if (!object) return nullptr;
  const auto* stream = object->as_stream();
  if (stream == nullptr) return nullptr;
  auto program = stream->decode(kMaxFontFileBytes);
  if (!program) return nullptr;
  // Measuring a single space is the test that the font code can use this program at all; layout
  // later measures whole lines with it.
  if (!fonts::program_text_width(*program, " ", 1.0)) return nullptr;
  return std::make_shared<const cos::Bytes>(std::move(*program));
}

// Never fails: each unreadable entry leaves the default from AddedText. The order matters, because
// the per-line alignments need both the text, for its line count, and the general alignment to be
// read first.
AddedText read_text(const cos::Dictionary& dict, const cos::Document& document) {
  AddedText text;
  // The name is matched by prefix and substring, so "Times-BoldItalic" gives Times, bold and
  // italic, while an unknown name stays in the Helvetica family.
  std::string_view font = "Helvetica";
  if (const auto name = dict.get_name("Font")) font = *name;
  if (font.starts_with("Times")) {
    text.family = FontFamily::Times;
  } else if (font.starts_with("Courier")) {
    text.family = FontFamily::Courier;
  }
  text.bold = font.find("Bold") != std::string_view::npos;
  text.italic =
      font.find("Italic") != std::string_view::npos || font.find("Oblique") != std::string_view::npos;

  const auto color = array_numbers(document, dict.get("Color"));
  if (color.size() == 3) std::copy(color.begin(), color.end(), text.color.begin());

  if (const auto* value = dict.get("Text")) {
    if (const auto* string = value->as_string()) text.text = cos::decode_text_string(string->bytes);
  }
  text.align = align_value(dict.get("Align"));

  if (const auto* aligns_value = dict.get("Aligns")) {
    const auto resolved = document.resolve(*aligns_value);
    if (resolved && resolved->as_array() != nullptr) {
      const auto& array = *resolved->as_array();
      const auto lines = static_cast<std::size_t>(std::ranges::count(text.text, '\n')) + 1;
      // Entries beyond the last line are ignored: a text with two line feeds has three lines and
      // takes at most three entries.
      const auto count = std::min(lines, array.size());
      for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = array[i];
        if (const auto v = entry.as_integral()) {
          // An integer out of range becomes 0, whereas an entry that is no integer inherits the
          // general alignment. With three lines, [2 9 null] reads as 2, 0, inherit.
          text.aligns.push_back(*v >= 0 && *v < 4 ? static_cast<std::uint8_t>(*v) : 0);
        } else {
          text.aligns.push_back(kInheritAlign);
        }
      }
    }
  }
  if (const auto* size = dict.get("Size"); size != nullptr && size->as_number())
    text.size = *size->as_number();
  // AddedText promises a normalised list, and operator== compares the lists entry by entry, so
  // equal layouts must be stored in the same form.
  text.aligns = normalized_aligns(std::move(text.aligns), text.align);
  if (const auto* spacing = dict.get("CharSpacing"); spacing != nullptr && spacing->as_number()) {
    const double value = *spacing->as_number();
    text.char_spacing = std::isfinite(value) ? value : 0.0;
  }
  text.font_file = read_font_file(dict, document);
  return text;
}

// A missing, non-finite or too small unit counts as 1, and a large one is capped. The result is
// therefore never zero, which read_added_body relies on when it divides by it.
double stored_user_unit(const cos::Dictionary& dict) {
  const auto* value = dict.get("UserUnit");
  if (value == nullptr || !value->as_number()) return 1.0;
  const double unit = *value->as_number();
  if (!std::isfinite(unit) || unit < pages::kMinUserUnit) return 1.0;
  return std::min(unit, pages::kMaxUserUnit);
}

// The elements of a page's /Contents: an array's items, a referenced
// array's items, or the value itself.
std::vector<cos::Object> content_elements(const cos::Document& document, const cos::Object& contents) {
  if (const auto* array = contents.as_array()) return *array;
  if (contents.as_reference()) {
    const auto resolved = document.resolve(contents);
    if (resolved && resolved->as_array() != nullptr) return *resolved->as_array();
  }
  // A reference to a single stream is returned as the reference, not as the resolved stream,
  // because list_page_items needs the object id to record an item.
  return {contents};
}

std::optional<MarkKind> page_mark_kind(std::string_view name) {
  if (name == place::kHeaderFooter) return MarkKind::HeaderFooter;
  if (name == place::kWatermark) return MarkKind::Watermark;
  if (name == place::kBackground) return MarkKind::Background;
  return std::nullopt;
}

}  // namespace

// Written out because a defaulted comparison would compare the font_file pointers. Each read
// allocates its own copy of the program, so two readings of one item are equal only when the bytes
// are compared.
bool operator==(const AddedText& a, const AddedText& b) {
  const bool same_program =
      (a.font_file == nullptr && b.font_file == nullptr) ||
      (a.font_file != nullptr && b.font_file != nullptr && *a.font_file == *b.font_file);
  return same_program && a.text == b.text && a.rect == b.rect && a.family == b.family && a.bold == b.bold &&
         a.italic == b.italic && a.size == b.size && a.color == b.color && a.align == b.align &&
         a.aligns == b.aligns && a.char_spacing == b.char_spacing;
}

// Entries equal to `align` have to be replaced before the tail is trimmed, as they may then be
// trimmed too. With align 1, {2, 1, 1} becomes {2, inherit, inherit} and ends as {2}.
std::vector<std::uint8_t> normalized_aligns(std::vector<std::uint8_t> aligns, std::uint8_t align) {
  for (auto& entry : aligns) {
    if (entry == align) entry = kInheritAlign;
  }
  while (!aligns.empty() && aligns.back() == kInheritAlign) aligns.pop_back();
  return aligns;
}

std::string_view added_font_name(FontFamily family, bool bold, bool italic) {
  static constexpr std::string_view kNames[3][4] = {
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
  };
  const auto row = family == FontFamily::Helvetica ? 0 : family == FontFamily::Times ? 1 : 2;
  // The column is 2 for italic plus 1 for bold, so bold italic Times is row 1, column 3:
  // "Times-BoldItalic". The order of the names in the table depends on this.
  return kNames[row][(italic ? 2 : 0) + (bold ? 1 : 0)];
}

// The rectangle and the kind are required and checked before anything else is read, so a
// dictionary lacking either costs no font decoding.
std::optional<AddedBody> read_added_body(const cos::Document& document, const cos::Object& value,
                                         double page_user_unit) {
  const auto resolved = document.resolve(value);
  if (!resolved) return std::nullopt;
  const auto* dict = dictionary_of(*resolved);
  if (dict == nullptr) return std::nullopt;

  const auto rect_numbers = array_numbers(document, dict->get("Rect"));
  if (rect_numbers.size() != 4) return std::nullopt;
  std::array<double, 4> rect{};
  std::copy(rect_numbers.begin(), rect_numbers.end(), rect.begin());

  const auto kind = dict->get_name("Kind");
  if (!kind || (*kind != "Image" && *kind != "Text")) return std::nullopt;

  // Converts lengths from the unit in force when the item was stored. If that was 1 and the page
  // now has 2, the ratio is 2: a rectangle of 10 10 50 30 becomes 20 20 100 60 and a 12 point size
  // becomes 24.
  const double ratio = page_user_unit / stored_user_unit(*dict);
  const auto scale_rect = [&](std::array<double, 4>& r) {
    if (ratio == 1.0) return;
    for (auto& v : r) v *= ratio;
  };
  if (*kind == "Image") {
    auto image = read_image(*dict, document);
    if (!image) return std::nullopt;
    image->rect = rect;
    scale_rect(image->rect);
    return AddedBody(std::move(*image));
  }
  auto text = read_text(*dict, document);
  text.rect = rect;
  scale_rect(text.rect);
  if (ratio != 1.0) {
    text.size *= ratio;
    text.char_spacing *= ratio;
  }
  return AddedBody(std::move(text));
}

namespace {

// Adds the items of one page to `listing`, with the mark kinds met there.
void list_page_items(const cos::Document& document, const pages::PageEntry& page, std::size_t page_index,
                     AddedListing& listing) {
  {
    const auto* contents = page.dictionary.get("Contents");
    if (contents == nullptr) return;
    // Looked up at the first added item and then reused, so pages without items never pay for it.
    std::optional<double> page_unit;
    for (const auto& element : content_elements(document, *contents)) {
      cos::ObjectPtr loaded;
      if (const auto id = element.as_reference()) {
        loaded = document.get_object(id->number, id->generation);
      } else {
        // A direct element is wrapped so that it takes the same path as a loaded one. It can still
        // contribute a page mark, but not an item, which needs an object id.
        loaded = std::make_shared<const cos::Object>(element);
      }
      if (!loaded) continue;
      const auto* dict = dictionary_of(*loaded);
      if (dict == nullptr) continue;
      const auto mark = dict->get_name(place::kMarkKey);
      if (!mark) continue;
      if (const auto kind = page_mark_kind(*mark)) {
        // A linear search is enough to keep each kind once, and appending keeps the order of first
        // appearance, across pages as well when the listing is shared.
        if (std::ranges::find(listing.marks, *kind) == listing.marks.end()) listing.marks.push_back(*kind);
        continue;
      }
      if (*mark != place::kAdded || !element.as_reference()) continue;
      const auto* parameters = dict->get(kAddedKey);
      if (parameters == nullptr) continue;
      if (!page_unit) page_unit = pages::user_unit(page.dictionary, document);
      auto body = read_added_body(document, *parameters, *page_unit);
      // A skipped item takes no index, so positions count readable items only.
      if (!body) continue;
      listing.items.push_back(AddedItem{page_index, *element.as_reference(), std::move(*body)});
    }
  }
}

}  // namespace

AddedListing list_added_items(const cos::Document& document) {
  AddedListing listing;
  const auto pages = pages::list(document);
  for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
    list_page_items(document, pages[page_index], page_index, listing);
  }
  return listing;
}

std::vector<AddedItem> page_added_items(const cos::Document& document, const pages::PageEntry& page,
                                        std::size_t page_index) {
  AddedListing listing;
  list_page_items(document, page, page_index, listing);
  // The move is explicit because returning a member of a local object would otherwise copy the
  // vector.
  return std::move(listing.items);
}

std::vector<AddedItem> page_added_items(const cos::Document& document, std::size_t page_index) {
  const auto page = pages::entry_at(document, page_index);
  if (!page) return {};
  return page_added_items(document, *page, page_index);
}

std::vector<AddedItem> added_items(const cos::Document& document) { return list_added_items(document).items; }

// A page that doesn't exist yields an empty list and so ends in the same error as an index that is
// too high. The message counts from 1: page 0 and index 2 give "page 1 has no added item 3".
std::expected<AddedItem, Error> added_item_at(const cos::Document& document, std::size_t page,
                                              std::size_t index) {
  auto items = page_added_items(document, page);
  if (index < items.size()) return std::move(items[index]);
  return std::unexpected(Error::message(fmt::format("page {} has no added item {}", page + 1, index + 1)));
}

}  // namespace vexa::edit
