// Reading XFDF annotation elements back into annotation dictionaries: the
// number lists and colours of the vocabulary, each attribute and child with
// what it tolerates and defaults, and the private entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/tests/placing_fixture.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {
namespace {

using fixture::written;

// Stands for the page that read_annotation is told the comment belongs to; it comes back as /P 7 0
// R.
constexpr cos::ObjectId PAGE{7, 0};

// The dictionary of the one element inside <annots>, read as a square.
std::optional<cos::Dictionary> read_element(std::string_view element) {
  // The wrapper binds the vexa prefix for every case; an element may bind it anew or bind another
  // prefix, which the private entry cases rely on.
  const std::string text = fmt::format(
      "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
      "xmlns:vexa=\"urn:vexa-cli:xfdf-keys\"><annots>{}</annots></xfdf>",
      element);
  auto tree = read_xml(text);
  if (!tree) {
    // Malformed XML fails the test here. An empty result alone would pass unnoticed in the cases
    // that expect no annotation.
    ADD_FAILURE() << tree.error() << " in " << text;
    return std::nullopt;
  }
  const pugi::xml_node annots = child_element((*tree)->root(), "annots");
  // The subtype is handed in and not taken from the tag, so the text, ink and freetext elements
  // below are read as Square too.
  return read_annotation(annots.first_child(), "Square", PAGE);
}

// The value of one key of the element's dictionary as PDF text.
std::string entry(std::string_view element, std::string_view key) {
  const auto dict = read_element(element);
  // Keeps a refused element apart from an accepted one that merely lacks the key.
  return dict ? written(dict->get(key)) : "<no annotation>";
}

// A piece that is no number is skipped, but a number that is not finite empties the whole list:
// "1,x,3" gives 1 and 3, while "1,inf" gives nothing. A number too small for a double counts as 0.
TEST(NumberList, SplitsAtCommasSemicolonsAndSpacesOnly) {
  const struct {
    std::string_view text;
    std::vector<double> numbers;
  } cases[] = {
      {"10, 20;30 40", {10, 20, 30, 40}},
      {"1,x,3", {1, 3}},
      {" -1.5e2 ,+.5;5.", {-150, 0.5, 5}},
      {"1,inf", {}},
      {"1,-Infinity", {}},
      {"1,NaN", {}},
      {"1e400,2", {}},  // too large for a double: an infinity
      {"1e-400,2", {0, 2}},
      {"1\t2", {}},  // a tab separates nothing: one piece that is no number
      {"1\n2,3", {3}},
      {"., 1e, e5, 0x10, nan(1), 2", {2}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number_list(c.text), c.numbers) << c.text;
}

// Outer spaces and leading hashes are dropped, then exactly six hex digits must remain; the
// three-digit short form is refused. "#+1FF00" has six characters after the hash, but a sign is no
// digit. Each pair is divided by 255, so 80 gives 128 / 255.
TEST(Colour, ReadsSixHexDigitsAfterAnyHashes) {
  const struct {
    std::string_view text;
    std::optional<std::array<double, 3>> rgb;
  } cases[] = {
      {"#FF8000", std::array{1.0, 128 / 255.0, 0.0}},
      {"ff8000", std::array{1.0, 128 / 255.0, 0.0}},
      {" ##00ff00 ", std::array{0.0, 1.0, 0.0}},
      {"#0F0", std::nullopt},
      {"#00FF00FF", std::nullopt},
      {"green", std::nullopt},
      {"#00FG00", std::nullopt},
      {"#+1FF00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.rgb) << c.text;
}

// Corners given in reverse order stay reversed, as in "30 40 10 20". A fifth number refuses the
// annotation just as a missing one does, and so does an infinity, because it empties the list.
TEST(ReadAnnotation, NeedsARectOfFourNumbersKeptAsWritten) {
  const struct {
    std::string_view element;
    std::string rect;
  } cases[] = {
      {R"(<square rect="10,20,30,40"/>)", "[10 20 30 40]"},
      {R"(<square rect="30 40 10 20"/>)", "[30 40 10 20]"},
      {R"(<square rect="1,2,3"/>)", "<no annotation>"},
      {R"(<square rect="1,2,3,inf"/>)", "<no annotation>"},
      {R"(<square rect="1,2,3,4,5"/>)", "<no annotation>"},
      {R"(<square/>)", "<no annotation>"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry(c.element, "Rect"), fixture::canon(c.rect)) << c.element;

  // The smallest accepted element shows what is filled in without being asked for: the type, the
  // subtype, the page and the flags value 4.
  const auto dict = read_element(R"(<square rect="0,0,1,1"/>)");
  ASSERT_TRUE(dict);
  EXPECT_EQ(written(*dict), fixture::canon("<</Type/Annot/Subtype/Square/P 7 0 R/Rect[0 0 1 1]/F 4>>"));
}

// Missing and empty differ: no flags attribute gives 4, while an empty one gives 0, which is what
// the export writes for a comment without flags. Flag names are matched in any case and summed, so
// "Print, Locked" is 4 + 128 = 132 and "hidden,,NoView,bogus" is 2 + 32 = 34. Numbers out of range
// are clamped: opacity to 0 through 1, a negative width to 0, intensity 5 to 2. An intensity that
// is no number falls back to 1, but such an opacity gives no entry.
TEST(ReadAnnotation, ReadsEachAttributeTolerantly) {
  const struct {
    std::string_view attributes;
    std::string_view key;
    std::string value;
  } cases[] = {
      {R"(name="a1" title="Ann" date="D:20240101")", "NM", "(a1)"},
      {R"(date="D:20240101" creationdate="yesterday")", "M", "(D:20240101)"},
      {R"(date="D:20240101" creationdate="yesterday")", "CreationDate", "(yesterday)"},
      {R"(subject="" state="Accepted" statemodel="Review")", "Subj", "()"},
      {R"(state="Accepted" statemodel="Review")", "StateModel", "(Review)"},
      {R"(replyType="GROUP")", "RT", "/Group"},
      {R"(replyType="reply")", "RT", "/R"},
      {R"(icon="Comment")", "Name", "/Comment"},
      {R"()", "F", "4"},
      {R"(flags="")", "F", "0"},
      {R"(flags="Print, Locked")", "F", "132"},
      {R"(flags="hidden,,NoView,bogus")", "F", "34"},
      {R"(color="#00ff00")", "C", "[0 1 0]"},
      {R"(color="#0F0")", "C", "<none>"},
      {R"(interior-color="#0000FF")", "IC", "[0 0 1]"},
      {R"(opacity="0.5")", "CA", "0.5"},
      {R"(opacity="1.5")", "CA", "1"},
      {R"(opacity="-2")", "CA", "0"},
      {R"(opacity=" 0.5")", "CA", "<none>"},
      {R"(opacity="nan")", "CA", "<none>"},
      {R"(width="2.5")", "BS", "<</W 2.5/S/S>>"},
      {R"(width="-1")", "BS", "<</W 0/S/S>>"},
      {R"(width="inf")", "BS", "<</W 0/S/S>>"},
      {R"(width="abc")", "BS", "<none>"},
      {R"(coords="1,2,3,4,5,6,7,8")", "QuadPoints", "[1 2 3 4 5 6 7 8]"},
      {R"(coords="")", "QuadPoints", "[]"},
      {R"(start="1,2" end="3,4")", "L", "[1 2 3 4]"},
      {R"(start="1,2" end="3")", "L", "<none>"},
      {R"(start="1,2")", "L", "<none>"},
      {R"(head="OpenArrow")", "LE", "[/OpenArrow/None]"},
      {R"(tail="Circle")", "LE", "[/None/Circle]"},
      {R"(intent="")", "IT", "<none>"},
      {R"(intent="LineArrow")", "IT", "/LineArrow"},
      {R"(style="Cloudy" intensity="1")", "BE", "<none>"},
      {R"(style="cloudy" intensity="5")", "BE", "<</S/C/I 2>>"},
      {R"(style="cloudy" intensity="nan")", "BE", "<</S/C/I 1>>"},
      {R"(style="cloudy")", "BE", "<</S/C/I 1>>"},
      {R"(fringe="1,1,1,1")", "RD", "<none>"},
      {R"(callout="1,2,3,4,5" head="OpenArrow")", "LE", "[/OpenArrow/None]"},
  };
  for (const auto& c : cases) {
    // The rectangle is needed in each case, since without it the element would be refused before
    // the attribute could show.
    const std::string element = fmt::format(R"(<square rect="0,0,1,1" {}/>)", c.attributes);
    EXPECT_EQ(entry(element, c.key), fixture::canon(c.value)) << c.attributes;
  }
}

// The title arrives as UTF-8 but must be stored as a PDF text string. The leading bytes FE FF mark
// it as UTF-16BE; without them a reader would take the bytes for PDFDocEncoding.
TEST(ReadAnnotation, StoresTextsAsTextStrings) {
  const auto dict = read_element("<text rect=\"0,0,1,1\" title=\"Zo\xC3\xAB\"/>");
  ASSERT_TRUE(dict);
  EXPECT_EQ(fixture::text_of(*dict, "T"), "Zo\xC3\xAB");
  EXPECT_TRUE(dict->get("T")->as_string()->bytes.starts_with("\xFE\xFF"));
}

// With a callout of four or six numbers, /LE is a single name taken from head, and tail is
// ignored; other elements get a pair. The intent defaults to FreeTextCallout when the attribute is
// missing, but an empty attribute is kept as an empty name.
TEST(ReadAnnotation, ReadsACalloutWithItsFringeIntentAndEnding) {
  const auto with_head =
      read_element(R"(<freetext rect="0,0,9,9" callout="1,2,3,4" fringe="1,1,1,1" head="OpenArrow"/>)");
  ASSERT_TRUE(with_head);
  EXPECT_EQ(written(with_head->get("CL")), "[1 2 3 4]");
  EXPECT_EQ(written(with_head->get("RD")), "[1 1 1 1]");
  EXPECT_EQ(written(with_head->get("IT")), "/FreeTextCallout");
  EXPECT_EQ(written(with_head->get("LE")), "/OpenArrow");

  const auto without_head =
      read_element(R"(<freetext rect="0,0,9,9" callout="1,2,3,4,5,6" tail="Circle" intent=""/>)");
  ASSERT_TRUE(without_head);
  EXPECT_EQ(written(without_head->get("CL")), "[1 2 3 4 5 6]");
  EXPECT_EQ(written(without_head->get("LE")), "<none>");
  EXPECT_EQ(written(without_head->get("IT")), "/");  // present but empty: an empty name
}

// Only the first child node supplies the text, so "after" behind an element is not read, and of
// two contents elements the last wins. Line ends become a single carriage return, CR LF included.
// Points are taken in pairs: a lone last number is dropped, and in a gesture "3,inf" costs just
// that point. An empty gesture keeps its place as an empty array.
TEST(ReadAnnotation, ReadsChildrenByTheirFirstText) {
  const struct {
    std::string_view children;
    std::string_view key;
    std::string value;
  } cases[] = {
      {"<contents>a&#13;&#10;b&#10;c</contents>", "Contents", "(a\\rb\\rc)"},
      {"<contents><![CDATA[<b>]]></contents>", "Contents", "(<b>)"},
      {"<contents/>", "Contents", "()"},
      {"<contents><p/>after</contents>", "Contents", "()"},
      {"<contents>one</contents><contents>two</contents>", "Contents", "(two)"},
      {"<defaultappearance>0 g /Helv 12 Tf</defaultappearance>", "DA", "(0 g /Helv 12 Tf)"},
      {"<vertices>1,2 3,4 5</vertices>", "Vertices", "[1 2 3 4]"},
      {"<vertices>1</vertices>", "Vertices", "<none>"},
      {"<inklist><gesture>1,2;3,4</gesture><gesture/></inklist>", "InkList", "[[1 2 3 4][]]"},
      {"<inklist><gesture>1,2;3,inf;5,6</gesture></inklist>", "InkList", "[[1 2 5 6]]"},
      {"<inklist/>", "InkList", "[]"},
      {"<popup rect=\"0,0,5,5\"/>", "Popup", "<none>"},
  };
  for (const auto& c : cases) {
    const std::string element = fmt::format(R"(<ink rect="0,0,1,1">{}</ink>)", c.children);
    EXPECT_EQ(entry(element, c.key), fixture::canon(c.value)) << c.children;
  }
}

// An entry is judged on its own: a reference is dropped while the text beside it stays. The key
// must start with SV and have more after it, so /SV and /Other are left out. The namespace
// decides, not the prefix: p bound to the same name works, vexa bound to another does not.
TEST(ReadAnnotation, TakesOnlyPlainPrivateEntriesFromItsOwnNamespace) {
  // Five nested arrays are too deep and three are not; both sit in one dictionary to show that the
  // deep entry does not take its neighbour with it.
  const std::string deep = "<< /SVDeep [[[[[1]]]]] /SVOk [[[1]]] >>";
  // The string alone fills the limit, so the dictionary syntax around it puts the whole value 16
  // characters over.
  const std::string too_long = "<< /SVLong (" + std::string(PRIVATE_KEYS_LIMIT, 'x') + ") >>";
  const struct {
    std::string element;
    std::string private_entries;
  } cases[] = {
      {R"(<square rect="0,0,1,1" vexa:keys="&lt;&lt; /SVStamp /Draft /Other 1 /SV 2 &gt;&gt;"/>)",
       "/SVStamp/Draft"},
      {R"(<square rect="0,0,1,1" vexa:keys="&lt;&lt;/SVRef 1 0 R /SVText (t)&gt;&gt;"/>)", "/SVText(t)"},
      {R"(<square rect="0,0,1,1" vexa:keys=")" + deep + R"("/>)", "/SVOk[[[1]]]"},
      {R"(<square rect="0,0,1,1" xmlns:p="urn:vexa-cli:xfdf-keys" p:keys="&lt;&lt;/SVA 1&gt;&gt;"/>)",
       "/SVA1"},
      {R"(<square rect="0,0,1,1" xmlns:vexa="urn:other" vexa:keys="&lt;&lt;/SVA 1&gt;&gt;"/>)", ""},
      {R"(<square rect="0,0,1,1" keys="&lt;&lt;/SVA 1&gt;&gt;"/>)", ""},
      {R"(<square rect="0,0,1,1" vexa:keys="[/SVA 1]"/>)", ""},
      {R"(<square rect="0,0,1,1" vexa:keys="&lt;&lt;/SVA"/>)", ""},
      {R"(<square rect="0,0,1,1" vexa:keys=")" + too_long + R"("/>)", ""},
  };
  for (const auto& c : cases) {
    const auto dict = read_element(c.element);
    // Unusable private entries must not cost the comment itself, so a dictionary is expected in
    // every case. The message is cut because one element is longer than the limit.
    ASSERT_TRUE(dict) << c.element.substr(0, 120);
    std::string found;
    for (const auto& e : dict->entries()) {
      // Other and the bare SV are collected as well, so that a key let through by mistake shows up
      // in the comparison.
      if (e.key.starts_with("SV") || e.key == "Other") found += "/" + e.key + written(e.value);
    }
    EXPECT_EQ(found, c.private_entries) << c.element.substr(0, 120);
  }
}

}  // namespace
}  // namespace vexa::xfdf
