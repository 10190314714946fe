#include "fonts/pdf_font.hpp"

#include <ft2build.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <optional>
#include <utility>
#include <vector>
#include FT_FREETYPE_H

#include "cos/utf8.hpp"
#include "fonts/cmap_resources.hpp"
#include "fonts/encodings.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::fonts {
namespace {

// Bytes of an embedded program decoded to find its built-in encoding.
constexpr std::uint64_t kMaxBuiltinProgramBytes = 16'777'216;
// Entries of a built-in encoding read from a Type 1 program.
constexpr std::size_t kMaxBuiltinEncodingEntries = 1'024;
// Codes of the Unicode map's ranges expanded to invert the map for
// encode_text; codes past it cannot be encoded.
constexpr std::size_t kMaxInvertedCodes = 65'536;
// Most usecmap links followed from a font's encoding CMap.
constexpr int kMaxEncodingChain = kMaxUseCMapDepth;

// Descriptor flags.
constexpr std::int64_t kFlagSymbolic = 4;

// ---- Reading values ----------------------------------------------------------

std::optional<double> number_of(const cos::Document& doc, const cos::Object* value) {
  if (!value) return std::nullopt;
  auto v = doc.resolve(*value)->as_number();
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> dict_number(const cos::Document& doc, const cos::Dictionary& dict,
                                  std::string_view key) {
  return number_of(doc, dict.get(key));
}

std::optional<cos::Dictionary> dict_of(const cos::Document& doc, const cos::Object* value) {
  if (!value) return std::nullopt;
  return doc.resolve_dictionary(*value);
}

std::optional<std::string> name_of(const cos::Document& doc, const cos::Object* value) {
  if (!value) return std::nullopt;
  auto v = doc.resolve(*value);
  if (auto n = v->as_name()) return std::string(*n);
  return std::nullopt;
}

std::optional<std::string> string_of(const cos::Document& doc, const cos::Object* value) {
  if (!value) return std::nullopt;
  auto v = doc.resolve(*value);
  if (const auto* text = v->as_string()) return text->bytes;
  return std::nullopt;
}

// A stream's data decoded to at most `limit` bytes; none when it is not a
// stream or does not decode within the limit.
std::optional<cos::Bytes> stream_data(const cos::Document& doc, const cos::Object* value,
                                      std::uint64_t limit) {
  if (!value) return std::nullopt;
  auto v = doc.resolve(*value);
  const auto* stream = v->as_stream();
  if (!stream) return std::nullopt;
  auto bytes = doc.resolve_stream_params(*stream).decode(limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view without_subset_tag(std::string_view name) {
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return name.substr(7);
  }
  return name;
}

// ---- Standard fonts ----------------------------------------------------------

// The standard font a BaseFont names exactly.
std::optional<Standard14> exact_standard(std::string_view name) {
  for (std::size_t i = 0; i < kStandard14Count; ++i) {
    auto f = static_cast<Standard14>(i);
    if (standard14_name(f) == name) return f;
  }
  return std::nullopt;
}

// The standard font whose metrics serve a font name: the 14 names and the
// usual aliases (Arial, Times New Roman, Courier New, with ",Bold" or
// "-BoldItalicMT" style suffixes).
std::optional<Standard14> standard_for(std::string_view full) {
  std::string_view name = without_subset_tag(full);
  if (auto f = exact_standard(name)) return f;
  const auto cut = name.find_first_of(",-");
  std::string family;
  for (char c : name.substr(0, cut)) {
    if (c != ' ') family.push_back(c);
  }
  family = lower(family);
  const std::string style = cut == std::string_view::npos ? std::string() : lower(name.substr(cut + 1));
  int base;
  if (family == "helvetica" || family == "arial" || family == "arialmt")
    base = 0;
  else if (family == "times" || family == "timesroman" || family == "timesnewroman" ||
           family == "timesnewromanps" || family == "timesnewromanpsmt")
    base = 1;
  else if (family == "courier" || family == "couriernew" || family == "couriernewps" ||
           family == "couriernewpsmt")
    base = 2;
  else if (family == "symbol")
    return Standard14::Symbol;
  else if (family == "zapfdingbats")
    return Standard14::ZapfDingbats;
  else
    return std::nullopt;
  const bool bold = style.find("bold") != std::string::npos;
  const bool italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
  return static_cast<Standard14>(base * 4 + (italic ? 2 : 0) + (bold ? 1 : 0));
}

// ---- Name flags --------------------------------------------------------------

void set_name_flags(PdfFont& font) {
  const std::string n = lower(font.name);
  auto has = [&](std::string_view w) { return n.find(w) != std::string::npos; };
  const NameStyle style = name_style(font.name);
  font.bold = style.bold;
  font.italic = style.italic;
  // Legacy Hindi families draw Devanagari through Latin codes.
  font.indic = has("krutidev") || has("kruti dev") || has("devlys") || has("chanakya") || has("shusha") ||
               has("shivaji") || has("akruti");
}

bool has_indic(std::string_view text) {
  bool found = false;
  cos::for_each_code_point(text, [&](char32_t c) { found = found || (c >= 0x0900 && c <= 0x0D7F); });
  return found;
}

// The first and last destination of a two-byte ToUnicode range.
std::pair<std::uint64_t, std::uint64_t> range_units(const ToUnicodeRange& r) {
  const std::uint64_t u0 =
      (static_cast<std::uint8_t>(r.destination[0]) << 8) | static_cast<std::uint8_t>(r.destination[1]);
  return {u0, std::min<std::uint64_t>(0xFFFF, u0 + (std::uint64_t{r.last} - r.first))};
}

// Whether the ranges that map codes to themselves, joined where one starts
// right after another ends, run over the whole Indic block and on past both
// its ends: an identity map of every code, whether in one range or in
// chunks of 256, says nothing of what the font draws.
bool identity_spans_indic(const PdfFont& font) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const auto& r : font.unicode.ranges) {
    if (r.destination.size() != 2) continue;
    const auto units = range_units(r);
    if (units.first == r.first) spans.push_back(units);
  }
  std::ranges::sort(spans);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> joined;
  for (const auto& span : spans) {
    if (joined && span.first <= joined->second + 1) {
      joined->second = std::max(joined->second, span.second);
    } else {
      if (joined && joined->first < 0x0900 && joined->second > 0x0D7F) return true;
      joined = span;
    }
  }
  return joined && joined->first < 0x0900 && joined->second > 0x0D7F;
}

bool maps_indic(const PdfFont& font) {
  for (const auto& [code, entry] : font.unicode.singles) {
    if (has_indic(entry.text)) return true;
  }
  const bool identity = identity_spans_indic(font);
  for (const auto& r : font.unicode.ranges) {
    if (r.destination.size() == 2) {
      const auto [u0, u1] = range_units(r);
      // A range that runs over the whole Indic block and on past both its
      // ends (an identity map of every code) says nothing of what the font
      // draws; its program's own characters tell that.
      const bool spans_all = (u0 < 0x0900 && u1 > 0x0D7F) || (identity && u0 == r.first);
      if (u0 <= 0x0D7F && u1 >= 0x0900 && !spans_all) return true;
    } else if (has_indic(tounicode_range_text(r, r.first))) {
      return true;
    }
  }
  for (const auto& [cid, text] : font.program_text) {
    if (has_indic(text)) return true;
  }
  return std::any_of(font.encoding_text.begin(), font.encoding_text.end(),
                     [](const std::string& t) { return has_indic(t); });
}

// ---- Metrics -----------------------------------------------------------------

void read_ascent_descent(PdfFont& font, const cos::Document& doc,
                         const std::optional<cos::Dictionary>& descriptor) {
  // Glyph boxes need sane extents: a missing or implausible value takes
  // the usual default, an extreme one is held within bounds.
  constexpr double kMinAscent = 0.3, kMaxAscent = 1.5, kDefaultAscent = 0.9;
  constexpr double kMaxDescent = -0.05, kMinDescent = -0.6, kDefaultDescent = -0.25;
  font.ascent = kDefaultAscent;
  font.descent = kDefaultDescent;
  if (!descriptor) return;
  if (auto a = dict_number(doc, *descriptor, "Ascent"); a && *a / 1000 > kMinAscent) {
    font.ascent = std::min(*a / 1000, kMaxAscent);
  }
  if (auto d = dict_number(doc, *descriptor, "Descent"); d && *d / 1000 < kMaxDescent) {
    font.descent = std::max(*d / 1000, kMinDescent);
  }
}

void read_simple_widths(PdfFont& font, const cos::Document& doc, const cos::Dictionary& dict) {
  auto first = dict_number(doc, dict, "FirstChar");
  const auto* widths_value = dict.get("Widths");
  if (!widths_value) return;
  auto widths = doc.resolve(*widths_value);
  const auto* array = widths->as_array();
  if (!array) return;
  font.first_char = first && *first >= 0 && *first <= 255 ? static_cast<std::uint32_t>(*first) : 0;
  const std::size_t n = std::min(array->size(), kMaxSimpleWidths);
  font.widths.reserve(n);
  for (std::size_t i = 0; i < n; ++i) font.widths.push_back(number_of(doc, &(*array)[i]));
}

// /W: "c [w1 w2 ...]" and "cfirst clast w" items, at most kMaxWidthItems.
void read_cid_widths(PdfFont& font, const cos::Document& doc, const cos::Dictionary& cid_font) {
  if (auto dw = dict_number(doc, cid_font, "DW")) font.default_width = *dw;
  const auto* w = cid_font.get("W");
  if (!w) return;
  auto value = doc.resolve(*w);
  const auto* items = value->as_array();
  if (!items) return;
  std::size_t budget = kMaxWidthItems;
  auto as_cid = [&](const cos::Object& o) -> std::optional<std::uint32_t> {
    auto v = number_of(doc, &o);
    if (!v || *v < 0 || *v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  };
  for (std::size_t i = 0; i < items->size() && budget > 0;) {
    auto first = as_cid((*items)[i]);
    if (!first || i + 1 >= items->size()) break;
    auto next = doc.resolve((*items)[i + 1]);
    if (const auto* list = next->as_array()) {
      std::uint64_t cid = *first;
      for (const auto& item : *list) {
        if (budget == 0 || cid > UINT32_MAX) break;
        --budget;
        if (auto width = number_of(doc, &item)) {
          font.cid_widths.push_back(
              {static_cast<std::uint32_t>(cid), static_cast<std::uint32_t>(cid), *width});
        }
        ++cid;
      }
      i += 2;
    } else {
      if (i + 2 >= items->size()) break;
      auto last = as_cid(*next);
      auto width = number_of(doc, &(*items)[i + 2]);
      --budget;
      if (last && width && *last >= *first) font.cid_widths.push_back({*first, *last, *width});
      i += 3;
    }
  }
  std::stable_sort(font.cid_widths.begin(), font.cid_widths.end(),
                   [](const CidWidth& a, const CidWidth& b) { return a.first < b.first; });
}

// ---- Encodings ---------------------------------------------------------------

// The built-in encoding of a Type 1 program: its "dup <code> /<name> put"
// entries before "eexec"; none when the program uses StandardEncoding or
// cannot be read.
std::optional<std::array<std::string, 256>> type1_text_encoding(cos::BytesView bytes) {
  std::string_view text = cos::as_chars(bytes);
  if (auto eexec = text.find("eexec"); eexec != std::string_view::npos) text = text.substr(0, eexec);
  const auto at = text.find("/Encoding");
  if (at == std::string_view::npos) return std::nullopt;
  text = text.substr(at + 9);
  if (text.substr(0, 32).find("StandardEncoding") != std::string_view::npos) return std::nullopt;
  std::array<std::string, 256> names;
  std::size_t entries = 0;
  for (std::size_t pos = text.find("dup ");
       pos != std::string_view::npos && entries < kMaxBuiltinEncodingEntries;
       pos = text.find("dup ", pos + 4)) {
    std::size_t i = pos + 4;
    std::uint32_t code = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4)
      code = code * 10 + (text[i++] - '0'), ++digits;
    if (digits == 0 || code > 255) continue;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '/') continue;
    const std::size_t start = ++i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '/') ++i;
    names[code] = std::string(text.substr(start, i - start));
    ++entries;
  }
  if (entries == 0) return std::nullopt;
  return names;
}

// This thread's FreeType library (FreeType libraries are not shared
// between threads); null when it cannot be created.
FT_Library ft_library() {
  struct Library {
    FT_Library library = nullptr;
    Library() {
      if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~Library() {
      if (library) FT_Done_FreeType(library);
    }
  };
  thread_local Library lib;
  return lib.library;
}

// The built-in encoding of an embedded program as glyph names by code,
// read through FreeType: the Adobe encoding of a Type 1 or CFF program, or
// for a TrueType program its symbol (3,0) or Macintosh (1,0) character map
// with the names of its post table.
std::optional<std::array<std::string, 256>> program_encoding(cos::BytesView program) {
  FT_Library library = ft_library();
  if (!library || program.empty()) return std::nullopt;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &face) != 0) {
    return std::nullopt;
  }
  std::optional<std::array<std::string, 256>> names;
  if (FT_HAS_GLYPH_NAMES(face)) {
    FT_CharMap chosen = nullptr;
    bool symbol_cmap = false;
    for (int i = 0; i < face->num_charmaps && !chosen; ++i) {
      const auto* cm = face->charmaps[i];
      if (cm->encoding == FT_ENCODING_ADOBE_CUSTOM || cm->encoding == FT_ENCODING_ADOBE_STANDARD ||
          cm->encoding == FT_ENCODING_ADOBE_EXPERT) {
        chosen = face->charmaps[i];
      }
    }
    for (int i = 0; i < face->num_charmaps && !chosen; ++i) {
      const auto* cm = face->charmaps[i];
      if (cm->platform_id == 3 && cm->encoding_id == 0) {
        chosen = face->charmaps[i];
        symbol_cmap = true;
      }
    }
    for (int i = 0; i < face->num_charmaps && !chosen; ++i) {
      const auto* cm = face->charmaps[i];
      if (cm->platform_id == 1 && cm->encoding_id == 0) chosen = face->charmaps[i];
    }
    if (chosen && FT_Set_Charmap(face, chosen) == 0) {
      names.emplace();
      for (FT_ULong code = 0; code < 256; ++code) {
        FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph == 0 && symbol_cmap) glyph = FT_Get_Char_Index(face, 0xF000 + code);
        if (glyph == 0) continue;
        char name[64] = {};
        if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) == 0) (*names)[code] = name;
      }
    }
  }
  FT_Done_Face(face);
  return names;
}

// The built-in encoding of the font's embedded program, if it has one.
// A TrueType program's character map serves as its encoding only for a
// symbolic font; a nonsymbolic one without /Encoding uses StandardEncoding.
std::optional<std::array<std::string, 256>> builtin_encoding(const cos::Document& doc,
                                                             const cos::Dictionary& descriptor,
                                                             bool symbolic) {
  for (const char* key : {"FontFile", "FontFile3", "FontFile2"}) {
    const auto* entry = descriptor.get(key);
    if (!entry) continue;
    if (std::string_view(key) == "FontFile2" && !symbolic) return std::nullopt;
    auto bytes = stream_data(doc, entry, kMaxBuiltinProgramBytes);
    if (!bytes) return std::nullopt;
    if (std::string_view(key) == "FontFile") {
      if (auto names = type1_text_encoding(*bytes)) return names;
    }
    return program_encoding(*bytes);
  }
  return std::nullopt;
}

void set_encoding_char(PdfFont& font, std::size_t code, char16_t unit) {
  font.encoding_text[code].clear();
  if (unit != 0) cos::append_utf8(font.encoding_text[code], unit);
}

// WinAnsiEncoding's codes above the blank that name no character: every
// reader reads (and draws) a bullet there, as the encoding's definition
// has it.
constexpr std::array<std::uint8_t, 6> kWinAnsiBulletCodes = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
constexpr std::string_view kBullet = "\u2022";

bool is_win_ansi_bullet_code(std::uint32_t code) {
  return std::find(kWinAnsiBulletCodes.begin(), kWinAnsiBulletCodes.end(), code) != kWinAnsiBulletCodes.end();
}

// The text of every code of a simple font's encoding from a base encoding.
void set_base_encoding(PdfFont& font, BaseEncoding base) {
  const auto& table = encoding_table(base);
  for (std::size_t c = 0; c < 256; ++c) set_encoding_char(font, c, table[c]);
  if (base != BaseEncoding::WinAnsi) return;
  for (const std::uint8_t c : kWinAnsiBulletCodes) font.encoding_text[c] = kBullet;
}

// The text of a glyph name that names its own code: one or two letters and
// the code in decimal ("a65" at code 65, "g225" at 225), as writers of
// Type 3 fonts name the glyphs of a font without names of its own; the
// code is read as a Latin-1 character. Empty for any other name, and for
// the control codes.
std::string numbered_glyph_text(std::string_view name, std::int64_t code) {
  std::size_t letters = 0;
  while (letters < name.size() && letters < 2 &&
         ((name[letters] >= 'a' && name[letters] <= 'z') || (name[letters] >= 'A' && name[letters] <= 'Z')))
    ++letters;
  const std::string_view digits = name.substr(letters);
  if (letters == 0 || digits.size() < 2 || digits.size() > 3 || code < 0x20 || code > 0xFF) return {};
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + (c - '0');
  }
  if (value != code || (code >= 0x7F && code < 0xA0)) return {};
  std::string out;
  cos::append_utf8(out, static_cast<char32_t>(code));
  return out;
}

void read_simple_encoding(PdfFont& font, const cos::Document& doc, const cos::Dictionary& dict,
                          const std::optional<cos::Dictionary>& descriptor) {
  font.encoding_text.assign(256, {});
  const auto* value = dict.get("Encoding");
  std::optional<cos::Dictionary> encoding_dict;
  std::optional<BaseEncoding> base;
  if (auto name = name_of(doc, value)) {
    base = encoding_by_name(*name);
  } else if ((encoding_dict = dict_of(doc, value))) {
    if (auto name = name_of(doc, encoding_dict->get("BaseEncoding"))) base = encoding_by_name(*name);
  }
  std::optional<std::array<std::string, 256>> builtin;
  const auto flags = descriptor ? dict_number(doc, *descriptor, "Flags") : std::nullopt;
  const bool symbolic = flags && (static_cast<std::int64_t>(*flags) & kFlagSymbolic);
  // Without a named base encoding: a symbol font's own, the built-in
  // encoding of an embedded program, else StandardEncoding. A Type 3 font
  // has none: its codes are those of its /Differences.
  if (!base && font.kind == FontKind::Simple) {
    if (font.standard == Standard14::Symbol) {
      base = BaseEncoding::Symbol;
    } else if (font.standard == Standard14::ZapfDingbats) {
      base = BaseEncoding::ZapfDingbats;
    } else if (descriptor) {
      builtin = builtin_encoding(doc, *descriptor, symbolic);
    }
    if (!base && !builtin) base = BaseEncoding::Standard;
  }
  // The ZapfDingbats glyph names ("a1".."a191") are read only for a
  // dingbat font: other fonts use such names for glyphs of their own.
  const bool dingbats =
      font.standard == Standard14::ZapfDingbats || lower(font.name).find("dingbat") != std::string::npos;
  bool win_ansi_base = false;
  if (base) {
    win_ansi_base = *base == BaseEncoding::WinAnsi;
    set_base_encoding(font, *base);
  } else if (builtin) {
    for (std::size_t c = 0; c < 256; ++c) {
      if (!(*builtin)[c].empty()) font.encoding_text[c] = glyph_name_text((*builtin)[c], dingbats);
    }
  }

  bool differs = false;
  if (encoding_dict) {
    if (const auto* diff = encoding_dict->get("Differences")) {
      auto resolved = doc.resolve(*diff);
      if (const auto* items = resolved->as_array()) {
        std::int64_t code = -1;
        const std::size_t n = std::min(items->size(), kMaxDifferencesItems);
        for (std::size_t i = 0; i < n; ++i) {
          const auto& item = (*items)[i];
          if (auto c = item.as_integral()) {
            code = *c;
          } else if (auto glyph = item.as_name()) {
            if (code >= 0 && code <= 255) {
              std::string text = glyph_name_text(*glyph, dingbats);
              if (text.empty()) text = numbered_glyph_text(*glyph, code);
              font.encoding_text[static_cast<std::size_t>(code)] = std::move(text);
              differs = true;
            }
            if (code >= 0) ++code;
          }
        }
      }
    }
  }
  font.win_ansi_codes = win_ansi_base && !differs && font.kind == FontKind::Simple;
}

// ---- Composite fonts ---------------------------------------------------------

void add_cmap(PdfFont& font, const CMapData& data) {
  for (const auto& r : data.codespaces) {
    if (font.codespaces.size() < kMaxCodespaceRanges) font.codespaces.push_back(r);
  }
  font.cids.insert(font.cids.end(), data.cids.begin(), data.cids.end());
}

// A predefined CJK encoding's codes reach their CIDs through Adobe's CMap
// resource, and the CIDs their text through the collection's table.
void read_predefined_cids(PdfFont& font, std::string_view name) {
  const auto encoding = cmap_resources().encoding(name);
  if (!encoding) return;
  if (!encoding->cmap.codespaces.empty()) font.codespaces = encoding->cmap.codespaces;
  font.cids.insert(font.cids.end(), encoding->cmap.cids.begin(), encoding->cmap.cids.end());
  std::stable_sort(font.cids.begin(), font.cids.end(),
                   [](const CidRange& a, const CidRange& b) { return a.first < b.first; });
  if (!font.collection_text) font.collection_text = cmap_resources().collection(encoding->collection);
}

bool apply_predefined(PdfFont& font, std::string_view name) {
  auto cmap = predefined_cmap(name);
  if (!cmap) return false;
  font.codespaces = cmap->codespaces;
  font.identity = cmap->identity;
  font.vertical = cmap->wmode == 1;
  font.unicode_codes = cmap->unicode;
  if (!cmap->identity && !cmap->unicode) read_predefined_cids(font, name);
  return true;
}

// An embedded encoding CMap's own ranges, over those of its parent.
void add_encoding_data(PdfFont& font, const CMapData& data) {
  font.identity = false;
  if (data.wmode == 1) font.vertical = true;
  add_cmap(font, data);
  std::stable_sort(font.cids.begin(), font.cids.end(),
                   [](const CidRange& a, const CidRange& b) { return a.first < b.first; });
}

// The encoding CMap of a Type 0 font: a predefined name, or a stream whose
// /UseCMap (a name or another stream) or usecmap operator names a parent
// read first.
void read_encoding_cmap(PdfFont& font, const cos::Document& doc, const cos::Object* value, int depth) {
  if (!value || depth > kMaxEncodingChain) return;
  if (auto name = name_of(doc, value)) {
    apply_predefined(font, *name);
    return;
  }
  auto resolved = doc.resolve(*value);
  const auto* stream = resolved->as_stream();
  if (!stream) return;
  auto bytes = doc.resolve_stream_params(*stream).decode(kMaxCMapBytes);
  if (!bytes) return;
  CMapData data = parse_cmap(*bytes);
  if (const auto* parent = stream->dict.get("UseCMap")) {
    read_encoding_cmap(font, doc, parent, depth + 1);
  } else if (data.use_cmap) {
    apply_predefined(font, *data.use_cmap);
  }
  if (auto wmode = stream->dict.get_integer("WMode")) font.vertical = *wmode == 1;
  add_encoding_data(font, data);
}

// A ToUnicode map; one that builds on Adobe's CID-to-Unicode map of a
// collection (usecmap Adobe-Korea1-UCS2) reads the codes it leaves out as
// CIDs of that collection.
void read_to_unicode_bytes(PdfFont& font, cos::BytesView bytes) {
  CMapData data = parse_cmap(bytes);
  font.unicode = std::move(data.unicode);
  if (!data.use_cmap) return;
  if (auto collection = ucs2_collection(*data.use_cmap)) {
    if (auto table = cmap_resources().collection(*collection)) font.collection_text = std::move(table);
  }
}

// The CID-to-Unicode table of an Adobe collection that the descendant
// font's CIDSystemInfo names.
void read_collection(PdfFont& font, std::string_view registry, std::string_view ordering) {
  if (font.collection_text || registry != "Adobe") return;
  if (ordering != "Japan1" && ordering != "GB1" && ordering != "CNS1" && ordering != "Korea1") return;
  font.collection_text = cmap_resources().collection(fmt::format("Adobe-{}", ordering));
}

void read_to_unicode(PdfFont& font, const cos::Document& doc, const cos::Dictionary& dict) {
  // Some writers name the identity map instead of giving a stream: a
  // composite font's two-byte codes are then the characters themselves,
  // as viewers read them.
  if (const cos::Object* entry = dict.get("ToUnicode"); entry && font.kind == FontKind::Composite) {
    const cos::ObjectPtr named = doc.resolve(*entry);
    if (named && (named->is_name("Identity-H") || named->is_name("Identity-V"))) {
      if (!font.unicode_codes) font.unicode_codes = UnicodeEncodingForm::Ucs2;
      return;
    }
  }
  auto bytes = stream_data(doc, dict.get("ToUnicode"), kMaxCMapBytes);
  if (!bytes) return;
  read_to_unicode_bytes(font, *bytes);
}

// The byte length of a composite font's code: the shortest codespace
// length that holds it (two bytes when none does).
std::uint8_t code_length(const PdfFont& font, std::uint32_t code) {
  for (std::uint8_t n = 1; n <= 4; ++n) {
    if (n < 4 && code >= (std::uint32_t{1} << (8 * n))) continue;
    for (const auto& r : font.codespaces) {
      if (r.contains(code, n)) return n;
    }
  }
  return code > 0xFFFF ? (code > 0xFFFFFF ? 4 : 3) : 2;
}

std::optional<std::string> unicode_code_text(UnicodeEncodingForm form, std::uint32_t code,
                                             std::uint8_t length) {
  std::string out;
  char32_t c = code;
  switch (form) {
    case UnicodeEncodingForm::Ucs2:
    case UnicodeEncodingForm::Utf32:
      break;
    case UnicodeEncodingForm::Utf16:
      if (length == 4) c = 0x10000 + (((code >> 16) & 0x3FF) << 10) + (code & 0x3FF);
      break;
    case UnicodeEncodingForm::Utf8: {
      std::string bytes;
      for (int i = length - 1; i >= 0; --i) bytes.push_back(static_cast<char>((code >> (8 * i)) & 0xFF));
      return cos::utf8_lossy(bytes);
    }
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  cos::append_utf8(out, c);
  return out;
}

// For a composite font over an embedded TrueType program without
// /ToUnicode: the text of each CID, from the program's Unicode character
// map read backwards (glyph -> first character mapping to it) and the
// CIDToGIDMap (Identity, or a stream of two-byte glyph ids).
void read_program_text(PdfFont& font, const cos::Document& doc, const cos::Dictionary& cid_font,
                       const std::optional<cos::Dictionary>& descriptor) {
  if (!descriptor || cid_font.get_name("Subtype") != "CIDFontType2") return;
  auto program = stream_data(doc, descriptor->get("FontFile2"), kMaxBuiltinProgramBytes);
  if (!program) return;
  std::unordered_map<std::uint32_t, char32_t> by_glyph;
  {
    FT_Library library = ft_library();
    FT_Face face = nullptr;
    if (!library ||
        FT_New_Memory_Face(library, program->data(), static_cast<FT_Long>(program->size()), 0, &face) != 0) {
      return;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
      FT_UInt glyph = 0;
      std::size_t seen = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && seen < kMaxProgramMapChars;
           c = FT_Get_Next_Char(face, c, &glyph), ++seen) {
        by_glyph.emplace(glyph, static_cast<char32_t>(c));
      }
    }
    FT_Done_Face(face);
  }
  if (by_glyph.empty()) return;
  std::optional<cos::Bytes> gid_map;
  if (const auto* m = cid_font.get("CIDToGIDMap"); m && !doc.resolve(*m)->is_name("Identity")) {
    gid_map = stream_data(doc, m, kMaxCMapBytes);
  }
  for (const auto& [glyph, c] : by_glyph) {
    std::string text;
    cos::append_utf8(text, c);
    if (!gid_map) {
      font.program_text.emplace(glyph, std::move(text));
    }
  }
  if (gid_map) {
    for (std::size_t cid = 0; cid * 2 + 1 < gid_map->size(); ++cid) {
      const std::uint32_t glyph = ((*gid_map)[cid * 2] << 8) | (*gid_map)[cid * 2 + 1];
      if (glyph == 0) continue;
      if (auto it = by_glyph.find(glyph); it != by_glyph.end()) {
        std::string text;
        cos::append_utf8(text, it->second);
        font.program_text.emplace(static_cast<std::uint32_t>(cid), std::move(text));
      }
    }
  }
}

}  // namespace

// ---- PdfFont -----------------------------------------------------------------

PdfFont PdfFont::fallback_helvetica() {
  PdfFont f;
  f.name = "Helvetica";
  f.standard = Standard14::Helvetica;
  f.missing_width = 500;
  f.font_matrix_scale = 0.001;
  f.ascent = 0.9;
  f.descent = -0.25;
  f.win_ansi_codes = true;
  f.encoding_text.assign(256, {});
  set_base_encoding(f, BaseEncoding::WinAnsi);
  return f;
}

std::vector<CodeUnit> PdfFont::split_codes(const PdfFont& font, cos::BytesView bytes) {
  if (font.kind == FontKind::Composite) return split_by_codespaces(font.codespaces, bytes);
  std::vector<CodeUnit> out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out.push_back({b, 1});
  return out;
}

std::uint32_t PdfFont::cid_of(std::uint32_t code) const {
  if (cids.empty()) return code;
  auto it = std::upper_bound(cids.begin(), cids.end(), code,
                             [](std::uint32_t c, const CidRange& r) { return c < r.first; });
  // Ranges rarely overlap: look back over a few that begin before the code.
  constexpr int kMaxRangesBack = 64;
  for (int steps = 0; it != cids.begin() && steps < kMaxRangesBack; ++steps) {
    --it;
    if (code <= it->last) return it->cid + (code - it->first);
  }
  return 0;
}

double PdfFont::code_width(const PdfFont& font, std::uint32_t code) {
  if (font.kind == FontKind::Composite) {
    // Without the CID mapping of a predefined CMap the default width holds.
    const bool cids_known = font.identity || !font.cids.empty();
    double width = font.default_width;
    if (cids_known) {
      const std::uint32_t cid = font.cid_of(code);
      auto it = std::upper_bound(font.cid_widths.begin(), font.cid_widths.end(), cid,
                                 [](std::uint32_t c, const CidWidth& w) { return c < w.first; });
      if (it != font.cid_widths.begin() && cid <= std::prev(it)->last) width = std::prev(it)->width;
    }
    return width * font.font_matrix_scale;
  }
  if (code >= font.first_char && code - font.first_char < font.widths.size()) {
    const auto& w = font.widths[code - font.first_char];
    return (w ? *w : font.missing_width) * font.font_matrix_scale;
  }
  if (font.widths.empty() && font.standard && code < 256) {
    const auto& table = standard_widths(*font.standard);
    std::uint16_t w = 0;
    if (*font.standard == Standard14::Symbol || *font.standard == Standard14::ZapfDingbats) {
      w = table[code];
    } else if (code < font.encoding_text.size() && !font.encoding_text[code].empty()) {
      char32_t c = 0;
      bool valid = false;
      const auto& t = font.encoding_text[code];
      if (cos::decode_utf8(t, 0, c, valid) == t.size() && valid) w = standard_glyph_width(*font.standard, c);
    }
    if (w != 0) return w * 0.001;
  }
  return font.missing_width * font.font_matrix_scale;
}

// The text of a code from the ToUnicode map; a text that is no character
// (U+FFFD, a control or private-use character) gives way to the other
// sources and stands only where they give none.
std::optional<std::string> PdfFont::code_text(std::uint32_t code) const {
  std::optional<std::string> mapped = unicode.lookup(code);
  if (mapped && readable_text(*mapped)) return mapped;
  if (kind != FontKind::Composite) {
    if (code < encoding_text.size() && !encoding_text[code].empty()) return encoding_text[code];
    return mapped;
  }
  if (unicode_codes) {
    if (auto t = unicode_code_text(*unicode_codes, code, code_length(*this, code))) return t;
  }
  if (collection_text) {
    if (auto t = collection_text->text(cid_of(code))) return t;
  }
  if (!program_text.empty()) {
    if (auto it = program_text.find(cid_of(code)); it != program_text.end()) return it->second;
  }
  return mapped;
}

std::string PdfFont::decode_text(const PdfFont& font, cos::BytesView bytes) {
  std::string out;
  for (const auto& unit : split_codes(font, bytes)) {
    if (auto t = font.code_text(unit.code)) out += *t;
  }
  return out;
}

namespace {

// Text -> code, the Unicode map first (by ascending code), then the
// encoding; the first code found for a text wins.
TextCodes build_text_codes(const PdfFont& font) {
  TextCodes table;
  auto& codes = table.codes;
  std::size_t& longest = table.longest;
  auto add = [&](const std::string& t, std::uint32_t code) {
    if (t.empty() || std::ranges::binary_search(font.unwritten_codes, code)) return;
    codes.emplace(t, code);
    std::size_t chars = 0;
    cos::for_each_code_point(t, [&](char32_t) { ++chars; });
    longest = std::max(longest, chars);
  };
  std::vector<std::pair<std::uint32_t, const std::string*>> singles;
  for (const auto& [code, entry] : font.unicode.singles) singles.emplace_back(code, &entry.text);
  std::sort(singles.begin(), singles.end());
  for (const auto& [code, t] : singles) {
    if (font.unicode.lookup(code) == *t) add(*t, code);
  }
  std::size_t expanded = 0;
  for (const auto& r : font.unicode.ranges) {
    for (std::uint64_t c = r.first; c <= r.last && expanded < kMaxInvertedCodes; ++c, ++expanded) {
      const auto code = static_cast<std::uint32_t>(c);
      if (font.unicode.covering_range(code) != &r - font.unicode.ranges.data()) continue;
      if (auto t = font.unicode.lookup(code)) add(*t, code);
    }
  }
  if (font.identity && !font.program_text.empty()) {
    std::vector<std::pair<std::uint32_t, const std::string*>> cids;
    for (const auto& [cid, t] : font.program_text) cids.emplace_back(cid, &t);
    std::sort(cids.begin(), cids.end());
    for (const auto& [cid, t] : cids) add(*t, cid);
  }
  // A bullet is written with the code the encoding names it by, before
  // the codes of WinAnsiEncoding that only read as one; and a code the
  // font gives a width before one outside its widths (a subset's base
  // encoding names digits its Differences put elsewhere).
  const auto has_width = [&](std::uint32_t code) {
    if (font.widths.empty()) return true;
    const std::uint64_t at = std::uint64_t{code} - font.first_char;
    return code >= font.first_char && at < font.widths.size() && font.widths[at] && *font.widths[at] > 0;
  };
  for (const bool width_codes : {true, false}) {
    for (const bool bullet_codes : {false, true}) {
      for (std::size_t c = 0; c < font.encoding_text.size(); ++c) {
        const auto code = static_cast<std::uint32_t>(c);
        if (is_win_ansi_bullet_code(code) != bullet_codes || has_width(code) != width_codes) continue;
        // A code whose Unicode map gives no character reads as its
        // encoding's text (code_text), so that text is written with it.
        const auto mapped = font.unicode.lookup(code);
        if (!font.encoding_text[c].empty() && (!mapped || !readable_text(*mapped))) {
          add(font.encoding_text[c], code);
        }
      }
    }
  }

  return table;
}

}  // namespace

std::optional<cos::Bytes> PdfFont::encode_text(const PdfFont& font, std::string_view text) {
  cos::Bytes out;
  if (text.empty()) return out;
  // Longer texts are matched first, so that a ligature's code stands for
  // its letters.
  const std::shared_ptr<const TextCodes> table = font.text_codes.get([&] { return build_text_codes(font); });
  const auto& codes = table->codes;
  const std::size_t longest = table->longest;
  auto emit = [&](std::uint32_t code) {
    const std::uint8_t n = font.kind == FontKind::Composite ? code_length(font, code) : 1;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((code >> (8 * i)) & 0xFF));
  };
  // Character boundaries of the text.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
  }
  starts.push_back(text.size());
  for (std::size_t k = 0; k + 1 < starts.size();) {
    bool matched = false;
    for (std::size_t len = std::min(longest, starts.size() - 1 - k); len >= 1; --len) {
      auto piece = std::string(text.substr(starts[k], starts[k + len] - starts[k]));
      if (auto it = codes.find(piece); it != codes.end()) {
        emit(it->second);
        k += len;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (font.kind == FontKind::Composite && font.unicode_codes && font.unicode.empty()) {
      char32_t c;
      bool valid;
      cos::decode_utf8(text, starts[k], c, valid);
      if (!valid) return std::nullopt;
      switch (*font.unicode_codes) {
        case UnicodeEncodingForm::Ucs2:
          if (c > 0xFFFF) return std::nullopt;
          emit(c);
          break;
        case UnicodeEncodingForm::Utf16:
          if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            emit(((0xD800 + (v >> 10)) << 16) | (0xDC00 + (v & 0x3FF)));
          } else {
            emit(c);
          }
          break;
        case UnicodeEncodingForm::Utf8:
          for (std::size_t i = starts[k]; i < starts[k + 1]; ++i)
            out.push_back(static_cast<std::uint8_t>(text[i]));
          break;
        case UnicodeEncodingForm::Utf32:
          for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((c >> (8 * i)) & 0xFF));
          break;
      }
      ++k;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

// ---- Loading -----------------------------------------------------------------

namespace pdf {

PdfFont load_font(const cos::Document& document, const cos::Dictionary& dict) {
  PdfFont font;
  const auto subtype = name_of(document, dict.get("Subtype")).value_or("");
  font.kind = subtype == "Type0"   ? FontKind::Composite
              : subtype == "Type3" ? FontKind::Type3
                                   : FontKind::Simple;
  if (auto base = name_of(document, dict.get("BaseFont"))) font.name = *base;

  std::optional<cos::Dictionary> descriptor;
  std::optional<cos::Dictionary> cid_font;
  if (font.kind == FontKind::Composite) {
    font.identity = false;
    if (const auto* list = dict.get("DescendantFonts")) {
      auto resolved = document.resolve(*list);
      if (const auto* a = resolved->as_array(); a && !a->empty()) cid_font = dict_of(document, &a->front());
    }
    if (cid_font) descriptor = dict_of(document, cid_font->get("FontDescriptor"));
    read_encoding_cmap(font, document, dict.get("Encoding"), 0);
    if (font.codespaces.empty()) apply_predefined(font, "Identity-H");
    if (cid_font) {
      read_cid_widths(font, document, *cid_font);
      if (auto info = dict_of(document, cid_font->get("CIDSystemInfo"))) {
        read_collection(font, string_of(document, info->get("Registry")).value_or(""),
                        string_of(document, info->get("Ordering")).value_or(""));
      }
    }
  } else {
    descriptor = dict_of(document, dict.get("FontDescriptor"));
    if (font.kind == FontKind::Type3) {
      if (descriptor) {
        if (auto n = name_of(document, descriptor->get("FontName"))) font.name = *n;
      }
      if (const auto* m = dict.get("FontMatrix")) {
        auto matrix = document.resolve(*m);
        if (const auto* a = matrix->as_array(); a && a->size() == 6) {
          if (auto scale = number_of(document, &a->front()); scale && *scale != 0)
            font.font_matrix_scale = *scale;
        }
      }
    } else {
      font.standard = standard_for(font.name);
    }
    read_simple_widths(font, document, dict);
    if (descriptor) {
      if (auto mw = dict_number(document, *descriptor, "MissingWidth")) font.missing_width = *mw;
    }
    read_simple_encoding(font, document, dict, descriptor);
    if (font.kind == FontKind::Simple && !exact_standard(without_subset_tag(font.name))) {
      bool embedded = false, symbolic = false;
      if (descriptor) {
        embedded = descriptor->contains("FontFile") || descriptor->contains("FontFile2") ||
                   descriptor->contains("FontFile3");
        auto flags = dict_number(document, *descriptor, "Flags");
        symbolic = flags && (static_cast<std::int64_t>(*flags) & kFlagSymbolic);
      }
      font.substituted = !descriptor || (!symbolic && !embedded);
    }
  }
  read_to_unicode(font, document, dict);
  if (cid_font && font.unicode.empty() && !font.unicode_codes)
    read_program_text(font, document, *cid_font, descriptor);
  read_ascent_descent(font, document, descriptor);
  set_name_flags(font);
  font.maps_indic_text = maps_indic(font);
  font.indic = font.indic || font.maps_indic_text;
  return font;
}

}  // namespace pdf

PdfFont font_from_parts(const FontParts& parts) {
  PdfFont font;
  font.kind = parts.composite ? FontKind::Composite : FontKind::Simple;
  if (parts.composite) {
    font.identity = false;
    if (parts.encoding_name) {
      apply_predefined(font, *parts.encoding_name);
    } else if (parts.encoding_cmap) {
      CMapData data = parse_cmap(*parts.encoding_cmap);
      if (const auto& parent = parts.encoding_parent ? parts.encoding_parent : data.use_cmap)
        apply_predefined(font, *parent);
      add_encoding_data(font, data);
    }
    if (font.codespaces.empty()) apply_predefined(font, "Identity-H");
    read_collection(font, parts.registry, parts.ordering);
  }
  if (parts.to_unicode) read_to_unicode_bytes(font, *parts.to_unicode);
  return font;
}

cos::Dictionary standard_font_dictionary(std::string_view base_font) {
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name(base_font));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return font;
}

}  // namespace vexa::fonts
