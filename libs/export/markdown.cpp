/*
 * Turns the laid-out blocks of a document into one Markdown string, with a blank line between
 * blocks and a newline at the end. A paragraph's pieces are merged into segments of one style,
 * escaped, and only then given link and emphasis marks, so that the marks themselves stay
 * unescaped. Emphasis is written with asterisks where the characters on both sides allow it and
 * with HTML tags elsewhere, which is why inline text is built from left to right against what is
 * already written and what comes next. Table cells pass through the same escaping and emphasis.
 */
#include "export/markdown.hpp"

#include "cos/utf8.hpp"
#include "export/layout/anchors.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace vexa::exporting {
namespace {

// A table cell counts for at most this many columns.
constexpr unsigned kMdMaxCellSpan = 63;
// Markdown has six heading levels.
constexpr unsigned kMdMaxHeading = 6;

// The valid flag is ignored because the texts passed in have been through md_escape, which puts
// U+FFFD for malformed bytes.
std::optional<char32_t> md_first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char32_t c = 0;
  bool valid = true;
  cos::decode_utf8(text, 0, c, valid);
  return c;
}

std::optional<char32_t> md_last_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Steps back over continuation bytes, three at most since a UTF-8 character has no more than
  // four bytes: in "a€" (61 E2 82 AC) start goes from 3 to 1, and the decoded length of 3 reaches
  // the end.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  char32_t c = 0;
  bool valid = true;
  const std::size_t length = cos::decode_utf8(text, start, c, valid);
  // A lead byte whose sequence does not reach the end is not the last
  // character: the last byte alone is (an invalid one).
  if (start + length != text.size()) return U'\uFFFD';
  return c;
}

bool md_is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool md_is_word_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Neighbouring pieces of the same style and link. The link is borrowed from the layout and
// compared by address, so two links with equal targets stay two segments.
struct MdSegment {
  std::string text;
  bool bold = false;
  bool italic = false;
  const layout::Link* link = nullptr;
};

// A link address as a Markdown link destination: characters that would end
// or break it, and any byte outside printable ASCII, percent-encoded.
std::string md_link_destination(std::string_view target) {
  // The percent sign is not in the set, so an address that already holds "%20" keeps it; "a b(1)"
  // becomes "a%20b%281%29".
  static constexpr std::string_view kEncoded = " ()<>\\\"`[]";
  std::string out;
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kEncoded.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Body text that a reader would take for a list item gets a backslash.
std::string md_unlisted(std::string_view text) {
  // "12. May" becomes "12\. May", while "2024 was" stays as it is. This must run after md_escape,
  // which would otherwise double the backslash.
  const std::size_t digits =
      std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }) - text.begin();
  if (digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) {
    return std::string(text.substr(0, digits)) + "\\" + std::string(text.substr(digits));
  }
  // Needed here because md_escape leaves "+" and "-" alone; a leading "*" already has its
  // backslash. It also keeps a text of "---" from becoming a rule.
  if (digits == 0 && !text.empty() && (text.front() == '+' || text.front() == '-')) return "\\" + std::string(text);
  return std::string(text);
}

// The inline text of a paragraph's pieces, trimmed.
std::string md_inline(std::span<const layout::LinePiece> pieces, std::uint8_t level) {
  // Merging equal neighbours first gives "**ab**" for two bold pieces, where separate marks would
  // collide as "**a****b**". Bold is dropped in headings, and a piece without a run counts as
  // plain.
  std::vector<MdSegment> segments;
  for (const auto& piece : pieces) {
    const bool bold = level == 0 && piece.run != nullptr && piece.run->bold;
    const bool italic = piece.run != nullptr && piece.run->italic;
    if (!segments.empty() && segments.back().bold == bold && segments.back().italic == italic &&
        segments.back().link == piece.link) {
      segments.back().text += piece.text;
    } else {
      segments.push_back({piece.text, bold, italic, piece.link});
    }
  }
  // All segments are escaped before the next loop, since it looks ahead at the first character of
  // the following segment as it will be written.
  for (auto& segment : segments) segment.text = md_escape(segment.text);

  std::string out;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const std::string& e = segments[k].text;
    const std::string_view core = layout::trim_white_space(e);
    // Without a usable link the segment's text is still written, through the unlinked path below.
    const layout::Link* link =
        core.empty() || segments[k].link == nullptr || !layout::link_target_allowed(segments[k].link->target)
            ? nullptr
            : segments[k].link;
    const MdSegment* next = k + 1 < segments.size() ? &segments[k + 1] : nullptr;
    if (link != nullptr) {
      // [text](address): the brackets are the emphasis' neighbours, and the
      // white space around the text stays outside them.
      const std::string_view leading(e.data(), static_cast<std::size_t>(core.data() - e.data()));
      const std::string_view trailing = std::string_view(e).substr(leading.size() + core.size());
      out.append(leading);
      out += "[" + md_emphasis(core, segments[k].bold, segments[k].italic, true, true) + "](" +
             md_link_destination(link->target) + ")";
      out.append(trailing);
      continue;
    }
    // The outer character is the last one written, marks of the previous segment included. Bold
    // "a" touching italic "b" gives "<strong>a</strong>*b*": the first may not close with
    // asterisks, and the second then follows a ">".
    const bool left_ok = md_delimiter_ok(md_first_char(core), md_last_char(out));
    bool right_ok = false;
    if (next != nullptr && next->link == nullptr && (next->bold || next->italic) &&
        (next->text.empty() || !layout::starts_with_white_space(next->text))) {
      right_ok = false;  // two emphasised segments touching each other
    } else {
      std::optional<char32_t> after = next != nullptr ? md_first_char(next->text) : std::nullopt;
      if (next != nullptr && next->link != nullptr && !layout::trim_white_space(next->text).empty() &&
          !layout::starts_with_white_space(next->text))
        after = U'[';
      right_ok = md_delimiter_ok(md_last_char(core), after);
    }
    out += md_emphasis(e, segments[k].bold, segments[k].italic, left_ok, right_ok);
  }
  return std::string(layout::trim_white_space(out));
}

// The sign a numbered item is written with: its number with the "." or
// ")" that follows it on the page.
std::string md_number_sign(const layout::Paragraph& paragraph) {
  // The marker is a length in bytes from the paragraph's start and may run over several pieces, so
  // text is gathered until it is covered.
  std::string text;
  for (const auto& piece : paragraph.line.pieces) {
    text += piece.text;
    if (text.size() >= paragraph.marker) break;
  }
  const std::string_view sign = layout::trim_white_space(std::string_view(text).substr(0, paragraph.marker));
  // Any ending other than ")" is written as ".", Markdown having only these two delimiters.
  const char delimiter = !sign.empty() && sign.back() == ')' ? ')' : '.';
  return fmt::format("{}{} ", paragraph.number, delimiter);
}

// The Markdown block of one paragraph, or nothing when its text is blank.
// A list item becomes a Markdown list item ("- " for a bullet, its number
// for a numbered one) holding the item's text; other body text that would
// read as a list item gets its backslash.
std::optional<std::string> md_paragraph(const layout::Paragraph& paragraph) {
  if (paragraph.level == 0 && paragraph.list != layout::ListKind::None) {
    const std::string item = md_inline(layout::item_pieces(paragraph), 0);
    // A marker with no text after it falls through to body text, so a lone "3." is written as
    // "3\." and not lost.
    if (!item.empty()) {
      const std::string sign = paragraph.list == layout::ListKind::Bullet ? "- " : md_number_sign(paragraph);
      // The item's own text is guarded too: a bullet reading "1. x" would otherwise open a nested
      // list.
      return sign + md_unlisted(item);
    }
  }
  const std::string text = md_inline(paragraph.line.pieces, paragraph.level);
  if (text.empty()) return std::nullopt;
  // Heading text needs no md_unlisted, as no list can start after the "#" signs. Levels beyond six
  // are written with six.
  if (paragraph.level >= 1) {
    return std::string(std::min<unsigned>(paragraph.level, kMdMaxHeading), '#') + " " + text;
  }
  return md_unlisted(text);
}

// The widest row sets the column count, and each row is filled up to it. Markdown has no spans, so
// a cell of span 3 is written as its text and two empty cells.
std::optional<std::string> md_table(const layout::Table& table) {
  // A span of 0 counts as 1, which also keeps the subtraction of 1 further down from wrapping
  // round.
  auto width_of = [](const layout::Cell& cell) -> std::size_t {
    return cell.span == 0 ? 1 : std::min(cell.span, kMdMaxCellSpan);
  };
  std::size_t columns = 0;
  for (const auto& row : table.rows) {
    std::size_t sum = 0;
    for (const auto& cell : row) {
      const std::size_t w = width_of(cell);
      sum = sum > std::numeric_limits<std::size_t>::max() - w ? std::numeric_limits<std::size_t>::max() : sum + w;
    }
    columns = std::max(columns, sum);
  }
  if (table.rows.empty() || columns == 0) return std::nullopt;

  std::string out;
  bool first_row = true;
  for (const auto& row : table.rows) {
    std::vector<std::string> texts;
    for (const auto& cell : row) {
      if (texts.size() >= columns) break;
      texts.push_back(md_emphasis(md_escape(cell.text), cell.bold, cell.italic, true, true));
      const std::size_t extra = std::min(width_of(cell) - 1, columns - texts.size());
      texts.insert(texts.end(), extra, std::string());
    }
    // Pads short rows: a single cell "a" in a table of three columns gives "| a |  |  |".
    texts.resize(columns);
    if (!first_row) out += "\n";
    out += "| ";
    for (std::size_t k = 0; k < texts.size(); ++k) {
      if (k > 0) out += " | ";
      out += texts[k];
    }
    out += " |";
    // A pipe table needs a header, so the first row serves as one, followed by a delimiter row
    // with exactly as many cells.
    if (first_row) {
      out += "\n|";
      for (std::size_t k = 0; k < columns; ++k) out += " --- |";
      first_row = false;
    }
  }
  return out;
}

}  // namespace

std::string md_escape(std::string_view text) {
  // Quotes too: a reader that sets typographic quotes would change them.
  static constexpr std::string_view kMetacharacters = "!\"#&'*<>[\\]_`|~";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    const std::size_t length = cos::decode_utf8(text, i, c, valid);
    if (!valid) {
      cos::append_utf8(out, 0xFFFD);
    } else if (c == '\t' || c == '\n' || c == '\r') {
      // Tested before the control characters, which are dropped: a line break must leave a space
      // between words, and would end a table row if kept.
      out.push_back(' ');
    } else if (c < 0x20 || c == 0x7F || cos::is_noncharacter(c)) {
      // dropped: Markdown cannot hold them
    } else if (c < 0x80 && kMetacharacters.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      out.append(text.substr(i, length));
    }
    // The loop relies on decode_utf8 reporting a length of at least one, for invalid bytes as
    // well.
    i += length;
  }
  return out;
}

// Whether an asterisk mark works between inner, the character just inside it, and outer, the one
// outside; no outer means the edge of the text. "a" next to "b" passes, "(" next to "b" does not,
// "(" next to "-" does. The test for "*" comes before the word test because touching asterisks
// would fuse into one longer mark.
bool md_delimiter_ok(std::optional<char32_t> inner, std::optional<char32_t> outer) {
  if (!outer || layout::is_white_space(*outer)) return true;
  if (!inner) return false;
  if (*outer == '*') return false;
  if (md_is_word_character(*inner)) return true;
  return md_is_ascii_punctuation(*outer);
}

// Expects escaped text. White space moves outside the marks, where it makes that side fit: bold "
// a " becomes " **a** ". One unfit side switches both ends to tags.
std::string md_emphasis(std::string_view text, bool bold, bool italic, bool left_ok, bool right_ok) {
  const std::string_view core = layout::trim_white_space(text);
  if ((!bold && !italic) || core.empty()) return std::string(text);
  // Relies on core being a view into text; an empty core has returned already.
  const std::string_view leading = text.substr(0, core.data() - text.data());
  const std::string_view trailing = text.substr(leading.size() + core.size());
  const bool left = left_ok || !leading.empty();
  const bool right = right_ok || !trailing.empty();
  std::string_view open;
  std::string_view close;
  if (left && right) {
    open = close = bold && italic ? "***" : bold ? "**" : "*";
  } else if (bold && italic) {
    open = "<strong><em>";
    close = "</em></strong>";
  } else if (bold) {
    open = "<strong>";
    close = "</strong>";
  } else {
    open = "<em>";
    close = "</em>";
  }
  std::string out;
  out.reserve(text.size() + 2 * open.size() + 1);
  out.append(leading).append(open).append(core).append(close).append(trailing);
  return out;
}

std::string markdown_from_layout(const layout::PageLayout& layout) {
  std::string out;
  bool any = false;
  auto append_block = [&](const std::string& block) {
    if (any) out += "\n\n";
    out += block;
    any = true;
  };
  // A page that a link leads to begins with its anchor.
  const std::vector<bool> linked = layout::linked_pages(layout);
  std::size_t page = 0;
  auto anchor = [&] {
    // Page indexes start at 0 and anchor names at 1, so the third page gets "page-3".
    if (page < linked.size() && linked[page]) append_block(fmt::format("<a id=\"page-{}\"></a>", page + 1));
  };
  anchor();
  for (const auto& block : layout.blocks) {
    if (const auto* paragraph = std::get_if<layout::Paragraph>(&block)) {
      // Blank paragraphs return nothing and so add no separator either.
      if (auto text = md_paragraph(*paragraph)) append_block(*text);
    } else if (const auto* table = std::get_if<layout::Table>(&block)) {
      if (auto text = md_table(*table)) append_block(*text);
    } else if (std::holds_alternative<layout::PageBreak>(block)) {
      // The blank line that append_block puts before it matters: directly under a paragraph, "---"
      // would turn that text into a heading.
      append_block("---");
      // Counted up before the anchor is written, which belongs to the page that starts here.
      ++page;
      anchor();
    }
    // Pictures are not exported to Markdown.
  }
  out += "\n";
  return out;
}

std::string write_markdown(std::span<const layout::PageContent> pages) {
  return markdown_from_layout(layout::layout_document(pages));
}

}  // namespace vexa::exporting
