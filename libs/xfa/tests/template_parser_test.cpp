// The template parser: finding the template, its failures and limits, the
// common node properties, containers, occurrence, events and page sets.
#include "xfa/parse/template_parser.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xfa/messages.hpp"
#include "xfa/xml.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa {
namespace {

// Wraps the body in a namespaced template with one root subform. The attributes are pasted
// straight after the tag name, so a caller's own string has to begin with a space. Text in
// after_root lands beside the root subform, where the template's own page set belongs.
std::string in_template(const std::string& root_body, const std::string& root_attrs = " name='form1'",
                        const std::string& after_root = "") {
  return fmt::format("<template xmlns='{}'><subform{}>{}</subform>{}</template>", kTemplateNs, root_attrs,
                     root_body, after_root);
}

// A failed parse is recorded with its error and an empty Template is returned, so the caller's
// checks still run. The text is cut to 300 characters because the node limit test passes millions.
Template parse_ok(const std::string& text) {
  auto t = parse::parse_template(text);
  EXPECT_TRUE(t) << (t ? "" : t.error().fmt()) << "\n" << text.substr(0, 300);
  return t ? std::move(*t) : Template{};
}

// Returning "parsed" on success lets one table of strings hold inputs that succeed next to inputs
// that fail.
std::string error_of(const std::string& text) {
  auto t = parse::parse_template(text);
  return t ? "parsed" : t.error().fmt();
}

// The reference points into the given template. A caller passing a temporary has to finish with
// the node in the same expression; one that keeps the node must keep the template in a variable.
const FormNode& only_child(const Template& t) {
  EXPECT_EQ(t.root.children.size(), 1u);
  return t.root.children.front();
}

TEST(TemplateParser, FindsTheTemplate) {
  const Template plain = parse_ok(in_template("<field name='a'/>"));
  EXPECT_EQ(plain.root.common.name, "form1");
  EXPECT_EQ(only_child(plain).kind(), FormKind::Field);

  // An XDP envelope puts other packets before and after the template, each with its own namespace,
  // and the template must be picked from among them.
  const std::string xdp = fmt::format(
      "<?xml version='1.0' encoding='UTF-8'?><xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>"
      "<config xmlns='http://www.xfa.org/schema/xci/3.0/'/>"
      "<template xmlns='{}'><subform name='s'><draw name='d'/></subform></template>"
      "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><xfa:data/></xfa:datasets>"
      "</xdp:xdp>",
      kTemplateNs);
  EXPECT_EQ(parse_ok(xdp).root.common.name, "s");
  // Without the namespace a template element counts when it has a subform child.
  EXPECT_EQ(parse_ok("<xdp><template><subform name='n'/></template></xdp>").root.common.name, "n");
  EXPECT_EQ(parse_ok("<template><subform name='n'/></template>").root.common.name, "n");
  // The first subform child is the root, wherever it stands among the children.
  EXPECT_EQ(
      parse_ok(fmt::format("<template xmlns='{}'><pageSet/><subform name='r'/><subform name='s'/></template>",
                           kTemplateNs))
          .root.common.name,
      "r");
}

TEST(TemplateParser, Failures) {
  auto nested = [](int levels) {
    std::string s = fmt::format("<template xmlns='{}'><subform name='r'>", kTemplateNs);
    // The template and its subform are levels 1 and 2, so the loop starts at 2: nested(1024) adds
    // 1,022 areas and sits exactly on the limit.
    for (int i = 2; i < levels; ++i) s += "<area>";
    for (int i = 2; i < levels; ++i) s += "</area>";
    return s + "</subform></template>";
  };
  EXPECT_EQ(error_of(nested(1024)), "parsed");
  EXPECT_EQ(error_of(nested(1025)),
            "the XFA template could not be read: the template nests XML elements 1025 deep, past the 1024 "
            "the reader "
            "accepts");
  // Nesting past the limit in another packet names that packet: here the
  // datasets are the deep part, and the template is shallow.
  const auto deep_data = [](int levels) {
    // Here the envelope and the datasets element take the first two levels, so 1,028 nested
    // elements give the 1030 in the message.
    std::string s = "<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template><subform name='r'/></template>";
    s += "<xfa:datasets xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'>";
    for (int i = 2; i < levels; ++i) s += "<n>";
    for (int i = 2; i < levels; ++i) s += "</n>";
    return s + "</xfa:datasets></xdp:xdp>";
  };
  EXPECT_EQ(error_of(deep_data(1030)),
            "the XFA template could not be read: the datasets packet nests XML elements 1030 deep, past the "
            "1024 the reader accepts");

  struct Case {
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1. "<template><subform>" is 19 characters long, so the missing
  // end is reported at column 20. For a mismatched tag the column is where the closing tag's name
  // starts: 27 in "<xdp><template><subform></template>". A template is looked for at the root or
  // directly below it, not inside another element. With the namespace it is found even without a
  // subform child, and the error then names the missing root subform.
  const std::vector<Case> cases = {
      {"<template><subform>",
       "the XFA template could not be read: template XML: no element found at line 1, column 20"},
      {"<!DOCTYPE t [<!ENTITY x 'y'>]><template><subform/></template>",
       "the XFA template could not be read: template XML: " + std::string(msg::kXmlDoctype)},
      // A fault in another packet of the text names that packet.
      {"<xdp><template><subform/></template>\n<datasets><data><a></b></data></datasets></xdp>",
       "the XFA template could not be read: XML of the datasets packet: mismatched tag at line 2, column 22"},
      {"<xdp><template><subform></template><datasets/></xdp>",
       "the XFA template could not be read: template XML: mismatched tag at line 1, column 27"},
      // A bare '&' in the data does not keep the template from being read.
      {"<xdp><template><subform/></template><datasets><a>R & D</a></datasets></xdp>", "parsed"},
      {"<xdp><config/><datasets/></xdp>", "the XFA template could not be read: no <template> element"},
      {"<xdp><other><template><subform/></template></other></xdp>",
       "the XFA template could not be read: no <template> element"},
      {"<template><pageSet/></template>", "the XFA template could not be read: no <template> element"},
      {fmt::format("<template xmlns='{}'><subformSet><subform/></subformSet></template>", kTemplateNs),
       "the XFA template could not be read: the template has no root subform"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;

  // A template packet written as a document of its own (its own declaration
  // and root), followed by another packet: the template is read by itself,
  // and the notes say so.
  const Template alone = parse_ok(
      "<?xml version='1.0'?><xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template><subform name='own'/>"
      "</template></xdp:xdp>\n<?xml version='1.0'?><xfdf><fields/></xfdf>\n");
  EXPECT_EQ(alone.root.common.name, "own");
  // Reading the packet by itself is a success with one note, not an error.
  ASSERT_EQ(alone.notes.size(), 1u);
  EXPECT_NE(alone.notes[0].find("the template was read on its own"), std::string::npos);

  // What was read leniently is told.
  const Template lenient =
      parse_ok("<xdp><template><subform/></template><datasets><a>R & D</a><b>a < b</b></datasets></xdp>");
  // The "&" and the "<" are counted together, giving one note for the packet with the number 2.
  EXPECT_EQ(lenient.notes, std::vector<std::string>{msg::bare_markup_read("datasets", 2)});
}

TEST(TemplateParser, NodeLimit) {
  // 2,000,000 nodes in all parse; one more does not. Comments count as
  // nodes and build no model, which keeps the test quick.
  auto with_nodes = [](std::size_t nodes) {
    // The three are the template, the subform and the field; comments make up the rest of the
    // requested count.
    std::string s = "<template><subform><field/>";  // 3 nodes
    const std::size_t comments = nodes - 3;
    // Each comment is 7 characters, and 32 more leave room for the two closing tags, so the long
    // string is not regrown while it is filled.
    s.reserve(s.size() + comments * 7 + 32);
    for (std::size_t i = 0; i < comments; ++i) s += "<!---->";
    return s + "</subform></template>";
  };
  // The field is still there among nearly two million comments, and it is the root's single child.
  const Template t = parse_ok(with_nodes(xml::kTemplateNodeLimit));
  EXPECT_EQ(t.root.children.size(), 1u);
  // One node more moves the count past the limit, and the parse fails as a whole instead of
  // returning a shortened template.
  EXPECT_EQ(error_of(with_nodes(xml::kTemplateNodeLimit + 1)),
            "the XFA template could not be read: template XML: " +
                msg::xml_too_many_nodes(xml::kTemplateNodeLimit));
}

TEST(TemplateParser, DropsNodesBelow64Levels) {
  // The field sits inside the given number of subforms, which are themselves inside the root. With
  // 63 of them it is at depth 64, counted from the root's children as 1; with 64 it would be at
  // depth 65.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<subform>";
    s += "<field name='deep'/>";
    for (int i = 0; i < levels; ++i) s += "</subform>";
    return in_template(s);
  };
  // Follows the first child downwards until it meets the field, and returns -1 when the chain ends
  // without one. It can call subform() on the other nodes because nested() builds nothing else.
  auto depth_of_field = [](const Template& t) {
    int depth = 0;
    const std::vector<FormNode>* children = &t.root.children;
    while (!children->empty()) {
      ++depth;
      if (children->front().kind() == FormKind::Field) return depth;
      children = &children->front().subform()->children;
    }
    return -1;
  };
  EXPECT_EQ(depth_of_field(parse_ok(nested(63))), 64);
  // The parse itself still succeeds; just the node that lies too deep is left out.
  EXPECT_EQ(depth_of_field(parse_ok(nested(64))), -1);
}

TEST(TemplateParser, CommonProperties) {
  const Template t = parse_ok(in_template(
      "<draw name='' id='' x='1in' y='-2mm' w='bad' h='10' minW='1pt' maxW='2pt' minH='3pt' maxH='4pt'"
      " anchorType='bottomRight' presence=' hidden ' rotate='90deg'>"
      "<margin topInset='1pt'/><margin topInset='9pt'/><border/><font size='7pt'/><para "
      "hAlign='right'/></draw>"
      "<draw name='d2' rotate='45'/>"));
  ASSERT_EQ(t.root.children.size(), 2u);
  const NodeCommon& c = t.root.children[0].common();
  // An empty name counts as no name, while an empty id is kept as an empty string. A missing id is
  // nullopt, as the second draw shows.
  EXPECT_EQ(c.name, std::nullopt);
  EXPECT_EQ(c.id, "");
  EXPECT_EQ(c.x, 72);
  EXPECT_DOUBLE_EQ(*c.y, -2 * 72 / 25.4);
  // An unreadable width is dropped by itself and leaves the other measurements alone.
  EXPECT_EQ(c.w, std::nullopt);
  EXPECT_EQ(c.h, 10);
  EXPECT_EQ(c.min_w, 1);
  EXPECT_EQ(c.max_w, 2);
  EXPECT_EQ(c.min_h, 3);
  EXPECT_EQ(c.max_h, 4);
  EXPECT_EQ(c.anchor, (Anchor{1, 1}));
  EXPECT_EQ(c.presence, Presence::Hidden);
  // Rotation is stored in quarter turns, so 90deg is 1; the 45 of the second draw is no quarter
  // turn and gives 0.
  EXPECT_EQ(c.rotate, 1);
  EXPECT_EQ(c.margin.top, 1);  // the first margin element
  // An empty border element is enough to have a border; without the element there is none.
  EXPECT_TRUE(c.border.has_value());
  EXPECT_EQ(c.font.size, 7);
  EXPECT_EQ(c.para.h_align, HAlign::Right);
  const NodeCommon& d2 = t.root.children[1].common();
  EXPECT_EQ(d2.name, "d2");
  EXPECT_EQ(d2.id, std::nullopt);
  EXPECT_EQ(d2.rotate, 0);
  EXPECT_EQ(d2.border, std::nullopt);
  EXPECT_EQ(d2.presence, Presence::Visible);

  // Zero, negative and unreadable spans become 1, and 200 is cut to 64. The last value does not
  // fit 64 bits, so it counts as unreadable and gives 1 rather than the maximum.
  const std::vector<std::pair<std::string, std::uint64_t>> spans = {
      {"0", 1},  {"-1", 1},  {"+", 1},    {"x", 1},
      {"+7", 7}, {" 3 ", 3}, {"200", 64}, {"99999999999999999999", 1}};
  for (const auto& [value, span] : spans) {
    EXPECT_EQ(only_child(parse_ok(in_template("<field colSpan='" + value + "'/>"))).common().col_span, span)
        << value;
  }
  // Angles are reduced to a full turn before the quarters are counted: 450 is 90 past one turn and
  // gives 1, -270 also ends at 90, and -90 ends at 270 and gives 3. Angles between quarters,
  // infinity and unreadable text give 0.
  const std::vector<std::pair<std::string, int>> rotations = {
      {"90", 1}, {"90deg", 1}, {" 180 deg ", 2}, {"450", 1}, {"-270", 1}, {"-90", 3},
      {"45", 0}, {"270.0", 3}, {"9e1", 1},       {"x", 0},   {"inf", 0},  {"", 0}};
  for (const auto& [value, quarter] : rotations) {
    EXPECT_EQ(only_child(parse_ok(in_template("<draw rotate='" + value + "'/>"))).common().rotate, quarter)
        << value;
  }
}

TEST(TemplateParser, Containers) {
  const Template t = parse_ok(in_template(
      "<subformSet name='set' layout='position'><subform name='in'/></subformSet>"
      "<subform name='t' layout=' table ' columnWidths='1in  x -5pt 2mm'/>"
      "<area name='ar' x='5'><field name='f'/><draw name='d'/><occur/></area>"
      "<exclGroup name='g' layout='lr-tb'><draw name='x'/><field name='on'/><field name='off'/>"
      "<assist><toolTip> pick one </toolTip></assist><event activity='click'><script>go()</script></event>"
      "</exclGroup>"
      "<exclGroup><assist><toolTip>  </toolTip></assist></exclGroup>"
      "<unknown><field name='lost'/></unknown><variables/><proto/>",
      " name='form1' layout='tb'"));
  EXPECT_EQ(t.root.layout, LayoutKind::Tb);
  // The unknown element, the variables and the proto produce no nodes, and the field inside the
  // unknown element is lost with it.
  ASSERT_EQ(t.root.children.size(), 5u);
  const Subform& set = *t.root.children[0].subform();
  // A subform set becomes a subform whose layout is Tb, whatever its own layout attribute says.
  EXPECT_EQ(set.layout, LayoutKind::Tb);
  ASSERT_EQ(set.children.size(), 1u);
  const Subform& table = *t.root.children[1].subform();
  EXPECT_EQ(table.layout, LayoutKind::Table);
  // Four words give three widths: one of the two bad words leaves no entry, the other becomes 0,
  // and the 2mm column moves up accordingly.
  EXPECT_EQ(table.column_widths, (std::vector<double>{72, 0, 2 * 72 / 25.4}));
  const Area& area = *t.root.children[2].area();
  EXPECT_EQ(area.common.x, 5);
  // The occur element inside the area adds no child, leaving the field and the draw.
  ASSERT_EQ(area.children.size(), 2u);
  EXPECT_EQ(area.children[1].kind(), FormKind::Draw);
  const ExclGroup& group = *t.root.children[3].excl_group();
  EXPECT_EQ(group.layout, LayoutKind::LrTb);
  // A group keeps its fields in document order and drops the draw, so its list can be typed as
  // fields.
  ASSERT_EQ(group.fields.size(), 2u);
  EXPECT_EQ(group.fields[1].common.name, "off");
  EXPECT_EQ(group.tool_tip, "pick one");
  EXPECT_EQ(group.events, (std::vector<Event>{{"click", "go()", true}}));
  // A tool tip is trimmed, and one that is blank after trimming counts as missing.
  EXPECT_EQ(t.root.children[4].excl_group()->tool_tip, std::nullopt);

  // Layout words are matched by case, and an unknown word falls back to Position.
  const std::vector<std::pair<std::string, LayoutKind>> layouts = {
      {"tb", LayoutKind::Tb},   {"lr-tb", LayoutKind::LrTb},  {"rl-tb", LayoutKind::RlTb},
      {"row", LayoutKind::Row}, {"TB", LayoutKind::Position}, {"paginate", LayoutKind::Position}};
  for (const auto& [value, kind] : layouts) {
    EXPECT_EQ(only_child(parse_ok(in_template("<subform layout='" + value + "'/>"))).subform()->layout, kind);
  }
}

TEST(TemplateParser, Occurrence) {
  struct Case {
    std::string occur;
    Occur expected;  // max, min, initial
  };
  // The minimum is settled first. A missing maximum is 1 and rises to the minimum, so min 3 gives
  // 3, 3, 3; a given maximum below the minimum rises as well, as with 5 and 2. A maximum of -1
  // means no limit. The initial count defaults to the minimum and is held between the two, so 7
  // with a maximum of 5 gives 5. Negative minimums become 0, unreadable values count as missing,
  // and each number is cut to 1,000.
  const std::vector<Case> cases = {
      {"", {1, 1, 1}},
      {"<occur/>", {1, 1, 1}},
      {"<occur min='3'/>", {3, 3, 3}},
      {"<occur min='0'/>", {1, 0, 0}},
      {"<occur max='-1'/>", {std::nullopt, 1, 1}},
      {"<occur min='0' max='-1' initial='4'/>", {std::nullopt, 0, 4}},
      {"<occur initial='7' max='5'/>", {5, 1, 5}},
      {"<occur min='abc'/>", {1, 1, 1}},
      {"<occur min='5' max='2'/>", {5, 5, 5}},
      {"<occur min='2000' max='3000' initial='5000'/>", {1000, 1000, 1000}},
      {"<occur min='-4' max='+2' initial='-1'/>", {2, 0, 0}},
      {"<occur min=' 2 ' initial='1'/>", {2, 2, 2}},
      {"<occur max='99999999999999999999'/>", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(only_child(parse_ok(in_template("<subform>" + c.occur + "</subform>"))).subform()->occur,
              c.expected)
        << c.occur;
  }
}

TEST(TemplateParser, BreaksAndOverflow) {
  struct Case {
    std::string children;
    bool before;
    bool after;
    std::optional<std::string> leader;
  };
  // A break element counts without a target or when it targets a page or content area, and one
  // matching breakBefore among several is enough. Of the older break elements the first decides,
  // so "auto" followed by "pageArea" gives no break, and its after attribute sets nothing. Target
  // words are matched by case.
  const std::vector<Case> cases = {
      {"", false, false, std::nullopt},
      {"<breakBefore/>", true, false, std::nullopt},
      {"<breakBefore targetType='subform'/><breakBefore targetType='contentArea'/>", true, false,
       std::nullopt},
      {"<breakBefore targetType='subform'/>", false, false, std::nullopt},
      {"<break before='pageArea' after='pageArea'/>", true, false, std::nullopt},
      {"<break before='auto'/><break before='pageArea'/>", false, false, std::nullopt},
      {"<breakAfter targetType='pageArea'/>", false, true, std::nullopt},
      {"<breakAfter targetType='PageArea'/>", false, false, std::nullopt},
      {"<overflow leader='hdr'/>", false, false, "hdr"},
      {"<overflow leader=''/>", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Held in a variable because the subform below is a reference into it.
    const Template t = parse_ok(in_template("<subform>" + c.children + "</subform>"));
    const Subform& s = *only_child(t).subform();
    EXPECT_EQ(s.break_before, c.before) << c.children;
    EXPECT_EQ(s.break_after, c.after) << c.children;
    EXPECT_EQ(s.overflow_leader, c.leader) << c.children;
  }
}

TEST(TemplateParser, Events) {
  std::string many;
  for (int i = 0; i < 70; ++i) many += fmt::format("<event activity='e{}'><script>s</script></event>", i);
  const Template t = parse_ok(
      in_template("<subform><event activity=''><script> a() </script></event>"
                  "<event><script contentType='application/X-JavaScript'>b()</script></event>"
                  "<event activity='ready'><script contentType='application/x-formcalc'>c</script></event>"
                  "<event activity='noscript'/>"
                  "<event activity='enter'><script><![CDATA[ if (a < b) x(); ]]></script></event></subform>"
                  "<subform><event activity='skipped'/>" +
                  many + "</subform>"));
  ASSERT_EQ(t.root.children.size(), 2u);
  // A missing activity becomes "click", while one written as empty stays empty. The last member is
  // true unless the content type is JavaScript, which is recognised in mixed case too. The event
  // without a script is left out, and script text is trimmed, also inside CDATA.
  EXPECT_EQ(t.root.children[0].subform()->events, (std::vector<Event>{{"", "a()", true},
                                                                      {"click", "b()", false},
                                                                      {"ready", "c", true},
                                                                      {"enter", "if (a < b) x();", true}}));
  // At most 64 event elements are looked at, scriptless ones included.
  const auto& capped = t.root.children[1].subform()->events;
  // The element without a script uses up one of the 64 places, so 63 of the 70 remain, e0 to e62.
  ASSERT_EQ(capped.size(), 63u);
  EXPECT_EQ(capped.back().activity, "e62");
}

// The named scripts of a subform's variables are its script objects, and
// its named plain values (text, integer, date ...) are kept beside them
// with their text as written; scripts and values without a name and other
// elements are not.
TEST(TemplateParser, ScriptObjects) {
  const Template t = parse_ok(in_template(
      "<variables><text name='label'> x </text><text>unnamed</text><integer name='count'>3</integer>"
      "<script name='val' contentType='application/x-javascript'> function f() { return 1; } </script>"
      "<exData name='rich'>x</exData>"
      "<script>unnamed()</script><script name='calc'>Sum(1, 2)</script></variables>"
      "<subform name='inner'><variables><script name=' inner '>var a = 1;</script></variables></subform>"));
  // Document order is kept across scripts and plain values. The fourth member marks a plain value,
  // whose blanks survive as in " x ", whereas a script's text is trimmed. The named exData element
  // is not kept.
  EXPECT_EQ(t.root.script_objects, (std::vector<ScriptObject>{{"label", " x ", false, true},
                                                              {"count", "3", false, true},
                                                              {"val", "function f() { return 1; }", false},
                                                              {"calc", "Sum(1, 2)", true}}));
  ASSERT_EQ(t.root.children.size(), 1u);
  // Variables stay with the subform that declares them and do not rise to the root. The name is
  // trimmed here, so " inner " becomes "inner".
  EXPECT_EQ(t.root.children[0].subform()->script_objects,
            (std::vector<ScriptObject>{{"inner", "var a = 1;", true}}));
}

// Each element the readers know, written into a whole template and read
// back through the parser, so that every reader is reached from its place.
TEST(TemplateParser, ElementsThroughTheWholeParser) {
  struct Case {
    std::string body;  // children of the root subform
    std::function<void(const Subform&)> check;
  };
  const std::vector<Case> cases = {
      {"<field name='t'><ui><textEdit multiLine='1'/></ui><value><text>hi</text></value></field>"
       "<field name='n'><ui><numericEdit/></ui></field><field name='d'><ui><dateTimeEdit/></ui></field>"
       "<field "
       "name='c'><ui><checkButton/></ui><items><integer>1</integer><integer>0</integer></items></field>"
       "<field name='l'><ui><choiceList open='multiSelect'/></ui></field><field "
       "name='b'><ui><button/></ui></field>"
       "<field name='s'><ui><signature/></ui></field><field name='i'><ui><imageEdit/></ui></field>"
       "<field name='r'><ui><barcode/></ui></field><field name='p'><ui><passwordEdit/></ui></field>",
       [](const Subform& root) {
         // Compared by position, so this list has to follow the order of the fields in the text
         // above.
         const std::vector<UiKind> kinds = {UiKind::TextEdit,    UiKind::NumericEdit, UiKind::DateTimeEdit,
                                            UiKind::CheckButton, UiKind::ChoiceList,  UiKind::Button,
                                            UiKind::Signature,   UiKind::ImageEdit,   UiKind::Barcode,
                                            UiKind::PasswordEdit};
         // A failing ASSERT leaves just this check; the loop over the cases goes on with the next
         // one.
         ASSERT_EQ(root.children.size(), kinds.size());
         for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(root.children[i].field()->ui, kinds[i]);
         EXPECT_TRUE(root.children[0].field()->multi_line);
         EXPECT_EQ(*root.children[0].field()->value.text(), "hi");
         EXPECT_EQ(root.children[3].field()->items_display, (std::vector<std::string>{"1", "0"}));
         EXPECT_TRUE(root.children[4].field()->multi_select);
       }},
      {"<field name='f'><caption placement='right'><value><exData contentType='text/html'>"
       "<body xmlns='http://www.w3.org/1999/xhtml'><p style='text-align:center'>Na<b>me</b></p></body>"
       "</exData></value></caption>"
       "<border><edge thickness='2pt'/><edge stroke='dotted'/><corner radius='3pt' "
       "inverted='1'/></border></field>",
       [](const Subform& root) {
         const Field& f = *root.children.at(0).field();
         ASSERT_TRUE(f.caption);
         EXPECT_EQ(f.caption->placement, CaptionPlacement::Right);
         const auto* rich = f.caption->value.rich();
         ASSERT_NE(rich, nullptr);
         ASSERT_EQ(rich->size(), 1u);
         EXPECT_EQ((*rich)[0].h_align, HAlign::Center);
         // Run 0 is "Na" and run 1 the bold "me".
         EXPECT_EQ((*rich)[0].runs.at(1).weight, Toggle::On);
         ASSERT_TRUE(f.common.border);
         // Two edges alternate around the four sides: the first also serves side 2 and the second
         // side 3. A single corner serves all four.
         EXPECT_EQ(f.common.border->edges[2].thickness, 2);
         EXPECT_EQ(f.common.border->edges[3].stroke, Stroke::Dotted);
         EXPECT_TRUE(f.common.border->corners[3].inverted);
       }},
      {"<draw name='line'><value><line slope='/'/></value></draw>"
       "<draw name='box'><value><rectangle><corner radius='1pt'/></rectangle></value></draw>"
       "<draw name='pic'><value><image contentType='image/gif'>R0lGODlh</image></value></draw>",
       [](const Subform& root) {
         ASSERT_EQ(root.children.size(), 3u);
         EXPECT_TRUE(root.children[0].draw()->value.line()->slope_up);
         EXPECT_EQ(root.children[1].draw()->value.rectangle()->border->corners[2].radius, 1);
         // The 8 base64 characters decode to 6 bytes, so the size shows that decoded data is
         // stored.
         EXPECT_EQ(root.children[2].draw()->value.image()->data.size(), 6u);
       }},
      {"<subform name='row' layout='row'><occur min='2' max='-1'/><breakBefore targetType='pageArea'/>"
       "<event activity='initialize'><script>init()</script></event>"
       "<pageSet><pageArea name='inner'/></pageSet>"
       "<exclGroup name='g'><field name='a'><ui><checkButton shape='round'/></ui></field></exclGroup>"
       "<area><field name='x'/></area></subform>",
       [](const Subform& root) {
         const Subform& row = *root.children.at(0).subform();
         EXPECT_EQ(row.layout, LayoutKind::Row);
         // The initial count is not written and takes the minimum, 2; the maximum of -1 is stored
         // as no limit.
         EXPECT_EQ(row.occur, (Occur{std::nullopt, 2, 2}));
         EXPECT_TRUE(row.break_before);
         EXPECT_EQ(row.events, (std::vector<Event>{{"initialize", "init()", true}}));
         // A page set inside a nested subform belongs to that subform. It is not one of its
         // children, and neither are the occurrence, break and event elements, which leaves the
         // group and the area.
         ASSERT_TRUE(row.page_set);
         EXPECT_EQ(row.page_set->at(0).name, "inner");
         ASSERT_EQ(row.children.size(), 2u);
         EXPECT_TRUE(row.children[0].excl_group()->fields.at(0).round);
         EXPECT_EQ(row.children[1].area()->children.at(0).field()->common.name, "x");
       }},
  };
  for (const Case& c : cases) {
    const Template t = parse_ok(in_template(c.body));
    // The checks inside the cases carry no text of their own, so the trace tells which body a
    // failure belongs to.
    SCOPED_TRACE(c.body.substr(0, 80));
    c.check(t.root);
  }
}

TEST(PageSet, PageAreas) {
  const Template t = parse_ok(in_template(
      "<pageSet><pageArea name='first'><draw name='d'/><field name='f'/></pageArea></pageSet>"
      "<pageSet>"
      "<pageArea name='A'/>"
      "<pageSet><pageArea name='B'><medium short='8.5in' long='11in' "
      "orientation='landscape'/></pageArea></pageSet>"
      "<pageArea name='C'><medium short='0' long='300in'/><occur min='2'/>"
      "<contentArea x='1in' w='20in' h='-5'/><contentArea y='2' name='second'/></pageArea>"
      "<pageArea name=''><medium short='100in' long='bad' orientation='Landscape'/><occur min='0' max='-1'/>"
      "</pageArea>"
      "</pageSet>"));
  ASSERT_TRUE(t.root.page_set);
  const std::vector<PageArea>& areas = *t.root.page_set;  // the second page set wins
  ASSERT_EQ(areas.size(), 4u);
  // A page set lists its own page areas first and those of nested sets after them, so B comes last
  // although it is written before C.
  EXPECT_EQ(areas[0].name, "A");
  EXPECT_EQ(areas[1].name, "C");
  EXPECT_EQ(areas[2].name, "");
  EXPECT_EQ(areas[3].name, "B");

  // No medium, no content area, no occur.
  EXPECT_EQ(areas[0].width, 612);
  EXPECT_EQ(areas[0].height, 792);
  // Without a medium the page is 612 by 792 points, and without a content area one is made that
  // covers the whole page.
  EXPECT_EQ(areas[0].content_areas, (std::vector<ContentArea>{{0, 0, 612, 792}}));
  // A page area with no occur may be left unused and may repeat without limit, unlike a subform,
  // where a missing occur means exactly one.
  EXPECT_EQ(areas[0].occur.min, 0u);
  EXPECT_EQ(areas[0].occur.max, std::nullopt);
  EXPECT_TRUE(areas[0].children.empty());

  // Page sides are held between 1 and 14,400 points: the short side of 0 is raised to 1, and
  // 300in, which is 21,600, is cut.
  EXPECT_EQ(areas[1].width, 1);
  EXPECT_EQ(areas[1].height, 14400);
  // Content areas are fitted to the page they lie on. The width of 20in shrinks to the page's 1
  // point and the height of -5 rises to 1. The second area gives no size and takes the page's own,
  // keeping its y of 2.
  EXPECT_EQ(areas[1].content_areas, (std::vector<ContentArea>{{72, 0, 1, 1}, {0, 2, 1, 14400}}));
  EXPECT_EQ(areas[1].occur.min, 2u);
  // The maximum follows the minimum when it is not given.
  EXPECT_EQ(areas[1].occur.max, 2u);

  // The readable side is kept, 100in being 7,200, and the unreadable one falls back to 792.
  // "Landscape" with a capital is not recognised, so the sides are not swapped.
  EXPECT_EQ(areas[2].width, 7200);
  EXPECT_EQ(areas[2].height, 792);
  EXPECT_EQ(areas[2].occur.max, std::nullopt);

  // Landscape makes the long side the width: 11in is 792 and 8.5in is 612.
  EXPECT_EQ(areas[3].width, 792);
  EXPECT_EQ(areas[3].height, 612);
}

TEST(PageSet, FixedContentAndTheTemplatesOwnPageSet) {
  const std::string page_set =
      "<pageSet><pageArea name='p'><draw name='logo'/><field name='n'/><occur max='3'/>"
      "</pageArea></pageSet>";
  const Template from_template = parse_ok(in_template("<field name='f'/>", " name='form1'", page_set));
  ASSERT_TRUE(from_template.root.page_set);
  const PageArea& p = from_template.root.page_set->front();
  // The occur element governs the page area and is not part of its fixed content, which leaves the
  // draw and the field.
  ASSERT_EQ(p.children.size(), 2u);
  EXPECT_EQ(p.children[0].kind(), FormKind::Draw);
  // An occur element without a minimum gives 1, whereas a page area with no such element gets 0.
  EXPECT_EQ(p.occur.min, 1u);
  EXPECT_EQ(p.occur.max, 3u);
  // The root's own page set wins over the template's.
  const Template own = parse_ok(in_template("<pageSet/>", " name='form1'", page_set));
  ASSERT_TRUE(own.root.page_set);
  // An empty page set still counts as present and hides the template's. Having none in either
  // place gives no page set at all, which the last check tells apart.
  EXPECT_TRUE(own.root.page_set->empty());
  EXPECT_FALSE(parse_ok(in_template("")).root.page_set);
}

TEST(PageSet, NestedPageSetsStopAt64) {
  auto nested = [](int levels) {
    std::string s;
    // Each level adds one page area, so the length of the resulting list tells how many levels
    // were read.
    for (int i = 0; i < levels; ++i) s += "<pageSet><pageArea/>";
    for (int i = 0; i < levels; ++i) s += "</pageSet>";
    return s;
  };
  // The template's own page set is read at depth 0: 65 page sets reach depth 64.
  EXPECT_EQ(parse_ok(in_template("", " name='form1'", nested(65))).root.page_set->size(), 65u);
  // The five deeper levels are dropped without failing the parse or losing the areas already read.
  EXPECT_EQ(parse_ok(in_template("", " name='form1'", nested(70))).root.page_set->size(), 65u);
  // A root subform's page set is read at depth 1.
  EXPECT_EQ(parse_ok(in_template(nested(70))).root.page_set->size(), 64u);
}

}  // namespace
}  // namespace vexa::xfa
