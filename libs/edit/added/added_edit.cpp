/*
 * Adds, replaces and deletes added items by rewriting a page's content list, its resources and the
 * item's own stream. Adding and updating meet in add_item_on, which checks the request, drops the
 * old item's shaped fonts, writes the new content, merges its resources into the page and stores
 * the stream with the request recorded under kAddedKey. It changes the document step by step and
 * can fail midway. For that reason add_item, update_added_item and delete_added_item run on a copy
 * and move it over the caller's document only after success.
 */
#include "edit/added/added_edit.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "edit/added/added_content.hpp"
#include "edit/text/complex_text.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "fonts/complex_script.hpp"
#include "fonts/program.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "pages/geometry.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {
namespace msg {

std::string char_spacing_range(double limit) {
  return fmt::format("the character spacing must be between -{} and {} points", limit, limit);
}

// The code point has at least four hex digits and more when needed, as in U+0416 and U+1F600.
std::string undrawable_char(char32_t c) {
  return fmt::format(
      "the standard fonts can't draw \"{}\" (U+{:04X}); only Western European characters can be added as "
      "text for "
      "now",
      fonts::escape_char(c), static_cast<std::uint32_t>(c));
}

}  // namespace msg

namespace {

// Shaped-text font names are found in an item's stream decoded to at most
// this many bytes.
constexpr std::uint64_t kMaxShapedScanBytes = 1024ull * 1024 * 1024;

Error fail(std::string_view text) { return Error::message(std::string(text)); }

// A stream answers with its own dictionary. The pointer leads into `object`, so it is valid only
// while that object lives and stays unchanged.
const cos::Dictionary* dictionary_of(const cos::Object& object) {
  if (const auto* dict = object.as_dictionary()) return dict;
  if (const auto* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}
cos::Dictionary* dictionary_of(cos::Object& object) {
  if (auto* dict = object.as_dictionary()) return dict;
  if (auto* stream = object.as_stream()) return &stream->dict;
  return nullptr;
}

// U+061C, the invisible Arabic letter mark, isn't counted: by itself it doesn't make a text
// Arabic, and the Arabic exemption below doesn't cover it.
bool is_arabic_script(char32_t c) { return c != 0x061C && script_class(c) == ScriptClass::Arabic; }
bool is_hebrew_letter(char32_t c) { return script_class(c) == ScriptClass::Hebrew; }
bool is_thai(char32_t c) { return script_class(c) == ScriptClass::Thai; }

bool has_face(fonts::ComplexFace face) { return fonts::detail::prepared_complex_face(face) != nullptr; }

// Every character but line feeds, tabs, and the letters the built-in faces
// draw must have a WinAnsi byte.
std::optional<char32_t> first_without_win_ansi(const std::vector<char32_t>& chars, bool pass_arabic) {
  // Returns the first character that fails, for use in the message. A Thai or Hebrew letter
  // without a built-in glyph falls through to the WinAnsi test and is reported there.
  for (char32_t c : chars) {
    if (c == '\n' || c == '\t') continue;
    // Arabic letters pass here without a look at their glyphs.
    if (pass_arabic && is_arabic_script(c)) continue;
    if (is_thai(c) && fonts::builtin_glyph(fonts::ComplexFace::Thai, c)) continue;
    if (is_hebrew_letter(c) && fonts::builtin_glyph(fonts::ComplexFace::Hebrew, c)) continue;
    if (!fonts::win_ansi_byte(c)) return c;
  }
  return std::nullopt;
}

// Runs before the document is touched. The position is checked first, because the extents below
// are computed from it.
std::expected<void, Error> check_request(const AddedItem& request) {
  const auto& rect =
      request.is_image() ? std::get<AddedImage>(request.body).rect : std::get<AddedText>(request.body).rect;
  if (!std::ranges::all_of(rect,
                           [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxAddedCoordinate; })) {
    return std::unexpected(fail(msg::kInvalidPosition));
  }
  const double width = std::abs(rect[2] - rect[0]);
  const double height = std::abs(rect[3] - rect[1]);
  // An image needs both extents. For text only the width is checked, as the recorded height
  // follows from the number of lines.
  if (request.is_image()) {
    if (width < kMinAddedExtent || height < kMinAddedExtent)
      return std::unexpected(fail(msg::kImageTooSmall));
    return {};
  }
  const auto& text = std::get<AddedText>(request.body);
  const auto chars = fonts::detail::decode_utf8(text.text);
  // all_of is true for an empty range, so empty text is refused here along with text made only of
  // white space.
  if (std::ranges::all_of(chars, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); })) {
    return std::unexpected(fail(msg::kTypeSomeText));
  }
  // The finiteness test is needed for NaN, which compares false with both limits and would pass.
  if (!std::isfinite(text.size) || text.size < kMinAddedFontSize || text.size > kMaxAddedFontSize) {
    return std::unexpected(fail(msg::kFontSizeRange));
  }
  if (!std::isfinite(text.char_spacing) || std::abs(text.char_spacing) > kMaxAddedCharSpacing) {
    return std::unexpected(Error::message(msg::char_spacing_range(kMaxAddedCharSpacing)));
  }
  if (width < kMinAddedExtent) return std::unexpected(fail(msg::kTextBoxTooNarrow));

  // Asked before the single characters, so that a missing face gets its own error and isn't
  // reported as one undrawable letter.
  if (std::ranges::any_of(chars, is_thai) && !has_face(fonts::ComplexFace::Thai)) {
    return std::unexpected(thai_glyph_error(fonts::RowFailure::FaceMissing, text.text));
  }
  std::optional<char32_t> bad;
  // One Arabic letter is enough to choose the check that lets Arabic through. The other characters
  // still have to be drawable, so a Chinese character in the same text is refused.
  if (std::ranges::any_of(chars, is_arabic_script)) {
    bad = first_without_win_ansi(chars, true);
  } else {
    bad = first_undrawable_char(text.text, text.font_file.get());
  }
  if (bad) return std::unexpected(Error::message(msg::undrawable_char(*bad)));
  return {};
}

// A copy of a dictionary value (resolved; a stream's dictionary is used), or
// an empty one.
cos::Dictionary dictionary_copy(const cos::Document& document, const cos::Object* value) {
  // An absent value and one that is no dictionary both give an empty result, so callers can add
  // entries without telling the cases apart.
  if (value == nullptr) return {};
  const auto resolved = document.resolve(*value);
  if (const auto* dict = dictionary_of(*resolved)) return *dict;
  return {};
}

void remove_font_resources(const cos::Document& document, cos::Dictionary& resources,
                           const std::vector<std::string>& names) {
  // Without names the entry stays as it is, including a reference.
  if (names.empty()) return;
  const auto* font_value = resources.get("Font");
  if (font_value == nullptr) return;
  const auto resolved = document.resolve(*font_value);
  const auto* fonts = dictionary_of(*resolved);
  if (fonts == nullptr) return;
  // Names are removed from a copy, which is stored as a direct dictionary. A font dictionary that
  // other pages refer to thus keeps its entries.
  cos::Dictionary copy = *fonts;
  for (const auto& name : names) copy.remove(name);
  resources.set("Font", cos::Object::dictionary(std::move(copy)));
}

cos::Object reals(std::span<const double> values) {
  cos::Array array;
  for (double v : values) array.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(array));
}

// Records the request beside the drawn content. Settings at their default, such as no flip, no
// crop or a user unit of 1, are left out. For text with a font program this also adds an object to
// the document.
cos::Dictionary item_parameters(cos::Document& document, const AddedItem& request, double user_unit) {
  cos::Dictionary dict;
  if (const auto* image = std::get_if<AddedImage>(&request.body)) {
    const auto& r = image->rect;
    dict.set("Kind", cos::Object::name("Image"));
    dict.set("Image", cos::Object::reference(image->image));
    // The corners are sorted, so the recorded rectangle runs from lower left to upper right
    // whichever way the request gave it.
    const std::array<double, 4> rect{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                     std::max(r[1], r[3])};
    dict.set("Rect", reals(rect));
    // Whole turns are dropped: 5 quarter turns are recorded as 90, and 4 write no entry.
    if (image->quarter_turns % 4 != 0)
      dict.set("Rotate", cos::Object::integer((image->quarter_turns % 4) * 90));
    if (image->flip_h) dict.set("FlipH", cos::Object::boolean(true));
    if (image->flip_v) dict.set("FlipV", cos::Object::boolean(true));
    // The crop is recorded as requested; image_body limits a copy of its own.
    if (std::ranges::any_of(image->crop, [](double v) { return v != 0; }))
      dict.set("Crop", reals(image->crop));
  } else {
    const auto& text = std::get<AddedText>(request.body);
    const auto& r = text.rect;
    dict.set("Kind", cos::Object::name("Text"));
    dict.set("Text", cos::Object::string(cos::encode_text_string(text.text)));
    dict.set("Font", cos::Object::name(added_font_name(text.family, text.bold, text.italic)));
    dict.set("Size", cos::Object::real(text.size));
    dict.set("Color", reals(text.color));
    dict.set("Align", cos::Object::integer(text.align));
    // Alignments for single paragraphs are written only when normalizing leaves some. A paragraph
    // that inherits the item's alignment is recorded as null, which keeps the later ones at their
    // index.
    const auto aligns = normalized_aligns(text.aligns, text.align);
    if (!aligns.empty()) {
      cos::Array array;
      for (auto a : aligns)
        array.push_back(a == kInheritAlign ? cos::Object::null() : cos::Object::integer(a));
      dict.set("Aligns", cos::Object::array(std::move(array)));
    }
    // The top edge is kept and the bottom follows from the lines: top 700, size 10 and three lines
    // give a bottom of 664. The bottom edge of the request isn't used.
    const double top = std::max(r[1], r[3]);
    // Counting at least one line keeps the rectangle from collapsing to no height.
    const auto lines = static_cast<double>(std::max<std::size_t>(added_text_lines(text).size(), 1));
    const std::array<double, 4> rect{std::min(r[0], r[2]), top - 1.2 * text.size * lines,
                                     std::max(r[0], r[2]), top};
    dict.set("Rect", reals(rect));
    if (text.char_spacing != 0) dict.set("CharSpacing", cos::Object::real(text.char_spacing));
    if (text.font_file) {
      // Each call stores the program as a new object, which add_item_on deletes again when it
      // replaces an item that isn't shared.
      const auto program = document.add_object(cos::Object::stream(cos::Stream::flate({}, *text.font_file)));
      dict.set("FontFile", cos::Object::reference(program));
    }
  }
  if (user_unit != 1.0) dict.set("UserUnit", cos::Object::real(user_unit));
  return dict;
}

// With `shared`, the replaced stream is drawn elsewhere too (another page,
// or twice here): the new item goes into a stream of its own, which takes
// the place of occurrence `*shared` of the old one in this page's /Contents,
// and what the other places draw is left alone.
std::expected<cos::ObjectId, Error> add_item_on(cos::Document& document, std::size_t page_index,
                                                const AddedItem& request,
                                                std::optional<cos::ObjectId> replace,
                                                std::optional<std::size_t> shared = std::nullopt) {
  if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());
  auto found = page_entry(document, page_index);
  if (!found) return std::unexpected(found.error());
  const pages::PageEntry& page = *found;
  const double user_unit = pages::user_unit(page.dictionary, document);

  // The edits go into a copy that is stored directly in the page further down, so resources held
  // by reference elsewhere aren't altered.
  cos::Dictionary resources = dictionary_copy(document, page.dictionary.get("Resources"));
  // The old item has to be read before its stream is overwritten, since both its font program and
  // its shaped font names are found there.
  if (replace) {
    const auto old = document.get_object(replace->number, replace->generation);
    if (const auto* stream = old->as_stream()) {
      if (const auto* value = stream->dict.get(kAddedKey)) {
        const auto parameters = document.resolve(*value);
        if (const auto* dict = dictionary_of(*parameters)) {
          // A shared item's program stays, because the other places still use the old stream,
          // whose parameters refer to it.
          if (const auto program = dict->get_reference("FontFile"); program && !shared) {
            document.delete_object(program->number, program->generation);
          }
        }
      }
    }
    remove_font_resources(document, resources, shaped_font_names(document, *replace));
  }

  // Taken after the removal above, so the writer sees the page's fonts without those of the item
  // being replaced.
  const cos::Dictionary page_fonts = dictionary_copy(document, resources.get("Font"));
  auto written = write_added_content(document, request, pages::display_geometry(page.dictionary, document),
                                     page_fonts, replace.has_value());
  if (!written) return std::unexpected(written.error());
  // Only a new item needs the page prepared, as a replacement goes where the old stream was.
  // Waiting until the content is written avoids this work for an item that can't be drawn.
  if (!replace) {
    if (auto prepared = place::prepare_page(document, page); !prepared)
      return std::unexpected(prepared.error());
  }

  // Merges name by name within each category, so the page's other fonts and images stay. On an
  // equal name the new entry wins.
  for (const auto& [category, entries] : written->resources.entries()) {
    cos::Dictionary merged = dictionary_copy(document, resources.get(category));
    if (const auto* added = entries.as_dictionary()) {
      for (const auto& [name, value] : added->entries()) merged.set(name, value);
    }
    resources.set(category, cos::Object::dictionary(std::move(merged)));
  }
  // The page object is read only now, so changes made by prepare_page are kept and nothing but its
  // resources is replaced.
  cos::Object page_object = *document.get_object(page.id.number, page.id.generation);
  auto* page_dict = dictionary_of(page_object);
  if (page_dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(page.id)));
  page_dict->set("Resources", cos::Object::dictionary(std::move(resources)));
  if (auto stored = document.replace_object(page.id.number, page.id.generation, std::move(page_object));
      !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }

  // The mark and the recorded request sit in the stream's dictionary, so they travel with the
  // content they describe.
  cos::Dictionary stream_dict = place::mark_dictionary(place::kAdded);
  stream_dict.set(std::string(kAddedKey),
                  cos::Object::dictionary(item_parameters(document, request, user_unit)));
  auto stream = cos::Stream::flate(std::move(stream_dict), written->content);

  if (replace && shared) {
    const auto id = document.add_object(cos::Object::stream(std::move(stream)));
    auto entries = page_content_streams(document, page.id);
    if (!entries) return std::unexpected(entries.error());
    // Counts only references to the old stream: with `*shared` at 1, the first match is passed
    // over and the second is replaced. Direct objects and other streams don't count.
    std::size_t seen = 0;
    for (auto& entry : *entries) {
      if (entry.as_reference() != replace) continue;
      if (seen++ == *shared) {
        // `entries` is moved from inside its own loop, which is sound only because both paths
        // after it return.
        entry = cos::Object::reference(id);
        if (auto set = set_page_contents_list(document, page.id, std::move(*entries)); !set) {
          return std::unexpected(set.error());
        }
        return id;
      }
    }
    // Reached when the page lists the old stream fewer times than expected. The new stream object
    // has been added by then, but the caller drops the copy it is in.
    return std::unexpected(fail(msg::kCouldNotAdd));
  }
  // Storing under the same id leaves the content list alone, so the item keeps its place in the
  // drawing order.
  if (replace) {
    document.set_object(replace->number, replace->generation, cos::Object::stream(std::move(stream)));
    return *replace;
  }
  // The page as the changes above left it.
  auto changed = page_entry(document, page_index);
  if (!changed) return std::unexpected(changed.error());
  // Places the bare content first and then puts the stream with the recorded request in its place,
  // under the id found below.
  if (auto placed = place::place_on_top(document, *changed, place::kAdded, written->content, false);
      !placed) {
    return std::unexpected(placed.error());
  }
  auto entries = page_content_streams(document, changed->id);
  if (!entries) return std::unexpected(entries.error());
  // The placed stream is looked for at the end of the list. Without a reference there is no id to
  // store the final stream under.
  if (entries->empty() || !entries->back().as_reference()) return std::unexpected(fail(msg::kCouldNotAdd));
  const auto id = *entries->back().as_reference();
  document.set_object(id.number, id.generation, cos::Object::stream(std::move(stream)));
  return id;
}

}  // namespace

// With a font program, that program alone decides. Without one, the built-in Thai and Hebrew
// glyphs and WinAnsi do, and Arabic letters count as undrawable because they aren't let through
// here.
std::optional<char32_t> first_undrawable_char(std::string_view text, const cos::Bytes* font_program) {
  if (font_program != nullptr) return fonts::first_missing_char(*font_program, text);
  const auto chars = fonts::detail::decode_utf8(text);
  for (char32_t c : chars) {
    if (is_thai(c) && !fonts::builtin_glyph(fonts::ComplexFace::Thai, c)) return c;
    if (is_hebrew_letter(c) && !fonts::builtin_glyph(fonts::ComplexFace::Hebrew, c)) return c;
  }
  return first_without_win_ansi(chars, false);
}

// Searches the decoded bytes for words beginning with "/SVAr", without parsing operators: "/SVAr1
// 12 Tf" yields "SVAr1". A name used twice is listed twice. An object that is no stream, or one
// that can't be decoded within the limit, yields nothing, and its fonts then stay in the
// resources.
std::vector<std::string> shaped_font_names(const cos::Document& document, cos::ObjectId stream_id) {
  std::vector<std::string> names;
  const auto object = document.get_object(stream_id.number, stream_id.generation);
  const auto* stream = object->as_stream();
  if (stream == nullptr) return names;
  const auto data = stream->decode(kMaxShapedScanBytes);
  if (!data) return names;
  const auto text = cos::as_chars(*data);
  std::size_t start = 0;
  while (start < text.size()) {
    // Two separators in a row make an empty word, which the length test below rejects.
    const auto end = text.find_first_of("\t\n\f\r ", start);
    const auto token =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (token.size() >= 5 && token.starts_with("/SVAr")) names.emplace_back(token.substr(1));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

std::expected<cos::ObjectId, Error> add_item(cos::Document& document, std::size_t page_index,
                                             const AddedItem& request, std::optional<cos::ObjectId> replace) {
  cos::Document work = document;
  auto id = add_item_on(work, page_index, request, replace);
  // The id was given out in the copy, so it holds in the document only once the copy has been
  // moved in.
  if (id) document = std::move(work);
  return id;
}

std::expected<std::size_t, Error> add_item_indexed(cos::Document& document, std::size_t page_index,
                                                   const AddedItem& request) {
  auto id = add_item(document, page_index, request, std::nullopt);
  if (!id) return std::unexpected(id.error());
  // Only the page added to is read again.
  const auto count = page_added_items(document, page_index).size();
  if (count == 0) return std::unexpected(fail(msg::kCouldNotAdd));
  // A new item is placed on top and is therefore the last one on its page.
  return count - 1;
}

std::expected<void, Error> update_added_item(cos::Document& document, std::size_t page_index,
                                             std::size_t index, const AddedItem& request) {
  auto item = added_item_at(document, page_index, index);
  if (!item) return std::unexpected(item.error());
  // An image can't become text or the reverse; only the content of the same kind may change.
  if (item->is_image() != request.is_image()) return std::unexpected(fail(msg::kItemKindChange));
  // A stream listed more than once is shared: only this occurrence changes.
  std::size_t uses = 0;
  std::size_t occurrence = 0;
  std::size_t on_page = 0;
  // Goes through the whole document, since the stream may be used on other pages too. `on_page` is
  // the index of the current item on this page, and `occurrence` counts earlier uses of the same
  // stream there. If the page lists A, B, A and `index` is 2, `uses` is 2 and `occurrence` is 1,
  // meaning the second A.
  for (const auto& other : added_items(document)) {
    if (other.id != item->id) {
      if (other.page == page_index) ++on_page;
      continue;
    }
    ++uses;
    if (other.page == page_index) {
      if (on_page < index) ++occurrence;
      ++on_page;
    }
  }
  std::optional<std::size_t> shared;
  // With a single use, `shared` stays empty and the stream is overwritten in place.
  if (uses > 1) shared = occurrence;
  cos::Document work = document;
  auto id = add_item_on(work, page_index, request, item->id, shared);
  if (!id) return std::unexpected(id.error());
  document = std::move(work);
  return {};
}

// Takes the item out of this page's content list but leaves the stream object itself, so another
// page that lists it goes on drawing it.
std::expected<void, Error> delete_added_item(cos::Document& document, std::size_t page_index,
                                             std::size_t index) {
  auto item = added_item_at(document, page_index, index);
  if (!item) return std::unexpected(item.error());
  cos::Document work = document;
  auto found = page_entry(work, page_index);
  if (!found) return std::unexpected(found.error());
  const pages::PageEntry& page = *found;
  auto elements = page_content_streams(work, page.id);
  if (!elements) return std::unexpected(elements.error());
  std::vector<cos::Object> kept;
  for (auto& element : *elements) {
    // Elements that aren't references compare unequal to the id and are kept. The order of the
    // rest doesn't change, and with it what covers what.
    if (element.as_reference() == std::optional(item->id)) continue;
    kept.push_back(std::move(element));
  }

  std::optional<cos::Dictionary> resources;
  // The font names come from the item's stream. Resources held by reference aren't edited here, as
  // other pages may use them too.
  const auto names = shaped_font_names(work, item->id);
  if (const auto* value = page.dictionary.get("Resources");
      value != nullptr && value->as_dictionary() && !names.empty()) {
    resources = *value->as_dictionary();
    remove_font_resources(work, *resources, names);
  }

  cos::Object page_object = *work.get_object(page.id.number, page.id.generation);
  auto* page_dict = dictionary_of(page_object);
  if (page_dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(page.id)));
  // Contents becomes an array even when one element or none is left.
  page_dict->set("Contents", cos::Object::array(std::move(kept)));
  // Without an edited copy, the page's own entry stays as it was.
  if (resources) page_dict->set("Resources", cos::Object::dictionary(std::move(*resources)));
  if (auto stored = work.replace_object(page.id.number, page.id.generation, std::move(page_object));
      !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }
  document = std::move(work);
  return {};
}

}  // namespace vexa::edit
