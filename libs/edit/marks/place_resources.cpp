// The resources mark content refers to, placed text, the opening of
// pagination artifact units and the image-overlap test of text edits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "cos/writer.hpp"
#include "edit/images/images.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "edit/fonts/rewrite_fonts.hpp"

namespace vexa::edit {

namespace place {

namespace {

// A copy of the dictionary `value` leads to (a reference followed), or an
// empty dictionary.
cos::Dictionary dictionary_copy(const cos::Document& document, const cos::Object* value) {
  // A missing entry and a value that is not a dictionary both give an empty one, so callers can
  // add to the result without checking first. What they get is a copy: changing it leaves the
  // source, possibly shared with other pages, as it was.
  if (value == nullptr) return {};
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const cos::Dictionary* dict = resolved->as_dictionary()) return *dict;
  return {};
}

// CA governs stroking and ca everything else, so both are set to fade lines and fills alike. The
// value goes in unrounded, although the name made for it by opacity_resource_name is rounded to
// hundredths.
cos::Dictionary opacity_dictionary(double opacity) {
  cos::Dictionary state;
  state.set("Type", cos::Object::name("ExtGState"));
  state.set("CA", cos::Object::real(opacity));
  state.set("ca", cos::Object::real(opacity));
  return state;
}

// Whether two dictionaries hold the same keys with equal values, in any
// order: other writers often store a dictionary's keys sorted.
bool same_entries(const cos::Dictionary& a, const cos::Dictionary& b) {
  // With equal sizes it is enough to find every entry of a in b: b then has no room for a key that
  // a lacks.
  if (a.size() != b.size()) return false;
  return std::all_of(a.entries().begin(), a.entries().end(), [&](const cos::Dictionary::Entry& entry) {
    const cos::Object* other = b.get(entry.key);
    return other != nullptr && cos::Object::equals(entry.value, *other);
  });
}

// Stores `value` under `name` in `category`, or under the first free name
// "{name}_{k}" when the page holds something else under `name`. An entry
// that already holds the same value (the same reference, or a dictionary
// of the same entries directly or through a reference) is reused. Returns
// the name.
std::string install(const cos::Document& document, cos::Dictionary& category, const std::string& name,
                    const cos::Object& value) {
  // A candidate name fits when it is free or already holds the value. Only a dictionary is also
  // compared entry by entry; another kind of value, such as a reference, has to be equal as it
  // stands.
  auto fits = [&](const std::string& candidate) {
    const cos::Object* existing = category.get(candidate);
    if (existing == nullptr || *existing == value) return true;
    const cos::Dictionary* wanted = value.as_dictionary();
    if (wanted == nullptr) return false;
    const cos::ObjectPtr resolved = document.resolve(*existing);
    const cos::Dictionary* held = resolved->as_dictionary();
    return held != nullptr && same_entries(*held, *wanted);
  };
  std::string chosen = name;
  // Since reused entries fit as well, repeated requests do not pile up. If the page has its own
  // SVHelv, the first request ends at SVHelv_1; the next identical one fails on SVHelv, finds its
  // own font under SVHelv_1 and stops there.
  for (std::uint64_t k = 1; !fits(chosen); ++k) chosen = name + "_" + std::to_string(k);
  // A reused entry is not written again, so one held through a reference stays a reference.
  if (category.get(chosen) == nullptr) category.set(chosen, value);
  return chosen;
}

// A copy of the page's resources as they stand now: the page object's own
// /Resources when it has them (the entry may have been listed before an
// earlier change), else those the entry inherited.
cos::Dictionary current_resources(const cos::Document& document, const pages::PageEntry& page) {
  // Reading the object afresh is what lets several marks be placed with one page entry: the second
  // call sees the resources the first one stored instead of overwriting them.
  const cos::ObjectPtr object = document.get_object(page.id.number, page.id.generation);
  const cos::Dictionary* dict = object->as_dictionary();
  if (dict == nullptr && object->as_stream()) dict = &object->as_stream()->dict;
  if (dict != nullptr && dict->get("Resources") != nullptr)
    return dictionary_copy(document, dict->get("Resources"));
  return dictionary_copy(document, page.dictionary.get("Resources"));
}

// Stores the resources as the page object's /Resources, a direct dictionary.
std::expected<void, Error> store_resources(cos::Document& document, cos::ObjectId page,
                                           cos::Dictionary resources) {
  // The change is made on a copy and written back whole, so a failure before replace_object leaves
  // the document unchanged. dict points into this copy and must not be used once the object has
  // been moved.
  cos::Object object = *document.get_object(page.number, page.generation);
  cos::Dictionary* dict = object.as_dictionary();
  if (dict == nullptr) {
    if (cos::Stream* stream = object.as_stream()) dict = &stream->dict;
  }
  if (dict == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  dict->set("Resources", cos::Object::dictionary(std::move(resources)));
  if (auto stored = document.replace_object(page.number, page.generation, std::move(object)); !stored) {
    return std::unexpected(Error::cos(stored.error()));
  }
  return {};
}

// A plain substring search, looser than the token match in rename_resources: "/SVTimes" is also
// found inside "/SVTimes_1" or inside a string. A false match costs no more than a font the mark
// does not use.
bool names_resource(cos::BytesView content, std::string_view name) {
  const std::string needle = "/" + std::string(name);
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  return text.find(needle) != std::string_view::npos;
}

bool is_white(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool is_delimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

}  // namespace

// The view returned points either into the map or at the caller's own argument, so it is valid
// only while that one lives. Looking up an unknown name adds nothing to the map.
std::string_view ResourceNames::operator[](std::string_view requested) const {
  const auto found = names.find(requested);
  return found == names.end() ? requested : std::string_view(found->second);
}

// Names that were installed unchanged are in the map too, mapped to themselves, so a non-empty map
// does not mean that something was renamed.
bool ResourceNames::renamed() const {
  return std::any_of(names.begin(), names.end(),
                     [](const auto& entry) { return entry.first != entry.second; });
}

std::string opacity_resource_name(double opacity) {
  // For example 0.5 gives SVGS50, and 0.125 becomes 12.5, rounds to 13 and gives SVGS13.
  const double scaled = std::round(opacity * 100.0);
  std::int64_t number = 0;
  // NaN has to be caught first: it fails both range comparisons and would reach the cast, which is
  // undefined for it and for values outside the 64-bit range. The upper literal rounds to 2^63 as
  // a double, the first value that no longer fits, hence >=.
  if (std::isnan(scaled)) {
    number = 0;
  } else if (scaled >= 9223372036854775807.0) {
    number = std::numeric_limits<std::int64_t>::max();
  } else if (scaled <= -9223372036854775808.0) {
    number = std::numeric_limits<std::int64_t>::min();
  } else {
    number = static_cast<std::int64_t>(scaled);
  }
  return "SVGS" + std::to_string(number);
}

std::expected<ResourceNames, Error> add_mark_resources(cos::Document& document, const pages::PageEntry& page,
                                                       std::optional<double> opacity,
                                                       std::span<const FontRequest> fonts) {
  ResourceNames names;
  // Everything is collected in this local copy and stored once at the end, so the page never holds
  // only part of the requested resources.
  cos::Dictionary resources = current_resources(document, page);

  cos::Dictionary font = dictionary_copy(document, resources.get("Font"));
  for (const FontRequest& request : fonts) {
    names.names[request.name] =
        install(document, font, request.name,
                cos::Object::dictionary(text::rewrite::standard_font_dictionary(request.base_font)));
  }
  // A mark without fonts does not give the page an empty Font category, while an existing category
  // is kept.
  if (!fonts.empty() || resources.get("Font"))
    resources.set("Font", cos::Object::dictionary(std::move(font)));

  if (opacity) {
    cos::Dictionary states = dictionary_copy(document, resources.get("ExtGState"));
    // Different opacities can share a name: 0.501 and 0.504 both give SVGS50. Their dictionaries
    // differ, so the second is installed as SVGS50_1 and the returned map tells the caller to use
    // that.
    const std::string name = opacity_resource_name(*opacity);
    names.names[name] =
        install(document, states, name, cos::Object::dictionary(opacity_dictionary(*opacity)));
    resources.set("ExtGState", cos::Object::dictionary(std::move(states)));
  }

  if (auto stored = store_resources(document, page.id, std::move(resources)); !stored) {
    return std::unexpected(stored.error());
  }
  return names;
}

std::expected<std::string, Error> add_page_resource(cos::Document& document, const pages::PageEntry& page,
                                                    std::string_view category, const std::string& name,
                                                    const cos::Object& value) {
  cos::Dictionary resources = current_resources(document, page);
  cos::Dictionary entries = dictionary_copy(document, resources.get(category));
  // The caller has to write the returned name into its content, since it may differ from the one
  // requested.
  std::string chosen = install(document, entries, name, value);
  resources.set(std::string(category), cos::Object::dictionary(std::move(entries)));
  if (auto stored = store_resources(document, page.id, std::move(resources)); !stored) {
    return std::unexpected(stored.error());
  }
  return chosen;
}

std::expected<ResourceNames, Error> standard_font_resource(cos::Document& document,
                                                           const pages::PageEntry& page,
                                                           std::optional<double> opacity,
                                                           std::optional<cos::BytesView> content) {
  // Text whose content is known gets only the fonts it names: a fill
  // without text carries no font at all.
  std::vector<FontRequest> fonts;
  // Without content to look at, Helvetica alone is requested; the other two fonts are added only
  // when their names are seen.
  if (!content || names_resource(*content, kHelvetica))
    fonts.push_back({std::string(kHelvetica), "Helvetica"});
  if (content && names_resource(*content, kTimes)) fonts.push_back({std::string(kTimes), "Times-Roman"});
  if (content && names_resource(*content, kCourier)) fonts.push_back({std::string(kCourier), "Courier"});
  return add_mark_resources(document, page, opacity, fonts);
}

// One pass from left to right, in which each branch moves i past what it has written. A
// replacement is never scanned again, so a new name that equals another old name is not replaced
// twice.
cos::Bytes rename_resources(cos::BytesView content, const ResourceNames& names) {
  cos::Bytes out;
  out.reserve(content.size() + 16);
  const std::size_t size = content.size();
  std::size_t i = 0;
  // Copies from i up to end and moves i there. end must not exceed size, which is why branches
  // that can overshoot clamp it.
  auto copy_to = [&](std::size_t end) {
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(i),
               content.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  };
  while (i < size) {
    const std::uint8_t c = content[i];
    if (c == '%') {
      std::size_t end = i;
      while (end < size && content[end] != '\n' && content[end] != '\r') ++end;
      copy_to(end);
    } else if (c == '(') {
      // A literal string: balanced parentheses, backslash escapes.
      std::size_t end = i + 1;
      int depth = 1;
      while (end < size && depth > 0) {
        if (content[end] == '\\') {
          // The escaped byte is skipped with its backslash, so "\)" does not close the string. A
          // backslash as the last byte takes end past size, which the clamp below corrects.
          end += 2;
          continue;
        }
        if (content[end] == '(') ++depth;
        if (content[end] == ')') --depth;
        ++end;
      }
      copy_to(std::min(end, size));
    } else if (c == '<' && i + 1 < size && content[i + 1] == '<') {
      // Both brackets are taken together; otherwise the second would start a hex string and hide
      // the names in the dictionary up to the next '>'.
      copy_to(i + 2);
    } else if (c == '<') {
      std::size_t end = i + 1;
      while (end < size && content[end] != '>') ++end;
      copy_to(std::min(end + 1, size));
    } else if (c == '/') {
      std::size_t end = i + 1;
      while (end < size && !is_white(content[end]) && !is_delimiter(content[end])) ++end;
      const std::string_view name(reinterpret_cast<const char*>(content.data()) + i + 1, end - i - 1);
      // The whole token is looked up, so with SVHelv mapped to SVHelv_1, "/SVHelv 12 Tf" becomes
      // "/SVHelv_1 12 Tf" while "/SVHelvX" stays. Names not in the map come back unchanged.
      const std::string_view replacement = names[name];
      out.push_back('/');
      out.insert(out.end(), replacement.begin(), replacement.end());
      i = end;
    } else if (c == 'I' && i + 1 < size && content[i + 1] == 'D' && (i == 0 || is_white(content[i - 1])) &&
               (i + 2 >= size || is_white(content[i + 2]))) {
      // Inline image data: copied as it stands, up to and including EI.
      const auto data_end = content::find_inline_image_end(content, std::min(i + 3, size), "");
      // Image bytes may contain '/', '(' or '%' by chance and must not be read as tokens. If no
      // end is found, the rest of the content is taken as image data.
      copy_to(data_end ? data_end->after_ei : size);
    } else {
      copy_to(i + 1);
    }
  }
  return out;
}

std::expected<cos::ObjectId, Error> place_fallback_text(cos::Document& document, const pages::PageEntry& page,
                                                        std::string_view kind, cos::BytesView content) {
  // This runs before the fonts are installed, so a page that is refused does not gain resources
  // for a text that was never placed.
  if (auto ready = prepare_page(document, page); !ready) return std::unexpected(ready.error());
  auto names = standard_font_resource(document, page, std::nullopt, content);
  if (!names) return std::unexpected(names.error());

  // The page kept its own resources under names the text asked for: the
  // text draws with the names its fonts were installed under instead.
  cos::Bytes renamed;
  // The new bytes live in a variable outside this block because content is only a view of them and
  // is still read by place_on_top.
  if (names->renamed()) {
    renamed = rename_resources(content, *names);
    content = renamed;
  }
  return place_on_top(document, page, kind, content, false);
}

std::expected<cos::ObjectId, Error> place_fallback_text(cos::Document& document, std::size_t page_index,
                                                        std::string_view kind, cos::BytesView content) {
  auto page = page_entry(document, page_index);
  if (!page) return std::unexpected(page.error());
  return place_fallback_text(document, *page, kind, content);
}

}  // namespace place

namespace marks {

std::string begin_pagination_artifact(std::uint8_t kind, std::string_view subtype,
                                      const std::array<double, 6>& matrix) {
  // The order must match the kUnit constants, which serve as indexes here.
  static constexpr std::array<std::string_view, 3> kKinds{place::kHeaderFooter, place::kWatermark,
                                                          place::kBackground};
  std::string text = "q\n/Artifact <</Type /Pagination /Subtype /";
  // The subtype is inserted as it stands, so it must already be written as a valid name without
  // its slash.
  text += subtype;
  text += " /SVMark /";
  // The clamp keeps the index inside the table: a kind of 7 becomes 2 and reads as Background.
  text += kKinds[std::min<std::size_t>(kind, kKinds.size() - 1)];
  text += ">> BDC\n";
  for (double value : matrix) {
    cos::Bytes number;
    cos::writer::write_object(cos::Object::real(value), number);
    text.append(number.begin(), number.end());
    text += ' ';
  }
  text += "cm\n";
  return text;
}

}  // namespace marks

namespace images {

bool range_draws_images(const cos::Document& document, std::size_t page_index, bool enabled,
                        const content::Rect& rect, std::span<const content::Operation> operations,
                        std::size_t start) {
  // The check on start also protects subspan, whose offset must not lie past the end.
  if (!enabled || start >= operations.size()) return false;
  const auto tail = operations.subspan(start);
  const auto is = [&](std::string_view op) {
    return std::any_of(tail.begin(), tail.end(), [&](const content::Operation& o) { return o.op == op; });
  };
  // These two are not compared with rect, so one of them anywhere from start on is enough.
  if (is("BI") || is("sh")) return true;
  // Listing the page's images is left until a Do is actually present.
  if (!is("Do")) return false;
  const auto placements = list_page_images(document, page_index);
  // When the images cannot be listed, the answer errs towards an overlap.
  if (!placements) return true;
  return std::any_of(placements->begin(), placements->end(), [&](const ImagePlacement& placement) {
    // placement.operation is compared directly with start, so operations must be numbered as
    // list_page_images numbers them. With start 40, an image drawn by operation 12 is ignored even
    // if it lies under rect.
    return placement.operation >= start && intersect_rects(placement.bounds, rect).has_value();
  });
}

}  // namespace images

}  // namespace vexa::edit
