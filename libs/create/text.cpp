// Plain text as PDF pages: reading text files in the encodings they are
// commonly saved in, and laying text out in Helvetica, one column per page.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "cos/utf8.hpp"
#include "create/create.hpp"
#include "create/messages.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"
#include "fonts/wrap.hpp"

namespace vexa::create {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ---- Decoding ----

// UTF-16 in either byte order, as the WHATWG Encoding Standard decodes it: a
// lone surrogate, or an odd byte at the end, becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char32_t> lead;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const char32_t unit = big_endian ? (char32_t{b0} << 8 | b1) : (char32_t{b1} << 8 | b0);
    if (lead) {
      const char32_t first = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        cos::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      cos::append_utf8(out, kReplacement);  // the unit is read again below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      cos::append_utf8(out, kReplacement);
    } else {
      cos::append_utf8(out, unit);
    }
  }
  if (lead || i < bytes.size()) cos::append_utf8(out, kReplacement);
  return out;
}

// The characters of the bytes 0x80..0xFF of windows-1252, as the WHATWG
// index has them (the five bytes the code page leaves unused decode to the
// C1 control of the same value).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// windows-1254 is windows-1252 with Ž ž given up at 0x8E and 0x9E and six
// Latin-1 letters replaced by the Turkish ones.
char32_t windows_1254(unsigned char byte) {
  switch (byte) {
    case 0x8E:
    case 0x9E:
      return byte;
    case 0xD0:
      return 0x011E;  // Ğ
    case 0xDD:
      return 0x0130;  // İ
    case 0xDE:
      return 0x015E;  // Ş
    case 0xF0:
      return 0x011F;  // ğ
    case 0xFD:
      return 0x0131;  // ı
    case 0xFE:
      return 0x015F;  // ş
    default:
      return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
  }
}

char32_t windows_1252(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// Turkish text is told from Western European text by its own letters being
// present and the acute-accented vowels, which windows-1254 lacks, absent.
bool looks_turkish(std::string_view bytes) {
  constexpr std::string_view kTurkish = "\xD0\xDD\xDE\xF0\xFD\xFE";
  constexpr std::string_view kAcute = "\xC1\xCD\xD3\xDA\xE1\xED\xF3\xFA";
  return bytes.find_first_of(kTurkish) != std::string_view::npos &&
         bytes.find_first_of(kAcute) == std::string_view::npos;
}

std::string decode_single_byte(std::string_view bytes) {
  const bool turkish = looks_turkish(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    cos::append_utf8(out, turkish ? windows_1254(byte) : windows_1252(byte));
  }
  return out;
}

// ---- Drawable characters ----

// Whether Helvetica with WinAnsiEncoding can show the character; the line
// and page breaks and the tab are handled by the layout.
bool drawable(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || fonts::win_ansi_byte(c).has_value();
}

// ---- Layout ----

constexpr double kDefaultFontSize = 11;
constexpr double kMinFontSize = 4;
constexpr double kMaxFontSize = 72;
constexpr double kMargin = 72;
constexpr double kMinWrapWidth = 36;
constexpr double kLeadingFactor = 1.25;
constexpr std::string_view kTabSpaces = "    ";

struct Layout {
  double font_size;
  double leading;
  double wrap_width;
  std::uint64_t lines_per_page;
  double first_baseline;
};

Layout layout_for(double width, double height, double font_size) {
  Layout l;
  l.font_size = std::isfinite(font_size) && font_size > 0 ? std::clamp(font_size, kMinFontSize, kMaxFontSize)
                                                          : kDefaultFontSize;
  l.leading = kLeadingFactor * l.font_size;
  l.wrap_width = std::max(width - 2 * kMargin, kMinWrapWidth);
  const double lines = std::floor((height - 2 * kMargin) / l.leading);
  l.lines_per_page = lines >= 1 ? static_cast<std::uint64_t>(lines) : 1;
  l.first_baseline = height - kMargin - l.font_size;
  return l;
}

// CR LF pairs become line feeds, tabs four spaces.
std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\t') {
      out += kTabSpaces;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string page_content(const Layout& l, const std::vector<std::string_view>& lines) {
  std::string out = fmt::format("BT /F1 {} Tf {:.3f} TL {} {:.3f} Td\n", l.font_size, l.leading,
                                static_cast<int>(kMargin), l.first_baseline);
  for (const std::string_view line : lines) {
    out += fonts::pdf_literal_string(fonts::encode_win_ansi(line));
    out += " Tj T*\n";
  }
  out += "ET\n";
  return out;
}

}  // namespace

std::string decode_text_file(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return cos::utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (cos::is_valid_utf8(bytes)) return std::string(bytes);
  return decode_single_byte(bytes);
}

std::vector<std::string> text_lines(std::string_view text, double font_size, double wrap_width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\f', start);
    auto piece =
        fonts::wrap_helvetica_lines(text.substr(start, end - start), font_size, wrap_width, fonts::Spaces::Keep);
    std::move(piece.begin(), piece.end(), std::back_inserter(lines));
    if (end == std::string_view::npos) break;
    lines.emplace_back(kPageBreak);
    start = end + 1;
  }
  return lines;
}

std::expected<cos::Document, CreateError> layout_text(std::string_view title, std::string_view text,
                                                      double width, double height, double font_size) {
  // A page side that is not a number, or none a PDF page can have, would
  // give a file no reader accepts.
  if (!valid_page_side(width) || !valid_page_side(height)) {
    return std::unexpected(CreateError::message(std::string(messages::kInvalidPageSize)));
  }
  const Layout l = layout_for(width, height, font_size);
  const std::vector<std::string> lines = text_lines(normalise(text), l.font_size, l.wrap_width);

  std::vector<std::vector<std::string_view>> pages(1);
  for (const std::string& line : lines) {
    if (line == kPageBreak) {
      pages.emplace_back();
    } else if (pages.back().size() < l.lines_per_page) {
      pages.back().push_back(line);
    } else {
      pages.push_back({line});
    }
  }

  cos::Document document = cos::Document::create();
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name("Helvetica"));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  const cos::ObjectId font_id = document.add_dictionary(std::move(font));

  auto tree = open_page_tree(document);
  if (!tree) return std::unexpected(tree.error());
  for (const auto& page : pages) {
    cos::Dictionary fonts;
    fonts.set("F1", cos::Object::reference(font_id));
    cos::Dictionary resources;
    resources.set("Font", cos::Object::dictionary(std::move(fonts)));
    const std::string content = page_content(l, page);
    add_page(*tree, document, std::move(resources), cos::as_bytes(content), width, height);
  }
  if (auto closed = close_page_tree(document, *tree); !closed) return std::unexpected(closed.error());
  write_info(document, title);
  return document;
}

std::expected<cos::Document, CreateError> text_document(std::string_view title, std::string_view text,
                                                        double width, double height, double font_size) {
  std::uint64_t line = 1;
  std::optional<char32_t> refused;
  for (std::size_t i = 0; i < text.size() && !refused;) {
    char32_t c;
    bool valid;
    i += cos::decode_utf8(text, i, c, valid);
    if (c == U'\n') {
      ++line;
    } else if (!drawable(c)) {
      refused = c;
    }
  }
  if (refused) {
    return std::unexpected(CreateError::message(
        fonts::format_char_escaped(fmt::format(fmt::runtime(messages::kTextLine), line), *refused)));
  }
  return layout_text(title, text, width, height, font_size);
}

std::expected<std::pair<cos::Document, std::uint64_t>, CreateError> text_to_pdf(std::string_view title,
                                                                                std::string_view text,
                                                                                double width, double height,
                                                                                double font_size) {
  std::string copied;
  copied.reserve(text.size());
  std::uint64_t replaced = 0;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (drawable(c)) {
      cos::append_utf8(copied, c);
    } else {
      fmt::format_to(std::back_inserter(copied), "[U+{:04X}]", static_cast<std::uint32_t>(c));
      if (replaced != std::numeric_limits<std::uint64_t>::max()) ++replaced;
    }
  });
  if (replaced != 0) copied = fmt::format("{}\n\n{}", messages::kReplacedNotice, copied);
  auto document = layout_text(title, copied, width, height, font_size);
  if (!document) return std::unexpected(document.error());
  return std::pair{std::move(*document), replaced};
}

}  // namespace vexa::create
