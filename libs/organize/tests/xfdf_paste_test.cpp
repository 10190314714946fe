// Pasting comments from XFDF text: the clipboard sniff, the nesting walk,
// the value readers, the box of the top-level comments and the paste onto
// a page, with the refusals of unsafe XML and of actions.
#include "organize/xfdf_paste.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "organize/tests/organize_fixture.hpp"

namespace vexa::organize::xfdf {
namespace {

// Wraps annotation elements in a complete XFDF text. The vexa prefix is declared here so that
// elements can carry vexa:keys without declaring it themselves.
std::string clipboard(std::string_view annots) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
      "xmlns:vexa=\"urn:vexa-cli:xfdf-keys\" xml:space=\"preserve\">\n<annots>\n{}</annots>\n</xfdf>\n",
      annots);
}

// A three-page document, its pages 3 0 R to 5 0 R.
struct Pasted {
  // The members are initialised before the constructor body runs, so the document and the list are
  // ready when the paste and its callback use them.
  cos::Document doc = fixture::flat_document(3);
  std::expected<std::size_t, Error> result = 0;
  std::vector<cos::ObjectId> drawn;

  // The page is a zero-based index, while annots() takes an object number: index 0 is object 3.
  // Without an offset the coordinates stay as written.
  Pasted(std::string_view text, std::uint64_t page = 0, std::optional<Offset> offset = std::nullopt) {
    // The "P" is the start of the names given to the comments, as in P-1. The callback records the
    // id of each comment handed over for drawing.
    result = paste_comments(doc, text, page, "P", offset,
                            [this](cos::Document&, cos::ObjectId id) { drawn.push_back(id); });
  }
  // The annotations listed by the page, pop-ups included.
  std::vector<cos::Dictionary> annots(std::uint32_t page_number = 3) const {
    // Dictionaries are returned by value in the page's own order, and a page without an Annots
    // entry gives an empty list.
    std::vector<cos::Dictionary> out;
    const cos::Dictionary page = fixture::dict(doc, page_number);
    const cos::Object* list = page.get("Annots");
    if (!list) return out;
    for (const cos::Object& item : *list->as_array()) out.push_back(*doc.resolve_dictionary(item));
    return out;
  }
  // The first pasted comment's value under the key as PDF text; "-" when
  // it is absent or nothing was pasted.
  std::string value(std::string_view key) const {
    const auto list = annots();
    // Checks for an empty list first, since front() on an empty vector is undefined.
    if (list.empty() || !list.front().get(key)) return "-";
    return fixture::text(*list.front().get(key));
  }
};

TEST(XfdfPaste, SniffsTheClipboardByItsOpeningAndItsAnnotations) {
  // The comment "<!-- pad -->" has 12 characters, so 388 spaces put the xfdf tag at offset 400,
  // which is too late. One space less puts it at 399, the last accepted place.
  const std::string padding(388, ' ');
  // Two-byte characters count once each.
  std::string wide;
  // 399 characters take 798 bytes, so the text is accepted only if characters are counted, not
  // bytes. One more "x" moves the tag to offset 400 and it is refused.
  for (int i = 0; i < 399; ++i) wide += "\xC3\xA9";
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- copied --><xfdf><annots/></xfdf>", true},
      {padding + "<!-- pad -->" + "<xfdf><annots/></xfdf>", false},
      {padding.substr(1) + "<!-- pad -->" + "<xfdf><annots/></xfdf>", true},
      {wide + "<xfdf><annots/></xfdf>", true},
      {wide + "x<xfdf><annots/></xfdf>", false},
      {"<xfdf><fields/></xfdf>", false},
      {"<annots/>", false},
  };
  // Only the start of the text goes into the failure message, as some cases are hundreds of bytes
  // long.
  for (const auto& c : cases) EXPECT_EQ(looks_like_xfdf(c.text), c.expected) << c.text.substr(0, 60);
}

TEST(XfdfPaste, WalksNestingWithoutParsing) {
  // Opens depth elements, puts the innermost text inside them and closes them again, so an element
  // in the innermost text lies at depth + 1.
  auto nested = [](std::size_t depth, std::string_view innermost) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    text += innermost;
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  const std::string refused = "the file nests XML elements 1025 deep, past the 1024 the reader accepts";
  // A self-closing element counts as a level: "<b/>" inside 1024 elements reaches 1025, while two
  // siblings inside 1023 reach 1024 each. Tags inside comments, CDATA, processing instructions and
  // quoted attribute values do not count, so in the long cases only the d element adds a level.
  // Stray closing tags and an unclosed comment are accepted, since this walk judges depth and not
  // whether the XML is well formed.
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {nested(1024, ""), ""},
      {nested(1025, ""), refused},
      {nested(1024, "<b/>"), refused},
      {nested(1023, "<b/><b/>"), ""},
      {nested(1024, "<!-- <c> --><![CDATA[<c>]]><?p <c>?><d x=\"<c>\" y='/>'/>"), refused},
      {nested(1023, "<!-- <c> --><![CDATA[<c>]]><?p <c>?><d x=\"<c>\" y='/>'/>"), ""},
      {"</a></a>" + nested(3, ""), ""},
      {nested(1024, "<!-- never closed <c><c>"), ""},
  };
  for (const auto& c : cases) {
    const auto checked = check_xml_nesting(c.text);
    // Success is turned into an empty string, so accepted and refused texts go through one
    // comparison.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.text.substr(c.text.size() / 2, 80);
  }
}

TEST(XfdfPaste, ReadsNumberListsAndColours) {
  // Commas, semicolons and spaces separate numbers, but a tab does not, so "1\t2" is one
  // unreadable item. Unreadable items are skipped, as in "1,x,3", whereas an infinite value
  // empties the whole list: "1,inf" loses its 1 too.
  const struct {
    std::string_view text;
    std::vector<double> numbers;
  } lists[] = {
      {"10, 20;30 40", {10, 20, 30, 40}},       {"1,x,3", {1, 3}},    {"1,inf", {}}, {"1\t2", {}},
      {"+1.5,-.5,2.,1e2", {1.5, -0.5, 2, 100}}, {"+-1,--2,0x10", {}}, {"", {}},
  };
  for (const auto& c : lists) EXPECT_EQ(parse_number_list(c.text), c.numbers) << c.text;

  // Surrounding spaces and leading # signs are dropped, and then exactly six hex digits must
  // remain; the short and the eight-digit forms give no colour. Each pair is divided by 255, so 80
  // becomes 128 / 255.
  const struct {
    std::string_view text;
    std::optional<std::array<double, 3>> colour;
  } colours[] = {
      {"#00ff00", std::array<double, 3>{0, 1, 0}},
      {" ##00FF00 ", std::array<double, 3>{0, 1, 0}},
      {"FF8000", std::array<double, 3>{1, 128 / 255.0, 0}},
      {"#0F0", std::nullopt},
      {"#00FF00FF", std::nullopt},
      {"green", std::nullopt},
      {"#00FG00", std::nullopt},
  };
  for (const auto& c : colours) EXPECT_EQ(parse_color(c.text), c.colour) << c.text;
}

TEST(XfdfPaste, BoxesTheTopLevelCommentsOnly) {
  using Box = std::optional<std::array<double, 4>>;
  // The box is the union of the rectangles that count, with swapped corners put in order:
  // 30,40,10,20 gives 10,20,30,40. Replies, pop-ups and widgets do not count, nor do rectangles
  // with three numbers or an infinite one. The name Circle counts in spite of its capital. If
  // nothing counts there is no box.
  const struct {
    std::string annots;
    Box box;
  } cases[] = {
      {R"(<square rect="10,10,20,20"/><text rect="100,200,120,220"/>)",
       std::array<double, 4>{10, 10, 120, 220}},
      {R"(<square rect="30,40,10,20"/><text rect="900,900,901,901" inreplyto="x"/>)",
       std::array<double, 4>{10, 20, 30, 40}},
      {R"(<popup rect="0,0,500,500"/><widget rect="0,0,500,500"/><Circle rect="1,2,3,4"/>)",
       std::array<double, 4>{1, 2, 3, 4}},
      {R"(<text rect="1,2,3,4" inreplyto="a"/>)", std::nullopt},
      {R"(<text rect="1,2,3"/><square rect="1,2,3,inf"/>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pasted_comments(clipboard(c.annots)), c.box) << c.annots;
  // Unlike the annotation names, the root name must be in lower case.
  EXPECT_EQ(parse_pasted_comments("<XFDF><annots><square rect=\"1,2,3,4\"/></annots></XFDF>"), std::nullopt);
  // A document type declaration rules the text out even when it is empty and the rest is valid.
  EXPECT_EQ(
      parse_pasted_comments("<!DOCTYPE xfdf []><xfdf><annots><square rect=\"1,2,3,4\"/></annots></xfdf>"),
      std::nullopt);
}

TEST(XfdfPaste, RefusesUnsafeOrForeignText) {
  const struct {
    std::string text;
    std::uint64_t page;
    // An empty string means that the wording comes from the XML reader, so only the fixed
    // beginning of the message is checked.
    std::string error;
  } cases[] = {
      {"<!DOCTYPE xfdf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><xfdf><annots>"
       "<text rect=\"1,2,3,4\"><contents>&x;</contents></text></annots></xfdf>",
       0, "the file can't be read: document type declarations are not accepted"},
      {clipboard(R"(<text rect="1,2,3,4"><contents>&x;</contents></text>)"), 0,
       "the file can't be read: only the predefined entities may be referred to"},
      {clipboard(R"(<text rect="1,2,3,4" title="a & b"/>)"), 0,
       "the file can't be read: only the predefined entities may be referred to"},
      {clipboard("<text rect=\"1,2,3,4\"><contents>unclosed</text>"), 0, ""},  // reader's own text
      {"<XFDF><annots/></XFDF>", 0, "this file isn't XFDF, FDF, XML or text form data"},
      {clipboard(R"(<text rect="1,2,3,4"/>)"), 5, "the file can't be read: page 6 is not in the document"},
  };
  for (const auto& c : cases) {
    Pasted pasted(c.text, c.page);
    // The check stops the test on a success, because error() may only be called on a failed
    // result.
    ASSERT_FALSE(pasted.result) << c.text;
    if (c.error.empty())
      EXPECT_TRUE(pasted.result.error().fmt().starts_with("the file can't be read: "))
          << pasted.result.error().fmt();
    else
      EXPECT_EQ(pasted.result.error().fmt(), c.error);
    // Looks at page object 3. A refused text must leave nothing behind, not even the comments that
    // come before the bad part.
    EXPECT_TRUE(pasted.annots().empty());
  }
}

// Each attribute and child read back into its entry; the first pasted
// comment's value, or "-" when the key is left out.
TEST(XfdfPaste, ReadsEachAttributeIntoItsEntry) {
  // Flag names add up whatever their case, and blank ones are skipped: hidden 2 and NoView 32 give
  // 34, Print 4 and Locked 128 give 132. Without the attribute F is 4, but an empty attribute
  // gives 0. Numbers out of range are moved to the nearest limit: opacity 1.5 becomes 1, width -1
  // becomes 0, intensity 5 becomes 2. Unreadable opacity or width leaves the entry out, while an
  // intensity of nan falls back to 1.
  const struct {
    // A coordinate without a partner is dropped, as the 5 in "1,2 3,4 5", and an empty gesture
    // stays as an empty array. A start point with three numbers leaves out the whole L entry.
    std::string element;
    // For a free text comment LE is a single name taken from the head, and the tail is ignored;
    // for a line it is a pair, with None for the missing end.
    std::string key;
    // Written in any spacing, since it is normalised before it is compared. Line ends in Contents
    // become a single carriage return, whether they came as CR LF or as LF.
    std::string expected;
  } cases[] = {
      {R"(<square rect="30 40 10 20"/>)", "Rect", "[30 40 10 20]"},
      {R"(<square rect="1,2,3,4"/>)", "F", "4"},
      {R"(<square rect="1,2,3,4" flags=""/>)", "F", "0"},
      {R"(<square rect="1,2,3,4" flags="hidden,,NoView"/>)", "F", "34"},
      {R"(<square rect="1,2,3,4" flags="Print, Locked"/>)", "F", "132"},
      {R"(<square rect="1,2,3,4" color="#00ff00"/>)", "C", "[0 1 0]"},
      {R"(<square rect="1,2,3,4" color="#0F0"/>)", "C", "-"},
      {R"(<square rect="1,2,3,4" interior-color="##FFFFFF"/>)", "IC", "[1 1 1]"},
      {R"(<square rect="1,2,3,4" opacity="1.5"/>)", "CA", "1"},
      {R"(<square rect="1,2,3,4" opacity="-2"/>)", "CA", "0"},
      {R"(<square rect="1,2,3,4" opacity=" 0.5"/>)", "CA", "-"},
      {R"(<square rect="1,2,3,4" width="-1"/>)", "BS", "<</W 0/S/S>>"},
      {R"(<square rect="1,2,3,4" width="abc"/>)", "BS", "-"},
      {R"(<text rect="1,2,3,4" replyType="GROUP"/>)", "RT", "/Group"},
      {R"(<text rect="1,2,3,4" replyType="reply"/>)", "RT", "/R"},
      {R"(<text rect="1,2,3,4" icon="Comm#23ent"/>)", "Name", "/Comm#23ent"},
      {R"(<text rect="1,2,3,4" title="Ann &amp; Bo" date="D:20240101"/>)", "T", "(Ann & Bo)"},
      {R"(<line rect="1,2,3,4" start="1,2" end="3,4" head="OpenArrow"/>)", "LE", "[/OpenArrow/None]"},
      {R"(<line rect="1,2,3,4" start="1,2" end="3,4"/>)", "L", "[1 2 3 4]"},
      {R"(<line rect="1,2,3,4" start="1,2,9" end="3,4"/>)", "L", "-"},
      {R"(<freetext rect="1,2,3,4" callout="1,2,3,4" fringe="1,1,1,1" head="OpenArrow"/>)", "LE",
       "/OpenArrow"},
      {R"(<freetext rect="1,2,3,4" callout="1,2,3,4" fringe="1,1,1,1"/>)", "IT", "/FreeTextCallout"},
      {R"(<freetext rect="1,2,3,4" callout="1,2,3,4" head="OpenArrow" tail="Butt"/>)", "LE", "/OpenArrow"},
      {R"(<freetext rect="1,2,3,4" callout="1,2,3" fringe="1,1,1,1"/>)", "RD", "-"},
      {R"(<polygon rect="1,2,3,4" style="Cloudy"/>)", "BE", "-"},
      {R"(<polygon rect="1,2,3,4" style="cloudy" intensity="5"/>)", "BE", "<</S/C/I 2>>"},
      {R"(<polygon rect="1,2,3,4" style="cloudy" intensity="nan"/>)", "BE", "<</S/C/I 1>>"},
      {R"(<polygon rect="1,2,3,4"><vertices>1,2 3,4 5</vertices></polygon>)", "Vertices", "[1 2 3 4]"},
      {R"(<ink rect="1,2,3,4"><inklist><gesture>1,2;3,4</gesture><gesture/></inklist></ink>)", "InkList",
       "[[1 2 3 4][]]"},
      {R"(<text rect="1,2,3,4"><contents>a&#13;&#10;b&#10;c</contents></text>)", "Contents", "(a\\rb\\rc)"},
      {R"(<freetext rect="1,2,3,4"><defaultappearance>0 g /Helv 12 Tf</defaultappearance></freetext>)", "DA",
       "(0 g /Helv 12 Tf)"},
      {R"(<square rect="1,2,3,4" vexa:keys="&lt;&lt; /SVStamp /Draft /Other 1 /SV 2 &gt;&gt;"/>)", "SVStamp",
       "/Draft"},
      {R"(<square rect="1,2,3,4" vexa:keys="&lt;&lt; /SVStamp /Draft /Other 1 /SV 2 &gt;&gt;"/>)", "Other",
       "-"},
      // Actions and scripts never come along, not even inside private
      // entries, and other namespaces' keys are not private entries.
      {R"(<square rect="1,2,3,4" vexa:keys="&lt;&lt; /SVRun &lt;&lt; /S /JavaScript /JS (app.alert(1)) &gt;&gt; &gt;&gt;"/>)",
       "SVRun", "-"},
      {R"(<square rect="1,2,3,4" vexa:keys="&lt;&lt; /SVRun &lt;&lt; /A &lt;&lt; /S /URI &gt;&gt; &gt;&gt; &gt;&gt;"/>)",
       "SVRun", "-"},
      {R"(<square rect="1,2,3,4" vexa:keys="&lt;&lt; /A &lt;&lt; /S /JavaScript /JS (x) &gt;&gt; &gt;&gt;"/>)",
       "A", "-"},
      {R"(<square xmlns:o="urn:other" rect="1,2,3,4" o:keys="&lt;&lt; /SVStamp /Draft &gt;&gt;"/>)",
       "SVStamp", "-"},
      {R"(<square rect="1,2,3,4"><action><JavaScript>app.alert(1)</JavaScript></action></square>)", "AA",
       "-"},
  };
  for (const auto& c : cases) {
    Pasted pasted(clipboard(c.element));
    // The message is built only when the check fails, so error() is not called on a successful
    // result.
    ASSERT_TRUE(pasted.result) << c.element << ": " << pasted.result.error().fmt();
    // The "-" marker is passed on as it is, because it stands for a missing entry and is not a PDF
    // value to normalise.
    EXPECT_EQ(pasted.value(c.key), c.expected == "-" ? "-" : fixture::canon(c.expected)) << c.element;
    // Checked for every element, so no case can bring in an action under A even when it tests
    // another key.
    EXPECT_EQ(pasted.value("A"), "-") << c.element;
  }
}

TEST(XfdfPaste, NamesByPositionAndLinksRepliesInsideThePaste) {
  // Pasted at index 1, so the comments land on object 4 although the first one carries page="2".
  Pasted pasted(clipboard(R"(<text rect="1,2,3,4" name="a" page="2"/>
<popup rect="0,0,9,9"/>
<text rect="5,6,7,8" name="b" inreplyto="a"/>
<text rect="5,6,7,8" name="c" inreplyto="elsewhere"/>
<square rect="1,2,3"/>
<unknown rect="1,2,3,4"/>
)"),
                1);
  ASSERT_TRUE(pasted.result);
  // Only the three text comments count. The pop-up on its own, the square with a three-number
  // rectangle and the unknown element add nothing.
  EXPECT_EQ(*pasted.result, 3u);
  EXPECT_EQ(pasted.drawn.size(), 3u);
  EXPECT_TRUE(pasted.annots(3).empty());
  const auto list = pasted.annots(4);
  ASSERT_EQ(list.size(), 3u);
  // The pop-up uses up the number 2 without being pasted, so the names are P-1, P-3 and P-4: the
  // number is the place in the source, not a running count of pasted comments.
  EXPECT_EQ(fixture::text(*list[0].get("NM")), "(P-1)");
  EXPECT_EQ(fixture::text(*list[1].get("NM")), "(P-3)");
  EXPECT_EQ(fixture::text(*list[2].get("NM")), "(P-4)");
  // The page reference is that of the page pasted onto.
  EXPECT_EQ(list[0].get_reference("P"), (cos::ObjectId{4, 0}));
  // The reply names "a", the name in the source, and the link leads to the new object even though
  // that comment is now called P-1.
  EXPECT_EQ(list[1].get_reference("IRT"), pasted.drawn[0]);
  EXPECT_FALSE(list[0].contains("IRT"));
  // Its target is not among the pasted comments, so it becomes a comment of its own without a
  // link.
  EXPECT_FALSE(list[2].contains("IRT"));
}

TEST(XfdfPaste, MovesEveryCoordinateByAFiniteOffset) {
  const std::string text = clipboard(R"(<square rect="0,0,20,20" coords="0,0,1,1,2,2,3,3">
<popup rect="0,0,10,10" open="yes"/></square>
<line rect="0,0,5,5" start="1,2" end="3,4"><popup rect="1,2,3,4" open="YES"/></line>
<ink rect="0,0,5,5"><inklist><gesture>1,1;2,2</gesture></inklist></ink>
<polygon rect="0,0,5,5" callout="0,0,1,1"><vertices>1,1 2,2</vertices></polygon>
)");
  // Adds 10 to each x and takes 5 from each y, so the rectangle 0,0,20,20 becomes 10,-5,30,15.
  Pasted moved(text, 0, Offset{10, -5});
  ASSERT_TRUE(moved.result);
  const auto list = moved.annots();
  // A pop-up follows its own comment in the list: square, pop-up, line, pop-up, ink, polygon. The
  // indexes below rely on this order.
  ASSERT_EQ(list.size(), 6u);  // four comments, two pop-ups
  // The key must be present, since the pointer is used without a check.
  auto at = [](const cos::Dictionary& dict, std::string_view key) { return fixture::text(*dict.get(key)); };
  EXPECT_EQ(at(list[0], "Rect"), fixture::canon("[10 -5 30 15]"));
  EXPECT_EQ(at(list[0], "QuadPoints"), fixture::canon("[10 -5 11 -4 12 -3 13 -2]"));
  EXPECT_EQ(at(list[1], "Rect"), fixture::canon("[10 -5 20 5]"));
  EXPECT_EQ(at(list[1], "Open"), "true");
  EXPECT_EQ(at(list[2], "L"), fixture::canon("[11 -3 13 -1]"));
  EXPECT_EQ(at(list[3], "Rect"), fixture::canon("[11 -3 13 -1]"));
  // The value is matched by case: "yes" opens the pop-up and "YES" does not.
  EXPECT_EQ(at(list[3], "Open"), "false");
  EXPECT_EQ(at(list[4], "InkList"), fixture::canon("[[11 -4 12 -3]]"));
  EXPECT_EQ(at(list[5], "Vertices"), fixture::canon("[11 -4 12 -3]"));
  // The callout is read for a polygon too, and is moved like the other coordinates.
  EXPECT_EQ(at(list[5], "CL"), fixture::canon("[10 -5 11 -4]"));

  // One infinite part drops the whole offset; the paste still succeeds and the rectangle stays
  // where it was.
  Pasted kept(text, 0, Offset{std::numeric_limits<double>::infinity(), 0});
  ASSERT_TRUE(kept.result);
  EXPECT_EQ(fixture::text(*kept.annots()[0].get("Rect")), fixture::canon("[0 0 20 20]"));
}

// A redaction mark does not take over every attribute. Hidden is dropped from the flags, which
// would otherwise be 6, and leaves Print, 4; the opacity is left out.
TEST(XfdfPaste, KeepsRedactionMarksVisibleWithAnArea) {
  const struct {
    std::string element;
    std::string flags;
    // The corners run top left, top right, bottom left, bottom right. In the first case the coords
    // are replaced by the rectangle, whose swapped corners 300,500,100,400 give x from 100 to 300
    // and y from 400 to 500. In the last case seven numbers make no full quadrilateral, and the
    // rectangle is used again.
    std::string quads;
  } cases[] = {
      {R"(<redact rect="300,500,100,400" flags="hidden,print" opacity="0.2" coords="0,0,1,1,2,2,3,3"/>)", "4",
       "[100 500 300 500 100 400 300 400]"},
      {R"(<redact rect="0,0,10,10" coords="0,10,10,10,0,0,10,0"/>)", "4", "[0 10 10 10 0 0 10 0]"},
      {R"(<redact rect="0,0,10,10" coords="0,10,10,10,0,0,10"/>)", "4", "[0 10 10 10 0 0 10 0]"},
  };
  for (const auto& c : cases) {
    Pasted pasted(clipboard(c.element));
    ASSERT_TRUE(pasted.result) << c.element;
    EXPECT_EQ(pasted.value("F"), c.flags) << c.element;
    EXPECT_EQ(pasted.value("CA"), "-") << c.element;
    EXPECT_EQ(pasted.value("QuadPoints"), fixture::canon(c.quads)) << c.element;
  }
}

TEST(XfdfPaste, AnEmptyClipboardAddsNothing) {
  // The middle item is spelled out as std::string because the items of a braced list must share
  // one type for the loop to accept it.
  for (const std::string& text :
       {clipboard(""), std::string("<xfdf/>"), clipboard("<square rect=\"1,2\"/>")}) {
    Pasted pasted(text);
    // Having nothing to paste is a success with a count of zero, not an error, even when the only
    // comment has an unusable rectangle.
    ASSERT_TRUE(pasted.result) << text;
    EXPECT_EQ(*pasted.result, 0u);
    EXPECT_TRUE(pasted.annots().empty());
  }
}

}  // namespace
}  // namespace vexa::organize::xfdf
