/*
 * Embeds a TrueType or OpenType program in a PDF document as a Type0 font whose two-byte codes are
 * the program's own glyph ids. Each public writer opens and checks the program, collects a map
 * from glyph id to text, and passes it to write_font, which subsets the program where the licence
 * permits, adds the font objects and binds the font under a free resource name. That map decides
 * the subset, the widths and the ToUnicode map alike, so the three agree. Failures come back as
 * readable messages.
 */
#include "fonts/embed.hpp"

#include <fmt/format.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "cos/utf8.hpp"
#include "fonts/program.hpp"
#include "fonts/subset.hpp"

namespace vexa::fonts {
namespace {

// ---- Messages ----

std::string unreadable_program() { return "the font program can't be read"; }
std::string program_too_large(std::size_t size) {
  return fmt::format("the font program has {} bytes, more than the {} bytes a font program may have", size,
                     kMaxEmbeddedProgramBytes);
}
std::string too_many_glyphs(std::size_t count) {
  return fmt::format("the text needs {} distinct glyphs, more than the {} one embedded font can hold", count,
                     kMaxEmbeddedGlyphs);
}
std::string missing_glyph(std::uint32_t glyph, unsigned count) {
  return fmt::format("the font program has no glyph {} (it has {} glyphs)", glyph, count);
}
// Shows the character itself and its code with at least four hex digits, such as U+00E9.
std::string missing_char(char32_t c) {
  std::string text;
  cos::append_utf8(text, c);
  return fmt::format("the font has no glyph for \"{}\" (U+{:04X})", text, static_cast<std::uint32_t>(c));
}

// ---- Reading the program ----

struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontDeleter {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, BlobDeleter>;
using FacePtr = std::unique_ptr<hb_face_t, FaceDeleter>;
using FontPtr = std::unique_ptr<hb_font_t, FontDeleter>;

// Units per em outside this range make no usable font.
constexpr unsigned kMinUnitsPerEm = 16;
constexpr unsigned kMaxUnitsPerEm = 16384;
// The longest PostScript name kept for BaseFont.
constexpr std::size_t kMaxFontNameBytes = 63;

// The OS/2 fsType bit of a licence that allows embedding only the whole
// program, not a subset.
constexpr std::uint16_t kFsTypeNoSubsetting = 0x0100;

// A font table's bytes; reads past its end give 0.
class Table {
 public:
  // HarfBuzz returns an empty blob for a table the face lacks, which leaves the size 0, so
  // present() is false and every read gives 0.
  Table(hb_face_t* face, hb_tag_t tag) : blob_(hb_face_reference_table(face, tag)) {
    unsigned length = 0;
    data_ = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob_.get(), &length));
    size_ = data_ ? length : 0;
  }
  bool present() const { return size_ > 0; }
  // Font tables are big-endian, so the first byte is the high one.
  std::uint16_t u16(std::size_t at) const {
    return at + 2 <= size_ ? static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]) : 0;
  }
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::size_t at) const { return std::uint32_t{u16(at)} << 16 | u16(at + 2); }

 private:
  // Owns the reference that keeps data_ valid.
  BlobPtr blob_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

enum class Outlines { TrueType, Cff };

// A program opened for embedding, after the module's embedding checks
// (check_embeddable: one static TrueType or OpenType font with glyf or
// CFF outlines, whose licence allows embedding).
struct Program {
  // Not owned: the blob, face and font read these same bytes, so the caller's buffer must outlive
  // the Program.
  std::span<const std::uint8_t> bytes;
  BlobPtr blob;
  FacePtr face;
  FontPtr font;
  unsigned glyph_count = 0;
  unsigned units_per_em = 0;
  Outlines outlines = Outlines::TrueType;
  // False when the licence bit asks for the whole program; write_font then embeds every byte.
  bool may_subset = true;

  // A length in font units as thousandths of an em.
  double to_thousandths(double units) const { return units * 1000.0 / units_per_em; }
  // The advance of a glyph in thousandths of an em, as written to /W.
  std::int64_t width(std::uint32_t glyph) const {
    // A HarfBuzz font is scaled to its units per em unless told otherwise, so the advance is in
    // font units: 1229 units at 2048 per em give 600.1, written as 600.
    return std::llround(to_thousandths(hb_font_get_glyph_h_advance(font.get(), glyph)));
  }
  std::optional<std::uint32_t> glyph_of(char32_t c) const {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the missing glyph, so a character mapped to it counts as not covered.
    if (!hb_font_get_nominal_glyph(font.get(), c, &glyph) || glyph == 0) return std::nullopt;
    return glyph;
  }
};

std::expected<Program, std::string> open_program(std::span<const std::uint8_t> bytes) {
  // The size limit comes first, so that an oversized program is turned down before anything parses
  // it.
  if (bytes.size() > kMaxEmbeddedProgramBytes) return std::unexpected(program_too_large(bytes.size()));
  if (auto allowed = check_embeddable(bytes); !allowed) return std::unexpected(std::move(allowed.error()));
  Program p;
  p.bytes = bytes;
  p.blob.reset(hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                      nullptr));
  if (!p.blob) return std::unexpected(unreadable_program());
  p.face.reset(hb_face_create(p.blob.get(), 0));
  p.glyph_count = hb_face_get_glyph_count(p.face.get());
  p.units_per_em = hb_face_get_upem(p.face.get());
  // HarfBuzz gives an empty face rather than null for data it can't use, and a glyph count of 0
  // reveals that. The lower bound on the units also keeps to_thousandths from dividing by zero.
  if (p.glyph_count == 0 || p.units_per_em < kMinUnitsPerEm || p.units_per_em > kMaxUnitsPerEm) {
    return std::unexpected(unreadable_program());
  }
  // check_embeddable found glyf or CFF outlines.
  p.outlines = Table(p.face.get(), HB_TAG('C', 'F', 'F', ' ')).present() ? Outlines::Cff : Outlines::TrueType;
  // fsType is at offset 8 of OS/2. A program without that table reads as 0 there and may be
  // subset.
  p.may_subset = (Table(p.face.get(), HB_TAG('O', 'S', '/', '2')).u16(8) & kFsTypeNoSubsetting) == 0;
  p.font.reset(hb_font_create(p.face.get()));
  return p;
}

// The program's PostScript name reduced to the characters a PostScript
// name may hold; empty when it has none.
std::string clean_font_name(std::string_view name) {
  // Other characters are dropped, not replaced: "My Font (Bold)" becomes "MyFontBold". The bytes
  // of non-ASCII letters go the same way, and the length limit counts only what is kept.
  std::string out;
  for (const char c : name) {
    if (out.size() == kMaxFontNameBytes) break;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) out += c;
  }
  return out;
}

std::string postscript_name(const Program& p) {
  char buffer[256];
  unsigned length = sizeof buffer;
  hb_ot_name_get_utf8(p.face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, buffer);
  // The call replaces length with the number of bytes written, which is 0 when the name is absent,
  // so a missing name gives an empty string.
  return clean_font_name(std::string_view(buffer, std::min<std::size_t>(length, sizeof buffer - 1)));
}

// ---- Writing the objects ----

cos::Object number(double value) {
  const double rounded = std::round(value);
  // Whole values are written as integers, so 12.0 becomes 12 while -12.5 stays a real.
  if (std::abs(value - rounded) < 1e-9) return cos::Object::integer(static_cast<std::int64_t>(rounded));
  return cos::Object::real(value);
}

// The glyph's text as UTF-16 units, cut to kMaxGlyphTextUnits at a
// character boundary.
std::vector<std::uint16_t> utf16_units(std::string_view text) {
  std::vector<std::uint16_t> units;
  bool full = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    // The walk can't be stopped from inside, so this flag skips the rest. Without it, a short
    // character could still slip in after a surrogate pair that did not fit, leaving a gap in the
    // text.
    if (full) return;
    const std::size_t need = c > 0xFFFF ? 2 : 1;
    if (units.size() + need > kMaxGlyphTextUnits) {
      full = true;
      return;
    }
    if (c > 0xFFFF) {
      // A character above U+FFFF becomes a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
      // and DE00.
      const char32_t v = c - 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(c));
    }
  });
  return units;
}

std::string hex_units(const std::vector<std::uint16_t>& units) {
  std::string out = "<";
  for (const std::uint16_t u : units) out += fmt::format("{:04X}", u);
  return out + ">";
}

// /W: one [first [w1 w2 ...]] group per run of consecutive codes.
cos::Object width_array(const Program& p, const std::map<std::uint16_t, std::string>& glyphs) {
  cos::Array w;
  cos::Array run;
  std::optional<std::uint32_t> previous;
  for (const auto& [glyph, text] : glyphs) {
    // The map is sorted, so a gap in the codes is enough to end a run. Codes 3, 4 and 7 with
    // widths 250, 600 and 500 give [3 [250 600] 7 [500]].
    if (!previous || glyph != *previous + 1) {
      if (!run.empty()) w.push_back(cos::Object::array(std::move(run)));
      run = {};
      w.push_back(cos::Object::integer(glyph));
    }
    run.push_back(cos::Object::integer(p.width(glyph)));
    previous = glyph;
  }
  // The last run has no following gap to close it; with no glyphs at all /W stays an empty array.
  if (!run.empty()) w.push_back(cos::Object::array(std::move(run)));
  return cos::Object::array(std::move(w));
}

// The descriptor values from the head, hhea, OS/2 and post tables.
cos::Dictionary font_descriptor(const Program& p, const std::string& name, std::string_view family) {
  const Table head(p.face.get(), HB_TAG('h', 'e', 'a', 'd'));
  const Table os2(p.face.get(), HB_TAG('O', 'S', '/', '2'));
  const Table post(p.face.get(), HB_TAG('p', 'o', 's', 't'));
  hb_font_t* font = p.font.get();

  // The bounding box from head, in font units; its top and bottom also stand in for an ascender or
  // descender the program doesn't give.
  const double x_min = head.i16(36), y_min = head.i16(38), x_max = head.i16(40), y_max = head.i16(42);
  hb_position_t ascent = 0, descent = 0, cap_height = 0;
  if (!hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascent)) {
    ascent = static_cast<hb_position_t>(y_max);
  }
  if (!hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descent)) {
    descent = static_cast<hb_position_t>(y_min);
  }
  if (!hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap_height) || cap_height <= 0) {
    // The top of "H" where the OS/2 table has no cap height.
    hb_glyph_extents_t extents{};
    const auto h = p.glyph_of(U'H');
    // y_bearing is the top edge of the glyph's box. Without a usable "H" the ascent is taken.
    cap_height = h && hb_font_get_glyph_extents(font, *h, &extents) && extents.y_bearing > 0
                     ? extents.y_bearing
                     : ascent;
  }
  // post.italicAngle is a 16.16 fixed-point number of degrees.
  const double italic_angle = static_cast<std::int32_t>(post.u32(4)) / 65536.0;
  const bool fixed_pitch = post.u32(12) != 0;
  const int family_class = os2.i16(30) >> 8;  // 1..5 and 7 are the serif classes
  const bool serif = (family_class >= 1 && family_class <= 5) || family_class == 7;
  // Either sign is enough: a nonzero angle in post or the italic bit of fsSelection in OS/2.
  const bool italic = italic_angle != 0.0 || (os2.u16(62) & 0x0001) != 0;
  // The glyphs are addressed by id, not by a standard Latin encoding.
  constexpr std::int64_t kFixedPitch = 1, kSerif = 2, kSymbolic = 4, kItalic = 64;
  const std::int64_t flags =
      kSymbolic | (fixed_pitch ? kFixedPitch : 0) | (serif ? kSerif : 0) | (italic ? kItalic : 0);
  // No table records the stem width: estimate it from the weight class.
  const unsigned weight = os2.present() && os2.u16(4) != 0 ? os2.u16(4) : 400;
  // Weight 400 gives 96 and weight 700 gives 169; the clamp keeps the result between 10 and 242.
  const double stem_v = std::round(10.0 + 220.0 * (std::clamp(weight, 50u, 1000u) - 50.0) / 900.0);

  cos::Dictionary d;
  d.set("Type", cos::Object::name("FontDescriptor"));
  d.set("FontName", cos::Object::name(name));
  if (!family.empty()) d.set("FontFamily", cos::Object::string(std::string(family)));
  d.set("Flags", cos::Object::integer(flags));
  d.set("FontBBox",
        cos::Object::array(
            {number(std::round(p.to_thousandths(x_min))), number(std::round(p.to_thousandths(y_min))),
             number(std::round(p.to_thousandths(x_max))), number(std::round(p.to_thousandths(y_max)))}));
  d.set("ItalicAngle", number(std::round(italic_angle * 100.0) / 100.0));
  d.set("Ascent", number(std::round(p.to_thousandths(ascent))));
  d.set("Descent", number(std::round(p.to_thousandths(descent))));
  d.set("CapHeight", number(std::round(p.to_thousandths(cap_height))));
  d.set("StemV", number(stem_v));
  // Rounded down to a multiple of 100 from 100 to 900, so 450 is written as 400.
  d.set("FontWeight", cos::Object::integer(std::clamp(weight, 100u, 900u) / 100 * 100));
  return d;
}

// Fills gaps: with SVText0 and SVText2 taken, the result is SVText1.
std::string lowest_free_name(const cos::Dictionary& fonts, std::string_view prefix) {
  for (std::size_t n = 0;; ++n) {
    std::string name = fmt::format("{}{}", prefix, n);
    if (!fonts.contains(name)) return name;
  }
}

// Writes the font objects for the glyphs (code = glyph id → text) and binds
// the Type0 font in `fonts` under the lowest free `prefix`{n}; with
// `keep_layout` a subset program keeps its layout tables (SubsetRequest).
std::expected<std::pair<std::string, cos::ObjectId>, std::string> write_font(
    cos::Document& document, cos::Dictionary& fonts, const Program& p, std::string_view prefix,
    std::string base_font, std::string_view family, const std::map<std::uint16_t, std::string>& glyphs,
    bool keep_layout = false) {
  // Subsetting is the only step here that reports an error, and it comes before any object is
  // added, so such a failure leaves the document and `fonts` as they were.
  std::vector<std::uint8_t> embedded;
  std::string name = base_font.empty() ? std::string("Font") : std::move(base_font);
  if (p.may_subset) {
    std::vector<std::uint32_t> ids;
    std::vector<char32_t> unicodes;
    ids.reserve(glyphs.size());
    for (const auto& [glyph, text] : glyphs) {
      ids.push_back(glyph);
      // The characters go along with the glyph ids in the subset request; a glyph with an empty
      // text adds its id only.
      cos::for_each_code_point(text, [&](char32_t c) { unicodes.push_back(c); });
    }
    auto subset = subset_program(p.bytes, SubsetRequest{ids, unicodes, keep_layout});
    if (!subset) return std::unexpected(std::move(subset.error()));
    embedded = std::move(*subset);
    // The tag is computed from the finished subset, so the name can't be settled earlier. The same
    // name then goes into the descriptor and both font dictionaries, which have to agree.
    name = subset_tag(embedded) + "+" + name;
  } else {
    // The licence asks for the whole program, embedded without a tag.
    embedded.assign(p.bytes.begin(), p.bytes.end());
  }

  cos::Dictionary file_dict;
  if (p.outlines == Outlines::Cff) {
    file_dict.set("Subtype", cos::Object::name("OpenType"));
  } else {
    // Length1 is the length of the program before compression, so it is taken from the bytes and
    // not from the stream.
    file_dict.set("Length1", cos::Object::integer(static_cast<std::int64_t>(embedded.size())));
  }
  const cos::ObjectId file =
      document.add_object(cos::Object::stream(cos::Stream::flate(std::move(file_dict), embedded)));

  cos::Dictionary descriptor = font_descriptor(p, name, family);
  // The key must match the outlines: FontFile2 holds TrueType programs, while an OpenType program
  // with CFF outlines goes under FontFile3 with the Subtype set above.
  descriptor.set(p.outlines == Outlines::Cff ? "FontFile3" : "FontFile2", cos::Object::reference(file));
  const cos::ObjectId descriptor_id = document.add_dictionary(std::move(descriptor));

  cos::Dictionary system_info;
  system_info.set("Registry", cos::Object::string("Adobe"));
  system_info.set("Ordering", cos::Object::string("Identity"));
  system_info.set("Supplement", cos::Object::integer(0));
  cos::Dictionary cid_font;
  cid_font.set("Type", cos::Object::name("Font"));
  cid_font.set("Subtype", cos::Object::name(p.outlines == Outlines::Cff ? "CIDFontType0" : "CIDFontType2"));
  cid_font.set("BaseFont", cos::Object::name(name));
  cid_font.set("CIDSystemInfo", cos::Object::dictionary(std::move(system_info)));
  cid_font.set("FontDescriptor", cos::Object::reference(descriptor_id));
  // Widths are keyed by the original glyph ids, which are also the codes in the text, so this
  // relies on the subset keeping the glyph numbering.
  cid_font.set("W", width_array(p, glyphs));
  // Only a CIDFontType2 font takes this map; Identity makes the CID, and with it the code, the
  // glyph id.
  if (p.outlines == Outlines::TrueType) cid_font.set("CIDToGIDMap", cos::Object::name("Identity"));
  const cos::ObjectId cid_font_id = document.add_dictionary(std::move(cid_font));

  std::vector<std::pair<std::uint16_t, std::string>> entries(glyphs.begin(), glyphs.end());
  const std::string cmap = tounicode_cmap(entries);
  const cos::ObjectId to_unicode =
      document.add_object(cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(cmap))));

  cos::Dictionary type0;
  type0.set("Type", cos::Object::name("Font"));
  type0.set("Subtype", cos::Object::name("Type0"));
  type0.set("BaseFont", cos::Object::name(name));
  // Identity-H reads two bytes per code and uses the value as the CID, which is why codes are
  // 16-bit throughout.
  type0.set("Encoding", cos::Object::name("Identity-H"));
  type0.set("DescendantFonts", cos::Object::array({cos::Object::reference(cid_font_id)}));
  type0.set("ToUnicode", cos::Object::reference(to_unicode));
  const cos::ObjectId font_id = document.add_dictionary(std::move(type0));

  // The name is chosen and bound last, once the font object it refers to exists.
  std::string resource = lowest_free_name(fonts, prefix);
  fonts.set(resource, cos::Object::reference(font_id));
  return std::pair{std::move(resource), font_id};
}

}  // namespace

// The tag depends only on the bytes, so the same subset gets the same tag on every run. The 64-bit
// hash is cut down to six letters, so different subsets can in principle share one.
std::string subset_tag(std::span<const std::uint8_t> subset) {
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const std::uint8_t b : subset) hash = (hash ^ b) * 0x100000001B3u;
  std::string tag(6, 'A');
  // Takes base-26 digits from the low end, 0 as A and 25 as Z.
  for (char& c : tag) {
    c = static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

// Merges neighbouring codes into ranges, then writes single codes as bfchar and longer runs as
// bfrange. Only an entry that directly follows the previous range can join it, so entries should
// come sorted by code.
std::string tounicode_cmap(std::span<const std::pair<std::uint16_t, std::string>> entries) {
  // Entries per bfchar or bfrange section.
  constexpr std::size_t kSectionEntries = 100;
  struct Range {
    std::uint16_t first, last;
    std::vector<std::uint16_t> text;  // of the first code
  };
  std::vector<Range> ranges;
  for (const auto& [code, text] : entries) {
    std::vector<std::uint16_t> units = utf16_units(text);
    // A code without text gets no entry, though it still has its glyph and width.
    if (units.empty()) continue;
    if (!ranges.empty()) {
      Range& r = ranges.back();
      const bool single = units.size() == 1 && r.text.size() == 1;
      // Code and text must both step by one: 0024, 0025, 0026 for A, B, C become <0024> <0026>
      // <0041>. A range also stops where the low byte of either would wrap to 00, because a
      // bfrange may vary only in its last byte. Texts of several units, such as ligatures, stay
      // single.
      const bool extends = single && code == r.last + 1 && (code & 0xFF) != 0 &&
                           units[0] == r.text[0] + (code - r.first) && (units[0] & 0xFF) != 0;
      if (extends) {
        r.last = code;
        continue;
      }
    }
    ranges.push_back(Range{code, code, std::move(units)});
  }
  // These point into ranges, which must not grow from here on.
  std::vector<const Range*> chars, spans;
  for (const Range& r : ranges) (r.first == r.last ? chars : spans).push_back(&r);

  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < chars.size(); i += kSectionEntries) {
    // The count in front of a section has to equal its lines: 250 entries make sections of 100,
    // 100 and 50.
    const std::size_t n = std::min(kSectionEntries, chars.size() - i);
    out += fmt::format("{} beginbfchar\n", n);
    for (std::size_t k = i; k < i + n; ++k) {
      out += fmt::format("<{:04X}> {}\n", chars[k]->first, hex_units(chars[k]->text));
    }
    out += "endbfchar\n";
  }
  for (std::size_t i = 0; i < spans.size(); i += kSectionEntries) {
    const std::size_t n = std::min(kSectionEntries, spans.size() - i);
    out += fmt::format("{} beginbfrange\n", n);
    for (std::size_t k = i; k < i + n; ++k) {
      out +=
          fmt::format("<{:04X}> <{:04X}> {}\n", spans[k]->first, spans[k]->last, hex_units(spans[k]->text));
    }
    out += "endbfrange\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// Embeds exactly the glyphs the caller has already used, by id. They are all checked before
// anything is written, so an error adds nothing to the document.
std::expected<std::string, std::string> write_cid_font(cos::Document& document, cos::Dictionary& fonts,
                                                       std::span<const std::uint8_t> program,
                                                       std::string_view base_font,
                                                       std::span<const UsedGlyph> glyphs) {
  auto p = open_program(program);
  if (!p) return std::unexpected(std::move(p.error()));
  std::map<std::uint16_t, std::string> by_code;
  for (const UsedGlyph& g : glyphs) {
    // Checked on the full 32-bit id, before the cast below could turn a large id into a different,
    // valid one.
    if (g.glyph >= p->glyph_count) return std::unexpected(missing_glyph(g.glyph, p->glyph_count));
    // Only a new glyph can exceed the limit; repeats of one already in the map still pass.
    if (by_code.size() == kMaxEmbeddedGlyphs && !by_code.contains(static_cast<std::uint16_t>(g.glyph))) {
      return std::unexpected(too_many_glyphs(by_code.size() + 1));
    }
    // emplace keeps an existing entry, so the first text given for a repeated glyph wins.
    by_code.emplace(static_cast<std::uint16_t>(g.glyph), g.text);
  }
  std::string name = clean_font_name(base_font);
  // The caller's name comes first, then the program's own; if both are empty, write_font uses
  // "Font".
  if (name.empty()) name = postscript_name(*p);
  auto written = write_font(document, fonts, *p, "SVText", std::move(name), {}, by_code);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->first);
}

std::expected<std::string, std::string> embed_subset_for_text(cos::Document& document, cos::Dictionary& fonts,
                                                              std::span<const std::uint8_t> program,
                                                              std::string_view family_name) {
  auto p = open_program(program);
  if (!p) return std::unexpected(std::move(p.error()));
  // Every glyph the character map reaches, each mapped back to the lowest
  // character that reaches it.
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(p->face.get(), unicodes);
  std::map<std::uint16_t, std::string> by_code;
  // Starting from the invalid value makes hb_set_next return the smallest member first. The rising
  // order, together with skipping glyphs already mapped, is what gives each glyph its lowest
  // character.
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &c);) {
    const auto glyph = p->glyph_of(c);
    if (!glyph || *glyph >= p->glyph_count || by_code.contains(static_cast<std::uint16_t>(*glyph))) continue;
    if (by_code.size() == kMaxEmbeddedGlyphs) break;  // every code is taken
    std::string text;
    cos::append_utf8(text, c);
    by_code.emplace(static_cast<std::uint16_t>(*glyph), std::move(text));
  }
  hb_set_destroy(unicodes);
  std::string name = postscript_name(*p);
  if (name.empty()) name = clean_font_name(family_name);
  // Text written in this font is shaped with its program, which therefore
  // keeps its substitutions and positioning and the glyphs they reach.
  auto written = write_font(document, fonts, *p, "SVFull", std::move(name), family_name, by_code, true);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->first);
}

// Maps each character to a glyph and an advance for the caller to lay out, and embeds just those
// glyphs. A character without a glyph fails the whole call before anything is added to the
// document.
std::expected<AddedTextFont, std::string> embed_for_added_text(cos::Document& document,
                                                               const cos::Dictionary& fonts,
                                                               std::span<const std::uint8_t> program,
                                                               std::string_view text) {
  auto p = open_program(program);
  if (!p) return std::unexpected(std::move(p.error()));
  AddedTextFont result;
  std::map<std::uint16_t, std::string> by_code;
  std::optional<std::string> failure;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (failure) return;
    // Line breaks are kept as entries with code 0 and no advance, so chars still has one entry per
    // character of the text; they add no glyph to the font. A "\r\n" gives two entries.
    if (c == U'\n' || c == U'\r') {
      result.chars.push_back(AddedChar{c, 0, 0.0});
      return;
    }
    // A tab is drawn with the space glyph, with its advance and its text, while the entry in chars
    // still records the tab.
    const char32_t drawn = c == U'\t' ? U' ' : c;
    const auto glyph = p->glyph_of(drawn);
    if (!glyph || *glyph >= p->glyph_count) {
      // Names the character from the text, so a tab in a font without a space is reported as a
      // tab.
      failure = missing_char(c);
      return;
    }
    const auto code = static_cast<std::uint16_t>(*glyph);
    // Where two characters share a glyph, the code keeps the text of the one that came first.
    if (!by_code.contains(code)) {
      std::string drawn_text;
      cos::append_utf8(drawn_text, drawn);
      by_code.emplace(code, std::move(drawn_text));
    }
    // The advance in em comes from the same rounded width that goes into /W, so the caller's
    // layout matches the widths a viewer reads.
    result.chars.push_back(AddedChar{c, code, static_cast<double>(p->width(code)) / 1000.0});
  });
  if (failure) return std::unexpected(std::move(*failure));
  // The new font is bound in a copy, so the caller's dictionary is unchanged and the result
  // carries the extended one.
  result.fonts = fonts.clone();
  auto written = write_font(document, result.fonts, *p, "SVText", postscript_name(*p), {}, by_code);
  if (!written) return std::unexpected(std::move(written.error()));
  result.resource_name = std::move(written->first);
  result.font = written->second;
  return result;
}

}  // namespace vexa::fonts
