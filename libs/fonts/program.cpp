/*
 * Opens TrueType and OpenType programs with FreeType and answers questions about them: the glyph
 * of a character, its outline in em, the width of a text, the family name, and whether the program
 * may be embedded or offered as an asset. The functions that take program bytes and need FreeType
 * open a face of their own, so no FreeType state is carried from one call to the next. Within a
 * face, the glyph lookups select a character map before they query it, so even a const lookup
 * changes the face's current map. Checks on the table directory read the bytes directly.
 */
#include "fonts/program.hpp"

#include <fmt/format.h>
#include <ft2build.h>

#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "cos/utf8.hpp"

namespace vexa::fonts {
namespace {

// The texts of this file's refusals.
namespace msg {
// Also the answer of family_name when the program cannot be opened at all.
constexpr std::string_view kNoFamilyName = "the font has no family name";
constexpr std::string_view kNotSfnt = "the font is not a TrueType or OpenType font";
constexpr std::string_view kCollection =
    "the font file holds a collection of fonts; only a single font can be embedded";
// For a program whose table directory passes the checks but which FreeType still refuses.
constexpr std::string_view kUnreadable = "the font could not be read";
constexpr std::string_view kVariable = "the font is a variable font; only static fonts can be embedded";
constexpr std::string_view kNoOutlines = "the font has no glyph outlines (no glyf or CFF table)";
constexpr std::string_view kRestricted = "the font's licence forbids embedding it (restricted licence)";
constexpr std::string_view kBitmapOnly = "the font's licence allows embedding only its bitmaps";
constexpr std::string_view kNoLicence =
    "the font's name table declares no open font licence (SIL Open Font License, Apache "
    "License or Ubuntu Font Licence)";
std::string missing_table(std::string_view tag) { return fmt::format("the font has no {} table", tag); }
std::string cut_table(std::string_view tag) {
  return fmt::format("the font is damaged: its {} table runs past the end of the file", tag);
}
std::string excluded_family(std::string_view family) {
  return fmt::format("the font family \"{}\" may not be used as a font asset", family);
}
std::string excluded_maker(std::string_view maker) {
  return fmt::format("fonts made by \"{}\" may not be used as font assets", maker);
}
}  // namespace msg

// Reads big-endian without a bounds check: the caller must know that four bytes exist at the
// position. The bytes 00 01 00 00 give 0x00010000.
std::uint32_t read_u32(FontProgram bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}
// Big-endian and unchecked like read_u32. The shift happens in int, so the high byte is kept until
// the cast narrows the result.
std::uint16_t read_u16(FontProgram bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// The tables of an sfnt directory. A directory that claims more tables
// than this or runs past the program is not read.
constexpr std::size_t kMaxSfntTables = 1024;
// Offset and length are 32-bit in the file but held in 64 bits, so that their sum cannot wrap when
// it is compared with the program size.
struct SfntTable {
  std::string tag;
  std::uint64_t offset;
  std::uint64_t length;
};
// Only the directory itself is checked against the program size here; whether each table's data
// lies inside is left to the caller.
std::optional<std::vector<SfntTable>> sfnt_tables(FontProgram program) {
  // The header takes 12 bytes, with the table count at byte 4, while is_sfnt_program vouches for
  // only the first four.
  if (!is_sfnt_program(program) || program.size() < 12) return std::nullopt;
  const std::size_t count = read_u16(program, 4);
  // Each record takes 16 bytes, so a directory of 10 tables needs 12 + 160 = 172 bytes. Checking
  // this once makes all the reads in the loop valid.
  if (count > kMaxSfntTables || 12 + count * 16 > program.size()) return std::nullopt;
  std::vector<SfntTable> tables;
  tables.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A record holds the tag at 0, a checksum at 4, which is not read, the offset at 8 and the
    // length at 12.
    const std::size_t record = 12 + i * 16;
    tables.push_back({std::string(reinterpret_cast<const char*>(program.data() + record), 4),
                      read_u32(program, record + 8), read_u32(program, record + 12)});
  }
  return tables;
}

// Letters and digits folded to lower case, a subset tag ("ABCDEF+") dropped.
std::string normalised(std::string_view name) {
  // Everything up to the first plus sign goes: "ABCDEF+Noto Sans-Bold" ends up as "notosansbold".
  if (const auto plus = name.find('+'); plus != std::string_view::npos) name.remove_prefix(plus + 1);
  std::string out;
  // The unsigned type matters: a negative char passed to isalnum or tolower would be undefined
  // behaviour for bytes above 0x7F.
  for (const unsigned char c : name)
    if (std::isalnum(c) != 0) out.push_back(static_cast<char>(std::tolower(c)));
  return out;
}

// The name table entries a reader can decode: Unicode and Windows names as
// UTF-16BE, Macintosh Roman names when they are ASCII.
std::optional<std::string> decode_name(const FT_SfntName& entry) {
  std::string out;
  // A view of memory that FreeType owns, valid only while the face lives; the decoded text is a
  // copy.
  const FontProgram bytes(entry.string, entry.string_len);
  const bool utf16 = entry.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                     (entry.platform_id == TT_PLATFORM_MICROSOFT &&
                      (entry.encoding_id == TT_MS_ID_UNICODE_CS || entry.encoding_id == TT_MS_ID_UCS_4 ||
                       entry.encoding_id == TT_MS_ID_SYMBOL_CS));
  if (utf16)
    return cos::utf16be_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (entry.platform_id == TT_PLATFORM_MACINTOSH && entry.encoding_id == TT_MAC_ID_ROMAN) {
    for (const auto b : bytes) {
      // Below 0x80 Mac Roman and UTF-8 agree, so the bytes can be copied unchanged. One higher
      // byte rejects the whole name instead of giving a garbled one.
      if (b >= 0x80) return std::nullopt;
      out.push_back(static_cast<char>(b));
    }
    return out;
  }
  return std::nullopt;
}

// The first decodable name of the id, English Windows names preferred.
std::optional<std::string> sfnt_name(FT_Face face, FT_UShort name_id) {
  // Each candidate gets a rank: 3 for US English Windows names, 2 for other Windows names, 1 for
  // the remaining platforms. Only a higher rank replaces the name found, so among equals the first
  // in table order stays.
  std::optional<std::string> found;
  int found_rank = 0;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName entry;
    if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != name_id) continue;
    auto text = decode_name(entry);
    if (!text) continue;
    // Names of nothing but spaces are passed over, others are trimmed at both ends. In "  Inter "
    // the first letter is at 2 and the last at 6, which keeps 5 characters.
    const auto first = text->find_first_not_of(' ');
    if (first == std::string::npos) continue;
    *text = text->substr(first, text->find_last_not_of(' ') - first + 1);
    const int rank = entry.platform_id == TT_PLATFORM_MICROSOFT
                         ? (entry.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 3 : 2)
                         : 1;
    if (rank > found_rank) {
      found = std::move(text);
      found_rank = rank;
    }
  }
  return found;
}

// Both sides are folded, so punctuation, spaces and case do not count: "apache.org/licenses" is
// searched as "apacheorglicenses". A needle without letters or digits would fold to nothing and
// match every text.
bool contains_folded(std::string_view haystack, std::string_view needle) {
  return normalised(haystack).find(normalised(needle)) != std::string::npos;
}

}  // namespace

// Collections, which start with ttcf, are not accepted here, and so FtFace::open refuses them too.
bool is_sfnt_program(FontProgram program) {
  if (program.size() < 4) return false;
  const std::uint32_t version = read_u32(program, 0);
  return version == 0x00010000 || version == 0x4F54544F /* OTTO */ || version == 0x74727565 /* true */;
}

namespace detail {

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // A code point takes at least one byte in UTF-8, so the byte count is enough room for valid
  // text.
  out.reserve(text.size());
  cos::for_each_code_point(text, [&out](char32_t c) { out.push_back(c); });
  return out;
}

// FreeType reads the program in place and does not copy it, so the bytes must stay alive and
// unchanged as long as the FtFace. Each FtFace owns a library as well as a face, and each failure
// path releases what was created before it.
std::optional<FtFace> FtFace::open(FontProgram program) {
  // FreeType would also open other font formats; the signature test limits it to sfnt programs.
  // FT_Long has 32 bits on some platforms, hence the size limit ahead of the cast below.
  if (!is_sfnt_program(program) ||
      program.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()))
    return std::nullopt;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return std::nullopt;
  }
  // load_outline and program_text_width divide by the units per em, so a face that gives zero is
  // refused here once for both.
  if (face->units_per_EM == 0) {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return std::nullopt;
  }
  return FtFace(library, face);
}

// The source is emptied so that its destructor does not release the same handles a second time.
FtFace::FtFace(FtFace&& other) noexcept : library_(other.library_), face_(other.face_) {
  other.library_ = nullptr;
  other.face_ = nullptr;
}

// Swapping hands the old handles to the other object, whose destructor releases them; assigning an
// object to itself changes nothing.
FtFace& FtFace::operator=(FtFace&& other) noexcept {
  std::swap(library_, other.library_);
  std::swap(face_, other.face_);
  return *this;
}

FtFace::~FtFace() {
  // The face belongs to the library, so it has to go first: FT_Done_FreeType also destroys the
  // library's remaining faces, and releasing one after that would be a double free. Both handles
  // are null after a move.
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool FtFace::has_char_map() const { return face_->num_charmaps > 0; }
// FreeType's count is signed; a negative one becomes 0, which makes load_outline reject every
// glyph number.
std::uint32_t FtFace::glyph_count() const {
  return static_cast<std::uint32_t>(std::max<FT_Long>(face_->num_glyphs, 0));
}
std::uint16_t FtFace::units_per_em() const { return face_->units_per_EM; }

// Gives 0 when no map knows the character. A Unicode map that lacks it does not end the search,
// since the symbol map is still tried.
std::uint32_t FtFace::glyph_index(char32_t ch) const {
  if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0)
    if (const FT_UInt glyph = FT_Get_Char_Index(face_, ch); glyph != 0) return glyph;
  // A symbol map keys its glyphs by code; most put them at U+F000 + code.
  if (FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL) == 0) {
    // For 'A' the symbol map is asked for 0x41 first and then for 0xF041. Characters from 0x100 up
    // get only the direct try, as the shifted range holds single-byte codes.
    if (const FT_UInt glyph = FT_Get_Char_Index(face_, ch); glyph != 0) return glyph;
    if (ch < 0x100)
      if (const FT_UInt glyph = FT_Get_Char_Index(face_, 0xF000 + ch); glyph != 0) return glyph;
  }
  return 0;
}

bool FtFace::has_unicode_map() const { return FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0; }

// Takes a character code from a string, not a Unicode character, so the Unicode map is never
// asked. Code 0x41 is looked up in the symbol map as 0xF041, then as 0x41, and last in the Mac
// Roman map; 0 means that none has it.
std::uint32_t FtFace::code_glyph(std::uint32_t code) const {
  if (code > 0xFF) return 0;
  if (FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL) == 0) {
    if (const FT_UInt glyph = FT_Get_Char_Index(face_, 0xF000 + code); glyph != 0) return glyph;
    if (const FT_UInt glyph = FT_Get_Char_Index(face_, code); glyph != 0) return glyph;
  }
  if (FT_Select_Charmap(face_, FT_ENCODING_APPLE_ROMAN) == 0)
    if (const FT_UInt glyph = FT_Get_Char_Index(face_, code); glyph != 0) return glyph;
  return 0;
}

namespace {

// Collects the flattened contours of an outline in font units.
struct Flattener {
  std::size_t max_contours;
  std::size_t max_points;
  std::vector<Contour> contours;
  std::size_t points = 0;
  // Tells a stop at a limit from an error of FreeType's own, since both make FT_Outline_Decompose
  // return nonzero.
  bool too_many = false;
  // The last point added. FreeType passes a curve's control and end points only, so the curve's
  // start is taken from here.
  Point pen;

  // Needs a contour begun by move_to, which FreeType calls at the start of each one. With
  // max_points 3 the fourth point is refused and sets too_many.
  bool add(Point p) {
    if (points >= max_points) {
      too_many = true;
      return false;
    }
    contours.back().push_back(p);
    ++points;
    pen = p;
    return true;
  }
  // The user pointer is the Flattener that load_outline gives to FT_Outline_Decompose.
  static Flattener& of(void* user) { return *static_cast<Flattener*>(user); }
  static Point point(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }

  static int move_to(const FT_Vector* to, void* user) {
    auto& self = of(user);
    if (self.contours.size() >= self.max_contours) {
      self.too_many = true;
      // A nonzero return from a callback makes FreeType stop the decomposition at once.
      return 1;
    }
    self.contours.emplace_back();
    return self.add(point(to)) ? 0 : 1;
  }
  static int line_to(const FT_Vector* to, void* user) { return of(user).add(point(to)) ? 0 : 1; }
  static int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& self = of(user);
    // The start is copied because add moves pen on while the loop still needs the old position.
    const Point p0 = self.pen, p1 = point(control), p2 = point(to);
    // Counting starts at 1 because the curve's start is already in the contour, and the last step
    // has t = 1, which lands on the end point. At t = 0.5 the three points weigh 0.25, 0.5 and
    // 0.25.
    for (int i = 1; i <= kCurveSegments; ++i) {
      const double t = static_cast<double>(i) / kCurveSegments, u = 1 - t;
      if (!self.add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                     u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y}))
        return 1;
    }
    return 0;
  }
  static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto& self = of(user);
    const Point p0 = self.pen, p1 = point(c1), p2 = point(c2), p3 = point(to);
    for (int i = 1; i <= kCurveSegments; ++i) {
      const double t = static_cast<double>(i) / kCurveSegments, u = 1 - t;
      // The four weights add up to 1 for every t; at t = 0.5 they are 0.125, 0.375, 0.375 and
      // 0.125.
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      if (!self.add({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y}))
        return 1;
    }
    return 0;
  }
};

}  // namespace

std::expected<GlyphOutline, OutlineFailure> load_outline(const FtFace& face, std::uint32_t glyph,
                                                         OutlineBounds bounds) {
  FT_Face ft = face.get();
  if (glyph >= face.glyph_count()) return std::unexpected(OutlineFailure::NoGlyph);
  // Unscaled loading gives coordinates and advances in font units, so no size has to be set on the
  // face first.
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return std::unexpected(OutlineFailure::NoGlyph);
  const double upem = face.units_per_em();
  GlyphOutline outline;
  // An advance of 1024 in a font with 2048 units per em becomes 0.5 em.
  outline.advance = static_cast<double>(ft->glyph->advance.x) / upem;
  // An advance outside the caller's bounds is reported as NoGlyph, the same as a glyph that does
  // not load.
  if (!std::isfinite(outline.advance) || outline.advance < 0 || outline.advance > bounds.max_advance_em ||
      (!bounds.zero_advance_allowed && outline.advance <= 0))
    return std::unexpected(OutlineFailure::NoGlyph);
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return outline;  // a space, or no outline at all

  Flattener flattener{.max_contours = bounds.max_contours, .max_points = bounds.max_points};
  // The two zeros are FreeType's shift and delta: coordinates reach the callbacks unchanged.
  static constexpr FT_Outline_Funcs funcs = {
      &Flattener::move_to, &Flattener::line_to, &Flattener::conic_to, &Flattener::cubic_to, 0, 0};
  const FT_Error error = FT_Outline_Decompose(&ft->glyph->outline, &funcs, &flattener);
  // A stop at a limit goes on past this line, to be reported as TooComplex after the loop.
  if (error != 0 && !flattener.too_many) return std::unexpected(OutlineFailure::NoGlyph);

  // Spans all contours, not one: the first point of the glyph sets the box and later ones only
  // widen it. Otherwise the box's default corners would count as part of the glyph.
  bool first = true;
  for (auto& contour : flattener.contours) {
    // The closing edge is implied: a last point on the first adds nothing.
    if (contour.size() > 1 && contour.back() == contour.front()) contour.pop_back();
    for (auto& p : contour) {
      p = {p.x / upem, p.y / upem};
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected(OutlineFailure::NoGlyph);
      if (first) outline.bbox = {p.x, p.y, p.x, p.y};
      first = false;
      outline.bbox = {std::min(outline.bbox.x0, p.x), std::min(outline.bbox.y0, p.y),
                      std::max(outline.bbox.x1, p.x), std::max(outline.bbox.y1, p.y)};
    }
  }
  // The contours gathered before the limit are dropped; a caller never gets part of a glyph.
  if (flattener.too_many) return std::unexpected(OutlineFailure::TooComplex);
  std::erase_if(flattener.contours, [](const Contour& c) { return c.empty(); });
  outline.contours = std::move(flattener.contours);
  return outline;
}

}  // namespace detail

// An empty text is covered by any program that opens. Line breaks need a glyph here like other
// characters, unlike in first_missing_char.
bool covers_text(FontProgram program, std::string_view text) {
  const auto face = detail::FtFace::open(program);
  if (!face) return false;
  for (const char32_t ch : detail::decode_utf8(text))
    if (face->glyph_index(ch) == 0) return false;
  return true;
}

// A program that cannot be opened lacks every character, so the first one that is not a line break
// is returned; a text without such a character gives none.
std::optional<char32_t> first_missing_char(FontProgram program, std::string_view text) {
  const auto face = detail::FtFace::open(program);
  for (const char32_t ch : detail::decode_utf8(text)) {
    if (ch == U'\n' || ch == U'\r') continue;
    if (!face || face->glyph_index(ch) == 0) return ch;
  }
  return std::nullopt;
}

// Adds up the plain advances without kerning. A sum of 3000 units at 1000 units per em and size 12
// gives 36. One character without a glyph leaves the whole text without a width.
std::optional<double> program_text_width(FontProgram program, std::string_view text, double size) {
  const auto face = detail::FtFace::open(program);
  if (!face) return std::nullopt;
  double units = 0;
  for (const char32_t ch : detail::decode_utf8(text)) {
    const auto glyph = face->glyph_index(ch);
    if (glyph == 0) return std::nullopt;
    FT_Fixed advance = 0;
    // With FT_LOAD_NO_SCALE the advance comes in font units, not in the 16.16 fixed point of
    // scaled advances, so it can be summed as it is.
    if (FT_Get_Advance(face->get(), glyph, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
    units += static_cast<double>(advance);
  }
  return units / face->units_per_em() * size;
}

std::expected<FamilyName, std::string> family_name(FontProgram program) {
  const auto face = detail::FtFace::open(program);
  if (!face) return std::unexpected(std::string(msg::kNoFamilyName));
  // The typographic family (name 16) groups all weights under one name; the
  // legacy family (name 1) may carry the weight ("Inter SemiBold").
  auto name = sfnt_name(face->get(), TT_NAME_ID_TYPOGRAPHIC_FAMILY);
  if (!name) name = sfnt_name(face->get(), TT_NAME_ID_FONT_FAMILY);
  if (!name) return std::unexpected(std::string(msg::kNoFamilyName));
  // Both fields start as the same name and the second loses its spaces: "Noto Sans" and
  // "NotoSans".
  FamilyName out{*name, *name};
  std::erase(out.without_spaces, ' ');
  return out;
}

// The first failed check decides the message. The directory checks come before FreeType so that a
// refusal can name its cause, such as the table that is absent, and not just say that the font is
// unreadable.
std::expected<void, std::string> check_embeddable(FontProgram program) {
  // Must come before sfnt_tables, which would refuse a collection as not being a TrueType or
  // OpenType font.
  if (program.size() >= 4 && read_u32(program, 0) == 0x74746366 /* ttcf */)
    return std::unexpected(std::string(msg::kCollection));
  const auto tables = sfnt_tables(program);
  if (!tables) return std::unexpected(std::string(msg::kNotSfnt));
  // FreeType reads tables when they are first needed, so a program cut
  // short may open well and fail only when it is written out.
  for (const auto& table : *tables)
    if (table.offset + table.length > program.size()) return std::unexpected(msg::cut_table(table.tag));
  const auto has = [&](std::string_view tag) {
    return std::ranges::find(*tables, tag, &SfntTable::tag) != tables->end();
  };
  if (has("fvar") || has("gvar") || has("CFF2")) return std::unexpected(std::string(msg::kVariable));
  for (const std::string_view tag : {"head", "hhea", "hmtx", "maxp", "cmap"})
    if (!has(tag)) return std::unexpected(msg::missing_table(tag));
  // TrueType outlines need both tables, as loca says where each glyph lies in glyf. Tags are
  // compared exactly, so "CFF " keeps its padding space.
  if (!(has("glyf") && has("loca")) && !has("CFF ")) return std::unexpected(std::string(msg::kNoOutlines));
  const auto face = detail::FtFace::open(program);
  if (!face) return std::unexpected(std::string(msg::kUnreadable));
  if (face->get()->num_faces != 1) return std::unexpected(std::string(msg::kCollection));
  if (FT_HAS_MULTIPLE_MASTERS(face->get())) return std::unexpected(std::string(msg::kVariable));
  // A font that states no embedding flags gives 0 here and passes both licence tests.
  const FT_UShort fs_type = FT_Get_FSType_Flags(face->get());
  // Bits 0-3 of fsType: a restricted licence (2) wins over the others,
  // which all allow embedding for display.
  if ((fs_type & 0x000F) == FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING)
    return std::unexpected(std::string(msg::kRestricted));
  // This flag lies outside the low four bits, so it needs a test of its own.
  if ((fs_type & FT_FSTYPE_BITMAP_EMBEDDING_ONLY) != 0) return std::unexpected(std::string(msg::kBitmapOnly));
  return {};
}

// A returned text is the reason for refusal; none means that the program may be offered.
std::optional<std::string> asset_policy(FontProgram program) {
  // Licences whose texts or addresses a program's name table may quote.
  static constexpr std::array<std::string_view, 6> kAcceptedLicences = {
      "SIL Open Font License", "scripts.sil.org/OFL", "openfontlicense.org",
      "Apache License",        "apache.org/licenses", "Ubuntu Font Licence"};
  // Families and makers whose programs are never offered, whatever their
  // name table claims: commercial designs whose names are trademarks, and a
  // foundry that publishes no openly licensed fonts. (Monotype is not here:
  // it made the Noto fonts, which are under the Open Font License.)
  static constexpr std::array<std::string_view, 6> kExcludedFamilies = {
      "Arial", "Helvetica", "Times New Roman", "Calibri", "Segoe UI", "Verdana"};
  static constexpr std::array<std::string_view, 1> kExcludedMakers = {"Linotype"};

  const auto face = detail::FtFace::open(program);
  if (!face) return std::string(msg::kNotSfnt);
  // Either entry may name the licence, so both are searched as one text. A program with neither
  // leaves a single space, which matches nothing and is refused.
  const auto licence = sfnt_name(face->get(), TT_NAME_ID_LICENSE).value_or("") + " " +
                       sfnt_name(face->get(), TT_NAME_ID_LICENSE_URL).value_or("");
  if (std::ranges::none_of(kAcceptedLicences,
                           [&](auto accepted) { return contains_folded(licence, accepted); }))
    return std::string(msg::kNoLicence);
  // The whole folded family name has to equal an excluded one, while for the maker below it is
  // enough to contain it.
  const auto family = family_name(program);
  if (family)
    for (const auto excluded : kExcludedFamilies)
      if (normalised(family->name) == normalised(excluded)) return msg::excluded_family(family->name);
  const auto maker = sfnt_name(face->get(), TT_NAME_ID_MANUFACTURER).value_or("");
  for (const auto excluded : kExcludedMakers)
    if (!maker.empty() && contains_folded(maker, excluded)) return msg::excluded_maker(maker);
  return std::nullopt;
}

namespace {
// A row matches by its name alone or by name and style together: one named "Inter" with style
// "Bold" is found by "Inter", "Inter Bold" and "ABCDEF+Inter-Bold". Matches are copied out in
// table order.
template <typename Row, typename Name, typename Style>
std::vector<Row> matching_rows(std::span<const Row> rows, std::string_view wanted, Name name, Style style) {
  std::vector<Row> out;
  const auto key = normalised(wanted);
  // A wanted name without letters or digits would otherwise match rows whose own names fold to
  // nothing.
  if (key.empty()) return out;
  for (const auto& row : rows)
    if (normalised(name(row)) == key || normalised(fmt::format("{} {}", name(row), style(row))) == key)
      out.push_back(row);
  return out;
}
}  // namespace

// While the table is empty, every name gives an empty result.
std::vector<ApprovedFontAsset> approved_font_assets(std::string_view font_name) {
  // The approved assets of this configuration: none.
  static constexpr std::span<const ApprovedFontAsset> kApproved{};
  return matching_rows(
      kApproved, font_name, [](const ApprovedFontAsset& a) { return a.name; },
      [](const ApprovedFontAsset& a) { return a.style; });
}

// Matches as approved_font_assets does, with the family in place of the asset's name.
std::vector<BuiltinFace> catalogue_faces(std::string_view name) {
  // The build-time face catalogue of this configuration: empty.
  static constexpr std::span<const BuiltinFace> kCatalogue{};
  return matching_rows(
      kCatalogue, name, [](const BuiltinFace& f) { return f.family; },
      [](const BuiltinFace& f) { return f.style; });
}

}  // namespace vexa::fonts
