/*
 * Splits content bytes into operations: values collect as pending operands until a word that is
 * not a value takes them as its operator. next_operation does one such step, and parse repeats it
 * until nothing comes back, then takes the tallies out of the Parser. The Parser carries
 * everything that lasts between calls: the lexer position, the pending operands, the skip counts,
 * the retry allowance and the next stream end to look at. Bytes that fit nowhere are counted and
 * passed over, so bad input never stops the parse.
 */
#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "content/content.hpp"
#include "cos/saturating.hpp"

namespace vexa::content {

// Growing the operation list must move operations, never copy their values.
static_assert(std::is_nothrow_move_constructible_v<Operation>);

namespace {

using cos::parser::is_space;

using cos::parser::is_digit;

// Letters are left out on purpose: null, true and false look like operators at their first byte
// and are told apart later, as whole tokens.
constexpr bool starts_value(std::uint8_t c) {
  switch (c) {
    case '(':
    case '+':
    case '-':
    case '.':
    case '/':
    case '<':
    case '[':
      return true;
    default:
      return is_digit(c);
  }
}

constexpr bool is_stray_delimiter(std::uint8_t c) {
  return c == ')' || c == '>' || c == ']' || c == '{' || c == '}';
}

using cos::saturating_mul;

// Marks the streams whose separator lies inside a comment of [p0, p1), a
// stretch of white space and comments the parser has just passed over.
void scan_comments(Parser& p, std::size_t p0, std::size_t p1) {
  // next_stream_end only moves forward, across calls too, so the ends must ascend and none is
  // looked at again once passed.
  const auto& ends = p.stream_ends;
  const std::uint8_t* d = p.bytes.data();
  std::size_t i = p0;
  while (i < p1 && p.next_stream_end < ends.size()) {
    if (d[i] != '%') {
      ++i;
      continue;
    }
    const std::size_t comment = i;
    std::size_t comment_end = i + 1;
    while (comment_end < p1 && d[comment_end] != '\n' && d[comment_end] != '\r') ++comment_end;
    for (; p.next_stream_end < ends.size(); ++p.next_stream_end) {
      const std::size_t end = ends[p.next_stream_end];
      // An end lies one past its separator. For "0 0 m %c " the end is 9 and the separator 8,
      // inside the comment that began at 6. An end of 0 has no byte before it, and subtracting
      // would wrap.
      const std::size_t separator = end == 0 ? 0 : end - 1;
      // A separator beyond this comment waits for a later one; a separator before it is passed
      // without a mark.
      if (separator >= comment_end) break;
      if (separator >= comment) {
        const std::size_t k = p.next_stream_end;
        if (k < p.stream_marks.size()) p.stream_marks[k].ends_in_comment = true;
        if (k + 1 < p.stream_marks.size()) p.stream_marks[k + 1].begins_in_comment = true;
      }
    }
    i = comment_end;
  }
}

void push_operand(Parser& p, cos::Object value, std::size_t offset) {
  // Only the first operand sets the start, so the operation's range begins there.
  if (!p.pending_start) p.pending_start = offset;
  p.pending.push_back(std::move(value));
}

}  // namespace

Parser::Parser(cos::BytesView bytes, std::span<const std::size_t> stream_ends)
    : stream_marks(stream_ends.size()),
      bytes(bytes),
      lexer(bytes),
      stream_ends(stream_ends),
      retry_allowance(std::max(kRetryReadFloor, saturating_mul(bytes.size(), kRetryReadFactor))) {}

void Parser::skip(std::uint64_t n, std::size_t offset) {
  if (n == 0) return;
  // Relies on skipped still being 0, so this must come before the addition.
  if (skipped == 0) first_skipped = offset;
  skipped = skipped > std::numeric_limits<std::uint64_t>::max() - n
                ? std::numeric_limits<std::uint64_t>::max()
                : skipped + n;
}

std::optional<Operation> next_operation(Parser& p) {
  auto& lx = p.lexer;
  const std::size_t n = p.bytes.size();
  const std::uint8_t* d = p.bytes.data();
  for (;;) {
    const std::size_t p0 = lx.position;
    cos::parser::skip_space(lx);
    const std::size_t p1 = lx.position;
    if (p1 > p0 && p.next_stream_end < p.stream_ends.size()) scan_comments(p, p0, p1);

    if (p1 >= n) {
      // Operands without an operator count one each, not by their bytes: "q 1 2" adds 2.
      if (!p.pending.empty()) p.trailing_operands = p.pending.size();
      p.skip(p.pending.size(), p.pending_start.value_or(n));
      p.pending.clear();
      p.pending_start.reset();
      return std::nullopt;
    }

    const std::uint8_t c = d[p1];
    if (starts_value(c)) {
      lx.values = 0;
      auto value = cos::parser::parse_object(lx, 0);
      if (value) {
        push_operand(p, std::move(*value), p1);
        continue;
      }
      if (c == '(') {
        // An unterminated string: nothing after it can be told apart.
        p.skip(n - p1, p1);
        // The next round then takes the end-of-input branch, which settles the operands still
        // pending.
        lx.position = n;
        continue;
      }
      // How many bytes the failed read went over, limited to the input. With 0 the last branch
      // below is taken, which still moves one byte on, so the loop cannot stall.
      const std::size_t k = lx.position > p1 ? std::min(lx.position, n) - p1 : 0;
      if (c != '/' && c != '<' && c != '[' && k > kMaxRetriedNumber) {
        // A long failed number is skipped whole.
        p.skip(k, p1);
        lx.position = p1 + k;
      } else if (k > p.retry_allowance) {
        // Retries have read too much already: skip all this one read.
        p.retry_allowance = 0;
        // With the allowance at 0, every later failed read that advanced is skipped whole as well.
        p.skip(k, p1);
        lx.position = p1 + k;
      } else {
        // Retry one byte on: values inside a broken array still count.
        p.retry_allowance -= k;
        // Each retry pays for the bytes it will read again, which bounds the total rereading. Here
        // k is at most the allowance, so the subtraction cannot wrap.
        p.skip(1, p1);
        lx.position = p1 + 1;
      }
      continue;
    }
    if (is_stray_delimiter(c)) {
      p.skip(1, p1);
      lx.position = p1 + 1;
      continue;
    }

    const std::string_view token = cos::parser::read_token(lx);
    if (token.empty()) {
      p.skip(1, p1);
      lx.position = p1 + 1;
      continue;
    }
    if (token == "null" || token == "true" || token == "false") {
      push_operand(p, token == "null" ? cos::Object::null() : cos::Object::boolean(token == "true"), p1);
      continue;
    }
    if (token == "BI") {
      InlineImageRead read = read_inline_image(p.bytes, p1, lx.position);
      p.inline_fallbacks += read.fallback ? 1 : 0;
      // Kept between the end of "BI" and the end of the input, so parsing never moves back and the
      // range stays within the bytes.
      const std::size_t resume = std::min(std::max(read.resume, lx.position), n);
      lx.position = resume;
      // Operands have no meaning before BI; they are dropped.
      p.pending.clear();
      // The start outlives the dropped operands: in "q 7 BI" the image's range begins at the 7.
      const std::size_t start = p.pending_start.value_or(p1);
      p.pending_start.reset();
      if (!read.image) {
        p.skip(resume - p1, p1);
        continue;
      }
      Operation op;
      op.op = "BI";
      op.inline_image = std::move(read.image);
      op.start = start;
      op.end = resume;
      return op;
    }

    Operation op;
    op.op = std::string(token);
    op.operands = std::move(p.pending);
    // A moved-from vector is only promised to be valid, so it is emptied before the next
    // operation.
    p.pending.clear();
    op.start = p.pending_start.value_or(p1);
    op.end = lx.position;
    p.pending_start.reset();
    return op;
  }
}

Content parse(cos::BytesView bytes, std::span<const std::size_t> stream_ends) {
  Parser parser(bytes, stream_ends);
  Content content;
  content.operations.reserve(4);
  while (auto op = next_operation(parser)) content.operations.push_back(std::move(*op));
  content.stream_marks = std::move(parser.stream_marks);
  content.skipped = parser.skipped;
  content.first_skipped = parser.first_skipped;
  content.trailing_operands = parser.trailing_operands;
  content.inline_fallbacks = parser.inline_fallbacks;
  return content;
}

// Counts the ends at or below the offset, so the ends must ascend. With ends 9 and 19, offset 8
// gives 0 and 9 gives 1; 25 counts 2 and is held to the last index, 1.
std::size_t stream_index(std::span<const std::size_t> stream_ends, std::size_t offset) {
  if (stream_ends.empty()) return 0;
  const auto count = static_cast<std::size_t>(
      std::upper_bound(stream_ends.begin(), stream_ends.end(), offset) - stream_ends.begin());
  return std::min(count, stream_ends.size() - 1);
}

std::vector<StreamMark> stream_marks(std::span<const std::size_t> stream_ends, const Content& content) {
  std::vector<StreamMark> marks = content.stream_marks;
  // Only ever lengthens the list; the added marks are default ones.
  if (marks.size() < stream_ends.size()) marks.resize(stream_ends.size());
  return marks;
}

}  // namespace vexa::content
