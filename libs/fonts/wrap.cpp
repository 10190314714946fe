#include "fonts/wrap.hpp"

#include <unicode/uchar.h>

#include <cstdint>

#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::fonts {

namespace {

constexpr double kWidthUnitsPerEm = 1000.0;

// The Helvetica width of one character in thousandths of an em, as
// encode_win_ansi writes it: a tab as a space, a character without a byte as
// "?".
std::uint64_t char_units(char32_t c) {
  std::uint8_t byte = '?';
  if (c == U'\t') {
    byte = ' ';
  } else if (const auto b = win_ansi_byte(c)) {
    byte = *b;
  }
  return helvetica_widths()[byte];
}

// Packs the words of one line of text (no line breaks in it) into lines.
class LinePacker {
 public:
  LinePacker(double size, double max_width, Spaces spaces, std::vector<std::string>& out)
      : size_(size), max_width_(max_width), keep_spaces_(spaces == Spaces::Keep), out_(out) {}

  void pack(std::string_view line) {
    std::size_t start = 0;
    std::size_t run = 0;  // spaces since the last word
    bool first = true;
    while (start <= line.size()) {
      std::size_t end = line.find(' ', start);
      if (end == std::string_view::npos) end = line.size();
      if (end > start) {
        add_word(line.substr(start, end - start), keep_spaces_ ? run : 1, first && keep_spaces_);
        first = false;
        run = 0;
      }
      run += 1;
      start = end + 1;
    }
    flush();
  }

 private:
  bool fits(std::uint64_t units) const {
    return static_cast<double>(units) * size_ / kWidthUnitsPerEm <= max_width_;
  }

  void flush() {
    out_.push_back(std::move(current_));
    current_.clear();
    current_units_ = 0;
  }

  // `gap` spaces go before the word when it joins a line; the first word of
  // a line of text keeps them as its indent only when `indent` is set.
  void add_word(std::string_view word, std::size_t gap, bool indent) {
    std::uint64_t units = 0;
    cos::for_each_code_point(word, [&](char32_t c) { units += char_units(c); });
    const std::uint64_t gap_units = space_units_ * gap;
    if (!current_.empty()) {
      const std::uint64_t joined = current_units_ + gap_units + units;
      if (fits(joined)) {
        current_.append(gap, ' ');
        current_ += word;
        current_units_ = joined;
        return;
      }
      flush();
    } else if (indent && gap > 0 && fits(gap_units + units)) {
      current_.assign(gap, ' ');
      current_ += word;
      current_units_ = gap_units + units;
      return;
    }
    if (fits(units)) {
      current_ = std::string(word);
      current_units_ = units;
      return;
    }
    break_word(word);
  }

  // Splits a word wider than the line between characters; the last piece
  // stays open for the words that follow.
  void break_word(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
      char32_t c;
      bool valid;
      const std::size_t length = cos::decode_utf8(word, i, c, valid);
      const std::uint64_t units = char_units(c);
      if (!current_.empty() && !fits(current_units_ + units)) flush();
      current_.append(word.substr(i, length));
      current_units_ += units;
      i += length;
    }
  }

  double size_;
  double max_width_;
  bool keep_spaces_;
  std::vector<std::string>& out_;
  std::string current_;
  std::uint64_t current_units_ = 0;
  const std::uint64_t space_units_ = helvetica_widths()[' '];
};

}  // namespace

std::vector<std::string> wrap_helvetica_lines(std::string_view text, double size, double max_width,
                                              Spaces spaces) {
  std::vector<std::string> lines;
  LinePacker packer(size, max_width, spaces, lines);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      packer.pack(text.substr(start));
      break;
    }
    packer.pack(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

double estimate_text_width(std::string_view text, double size) {
  double ems = 0;
  cos::for_each_code_point(text, [&](char32_t c) {
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    ems += (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 1.0 : 0.5;
  });
  return ems * size;
}

}  // namespace vexa::fonts
