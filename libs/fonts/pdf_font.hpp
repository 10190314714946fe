// Fonts as a page uses them: a font dictionary read into codes, widths and
// Unicode text. Reading never fails; what cannot be read takes defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "fonts/cmap.hpp"
#include "fonts/cmap_resources.hpp"
#include "fonts/standard14.hpp"

namespace vexa::fonts {

enum class FontKind : std::uint8_t { Simple, Type3, Composite };

// CIDs first..last advance `width` (glyph space, thousandths of an em).
struct CidWidth {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  double width = 0;
};

// Most items read from a /W array and most width ranges kept from it.
inline constexpr std::size_t kMaxWidthItems = 262'144;
// Most characters of an embedded program's character map read back for a
// composite font without /ToUnicode.
inline constexpr std::size_t kMaxProgramMapChars = 131'072;
// Most items read from a /Differences array.
inline constexpr std::size_t kMaxDifferencesItems = 4'096;
// Most entries read from a /Widths array (a simple font has 256 codes).
inline constexpr std::size_t kMaxSimpleWidths = 256;

// Text -> code for encoding new text in a font: the inverse of its Unicode
// map and encoding, with the length in characters of the longest text.
struct TextCodes {
  std::unordered_map<std::string, std::uint32_t> codes;
  std::size_t longest = 1;
};

// The text-to-code table of one font, built on first use and kept, so that
// encoding text word by word does not invert the font's maps every time.
// A copy starts empty (the copy may be changed before it encodes), and so
// does a font assigned to.
class TextCodesCache {
 public:
  TextCodesCache() = default;
  TextCodesCache(const TextCodesCache&) {}
  TextCodesCache& operator=(const TextCodesCache&) {
    const std::lock_guard lock(mutex_);
    codes_.reset();
    return *this;
  }
  template <class Build>
  std::shared_ptr<const TextCodes> get(Build&& build) const {
    const std::lock_guard lock(mutex_);
    if (!codes_) codes_ = std::make_shared<const TextCodes>(build());
    return codes_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const TextCodes> codes_;
};

struct PdfFont {
  // The BaseFont, or for a Type 3 font the FontName of its descriptor; a
  // subset prefix ("ABCDEF+") included.
  std::string name;
  FontKind kind = FontKind::Simple;
  // The name holds bold, black, heavy, semibold or demi.
  bool bold = false;
  // The name holds italic, oblique or slanted.
  bool italic = false;
  // Text in this font needs Indic reordering: maps_indic_text, or the font
  // is of a legacy (non-Unicode) Hindi family.
  bool indic = false;
  // A simple font other than Type 3, not a standard font, without a
  // descriptor or with one that is not symbolic and embeds no program: a
  // viewer draws it with a substitute.
  bool substituted = false;
  // The font's Unicode maps give characters of U+0900..U+0D7F.
  bool maps_indic_text = false;
  // A simple font whose codes are WinAnsiEncoding bytes.
  bool win_ansi_codes = false;
  // Per unit font size.
  double ascent = 0.9;
  double descent = -0.25;

  // Widths of a simple or Type 3 font, in glyph space.
  std::uint32_t first_char = 0;
  std::vector<std::optional<double>> widths;
  double missing_width = 0;
  // The standard font whose metrics give the widths when /Widths is absent.
  std::optional<Standard14> standard;
  // Glyph space to text space (0.001, or a Type 3 font's matrix).
  double font_matrix_scale = 0.001;

  // Composite fonts: codespaces, code -> CID, widths by CID.
  std::vector<CodespaceRange> codespaces;
  std::vector<CidRange> cids;
  bool identity = true;
  bool vertical = false;
  std::optional<UnicodeEncodingForm> unicode_codes;
  double default_width = 1000;
  std::vector<CidWidth> cid_widths;  // sorted by first

  // The Unicode map of /ToUnicode, and code -> text from the simple
  // encoding (256 entries for simple and Type 3 fonts, else empty).
  UnicodeMap unicode;
  std::vector<std::string> encoding_text;
  // Codes never written for text (ascending): a ligature code whose glyph
  // the embedded subset lacks, whose letters are written apart instead.
  // Set before the first encode_text.
  std::vector<std::uint32_t> unwritten_codes;
  // A composite font without /ToUnicode over an embedded TrueType program:
  // CID -> text through the CIDToGIDMap and the program's Unicode
  // character map, read back.
  std::unordered_map<std::uint32_t, std::string> program_text;
  // CID -> text of the Adobe collection the font's CIDs belong to: named by
  // the descendant's CIDSystemInfo, a predefined CJK encoding, or the
  // usecmap of its ToUnicode map.
  std::shared_ptr<const CollectionText> collection_text;
  // Built from the fields above by the first encode_text; a font is not
  // changed once it has encoded text.
  TextCodesCache text_codes;

  // Helvetica with the WinAnsi widths, missing width 500, font matrix
  // scale 0.001, ascent 0.9 and descent -0.25.
  static PdfFont fallback_helvetica();

  // The character codes of a string operand with their byte lengths: by
  // the codespace ranges for composite fonts, one byte each otherwise.
  static std::vector<CodeUnit> split_codes(const PdfFont& font, cos::BytesView bytes);
  // The code's horizontal advance in text space per unit font size.
  static double code_width(const PdfFont& font, std::uint32_t code);
  // The font's codes for a UTF-8 text, or none when some character has no
  // code; an empty text gives empty codes.
  static std::optional<cos::Bytes> encode_text(const PdfFont& font, std::string_view text);
  // The Unicode text (UTF-8) of a string operand: each code through the
  // ToUnicode map, else the encoding; codes without either give nothing.
  static std::string decode_text(const PdfFont& font, cos::BytesView bytes);

  // The text of one code, or none.
  std::optional<std::string> code_text(std::uint32_t code) const;
  // The CID of a composite font's code.
  std::uint32_t cid_of(std::uint32_t code) const;
};

// The dictionary of a standard Type 1 font with WinAnsiEncoding: Type Font,
// Subtype Type1, BaseFont, Encoding WinAnsiEncoding, in that order.
cos::Dictionary standard_font_dictionary(std::string_view base_font);

// The entries of a font dictionary that say how its codes read, as raw
// values: what a reader of the font's objects outside the document model
// (the page reading's interpreter) hands over. Read as load_font reads the
// same entries.
struct FontParts {
  bool composite = false;
  // /Encoding of a Type 0 font: a predefined CMap's name, or the decoded
  // data of an embedded CMap with its /UseCMap name.
  std::optional<std::string> encoding_name;
  std::optional<cos::Bytes> encoding_cmap;
  std::optional<std::string> encoding_parent;
  // The decoded /ToUnicode data.
  std::optional<cos::Bytes> to_unicode;
  // The descendant font's CIDSystemInfo.
  std::string registry;
  std::string ordering;
};
PdfFont font_from_parts(const FontParts& parts);

namespace pdf {

// Reads a font dictionary (simple, Type 3 or Type 0).
PdfFont load_font(const cos::Document& document, const cos::Dictionary& font);

}  // namespace pdf
}  // namespace vexa::fonts
