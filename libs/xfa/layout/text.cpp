/*
 * Breaks paragraphs of styled spans into lines of a given width and turns them into positioned
 * runs, measured with the standard fonts' width tables. flow_text drives the work: measure_words
 * cuts spans into measured words, LineBreaker collects these into lines, and a last pass sets
 * baselines and offsets once the total height is known. Spaces at a line's end may hang past its
 * width, so breaking and alignment both leave them out. One budget for embedded text is shared by
 * all paragraphs of a flow_text call. link_has_host stands apart and tests the text of a link for
 * a host.
 */
#include "xfa/layout/text.hpp"

#include <algorithm>
#include <cmath>

#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::xfa::layout {
namespace {

constexpr double kMinSize = 1;
constexpr double kMaxSize = 300;
constexpr double kMinScale = 0.01;
constexpr double kMaxScale = 10;
// A line height without a fixed one is this factor times its largest size.
constexpr double kLineFactor = 1.15;
// Absorbs the rounding of widths summed in different orders, so that text
// laid out at its own measured width breaks where it was measured.
constexpr double kFitSlack = 1e-9;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// v kept between lo and hi; a value that is not a number becomes lo.
double clamp_finite(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

bool toggle(Toggle t, bool inherited) {
  if (t == Toggle::On) return true;
  if (t == Toggle::Off) return false;
  return inherited;
}

// The cast relies on the order of fonts::Standard14: four faces per family, sans first, then
// serif, then fixed, each as regular, bold, italic, bold italic. Bold italic serif is 4 + 1 + 2 =
// 7.
const fonts::WidthTable& widths_of(const TextStyle& style) {
  std::size_t base = 0;
  if (style.family == Family::Serif) base = 4;
  if (style.family == Family::Fixed) base = 8;
  const std::size_t index = base + (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
  return fonts::standard_widths(static_cast<fonts::Standard14>(index));
}

// Line-breaking and invisible characters become spaces or disappear,
// typographic quotes and dashes their ASCII forms; an invalid sequence
// becomes U+FFFD so that runs stay valid UTF-8.
std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    char32_t c = 0;
    bool valid = true;
    const std::size_t length = cos::decode_utf8(text, i, c, valid);
    // An invalid sequence gives one replacement character and is skipped by its decoded length.
    if (!valid) {
      out += kReplacement;
    } else {
      switch (c) {
        case U'\t':
        case U'\n':
        case U'\r':
        case U'\u2009':
        case U'\u2028':
        case U'\u2029':
        case U'\u202F':
        case U'\u3000':
          out.push_back(' ');
          break;
        case U'\u00AD':
        case U'\u200B':
        case U'\u200C':
        case U'\u200D':
        case U'\uFEFF':
          break;
        case U'\u2018':
        case U'\u2019':
          out.push_back('\'');
          break;
        case U'\u2010':
        case U'\u2011':
        case U'\u2012':
        case U'\u2013':
          out.push_back('-');
          break;
        // A no-break space (U+00A0) arrives here and is kept; as measure_words cuts only at
        // U+0020, it holds its neighbours in one word.
        default:
          out.append(text.substr(i, length));
      }
    }
    i += length;
  }
  return out;
}

// The text without its trailing spaces (U+0020).
std::string_view without_trailing_spaces(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// A word with the width it takes without its trailing spaces.
struct LineWord {
  Word word;
  double trimmed = 0;
};

// The width includes trailing spaces. The breaker starts `largest` at the style's size, so smaller
// words never make a line lower than that. An align of 255 means that the paragraph names none and
// the settings decide.
struct Line {
  std::vector<LineWord> words;
  double width = 0;
  double largest = 0;
  bool first = false;
  std::uint8_t align = 255;
};

struct ParagraphLines {
  std::vector<Line> lines;
};

// Expects word.width to be set already, since it is returned as it stands when there is nothing to
// trim.
double trimmed_width(const Word& word) {
  const std::string_view kept = without_trailing_spaces(word.text);
  if (kept.size() == word.text.size()) return word.width;
  return text_width(kept, word.style);
}

// Breaks the paragraphs into lines, one list per paragraph.
class LineBreaker {
 public:
  // Each paragraph needs begin_paragraph, then add for its words, then end_paragraph, because
  // lines go to the paragraph opened last. take moves the result out and comes once, at the end.
  LineBreaker(double available, double indent, double style_size)
      : available_(available), indent_(indent), style_size_(style_size) {}

  void begin_paragraph(std::uint8_t align) {
    align_ = align;
    paragraphs_.emplace_back();
    open_ = Line{{}, 0, style_size_, true, align_};
  }

  void add(Word word) {
    const double trimmed = trimmed_width(word);
    // Only the trimmed width has to fit. With 100 available and 95 used, a word 6 wide of which 1
    // is its trailing space is accepted, and the line becomes 101 wide.
    if (open_.width + trimmed <= line_available() + kFitSlack) {
      append(std::move(word), trimmed);
      return;
    }
    // An empty line is not closed, as that would leave a blank one. After closing, the word is
    // tried again against the next line, which has no indent and may be wider.
    if (!open_.words.empty()) {
      close_line();
      if (trimmed <= line_available() + kFitSlack) {
        append(std::move(word), trimmed);
        return;
      }
    }
    break_word(word);
  }

  // An empty paragraph keeps one empty line so that it takes up height, unless it is the last. The
  // text "a", two newlines, "b" and a final newline thus gives three lines: a, a blank one and b.
  void end_paragraph(bool produced_words, bool last) {
    if (!open_.words.empty() || (!produced_words && !last))
      paragraphs_.back().lines.push_back(std::move(open_));
    open_ = Line{};
  }

  std::vector<ParagraphLines> take() { return std::move(paragraphs_); }

 private:
  // Negative when the indent exceeds the available width; break_word then still puts one character
  // on the first line and goes on with the next.
  double line_available() const { return open_.first ? available_ - indent_ : available_; }

  void append(Word word, double trimmed) {
    open_.width += word.width;
    open_.largest = std::max(open_.largest, word.style.size);
    open_.words.push_back(LineWord{std::move(word), trimmed});
  }

  void close_line() {
    paragraphs_.back().lines.push_back(std::move(open_));
    open_ = Line{{}, 0, style_size_, false, align_};
  }

  // A word too wide for an empty line, cut into pieces by characters. A
  // space never starts a piece of its own: like the trailing space of a
  // whole word it may hang past the line's end.
  void break_word(const Word& word) {
    std::string piece;
    double piece_width = 0;
    const std::string_view text = word.text;
    for (std::size_t i = 0; i < text.size();) {
      char32_t c = 0;
      bool valid = true;
      const std::size_t length = cos::decode_utf8(text, i, c, valid);
      const std::string_view character = text.substr(i, length);
      i += length;
      const double width = text_width(character, word.style);
      // A piece takes its first character whatever its width, so every line makes progress even
      // when one character is wider than the line. The room is asked for anew each time, because
      // closing the first line ends the indent.
      if (!piece.empty() && c != U' ' && piece_width + width > line_available() + kFitSlack) {
        Word part = make_piece(word, std::move(piece));
        const double trimmed = trimmed_width(part);
        append(std::move(part), trimmed);
        close_line();
        piece.assign(character);
        piece_width = width;
        continue;
      }
      piece += character;
      piece_width += width;
    }
    // The last piece stays on the open line, so the next word can follow it there.
    if (!piece.empty()) {
      Word part = make_piece(word, std::move(piece));
      const double trimmed = trimmed_width(part);
      append(std::move(part), trimmed);
    }
  }

  static Word make_piece(const Word& word, std::string text) {
    Word part{std::move(text), word.style, 0, word.link};
    part.width = text_width(part.text, part.style);
    return part;
  }

  double available_;
  double indent_;
  double style_size_;
  std::uint8_t align_ = 255;
  Line open_;
  std::vector<ParagraphLines> paragraphs_;
};

// measure_words creates a separate string for each linked span, so equal targets are compared by
// text as well as by pointer. A missing link matches only a missing link.
bool same_link(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

// The width of the spaces at the line's end: the last word's trailing
// spaces, and the whole of the words of spaces only before them.
double trailing_space_width(const Line& line) {
  double trailing = 0;
  for (auto it = line.words.rbegin(); it != line.words.rend(); ++it) {
    // For a word of spaces only the trimmed width is 0, so its full width is added and the loop
    // goes on to the word before it.
    trailing += it->word.width - it->trimmed;
    if (!without_trailing_spaces(it->word.text).empty()) break;
  }
  return trailing;
}

}  // namespace

// Gives one paragraph more than there are breaks, so empty text yields a single empty paragraph.
// This has to happen before normalise, which turns the same break characters into spaces.
std::vector<Paragraph> plain_paragraphs(std::string_view text) {
  std::vector<Paragraph> paragraphs;
  const auto push = [&paragraphs](std::string_view piece) {
    Paragraph paragraph;
    paragraph.runs.push_back(Span{});
    paragraph.runs.back().text = std::string(piece);
    paragraphs.push_back(std::move(paragraph));
  };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    std::size_t breaker = 0;
    if (c == '\n') {
      breaker = 1;
    } else if (c == '\r') {
      // A carriage return with its line feed is one break; taken separately they would add an
      // empty paragraph.
      breaker = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 and U+2029 take three bytes in UTF-8.
      breaker = 3;
    }
    if (breaker == 0) {
      ++i;
      continue;
    }
    push(text.substr(start, i - start));
    i += breaker;
    start = i;
  }
  push(text.substr(start));
  return paragraphs;
}

// Table widths are in thousandths of the font size and are summed as integers, so the sum itself
// has no rounding. A sum of 1200 at size 10 and scale 0.5 gives 6. The cast to unsigned char keeps
// bytes above 127 from becoming negative indexes.
double text_width(std::string_view text, const TextStyle& style) {
  const fonts::WidthTable& table = widths_of(style);
  std::uint64_t sum = 0;
  for (const char byte : fonts::encode_win_ansi(text)) sum += table[static_cast<unsigned char>(byte)];
  return style.size * static_cast<double>(sum) / 1000.0 * style.horizontal_scale;
}

// The budget is lowered by the bytes of embedded text used, and the caller passes the same
// variable on for the next paragraph. Literal text does not count against it.
std::vector<Word> measure_words(std::span<const Span> spans, const TextStyle& style,
                                const EmbeddedResolver& resolver, std::size_t& budget) {
  std::vector<Word> words;
  for (const Span& span : spans) {
    TextStyle resolved = style;
    resolved.size = span.size.value_or(style.size);
    resolved.horizontal_scale = span.horizontal_scale.value_or(style.horizontal_scale);
    resolved.bold = toggle(span.weight, style.bold);
    resolved.italic = toggle(span.posture, style.italic);
    resolved.underline = toggle(span.underline, style.underline);

    std::string text;
    if (span.embed) {
      if (budget == 0) continue;
      if (resolver) text = resolver(*span.embed, budget);
      // The cut is made here whatever the resolver returned, so the subtraction that follows
      // matches the text kept.
      if (text.size() > budget) text.resize(truncate_at_boundary(text, budget).size());
      budget -= std::min(budget, text.size());
    } else {
      text = normalise(span.text);
    }
    if (text.empty()) continue;

    resolved.size = clamp_finite(resolved.size, kMinSize, kMaxSize);
    resolved.horizontal_scale = clamp_finite(resolved.horizontal_scale, kMinScale, kMaxScale);
    // All words of a span share this one string.
    const std::shared_ptr<const std::string> link =
        span.link ? std::make_shared<const std::string>(*span.link) : nullptr;

    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t space = text.find(' ', start);
      // A word keeps the single space that ends it, and further spaces become words of their own:
      // "a", two spaces and "b" give "a ", " " and "b".
      const std::size_t end = space == std::string::npos ? text.size() : space + 1;
      Word word{text.substr(start, end - start), resolved, 0, link};
      word.width = text_width(word.text, resolved);
      words.push_back(std::move(word));
      start = end;
    }
  }
  return words;
}

TextBlock flow_text(std::span<const Paragraph> paragraphs, const Rect& box, const ParaSettings& para,
                    const TextStyle& style, const EmbeddedResolver& resolver) {
  double available = box.w - para.margin_left - para.margin_right;
  // Written as a negated test so that NaN is caught too; the same holds for the indent below,
  // where a negative value also becomes 0.
  if (!(available >= 1)) available = 1;
  double indent = para.text_indent;
  if (!(indent >= 0)) indent = 0;
  const double style_size = clamp_finite(style.size, kMinSize, kMaxSize);

  std::size_t budget = kEmbeddedBudget;
  LineBreaker breaker(available, indent, style_size);
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const Paragraph& paragraph = paragraphs[p];
    breaker.begin_paragraph(static_cast<std::uint8_t>(paragraph.h_align));
    std::vector<Word> words = measure_words(paragraph.runs, style, resolver, budget);
    const bool produced = !words.empty();
    for (Word& word : words) breaker.add(std::move(word));
    breaker.end_paragraph(produced, p + 1 == paragraphs.size());
  }
  const std::vector<ParagraphLines> laid = breaker.take();

  const auto line_height = [&para](const Line& line) {
    return para.line_height ? *para.line_height : kLineFactor * line.largest;
  };
  double height = 0;
  for (const ParagraphLines& lines : laid) {
    // The spaces count even for a paragraph without lines, as they do in the placing pass. Both
    // passes must add up the same amounts, or middle and bottom alignment would be off.
    height += para.space_above + para.space_below;
    for (const Line& line : lines.lines) height += line_height(line);
  }

  double y = box.y;
  // Text taller than its box starts at the box's top instead of above it.
  if (para.v_align == 1) y += std::max(0.0, (box.h - height) * 0.5);
  if (para.v_align == 2) y += std::max(0.0, box.h - height);

  TextBlock block;
  block.height = height;
  for (std::size_t p = 0; p < laid.size(); ++p) {
    // Each paragraph's lines sit between its own space above and below.
    y += para.space_above;
    for (const Line& line : laid[p].lines) {
      const double top = y;
      const double lh = line_height(line);
      y += lh;
      // Hanging spaces are left out, so centred and right-aligned lines are placed by what can be
      // seen.
      const double visible = std::max(0.0, line.width - trailing_space_width(line));
      const std::uint8_t align = line.align == 255 ? para.h_align : line.align;
      const double line_indent = line.first ? indent : 0;
      double offset = 0;
      // Only 1 and 2 move the line; justified lines (3) start at the left like 0. The room is
      // reduced by the first line's indent, which is added again in x.
      if (align == 1) offset = std::max(0.0, (available - line_indent - visible) * 0.5);
      if (align == 2) offset = std::max(0.0, available - line_indent - visible);
      double x = box.x + para.margin_left + line_indent + offset;
      const double size = line.largest;
      // Half of the height beyond 0.8 of the size goes below the text, and the baseline lies
      // another 0.08 of the size higher. At size 10 and height 11.5 that is 11.5 - 1.75 - 0.8 =
      // 8.95 below the top. A height under 0.8 of the size counts as no excess.
      const double baseline = top + lh - 0.5 * std::max(0.0, lh - 0.8 * size) - 0.08 * size;

      bool open = false;
      TextRun run;
      const auto finish = [&] {
        if (!open) return;
        TextStyle run_style{run.size, run.color,  run.horizontal_scale, run.family,
                            run.bold, run.italic, run.underline};
        // The joined text is measured before the run is moved away, and x then stands where the
        // next run starts.
        x += text_width(run.text, run_style);
        block.runs.push_back(std::move(run));
        run = TextRun{};
        open = false;
      };
      for (const LineWord& entry : line.words) {
        const Word& word = entry.word;
        const TextStyle& ws = word.style;
        if (open) {
          const TextStyle run_style{run.size, run.color,  run.horizontal_scale, run.family,
                                    run.bold, run.italic, run.underline};
          // Neighbouring words join into one run only when the whole style, colour and underline
          // included, and the link agree. Otherwise the open run is finished first, since the new
          // one takes its position from x.
          if (run_style == ws && same_link(run.link, word.link)) {
            run.text += word.text;
            continue;
          }
          finish();
        }
        run = TextRun{word.text, ws.size,  ws.color,  ws.horizontal_scale,
                      ws.family, ws.bold,  ws.italic, ws.underline,
                      x,         baseline, word.link};
        open = true;
      }
      finish();
    }
    y += para.space_below;
  }
  // The height is that of the whole text, even beyond the box; draw_value's fit test depends on
  // this.
  return block;
}

std::string_view truncate_at_boundary(std::string_view text, std::size_t limit) {
  return text.substr(0, cos::utf8_cut(text, limit));
}

}  // namespace vexa::xfa::layout

namespace vexa::xfa {

// The text is taken to start with the host part, which ends at the first slash, question mark,
// backslash or number sign. For "user@host:80/x" the name before the at sign and the port are
// dropped and "host" remains, so the result is true; "user@:80" leaves nothing and gives false.
bool link_has_host(std::string_view rest) {
  const std::size_t end = rest.find_first_of("/?\\#");
  std::string_view authority = rest.substr(0, end);
  // The last at sign counts, so earlier ones belong to the user part.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  // A bracketed address contains colons itself, so it must not be cut at the first one as a port
  // would be.
  if (authority.starts_with('[')) return !authority.empty();
  return !authority.substr(0, authority.find(':')).empty();
}

}  // namespace vexa::xfa
