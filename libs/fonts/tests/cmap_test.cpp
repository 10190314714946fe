/*
 * Feeds small CMap programs to parse_cmap and checks the tables it returns: code-to-text entries,
 * codespaces, CID ranges and the parent's name. Other tests call the neighbouring functions
 * directly, to split bytes into codes, compute a range's text and look up predefined CMaps. The
 * later tests build oversized or damaged programs and check how much of them is kept. Each test
 * makes its own input, so their order doesn't matter.
 */
#include "fonts/cmap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexa::fonts {
namespace {

CMapData parse(std::string_view text) { return parse_cmap(cos::as_bytes(text)); }

TEST(CMap, ToUnicodeLookups) {
  // The raw string leaves \000b for the CMap parser, which reads an octal escape: the bytes 00 62,
  // the UTF-16 unit of "b".
  const CMapData data = parse(R"(
/CIDInit /ProcSet findresource begin
12 dict begin begincmap
1 begincodespacerange <0000> <FFFF> endcodespacerange
3 beginbfchar
<0003> <0020>
<0010> <00660066>
<0011> /fi
endbfchar
4 beginbfrange
<0020> <007E> <0020>
<00FE> <0101> <0041>
<0200> <0202> [<0061> <D83DDE00> (\000b)]
<0050> <0050> <0058>
endbfrange
1 beginbfchar <0300> <D835DC00> endbfchar
endcmap CMapName currentdict /CMap defineresource pop end end
)");
  EXPECT_FALSE(data.capped);
  ASSERT_EQ(data.codespaces.size(), 1u);
  EXPECT_EQ(data.codespaces[0], (CodespaceRange{0x0000, 0xFFFF, 2}));
  // The third value is the code length in bytes, taken from the four hex digits.
  struct Case {
    std::uint32_t code;
    std::optional<std::string> text;
  };
  // Codes in a range add their offset to the destination: 0x0100 is 2 past 0x00FE, so 0x41 + 2
  // gives "C". Code 0x0050 would be "P" by the first range, but the later one gives 0x58, "X". The
  // pair D835 DC00 joins to U+1D400.
  const Case cases[] = {
      {0x0003, " "},
      {0x0010, "ff"},            // two characters
      {0x0011, "\xEF\xAC\x81"},  // a glyph-name destination
      {0x0041, "A"},             // inside a range
      {0x0050, "X"},             // a later one-code range wins over the earlier range
      {0x00FE, "A"},             // a range crossing the low byte's boundary
      {0x00FF, "B"},
      {0x0100, "C"},
      {0x0101, "D"},
      {0x0200, "a"},                 // array destinations
      {0x0201, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {0x0202, "b"},
      {0x0300, "\xF0\x9D\x90\x80"},
      {0x0102, std::nullopt},
      {0x0203, std::nullopt},
      {0x001F, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(data.unicode.lookup(c.code), c.text) << std::hex << c.code;
  // Array elements are stored as single codes, while a code inside a plain range is found only
  // through the range.
  EXPECT_TRUE(data.unicode.single_codes.contains(0x0201));
  EXPECT_FALSE(data.unicode.single_codes.contains(0x0041));
}

// Code 5 has three candidates: "x" from the bfchar, "5" from the first range (0x30 + 5) and "B"
// from the last (0x41 + 1); the last one read wins.
TEST(CMap, LaterEntriesWinAndWideCodesUseBoundaries) {
  const CMapData data = parse(R"(
1 beginbfchar <00000005> <0078> endbfchar
3 beginbfrange
<00000000> <0001FFFF> <0030>
<00010000> <00010010> <0061>
<00000004> <00000006> <0041>
endbfrange
)");
  EXPECT_EQ(data.unicode.lookup(0x00000005), "B");  // the range after the bfchar
  EXPECT_EQ(data.unicode.lookup(0x00000007), "7");
  EXPECT_EQ(data.unicode.lookup(0x00010000), "a");
  EXPECT_EQ(data.unicode.lookup(0x00010010), "q");
  // One past the end of the second range, the wide first range (index 0) shows through again; past
  // 0x1FFFF nothing covers the code.
  EXPECT_EQ(data.unicode.covering_range(0x00010011), 0u);
  EXPECT_EQ(data.unicode.covering_range(0x00020000), UnicodeMap::kNoRange);
  EXPECT_EQ(data.unicode.covering_range(0xFFFFFFFF), UnicodeMap::kNoRange);
}

// The text is held as UTF-16BE bytes and only its last unit grows: D83D DE00 becomes D83D DE01,
// and "fi" becomes "fj". The explicit length 4 is needed because the literals contain zero bytes,
// at which a plain string constructor would stop.
TEST(CMap, RangeTextIncreasesTheLastUnit) {
  const ToUnicodeRange range{0x10, 0x20, std::string("\xD8\x3D\xDE\x00", 4), 0};
  EXPECT_EQ(tounicode_range_text(range, 0x11), "\xF0\x9F\x98\x81");
  const ToUnicodeRange ligature{0x05, 0x06, std::string("\x00\x66\x00\x69", 4), 0};
  EXPECT_EQ(tounicode_range_text(ligature, 0x06), "fj");
}

TEST(CMap, EncodingCMapParts) {
  const CMapData data = parse(R"(
/CMapName /Test-H def /WMode 1 def
/90ms-RKSJ-H usecmap
2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange
1 begincidrange <8140> <817E> 633 endcidrange
1 begincidchar <41> 34 endcidchar
)");
  // The parent is only reported by name here; the two codespaces counted below are those of the
  // text itself.
  EXPECT_EQ(data.use_cmap, "90ms-RKSJ-H");
  EXPECT_EQ(data.wmode, 1);
  ASSERT_EQ(data.codespaces.size(), 2u);
  ASSERT_EQ(data.cids.size(), 2u);
  EXPECT_EQ(data.cids[0].first, 0x8140u);
  EXPECT_EQ(data.cids[0].cid, 633u);
  // Single CIDs share the list with ranges, in reading order.
  EXPECT_EQ(data.cids[1].first, 0x41u);
}

TEST(CMap, SplitsByCodespaces) {
  // Copied into named vectors because the cases below keep pointers to them.
  const std::vector<CodespaceRange> sjis = predefined_cmap("90ms-RKSJ-H")->codespaces;
  const std::vector<CodespaceRange> identity = predefined_cmap("Identity-H")->codespaces;
  struct Case {
    const std::vector<CodespaceRange>* codespaces;
    std::string bytes;
    std::vector<CodeUnit> codes;
  };
  const Case cases[] = {
      {&identity, std::string("\x00\x41\x01\x02", 4), {{0x0041, 2}, {0x0102, 2}}},
      {&identity, std::string("\x00\x41\x07", 3), {{0x0041, 2}, {0x07, 1}}},  // a short last code
      {&sjis, "A\x81\x40\xB1", {{0x41, 1}, {0x8140, 2}, {0xB1, 1}}},
      // 0x81 0x20: no two-byte range holds it, so one byte of the shortest length.
      {&sjis, "\x81\x20", {{0x81, 1}, {0x20, 1}}},
      {&sjis, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_by_codespaces(*c.codespaces, cos::as_bytes(c.bytes)), c.codes) << c.bytes;
  }
  // With no codespaces at all, codes are two bytes long, and an odd last byte stands alone.
  EXPECT_EQ(split_by_codespaces({}, cos::as_bytes("abc")), (std::vector<CodeUnit>{{0x6162, 2}, {0x63, 1}}));
}

TEST(CMap, PredefinedNames) {
  EXPECT_TRUE(predefined_cmap("Identity-H")->identity);
  EXPECT_EQ(predefined_cmap("Identity-V")->wmode, 1);
  EXPECT_EQ(predefined_cmap("UniJIS-UCS2-H")->unicode, UnicodeEncodingForm::Ucs2);
  EXPECT_EQ(predefined_cmap("UniGB-UTF16-V")->unicode, UnicodeEncodingForm::Utf16);
  EXPECT_EQ(predefined_cmap("UniGB-UTF16-V")->wmode, 1);
  EXPECT_EQ(predefined_cmap("GBK-EUC-H")->codespaces.size(), 2u);
  // WinAnsiEncoding is an encoding of simple fonts, not a CMap, so it is as unknown here as a
  // made-up name.
  EXPECT_FALSE(predefined_cmap("WinAnsiEncoding"));
  EXPECT_FALSE(predefined_cmap("Nonsense-H"));
}

TEST(CMap, StopsAtTheEntryCap) {
  std::string text = "beginbfchar\n";
  // Repeats of one code count towards the cap as much as distinct codes do.
  for (std::size_t i = 0; i < kMaxCMapEntries + 10; ++i) text += "<0041> <0042>\n";
  text += "endbfchar\n1 beginbfrange <0000> <FFFF> <0030> endbfrange\n";
  const CMapData data = parse(text);
  EXPECT_TRUE(data.capped);
  EXPECT_TRUE(data.unicode.ranges.empty());  // read no further than the cap
  // Had the range after the cap been read, 0x41 would give 0x30 + 0x41, "q".
  EXPECT_EQ(data.unicode.lookup(0x41), "B");
}

TEST(CMap, KeepsAtMostTheCodespaceCap) {
  std::string text = "begincodespacerange\n";
  for (std::size_t i = 0; i < kMaxCodespaceRanges + 5; ++i) text += "<00> <FF>\n";
  text += "endcodespacerange 1 beginbfchar <41> <0042> endbfchar";
  const CMapData data = parse(text);
  EXPECT_TRUE(data.capped);
  EXPECT_EQ(data.codespaces.size(), kMaxCodespaceRanges);
  EXPECT_EQ(data.unicode.lookup(0x41), "B");  // reading goes on past that cap
}

TEST(CMap, ManyWideRangesIndexInLinearTime) {
  // Every range covers every 16-bit code: the index still writes each once.
  std::string text = "beginbfrange\n";
  // Each range ends at the highest 32-bit code, where one past the end no longer fits in 32 bits.
  for (int i = 0; i < 20000; ++i) text += "<00000000> <FFFFFFFF> <0041>\n";
  text += "endbfrange\n";
  const CMapData data = parse(text);
  EXPECT_EQ(data.unicode.ranges.size(), 20000u);
  // The last of the 20000 equal ranges wins, for a code below 0x10000 and for one above it.
  EXPECT_EQ(data.unicode.covering_range(0x1234), 19999u);
  EXPECT_EQ(data.unicode.covering_range(0x12345678), 19999u);
  EXPECT_LE(data.unicode.boundaries.size(), 2u);
}

TEST(CMap, DestinationsAreCut) {
  std::string text = "beginbfchar <01> <";
  // Each round adds one two-byte unit, so the destination is twice the cap. Cut to the cap it
  // holds half as many units, and each "A" is one byte of UTF-8.
  for (std::size_t i = 0; i < kMaxDestinationBytes; ++i) text += "0041";
  text += "> endbfchar";
  const CMapData data = parse(text);
  EXPECT_EQ(data.unicode.lookup(1)->size(), kMaxDestinationBytes / 2);
}

TEST(CMap, DamagedInputKeepsWhatItRead) {
  // The number 17 is no destination, and the entry for code 3 after it is lost although it is well
  // formed; code 1, read before, stays.
  const CMapData data = parse("beginbfchar <01> <0041> <02> 17 <03> <0043> endbfchar (unterminated");
  EXPECT_EQ(data.unicode.lookup(1), "A");
  EXPECT_FALSE(data.unicode.lookup(3));
}

}  // namespace
}  // namespace vexa::fonts
