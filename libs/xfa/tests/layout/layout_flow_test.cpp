// The flow of laid-out templates: text over pages, tables repeated from the
// data with their header rows, breaks, bordered sections, captions,
// pictures, turned draws, exclusion groups, and the page count of forms of
// fixed-height rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout_form_fixture.hpp"
#include "xfa/layout/flow.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/static_text.hpp"
#include "xfa/layout/text.hpp"

namespace vexa::xfa {
namespace {

using test::form_text;
using test::lay_out;
using test::letter_area;
using test::page_area;

struct FlowPlaced {
  std::size_t page = 0;
  const layout::FieldItem* field = nullptr;
};

std::vector<FlowPlaced> placed_fields(const LayoutResult& result) {
  std::vector<FlowPlaced> out;
  for (std::size_t i = 0; i < result.pages.size(); ++i) {
    for (const layout::FieldItem* f : test::fields_of(result.pages[i])) out.push_back({i, f});
  }
  return out;
}

// The vertical extent that pagination gives a run.
double run_top(const layout::TextRun& run) { return run.y - 0.8 * run.size; }
double run_bottom(const layout::TextRun& run) { return run.y + 0.2 * run.size; }

double run_width(const layout::TextRun& run) {
  layout::TextStyle style;
  style.size = run.size;
  style.horizontal_scale = run.horizontal_scale;
  style.family = run.family;
  style.bold = run.bold;
  style.italic = run.italic;
  return layout::text_width(run.text, style);
}

TEST(LayoutFlow, TextFlowsOverTwoPages) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += fmt::format("line{}\n", i);
  text.pop_back();
  const LayoutResult result =
      lay_out(form_text(fmt::format("<draw name='d' w='300pt'><value><text>{}</text></value></draw>", text)));
  ASSERT_EQ(result.pages.size(), 2u);
  std::string seen;
  for (std::size_t p = 0; p < 2; ++p) {
    const auto runs = test::items_of<layout::TextRun>(result.pages[p]);
    ASSERT_FALSE(runs.empty()) << "page " << p;
    // The first line of the second page starts at its content area's top.
    if (p == 1) {
      EXPECT_GE(run_top(*runs.front()), 36 - 0.01);
      EXPECT_LT(run_top(*runs.front()), 36 + 12);
    }
    for (const layout::TextRun* run : runs) {
      EXPECT_GE(run_top(*run), 36 - 0.01) << run->text;
      EXPECT_LE(run_bottom(*run), 756 + 0.01) << run->text;
      EXPECT_GE(run->x, 36 - 0.01) << run->text;
      EXPECT_LE(run->x + run_width(*run), 36 + 300 + 0.01) << run->text;
      seen += run->text;
    }
  }
  // Every line once, in order, none lost at the cut.
  std::string want;
  for (int i = 0; i < 100; ++i) want += fmt::format("line{}", i);
  EXPECT_EQ(test::without_spaces(seen), want);
}

std::string table_form(std::string_view rows_occur = "<occur min='0' max='-1'/>") {
  return form_text(fmt::format(
      "<subform name='t' layout='table' columnWidths='100pt 200pt'>"
      "<subform name='row' layout='row'>{}<field name='a' h='20pt'/><field name='b' h='20pt'/></subform>"
      "</subform>",
      rows_occur));
}

std::string table_data(int records) {
  std::string rows;
  for (int i = 0; i < records; ++i) rows += fmt::format("<row><a>r{}</a><b>s{}</b></row>", i, i);
  return fmt::format("<form1><t>{}</t></form1>", rows);
}

TEST(LayoutFlow, TableRowPerDataRecord) {
  struct Case {
    int records;
    std::size_t rows;
    std::size_t pages;
    bool notice;
  };
  // 36 rows of 20 points fill a content area of 720. Every record is laid
  // out until the page budget stops the rows: 500 pages hold 18,000.
  const std::vector<Case> cases = {
      {1, 1, 1, false}, {10, 10, 1, false}, {1000, 1000, 28, false}, {20000, 18000, 500, true}};
  for (const Case& c : cases) {
    const LayoutResult result = lay_out(table_form(), table_data(c.records));
    ASSERT_EQ(result.pages.size(), c.pages) << c.records;
    const std::vector<FlowPlaced> fields = placed_fields(result);
    ASSERT_EQ(fields.size(), 2 * c.rows) << c.records;
    for (std::size_t k = 0; k < c.rows; ++k) {
      const FlowPlaced& a = fields[2 * k];
      const FlowPlaced& b = fields[2 * k + 1];
      EXPECT_EQ(a.field->value, fmt::format("r{}", k));
      EXPECT_EQ(b.field->value, fmt::format("s{}", k));
      EXPECT_EQ(a.field->path, fmt::format("form1[0].t[0].row[{}].a[0]", k));
      const double y = 36 + 20.0 * static_cast<double>(k % 36);
      EXPECT_EQ(a.page, k / 36);
      test::expect_rect(a.field->box, {36, y, 100, 20}, fmt::format("a of row {}", k));
      test::expect_rect(b.field->box, {136, y, 200, 20}, fmt::format("b of row {}", k));
    }
    const std::vector<std::string> notices =
        c.notice ? std::vector<std::string>{layout::msg::dropped_rows("row", c.records, c.rows)}
                 : std::vector<std::string>{};
    EXPECT_EQ(result.notices, notices) << c.records;
  }
}

// Every data record gets its instance, flowed or placed as a unit.
TEST(LayoutFlow, RepeatedSubformsTakeEveryDataRecord) {
  struct Case {
    std::string name;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"flowed",
       "<subform name='row' layout='tb'><occur min='0' max='-1'/><field name='v' w='100pt' h='20pt'/>"
       "</subform>"},
      {"fixed",
       "<subform name='row' w='540pt' h='20pt'><occur min='0' max='-1'/>"
       "<field name='v' x='0pt' y='0pt' w='100pt' h='20pt'/></subform>"},
  };
  std::string data = "<form1>";
  for (int i = 0; i < 300; ++i) data += fmt::format("<row><v>value {}</v></row>", i);
  data += "</form1>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutResult result = lay_out(form_text(c.row), data);
    // 36 rows of 20 points to a content area.
    EXPECT_EQ(result.pages.size(), 9u);
    const std::vector<FlowPlaced> fields = placed_fields(result);
    ASSERT_EQ(fields.size(), 300u);
    EXPECT_EQ(fields.back().field->value, "value 299");
    EXPECT_EQ(fields.back().field->path, "form1[0].row[299].v[0]");
    EXPECT_TRUE(result.notices.empty());
  }
}

TEST(LayoutFlow, ArcDraws) {
  const LayoutResult result = lay_out(form_text(
      // A circle in the middle of its box, its edge inside the path.
      "<draw name='circle' w='100pt' h='50pt'><value><arc circular='1' hand='left'>"
      "<edge thickness='2pt'><color value='255,0,0'/></edge><fill><color value='0,0,255'/></fill></arc>"
      "</value></draw>"
      // A quarter of an ellipse, clockwise from half past one.
      "<draw name='part' w='100pt' h='50pt'><value><arc startAngle='45' sweepAngle='-90'>"
      "<edge stroke='dashed'/></arc></value></draw>"
      "<draw name='hidden' w='100pt' h='50pt'><value><arc><edge presence='hidden'/></arc></value></draw>"
      "<draw name='twice' w='100pt' h='50pt'><value><arc sweepAngle='720'/></value></draw>"));
  ASSERT_EQ(result.pages.size(), 1u);
  const auto arcs = test::items_of<layout::ArcItem>(result.pages[0]);
  ASSERT_EQ(arcs.size(), 3u);
  test::expect_rect(arcs[0]->box, {62, 37, 48, 48}, "circle");
  EXPECT_EQ(arcs[0]->sweep, 360);
  EXPECT_TRUE(arcs[0]->has_fill);
  EXPECT_EQ(arcs[0]->fill, (Color{0, 0, 1}));
  EXPECT_EQ(arcs[0]->stroke, (Color{1, 0, 0}));
  EXPECT_EQ(arcs[0]->width, 2);
  EXPECT_EQ(arcs[0]->dash, 0);

  test::expect_rect(arcs[1]->box, {36, 86, 100, 50}, "part");
  EXPECT_EQ(arcs[1]->start, 45);
  EXPECT_EQ(arcs[1]->sweep, -90);
  EXPECT_FALSE(arcs[1]->has_fill);
  EXPECT_EQ(arcs[1]->width, 0.5);
  EXPECT_EQ(arcs[1]->dash, 1);

  test::expect_rect(arcs[2]->box, {36, 186, 100, 50}, "twice");
  EXPECT_EQ(arcs[2]->sweep, 360);
}

TEST(LayoutFlow, BreaksBeforeAndAfter) {
  const std::string before = "<breakBefore targetType='pageArea'/>";
  const std::string after = "<breakAfter targetType='pageArea'/>";
  const std::string body = fmt::format(
      // A break before the first content of a page starts no blank page.
      "<subform name='first' w='100pt' h='50pt'>{0}<field name='f' w='100pt' h='20pt'/></subform>"
      "<subform name='second' layout='tb'>{0}<field name='g' w='100pt' h='20pt'/></subform>"
      "<subform name='third' layout='tb'>{1}<field name='h' w='100pt' h='20pt'/></subform>"
      "<field name='i' w='100pt' h='20pt'/>",
      before, after);
  const LayoutResult result = lay_out(form_text(before + body));
  ASSERT_EQ(result.pages.size(), 3u);
  const std::vector<FlowPlaced> fields = placed_fields(result);
  ASSERT_EQ(fields.size(), 4u);
  const std::vector<std::pair<std::size_t, double>> want = {{0, 36}, {1, 36}, {1, 56}, {2, 36}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(fields[k].page, want[k].first) << fields[k].field->name;
    EXPECT_NEAR(fields[k].field->box.y, want[k].second, 0.01) << fields[k].field->name;
  }
}

std::string header_table(double block_before) {
  return form_text(fmt::format(
      "<subform name='block' w='100pt' h='{}pt'/>"
      "<subform name='t' layout='table' columnWidths='540pt'><overflow leader='hdr'/>"
      "<subform name='hdr' layout='row'><draw name='title' h='20pt'><value><text>Header</text></value></draw>"
      "</subform>"
      "<subform name='row' layout='row'><occur min='0' initial='50' max='-1'/><field name='v' h='20pt'/>"
      "</subform></subform>",
      block_before));
}

// The tops of the header's runs on each page.
std::vector<std::vector<double>> header_tops(const LayoutResult& result) {
  std::vector<std::vector<double>> out;
  for (const LayoutPage& page : result.pages) {
    std::vector<double> tops;
    for (const layout::TextRun* run : test::items_of<layout::TextRun>(page)) {
      if (run->text.find("Header") != std::string::npos) tops.push_back(run->y);
    }
    out.push_back(tops);
  }
  return out;
}

TEST(LayoutFlow, HeaderRowRepeatsAtTheTopOfLaterAreas) {
  // 20 points of block, the header, 34 rows; the other 16 rows on page 2
  // under a copy of the header.
  const LayoutResult result = lay_out(header_table(20));
  ASSERT_EQ(result.pages.size(), 2u);
  const auto tops = header_tops(result);
  ASSERT_EQ(tops[0].size(), 1u);
  ASSERT_EQ(tops[1].size(), 1u);
  // The copy sits where the original sat, 20 points higher.
  EXPECT_NEAR(tops[0][0] - tops[1][0], 20, 0.01);
  const std::vector<FlowPlaced> fields = placed_fields(result);
  ASSERT_EQ(fields.size(), 50u);
  EXPECT_NEAR(fields[0].field->box.y, 76, 0.01);
  EXPECT_EQ(fields[34].page, 1u);
  EXPECT_NEAR(fields[34].field->box.y, 56, 0.01);
  EXPECT_EQ(fields[34].field->path, "form1[0].t[0].row[34].v[0]");

  // When the header itself moves on, no copy of it goes before it; the
  // rows that do not fit below it get a copy on the third page.
  const LayoutResult moved = lay_out(header_table(710));
  ASSERT_EQ(moved.pages.size(), 3u);
  const auto moved_tops = header_tops(moved);
  EXPECT_TRUE(moved_tops[0].empty());
  ASSERT_EQ(moved_tops[1].size(), 1u);
  ASSERT_EQ(moved_tops[2].size(), 1u);
  EXPECT_NEAR(moved_tops[1][0], tops[1][0], 0.01);
  EXPECT_NEAR(moved_tops[2][0], tops[1][0], 0.01);
  const std::vector<FlowPlaced> moved_fields = placed_fields(moved);
  ASSERT_EQ(moved_fields.size(), 50u);
  EXPECT_EQ(moved_fields[0].page, 1u);
  EXPECT_NEAR(moved_fields[0].field->box.y, 56, 0.01);
  EXPECT_EQ(moved_fields[35].page, 2u);
  EXPECT_NEAR(moved_fields[35].field->box.y, 56, 0.01);
}

TEST(LayoutFlow, CaptionsOnEachSide) {
  struct Case {
    std::string placement;
    layout::Rect widget;
    layout::Rect caption;
  };
  // A field of 200 by 60 at (36, 36) with a reserve of 50.
  const std::vector<Case> cases = {
      {"left", {86, 36, 150, 60}, {36, 36, 50, 60}},
      {"right", {36, 36, 150, 60}, {186, 36, 50, 60}},
      {"top", {36, 86, 200, 10}, {36, 36, 200, 50}},
      {"bottom", {36, 36, 200, 10}, {36, 46, 200, 50}},
  };
  for (const Case& c : cases) {
    const LayoutResult result = lay_out(
        form_text(fmt::format("<field name='f' w='200pt' h='60pt'><caption placement='{}' reserve='50pt'>"
                              "<value><text>Name</text></value></caption></field>",
                              c.placement)));
    ASSERT_EQ(result.pages.size(), 1u);
    const auto fields = test::fields_of(result.pages[0]);
    ASSERT_EQ(fields.size(), 1u);
    test::expect_rect(fields[0]->box, c.widget, c.placement);
    const auto runs = test::items_of<layout::TextRun>(result.pages[0]);
    ASSERT_EQ(runs.size(), 1u) << c.placement;
    EXPECT_EQ(runs[0]->text, "Name");
    const layout::Rect& box = c.caption;
    EXPECT_GE(runs[0]->x, box.x - 0.01) << c.placement;
    EXPECT_LE(runs[0]->x + run_width(*runs[0]), box.x + box.w + 0.01) << c.placement;
    EXPECT_GE(run_top(*runs[0]), box.y - 0.01) << c.placement;
    EXPECT_LE(run_bottom(*runs[0]), box.y + box.h + 0.01) << c.placement;
  }
}

TEST(LayoutNode, TurnedDrawsBecomeGroups) {
  struct Case {
    int degrees;
    double top;
    double bottom;
  };
  // A draw of 40 by 10 at (100, 50), anchored top left, in the page's fixed
  // content (its parent at the page's corner).
  const std::vector<Case> cases = {{90, 10, 50}, {180, 40, 50}, {270, 50, 90}};
  for (const Case& c : cases) {
    const std::string draw = fmt::format(
        "<draw name='d' x='100pt' y='50pt' w='40pt' h='10pt' "
        "rotate='{}'><value><text>Up</text></value></draw>",
        c.degrees);
    const LayoutResult result = lay_out(form_text("", "layout='tb'", letter_area("A", draw)));
    ASSERT_EQ(result.pages.size(), 1u);
    ASSERT_EQ(result.pages[0].items.size(), 1u) << c.degrees;
    const layout::GroupItem* group = result.pages[0].items[0].group();
    ASSERT_NE(group, nullptr) << c.degrees;
    EXPECT_EQ(group->turns, c.degrees / 90);
    EXPECT_NEAR(group->origin_x, 100, 0.01);
    EXPECT_NEAR(group->origin_y, 50, 0.01);
    EXPECT_NEAR(group->top, c.top, 0.01) << c.degrees;
    EXPECT_NEAR(group->bottom, c.bottom, 0.01) << c.degrees;
    // The members are laid out unturned in the draw's own box.
    ASSERT_FALSE(group->items.empty());
    const layout::TextRun* run = group->items[0].text();
    ASSERT_NE(run, nullptr);
    EXPECT_GE(run->x, 100 - 0.01);
    EXPECT_GE(run_top(*run), 50 - 0.01);
  }
}

TEST(LayoutNode, PositionedAnchorsAndInvisibleNodes) {
  const std::string body =
      "<subform name='s' w='540pt' h='300pt'>"
      "<field name='anchored' x='200pt' y='100pt' w='50pt' h='20pt' anchorType='bottomRight'/>"
      "<subform name='stack' layout='tb' x='300pt' y='0pt' w='100pt' h='100pt'>"
      "<field name='ghost' w='50pt' h='20pt' presence='invisible'/>"
      "<field name='hidden' w='50pt' h='20pt' presence='hidden'/>"
      "<field name='seen' w='50pt' h='20pt'/></subform>"
      "<draw name='rule' x='10pt' y='200pt' w='100pt' h='0pt'><value><line/></value></draw>"
      "</subform>";
  const LayoutResult result = lay_out(form_text(body));
  ASSERT_EQ(result.pages.size(), 1u);
  const auto fields = test::fields_of(result.pages[0]);
  ASSERT_EQ(fields.size(), 2u);
  test::expect_rect(fields[0]->box, {36 + 150, 36 + 80, 50, 20}, "anchored");
  // The invisible field keeps its room in the stack; the hidden one takes none.
  EXPECT_EQ(fields[1]->name, "seen");
  test::expect_rect(fields[1]->box, {36 + 300, 36 + 20, 50, 20}, "seen");
  // A line draw of height 0 runs along its box's top edge.
  const auto lines = test::items_of<layout::LineItem>(result.pages[0]);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]->x1, 46, 0.01);
  EXPECT_NEAR(lines[0]->x2, 146, 0.01);
  EXPECT_NEAR(lines[0]->y1, 236, 0.01);
  EXPECT_NEAR(lines[0]->y2, 236, 0.01);
}

TEST(LayoutNode, ExclusionGroupTurnsOnTheMemberTheDataNames) {
  const std::string body =
      "<exclGroup name='g' layout='tb'>"
      "<field name='c' w='20pt' h='20pt'><ui><checkButton/></ui></field>"
      "<field name='c' w='20pt' h='20pt'><ui><checkButton/></ui></field>"
      "<field name='c' w='20pt' h='20pt'><ui><checkButton/></ui></field></exclGroup>";
  struct Case {
    std::string data;
    int on;
  };
  const std::vector<Case> cases = {{"2", 1}, {"4", -1}, {"   ", -1}};
  for (const Case& c : cases) {
    const LayoutResult result = lay_out(form_text(body), fmt::format("<form1><g>{}</g></form1>", c.data));
    ASSERT_EQ(result.pages.size(), 1u);
    const auto fields = test::fields_of(result.pages[0]);
    ASSERT_EQ(fields.size(), 3u) << c.data;
    for (int i = 0; i < 3; ++i) {
      const layout::FieldItem& f = *fields[static_cast<std::size_t>(i)];
      EXPECT_EQ(f.kind.tag, layout::FieldKindTag::Radio);
      EXPECT_EQ(f.kind.group, "g");
      EXPECT_EQ(f.kind.on_value, std::to_string(i + 1));
      EXPECT_EQ(f.value.has_value(), i == c.on) << "data '" << c.data << "' member " << i;
      EXPECT_NEAR(f.box.y, 36 + 20.0 * i, 0.01);
      EXPECT_EQ(f.path, fmt::format("form1[0].g[0].c[{}]", i));
    }
  }
}

// An on item with blanks around it, as forms written with indented XML
// have: the value that names it shows the box on, from the template or
// from the data, in a check box and in an exclusion group.
TEST(LayoutNode, OnItemsWithBlanksAroundThem) {
  const std::string body =
      "<field name='own' w='20pt' h='20pt'><ui><checkButton/></ui><items><text> x </text><text>0</text>"
      "</items><value><text> x </text></value></field>"
      "<field name='bare' w='20pt' h='20pt'><ui><checkButton/></ui><items><text> x </text><text>0</text>"
      "</items><value><text>x</text></value></field>"
      "<field name='indented' w='20pt' h='20pt'><ui><checkButton/></ui><items><text>\n  1\n</text>"
      "<text>0</text></items></field>"
      "<field name='off' w='20pt' h='20pt'><ui><checkButton/></ui><items><text> x </text><text>0</text>"
      "</items><value><text>0</text></value></field>"
      "<exclGroup name='g' layout='tb'>"
      "<field name='a' w='20pt' h='20pt'><ui><checkButton/></ui><items><text> a </text></items></field>"
      "<field name='b' w='20pt' h='20pt'><ui><checkButton/></ui><items><text>b</text></items></field>"
      "</exclGroup>";
  const LayoutResult result =
      lay_out(form_text(body), "<form1><indented> 1 </indented><g>\n  a\n</g></form1>");
  ASSERT_EQ(result.pages.size(), 1u);
  const auto fields = test::fields_of(result.pages[0]);
  ASSERT_EQ(fields.size(), 6u);
  const std::vector<std::optional<std::string>> want = {" x ", " x ", "\n  1\n", std::nullopt, " a ",
                                                        std::nullopt};
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i]->value, want[i]) << fields[i]->name;
}

// A PNG of the given pixel size: its signature and header chunk, enough to
// read its size.
std::string png_base64(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  for (std::uint8_t v : {8, 2, 0, 0, 0, 0, 0, 0, 0}) b.push_back(v);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{b[i]} << 16 |
                            (i + 1 < b.size() ? std::uint32_t{b[i + 1]} << 8 : 0) |
                            (i + 2 < b.size() ? b[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < b.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

TEST(LayoutFlow, PicturesFitTheirBoxes) {
  // 400 by 200 pixels in a box of 100 by 100: 100 by 50 at the top-left corner.
  const std::string body = fmt::format(
      "<draw name='p' w='100pt' h='100pt'><value><image contentType='image/png'>{}</image></value></draw>"
      "<draw name='q' w='100pt' h='100pt'><value><image contentType='image/png'>{}</image></value></draw>",
      png_base64(400, 200), png_base64(100, 400));
  const LayoutResult result = lay_out(form_text(body));
  ASSERT_EQ(result.pages.size(), 1u);
  const auto images = test::items_of<layout::ImageItem>(result.pages[0]);
  ASSERT_EQ(images.size(), 2u);
  test::expect_rect(images[0]->box, {36, 36, 100, 50}, "wide");
  test::expect_rect(images[1]->box, {36, 136, 25, 100}, "tall");
  EXPECT_EQ(images[0]->content_type, "image/png");
  ASSERT_NE(images[0]->data, nullptr);
  EXPECT_EQ(images[0]->data->size(), 33u);
}

std::string bordered(std::string_view content) {
  return form_text(
      fmt::format("<subform name='box' layout='tb'><border><edge/></border>"
                  "<margin topInset='10pt' bottomInset='10pt' leftInset='0pt' rightInset='0pt'/>{}</subform>",
                  content));
}

TEST(LayoutFlow, BorderedSectionFramedOnEachPage) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += "<field name='f' w='100pt' h='20pt'/>";
  const LayoutResult result = lay_out(bordered(content));
  ASSERT_EQ(result.pages.size(), 3u);
  EXPECT_TRUE(result.notices.empty());
  // 35 fields on each of the first pages below the top margin, 30 on the last.
  const std::vector<std::size_t> counts = {35, 35, 30};
  const std::vector<double> heights = {720, 720, 620};
  for (std::size_t p = 0; p < 3; ++p) {
    const LayoutPage& page = result.pages[p];
    EXPECT_EQ(test::fields_of(page).size(), counts[p]) << "page " << p;
    // The four edges of this page's piece lie beneath the content.
    ASSERT_GE(page.items.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(page.items[i].kind(), layout::ItemKind::Line) << p;
    EXPECT_EQ(test::items_of<layout::LineItem>(page).size(), 4u) << "page " << p;
    const layout::LineItem& top = *page.items[0].line();
    const layout::LineItem& bottom = *page.items[2].line();
    EXPECT_NEAR(top.y1, 36.25, 0.01) << "page " << p;
    EXPECT_NEAR(top.x1, 36, 0.01);
    EXPECT_NEAR(top.x2, 576, 0.01);
    EXPECT_NEAR(bottom.y1, 36 + heights[p] - 0.25, 0.01) << "page " << p;
    // The top margin is kept on every page.
    EXPECT_NEAR(test::fields_of(page).front()->box.y, 46, 0.01) << "page " << p;
  }
}

TEST(LayoutFlow, BorderedSectionWithACutItemLosesItsBorder) {
  const LayoutResult result =
      lay_out(bordered("<field name='f' w='100pt' h='20pt'/><field name='tall' w='100pt' h='800pt'/>"));
  ASSERT_GE(result.pages.size(), 1u);
  for (const LayoutPage& page : result.pages) EXPECT_TRUE(test::items_of<layout::LineItem>(page).empty());
  // The field taller than a content area runs past its bottom and is cut
  // back to its page.
  EXPECT_EQ(result.notices, (std::vector<std::string>{layout::msg::taller_than_area("tall"),
                                                      std::string(layout::msg::kSectionWithoutBorder),
                                                      layout::msg::field_cut_to_page("tall")}));
}

// Forms of N fixed-height rows bound to N data records: the page count is
// the rows over the rows that fit a content area, and no run leaves its
// content area.
TEST(LayoutFlow, PageCountOfFixedRowsFollowsThePaginationRule) {
  for (const double row_height : {24.0, 25.0}) {
    const std::string form =
        form_text(fmt::format("<subform name='row' w='540pt' h='{}pt'><occur min='0' max='-1'/>"
                              "<draw name='label' x='0pt' y='2pt' w='200pt' h='20pt'><value><text>Row label "
                              "text</text></value></draw>"
                              "<field name='v' x='250pt' y='2pt' w='250pt' h='20pt'/></subform>",
                              row_height));
    const double per_page = std::floor((720 + 0.01) / row_height);
    for (int n = 1; n <= 50; ++n) {
      std::string data = "<form1>";
      for (int i = 0; i < n; ++i) data += fmt::format("<row><v>value {}</v></row>", i);
      data += "</form1>";
      const LayoutResult result = lay_out(form, data);
      const auto want = static_cast<std::size_t>(std::ceil(n / per_page));
      ASSERT_EQ(result.pages.size(), want) << n << " rows of " << row_height;
      const std::vector<FlowPlaced> fields = placed_fields(result);
      ASSERT_EQ(fields.size(), static_cast<std::size_t>(n));
      EXPECT_EQ(fields.back().field->value, fmt::format("value {}", n - 1));
      std::size_t runs = 0;
      for (const LayoutPage& page : result.pages) {
        for (const layout::TextRun* run : test::items_of<layout::TextRun>(page)) {
          ++runs;
          // Within the label's box, itself within the content area.
          EXPECT_GE(run->x, 36 - 0.01);
          EXPECT_LE(run->x + run_width(*run), 36 + 200 + 0.01) << run->text;
          EXPECT_GE(run_top(*run), 36 - 0.01);
          EXPECT_LE(run_bottom(*run), 756 + 0.01);
        }
      }
      EXPECT_GE(runs, static_cast<std::size_t>(n));
    }
  }
}

// Each instance of a repeated row is measured with its own data, so a row
// whose multi-line text needs more lines is taller than one that needs one.
TEST(LayoutFlow, RepeatedRowsAreMeasuredWithTheirOwnData) {
  const std::string form = form_text(
      "<subform name='row' layout='position' w='540pt'><occur max='-1'/>"
      "<field name='note' w='200pt'><ui><textEdit multiLine='1'/></ui>"
      "<font typeface='Courier' size='10pt'/></field></subform>");
  const std::string data =
      "<form1><row><note>one line</note></row>"
      "<row><note>1\n2\n3\n4\n5\n6\n7\n8</note></row><row><note>short</note></row></form1>";
  const LayoutResult result = lay_out(form, data);
  ASSERT_EQ(result.pages.size(), 1u);
  const std::vector<const layout::FieldItem*> fields = test::fields_of(result.pages[0]);
  ASSERT_EQ(fields.size(), 3u);
  // One line or three for an unnamed-size multi-line field: 10 × 1.15 × 3 + 4.
  EXPECT_NEAR(fields[0]->box.h, 38.5, 0.01);
  EXPECT_GT(fields[1]->box.h, 8 * 11.5);
  EXPECT_NEAR(fields[2]->box.h, 38.5, 0.01);
  // The rows follow one another without overlapping.
  EXPECT_NEAR(fields[1]->box.y, fields[0]->box.y + fields[0]->box.h, 0.01);
  EXPECT_NEAR(fields[2]->box.y, fields[1]->box.y + fields[1]->box.h, 0.01);
}

}  // namespace
}  // namespace vexa::xfa
