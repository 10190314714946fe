// Measuring template nodes for the layout: field heights, lines, positioned
// children, minimum and maximum sizes, the depth limit, pictures, rows, the
// measure cache, the inherited style and the instance counts of repeating
// subforms.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xfa/layout/instances.hpp"
#include "xfa/layout/measure.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa::layout {
namespace {

Template parse_form(const std::string& body, const std::string& root_attrs) {
  auto parsed = parse::parse_template(
      fmt::format("<template xmlns='{}'><subform {}>{}</subform></template>", kTemplateNs, root_attrs, body));
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().fmt());
  return parsed ? std::move(*parsed) : Template{};
}

// A form under a root subform named form1, with optional data, measured
// under the style the root gives its children.
class LayoutMeasure : public ::testing::Test {
 protected:
  void load(const std::string& body, const std::string& root_attrs = "name='form1' layout='tb'") {
    form_ = parse_form(body, root_attrs);
    start();
  }
  void start() {
    auto pages = std::make_shared<std::vector<PageArea>>(1);
    state_.emplace(form_, pages, data_ ? &*data_ : nullptr);
    style_ = child_style(Style{}, form_.root.common, 0);
  }
  const FormNode& child(std::size_t i) const { return form_.root.children.at(i); }
  Size measure_child(std::size_t i, double width) { return measure(*state_, child(i), style_, 1, width); }

  Template form_;
  std::optional<DataTree> data_;
  std::optional<LayoutState> state_;
  Style style_;
};

TEST_F(LayoutMeasure, FieldHeights) {
  struct Case {
    const char* xml;
    double height;
  };
  const Case cases[] = {
      // One line of size 10: 10 × 1.15 + 4.
      {"<field name='a' w='200'><ui><textEdit/></ui></field>", 15.5},
      {"<field name='a' w='200'><ui><textEdit/></ui><margin topInset='2' bottomInset='3'/></field>", 20.5},
      {"<field name='a' w='200'><ui><textEdit><margin topInset='1' bottomInset='1'/></textEdit></ui></field>",
       17.5},
      {"<field name='a' w='200'><ui><textEdit/></ui><font size='20'/></field>", 27},
      // Three lines for a multi-line field that has no name (and so no text).
      {"<field w='200'><ui><textEdit multiLine='1'/></ui></field>", 38.5},
      // A named multi-line field whose own text is short keeps the three lines.
      {"<field name='n' w='200'><ui><textEdit "
       "multiLine='1'/></ui><value><text>one\ntwo</text></value></field>",
       38.5},
      // A check button: the larger of its side (10) and one line.
      {"<field name='c' w='200'><ui><checkButton/></ui></field>", 11.5},
      {"<field name='c' w='200'><ui><checkButton size='20'/></ui></field>", 20},
      // A caption on top adds its laid-out height.
      {"<field name='a' w='200'><ui><textEdit/></ui><caption placement='top'><value><text>Name</text></value>"
       "</caption></field>",
       27},
      {"<field name='a' w='200' h='40'><ui><textEdit/></ui></field>", 40},
  };
  for (const Case& c : cases) {
    load(c.xml);
    EXPECT_NEAR(measure_child(0, 300).h, c.height, kEps) << c.xml;
  }
}

TEST_F(LayoutMeasure, NamedMultiLineFieldMeasuresItsText) {
  const std::string field = "<field name='notes' w='200'><ui><textEdit multiLine='1'/></ui></field>";
  data_ = node("data", "", {node("form1", "", {node("notes", "a\nb\nc\nd\ne\n\n")})});
  load(field);
  // Five lines of 11.5 (the trailing blank lines are trimmed) and 4 of padding.
  EXPECT_NEAR(measure_child(0, 300).h, 5 * 11.5 + 4, kEps);

  // Blank data falls back to the field's own text.
  data_ = node("data", "", {node("form1", "", {node("notes", "  ")})});
  load(
      "<field name='notes' w='200'><ui><textEdit multiLine='1'/></ui>"
      "<value><text>1\n2\n3\n4\n5\n6</text></value></field>");
  EXPECT_NEAR(measure_child(0, 300).h, 6 * 11.5 + 4, kEps);
}

TEST_F(LayoutMeasure, LinesWrapWithinTheOfferedWidth) {
  load(
      "<subform layout='lr-tb'>"
      "<field name='a' w='40' h='10'/><field name='b' w='40' h='20'/><field name='c' w='40' h='5'/>"
      "</subform>");
  const Subform& row = *child(0).subform();
  const Style style = child_style(style_, row.common, 0);
  const Placements lines = measure_lines(*state_, row.children, style, 1, 100);
  ASSERT_EQ(lines.items.size(), 3u);
  EXPECT_DOUBLE_EQ(lines.items[1].x, 40);
  EXPECT_DOUBLE_EQ(lines.items[1].y, 0);
  EXPECT_DOUBLE_EQ(lines.items[2].x, 0);
  EXPECT_DOUBLE_EQ(lines.items[2].y, 20);
  EXPECT_DOUBLE_EQ(lines.height, 25);
  // The subform itself: its children do not fit side by side, so it takes
  // the offered width, and the height of its two lines.
  const Size size = measure_child(0, 100);
  EXPECT_DOUBLE_EQ(size.w, 100);
  EXPECT_DOUBLE_EQ(size.h, 25);

  // 50 + 50.04 is within the line's slack of 0.05.
  load("<subform layout='lr-tb'><field name='a' w='50' h='10'/><field name='b' w='50.04' h='12'/></subform>");
  const Placements shared =
      measure_lines(*state_, child(0).subform()->children, child_style(style_, child(0).common(), 0), 1, 100);
  ASSERT_EQ(shared.items.size(), 2u);
  EXPECT_DOUBLE_EQ(shared.items[1].y, 0);
  EXPECT_DOUBLE_EQ(shared.height, 12);
  EXPECT_DOUBLE_EQ(measure_child(0, 100).w, 100);
  EXPECT_NEAR(measure_child(0, 120).w, 100.04, 1e-9);
}

TEST_F(LayoutMeasure, PositionedChildrenReachByTheirAnchors) {
  load(
      "<draw name='d' x='10' y='4' w='30' h='6' anchorType='topRight'/>"
      "<draw name='r' x='100' y='50' w='40' h='10' rotate='90'/>",
      "name='form1'");
  PositionedExtent extent = positioned_extent(*state_, {form_.root.children[0]}, style_, 0, 500);
  // From x − 30 = −20 to 10.
  EXPECT_DOUBLE_EQ(extent.right, 10);
  EXPECT_DOUBLE_EQ(extent.bottom, 10);
  // A quarter turn about (100, 50): 10 wide from x, 40 high up to y.
  extent = positioned_extent(*state_, {form_.root.children[1]}, style_, 0, 500);
  EXPECT_DOUBLE_EQ(extent.right, 110);
  EXPECT_DOUBLE_EQ(extent.bottom, 50);
  // The root, positioned, is as wide as its rightmost edge and as high as
  // its lowest child.
  const Size root = measure(*state_, FormNode(form_.root), Style{}, 0, 500);
  EXPECT_DOUBLE_EQ(root.w, 110);
  EXPECT_DOUBLE_EQ(root.h, 50);
}

TEST_F(LayoutMeasure, MinimumAndMaximumSizes) {
  struct Case {
    const char* xml;
    Size size;
  };
  const Case cases[] = {
      // A flowed subform without h measures its content, not its minH.
      {"<subform layout='tb' w='80' minH='100'><field name='a' h='20'/></subform>", {80, 20}},
      {"<subform w='80' minH='100'><field name='a' h='20'/></subform>", {80, 100}},
      {"<subform layout='tb' w='80' h='30' minH='100'><field name='a' h='20'/></subform>", {80, 100}},
      {"<field name='a' w='80' h='20' maxW='0'/>", {80, 20}},
      {"<field name='a' w='80' h='20' maxW='50'/>", {50, 20}},
      {"<field name='a' w='30' h='20' minW='60' maxH='15'/>", {60, 15}},
      {"<field name='a' w='30' h='20' minH='25'/>", {30, 25}},
  };
  for (const Case& c : cases) {
    load(c.xml);
    const Size size = measure_child(0, 300);
    EXPECT_DOUBLE_EQ(size.w, c.size.w) << c.xml;
    EXPECT_DOUBLE_EQ(size.h, c.size.h) << c.xml;
  }
}

// A chain of top-to-bottom subforms, `levels` deep, ending in a text field
// of one line (15.5 high).
FormNode chain(std::size_t levels) {
  Field leaf;
  leaf.common.name = "leaf";
  FormNode node(std::move(leaf));
  for (std::size_t i = 0; i < levels; ++i) {
    Subform s;
    s.layout = LayoutKind::Tb;
    s.children.push_back(std::move(node));
    node = FormNode(std::move(s));
  }
  return node;
}

TEST_F(LayoutMeasure, StopsLookingIntoNodesPastTheDepthLimit) {
  start();
  // The field sits at depth 64 and is measured; one level more and it is at
  // depth 65, which is not looked into.
  // Both chains stay alive: the measure cache knows nodes by their address.
  const FormNode measured = chain(64);
  const FormNode too_deep = chain(65);
  EXPECT_DOUBLE_EQ(measure(*state_, measured, style_, 0, 300).h, 15.5);
  EXPECT_DOUBLE_EQ(measure(*state_, too_deep, style_, 0, 300).h, 0);

  Field fixed;
  fixed.common.w = 20;
  fixed.common.h = 30;
  const Size past = measure(*state_, FormNode(fixed), style_, 65, 300);
  EXPECT_DOUBLE_EQ(past.w, 20);
  EXPECT_DOUBLE_EQ(past.h, 30);
  const Size open = measure(*state_, FormNode(Field{}), style_, 65, 300);
  EXPECT_DOUBLE_EQ(open.w, 300);
  EXPECT_DOUBLE_EQ(open.h, 0);
}

TEST_F(LayoutMeasure, StopsLookingIntoNodesPastTheStepBudget) {
  start();
  state_->steps = kMaxSteps;
  EXPECT_DOUBLE_EQ(measure(*state_, chain(3), style_, 0, 300).h, 0);
  EXPECT_EQ(state_->steps, kMaxSteps + 1);
}

TEST_F(LayoutMeasure, DrawPictures) {
  start();
  const auto draw_of = [](std::vector<std::uint8_t> bytes) {
    Draw d;
    d.common.w = 50;
    d.value = Value{Value::Image{"image/png", std::move(bytes)}};
    return FormNode(std::move(d));
  };
  // Bytes that are no picture measure as a square.
  EXPECT_DOUBLE_EQ(measure(*state_, draw_of({1, 2, 3, 4}), style_, 1, 300).h, 50);
  // A PNG header of 100 × 40 pixels keeps its proportions.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    100,  0, 0, 0, 40};
  EXPECT_DOUBLE_EQ(measure(*state_, draw_of(png), style_, 1, 300).h, 20);
}

TEST_F(LayoutMeasure, DrawTextWidths) {
  // Courier 10: 6 points a character, plus the slack of 0.01.
  load(
      "<draw name='d'><value><text>abc </text></value></draw>"
      "<draw name='e'><value><text></text></value></draw>"
      "<draw name='f'><value><text>abcdef\nab</text></value><margin leftInset='1' rightInset='2'/></draw>"
      "<draw name='g'><value><text>a  b</text></value></draw>"
      "<draw name='h'><value><text>abc   </text></value></draw>");
  EXPECT_NEAR(measure_child(0, 300).w, 18.01, 1e-9);
  EXPECT_NEAR(measure_child(0, 300).h, 11.5, kEps);
  // Nothing to measure: the offered width.
  EXPECT_DOUBLE_EQ(measure_child(1, 300).w, 300);
  EXPECT_NEAR(measure_child(2, 300).w, 36.01 + 3, 1e-9);
  // Spaces inside or after the text take room unless they end its last word.
  EXPECT_NEAR(measure_child(3, 300).w, 24.01, 1e-9);
  EXPECT_NEAR(measure_child(4, 300).w, 30.01, 1e-9);
  EXPECT_NEAR(measure_child(4, 300).h, 11.5, kEps);
  // Never wider than offered.
  EXPECT_DOUBLE_EQ(measure_child(2, 20).w, 20);
}

TEST_F(LayoutMeasure, CheckAndButtonWidths) {
  load(
      "<field name='c'><ui><checkButton/></ui><caption><value><text>Yes</text></value></caption></field>"
      "<field name='d'><ui><checkButton/></ui><caption reserve='30'><value><text>Yes</text></value></caption>"
      "</field>"
      "<field name='e'><ui><checkButton/></ui><caption placement='top'><value><text>Agreed</text></value>"
      "</caption></field>"
      "<field name='b'><ui><button/></ui><caption><value><text>Send</text></value></caption></field>");
  // 10 for the box, 18.01 + 2 for the caption.
  EXPECT_NEAR(measure_child(0, 300).w, 30.01, 1e-9);
  EXPECT_NEAR(measure_child(1, 300).w, 40, 1e-9);
  EXPECT_NEAR(measure_child(2, 300).w, 38.01, 1e-9);
  EXPECT_NEAR(measure_child(3, 300).w, 24.01, 1e-9);
}

TEST_F(LayoutMeasure, RowsTakeTheirColumns) {
  load(
      "<subform name='r' layout='row'><margin topInset='1' bottomInset='2'/>"
      "<field name='a' colSpan='2' h='10'/><field name='b' h='30'/><field name='c' w='25' h='5'/>"
      "<field name='d' h='5'/></subform>");
  const Subform& row = *child(0).subform();
  const std::vector<double> widths = {100, 50, 50};
  const Placements cells = measure_row(*state_, row, widths, child_style(style_, row.common, 0), 1, 300);
  ASSERT_EQ(cells.items.size(), 4u);
  EXPECT_DOUBLE_EQ(cells.items[0].w, 150);
  EXPECT_DOUBLE_EQ(cells.items[1].x, 150);
  EXPECT_DOUBLE_EQ(cells.items[1].w, 50);
  // Past the last column: its own width, then what is left of the row.
  EXPECT_DOUBLE_EQ(cells.items[2].x, 200);
  EXPECT_DOUBLE_EQ(cells.items[2].w, 25);
  EXPECT_DOUBLE_EQ(cells.items[3].w, 75);
  EXPECT_DOUBLE_EQ(cells.height, 33);
  // Measured as a node, the row counts its margins once.
  EXPECT_DOUBLE_EQ(measure_child(0, 300).h, 33);
}

TEST_F(LayoutMeasure, StackedChildrenRepeatWithTheData) {
  data_ =
      node("data", "",
           {node("form1", "", {node("item", ""), node("item", ""), node("item", ""), node("other", "")})});
  load("<subform name='item' layout='tb' h='10'><occur max='-1'/></subform><field name='f' h='7'/>");
  EXPECT_DOUBLE_EQ(stacked_height(*state_, form_.root.children, style_, 0, 300), 37);
  EXPECT_DOUBLE_EQ(measure(*state_, FormNode(form_.root), Style{}, 0, 300).h, 37);
}

TEST_F(LayoutMeasure, CacheIsCheckedAgainstTheWholeStyle) {
  load("<subform name='s' layout='tb'><draw name='d'><value><text>x</text></value></draw></subform>");
  EXPECT_NEAR(measure_child(0, 300).h, 11.5, kEps);
  const std::uint64_t before = state_->steps;
  EXPECT_NEAR(measure_child(0, 300).h, 11.5, kEps);
  EXPECT_EQ(state_->steps, before + 1);

  Style larger = style_;
  larger.size = 20;
  EXPECT_NEAR(measure(*state_, child(0), larger, 1, 300).h, 23, kEps);
  EXPECT_GT(state_->steps, before + 2);
}

TEST(LayoutMeasureStyle, InheritsWhatTheNodeSpecifies) {
  Style parent;
  parent.path = "form1[0]";
  parent.h_align = 2;
  NodeCommon node;
  node.name = "row";
  node.font.typeface = "Times";
  node.font.weight = Toggle::On;
  node.font.size = 12;
  node.para.v_align = VAlign::Middle;
  node.para.margin_left = 3;
  const Style out = child_style(parent, node, 4);
  EXPECT_EQ(out.typeface, "Times");
  EXPECT_TRUE(out.bold);
  EXPECT_FALSE(out.italic);
  EXPECT_DOUBLE_EQ(out.size, 12);
  EXPECT_EQ(out.v_align, 1);
  EXPECT_EQ(out.h_align, 2);
  EXPECT_DOUBLE_EQ(out.margin_left, 3);
  EXPECT_EQ(out.path, "form1[0].row[4]");
  EXPECT_EQ(inherit_style(parent, node).path, "form1[0]");
  node.name.reset();
  EXPECT_EQ(child_style(Style{}, node, 4).path, "");
  node.name = "top";
  EXPECT_EQ(child_style(Style{}, node, 0).path, "top[0]");
}

class LayoutInstances : public LayoutMeasure {};

TEST_F(LayoutInstances, CountsFromTheDataAndTheOccurrence) {
  std::vector<DataNode> rows(120, node("row", ""));
  data_ = node("data", "", {node("form1", "", std::move(rows))});
  load(
      "<subform name='row'><occur max='-1'/></subform>"
      "<subform name='row'><occur min='0' initial='0' max='-1'/></subform>"
      "<subform name='row'><occur max='1'/></subform>"
      "<subform name='row'><occur initial='2' max='3'/></subform>"
      "<subform><occur initial='4' max='-1'/></subform>"
      "<subform name='absent'><occur min='0' initial='0' max='-1'/></subform>"
      "<draw name='row'/>");
  struct Case {
    std::size_t child;
    std::uint64_t count;
    const char* notice;
  };
  const Case cases[] = {
      {0, 120, nullptr},
      {1, 120, nullptr},
      {2, 1, nullptr},
      {3, 3, "row: the data holds 120 rows; only the first 3 are laid out (calculations see those)"},
      {4, 4, nullptr},
      {5, 1, nullptr},
      {6, 1, nullptr},
  };
  for (const Case& c : cases) {
    state_->notices.clear();
    state_->seen_notices.clear();
    const std::uint64_t n = instance_count(*state_, child(c.child), "form1[0]");
    EXPECT_EQ(n, c.count) << c.child;
    note_dropped_rows(*state_, child(c.child), "form1[0]", n);
    if (c.notice) {
      EXPECT_EQ(state_->notices, std::vector<std::string>{c.notice}) << c.child;
    } else {
      EXPECT_TRUE(state_->notices.empty()) << c.child;
    }
  }
}

TEST_F(LayoutInstances, WithoutDataTheOccurrenceDecides) {
  load(
      "<subform name='row'><occur min='0' initial='0' max='-1'/></subform>"
      "<subform name='row'><occur initial='70' max='-1'/></subform>");
  EXPECT_EQ(instance_count(*state_, child(0), "form1[0]"), 1u);
  EXPECT_EQ(instance_count(*state_, child(1), "form1[0]"), 70u);
  note_dropped_rows(*state_, child(1), "form1[0]", 70);
  EXPECT_TRUE(state_->notices.empty());
}

TEST(LayoutInstancesData, CountsRowsAtThePath) {
  const DataNode root =
      node("data", "",
           {node("form1", "", {node("rows", ""), node("rows", "", {node("row", ""), node("row", "")})})});
  const std::vector<som::Segment> second = {{"form1", 0}, {"rows", 1}};
  const std::vector<som::Segment> first = {{"form1", 0}, {"rows", 0}};
  const std::vector<som::Segment> missing = {{"form1", 0}, {"rows", 2}};
  EXPECT_EQ(data_row_count(root, second, "row"), 2u);
  EXPECT_EQ(data_row_count(root, first, "row"), 0u);
  EXPECT_EQ(data_row_count(root, missing, "row"), 0u);
  EXPECT_EQ(data_row_count(root, {}, "form1"), 1u);
}

TEST(LayoutInstancesColumns, EqualColumnsForTheLongestRow) {
  Subform table;
  for (std::size_t cells : {2u, 4u, 3u}) {
    Subform row;
    row.layout = LayoutKind::Row;
    for (std::size_t i = 0; i < cells; ++i) row.children.push_back(FormNode(Field{}));
    table.children.push_back(FormNode(std::move(row)));
  }
  EXPECT_EQ(column_widths(table, 400), (std::vector<double>{100, 100, 100, 100}));
  EXPECT_EQ(column_widths(Subform{}, 400), (std::vector<double>{400}));
  // A row subform of its own has one column per cell.
  Subform row = *table.children[2].subform();
  EXPECT_EQ(column_widths(row, 300), (std::vector<double>{100, 100, 100}));
  table.column_widths = {30, 70};
  EXPECT_EQ(column_widths(table, 400), (std::vector<double>{30, 70}));
}

}  // namespace
}  // namespace vexa::xfa::layout
