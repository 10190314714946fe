// Comments written as XFDF: each entry's attribute or child, the slots and
// their indexes, the names the comment copy makes, the replies it gathers
// and the private entries it carries.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using vexa::testing::objects::Obj;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A one-page document whose /Annots is `annots`, with the further objects
// numbered from 4.
cos::Document page_with(std::string_view annots, const std::vector<std::string>& objects) {
  std::vector<Obj> all = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots {} >>", annots)},
  };
  for (std::size_t i = 0; i < objects.size(); ++i)
    all.push_back({static_cast<std::uint32_t>(4 + i), objects[i]});
  return vexa::testing::objects::document(all);
}

// The elements that the file export writes for the document.
std::string exported(const cos::Document& document) {
  std::string out;
  write_annotation(document, out, nullptr, false);
  return out;
}

TEST(CommentsExport, Escaping) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"\"q\" & <t> 'a'", "&quot;q&quot; &amp; &lt;t&gt; 'a'"},
      {"form\ffeed\x01", "formfeed"},
      {"\xEF\xBF\xBE\xEF\xBF\xBFok", "ok"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      // Bytes that are not UTF-8 cannot go into the text as they are.
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::string("nul\0x", 5), "nulx"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_xml(c.text), c.expected) << c.text;
}

TEST(CommentsExport, Numbers) {
  struct Case {
    double value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {12.5, "12.5"},
      {100, "100"},
      {0.00004, "0"},
      {-0.00004, "0"},
      {1.0 / 3.0, "0.3333"},
      {-2.25, "-2.25"},
      {0.99996, "1"},
      {0, "0"},
      {-0.0, "0"},
      {1e15, "1000000000000000"},
      // Nothing that is not finite reaches a file.
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.expected) << c.value;
}

TEST(CommentsExport, NumberListsAndPlainValues) {
  const cos::Document document = page_with("[]", {"[1 5 0 R]", "2.5"});
  const struct {
    std::string value;
    std::vector<double> numbers;
  } lists[] = {
      {"[1 2.5 /x (s) -3]", {1, 2.5, -3}},
      {"4 0 R", {1, 2.5}},  // the array and its elements resolved
      {"[[1 2] 3]", {3}},
      {"7", {}},
      {"9 0 R", {}},  // missing
  };
  for (const auto& c : lists)
    EXPECT_EQ(number_list(document, vexa::testing::objects::parse(c.value)), c.numbers) << c.value;

  const struct {
    std::string value;
    std::size_t depth;
    bool plain;
  } values[] = {
      {"null", 0, true},
      {"(s)", 0, true},
      {"[]", 3, true},
      {"<< >>", 0, true},
      {"[[[[1]]]]", 0, true},
      {"[[[[[1]]]]]", 0, false},
      {"<< /a << /b << /c << /d 1 >> >> >> >>", 0, true},
      {"<< /a [<< /b [[1]] >>] >>", 0, false},
      {"[1]", 3, true},
      {"[1]", 4, false},
      {"1 0 R", 0, false},
      {"[1 << /x 1 0 R >>]", 0, false},
      // Nothing shaped like an action or a script.
      {"<< /S /JavaScript >>", 0, false},
      {"[/JavaScript]", 0, false},
      {"<< /A << /S /URI >> >>", 0, false},
      {"[<< /AA << >> >>]", 0, false},
      {"<< /JS (x) >>", 0, false},
      {"<< /S /URI /URI (u) /Alt 1 >>", 0, true},
  };
  for (const auto& c : values)
    EXPECT_EQ(is_plain_value(vexa::testing::objects::parse(c.value), c.depth), c.plain)
        << c.value << " " << c.depth;
}

// One annotation each, written as the file export writes it.
TEST(CommentsExport, EntriesBecomeAttributesAndChildren) {
  const struct {
    std::string annotation;
    std::string line;
  } cases[] = {
      {"<< /Subtype /Text /Rect [72 700 92 720] /NM (a1) /F 4 /C [1 1 0] /Contents (Hi) >>",
       R"(<text page="0" rect="72,700,92,720" name="a1" flags="print" color="#FFFF00"><contents>Hi</contents></text>)"},
      // Rectangles: four numbers, normalised; non-numbers skipped.
      {"<< /Subtype /Square /Rect [200 300 100 50] >>",
       R"(<square page="0" rect="100,50,200,300" flags=""></square>)"},
      {"<< /Subtype /Square /Rect [1 /x 2 3 4] >>", R"(<square page="0" rect="1,2,3,4" flags=""></square>)"},
      {"<< /Subtype /Square /Rect [1 2 3] >>", R"(<square page="0" flags=""></square>)"},
      {"<< /Subtype /Square /Rect [1 2 3 4 5] >>", R"(<square page="0" flags=""></square>)"},
      // Flags.
      {"<< /Subtype /Circle /F 132 >>", R"(<circle page="0" flags="print,locked"></circle>)"},
      {"<< /Subtype /Circle /F 4.0 >>", R"(<circle page="0" flags="print"></circle>)"},
      {"<< /Subtype /Circle /F 4.5 >>", R"(<circle page="0" flags=""></circle>)"},
      {"<< /Subtype /Circle /F 512 >>", R"(<circle page="0" flags=""></circle>)"},
      {"<< /Subtype /Circle /F 511 >>",
       R"(<circle page="0" flags="invisible,hidden,print,nozoom,norotate,noview,readonly,locked,togglenoview"></circle>)"},
      // Colours and opacity.
      {"<< /Subtype /Circle /C [0.5] /IC [1 0 0] >>",
       R"(<circle page="0" flags="" color="#808080" interior-color="#FF0000"></circle>)"},
      {"<< /Subtype /Circle /C [0 0 0 1] /IC [2 -1 0.5] >>",
       R"(<circle page="0" flags="" color="#000000" interior-color="#FF0080"></circle>)"},
      {"<< /Subtype /Circle /C [] /IC [1 0] >>", R"(<circle page="0" flags=""></circle>)"},
      {"<< /Subtype /Circle /CA 1 >>", R"(<circle page="0" flags="" opacity="1"></circle>)"},
      {"<< /Subtype /Circle /CA 0.25 >>", R"(<circle page="0" flags="" opacity="0.25"></circle>)"},
      {"<< /Subtype /Circle /CA (1) >>", R"(<circle page="0" flags=""></circle>)"},
      // Border width: /BS resolved, its /W taken as stored.
      {"<< /Subtype /Circle /BS 4 0 R >>", R"(<circle page="0" flags="" width="3"></circle>)"},
      {"<< /Subtype /Circle /BS << /W 5 0 R >> >>", R"(<circle page="0" flags=""></circle>)"},
      // Texts: strings decoded, names with "#" escaped.
      {"<< /Subtype /Text /T /Ann#23e /Subj <FEFF00E9> /M (D:2024) /CreationDate (D:2023) /RT /Group "
       "/State (Accepted) /StateModel (Review) /Name /Comment >>",
       R"(<text page="0" title="Ann#23e" subject="é" date="D:2024" creationdate="D:2023" replyType="Group" state="Accepted" statemodel="Review" icon="Comment" flags=""></text>)"},
      {"<< /Subtype /Text /T 5 /Contents (a\\nb \"q\" & c\\f) >>",
       R"(<text page="0" flags=""><contents>a&#10;b &quot;q&quot; &amp; c</contents></text>)"},
      // Lines, their endings and intents.
      {"<< /Subtype /Line /L [1 2 3 4] /LE [/Circle 5] /IT /LineArrow >>",
       R"(<line page="0" flags="" start="1,2" end="3,4" head="Circle" tail="None" intent="LineArrow"></line>)"},
      {"<< /Subtype /Line /L [1 2 3] /LE [/Circle] >>", R"(<line page="0" flags=""></line>)"},
      {"<< /Subtype /Line /LE [/Circle /Square /Butt] >>", R"(<line page="0" flags=""></line>)"},
      {"<< /Subtype /Line /LE [/A#FF /B#23] >>",
       "<line page=\"0\" flags=\"\" head=\"A\xEF\xBF\xBD\" tail=\"B#\"></line>"},
      // Callouts: fringe and a single head only with them.
      {"<< /Subtype /FreeText /RD [1 1 1 1] /LE /OpenArrow >>", R"(<freetext page="0" flags=""></freetext>)"},
      {"<< /Subtype /FreeText /CL [1 2 3 4 5 6] /RD [1 1 1 1] /LE /OpenArrow /DA (0 g /Helv 12 Tf) >>",
       R"(<freetext page="0" flags="" callout="1,2,3,4,5,6" fringe="1,1,1,1" head="OpenArrow"><defaultappearance>0 g /Helv 12 Tf</defaultappearance></freetext>)"},
      {"<< /Subtype /FreeText /CL [1 2 3 4 5] /RD [1 1 1 1] >>",
       R"(<freetext page="0" flags=""></freetext>)"},
      // Border effect.
      {"<< /Subtype /Polygon /BE << /S /C /I 2 >> >>",
       R"(<polygon page="0" flags="" style="cloudy" intensity="2"></polygon>)"},
      {"<< /Subtype /Polygon /BE << /S /C /I (2) >> >>",
       R"(<polygon page="0" flags="" style="cloudy"></polygon>)"},
      {"<< /Subtype /Polygon /BE << /S /S /I 2 >> >>", R"(<polygon page="0" flags=""></polygon>)"},
      // Points.
      {"<< /Subtype /Highlight /QuadPoints [0 1 2 3 4 5 6 7.25] >>",
       R"(<highlight page="0" flags="" coords="0,1,2,3,4,5,6,7.25"></highlight>)"},
      {"<< /Subtype /Ink /InkList [[1 2 3 4] [5 6 7] []] >>",
       R"(<ink page="0" flags=""><inklist><gesture>1,2;3,4</gesture><gesture>5,6</gesture><gesture></gesture></inklist></ink>)"},
      {"<< /Subtype /Ink /InkList [] >>", R"(<ink page="0" flags=""></ink>)"},
      {"<< /Subtype /PolyLine /Vertices [1 2 3] >>",
       R"(<polyline page="0" flags=""><vertices>1,2</vertices></polyline>)"},
      {"<< /Subtype /PolyLine /Vertices [5] >>", R"(<polyline page="0" flags=""></polyline>)"},
      // Pop-ups: their rectangle as stored, open only for a true Boolean.
      {"<< /Subtype /Text /Popup << /Rect [300 500 100 400] /Open true >> >>",
       R"(<text page="0" flags=""><popup page="0" rect="300,500,100,400" open="yes"/></text>)"},
      {"<< /Subtype /Text /Popup << /Rect [1 2 3 4] /Open (true) >> >>",
       R"(<text page="0" flags=""><popup page="0" rect="1,2,3,4" open="no"/></text>)"},
      {"<< /Subtype /Text /Popup << /Rect [1 2 3] >> >>", R"(<text page="0" flags=""></text>)"},
      // Entries the vocabulary has no place for stay behind; so do the
      // private ones without the copy's keys.
      {"<< /Subtype /Stamp /RC (<p/>) /DS (font: x) /AP << >> /FS 9 0 R /SVStamp /Draft >>",
       R"(<stamp page="0" flags=""></stamp>)"},
      // No element.
      {"<< /Subtype /Popup /Rect [1 2 3 4] >>", ""},
      {"<< /Subtype /Widget /Rect [1 2 3 4] >>", ""},
      {"<< /Subtype /Link /Rect [1 2 3 4] >>", ""},
      {"<< /Subtype (Text) /Rect [1 2 3 4] >>", ""},
      {"<< /Subtype /text /Rect [1 2 3 4] >>", ""},
      {"<< /Rect [1 2 3 4] >>", ""},
  };
  for (const auto& c : cases) {
    const cos::Document document = page_with("[5 0 R]", {"<< /W 3 >>", c.annotation});
    EXPECT_EQ(exported(document), c.line.empty() ? "" : c.line + "\n") << c.annotation;
  }
}

TEST(CommentsExport, EverySubtypeHasItsElement) {
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"Text", "text"},
      {"FreeText", "freetext"},
      {"Line", "line"},
      {"Square", "square"},
      {"Circle", "circle"},
      {"Polygon", "polygon"},
      {"PolyLine", "polyline"},
      {"Highlight", "highlight"},
      {"Underline", "underline"},
      {"Squiggly", "squiggly"},
      {"StrikeOut", "strikeout"},
      {"Stamp", "stamp"},
      {"Caret", "caret"},
      {"Ink", "ink"},
      {"FileAttachment", "fileattachment"},
      {"Sound", "sound"},
      {"Redact", "redact"},
  };
  std::string annots = "[";
  std::vector<std::string> objects;
  std::string expected;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    annots += fmt::format("{} 0 R ", 4 + i);
    objects.push_back(fmt::format("<< /Subtype /{} /SVKey 1 >>", kinds[i].first));
    expected += fmt::format("<{0} page=\"0\" flags=\"\"></{0}>\n", kinds[i].second);
  }
  EXPECT_EQ(exported(page_with(annots + "]", objects)), expected);
}

// Pages without /Annots or with one that is no array give no slots; every
// element of an array counts for the indexes, whatever it holds.
TEST(CommentsExport, SlotsCountEveryArrayElement) {
  const cos::Document document = vexa::testing::objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Annots 7 0 R >>"},
      {5, "<< /Type /Page /Parent 2 0 R /Annots 8 0 R >>"},
      {6, "<< /Type /Page /Parent 2 0 R /Annots [12 0 R] >>"},
      {7, "<< /Subtype /Text >>"},
      {8, "[9 0 R 10 0 R 5 << /Subtype /Text >> 11 0 R]"},
      {9, "<< /Subtype /Link /Rect [0 0 1 1] >>"},
      {10, "<< /Subtype /Popup /Parent 11 0 R /Rect [0 0 1 1] >>"},
      {11, "<< /Subtype /Square /Popup 10 0 R >>"},
      {12, "<< /Subtype /Circle >>"},
  });
  EXPECT_EQ(exported(document),
            "<text page=\"2\" flags=\"\"></text>\n"
            "<square page=\"2\" flags=\"\"><popup page=\"2\" rect=\"0,0,1,1\" open=\"no\"/></square>\n"
            "<circle page=\"3\" flags=\"\"></circle>\n");

  // The copy addresses slots by the same indexes and names them by them.
  const std::vector<CommentSlot> chosen = {{2, 4}, {3, 0}, {2, 3}, {0, 0}, {1, 0}, {2, 1}};
  const std::vector<std::string> lines = lines_of(export_xfdf_comments(document, chosen, "d.pdf"));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], "<text page=\"2\" flags=\"\"></text>");
  EXPECT_EQ(lines[4],
            "<square page=\"2\" name=\"vexa-2-4\" flags=\"\"><popup page=\"2\" rect=\"0,0,1,1\" "
            "open=\"no\"/></square>");
  EXPECT_EQ(lines[5], "<circle page=\"3\" name=\"vexa-3-0\" flags=\"\"></circle>");
}

// The copy's whole frame, its names for comments without one, and its
// replies: gathered through references, to any depth, written in slot
// order.
TEST(CommentsExport, CopyGathersRepliesAndNamesThem) {
  const cos::Document document = page_with(
      "[4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]",
      {
          "<< /Subtype /Text /Rect [0 0 10 10] /NM (vexa-0-1) >>",  // 4: holds a candidate name
          "<< /Subtype /Text /Rect [0 0 10 10] /IRT 6 0 R /Contents (second) >>",  // 5: reply to the reply
          "<< /Subtype /Text /Rect [0 0 10 10] /IRT 7 0 R >>",                     // 6: reply
          "<< /Subtype /Square /Rect [0 0 50 50] >>",                              // 7: the comment
          "<< /Subtype /Text /Rect [0 0 10 10] /IRT (7 0 R) >>",                   // 8: not a reference
          "<< /Subtype /Text /Rect [0 0 10 10] /NM (vexa-0-1x) >>",
          "<< /Subtype /Text /Rect [0 0 10 10] /IRT 4 0 R >>",  // reply to a named comment
      });

  const std::vector<CommentSlot> comment = {{0, 3}};
  EXPECT_EQ(
      export_xfdf_comments(document, comment, "r\"s\".pdf"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xmlns:vexa=\"urn:vexa-cli:xfdf-keys\" "
      "xml:space=\"preserve\">\n"
      "<annots>\n"
      "<text page=\"0\" rect=\"0,0,10,10\" name=\"vexa-0-1xx\" flags=\"\" inreplyto=\"vexa-0-2\">"
      "<contents>second</contents></text>\n"
      "<text page=\"0\" rect=\"0,0,10,10\" name=\"vexa-0-2\" flags=\"\" inreplyto=\"vexa-0-3\"></text>\n"
      "<square page=\"0\" rect=\"0,0,50,50\" name=\"vexa-0-3\" flags=\"\"></square>\n"
      "</annots>\n"
      "<f href=\"r&quot;s&quot;.pdf\"/>\n"
      "</xfdf>\n");

  // A reply alone brings its own replies, not its parent, and points at the
  // parent without a name of its own only through the parent's /NM.
  const std::vector<std::string> reply =
      lines_of(export_xfdf_comments(document, std::vector<CommentSlot>{{0, 2}}, ""));
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_EQ(reply[3],
            "<text page=\"0\" rect=\"0,0,10,10\" name=\"vexa-0-1xx\" flags=\"\" inreplyto=\"vexa-0-2\">"
            "<contents>second</contents></text>");
  EXPECT_EQ(reply[4], "<text page=\"0\" rect=\"0,0,10,10\" name=\"vexa-0-2\" flags=\"\"></text>");
  const std::vector<std::string> named =
      lines_of(export_xfdf_comments(document, std::vector<CommentSlot>{{0, 6}}, ""));
  EXPECT_EQ(
      named[3],
      "<text page=\"0\" rect=\"0,0,10,10\" name=\"vexa-0-6\" flags=\"\" inreplyto=\"vexa-0-1\"></text>");

  // Nothing chosen, or only pairs that name nothing: the frame alone.
  for (const std::vector<CommentSlot>& none :
       {std::vector<CommentSlot>{}, std::vector<CommentSlot>{{0, 7}, {1, 0}}}) {
    const std::string empty = export_xfdf_comments(document, none, "x.pdf");
    EXPECT_NE(empty.find("<annots>\n</annots>\n<f href=\"x.pdf\"/>\n</xfdf>\n"), std::string::npos) << empty;
  }

  // The file export names nothing and links a reply only to a named parent.
  const std::vector<std::string> all = lines_of(exported(document));
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1], "<text page=\"0\" rect=\"0,0,10,10\" flags=\"\"><contents>second</contents></text>");
  EXPECT_EQ(all[6], "<text page=\"0\" rect=\"0,0,10,10\" flags=\"\" inreplyto=\"vexa-0-1\"></text>");
}

// A chain of replies, each answering the one listed after it, is gathered
// whole from its root, and a comment answering a comment outside the
// chain is left out.
TEST(CommentsExport, CopyFollowsReplyChainsOfAnyDepth) {
  constexpr std::size_t depth = 3000;
  std::string annots = "[";
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < depth; ++i) {
    annots += fmt::format("{} 0 R ", 4 + i);
    objects.push_back(i + 1 < depth ? fmt::format("<< /Subtype /Text /NM (n{}) /IRT {} 0 R >>", i, 5 + i)
                                    : fmt::format("<< /Subtype /Square /NM (n{}) >>", i));
  }
  annots += fmt::format("{} 0 R]", 4 + depth);
  objects.push_back("<< /Subtype /Text /NM (other) /IRT 1 0 R >>");
  const cos::Document document = page_with(annots, objects);

  const std::vector<CommentSlot> root = {{0, depth - 1}};
  const std::vector<std::string> lines = lines_of(export_xfdf_comments(document, root, "d.pdf"));
  ASSERT_EQ(lines.size(), depth + 6);
  EXPECT_EQ(lines[3], "<text page=\"0\" name=\"n0\" flags=\"\" inreplyto=\"n1\"></text>");
  EXPECT_EQ(lines[depth + 2], fmt::format("<square page=\"0\" name=\"n{}\" flags=\"\"></square>", depth - 1));
}

// The filter of write_annotation: absent writes all, empty writes nothing.
TEST(CommentsExport, FilterChoosesSlots) {
  const cos::Document document =
      page_with("[4 0 R 5 0 R]", {"<< /Subtype /Text >>", "<< /Subtype /Square >>"});
  const std::set<CommentSlot> empty;
  const std::set<CommentSlot> second = {{0, 1}, {5, 5}};
  std::string out = "kept";
  write_annotation(document, out, &empty, true);
  EXPECT_EQ(out, "kept");
  out.clear();
  write_annotation(document, out, &second, false);
  EXPECT_EQ(out, "<square page=\"0\" name=\"vexa-0-1\" flags=\"\"></square>\n");
}

// One annotation of each shape of entry the copy writes, every one on the
// first page; the link is not written but still counts for the indexes.
TEST(CommentsExport, CopyOfEveryShape) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R "
      "10 0 R << /Subtype /Text /Rect [0 0 10 10] >> 11 0 R 12 0 R] >>",
      // 4: its /NM is the name the square would be given
      "<< /Subtype /Text /NM (vexa-0-2) /F 132 /C [0.5] /Rect [200 300 100 50] >>",
      "<< /Subtype /Link /Rect [0 0 1 1] >>",
      // 6: the square, without /NM
      "<< /Subtype /Square /Rect [0 0 50 50] /F 4.5 /C [0 0 0 1] /IC [2 -1 0.5] /BS << /W 2 >> "
      "/BE << /S /C /I 2 >> /SVBorderShape /Oval /SVRef 9 0 R /SVDeep [[[[[1]]]]] /SVOk [[[[1]]]] >>",
      "<< /Subtype /Line /Rect [0 0 5 5] /L [1 2 3 4] /LE [/Circle 5] /F 512 /IT /LineArrow >>",
      "<< /Subtype /FreeText /Rect [0 0 9 9] /CL [1 2 3 4 5 6] /RD [1 1 1 1] /LE /OpenArrow "
      "/DA (0 g /Helv 12 Tf) >>",
      "<< /Subtype /Ink /Rect [0 0 9 9] /InkList [[1 2 3 4] [5 6 7]] >>",
      "<< /Subtype /Polygon /Rect [0 0 9 9] /Vertices [1 2 3] >>",
      // 11: a reply to the square
      "<< /Subtype /Text /Rect [0 0 9 9] /IRT 6 0 R /Contents (re) >>",
      // 12: a comment stored as a stream, with one private entry
      vexa::testing::stream("", "/Subtype /Caret /Rect [1 1 2 2] /S 1 /SVTextRotate 90 /SVData 13 0 R"),
      vexa::testing::stream("x"),
  };
  const cos::Document document = vexa::testing::objects::open(vexa::testing::assemble_pdf(objects, "/Root 1 0 R "));
  const std::vector<CommentSlot> chosen = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4},
                                           {0, 5}, {0, 6}, {0, 7}, {0, 9}, {0, 99}};
  const std::vector<std::string> lines = lines_of(export_xfdf_comments(document, chosen, "a&b.pdf"));
  ASSERT_EQ(lines.size(), 15u);
  const std::vector<std::string> expected = {
      "<text page=\"0\" rect=\"100,50,200,300\" name=\"vexa-0-2\" flags=\"print,locked\" "
      "color=\"#808080\"></text>",
      "<square page=\"0\" rect=\"0,0,50,50\" name=\"vexa-0-2x\" flags=\"\" color=\"#000000\" "
      "interior-color=\"#FF0080\" width=\"2\" style=\"cloudy\" intensity=\"2\" "
      "vexa:keys=\"&lt;&lt;/SVBorderShape "
      "/Oval/SVOk [[[[1]]]]&gt;&gt;\"></square>",
      "<line page=\"0\" rect=\"0,0,5,5\" name=\"vexa-0-3\" flags=\"\" start=\"1,2\" end=\"3,4\" "
      "head=\"Circle\" tail=\"None\" "
      "intent=\"LineArrow\"></line>",
      "<freetext page=\"0\" rect=\"0,0,9,9\" name=\"vexa-0-4\" flags=\"\" callout=\"1,2,3,4,5,6\" "
      "fringe=\"1,1,1,1\" "
      "head=\"OpenArrow\"><defaultappearance>0 g /Helv 12 Tf</defaultappearance></freetext>",
      "<ink page=\"0\" rect=\"0,0,9,9\" name=\"vexa-0-5\" "
      "flags=\"\"><inklist><gesture>1,2;3,4</gesture><gesture>5,6</gesture>"
      "</inklist></ink>",
      "<polygon page=\"0\" rect=\"0,0,9,9\" name=\"vexa-0-6\" flags=\"\"><vertices>1,2</vertices></polygon>",
      // Held directly in /Annots: no generated name.
      "<text page=\"0\" rect=\"0,0,10,10\" flags=\"\"></text>",
      "<text page=\"0\" rect=\"0,0,9,9\" name=\"vexa-0-8\" flags=\"\" "
      "inreplyto=\"vexa-0-2x\"><contents>re</contents></text>",
      "<caret page=\"0\" rect=\"1,1,2,2\" name=\"vexa-0-9\" flags=\"\" "
      "vexa:keys=\"&lt;&lt;/SVTextRotate 90&gt;&gt;\"></caret>",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 3], expected[i]) << i;
  EXPECT_EQ(lines[13], "<f href=\"a&amp;b.pdf\"/>");
}

// The value of the attribute `key` in an element line, or "<none>".
std::string attribute_of(const std::string& line, std::string_view key) {
  const std::string start = fmt::format(" {}=\"", key);
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "<none>";
  const std::size_t from = at + start.size();
  return line.substr(from, line.find('"', from) - from);
}

TEST(CommentsExport, ManyCommentsAlikeGetNamesApartQuickly) {
  // Comments alike without /NM all derive one name; each gets one x more
  // than the one before, and a reply names the last of them.
  constexpr std::size_t COUNT = 5'000;
  std::string annots = "[";
  std::vector<std::string> objects;
  for (std::size_t i = 0; i <= COUNT; ++i) {
    annots += fmt::format("{} 0 R ", 4 + i);
    objects.push_back(i < COUNT ? "<< /Subtype /Text /Rect [0 0 10 10] /Contents (same) >>"
                                : fmt::format("<< /Subtype /Text /Rect [0 0 1 1] /IRT {} 0 R >>", 3 + COUNT));
  }
  annots += "]";
  const cos::Document doc = page_with(annots, objects);
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  write_annotation(doc, out, nullptr, false, true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), COUNT + 1);
  const std::string base = attribute_of(lines[0], "name");
  ASSERT_TRUE(base.starts_with("vexa-")) << base;
  for (std::size_t i = 0; i < COUNT; ++i)
    ASSERT_EQ(attribute_of(lines[i], "name"), base + std::string(i, 'x')) << i;
  EXPECT_EQ(attribute_of(lines[COUNT], "inreplyto"), base + std::string(COUNT - 1, 'x'));
  EXPECT_NE(attribute_of(lines[COUNT], "name").substr(0, base.size()), base);
  // Looking at every shorter name again for each comment takes seconds.
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vexa::xfdf
