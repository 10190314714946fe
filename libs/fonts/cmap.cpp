/*
 * Reads CMap programs into tables and uses such tables to cut strings into codes and to turn codes
 * into text. parse_cmap runs a Reader, which pulls tokens from Tokens and hands each "begin..."
 * section to a method of its own. Malformed entries are skipped or end their section, and size
 * caps set a flag, so no error is returned. UnicodeMap::lookup relies on index_ranges having run
 * after the last change to the ranges, which Reader does as its last step. predefined_cmap builds
 * codespaces from a name alone, and split_by_codespaces applies codespaces from either source.
 */
#include "fonts/cmap.hpp"

#include <algorithm>
#include <charconv>
#include <queue>
#include <utility>

#include "cos/parser.hpp"
#include "cos/utf8.hpp"
#include "fonts/encodings.hpp"

namespace vexa::fonts {
namespace {

namespace parser = cos::parser;

// One token of CMap syntax.
struct Token {
  // Other stands for syntax the Reader has no use for, such as "<<" and braces; ">>" arrives as
  // two of them.
  enum class Type : std::uint8_t { End, String, Name, Number, Keyword, ArrayOpen, ArrayClose, Other };
  Type type = Type::End;
  std::string text;  // String bytes, Name bytes or Keyword text
  std::int64_t number = 0;
};

// Cuts the input into tokens and never reports an error. Once the input is used up, each further
// call gives End, which the loops of Reader rely on to stop.
class Tokens {
 public:
  explicit Tokens(cos::BytesView bytes) : lx_(bytes) {}

  Token next() {
    for (;;) {
      parser::skip_space(lx_);
      if (lx_.at_end()) return {};
      const std::uint8_t c = lx_.peek();
      Token t;
      if (c == '<') {
        ++lx_.position;
        // "<<" has to be told apart first, or a dictionary would be read as a hex string.
        if (!lx_.at_end() && lx_.peek() == '<') {
          ++lx_.position;
          t.type = Token::Type::Other;
          return t;
        }
        t.type = Token::Type::String;
        t.text = hex_string();
        return t;
      }
      if (c == '(') {
        ++lx_.position;
        auto s = parser::read_literal_string(lx_);
        if (!s) {
          // After a literal string that cannot be read there is no known place to go on, so the
          // rest is given up and later calls give End too.
          lx_.position = lx_.length;
          return {};
        }
        t.type = Token::Type::String;
        t.text = std::move(*s);
        return t;
      }
      if (c == '/') {
        ++lx_.position;
        t.type = Token::Type::Name;
        t.text = parser::read_name(lx_);
        return t;
      }
      if (c == '[' || c == ']') {
        ++lx_.position;
        t.type = c == '[' ? Token::Type::ArrayOpen : Token::Type::ArrayClose;
        return t;
      }
      if (parser::is_delimiter(c)) {  // > ) { }
        ++lx_.position;
        t.type = Token::Type::Other;
        return t;
      }
      std::string_view word = parser::read_token(lx_);
      if (word.empty()) {
        // An empty word would leave the position where it was; stepping over one byte keeps the
        // loop moving.
        ++lx_.position;
        continue;
      }
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
      // Only a word that is a number to its last character counts: "12" is a Number, while "1.5"
      // and values beyond 64 bits become Keywords.
      if (ec == std::errc() && end == word.data() + word.size()) {
        t.type = Token::Type::Number;
        t.number = value;
      } else {
        t.type = Token::Type::Keyword;
        t.text = word;
      }
      return t;
    }
  }

 private:
  // After "<": hex digits up to ">", white space ignored, an odd last digit
  // followed by 0; other bytes end the string.
  std::string hex_string() {
    std::string out;
    int high = -1;
    while (!lx_.at_end()) {
      const std::uint8_t c = lx_.peek();
      // The byte is taken before it is judged, so the one that ends the string is not seen again
      // by next().
      ++lx_.position;
      if (c == '>') break;
      int v;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      else if (parser::is_space(c))
        continue;
      else
        break;
      if (high < 0) {
        high = v;
      } else {
        out.push_back(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    return out;
  }

  parser::Lexer lx_;
};

// The big-endian value of at most four bytes; none for an empty string or
// one longer than four bytes.
std::optional<std::uint32_t> code_of(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::nullopt;
  std::uint32_t v = 0;
  // The length is lost here: <41> and <0041> both give 0x41. codespaces() therefore stores the
  // byte count beside the values.
  for (unsigned char b : bytes) v = (v << 8) | b;
  return v;
}

// Bounds the text that one entry can hold.
std::string cut_destination(std::string bytes) {
  if (bytes.size() > kMaxDestinationBytes) bytes.resize(kMaxDestinationBytes);
  return bytes;
}

// Good for a single run(), which moves the collected data out.
class Reader {
 public:
  explicit Reader(cos::BytesView bytes)
      : tokens_(bytes.first(std::min<std::size_t>(bytes.size(), kMaxCMapBytes))) {
    data_.capped = bytes.size() > kMaxCMapBytes;
  }

  CMapData run() {
    // CMap operands come before their operator, so "/Name usecmap" and "/WMode 1" are recognised
    // by the token before. Tokens read inside a section do not pass through here.
    Token previous;
    for (Token t = tokens_.next(); t.type != Token::Type::End && !stopped_; t = tokens_.next()) {
      if (t.type == Token::Type::Keyword) {
        if (t.text == "begincodespacerange")
          codespaces();
        else if (t.text == "beginbfchar")
          bfchar();
        else if (t.text == "beginbfrange")
          bfrange();
        else if (t.text == "begincidchar")
          cidchar();
        else if (t.text == "begincidrange")
          cidrange();
        else if (t.text == "usecmap" && previous.type == Token::Type::Name)
          data_.use_cmap = previous.text;
      } else if (t.type == Token::Type::Number && previous.type == Token::Type::Name &&
                 previous.text == "WMode") {
        // Any number other than 1 gives 0, and a later WMode replaces an earlier one.
        data_.wmode = t.number == 1 ? 1 : 0;
      }
      previous = std::move(t);
    }
    // Also done after a stop at the cap, so that lookup works on the entries read so far.
    data_.unicode.index_ranges();
    return std::move(data_);
  }

 private:
  // Counts one entry; false (and the reading stops) past the cap.
  bool count_entry() {
    if (++entries_ > kMaxCMapEntries) {
      data_.capped = true;
      stopped_ = true;
      return false;
    }
    return true;
  }

  // Any "end..." or "begin..." keyword closes the section, so a wrong or absent end keyword does
  // not turn what follows into entries.
  bool is_end(const Token& t, std::string_view keyword) {
    if (t.type == Token::Type::End) return true;
    return t.type == Token::Type::Keyword &&
           (t.text == keyword || t.text.starts_with("end") || t.text.starts_with("begin"));
  }

  void codespaces() {
    for (;;) {
      Token lo = tokens_.next();
      if (is_end(lo, "endcodespacerange") || lo.type != Token::Type::String) return;
      Token hi = tokens_.next();
      if (hi.type != Token::Type::String) return;
      auto l = code_of(lo.text), h = code_of(hi.text);
      // A range matches codes of one length only, so both ends must have it. Both strings are
      // already read, so skipping keeps the pairs in step.
      if (!l || !h || lo.text.size() != hi.text.size()) continue;
      if (data_.codespaces.size() >= kMaxCodespaceRanges) {
        data_.capped = true;
        continue;
      }
      data_.codespaces.push_back({*l, *h, static_cast<std::uint8_t>(lo.text.size())});
    }
  }

  void bfchar() {
    for (;;) {
      Token src = tokens_.next();
      if (is_end(src, "endbfchar") || src.type != Token::Type::String) return;
      Token dst = tokens_.next();
      auto code = code_of(src.text);
      std::string text;
      if (dst.type == Token::Type::String) {
        // Converted at once, as a single code has a fixed text; bfrange keeps the UTF-16 bytes
        // because the last unit still changes with the code.
        text = cos::utf16be_to_utf8(cut_destination(std::move(dst.text)));
      } else if (dst.type == Token::Type::Name) {
        text = glyph_text(dst.text);
      } else {
        return;
      }
      // A code that cannot be used is skipped without being counted. stopped_ tells that case from
      // the cap, which ends the section.
      if (!code || !count_entry()) {
        if (stopped_) return;
        continue;
      }
      add_single(*code, std::move(text));
    }
  }

  void bfrange() {
    for (;;) {
      Token lo = tokens_.next();
      if (is_end(lo, "endbfrange") || lo.type != Token::Type::String) return;
      Token hi = tokens_.next();
      if (hi.type != Token::Type::String) return;
      Token dst = tokens_.next();
      auto first = code_of(lo.text), last = code_of(hi.text);
      const bool usable = first && last && *first <= *last;
      if (dst.type == Token::Type::String) {
        if (!usable) continue;
        if (!count_entry()) return;
        // Counts as one entry however many codes it spans; the text of each code is worked out at
        // lookup.
        data_.unicode.ranges.push_back(
            {*first, *last, cut_destination(std::move(dst.text)), next_position_++});
      } else if (dst.type == Token::Type::ArrayOpen) {
        // One destination per code, from first on.
        std::uint64_t code = usable ? *first : 0;
        for (Token item = tokens_.next(); item.type != Token::Type::ArrayClose; item = tokens_.next()) {
          if (item.type == Token::Type::End) return;
          // Surplus items are read and dropped so that the reading goes on after the "]". code has
          // 64 bits, so with *last at 0xFFFFFFFF it moves past the end instead of wrapping to 0.
          if (!usable || code > *last) continue;
          if (!count_entry()) return;
          if (item.type == Token::Type::String) {
            add_single(static_cast<std::uint32_t>(code),
                       cos::utf16be_to_utf8(cut_destination(std::move(item.text))));
          } else if (item.type == Token::Type::Name) {
            add_single(static_cast<std::uint32_t>(code), glyph_text(item.text));
          }
          // An item that is neither string nor name still uses up its code: in <20> <22> [<0041> 5
          // <0043>] the code 0x21 gets nothing and 0x22 gets "C".
          ++code;
        }
      } else {
        return;
      }
    }
  }

  void cidchar() {
    for (;;) {
      Token src = tokens_.next();
      if (is_end(src, "endcidchar") || src.type != Token::Type::String) return;
      Token cid = tokens_.next();
      if (cid.type != Token::Type::Number) return;
      auto code = code_of(src.text);
      // The number is signed and 64 bits wide; the check must come before the cast, which would
      // cut it silently.
      if (!code || cid.number < 0 || cid.number > UINT32_MAX) continue;
      if (!count_entry()) return;
      // Stored as a range of one code, so cids has a single form for both kinds of section.
      data_.cids.push_back({*code, *code, static_cast<std::uint32_t>(cid.number)});
    }
  }

  void cidrange() {
    for (;;) {
      Token lo = tokens_.next();
      if (is_end(lo, "endcidrange") || lo.type != Token::Type::String) return;
      Token hi = tokens_.next();
      Token cid = tokens_.next();
      if (hi.type != Token::Type::String || cid.type != Token::Type::Number) return;
      auto first = code_of(lo.text), last = code_of(hi.text);
      if (!first || !last || *first > *last || cid.number < 0 || cid.number > UINT32_MAX) continue;
      if (!count_entry()) return;
      data_.cids.push_back({*first, *last, static_cast<std::uint32_t>(cid.number)});
    }
  }

  // The text of a glyph-name destination (old ToUnicode maps write names).
  static std::string glyph_text(std::string_view name) { return glyph_name_text(name); }

  // A repeated code replaces the earlier text and takes the newer position.
  void add_single(std::uint32_t code, std::string text) {
    data_.unicode.single_codes.insert(code);
    data_.unicode.singles[code] = ToUnicodeEntry{std::move(text), next_position_++};
  }

  Tokens tokens_;
  CMapData data_;
  std::size_t entries_ = 0;
  // Numbers singles and ranges in one common order, which is how lookup finds the later of two
  // definitions.
  std::uint32_t next_position_ = 0;
  bool stopped_ = false;
};

}  // namespace

// Compares byte by byte, not as one number: 0x8230 lies between 0x8140 and 0x9FFC, yet it is
// outside that range because its second byte 0x30 is below 0x40.
bool CodespaceRange::contains(std::uint32_t code, std::uint8_t length) const {
  if (length != bytes) return false;
  for (int i = 0; i < length; ++i) {
    const int shift = 8 * (length - 1 - i);
    const std::uint32_t b = (code >> shift) & 0xFF;
    if (b < ((low >> shift) & 0xFF) || b > ((high >> shift) & 0xFF)) return false;
  }
  return true;
}

// Gives the index of the latest range holding the code, or kNoRange. It reads only what
// index_ranges built, so ranges added since then are not seen.
std::uint32_t UnicodeMap::covering_range(std::uint32_t code) const {
  if (code <= 0xFFFF) return code < range_by_code.size() ? range_by_code[code] : kNoRange;
  // Finds the first boundary past the code; the one before it tells the state at the code. Nothing
  // before the first boundary is covered.
  auto it = std::upper_bound(boundaries.begin(), boundaries.end(), code,
                             [](std::uint32_t c, const RangeBoundary& b) { return c < b.code; });
  if (it == boundaries.begin()) return kNoRange;
  --it;
  return it->opens ? it->range : kNoRange;
}

std::optional<std::string> UnicodeMap::lookup(std::uint32_t code) const {
  const ToUnicodeEntry* single = nullptr;
  if (auto it = singles.find(code); it != singles.end()) single = &it->second;
  const std::uint32_t r = ranges.empty() ? kNoRange : covering_range(code);
  // The later definition wins: a range over 0x40 to 0x50 written after a single 0x41 decides the
  // text of 0x41, and written before it does not. An empty single text is returned as an empty
  // string, not as none.
  if (r != kNoRange && (!single || ranges[r].position > single->position)) {
    return tounicode_range_text(ranges[r], code);
  }
  if (single) return single->text;
  return std::nullopt;
}

// A sweep over the range ends: at each boundary the covering range is the
// latest one open there. Codes up to 0xFFFF get a direct index, higher
// codes a sorted list of boundaries; either way each code is written once.
void UnicodeMap::index_ranges() {
  range_by_code.clear();
  boundaries.clear();
  if (ranges.empty()) return;
  struct Event {
    // 64 bits, because the end of a range up to 0xFFFFFFFF is 0x100000000.
    std::uint64_t code;
    bool open;
    std::uint32_t range;
  };
  std::vector<Event> events;
  events.reserve(ranges.size() * 2);
  std::uint64_t highest_low = 0;
  bool any_low = false;
  for (std::uint32_t i = 0; i < ranges.size(); ++i) {
    events.push_back({ranges[i].first, true, i});
    // The closing event sits one past the last code, so the range still covers its last code.
    events.push_back({std::uint64_t{ranges[i].last} + 1, false, i});
    if (ranges[i].first <= 0xFFFF) {
      any_low = true;
      // The direct index reaches only to the highest covered code up to 0xFFFF; covering_range
      // checks its size.
      highest_low = std::max<std::uint64_t>(highest_low, std::min<std::uint32_t>(ranges[i].last, 0xFFFF));
    }
  }
  // The order of events at one code does not matter, since all of them are applied before a winner
  // is chosen.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.code < b.code; });
  if (any_low) range_by_code.assign(highest_low + 1, kNoRange);
  // Open ranges by index (= CMap order); closed ones are dropped lazily.
  std::priority_queue<std::uint32_t> open;
  std::vector<bool> closed(ranges.size(), false);
  // With range 0 over 0x20 to 0x7E and range 1 over 0x41 to 0x5A, the stops are 0x20, 0x41, 0x5B
  // and 0x7F. Range 0 wins up to 0x40, range 1 up to 0x5A, then range 0 again up to 0x7E.
  for (std::size_t i = 0; i < events.size();) {
    const std::uint64_t at = events[i].code;
    for (; i < events.size() && events[i].code == at; ++i) {
      if (events[i].open)
        open.push(events[i].range);
      else
        closed[events[i].range] = true;
    }
    while (!open.empty() && closed[open.top()]) open.pop();
    const std::uint64_t until = i < events.size() ? events[i].code : std::uint64_t{0x100000000};
    const bool covered = !open.empty();
    const std::uint32_t winner = covered ? open.top() : kNoRange;
    if (at <= 0xFFFF && covered) {
      const std::uint64_t stop = std::min<std::uint64_t>(until, range_by_code.size());
      for (std::uint64_t c = at; c < stop; ++c) range_by_code[c] = winner;
    }
    // This stretch reaches above 0xFFFF. One that begins lower is entered from 0x10000 on, as its
    // lower part is in the direct index.
    if (until > 0x10000 && at <= 0xFFFFFFFF) {
      const std::uint32_t from = static_cast<std::uint32_t>(std::max<std::uint64_t>(at, 0x10000));
      // A covered stretch with the same winner as the one before adds no boundary, and a gap
      // before the first boundary needs none.
      if (boundaries.empty() || boundaries.back().opens != covered || boundaries.back().range != winner) {
        if (covered || !boundaries.empty()) boundaries.push_back({from, covered, covered ? winner : 0});
      }
    }
  }
}

CMapData parse_cmap(cos::BytesView bytes) { return Reader(bytes).run(); }

// Adds the distance from range.first to the last UTF-16 unit; code must not be below range.first.
// With first 0x20 and destination 00 41, code 0x22 gives 00 43, "C". The sum stays within 16 bits
// and does not carry into the unit before.
std::string tounicode_range_text(const ToUnicodeRange& range, std::uint32_t code) {
  std::string units = range.destination;
  if (units.size() < 2) return cos::utf16be_to_utf8(units);
  // An odd byte at the end is no whole unit and would shift the one to be raised.
  if (units.size() % 2) units.pop_back();
  const std::size_t last = units.size() - 2;
  std::uint32_t unit =
      (static_cast<std::uint8_t>(units[last]) << 8) | static_cast<std::uint8_t>(units[last + 1]);
  unit = (unit + (code - range.first)) & 0xFFFF;
  units[last] = static_cast<char>(unit >> 8);
  units[last + 1] = static_cast<char>(unit & 0xFF);
  return cos::utf16be_to_utf8(units);
}

namespace {

// Puts the one-byte range shared by the legacy encodings below in front of their own ranges.
std::vector<CodespaceRange> one_byte_and(std::initializer_list<CodespaceRange> more) {
  std::vector<CodespaceRange> out{{0x00, 0x80, 1}};
  out.insert(out.end(), more);
  return out;
}

}  // namespace

// Takes the writing mode from the suffix and the codespaces from the rest: "UniJIS-UTF16-V" gives
// wmode 1 and the UTF-16 ranges. A name without a suffix, other than plain H or V, gives none, as
// does an unknown one.
std::optional<PredefinedCMap> predefined_cmap(std::string_view name) {
  PredefinedCMap m;
  std::string_view base = name;
  if (base.ends_with("-H")) {
    base.remove_suffix(2);
  } else if (base.ends_with("-V")) {
    base.remove_suffix(2);
    m.wmode = 1;
  } else if (base == "H" || base == "V") {
    // The JIS X 0208 row-cell CMaps.
    m.wmode = base == "V" ? 1 : 0;
    m.codespaces = {{0x2121, 0x7E7E, 2}};
    return m;
  } else {
    return std::nullopt;
  }
  if (base == "Identity") {
    m.identity = true;
    m.codespaces = {{0x0000, 0xFFFF, 2}};
    return m;
  }
  if (base.starts_with("Uni")) {
    if (base.find("UCS2") != std::string_view::npos) {
      m.unicode = UnicodeEncodingForm::Ucs2;
      m.codespaces = {{0x0000, 0xFFFF, 2}};
    } else if (base.find("UTF16") != std::string_view::npos) {
      m.unicode = UnicodeEncodingForm::Utf16;
      // The two-byte ranges leave out first bytes 0xD8 to 0xDF, so a surrogate pair finds no match
      // at two bytes and is taken as one code of four.
      m.codespaces = {{0x0000, 0xD7FF, 2}, {0xD800DC00, 0xDBFFDFFF, 4}, {0xE000, 0xFFFF, 2}};
    } else if (base.find("UTF8") != std::string_view::npos) {
      m.unicode = UnicodeEncodingForm::Utf8;
      m.codespaces = {
          {0x00, 0x7F, 1}, {0xC280, 0xDFBF, 2}, {0xE08080, 0xEFBFBF, 3}, {0xF0808080, 0xF48FBFBF, 4}};
    } else if (base.find("UTF32") != std::string_view::npos) {
      m.unicode = UnicodeEncodingForm::Utf32;
      m.codespaces = {{0x00000000, 0x0010FFFF, 4}};
    } else {
      return std::nullopt;
    }
    return m;
  }
  // Longer prefixes are tested before the shorter ones they begin with: "GBK" before "GB",
  // "KSCms-UHC" before "KSC", "HKscs" before "HK". Another order would pick the wrong ranges.
  if (base.find("RKSJ") != std::string_view::npos) {
    m.codespaces = one_byte_and({{0xA0, 0xDF, 1}, {0x8140, 0x9FFC, 2}, {0xE040, 0xFCFC, 2}});
  } else if (base == "EUC") {
    // An exact match, so that names such as "GBpc-EUC" and "CNS-EUC1" go on to their own branches.
    m.codespaces = one_byte_and({{0x8EA0, 0x8EDF, 2}, {0xA1A1, 0xFEFE, 2}});
  } else if (base.starts_with("GBK") || base.starts_with("KSCms-UHC")) {
    m.codespaces = one_byte_and({{0x8140, 0xFEFE, 2}});
  } else if (base.starts_with("GB") || base.starts_with("KSC") || base.starts_with("CNS-EUC")) {
    m.codespaces = one_byte_and({{0xA1A1, 0xFEFE, 2}});
  } else if (base.starts_with("HKscs") || base.starts_with("HKdla") || base.starts_with("HKm")) {
    m.codespaces = one_byte_and({{0x8740, 0xFEFE, 2}});
  } else if (base.starts_with("B5") || base.starts_with("ETen") || base.starts_with("HK")) {
    m.codespaces = one_byte_and({{0xA140, 0xFEFE, 2}});
  } else {
    return std::nullopt;
  }
  return m;
}

// Tries one to four bytes at each place and takes the shortest code that matches. With 0x00 to
// 0x80 and 0x8140 to 0xFEFE, the bytes 41 81 40 FF give 0x41, 0x8140 and an unmatched 0xFF of one
// byte. Each input byte lands in exactly one unit, so the lengths add up to the input.
std::vector<CodeUnit> split_by_codespaces(const std::vector<CodespaceRange>& codespaces,
                                          cos::BytesView bytes) {
  std::vector<CodeUnit> out;
  out.reserve(bytes.size() / 2 + 1);
  // The length taken for bytes that match nothing: that of the shortest codespace, or two without
  // any codespaces.
  std::uint8_t shortest = 4;
  for (const auto& r : codespaces) shortest = std::min(shortest, r.bytes);
  if (codespaces.empty()) shortest = 2;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t code = 0;
    bool found = false;
    std::uint8_t n = 1;
    for (; n <= 4 && i + n <= bytes.size(); ++n) {
      code = (code << 8) | bytes[i + n - 1];
      if (std::any_of(codespaces.begin(), codespaces.end(),
                      [&](const CodespaceRange& r) { return r.contains(code, n); })) {
        found = true;
        break;
      }
    }
    if (!found) {
      // Cut to what is left, so a lone last byte of a two-byte encoding becomes a unit of one
      // byte. The code is built anew because the search has shifted up to four bytes into it.
      n = static_cast<std::uint8_t>(std::min<std::size_t>(shortest, bytes.size() - i));
      code = 0;
      for (std::uint8_t k = 0; k < n; ++k) code = (code << 8) | bytes[i + k];
    }
    out.push_back({code, n});
    i += n;
  }
  return out;
}

}  // namespace vexa::fonts
