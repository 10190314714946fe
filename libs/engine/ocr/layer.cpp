#include "engine/ocr/layer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "content/content.hpp"
#include "cos/error.hpp"
#include "edit/marks/place.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine::ocr::layer {

namespace {

// Streams are decoded up to this many bytes when an earlier layer is
// looked for in them.
constexpr std::uint64_t kStripDecodeLimit = std::uint64_t{1} << 30;
// Codes a bfchar block of the CMap lists at most.
constexpr std::size_t kCmapBlock = 100;

edit::Error layer_message(std::string_view text) { return edit::Error::message(std::string(text)); }

// The page's object as a value to change: its dictionary (a stream's
// dictionary serves too), or the object layer's refusal.
std::expected<cos::Object, edit::Error> layer_page_object(const cos::Document& document, cos::ObjectId id) {
  cos::Object page = *document.get_object(id.number, id.generation);
  if (!page.as_dictionary() && !page.as_stream()) return std::unexpected(edit::Error::cos(cos::Error::not_dictionary(id)));
  return page;
}

cos::Dictionary& layer_dictionary_of(cos::Object& object) {
  if (cos::Dictionary* dict = object.as_dictionary()) return *dict;
  return object.as_stream()->dict;
}

// The dictionary a value resolves to (a stream's dictionary serves too), as
// a copy; an empty one for anything else.
cos::Dictionary layer_resolved_dictionary(const cos::Document& document, const cos::Object* value) {
  if (!value) return {};
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const cos::Dictionary* dict = resolved->as_dictionary()) return *dict;
  if (const cos::Stream* stream = resolved->as_stream()) return stream->dict;
  return {};
}

bool layer_is_marked_ocr(const cos::Object& operand) { return operand.is_name("OCR"); }

bool layer_shows_text(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// Whether one stream of /Contents is kept, rewritten without an earlier
// layer's text, or left out.
std::expected<bool, edit::Error> layer_strip_stream(cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  const cos::Stream* stream = object->as_stream();
  if (!stream) return false;
  if (const cos::Object* mark = stream->dict.get("SVMark"); mark && mark->is_name("OCR")) return false;
  auto data = stream->decode(kStripDecodeLimit);
  if (!data) return true;
  const std::vector<StripRange> ranges = layer_strip_ranges(*data);
  if (ranges.empty()) return true;
  const cos::Bytes kept = layer_cut_ranges(*data, ranges);
  auto replaced = document.replace_object(id.number, id.generation,
                                          cos::Object::stream(cos::Stream::flate(cos::Dictionary{}, kept)));
  if (!replaced) return std::unexpected(edit::Error::cos(replaced.error()));
  return true;
}

// Each distinct character of the words, ascending: its place in this list
// gives its font (position / 255) and code (position % 255 + 1).
std::vector<char32_t> layer_collect_chars(std::span<const PageWord> words) {
  std::set<char32_t> chars;
  for (const PageWord& word : words) {
    for (const char32_t c : ::vexa::ocr::decode_word_text(word.text)) chars.insert(c);
  }
  return {chars.begin(), chars.end()};
}

// The space between a word and the next where the two stand on one line:
// the next word starts along the first's baseline (within half its height
// of it), after it, and less than two and a half heights away (a wider gap
// is a gutter or a tab stop, where readers keep the columns apart). The
// space spans the gap, so that text extraction and search break the words
// there (glyphs written without one are read as one word).
// Where the two boxes touch or nearly (recognisers do not always find the
// space between words), each gives up some of its width, at most a third,
// until the gap is a sixth of the first's height, as in the Helvetica layer.
std::optional<PageWord> layer_space_after(PageWord& word, PageWord& next) {
  const double len = std::hypot(word.across.x, word.across.y);
  const double height = std::hypot(word.up.x, word.up.y);
  if (!(len > 0) || !(height > 0) || !(std::hypot(next.across.x, next.across.y) > 0) ||
      !(std::hypot(next.up.x, next.up.y) > 0) || ::vexa::ocr::decode_word_text(word.text).empty() ||
      ::vexa::ocr::decode_word_text(next.text).empty())
    return std::nullopt;
  const double ux = word.across.x / len, uy = word.across.y / len;
  double gap = (next.origin.x - word.origin.x - word.across.x) * ux + (next.origin.y - word.origin.y - word.across.y) * uy;
  const double off = std::abs((next.origin.x - word.origin.x) * uy - (next.origin.y - word.origin.y) * ux);
  if (gap > 2.5 * height || off > 0.5 * height || -gap > len / 3) return std::nullopt;
  gap = ::vexa::ocr::make_word_room(word, next, gap, height / 6);
  if (!(gap > 0)) return std::nullopt;
  const double end_x = word.origin.x + word.across.x, end_y = word.origin.y + word.across.y;
  PageWord space;
  space.text = " ";
  space.origin = {end_x, end_y};
  space.across = {ux * gap, uy * gap};
  space.up = word.up;
  return space;
}

// The descriptor every Type 3 font of a page shares: its ascent and descent
// are those of the glyphs' em box, so that readers find a word's text from
// its baseline down to a fifth of its height below, and up to the top of
// its box (without one they take 1.3 em, and lines of small print overlap).
cos::Object layer_type3_descriptor() {
  cos::Dictionary descriptor;
  descriptor.set("Type", cos::Object::name("FontDescriptor"));
  descriptor.set("FontName", cos::Object::name("SVOcr"));
  descriptor.set("Flags", cos::Object::integer(4));
  descriptor.set("FontBBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(-200),
                                                 cos::Object::integer(kType3GlyphWidth), cos::Object::integer(800)}));
  descriptor.set("ItalicAngle", cos::Object::integer(0));
  descriptor.set("Ascent", cos::Object::integer(800));
  descriptor.set("Descent", cos::Object::integer(-200));
  descriptor.set("CapHeight", cos::Object::integer(800));
  descriptor.set("StemV", cos::Object::integer(0));
  return cos::Object::dictionary(std::move(descriptor));
}

cos::Object layer_type3_font(std::size_t char_count, cos::ObjectId procedure, cos::ObjectId cmap,
                             cos::ObjectId descriptor) {
  cos::Array differences{cos::Object::integer(1)};
  cos::Array widths;
  cos::Dictionary procedures;
  for (std::size_t code = 1; code <= char_count; ++code) {
    const std::string glyph = fmt::format("g{:02X}", code);
    differences.push_back(cos::Object::name(glyph));
    widths.push_back(cos::Object::integer(kType3GlyphWidth));
    procedures.set(glyph, cos::Object::reference(procedure));
  }
  cos::Dictionary encoding;
  encoding.set("Type", cos::Object::name("Encoding"));
  encoding.set("Differences", cos::Object::array(std::move(differences)));

  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type3"));
  font.set("FontBBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(-200),
                                           cos::Object::integer(kType3GlyphWidth), cos::Object::integer(800)}));
  font.set("FontMatrix", cos::Object::array({cos::Object::real(0.001), cos::Object::integer(0),
                                             cos::Object::integer(0), cos::Object::real(0.001),
                                             cos::Object::integer(0), cos::Object::integer(0)}));
  font.set("FirstChar", cos::Object::integer(1));
  font.set("LastChar", cos::Object::integer(static_cast<std::int64_t>(char_count)));
  font.set("Widths", cos::Object::array(std::move(widths)));
  font.set("Encoding", cos::Object::dictionary(std::move(encoding)));
  font.set("CharProcs", cos::Object::dictionary(std::move(procedures)));
  font.set("Resources", cos::Object::dictionary(cos::Dictionary{}));
  font.set("ToUnicode", cos::Object::reference(cmap));
  font.set("FontDescriptor", cos::Object::reference(descriptor));
  return cos::Object::dictionary(std::move(font));
}

// The Type 3 drawing: the page's fonts installed in its resources, and for
// each word the content that shows it in them (and the space after it).
std::expected<std::vector<std::string>, edit::Error> layer_type3_content(cos::Document& document, std::uint64_t page_index,
                                                            std::span<const PageWord> words) {
  const std::vector<pages::PageEntry> entries = pages::list(document);
  if (page_index >= entries.size()) return std::unexpected(layer_message(kPageMissing));
  const pages::PageEntry& entry = entries[page_index];
  cos::Dictionary resources = layer_resolved_dictionary(document, entry.dictionary.get("Resources"));
  cos::Dictionary fonts = layer_resolved_dictionary(document, resources.get("Font"));

  // Each word's box as written: narrowed where it touches the next; and
  // the spaces between the words of a line, whose glyph the fonts then hold.
  std::vector<PageWord> placed(words.begin(), words.end());
  std::vector<std::optional<PageWord>> spaces(placed.size());
  for (std::size_t i = 0; i + 1 < placed.size(); ++i) spaces[i] = layer_space_after(placed[i], placed[i + 1]);
  std::vector<char32_t> chars = layer_collect_chars(words);
  if (std::any_of(spaces.begin(), spaces.end(), [](const auto& space) { return space.has_value(); }) &&
      !std::binary_search(chars.begin(), chars.end(), U' '))
    chars.insert(std::lower_bound(chars.begin(), chars.end(), U' '), U' ');
  const std::size_t font_count = (chars.size() + kType3FontChars - 1) / kType3FontChars;
  const cos::ObjectId procedure = document.add_object(cos::Object::stream(
      cos::Stream::create(cos::Dictionary{}, cos::Bytes(kType3GlyphProcedure.begin(), kType3GlyphProcedure.end()))));
  const cos::ObjectId descriptor = document.add_object(layer_type3_descriptor());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < font_count; ++i) {
    std::string name = fmt::format("SVOcr{}", i);
    while (fonts.contains(name)) name += 'x';
    const std::size_t first = i * kType3FontChars;
    const std::size_t count = std::min(kType3FontChars, chars.size() - first);
    const std::string cmap = type3_cmap(std::span(chars).subspan(first, count));
    const cos::ObjectId cmap_id =
        document.add_object(cos::Object::stream(cos::Stream::flate(cos::Dictionary{}, cos::as_bytes(cmap))));
    const cos::ObjectId font_id = document.add_object(layer_type3_font(count, procedure, cmap_id, descriptor));
    fonts.set(name, cos::Object::reference(font_id));
    names.push_back(std::move(name));
  }
  resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  auto page = layer_page_object(document, entry.id);
  if (!page) return std::unexpected(page.error());
  layer_dictionary_of(*page).set("Resources", cos::Object::dictionary(std::move(resources)));
  if (auto replaced = document.replace_object(entry.id.number, entry.id.generation, std::move(*page)); !replaced) {
    return std::unexpected(edit::Error::cos(replaced.error()));
  }

  std::vector<std::string> pieces(placed.size());
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    std::string& out = pieces[i];
    const PageWord& word = placed[i];
    const std::u32string text = ::vexa::ocr::decode_word_text(word.text);
    if (text.empty() || !(std::hypot(word.up.x, word.up.y) > 0) ||
        !(std::hypot(word.across.x, word.across.y) > 0)) {
      continue;
    }
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t font = 0;
      codes.clear();
      std::size_t end = start;
      for (; end < text.size(); ++end) {
        const auto position =
            static_cast<std::size_t>(std::lower_bound(chars.begin(), chars.end(), text[end]) - chars.begin());
        if (end > start && position / kType3FontChars != font) break;
        font = position / kType3FontChars;
        codes.push_back(static_cast<std::uint8_t>(position % kType3FontChars + 1));
      }
      write_glyph_run(out, names[font], word, text.size(), start, codes);
      start = end;
    }
    if (const auto& space = spaces[i]) {
      const auto position =
          static_cast<std::size_t>(std::lower_bound(chars.begin(), chars.end(), U' ') - chars.begin());
      const std::uint8_t code[] = {static_cast<std::uint8_t>(position % kType3FontChars + 1)};
      write_glyph_run(out, names[position / kType3FontChars], *space, 1, 0, code);
    }
  }
  return pieces;
}

}  // namespace

std::vector<StripRange> layer_strip_ranges(const cos::Bytes& data) {
  const content::Content parsed = content::parse(data);
  std::vector<StripRange> ranges;
  if (parsed.skipped != 0 || parsed.inline_fallbacks != 0) return ranges;
  double mode = 0;
  std::vector<double> saved;
  bool inside = false;
  StripRange section;
  std::size_t depth = 0;
  for (const content::Operation& op : parsed.operations) {
    if (op.op == "q") {
      saved.push_back(mode);
    } else if (op.op == "Q") {
      mode = saved.empty() ? 0 : saved.back();
      if (!saved.empty()) saved.pop_back();
    } else if (op.op == "Tr") {
      if (!op.operands.empty()) {
        if (const auto value = op.operands.front().as_number()) mode = *value;
      }
    } else if (op.op == "BDC" || op.op == "BMC") {
      if (inside) {
        ++depth;
        section.end = std::max(section.end, op.end);
      } else if (!op.operands.empty() && layer_is_marked_ocr(op.operands.front())) {
        inside = true;
        section = {op.start, op.end};
        depth = 1;
      }
    } else if (op.op == "EMC") {
      if (inside) {
        section.end = std::max(section.end, op.end);
        if (depth > 1) {
          --depth;
        } else {
          ranges.push_back(section);
          inside = false;
        }
      }
    } else if (layer_shows_text(op.op)) {
      if (inside) {
        section.end = std::max(section.end, op.end);
      } else if (mode == 3) {
        ranges.push_back({op.start, op.end});
      }
    }
  }
  if (inside) ranges.push_back(section);
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const StripRange& a, const StripRange& b) { return a.start < b.start; });
  return ranges;
}

cos::Bytes layer_cut_ranges(const cos::Bytes& data, std::span<const StripRange> ranges) {
  cos::Bytes out;
  out.reserve(data.size());
  std::size_t p = 0;
  for (const StripRange& range : ranges) {
    const std::size_t start = std::min(range.start, data.size());
    const std::size_t end = std::min(range.end, data.size());
    if (p < start) out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p),
                              data.begin() + static_cast<std::ptrdiff_t>(start));
    p = std::max(p, end);
  }
  if (p < data.size()) out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p), data.end());
  return out;
}

std::expected<void, edit::Error> strip_earlier_layer(cos::Document& document, std::uint64_t page_index) {
  const std::vector<pages::PageEntry> entries = pages::list(document);
  if (page_index >= entries.size()) return std::unexpected(layer_message(kPageMissing));
  const pages::PageEntry& entry = entries[page_index];
  const cos::Object* contents = entry.dictionary.get("Contents");
  std::vector<cos::ObjectId> listed;
  if (!contents) return {};
  if (const auto id = contents->as_reference()) {
    listed.push_back(*id);
  } else if (const cos::Array* array = contents->as_array()) {
    for (const cos::Object& item : *array) {
      if (const auto id = item.as_reference()) listed.push_back(*id);
    }
  } else {
    return {};
  }

  std::vector<cos::ObjectId> kept;
  for (const cos::ObjectId& id : listed) {
    auto keep = layer_strip_stream(document, id);
    if (!keep) return std::unexpected(keep.error());
    if (*keep) kept.push_back(id);
  }
  if (kept == listed) return {};

  auto page = layer_page_object(document, entry.id);
  if (!page) return std::unexpected(page.error());
  cos::Object value;
  if (kept.size() == 1) {
    value = cos::Object::reference(kept.front());
  } else {
    cos::Array refs;
    for (const cos::ObjectId& id : kept) refs.push_back(cos::Object::reference(id));
    value = cos::Object::array(std::move(refs));
  }
  layer_dictionary_of(*page).set("Contents", std::move(value));
  if (auto replaced = document.replace_object(entry.id.number, entry.id.generation, std::move(*page)); !replaced) {
    return std::unexpected(edit::Error::cos(replaced.error()));
  }
  return {};
}

std::expected<void, edit::Error> write_text_layer(cos::Document& document, std::uint64_t page,
                                                  std::span<const PageWord> words, bool replace_existing) {
  if (const auto refused = ::vexa::ocr::check_page_words(words)) return std::unexpected(layer_message(*refused));
  if (replace_existing) {
    if (auto stripped = strip_earlier_layer(document, page); !stripped) return stripped;
  }
  // Words of the Helvetica set are written in Helvetica, where a line's
  // words share one baseline and the spaces between them are written too;
  // only the other words take the layer's Type 3 fonts. One word read in
  // another script (a misread speck often is) thus leaves the page's other
  // words as readers find them best. Both kinds are written in the words'
  // order, so that readers that follow the content (pdf.js, the program's
  // own text) read a line of both scripts in its order.
  std::vector<PageWord> western;
  std::vector<PageWord> others;
  std::vector<bool> is_western(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const PageWord one[] = {words[i]};
    is_western[i] = ::vexa::ocr::helvetica_words(one);
    (is_western[i] ? western : others).push_back(words[i]);
  }
  std::string content;
  if (others.empty()) {
    content = ::vexa::ocr::write_text_content(western);
  } else {
    auto drawn = layer_type3_content(document, page, others);
    if (!drawn) return std::unexpected(drawn.error());
    const std::vector<std::string> latin = ::vexa::ocr::write_text_pieces(western);
    content = western.empty() ? ::vexa::ocr::kType3LayerHeader : ::vexa::ocr::kHelveticaLayerHeader;
    bool in_helvetica = !western.empty();
    std::size_t next_western = 0, next_other = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (is_western[i]) {
        const std::string& piece = latin[next_western++];
        if (piece.empty()) continue;
        if (!in_helvetica) content += "/SVHelv 1 Tf\n";
        in_helvetica = true;
        content += piece;
      } else {
        const std::string& piece = (*drawn)[next_other++];
        if (piece.empty()) continue;
        in_helvetica = false;
        content += piece;
      }
    }
    content += ::vexa::ocr::kLayerFooter;
  }
  auto placed = edit::place::place_fallback_text(document, static_cast<std::size_t>(page), "OCR",
                                                 cos::as_bytes(content));
  if (!placed) return std::unexpected(placed.error());
  return {};
}

void write_glyph_run(std::string& out, std::string_view font_name, const PageWord& word, std::size_t char_count,
                     std::size_t start, std::span<const std::uint8_t> codes) {
  const double n = static_cast<double>(char_count);
  // A glyph advances kType3GlyphWidth thousandths of the horizontal unit.
  const double widen = 1000.0 / kType3GlyphWidth;
  const double share = static_cast<double>(start) / n;
  std::string hex;
  hex.reserve(codes.size() * 2);
  for (const std::uint8_t code : codes) hex += fmt::format("{:02X}", code);
  out += fmt::format("/{} 1 Tf\n{} {} {} {} {} {} Tm <{}> Tj\n", font_name, type3_number(widen * word.across.x / n),
                     type3_number(widen * word.across.y / n), type3_number(word.up.x), type3_number(word.up.y),
                     type3_number(word.origin.x + share * word.across.x + 0.2 * word.up.x),
                     type3_number(word.origin.y + share * word.across.y + 0.2 * word.up.y), hex);
}

std::string type3_cmap(std::span<const char32_t> chars) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (VEXA) /Ordering (Unicode) /Supplement 0 >> def\n"
      "/CMapName /VEXAOCR def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<01> <FF>\n"
      "endcodespacerange\n";
  for (std::size_t first = 0; first < chars.size(); first += kCmapBlock) {
    const std::size_t count = std::min(kCmapBlock, chars.size() - first);
    out += fmt::format("{} beginbfchar\n", count);
    for (std::size_t i = first; i < first + count; ++i) {
      const char32_t c = chars[i];
      std::string utf16;
      if (c < 0x10000) {
        utf16 = fmt::format("{:04X}", static_cast<std::uint32_t>(c));
      } else {
        const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
        utf16 = fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      }
      out += fmt::format("<{:02X}> <{}>\n", i + 1, utf16);
    }
    out += "endbfchar\n";
  }
  out +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end\n";
  return out;
}

std::string type3_number(double x) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  if (result.ec != std::errc()) return fmt::format("{}", x);
  return std::string(buffer, result.ptr);
}

}  // namespace vexa::engine::ocr::layer
