// Page content streams: parsing bytes into operations (operators with their
// operands, inline images with their data) and writing operations back.
//
// The parser never fails. Bytes it cannot read are skipped and counted in
// Content::skipped, so that a caller can tell whether the content is whole
// enough to rewrite; encode(const Content&) refuses to rewrite content that
// lost anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/error.hpp"
#include "cos/object.hpp"
#include "cos/parser.hpp"

namespace vexa::content {

// An inline image (BI ... ID data EI).
struct InlineImage {
  // The keys and values exactly as written: abbreviations stay abbreviated.
  cos::Dictionary dict;
  // The image bytes as they stand in the content, still encoded.
  cos::Bytes data;

  friend bool operator==(const InlineImage&, const InlineImage&) = default;
};

// One operation: an operator with its operands.
struct Operation {
  // The operator token as written ("cm", "Tj", "BI", ...).
  std::string op;
  // The operands in source order.
  std::vector<cos::Object> operands;
  // Only on BI operations made by the parser.
  std::optional<InlineImage> inline_image;
  // Byte range in the parsed bytes: from the first operand (or the operator
  // when there is none) to just past the operator (for BI, past its EI).
  std::size_t start = 0;
  std::size_t end = 0;

  // A new operation with no inline image and an empty range. The operator
  // is not checked.
  static Operation create(std::string_view op, std::vector<cos::Object> operands);

  // Appends the operation's text: operands each followed by a space, the
  // operator and a LF; or for an inline image "BI", the dictionary, " ID ",
  // the data and "\nEI\n". An inline image whose extent the parser would
  // not settle exactly from its dictionary (by /L, or for unfiltered data by
  // its size) is written with /L set to the data's length, so that data
  // holding "EI" reads back whole.
  void write(cos::Bytes& out) const;

  friend bool operator==(const Operation&, const Operation&) = default;
};

// Comment state at the edges of one of several streams joined for parsing.
struct StreamMark {
  // The stream's first bytes continue a comment begun in the previous one.
  bool begins_in_comment = false;
  // The stream's last line is a comment that runs on into the next one.
  bool ends_in_comment = false;

  friend bool operator==(const StreamMark&, const StreamMark&) = default;
};

// The result of parse().
struct Content {
  std::vector<Operation> operations;
  // One per stream end given to parse().
  std::vector<StreamMark> stream_marks;
  // Unreadable input: bytes skipped, operands left without an operator at
  // the end, and the bytes of inline images that were dropped. Writing the
  // operations back loses all of it.
  std::uint64_t skipped = 0;
  // Where the first skipped input was; meaningful when skipped > 0.
  std::size_t first_skipped = 0;
  // Of the skipped units, the operands left without an operator at the end.
  std::uint64_t trailing_operands = 0;
  // Inline images whose extent was found by searching for "EI" rather than
  // from their dictionary (declared length or computed size).
  std::uint64_t inline_fallbacks = 0;
};

// Most bytes that value parses which fail may read in one pass, as a
// multiple of the content's length (with a floor). A failed value is
// normally retried one byte further on, which finds the values inside an
// unterminated array; past this allowance a failed value is skipped whole,
// so that input like "[[[[..." costs linear time rather than quadratic.
inline constexpr std::uint64_t kRetryReadFactor = 8;
inline constexpr std::uint64_t kRetryReadFloor = std::uint64_t{1} << 20;

// A failed number longer than this is skipped whole.
inline constexpr std::size_t kMaxRetriedNumber = 64;

// The state of one pass over content bytes. Stream ends, when the bytes
// join several streams, are for each stream in order the offset just past
// the one separator byte that follows it (so the byte before each end is
// the separator, and the last end is the total length).
struct Parser {
  Parser(cos::BytesView bytes, std::span<const std::size_t> stream_ends = {});

  // Offset of the first pending operand.
  std::optional<std::size_t> pending_start;
  std::vector<cos::Object> pending;
  // One per stream end.
  std::vector<StreamMark> stream_marks;
  cos::BytesView bytes;
  cos::parser::Lexer lexer;
  std::span<const std::size_t> stream_ends;
  std::uint64_t skipped = 0;
  std::size_t first_skipped = 0;
  std::uint64_t inline_fallbacks = 0;
  std::uint64_t trailing_operands = 0;
  // The first stream end the comment scan has not yet passed.
  std::size_t next_stream_end = 0;
  // What failed value parses may still read before they are skipped whole.
  std::uint64_t retry_allowance = 0;

  // Counts n unreadable units found at offset.
  void skip(std::uint64_t n, std::size_t offset);
};

// The next operation, or nothing at the end of the bytes.
std::optional<Operation> next_operation(Parser& parser);

// All operations of the bytes, with the stream marks and counters.
Content parse(cos::BytesView bytes, std::span<const std::size_t> stream_ends = {});

// What read_inline_image found.
struct InlineImageRead {
  // Nothing when the image was dropped (its dictionary could not be read).
  std::optional<InlineImage> image;
  // Where parsing resumes.
  std::size_t resume = 0;
  // The extent was found by searching for "EI".
  bool fallback = false;
};

// Reads the inline image whose "BI" is at bi_offset, with after_bi just past
// it. The extent of the data is taken, in this order, from /L (or /Length)
// when "EI" follows the data it gives, from the size that /Width, /Height,
// /BitsPerComponent and the colour space give unfiltered data, for filtered
// data from the end of the first filter's encoded data (Flate, LZW,
// ASCIIHex, ASCII85, RunLength or DCT) and the first "EI" after it, and
// failing all three by searching for "EI" (fallback).
InlineImageRead read_inline_image(cos::BytesView bytes, std::size_t bi_offset, std::size_t after_bi);

// The byte size that an inline image's dictionary gives unfiltered data
// (width, height, colour components, bits per component); none for
// filtered data and for dictionaries that do not settle it.
std::optional<std::uint64_t> unfiltered_image_size(const cos::Dictionary& dict);

// The end marker of the encoding of an inline image's first filter, when it
// has one ("~>" for ASCII85, ">" for ASCIIHex); empty otherwise.
std::string_view image_data_terminator(const cos::Dictionary& dict);

struct InlineImageEnd {
  // End of the image data (a white-space byte before "EI" is not data).
  std::size_t data_end = 0;
  // Just past "EI".
  std::size_t after_ei = 0;
};

// The first "EI" from start that can end inline-image data: preceded by
// white space (or by the terminator, when given, ending right before it)
// and followed by white space, a delimiter or the end of the bytes; or
// standing exactly at start.
std::optional<InlineImageEnd> find_inline_image_end(cos::BytesView bytes, std::size_t start,
                                                    std::string_view terminator);

// What content bytes leave open at their end, as a reader sees it that
// reads on into whatever follows them: a literal or hexadecimal string,
// arrays and dictionaries, an inline image's dictionary, or its data with no
// "EI" after them. Anything drawn after such content is swallowed by what
// is open unless that is closed first.
struct OpenTail {
  // The tokens that close what is open, innermost first, meant to follow a
  // line feed (which also ends a comment the bytes end in). Empty when the
  // bytes end between tokens. A dictionary left waiting for a value gets
  // null; inline-image data get the bytes their dictionary still asks for
  // (zeros, at most kMaxImagePadding) or their encoding's end marker, then
  // "EI".
  cos::Bytes closing;
  // The closing may not bring a reader back to reading operators: the
  // content ends inside inline-image data whose length cannot be worked out
  // (data filtered other than in ASCII85 or ASCIIHex, an incomplete
  // dictionary), or that lack more than kMaxImagePadding bytes.
  bool uncertain = false;

  friend bool operator==(const OpenTail&, const OpenTail&) = default;
};

// Most zero bytes OpenTail::closing supplies for missing image data.
inline constexpr std::uint64_t kMaxImagePadding = 32'768;

// Finds what the bytes leave open at their end. One pass; strings, names
// and inline-image data are skipped as readers skip them.
OpenTail open_tail(cos::BytesView bytes);

// Index of the joined stream that holds offset (0 without stream ends).
std::size_t stream_index(std::span<const std::size_t> stream_ends, std::size_t offset);

// The content's stream marks, padded with all-false marks up to the number
// of stream ends.
std::vector<StreamMark> stream_marks(std::span<const std::size_t> stream_ends, const Content& content);

// The text of the operations, each written by Operation::write. This knows
// nothing of input the parse skipped: callers rewriting parsed content use
// the overload below.
cos::Bytes encode(std::span<const Operation> operations);

// The text of the content's operations; a Syntax error at the first skipped
// offset when the parse skipped unreadable input, which a rewrite would drop.
std::expected<cos::Bytes, cos::Error> encode(const Content& content);

// The largest magnitude format_number writes: the largest integer every PDF
// reader takes (a whole number past it reads as an integer that readers
// reject), far beyond any coordinate or size on a page.
inline constexpr double kMaxContentNumber = 2147483647;

// A number as the program writes it into new content: at most three
// decimals, without trailing zeros; "0" for values that round to zero and
// for NaN and infinities. Larger magnitudes than kMaxContentNumber are
// written as that bound, with their sign.
std::string format_number(double value);

}  // namespace vexa::content
