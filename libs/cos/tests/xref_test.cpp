// Cross-reference sections, the index over them, and the chain reader, on
// small PDF files assembled by each test.
#include "cos/xref.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cos/writer.hpp"
#include "cos/xref_reader.hpp"

namespace vexa::cos {

// Lets failures show entries and errors by their values.
static void PrintTo(const XrefEntry& e, std::ostream* os) {
  *os << "{kind " << e.kind << " gen " << e.generation << " stream " << e.stream << " pos " << e.position
      << "}";
}
// googletest finds PrintTo by argument-dependent lookup, which searches the namespace of the
// argument's type and ignores names that are visible only through an unnamed namespace. The
// overloads therefore stand before that namespace opens; moved inside it they would no longer be
// found, and failures would print these values in googletest's default way.
static void PrintTo(const Error& e, std::ostream* os) { *os << e.fmt(); }
static void PrintTo(const RejectedEntry& r, std::ostream* os) {
  *os << "(" << r.section_offset << ", " << r.number << ")";
}
static void PrintTo(const XrefRevision& r, std::ostream* os) {
  *os << "(" << r.offset << (r.is_stream ? " stream" : " table")
      << (r.relative_to_header ? " relative)" : ")");
}

namespace {

using document::reader::index_section;
using document::reader::read_chain;
using document::reader::read_section;

// One limit for the calls to read_chain, read_section and index_section, so that results and
// errors compared between the readers were obtained under the same limit.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 30;

// A PDF file under construction: pieces are appended in order and each
// call returns the offset where its piece begins.
class Builder {
 public:
  // The header's offset is taken after the junk and before the header text, so header() equals the
  // junk's length, and 0 without junk. The two header lines are 9 and 6 bytes, which puts the
  // first added piece at header() + 15.
  explicit Builder(std::string_view junk = {}) : text_(junk) {
    header_ = text_.size();
    text_ += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  }

  std::uint64_t header() const { return header_; }
  std::uint64_t size() const { return text_.size(); }
  // Ask for the bytes again after every add: appending can move the string's storage, so a view
  // taken earlier must not be used once the file has grown.
  BytesView bytes() const { return as_bytes(text_); }

  // The offset has to be taken before the append, since afterwards size() is the end of the piece.
  // Because offsets come back as the file grows, pieces that are referred to are added before the
  // pieces that name them.
  std::uint64_t add(std::string_view piece) {
    const std::uint64_t at = size();
    text_ += piece;
    return at;
  }
  // The returned offset is that of the object number's first digit, the place an in-use table
  // entry must give. A generation other than 0 lets a test make the object's header disagree with
  // its table entry.
  std::uint64_t object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0) {
    return add(fmt::format("{} {} obj\n{}\nendobj\n", number, generation, body));
  }
  // An uncompressed cross-reference stream with these dictionary entries
  // besides /Type and /Length.
  std::uint64_t xref_stream(std::uint32_t number, std::string_view entries, std::string_view data) {
    // /Length counts the data alone, not the newline put before endstream. The data is formatted
    // with its explicit size, so zero bytes inside a row are written like other bytes and do not
    // end it.
    return add(fmt::format("{} 0 obj\n<< /Type /XRef {} /Length {} >>\nstream\n{}\nendstream\nendobj\n",
                           number, entries, data.size(), data));
  }
  // Writes the value as it is given, without checking that a section begins there. Tests use this
  // to pass an offset counted from the header, or one where no section can be read.
  void finish(std::uint64_t startxref) { add(fmt::format("startxref\n{}\n%%EOF\n", startxref)); }

 private:
  std::string text_;
  std::uint64_t header_ = 0;
};

// One line of a table.
struct Line {
  // The defaults make an in-use entry at offset 0 with generation 0, which locates nothing; tests
  // about such entries spell it out as {0, 0, 'n'}.
  std::uint64_t offset = 0;
  std::uint32_t generation = 0;
  char type = 'n';
};
// The usual entry of object 0, "0000000000 65535 f": the head of the free list. It reads as
// XrefEntry::free(65535), and one case of the renumbering test replaces it with generation 0 to
// show that the generation matters.
const Line kHead{0, 65535, 'f'};

// The fields take 10 + 1 + 5 + 1 + 1 = 18 bytes, and the two-byte default end gives the standard
// 20-byte entry. Other ends give 19 or 21 bytes. The widths are minimums, so an offset of eleven
// digits would lengthen the entry instead of being cut.
std::string line(const Line& l, std::string_view end = " \n") {
  return fmt::format("{:010} {:05} {}{}", l.offset, l.generation, l.type, end);
}

// A subsection: its declared first number and its lines.
struct Subsection {
  std::uint32_t first = 0;
  std::vector<Line> lines;
};

// The count in each subsection header comes from the number of lines, so header and lines agree by
// construction; tests that need a wrong count or uneven spacing write the text themselves. The
// text begins with "xref", so the offset returned when it is added is the section's own offset.
std::string table(const std::vector<Subsection>& runs, std::string_view trailer,
                  std::string_view end = " \n") {
  std::string text = "xref\n";
  for (const Subsection& run : runs) {
    text += fmt::format("{} {}\n", run.first, run.lines.size());
    for (const Line& l : run.lines) text += line(l, end);
  }
  return text + fmt::format("trailer\n{}\n", trailer);
}

// Big-endian rows of a cross-reference stream with these field widths.
std::string rows(std::array<int, 3> widths, const std::vector<std::array<std::uint64_t, 3>>& values) {
  // Nothing separates fields or rows, so the widths given here must be the ones the reader will
  // apply to the stream's /W, or every field after the first difference is read from the wrong
  // place.
  std::string data;
  for (const auto& v : values) {
    for (int f = 0; f < 3; ++f) {
      // Counts down from the highest byte: with width 2 the value 300 (0x012C) becomes 01 2C, so
      // the row {1, 300, 7} under widths 1, 2, 1 is 01 01 2C 07. A width of 0 writes nothing,
      // whatever the value, and a value too wide for its field keeps only its low bytes. Eight is
      // the largest usable width, as the shift then stays at 56 or less.
      for (int b = widths[f] - 1; b >= 0; --b) data.push_back(static_cast<char>(v[f] >> (8 * b) & 0xFF));
    }
  }
  return data;
}

// The warnings stand beside the result instead of inside it because read_chain also reports them
// when it fails: an unreadable older section gives both a warning and the error.
struct ChainRead {
  std::expected<XrefChain, Error> chain;
  std::vector<std::string> warnings;
};

// Call this only once the file has its startxref, as read_chain looks for that near the end of the
// bytes. The builder's header offset is passed along, which is what makes a second try relative to
// the header possible when there is junk in front.
ChainRead read(const Builder& b) {
  std::vector<std::string> warnings;
  auto chain = read_chain(b.bytes(), b.header(), kLimit, warnings);
  return {std::move(chain), std::move(warnings)};
}

// The entries the index gives for 0..through.
XrefMap entries_of(const Xref& xref, BytesView file, std::uint32_t through) {
  // Numbers for which lookup gives nothing are left out of the map. Comparing the whole map with
  // an expected one therefore also proves that no other number up to the bound has an entry, which
  // is why callers pass a bound above the highest number they list.
  XrefMap found;
  for (std::uint32_t n = 0; n <= through; ++n) {
    if (auto e = xref.lookup(n, file)) found[n] = *e;
  }
  return found;
}

// What read_section yields for one section alone, without following /Prev. The counter grows by
// one for each entry listed, including the entry of object 0 and repeated numbers, so it can
// exceed the size of the entries map.
struct SectionRead {
  std::expected<document::reader::SectionTrailer, Error> trailer;
  XrefMap entries;
  std::vector<std::uint32_t> rejected;
  std::uint64_t counter = 0;
  std::vector<std::string> warnings;
};

SectionRead read_one(const Builder& b, std::uint64_t offset) {
  // A default-made std::expected would hold a value, so the trailer starts out as an error; it can
  // hold a value only when read_section returned one. The other members are filled by the same
  // call through its reference parameters.
  SectionRead r{std::unexpected(Error{}), {}, {}, 0, {}};
  r.trailer =
      read_section(b.bytes(), b.header(), kLimit, offset, r.entries, r.rejected, r.counter, r.warnings);
  return r;
}

// The offset in this warning is that of the section's "xref" keyword, as the caller passes it, and
// not that of the subsection header five bytes further on.
std::string renumbered(std::uint64_t offset) {
  return fmt::format("xref subsection at {} is numbered from 1 but begins with object 0's entry; read from 0",
                     offset);
}

TEST(XrefTable, EntryLayoutsReadAlike) {
  struct Case {
    std::string name;
    std::string end;
    bool comment;
  };
  // The comment case is the odd one out. "% note\n" adds 7 bytes after the first entry, so the
  // entries start 27 and then 20 bytes apart. In the other cases the distance is the same
  // throughout, whether it is 19, 20 or 21 bytes.
  const std::vector<Case> cases = {
      {"19-byte entries", "\n", false},
      {"20-byte entries, space LF", " \n", false},
      {"20-byte entries, CR LF", "\r\n", false},
      {"21-byte entries", " \r\n", false},
      {"single space", " ", false},
      {"uneven: a comment after one entry", " \n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto one = b.object(1, "<< /Type /Catalog >>");
    const auto two = b.object(2, "(two)");
    const auto x = b.add("xref\n0 3\n" + line(kHead, c.end) + (c.comment ? "% note\n" : "") +
                         line({one, 0, 'n'}, c.end) + line({two, 0, 'n'}, c.end) +
                         "trailer\n<< /Size 3 /Root 1 0 R >>\n");
    b.finish(x);
    const XrefMap expected = {
        {0, XrefEntry::free(65535)}, {1, XrefEntry::in_file(one, 0)}, {2, XrefEntry::in_file(two, 0)}};

    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
    // An evenly spaced table can be indexed where it lies in the file; an uneven one falls back to
    // the Map form. The entries must be the same either way, so the form is the only thing that
    // may differ between the cases.
    EXPECT_EQ(r.chain->xref.is_map(), c.comment);
    EXPECT_EQ(entries_of(r.chain->xref, b.bytes(), 5), expected);
    EXPECT_EQ(r.chain->revisions, (std::vector<XrefRevision>{{x, false, false}}));
    EXPECT_TRUE(r.chain->rejected.empty());
    EXPECT_TRUE(r.warnings.empty());

    // Reading the section directly must agree with what the chain's index gives. The counter is 3
    // because object 0's entry is counted as well.
    auto s = read_one(b, x);
    ASSERT_TRUE(s.trailer.has_value());
    EXPECT_EQ(s.entries, expected);
    EXPECT_EQ(s.counter, 3u);
  }
}

TEST(XrefTable, EntryTokensInAndOutOfTheFixedLayout) {
  // Entries in the fixed layout and near misses of it read as their tokens
  // say: offset, generation, type, and where the reading stops.
  struct Case {
    std::string text;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint32_t> generation;
    std::string type;
    std::size_t end;
  };
  // The end is the position just after the type token, with the line end left unread: 18 in the
  // fixed layout. Each deviation moves it by its own length: two leading spaces give 20, a second
  // space between the numbers 19, a four-digit generation 17, an offset of eleven digits 19. A
  // number that cannot be read is empty and does not stop the later tokens from being read.
  std::vector<Case> cases = {
      {"0000000015 00000 n\r\n", 15, 0, "n", 18},
      {"0000000000 65535 f \n", 0, 65535, "f", 18},
      {"0000000015 00000 n", 15, 0, "n", 18},
      {"  0000000015 00001 n\n", 15, 1, "n", 20},
      {"0000000015 00000 nX\n", 15, 0, "nX", 19},
      {"0000000015 0000 n\r\n", 15, 0, "n", 17},
      {"000000001a 00000 n\n", std::nullopt, 0, "n", 18},
      {"0000000015  00000 n\n", 15, 0, "n", 19},
      {"99999999999 00000 n\n", 99999999999u, 0, "n", 19},
      {"1234567890 12345 n\n", 1234567890u, 12345, "n", 18},
      {"9999999999 99999 f\n", 9999999999u, 99999, "f", 18},
      {"0000000001 00009 n\n", 1, 9, "n", 18},
  };
  // A byte that is no digit, at each place of either number, makes that
  // number unreadable and leaves the other as written.
  const std::string good = "1234567890 12345 n\n";
  // ':' is the byte directly after '9', and 0xF9 has the same low four bits as '9', so a digit
  // test that is off by one or looks at the low bits alone would accept them. None of these bytes
  // is PDF white space or a delimiter, so the token is not split and the reading still ends at 18.
  for (const char bad : {':', '?', '@', '.', 'a', '\x7f', '\x80', '\xff', '\xf9', '\x3a'}) {
    for (std::size_t at = 0; at < 16; ++at) {
      // Places 0 to 9 are the offset, 10 is the space and 11 to 15 are the generation. Replacing
      // the space would join both numbers into one token, which is not what these cases expect.
      if (at == 10) continue;
      std::string text = good;
      text[at] = bad;
      const bool in_offset = at < 10;
      cases.push_back({text, in_offset ? std::nullopt : std::optional<std::uint64_t>(1234567890u),
                       in_offset ? std::optional<std::uint32_t>(12345) : std::nullopt, "n", 18});
    }
  }
  for (const Case& c : cases) {
    parser::Lexer lx(as_bytes(c.text));
    const auto tokens = document::reader::read_entry_tokens(lx);
    EXPECT_EQ(tokens.offset, c.offset) << c.text;
    EXPECT_EQ(tokens.generation, c.generation) << c.text;
    EXPECT_EQ(tokens.type, c.type) << c.text;
    // The position matters as much as the tokens, since whoever reads on with the same lexer
    // starts from there.
    EXPECT_EQ(lx.position, c.end) << c.text;
  }
}

TEST(XrefTable, SubsectionDeclaredFromOne) {
  struct Case {
    std::string name;
    bool head;           // the first entry is 0000000000 65535 f
    bool second_is_one;  // the second entry locates object 1
    bool comment;        // uneven spacing: read in the Map form
    bool expect_renumber;
  };
  // Renumbering needs both signs: the first entry is the free-list head, and the second entry
  // points at the header of object 1. Either sign alone leaves the declared numbers as they are,
  // as the last two cases show.
  const std::vector<Case> cases = {
      {"renumbered", true, true, false, true},
      {"renumbered, Map form", true, true, true, true},
      {"second entry locates another object", true, false, false, false},
      {"first entry is not the free-list head", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto one = b.object(1, "<< /Type /Catalog >>");
    const auto two = b.object(2, "(two)");
    const Line first = c.head ? kHead : Line{0, 0, 'f'};
    // Declared from 1, the second entry belongs to object 2. If it points at "2 0 obj" the
    // declaration is right; if it points at "1 0 obj" every number is one too high. The third
    // entry takes whichever of the two objects is left.
    const Line second{c.second_is_one ? one : two, 0, 'n'};
    const Line third{c.second_is_one ? two : one, 0, 'n'};
    const auto x = b.add("xref\n1 3\n" + line(first) + line(second) + (c.comment ? "% note\n" : "") +
                         line(third) + "trailer\n<< /Size 4 /Root 1 0 R >>\n");
    b.finish(x);

    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
    EXPECT_EQ(r.chain->xref.is_map(), c.comment);
    // With renumbering the three entries belong to 0, 1 and 2, otherwise to 1, 2 and 3. /Size is
    // 4, above the highest number in both cases, so that /Size does not decide the form here.
    const std::uint32_t base = c.expect_renumber ? 0 : 1;
    const XrefMap expected = {{base, XrefEntry::free(first.generation)},
                              {base + 1, XrefEntry::in_file(second.offset, 0)},
                              {base + 2, XrefEntry::in_file(third.offset, 0)}};
    EXPECT_EQ(entries_of(r.chain->xref, b.bytes(), 5), expected);
    // Exactly one warning is expected in either form: falling back to the Map form must not report
    // the same renumbering twice.
    EXPECT_EQ(r.warnings,
              c.expect_renumber ? std::vector<std::string>{renumbered(x)} : std::vector<std::string>{});
  }
}

TEST(XrefTable, InUseEntriesAtOffsetZeroAndDuplicates) {
  // Object 5 in use at offset 0 locates nothing: the Map form rejects it.
  {
    Builder b;
    // The six lines belong to objects 0 to 5, so the last one is object 5. No objects stand at
    // offsets 100 to 400; the entries are only compared, never followed to an object.
    const auto x =
        b.add(table({{0, {kHead, {100, 0, 'n'}, {200, 0, 'n'}, {300, 0, 'n'}, {400, 0, 'n'}, {0, 0, 'n'}}}},
                    "<< /Size 6 >>"));
    b.finish(x);
    // index_section has three outcomes. An error means the section cannot be read, a value holding
    // nothing means it can be read but not kept in the Sections form, and a value holding a
    // section means it is indexed. Here it is the second, so the chain must come out in the Map
    // form.
    auto indexed = index_section(b.bytes(), 0, kLimit, x);
    ASSERT_TRUE(indexed.has_value());
    EXPECT_FALSE(indexed->has_value());

    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_TRUE(r.chain->xref.is_map());
    // A rejected entry is recorded as the offset of its section and the object number; it is then
    // absent from lookup and from in_use_numbers, while its neighbours stay.
    EXPECT_EQ(r.chain->rejected, (std::vector<RejectedEntry>{{x, 5}}));
    EXPECT_FALSE(r.chain->xref.lookup(5, b.bytes()).has_value());
    EXPECT_EQ(r.chain->xref.lookup(4, b.bytes()), XrefEntry::in_file(400, 0));
    EXPECT_EQ(r.chain->xref.in_use_numbers(b.bytes()), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  }
  // The same entry for object 0 is ignored.
  {
    Builder b;
    // Written as in use instead of as the free-list head, object 0 is neither rejected nor a
    // reason to leave the Sections form. It merely has no entry, and object 1 is enough to make
    // the chain usable.
    const auto x = b.add(table({{0, {{0, 0, 'n'}, {100, 0, 'n'}}}}, "<< /Size 2 >>"));
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_FALSE(r.chain->xref.is_map());
    EXPECT_TRUE(r.chain->rejected.empty());
    EXPECT_FALSE(r.chain->xref.lookup(0, b.bytes()).has_value());
    EXPECT_EQ(r.chain->xref.lookup(1, b.bytes()), XrefEntry::in_file(100, 0));
    EXPECT_TRUE(r.chain->xref.sections()->any_usable);
  }
  // A number listed twice keeps its first entry; only a different second
  // entry is rejected.
  {
    Builder b;
    // Objects 1 and 2 are each listed twice. The second entry of object 1 says 150 instead of 100
    // and is rejected, while that of object 2 repeats 200 and passes silently. The counter checked
    // below is 3 + 1 + 1 = 5, so repeats and rejected entries are counted too.
    const auto x =
        b.add(table({{0, {kHead, {100, 0, 'n'}, {200, 0, 'n'}}}, {1, {{150, 0, 'n'}}}, {2, {{200, 0, 'n'}}}},
                    "<< /Size 3 >>"));
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_TRUE(r.chain->xref.is_map());
    EXPECT_EQ(r.chain->rejected, (std::vector<RejectedEntry>{{x, 1}}));
    EXPECT_EQ(r.chain->xref.lookup(1, b.bytes()), XrefEntry::in_file(100, 0));
    EXPECT_EQ(read_one(b, x).counter, 5u);
  }
}

TEST(XrefSection, Errors) {
  struct Case {
    std::string name;
    std::string text;  // the section, at offset O
    std::string message;
    std::string after;  // the error is just after this text ("" for O itself)
  };
  // Object numbers end at 4294967295. "4294967296 1" starts one past that, and "4294967295 2"
  // starts on it but would run one past it. The bad ranges and counts are refused from the
  // subsection header alone: no entries follow in those texts, and the error is still the one
  // about the range.
  const std::vector<Case> cases = {
      {"no trailer", "xref\n0 1\n" + line(kHead), "bad xref subsection header", line(kHead)},
      {"header not numbers", "xref\n0 x\n", "bad xref subsection header", "0 x"},
      {"first number too large", "xref\n4294967296 1\n", "invalid xref object range", "4294967296 1"},
      {"run past the last number", "xref\n4294967295 2\n", "invalid xref object range", "4294967295 2"},
      {"negative count", "xref\n0 -1\n", "invalid xref object range", "0 -1"},
      {"count too large", "xref\n0 10000001\n", "invalid xref object range", "0 10000001"},
      {"type not n or f", "xref\n0 1\n0000000000 65535 x\ntrailer\n<<>>\n", "bad xref entry", "65535 x"},
      {"type of two bytes", "xref\n0 1\n0000000000 65535 ff\ntrailer\n<<>>\n", "bad xref entry", "65535 ff"},
      {"in use without offset", "xref\n0 1\nabc 00000 n\ntrailer\n<<>>\n", "bad xref entry", "00000 n"},
      {"trailer not a dictionary", "xref\n0 0\ntrailer\n[1]\n", "trailer is not a dictionary", "[1]"},
      {"neither table nor stream", "9 0 obj\n<< /Size 1 >>\nendobj\n", "expected xref table or stream", ""},
      {"stream not /XRef", "9 0 obj\n<< /Type /XRefs /W [1 1 1] /Length 0 >>\nstream\n\nendstream\nendobj\n",
       "stream at startxref is not /Type /XRef", ""},
      {"/W short", "9 0 obj\n<< /Type /XRef /W [1 2] /Length 0 >>\nstream\n\nendstream\nendobj\n",
       "xref stream /W invalid", ""},
      {"/W missing", "9 0 obj\n<< /Type /XRef /Length 0 >>\nstream\n\nendstream\nendobj\n",
       "xref stream /W invalid", ""},
      {"row width 0", "9 0 obj\n<< /Type /XRef /W [0 0 0] /Length 0 >>\nstream\n\nendstream\nendobj\n",
       "xref stream row width 0", ""},
      {"/Index negative",
       "9 0 obj\n<< /Type /XRef /W [1 1 1] /Index [-1 2] /Length 0 >>\nstream\n\nendstream\nendobj\n",
       "invalid xref object range", ""},
      {"/Index past the last number",
       "9 0 obj\n<< /Type /XRef /W [1 1 1] /Index [4294967295 2] /Length 0 >>\nstream\n\nendstream\nendobj\n",
       "invalid xref object range", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto x = b.add(c.text);
    // For a table the error stands just after the token or line that caused it: in "xref\n0 x\n"
    // the text "0 x" begins at 5 and is 3 long, so the error is at x + 8. For streams, and for
    // something that is neither, it stands at the start of the section.
    const std::uint64_t at = c.after.empty() ? x : x + c.text.find(c.after) + c.after.size();
    const Error expected = Error::syntax(c.message, at);

    auto indexed = index_section(b.bytes(), 0, kLimit, x);
    ASSERT_FALSE(indexed.has_value());
    EXPECT_EQ(indexed.error(), expected);
    // Indexing and full reading are two ways into the same section, and both must fail with the
    // same message at the same offset; otherwise the error would depend on which was tried.
    auto s = read_one(b, x);
    ASSERT_FALSE(s.trailer.has_value());
    EXPECT_EQ(s.trailer.error(), expected);

    // The chain's error is the section's (read with the lines that follow it).
    b.finish(x);
    // The startxref lines now follow the section, and where the section breaks off early, as in
    // the case without a trailer, the reader runs into them. The expected error is therefore taken
    // again from the longer file instead of reusing the one above.
    auto r = read(b);
    ASSERT_FALSE(r.chain.has_value());
    EXPECT_EQ(r.chain.error(), index_section(b.bytes(), 0, kLimit, x).error());
    // The header is at offset 0, so a retry relative to it would read the same place, and no retry
    // is reported.
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(XrefSection, ConditionsOfTheSectionsForm) {
  struct Case {
    std::string name;
    std::string text;
    bool indexable;
  };
  // Builds the section as plain text, because the cases hold tables and streams alike and are
  // added to the file in one way later on.
  const auto stream = [](std::string_view entries, std::string_view data) {
    return fmt::format("9 0 obj\n<< /Type /XRef {} /Length {} >>\nstream\n{}\nendstream\nendobj\n", entries,
                       data.size(), data);
  };
  // Every case here is readable; the flag says only whether the Sections form can hold it.
  // Subsections must ascend without overlap, and overlapping ones are refused even when both give
  // object 1 the same entry. The uneven table has one extra space, so its entries start 20 and
  // then 21 bytes apart. The last stream has no data at all, so the declared count alone decides.
  const std::vector<Case> cases = {
      {"even table", table({{0, {kHead, {100, 0, 'n'}}}}, "<< >>"), true},
      {"uneven table",
       "xref\n0 3\n" + line(kHead) + line({100, 0, 'n'}) + " " + line({200, 0, 'n'}) + "trailer <<>>", false},
      {"descending subsections", table({{5, {{100, 0, 'n'}}}, {0, {kHead}}}, "<< >>"), false},
      {"overlapping subsections", table({{0, {kHead, {100, 0, 'n'}}}, {1, {{100, 0, 'n'}}}}, "<< >>"), false},
      {"empty subsections are skipped", table({{0, {kHead}}, {0, {}}, {1, {{100, 0, 'n'}}}}, "<< >>"), true},
      {"in use at offset 0", table({{0, {kHead, {0, 0, 'n'}}}}, "<< >>"), false},
      {"stream", stream("/W [1 1 1] /Size 2", rows({1, 1, 1}, {{0, 0, 0}, {1, 9, 0}})), true},
      {"stream: object 0 in use at offset 0",
       stream("/W [1 1 1] /Size 2", rows({1, 1, 1}, {{1, 0, 0}, {1, 9, 0}})), true},
      {"stream: in use at offset 0", stream("/W [1 1 1] /Size 2", rows({1, 1, 1}, {{0, 0, 0}, {1, 0, 0}})),
       false},
      {"stream: unknown type", stream("/W [1 1 1] /Size 2", rows({1, 1, 1}, {{0, 0, 0}, {3, 9, 0}})), false},
      {"stream: descending pairs",
       stream("/W [1 1 1] /Index [5 1 0 1]", rows({1, 1, 1}, {{1, 9, 0}, {0, 0, 0}})), false},
      {"stream: more than 2,000,000 entries declared", stream("/W [1 1 1] /Index [0 2000001]", ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto x = b.add(c.text);
    auto indexed = index_section(b.bytes(), 0, kLimit, x);
    // Reading must succeed even where indexing declines; an error here would mean that the section
    // is lost instead of being read in the Map form.
    ASSERT_TRUE(indexed.has_value()) << indexed.error().fmt();
    EXPECT_EQ(indexed->has_value(), c.indexable);
  }
}

TEST(XrefStream, FieldWidths) {
  using Rows = std::vector<std::array<std::uint64_t, 3>>;
  struct Case {
    std::string w;
    // The widths the data is packed with, which are the ones the reader must arrive at from the
    // text of /W. They differ from the text where the reader adjusts it: 9 counts as 8, and a
    // negative number or a name counts as 0. A whole real such as 1.0 is taken as 1, and a fourth
    // element is ignored.
    std::array<int, 3> packed;
    Rows values;
    XrefMap expected;
  };
  // One row of each kind: free with generation 255, in the file at offset 300 with generation 7,
  // and in object stream 9 at index 3. The last field is a generation in the first two kinds and
  // an index in the third.
  const Rows typed = {{0, 0, 255}, {1, 300, 7}, {2, 9, 3}};
  const XrefMap typed_entries = {
      {0, XrefEntry::free(255)}, {1, XrefEntry::in_file(300, 7)}, {2, XrefEntry::in_stream(9, 3)}};
  // A type field of width 0 is not stored, and its rows then count as in-file rows, whatever the
  // first column of the values says. In the last case the cap of 65535 applies to generations
  // only: the index 4000000000 of the in-stream row is kept whole.
  const std::vector<Case> cases = {
      {"[1 2 1]", {1, 2, 1}, typed, typed_entries},
      {"[1 9 1]", {1, 8, 1}, typed, typed_entries},
      {"[1.0 2 1]", {1, 2, 1}, typed, typed_entries},
      {"[1 2 1 5]", {1, 2, 1}, typed, typed_entries},
      {"[0 2 1]",
       {0, 2, 1},
       {{0, 500, 0}, {0, 600, 2}, {0, 700, 0}},
       {{0, XrefEntry::in_file(500, 0)}, {1, XrefEntry::in_file(600, 2)}, {2, XrefEntry::in_file(700, 0)}}},
      {"[-1 2 /X]",
       {0, 2, 0},
       {{0, 500, 0}, {0, 600, 0}, {0, 700, 0}},
       {{0, XrefEntry::in_file(500, 0)}, {1, XrefEntry::in_file(600, 0)}, {2, XrefEntry::in_file(700, 0)}}},
      // Fields of every width up to eight bytes, in big-endian order.
      {"[1 6 1]",
       {1, 6, 1},
       {{0, 0, 255}, {1, 0x0102030405AB, 3}, {2, 9, 3}},
       {{0, XrefEntry::free(255)}, {1, XrefEntry::in_file(0x0102030405AB, 3)}, {2, XrefEntry::in_stream(9, 3)}}},
      {"[3 7 2]",
       {3, 7, 2},
       {{0, 0, 0x0102}, {1, 0x01020304050607, 0x0102}, {2, 0x01020304, 0x0506}},
       {{0, XrefEntry::free(258)},
        {1, XrefEntry::in_file(0x01020304050607, 258)},
        {2, XrefEntry::in_stream(0x01020304, 0x0506)}}},
      {"[2 5 3]",
       {2, 5, 3},
       {{0, 0, 0x00A0B0}, {1, 0x01020304AB, 0x000102}, {2, 0x0A0B0C0D, 0x0A0B0C}},
       {{0, XrefEntry::free(0xA0B0)},
        {1, XrefEntry::in_file(0x01020304AB, 258)},
        {2, XrefEntry::in_stream(0x0A0B0C0D, 0x0A0B0C)}}},
      {"[1 8 1]",
       {1, 8, 1},
       {{0, 0, 1}, {1, 0x0102030405060708, 2}, {2, 0x0A0B0C0D, 7}},
       {{0, XrefEntry::free(1)}, {1, XrefEntry::in_file(0x0102030405060708, 2)}, {2, XrefEntry::in_stream(0x0A0B0C0D, 7)}}},
      // Generations above 65535 are stored as 65535.
      {"[1 4 4]",
       {1, 4, 4},
       {{0, 0, 70000}, {1, 300, 70000}, {2, 9, 4000000000}},
       {{0, XrefEntry::free(65535)},
        {1, XrefEntry::in_file(300, 65535)},
        {2, XrefEntry::in_stream(9, 4000000000)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Builder b;
    // Without /Index the rows are numbered from 0 up to /Size, here 0 to 2. The stream's own
    // object number, 20, is outside that range and gets no entry.
    const auto x = b.xref_stream(20, fmt::format("/W {} /Size 3", c.w), rows(c.packed, c.values));
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
    EXPECT_FALSE(r.chain->xref.is_map());
    EXPECT_EQ(entries_of(r.chain->xref, b.bytes(), 5), c.expected);
    EXPECT_EQ(r.chain->revisions, (std::vector<XrefRevision>{{x, true, false}}));
    auto s = read_one(b, x);
    ASSERT_TRUE(s.trailer.has_value());
    EXPECT_TRUE(s.trailer->is_stream);
    EXPECT_EQ(s.entries, c.expected);
  }
}

TEST(XrefStream, IndexPairsAndRows) {
  // Five rows of 1 + 2 + 1 = 4 bytes, 20 bytes in all. A cut at 16 leaves four rows, and a cut at
  // 18 leaves four rows and half of a fifth.
  const std::string five = rows({1, 2, 1}, {{0, 0, 0}, {1, 100, 0}, {1, 200, 0}, {1, 300, 0}, {1, 400, 0}});
  struct Case {
    std::string entries;
    std::string data;
    bool map_form;
    XrefMap expected;
  };
  // With "[0 3 10 2]" and four rows, the rows go to 0, 1, 2 and 10, and 11 gets nothing. In "[0
  // 2.0 /X 10 2 7]" the name is skipped, 2.0 counts as 2 and the unpaired 7 is dropped, which
  // leaves the pairs 0 2 and 10 2. "/Index [5]" and "/Size 0" both list nothing, yet only the
  // second gives the Map form.
  const std::vector<Case> cases = {
      {"/Index [0 3 10 2] /Size 12",
       five.substr(0, 16),
       false,
       {{0, XrefEntry::free(0)},
        {1, XrefEntry::in_file(100, 0)},
        {2, XrefEntry::in_file(200, 0)},
        {10, XrefEntry::in_file(300, 0)}}},
      // A trailing partial row is ignored.
      {"/Index [0 3 10 2] /Size 12",
       five.substr(0, 18),
       false,
       {{0, XrefEntry::free(0)},
        {1, XrefEntry::in_file(100, 0)},
        {2, XrefEntry::in_file(200, 0)},
        {10, XrefEntry::in_file(300, 0)}}},
      {"/Index [5] /Size 12", five, false, {}},
      {"/Size 0", five, true, {}},
      {"/Index [10 2 0 3] /Size 12",
       five,
       true,
       {{10, XrefEntry::free(0)},
        {11, XrefEntry::in_file(100, 0)},
        {0, XrefEntry::in_file(200, 0)},
        {1, XrefEntry::in_file(300, 0)},
        {2, XrefEntry::in_file(400, 0)}}},
      {"/Index [0 2.0 /X 10 2 7] /Size 12",
       five.substr(0, 16),
       false,
       {{0, XrefEntry::free(0)},
        {1, XrefEntry::in_file(100, 0)},
        {10, XrefEntry::in_file(200, 0)},
        {11, XrefEntry::in_file(300, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries + fmt::format(", {} bytes", c.data.size()));
    Builder b;
    const auto x = b.xref_stream(20, "/W [1 2 1] " + c.entries, c.data);
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
    EXPECT_EQ(r.chain->xref.is_map(), c.map_form);
    // The bound of 20 lies above every /Size used here and takes in the stream's own number, so an
    // entry made up for either would show.
    EXPECT_EQ(entries_of(r.chain->xref, b.bytes(), 20), c.expected);
    std::vector<std::uint32_t> in_use;
    for (const auto& [n, e] : c.expected) {
      // Free entries are found by lookup but are not in use, so the list expected from
      // in_use_numbers is the expected map without them.
      if (e.kind != XrefEntry::kFree) in_use.push_back(n);
    }
    EXPECT_EQ(r.chain->xref.in_use_numbers(b.bytes()), in_use);
  }
}

TEST(XrefStream, RowsOfTheMapForm) {
  // Object 0 in use at offset 0 is skipped; other such rows and rows of an
  // unknown type are rejected.
  Builder b;
  // The rows belong to objects 0 to 4 in order, so the rejected ones are object 2 (in use at
  // offset 0) and object 3 (type 7). Objects 1 and 4 remain, one in the file and one in an object
  // stream.
  const auto x = b.xref_stream(20, "/W [1 2 1] /Size 5",
                               rows({1, 2, 1}, {{1, 0, 0}, {1, 100, 0}, {1, 0, 0}, {7, 300, 0}, {2, 20, 4}}));
  b.finish(x);
  auto r = read(b);
  ASSERT_TRUE(r.chain.has_value());
  EXPECT_TRUE(r.chain->xref.is_map());
  EXPECT_EQ(r.chain->rejected, (std::vector<RejectedEntry>{{x, 2}, {x, 3}}));
  // Compares the whole stored map instead of asking for single numbers, so an entry left behind
  // under any number, 0 included, would fail the test.
  EXPECT_EQ(*r.chain->xref.map()->entries,
            (XrefMap{{1, XrefEntry::in_file(100, 0)}, {4, XrefEntry::in_stream(20, 4)}}));
}

TEST(XrefHybrid, StreamEntriesBesideTheTable) {
  struct Case {
    std::string name;
    Line table_entry;  // object 12 in the table
    bool map_form;
    XrefEntry expected;
    bool rejected;
  };
  // A free entry in the table gives way to the one in the hybrid stream. An entry in use wins over
  // the stream, whose different entry is then rejected, and the section can no longer be kept in
  // the Sections form.
  const std::vector<Case> cases = {
      {"table marks 12 free", {0, 1, 'f'}, false, XrefEntry::in_stream(9, 0), false},
      {"table lists 12 elsewhere", {500, 0, 'n'}, true, XrefEntry::in_file(500, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    // The stream's only row places object 12 in object stream 9 at index 0. The stream is added
    // before the table, as the table's trailer has to name its offset.
    const auto s = b.xref_stream(30, "/W [1 2 1] /Index [12 1] /Size 31", rows({1, 2, 1}, {{2, 9, 0}}));
    const auto x =
        b.add(table({{0, {kHead}}, {12, {c.table_entry}}}, fmt::format("<< /Size 31 /XRefStm {} >>", s)));
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_EQ(r.chain->xref.is_map(), c.map_form);
    EXPECT_EQ(r.chain->xref.lookup(12, b.bytes()), c.expected);
    // The rejection is recorded under the offset of the table section, although the entry that
    // lost comes from the stream.
    EXPECT_EQ(r.chain->rejected,
              (c.rejected ? std::vector<RejectedEntry>{{x, 12}} : std::vector<RejectedEntry>{}));
    // Hybrid parts are not revisions, and their keys stay out of the trailer.
    EXPECT_EQ(r.chain->revisions, (std::vector<XrefRevision>{{x, false, false}}));
    EXPECT_FALSE(r.chain->trailer.contains("XRefStm"));
    EXPECT_TRUE(r.warnings.empty());
    // In the Sections form the stream stays a part of its own beside the table's, so it must be
    // present on the section for lookup to reach object 12.
    if (!c.map_form) {
      ASSERT_TRUE(r.chain->xref.sections()->sections[0].hybrid.has_value());
    }
  }
}

TEST(XrefHybrid, UnreadableAndRepeatedStreams) {
  // An unreadable hybrid stream is reported; the table is used alone.
  {
    Builder b;
    // Offset 99999 lies past the end of this small file, so nothing can be read there. An
    // unreadable hybrid stream costs only a warning, while an unreadable /Prev section makes the
    // whole chain fail.
    const auto x = b.add(table({{0, {kHead, {100, 0, 'n'}}}}, "<< /Size 2 /XRefStm 99999 >>"));
    b.finish(x);
    const Error error = index_section(b.bytes(), 0, kLimit, 99999).error();
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_FALSE(r.chain->xref.is_map());
    EXPECT_EQ(
        r.warnings,
        (std::vector<std::string>{fmt::format("hybrid /XRefStm at 99999 unreadable: {}", error.fmt())}));
    EXPECT_EQ(r.chain->xref.lookup(1, b.bytes()), XrefEntry::in_file(100, 0));
  }
  // In the Map form a hybrid stream named by two sections is read once; the
  // older section's entries that disagree with it are rejected.
  {
    Builder b;
    const auto s = b.xref_stream(30, "/W [1 2 1] /Index [3 1] /Size 31", rows({1, 2, 1}, {{2, 9, 0}}));
    // The comment line makes this older table uneven. One section that cannot be indexed is enough
    // to put the whole chain in the Map form, though the newer table is even.
    const auto older =
        b.add("xref\n0 4\n" + line(kHead) + line({100, 0, 'n'}) + "% uneven\n" + line({200, 0, 'n'}) +
              line({300, 0, 'n'}) + fmt::format("trailer\n<< /Size 31 /XRefStm {} >>\n", s));
    // The chain is read from the newest section back, so the stream is read for this one and gives
    // object 3 the entry in object stream 9. At the older section the stream is not read again,
    // but that table's offset 300 for object 3 disagrees with it and is rejected. Object 2 is
    // listed only by the older table and keeps its entry.
    const auto newer = b.add(
        table({{0, {kHead, {100, 0, 'n'}}}}, fmt::format("<< /Size 31 /XRefStm {} /Prev {} >>", s, older)));
    b.finish(newer);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_TRUE(r.chain->xref.is_map());
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{fmt::format(
                  "hybrid /XRefStm at {} named again by the section at {}; read once", s, older)}));
    EXPECT_EQ(r.chain->rejected, (std::vector<RejectedEntry>{{older, 3}}));
    EXPECT_EQ(r.chain->xref.lookup(3, b.bytes()), XrefEntry::in_stream(9, 0));
    EXPECT_EQ(r.chain->xref.lookup(2, b.bytes()), XrefEntry::in_file(200, 0));
  }
}

TEST(XrefChain, FindsStartxrefNearTheEnd) {
  struct Case {
    std::string name;
    std::uint64_t distance;  // from "startxref" to the end of the file
    bool found;
  };
  for (const Case& c :
       std::vector<Case>{{"4096 bytes from the end", 4096, true}, {"4097 bytes from the end", 4097, false}}) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto x = b.add(table({{0, {kHead}}}, "<< /Size 1 >>"));
    const std::string tail = fmt::format("startxref\n{}\n%%EOF\n", x);
    // Pads with spaces after the end marker until the distance from the "s" of startxref to the
    // end of the file is exactly the case's number. Keyword and value are intact in both cases, so
    // only the distance decides.
    b.add(tail + std::string(c.distance - tail.size(), ' '));
    auto r = read(b);
    if (c.found) {
      EXPECT_TRUE(r.chain.has_value());
    } else {
      ASSERT_FALSE(r.chain.has_value());
      // When no keyword is found the error stands at the end of the file, as there is no better
      // place to point to.
      EXPECT_EQ(r.chain.error(), Error::syntax("no startxref", b.size()));
    }
  }
  // The last "startxref" is used.
  Builder b;
  const auto x = b.add(table({{0, {kHead}}}, "<< /Size 1 >>"));
  // An earlier startxref whose offset leads nowhere. Reading succeeds only if the search takes the
  // later one, as in a file that was updated by appending.
  b.add("startxref\n99999\n%%EOF\n");
  b.finish(x);
  EXPECT_TRUE(read(b).chain.has_value());
  // Too short to hold the keyword.
  std::vector<std::string> warnings;
  // Eight bytes, one fewer than the keyword has. The search must cope with a file shorter than
  // what it looks for, and the error is again at the file's size, 8.
  auto tiny = read_chain(as_bytes("startxre"), 0, kLimit, warnings);
  ASSERT_FALSE(tiny.has_value());
  EXPECT_EQ(tiny.error(), Error::syntax("no startxref", 8));
}

TEST(XrefChain, StartxrefValue) {
  struct Case {
    std::string value;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"{}", true},
                                         {"% a comment\n{}", true},
                                         {"-5", false},
                                         {"1.5", false},
                                         {"12 0 R", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.value);
    Builder b;
    const auto x = b.add(table({{0, {kHead}}}, "<< /Size 1 >>"));
    // The value is a format string known only at run time, hence fmt::runtime; texts without a
    // placeholder simply leave the offset unused. What is kept is the offset of the keyword
    // itself, because a bad value is reported there and not at the value.
    const auto at = b.add("startxref\n" + fmt::format(fmt::runtime(c.value), x) + "\n");
    auto r = read(b);
    if (c.ok) {
      ASSERT_TRUE(r.chain.has_value());
      EXPECT_EQ(r.chain->revisions[0].offset, x);
    } else {
      ASSERT_FALSE(r.chain.has_value());
      EXPECT_EQ(r.chain.error(), Error::syntax("bad startxref value", at));
    }
  }
}

TEST(XrefChain, PrevValues) {
  struct Case {
    std::string name;
    std::string prev;               // {o} is the older section's offset
    std::vector<Subsection> extra;  // subsections of the newer table besides 0..2
    std::string warning;            // {o}: older offset, {n}: newer offset
    bool reaches_older;
  };
  // These messages are format strings with named places, filled in once the file is built, since
  // neither offset is known before.
  const std::string held =
      "the trailer at {n} gives /Prev as the reference 7 0 R; reading the offset {o} it holds";
  const std::string as_offset =
      "the trailer at {n} gives /Prev as the reference {o} 0 R; reading it as offset {o}";
  const std::string junk =
      "the trailer at {n} has a /Prev that is not an offset; the sections before it are unreachable";
  // Position in this list matters: the loop below picks the free entry by index. A subsection
  // first number of 0 is a placeholder for the object whose number equals the older section's
  // offset, and the offset 0 given for object 7 is filled in later as well. The unusable values
  // end the chain with a warning, but the newest section is still used.
  const std::vector<Case> cases = {
      {"reference to an object holding the offset", "7 0 R", {{7, {{0, 0, 'n'}}}}, held, true},
      {"reference without an entry", "{o} 0 R", {}, as_offset, true},
      {"reference to a free entry", "{o} 0 R", {{0, {}}}, as_offset, true},
      {"reference of another generation", "{o} 0 R", {{0, {}}}, as_offset, true},
      {"a name", "/Foo", {}, junk, false},
      {"a real", "1.5", {}, junk, false},
      {"a negative number", "-3", {}, junk, false},
  };
  for (bool uneven : {false, true}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name + (uneven ? ", Map form" : ""));
      Builder b;
      const auto one = b.object(1, "<< /Type /Catalog >>");
      // Object 5 and /Info exist only in this section. Finding object 5 later shows that the
      // section was reached, while /Info must not appear in the resulting trailer even then.
      const auto older =
          b.add(table({{0, {kHead, {one, 0, 'n'}}}, {5, {{600, 0, 'n'}}}}, "<< /Size 9 /Info 5 0 R >>"));
      // The body of object 7 is nothing but the older section's offset in decimal, which is what
      // "/Prev 7 0 R" has to be resolved to.
      const auto seven = b.object(7, fmt::format("{}", older));
      std::vector<Subsection> runs = c.extra;
      for (Subsection& run : runs) {
        if (run.first == 7) run.lines[0].offset = seven;
        // The older section starts at 15 + 36 = 51, so "/Prev {o} 0 R" becomes "51 0 R", and these
        // entries describe object 51. One is free; the other is in use with generation 1, where
        // the reference asks for 0. Neither resolves, so 51 itself must be taken as the offset. As
        // 51 is above 2, the subsections still ascend and the even variant stays in the Sections
        // form.
        if (run.first == 0) {  // the entry of the object numbered like the older offset
          run.first = static_cast<std::uint32_t>(older);
          run.lines = {i == 2 ? Line{0, 1, 'f'} : Line{seven, 1, 'n'}};
        }
      }
      std::string text = "xref\n0 3\n" + line(kHead) + (uneven ? "% uneven\n" : "") + line({one, 0, 'n'}) +
                         line({200, 0, 'n'});
      for (const Subsection& run : runs) {
        text += fmt::format("{} 1\n", run.first) + line(run.lines[0]);
      }
      const std::string prev = fmt::format(fmt::runtime(c.prev), fmt::arg("o", older));
      // /Size 1000 is above every number listed, including the one derived from an offset, so that
      // it does not push the even variant into the Map form.
      text += fmt::format("trailer\n<< /Size 1000 /Root 1 0 R /Prev {} >>\n", prev);
      const auto newer = b.add(text);
      b.finish(newer);

      auto r = read(b);
      ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
      EXPECT_EQ(r.chain->xref.is_map(), uneven);
      // The list must match exactly: one warning per case, and the same text in both forms.
      EXPECT_EQ(r.warnings, (std::vector<std::string>{fmt::format(
                                fmt::runtime(c.warning), fmt::arg("o", older), fmt::arg("n", newer))}));
      // Revisions are listed from oldest to newest, the reverse of the order in which the chain is
      // read.
      std::vector<XrefRevision> revisions;
      if (c.reaches_older) revisions.push_back({older, false, false});
      revisions.push_back({newer, false, false});
      EXPECT_EQ(r.chain->revisions, revisions);
      EXPECT_EQ(r.chain->xref.lookup(5, b.bytes()).has_value(), c.reaches_older);
      // The trailer is the newest one alone.
      EXPECT_FALSE(r.chain->trailer.contains("Info"));
      EXPECT_FALSE(r.chain->trailer.contains("Prev"));
    }
  }
}

TEST(XrefChain, StopsAtLoops) {
  Builder b;
  // Ten digits, so that the older trailer's length does not depend on the value.
  const std::string older_text = table({{0, {kHead, {100, 0, 'n'}}}}, "<< /Size 3 /Prev {:010} >>");
  const auto older = b.size();
  // Each section names the other, so the newer offset is needed before the older text can be
  // written. It is the older offset plus the length of the text formatted with 0, which the fixed
  // ten digits keep equal to the final length.
  const auto newer = older + fmt::format(fmt::runtime(older_text), 0).size();
  b.add(fmt::format(fmt::runtime(older_text), newer));
  b.add(table({{0, {kHead}}, {2, {{200, 0, 'n'}}}}, fmt::format("<< /Size 3 /Prev {} >>", older)));
  b.finish(newer);
  auto r = read(b);
  ASSERT_TRUE(r.chain.has_value());
  EXPECT_FALSE(r.chain->xref.is_map());
  // The walk goes from newer to older and back to newer, where it stops, so the warning names the
  // newer offset. Both sections stay in use: object 1 comes from the older and object 2 from the
  // newer.
  EXPECT_EQ(
      r.warnings,
      (std::vector<std::string>{fmt::format("cross-reference chain loops at offset {}; stopped", newer)}));
  EXPECT_EQ(r.chain->revisions, (std::vector<XrefRevision>{{older, false, false}, {newer, false, false}}));
  EXPECT_EQ(r.chain->xref.in_use_numbers(b.bytes()), (std::vector<std::uint32_t>{1, 2}));
}

TEST(XrefChain, StopsAfterTenThousandSections) {
  Builder b;
  std::uint64_t previous = b.add("xref\n0 0\ntrailer\n<< /Size 1 >>\n");
  const std::uint64_t oldest = previous;
  // With the section added before the loop this makes 10,001, linked from newest to oldest. The
  // newest 10,000 are read, and the offset reported is that of the one left over. The wording is
  // the loop message, although no offset repeats in this chain.
  for (int i = 0; i < 10'000; ++i) {
    previous = b.add(fmt::format("xref\n0 0\ntrailer\n<< /Size 1 /Prev {} >>\n", previous));
  }
  b.finish(previous);
  auto r = read(b);
  ASSERT_TRUE(r.chain.has_value());
  EXPECT_EQ(r.chain->revisions.size(), 10'000u);
  EXPECT_EQ(
      r.warnings,
      (std::vector<std::string>{fmt::format("cross-reference chain loops at offset {}; stopped", oldest)}));
}

TEST(XrefChain, NewerFreeEntryHidesOlder) {
  for (bool uneven : {false, true}) {
    SCOPED_TRACE(uneven ? "Map form" : "Sections form");
    Builder b;
    const auto older =
        b.add("xref\n0 5\n" + line(kHead) + line({100, 0, 'n'}) + (uneven ? "% uneven\n" : "") +
              line({200, 0, 'n'}) + line({300, 0, 'n'}) + line({400, 0, 'n'}) + "trailer\n<< /Size 5 >>\n");
    // Lists object 4 alone, as free. The search must end at this entry and not go on to the older
    // section's offset 400 because the newer one is free. This table is even in both runs; only
    // the older one decides the form.
    const auto newer = b.add(table({{4, {{0, 1, 'f'}}}}, fmt::format("<< /Size 5 /Prev {} >>", older)));
    b.finish(newer);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_EQ(r.chain->xref.is_map(), uneven);
    EXPECT_EQ(r.chain->xref.lookup(4, b.bytes()), XrefEntry::free(1));
    EXPECT_EQ(r.chain->xref.lookup(3, b.bytes()), XrefEntry::in_file(300, 0));
    EXPECT_EQ(r.chain->xref.in_use_numbers(b.bytes()), (std::vector<std::uint32_t>{1, 2, 3}));
  }
}

TEST(XrefChain, TrailerIsTheNewestWithoutSectionKeys) {
  Builder b;
  const auto one = b.object(1, "<< /Type /Catalog >>");
  // /Info and /ID are here so that a merge of trailers would be noticed: the newest trailer has
  // neither, and neither may appear in the result.
  const auto older =
      b.add(table({{0, {kHead, {one, 0, 'n'}}}}, "<< /Size 2 /Root 1 0 R /Info 1 0 R /ID [<01> <02>] >>"));
  const auto two = b.object(2, "(two)");
  // The newest section: a compressed stream with a PNG predictor.
  Dictionary trailer;
  trailer.set("Root", Object::reference(1, 0));
  trailer.set("Prev", Object::integer(static_cast<std::int64_t>(older)));
  std::map<std::uint32_t, XrefEntry> entries = {{2, XrefEntry::in_file(two, 0)},
                                                {3, XrefEntry::in_stream(4, 1)}};
  Bytes out;
  // The offset is taken before anything is written because the stream also lists itself. It
  // becomes the entry of object 5, the number passed last, and must be the place where the bytes
  // are then added.
  const auto newer = b.size();
  writer::write_xref_stream(out, newer, trailer, entries, 5);
  b.add(as_chars(out));

  auto r = read(b);
  ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
  EXPECT_FALSE(r.chain->xref.is_map());
  EXPECT_EQ(r.chain->revisions, (std::vector<XrefRevision>{{older, false, false}, {newer, true, false}}));
  std::vector<std::string> keys;
  for (const auto& entry : r.chain->trailer.entries()) keys.push_back(entry.key);
  // The trailer passed in held /Root and /Prev. /Size comes from the writer, and /Prev is gone
  // again, as are the keys that describe the stream itself.
  EXPECT_EQ(keys, (std::vector<std::string>{"Root", "Size"}));
  EXPECT_EQ(entries_of(r.chain->xref, b.bytes(), 9), (XrefMap{{0, XrefEntry::free(65535)},
                                                              {1, XrefEntry::in_file(one, 0)},
                                                              {2, XrefEntry::in_file(two, 0)},
                                                              {3, XrefEntry::in_stream(4, 1)},
                                                              {5, XrefEntry::in_file(newer, 0)}}));
  EXPECT_EQ(r.chain->xref.in_use_numbers(b.bytes()), (std::vector<std::uint32_t>{1, 2, 3, 5}));
}

TEST(XrefChain, SizeMustExceedTheHighestNumber) {
  // The highest number listed is 3, so /Size must be at least 4. An absent size, 3, 0 and
  // 4294967296 (one more than 32 bits can hold) all lead to the Map form; 4.0 counts as 4 and is
  // accepted. Object 3 is found in every case, so a bad /Size costs the compact form but no
  // entries.
  for (std::string size : {"", "/Size 3", "/Size 0", "/Size 4294967296", "/Size 4.0"}) {
    SCOPED_TRACE(size);
    Builder b;
    const auto x =
        b.add(table({{0, {kHead, {100, 0, 'n'}, {200, 0, 'n'}, {300, 0, 'n'}}}}, "<< " + size + " >>"));
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_EQ(r.chain->xref.is_map(), size != "/Size 4.0");
    EXPECT_EQ(r.chain->xref.lookup(3, b.bytes()), XrefEntry::in_file(300, 0));
  }
}

TEST(XrefChain, RetriesRelativeToTheHeader) {
  for (bool uneven : {false, true}) {
    SCOPED_TRACE(uneven ? "Map form" : "Sections form");
    // The junk is 23 bytes long, so header() is 23. Object 1 begins at 23 + 15 = 38 and is written
    // in the table as 15.
    Builder b("junk before the header\n");
    const std::uint64_t h = b.header();
    const auto one = b.object(1, "<< /Type /Catalog >>");
    // The object's header says generation 1 while the table will say 0. That disagreement can only
    // be noticed if the check adds the header's offset to the offset in the entry.
    const auto two = b.object(2, "(two)", 1);
    const auto older =
        b.add("xref\n0 3\n" + line(kHead) + line({one - h, 0, 'n'}) + (uneven ? "% uneven\n" : "") +
              line({two - h, 0, 'n'}) + "trailer\n<< /Size 3 /Root 1 0 R >>\n");
    const auto filler = b.object(3, "null");
    // Every offset is relative here: the entries, /Prev and startxref. Each section is first tried
    // at the offset as written, and only when that fails at that offset plus the header's.
    const auto newer = b.add(
        table({{3, {{filler - h, 0, 'n'}}}}, fmt::format("<< /Size 4 /Root 1 0 R /Prev {} >>", older - h)));
    b.finish(newer - h);

    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value()) << r.chain.error().fmt();
    EXPECT_EQ(r.chain->xref.is_map(), uneven);
    // Builds the expected warning from the error met at the offset as written, so the test does
    // not depend on the wording of that error.
    const auto retry = [&](std::uint64_t at) {
      const Error error = index_section(b.bytes(), h, kLimit, at).error();
      return fmt::format("xref at {} unreadable ({}); retrying relative to the header", at, error.fmt());
    };
    EXPECT_EQ(r.warnings, (std::vector<std::string>{retry(newer - h), retry(older - h)}));
    EXPECT_EQ(r.chain->revisions,
              (std::vector<XrefRevision>{{older - h, false, true}, {newer - h, false, true}}));
    // Offsets stay as written.
    EXPECT_EQ(r.chain->xref.lookup(2, b.bytes()), XrefEntry::in_file(two - h, 0));
    // The messages belong to the Map form, so only that variant is checked. Objects 1 and 3 agree
    // with their headers, which leaves object 2 alone in the list.
    if (uneven) {
      // The generation check finds the header at offset + header offset.
      EXPECT_EQ(*r.chain->xref.map()->messages,
                (std::vector<std::string>{
                    "object 2: xref generation 0 disagrees with object header generation 1"}));
    }
  }
}

TEST(XrefChain, UnreadableSections) {
  // The newest section unreadable: the error alone.
  {
    Builder b;
    // Offset 9 is the second line of the header, a comment of high bytes, so no section begins
    // there. With the newest section unreadable there is nothing to fall back on, and the error
    // needs no warning beside it.
    b.finish(9);
    auto r = read(b);
    ASSERT_FALSE(r.chain.has_value());
    EXPECT_EQ(r.chain.error(), index_section(b.bytes(), 0, kLimit, 9).error());
    EXPECT_TRUE(r.warnings.empty());
  }
  // An older one: reported, then the error.
  {
    Builder b;
    // The newest section is readable, and still the whole read fails. This differs from a /Prev
    // value that is no offset at all, which ends the chain with a warning and keeps what was read.
    const auto x = b.add(table({{0, {kHead}}}, "<< /Size 1 /Prev 99999 >>"));
    b.finish(x);
    auto r = read(b);
    ASSERT_FALSE(r.chain.has_value());
    const Error error = index_section(b.bytes(), 0, kLimit, 99999).error();
    EXPECT_EQ(r.chain.error(), error);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{fmt::format(
                              "older cross-reference section at 99999 is unreadable: {}", error.fmt())}));
  }
}

TEST(XrefChain, GenerationDisagreements) {
  // 300 objects whose headers say generation 1 while the table says 0.
  {
    Builder b;
    std::vector<std::uint64_t> offsets;
    for (std::uint32_t n = 1; n <= 300; ++n) offsets.push_back(b.object(n, "null", 1));
    // The comment line forces the Map form, whose messages this test reads.
    std::string text = "xref\n0 301\n" + line(kHead) + "% uneven\n";
    for (auto offset : offsets) text += line({offset, 0, 'n'});
    const auto x = b.add(text + "trailer\n<< /Size 301 >>\n");
    b.finish(x);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    ASSERT_TRUE(r.chain->xref.is_map());
    std::vector<std::string> expected;
    // The first 256 disagreements are given one by one and the other 44 are covered by a single
    // closing line, so the list has 257 messages. They are kept with the index, and the chain's
    // warnings stay empty.
    for (int n = 1; n <= 256; ++n) {
      expected.push_back(
          fmt::format("object {}: xref generation 0 disagrees with object header generation 1", n));
    }
    expected.push_back("additional xref/header generation disagreements omitted after 256 objects");
    EXPECT_EQ(*r.chain->xref.map()->messages, expected);
    EXPECT_TRUE(r.warnings.empty());
  }
  // An object listed by two sections is reported once.
  {
    Builder b;
    const auto one = b.object(1, "null", 2);
    const auto two = b.object(2, "null", 2);
    // Both sections list object 1 at the same offset with the same generation. The older section's
    // copy must not produce a second message, so one message for each of the two objects is left.
    const auto older = b.add(table({{1, {{one, 0, 'n'}}}}, "<< /Size 3 >>"));
    const auto newer = b.add("xref\n0 3\n" + line(kHead) + "% uneven\n" + line({one, 0, 'n'}) +
                             line({two, 0, 'n'}) + fmt::format("trailer\n<< /Size 3 /Prev {} >>\n", older));
    b.finish(newer);
    auto r = read(b);
    ASSERT_TRUE(r.chain.has_value());
    EXPECT_EQ(
        *r.chain->xref.map()->messages,
        (std::vector<std::string>{"object 1: xref generation 0 disagrees with object header generation 2",
                                  "object 2: xref generation 0 disagrees with object header generation 2"}));
  }
}

TEST(XrefChain, MapFormEntryLimit) {
  // Two streams of 4,194,304 one-byte rows each: one row more than a chain
  // may list.
  Builder b;
  // 2 x 4,194,304 is 8,388,608, one above the limit of 8,388,607. Each stream also declares more
  // than 2,000,000 entries, so the chain is read in the Map form. The rows have an unknown type
  // and could never become entries, yet they count towards the limit.
  const std::string data(4'194'304, '\x05');
  const auto older = b.xref_stream(1, "/W [1 0 0] /Index [0 4194304]", data);
  const auto newer = b.xref_stream(2, fmt::format("/W [1 0 0] /Index [0 4194304] /Prev {}", older), data);
  b.finish(newer);
  auto r = read(b);
  ASSERT_FALSE(r.chain.has_value());
  // The newer stream alone stays below the limit, so the error carries the offset of the older
  // one, during which the limit is passed.
  EXPECT_EQ(r.chain.error(), Error::syntax("cross-reference chain lists more than 8388607 entries", older));
}

TEST(XrefIndex, EmptyAndMapForms) {
  const Xref empty = Xref::empty();
  ASSERT_TRUE(empty.is_map());
  EXPECT_TRUE(empty.map()->entries->empty());
  EXPECT_TRUE(empty.map()->messages->empty());
  // The Map form holds its entries itself, so lookups work with an empty view of the file. In the
  // Sections form the file has to be passed along, because rows may be read from it.
  EXPECT_FALSE(empty.lookup(0, {}).has_value());
  EXPECT_TRUE(empty.in_use_numbers({}).empty());

  const Xref map = Xref::from_map({{0, XrefEntry::free(65535)},
                                   {3, XrefEntry::in_stream(7, 0)},
                                   {4, XrefEntry::free(2)},
                                   {7, XrefEntry::in_file(9, 0)}},
                                  {"note"});
  EXPECT_EQ(map.lookup(3, {}), XrefEntry::in_stream(7, 0));
  EXPECT_EQ(map.lookup(4, {}), XrefEntry::free(2));
  EXPECT_FALSE(map.lookup(5, {}).has_value());
  // Object 4 is free: lookup gives its entry, but it is not listed here. Object 3 counts as in use
  // although it lies in an object stream.
  EXPECT_EQ(map.in_use_numbers({}), (std::vector<std::uint32_t>{3, 7}));
  EXPECT_EQ(*map.map()->messages, std::vector<std::string>{"note"});
}

TEST(XrefIndex, StreamPartsDeclareOnlyTheRowsPresent) {
  Builder b;
  // The last pair is trimmed to the one row left.
  const auto x = b.xref_stream(20, "/W [1 2 1] /Index [0 2 7 1 4294967294 2]",
                               rows({1, 2, 1}, {{0, 0, 0}, {1, 100, 0}, {1, 200, 0}, {1, 300, 0}}));
  // The pairs declare 2 + 1 + 2 = 5 entries, but the data has four rows. The last row goes to
  // 4294967294; the number after it was declared without a row, so it must have no entry and must
  // not raise the highest number.
  auto indexed = index_section(b.bytes(), 0, kLimit, x);
  ASSERT_TRUE(indexed.has_value() && indexed->has_value());
  const XrefPart& part = (*indexed)->part;
  EXPECT_EQ(part.entry_total, 4u);
  EXPECT_EQ(part.highest_number, 4294967294u);
  EXPECT_TRUE(part.has_usable_entries());
  std::vector<std::uint32_t> numbers;
  part.object_numbers(numbers);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 7, 4294967294}));
  EXPECT_EQ(part.lookup(7, b.bytes()), XrefEntry::in_file(200, 0));
  EXPECT_EQ(part.lookup(4294967294u, b.bytes()), XrefEntry::in_file(300, 0));
  EXPECT_FALSE(part.lookup(4294967295u, b.bytes()).has_value());
  EXPECT_FALSE(part.lookup(2, b.bytes()).has_value());

  // Rows that are all in-file rows at offset 0 locate nothing.
  Builder unusable;
  // With no type field the single row is an in-file one for object 0 at offset 0. The section can
  // be indexed, yet it has nothing to offer, which is what has_usable_entries tells apart.
  const auto y = unusable.xref_stream(20, "/W [0 2 1] /Size 1", rows({0, 2, 1}, {{0, 0, 0}}));
  auto none = index_section(unusable.bytes(), 0, kLimit, y);
  ASSERT_TRUE(none.has_value() && none->has_value());
  EXPECT_FALSE((*none)->part.has_usable_entries());
}

TEST(XrefIndex, RowsInTurnGiveWhatLookupsGive) {
  // Each number object_numbers lists, with the entry lookup gives it,
  // in order: the rows read in turn must give the same.
  using Visits = std::vector<std::pair<std::uint32_t, std::optional<XrefEntry>>>;
  const auto looked_up = [](const XrefPart& part, BytesView file) {
    std::vector<std::uint32_t> numbers;
    part.object_numbers(numbers);
    Visits out;
    for (const std::uint32_t n : numbers) out.emplace_back(n, part.lookup(n, file));
    return out;
  };
  const auto in_turn = [](const XrefPart& part, BytesView file, std::size_t stop_after = SIZE_MAX) {
    Visits out;
    const auto visit = [&](std::uint32_t n, const std::optional<XrefEntry>& e) {
      out.emplace_back(n, e);
      // Returning false ends the walk, and the entry just visited is already recorded. With
      // stop_after 2 the second visit answers false, so exactly two are seen.
      return out.size() < stop_after;
    };
    // As the generation check walks a part: a stream's rows, else a table's.
    std::optional<bool> answer = document::reader::each_row_in_turn(part, visit);
    // The walks answer in three ways: nothing when the part is not of their kind, true when every
    // row was visited, and false when the visitor ended the walk. A walk that declines must not
    // have visited anything, or this second walk would record those rows twice.
    if (!answer) answer = document::reader::each_table_row_in_turn(part, file, visit);
    return std::pair{answer, out};
  };
  struct Case {
    std::string name;
    std::string section;  // {0}, {1}: the offsets of objects 1 and 2
  };
  // The table outside the fixed layout pads each line to 20 bytes. Its tokens move about within
  // the lines, but the lines stay evenly spaced, so the section can still be indexed and its rows
  // have to be read by token.
  const std::vector<Case> cases = {
      {"one table subsection", "xref\n0 3\n0000000000 65535 f \n{0:010} 00000 n \n{1:010} 00000 n \n"},
      {"table subsections with gaps and a free entry",
       "xref\n0 1\n0000000000 65535 f \n4 2\n{0:010} 00000 n \n0000000000 00003 f \n9 1\n{1:010} 00002 n \n"},
      {"an empty table subsection between others",
       "xref\n0 2\n0000000000 65535 f \n{0:010} 00000 n \n2 0\n2 1\n{1:010} 00000 n \n"},
      {"table entries out of the fixed layout",
       "xref\n0 3\n0 65535 f          \n{0:<10} 0 n     \n{1:<10} 00000 n \n"},
      {"19-byte table entries", "xref\n0 3\n0000000000 65535 f\n{0:010} 00000 n\n{1:010} 00000 n\n"},
      {"a stream",
       "20 0 obj\n<< /Type /XRef /W [1 2 1] /Index [0 2 7 2] /Length 16 >>\nstream\n{2}\nendstream\n"
       "endobj\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto one = b.object(1, "<< /Type /Catalog >>");
    const auto two = b.object(2, "(two)");
    // Four rows of four bytes, matching the /Length 16 and the two pairs of two in the stream
    // case. The objects stand near the start of the file, so their offsets fit the two-byte field.
    const std::string data = rows({1, 2, 1}, {{0, 0, 0}, {1, one, 0}, {2, 20, 1}, {1, two, 0}});
    const auto x = b.add(fmt::format(fmt::runtime(c.section), one, two, data) + "trailer\n<< /Size 10 >>\n");
    b.finish(x);
    auto indexed = index_section(b.bytes(), 0, kLimit, x);
    ASSERT_TRUE(indexed.has_value() && indexed->has_value());
    const XrefPart& part = (*indexed)->part;
    const Visits expected = looked_up(part, b.bytes());
    // At least three entries are needed for the stop after two, checked below, to be an early one.
    ASSERT_GE(expected.size(), 3u);
    const auto [answer, visits] = in_turn(part, b.bytes());
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(visits, expected);
    // A visit that answers false ends the walk there.
    const auto [stopped, first_two] = in_turn(part, b.bytes(), 2);
    EXPECT_EQ(stopped, std::optional<bool>(false));
    EXPECT_EQ(first_two, Visits(expected.begin(), expected.begin() + 2));
  }

  // Subsections out of order or overlapping are left to the lookups.
  Builder b;
  const auto x = b.add("xref\n0 2\n0000000000 65535 f \n0000000100 00000 n \ntrailer\n<< /Size 2 >>\n");
  b.finish(x);
  auto indexed = index_section(b.bytes(), 0, kLimit, x);
  ASSERT_TRUE(indexed.has_value() && indexed->has_value());
  // index_section does not index such sections, so the parts are made by hand: one with descending
  // subsections, one where object 1 lies in two.
  for (const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs :
       {std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 1}, {0, 1}}, {{0, 2}, {1, 1}}}) {
    XrefPart part = (*indexed)->part;
    const XrefSubsection model = part.subsections.front();
    part.subsections.clear();
    for (const auto& [first, count] : runs) {
      // Copies the real subsection and changes only its numbers and count, so the rest still
      // describes rows that exist and the order alone can be the reason to decline.
      XrefSubsection sub = model;
      sub.first_number = first;
      sub.count = count;
      part.subsections.push_back(sub);
    }
    const auto [answer, visits] = in_turn(part, b.bytes());
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(visits.empty());
  }
}

TEST(XrefIndex, InFileRowsInTurnAreTheInFileEntriesOfTheRows) {
  // The generation check's walk of a stream: of what each_row_in_turn
  // gives, the in-file entries alone, in the same order.
  using Visits = std::vector<std::pair<std::uint32_t, XrefEntry>>;
  const auto all_rows = [](const XrefPart& part) {
    Visits out;
    (void)document::reader::each_row_in_turn(part, [&](std::uint32_t n, const std::optional<XrefEntry>& e) {
      // This filter defines what the in-file walk must give: the same numbers and entries in the
      // same order, without free, in-stream and empty rows.
      if (e && e->kind == XrefEntry::kInFile) out.emplace_back(n, *e);
      return true;
    });
    return out;
  };
  const auto in_file = [](const XrefPart& part, std::size_t stop_after = SIZE_MAX) {
    Visits out;
    const auto answer =
        document::reader::each_in_file_row_in_turn(part, [&](std::uint32_t n, const std::optional<XrefEntry>& e) {
          if (e) out.emplace_back(n, *e);
          return out.size() < stop_after;
        });
    return std::pair{answer, out};
  };
  struct Case {
    std::string name;
    std::string dictionary;
    std::array<int, 3> widths;
    std::vector<std::array<std::uint64_t, 3>> rows;
  };
  // The second case has no type field, so every row qualifies. The last declares five entries but
  // holds two rows, and the walk must end with the data and not with the declared count.
  const std::vector<Case> cases = {
      {"free, in-file and in-stream rows", "/W [1 2 1] /Index [0 6]", {1, 2, 1},
       {{0, 0, 255}, {1, 100, 0}, {2, 20, 0}, {2, 20, 1}, {1, 400, 2}, {2, 20, 2}}},
      {"rows without a type field are in-file rows", "/W [0 2 1] /Index [3 3]", {0, 2, 1},
       {{0, 100, 0}, {0, 200, 1}, {0, 300, 0}}},
      {"subsections with a gap", "/W [1 2 2] /Index [0 2 10 2]", {1, 2, 2},
       {{0, 0, 0}, {1, 100, 70000}, {2, 20, 4}, {1, 500, 3}}},
      {"rows cut short by the data", "/W [1 2 1] /Index [0 5]", {1, 2, 1}, {{1, 100, 0}, {1, 200, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto x = b.xref_stream(20, c.dictionary, rows(c.widths, c.rows));
    auto indexed = index_section(b.bytes(), 0, kLimit, x);
    ASSERT_TRUE(indexed.has_value() && indexed->has_value());
    const XrefPart& part = (*indexed)->part;
    const Visits expected = all_rows(part);
    ASSERT_FALSE(expected.empty());
    const auto [answer, visits] = in_file(part);
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(visits, expected);
    // A visit that answers false ends the walk there.
    const auto [stopped, first] = in_file(part, 1);
    EXPECT_EQ(stopped, std::optional<bool>(false));
    EXPECT_EQ(first, Visits(expected.begin(), expected.begin() + 1));
  }

  // A table is left to the other walks.
  Builder b;
  const auto x = b.add("xref\n0 2\n0000000000 65535 f \n0000000100 00000 n \ntrailer\n<< /Size 2 >>\n");
  b.finish(x);
  auto indexed = index_section(b.bytes(), 0, kLimit, x);
  ASSERT_TRUE(indexed.has_value() && indexed->has_value());
  // For a table the walk gives no answer, as opposed to true with no visits; a caller can then
  // tell that it has to use another walk.
  EXPECT_FALSE(in_file((*indexed)->part).first.has_value());
}

TEST(XrefIndex, KeptTableRowsGiveWhatTheFileGives) {
  // A table's rows are kept as the indexing read them: lookups and the rows
  // read in turn must give what reading each row from the file again gives.
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // {0}, {1}: the offsets of objects 1 and 2
    bool kept;
  };
  // The second case mixes rows that yield an entry with rows whose tokens cannot be read as
  // numbers, and the kept rows must reproduce the outcome of each. A single offset that does not
  // fit is enough for the whole table to keep no rows, and it is then read from the file.
  const std::vector<Case> cases = {
      {"the fixed layout", {"0000000000 65535 f", "{0:010} 00000 n", "{1:010} 00001 n"}, true},
      {"tokens out of the fixed layout, a generation past the largest, one no UTF-8",
       {"0 65535 f", "{0} 70000 n", "{1} \xFF n", "+{1} 7 n", "3 00009 f"},
       true},
      {"object 0 in use at offset 0", {"0000000000 00000 n", "{0:010} 00000 n"}, true},
      {"an offset too large for a kept row", {"0 65535 f", "{0} 0 n", "100000000000000 0 n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const auto one = b.object(1, "<< /Type /Catalog >>");
    const auto two = b.object(2, "(two)", 1);
    std::string text = fmt::format("xref\n0 {}\n", c.lines.size());
    for (const std::string& l : c.lines) {
      std::string row = fmt::format(fmt::runtime(l), one, two);
      // Brings each row to 19 bytes, and the newline makes 20, so the spacing is even whatever the
      // tokens are. A row longer than 19 would be cut, so new rows have to stay within that.
      row.resize(19, ' ');
      text += row + "\n";
    }
    const auto x = b.add(text + "trailer\n<< /Size 10 >>\n");
    b.finish(x);
    auto indexed = index_section(b.bytes(), 0, kLimit, x);
    ASSERT_TRUE(indexed.has_value() && indexed->has_value());
    const XrefPart& part = (*indexed)->part;
    EXPECT_EQ(part.kept_rows != nullptr, c.kept);
    XrefPart reread = part;
    // Without kept rows, lookups and walks have to read the file again. This copy therefore
    // supplies the expected results, and everything else about the part is the same.
    reread.kept_rows = nullptr;
    using Visits = std::vector<std::pair<std::uint32_t, std::optional<XrefEntry>>>;
    const auto in_turn = [&](const XrefPart& p) {
      Visits out;
      document::reader::each_table_row_in_turn(p, b.bytes(),
                                               [&](std::uint32_t n, const std::optional<XrefEntry>& e) {
                                                 out.emplace_back(n, e);
                                                 return true;
                                               });
      return out;
    };
    const Visits expected = in_turn(reread);
    // Every line must be visited, even one that gives no entry. This also keeps the comparison
    // below from passing because both walks are empty.
    EXPECT_EQ(expected.size(), c.lines.size());
    EXPECT_EQ(in_turn(part), expected);
    // The in-file ones alone, as the generation check visits them.
    Visits in_file;
    for (const auto& [n, e] : expected) {
      if (e && e->kind == XrefEntry::kInFile) in_file.emplace_back(n, e);
    }
    Visits kept;
    const auto answer = document::reader::each_kept_in_file_row(
        part, [&](std::uint32_t n, const std::optional<XrefEntry>& e) {
          kept.emplace_back(n, e);
          return true;
        });
    // Without kept rows this walk gives no answer instead of true, so the caller knows that the
    // in-file entries have not been visited.
    EXPECT_EQ(answer, c.kept ? std::optional<bool>(true) : std::nullopt);
    if (c.kept) {
      EXPECT_EQ(kept, in_file);
    }
    // Goes one past the last listed number, so that both parts must also agree that there is no
    // entry there.
    for (std::uint32_t n = 0; n <= c.lines.size(); ++n)
      EXPECT_EQ(part.lookup(n, b.bytes()), reread.lookup(n, b.bytes())) << n;
  }
}

}  // namespace
}  // namespace vexa::cos
