// The checks made on pasted text: the clipboard sniff and the box of the
// top-level comments.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "xfdf/tests/placing_fixture.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

// The vexa prefix is declared here so that a case may use vexa:keys. The annots text goes in as it
// is, without escaping, so a case can also pass broken XML.
std::string clipboard(std::string_view annots) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
      "xmlns:vexa=\"urn:vexa-cli:xfdf-keys\" xml:space=\"preserve\">\n<annots>\n{}</annots>\n</xfdf>\n",
      annots);
}

TEST(Paste, SniffsTheClipboardByItsOpeningAndItsAnnotations) {
  // The 388 spaces and the 12 characters of the pad comment make 400, so "<xfdf" starts at
  // character 401 and is refused. Dropping one space moves it to 400, the last start that is
  // accepted.
  const std::string padding(388, ' ');
  // Two-byte characters count once each.
  std::string wide;
  // These 399 characters take 798 bytes. A limit counted in bytes would refuse the text, while
  // counted in characters "<xfdf" still starts at 400; the extra "x" of the next case pushes it to
  // 401.
  for (int i = 0; i < 399; ++i) wide += "\xC3\xA9";
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- copied --><xfdf><annots/></xfdf>", true},
      // "<xfdf" at character 401, then at 400.
      {padding + "<!-- pad -->" + "<xfdf><annots/></xfdf>", false},
      {padding.substr(1) + "<!-- pad -->" + "<xfdf><annots/></xfdf>", true},
      {wide + "<xfdf><annots/></xfdf>", true},
      {wide + "x<xfdf><annots/></xfdf>", false},
      // Field values only, or no root.
      {"<xfdf><fields/></xfdf>", false},
      {"<annots/>", false},
      {"<annots/><xfdf/>", true},
      {"", false},
  };
  // "<annots/><xfdf/>" passes, so the sniff asks for both elements but not for their nesting. The
  // nesting is checked by parse_pasted_comments, which refuses a square that stands outside
  // annots.
  for (const auto& c : cases) EXPECT_EQ(looks_like_xfdf(c.text), c.expected) << c.text.substr(0, 60);

  // A long text far past the opening is still a clipboard.
  EXPECT_TRUE(looks_like_xfdf(clipboard(std::string(1 << 20, ' '))));
}

// The box is the union of the usable rectangles, with swapped corners put in order: "30,40,10,20"
// gives 10, 20, 30, 40. Replies, popups, widgets, links and rectangles that are not four finite
// numbers add nothing, and if nothing is left the result is nullopt.
TEST(Paste, BoxesTheTopLevelCommentsOnly) {
  const struct {
    std::string annots;
    std::optional<Rect> box;
  } cases[] = {
      {R"(<square rect="10,10,20,20"/><text rect="100,200,120,220"/>)", Rect{10, 10, 120, 220}},
      // A reply far away does not widen the box.
      {R"(<square rect="30,40,10,20"/><text rect="900,900,901,901" inreplyto="x"/>)", Rect{10, 20, 30, 40}},
      // Element names: known ones in any ASCII case, with any prefix.
      {R"(<popup rect="0,0,500,500"/><widget rect="0,0,500,500"/><Circle rect="1,2,3,4"/>)",
       Rect{1, 2, 3, 4}},
      {R"(<x:INK xmlns:x="urn:x" rect="-5 -6 5 6"/><link rect="0,0,99,99"/>)", Rect{-5, -6, 5, 6}},
      // Text and comments among the elements are passed over.
      {R"(text<!-- c --><caret rect="1;2;3;4"/>)", Rect{1, 2, 3, 4}},
      {R"(<text rect="1,2,3,4" inreplyto="a"/>)", std::nullopt},
      {R"(<text rect="1,2,3"/><square rect="1,2,3,inf"/><circle/>)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pasted_comments(clipboard(c.annots)), c.box) << c.annots;

  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += "<g>";
  // Refused text gives nullopt, the same answer as text without a usable rectangle. The root must
  // be lower case, although <Circle> and <x:INK> are accepted as comment elements above.
  const std::string refused[] = {
      "<XFDF><annots><square rect=\"1,2,3,4\"/></annots></XFDF>",
      "<xfdf><fields><square rect=\"1,2,3,4\"/></fields></xfdf>",
      "<xfdf><square rect=\"1,2,3,4\"/></xfdf>",
      "<!DOCTYPE xfdf []><xfdf><annots><square rect=\"1,2,3,4\"/></annots></xfdf>",
      "<xfdf><annots><square rect=\"1,2,3,4\"/></annots>",
      "<xfdf><annots><square rect=\"1,2,3,4\"/>" + deep + "</annots></xfdf>",
  };
  for (const std::string& text : refused)
    EXPECT_EQ(parse_pasted_comments(text), std::nullopt) << text.substr(0, 80);
}

// Pasting onto page 1 of three: unsafe or foreign text changes nothing.
TEST(Paste, RefusesUnsafeOrForeignTextAndChangesNothing) {
  // The page is 0-based, so 3 is one past the end of three pages, and the message, counting from
  // 1, says page 4. The full message is compared unless the wording comes from the XML reader,
  // where just the prefix is fixed.
  const struct {
    std::string text;
    std::size_t page;
    std::string error;  // empty: the reader's own text after "the file can't be read: "
  } cases[] = {
      {"<!DOCTYPE xfdf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><xfdf><annots>"
       "<text rect=\"1,2,3,4\"><contents>&x;</contents></text></annots></xfdf>",
       0, "the file can't be read: document type declarations are not accepted"},
      {clipboard(R"(<text rect="1,2,3,4"><contents>&x;</contents></text>)"), 0,
       "the file can't be read: only the predefined entities and character references may be used"},
      {clipboard(R"(<text rect="1,2,3,4" title="&x;"/>)"), 0,
       "the file can't be read: only the predefined entities and character references may be used"},
      {clipboard(R"(<text rect="1,2,3,4" title="a & b"/>)"), 0, ""},
      {clipboard("<text rect=\"1,2,3,4\"><contents>unclosed</text>"), 0, ""},
      {"<XFDF><annots/></XFDF>", 0, "this file isn't XFDF, FDF, XML or text form data"},
      {clipboard(R"(<text rect="1,2,3,4"/>)"), 3, "the file can't be read: page 4 is not in the document"},
  };
  for (const auto& c : cases) {
    cos::Document document = fixture::pages(3);
    const auto pasted = paste_comments(document, c.text, c.page, "P", std::nullopt);
    ASSERT_FALSE(pasted) << c.text;
    if (c.error.empty())
      EXPECT_TRUE(pasted.error().message().starts_with("the file can't be read: "))
          << pasted.error().message();
    else
      EXPECT_EQ(pasted.error().message(), c.error);
    // Every page is looked at, not just the target, and the fixture's pages start without /Annots.
    // Even an empty array left behind by a failed paste would show up here.
    for (std::size_t page = 0; page < 3; ++page)
      EXPECT_EQ(fixture::annots(document, page), "<none>") << c.text;
  }
}

// What a paste adds: every element child counts for the names, pasted or
// not; nothing that could run comes along, not inside private entries
// either; text without comments adds nothing.
TEST(Paste, NamesByPositionAndCarriesNothingThatRuns) {
  cos::Document document = fixture::pages(3);
  // The target is page index 1. The first element asks for page="2", which is ignored: all four
  // comments land on the target page.
  const auto pasted = paste_comments(document, clipboard(R"(<text rect="1,2,3,4" name="a" page="2"/>
<popup rect="0,0,9,9"/>
<text rect="5,6,7,8" name="b" inreplyto="a" title="Ann &amp; Bo"/>
<square rect="1,2,3"/>
<unknown rect="1,2,3,4"/>
<square rect="1,2,3,4"><action><JavaScript>app.alert(1)</JavaScript></action></square>
<square rect="1,2,3,4" vexa:keys="&lt;&lt; /SVRun &lt;&lt; /S /JavaScript /JS (app.alert(1)) &gt;&gt; /SVKept 1 /SVGo &lt;&lt; /A &lt;&lt; /S /URI &gt;&gt; &gt;&gt; &gt;&gt;"/>
)"),
                                     1, "P", std::nullopt);
  ASSERT_TRUE(pasted) << pasted.error().message();
  EXPECT_EQ(pasted->comments, 4u);
  EXPECT_EQ(fixture::annots(document, 0), "<none>");
  const std::vector<cos::ObjectId> ids = fixture::listed_ids(document, 1);
  ASSERT_EQ(ids.size(), 4u);
  // The number in a name is the element's position among the seven children of annots. The popup
  // (2), the square with three numbers (4) and the unknown element (5) are not pasted but still
  // use up their numbers, which leaves 1, 3, 6 and 7.
  const std::vector<std::string> names = {"P-1", "P-3", "P-6", "P-7"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const cos::Dictionary comment = fixture::object_dict(document, ids[i]);
    EXPECT_EQ(fixture::text_of(comment, "NM"), names[i]);
    // Page index 1 is object 4, as the fixture numbers its pages from 3.
    EXPECT_EQ(fixture::written(comment.get("P")), "4 0 R");
    for (const std::string_view key : {"A", "AA", "JS"}) EXPECT_FALSE(comment.contains(key)) << i << key;
  }
  // The reply says inreplyto="a", the name used in the pasted text, while that comment is stored
  // as P-1. The link must therefore be resolved by the pasted names, not by the new ones.
  const cos::Dictionary reply = fixture::object_dict(document, ids[1]);
  EXPECT_EQ(reply.get_reference("IRT"), ids[0]);
  EXPECT_EQ(fixture::text_of(reply, "T"), "Ann & Bo");
  // Private entries are judged one by one. The plain number stays, while SVRun, an action itself,
  // and SVGo, which holds one a level deeper, are dropped whole without failing the paste.
  EXPECT_EQ(fixture::written(fixture::object_dict(document, ids[3]).get("SVKept")), "1");
  EXPECT_EQ(fixture::written(fixture::object_dict(document, ids[3]).get("SVRun")), "<none>");
  EXPECT_EQ(fixture::written(fixture::object_dict(document, ids[3]).get("SVGo")), "<none>");

  // Nothing to paste is a success with a count of zero, not an error, and no empty /Annots is
  // created. The last text does hold a square, but its rectangle has two numbers and is not
  // usable.
  for (const std::string& text :
       {clipboard(""), std::string("<xfdf/>"), clipboard("<square rect=\"1,2\"/>")}) {
    cos::Document empty = fixture::pages(3);
    const auto none = paste_comments(empty, text, 0, "P", std::nullopt);
    ASSERT_TRUE(none) << text;
    EXPECT_EQ(none->comments, 0u) << text;
    EXPECT_EQ(fixture::annots(empty, 0), "<none>") << text;
  }
}

TEST(Paste, NumberListsRefuseDoubledSigns) {
  // One sign, a point without digits on one side and an exponent are all accepted. "0x10" gives no
  // number at all, neither 16 nor the 0 that a reader stopping at the x would return.
  const struct {
    std::string_view text;
    std::vector<double> numbers;
  } cases[] = {
      {"+1.5,-.5,2.,1e2", {1.5, -0.5, 2, 100}},
      {"+-1,--2,0x10", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number_list(c.text), c.numbers) << c.text;
}

}  // namespace
}  // namespace vexa::xfdf
