// Static text of the layout: typeface families, fonts over inherited
// styles, values drawn into boxes and shrunk to fit, runs placed with their
// underlines; and the values shown in place of field references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/standard14.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/page_values.hpp"
#include "xfa/layout/static_text.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa::layout {
namespace {

// The form is declared before the state because members are built in that order and the state is
// built from it. Tests fill form.page_number_fields after construction and expect lookups through
// the state to see the change, so the state has to refer to this form and not to a copy.
struct StaticRun {
  Template form;
  LayoutState state{form, std::make_shared<const std::vector<PageArea>>(1), nullptr};

  // Drawing and items() work on the last page, so a test calls this before either; calling it
  // again moves later items to a fresh page.
  void start_page() {
    state.pages.push_back(LayoutPage{});
    state.mode = 0;
  }
  // Needs a started page, since back() on an empty vector is undefined. Starting another page may
  // move the pages and leave this reference dangling.
  const std::vector<Item>& items() const { return state.pages.back().items; }
};

// Skips items without text, such as underlines, and keeps the drawing order. The pointers lead
// into the given items, so they hold only while that list lives unchanged.
std::vector<const TextRun*> texts(const std::vector<Item>& items) {
  std::vector<const TextRun*> out;
  for (const Item& item : items)
    if (const TextRun* run = item.text()) out.push_back(run);
  return out;
}

Value text_value(std::string text) {
  Value value;
  value.data = std::move(text);
  return value;
}

// Names match by parts and without regard to case. "Courier Serif" is Fixed, so the fixed names
// win over "Serif"; "Sans-Serif" is Sans, so "Sans" wins over it too. A name that matches nothing,
// even an empty one, falls back to Sans.
TEST(LayoutStaticText, TypefaceFamilies) {
  struct Case {
    std::string typeface;
    Family family;
  };
  const std::vector<Case> cases = {
      {"Myriad Pro", Family::Sans},
      {"Arial", Family::Sans},
      {"", Family::Sans},
      {"Microsoft Sans Serif", Family::Sans},
      {"Courier New", Family::Fixed},
      {"Lucida Console Mono", Family::Fixed},
      {"COURIER", Family::Fixed},
      {"Courier Serif", Family::Fixed},
      {"Times New Roman", Family::Serif},
      {"Georgia", Family::Serif},
      {"Adobe Garamond", Family::Serif},
      {"Minion Pro", Family::Serif},
      {"DejaVu Serif", Family::Serif},
      {"Sans-Serif", Family::Sans},
  };
  for (const Case& c : cases) EXPECT_EQ(typeface_family(c.typeface), c.family) << c.typeface;
}

TEST(LayoutStaticText, FontsOverTheInheritedStyle) {
  Style style;
  style.typeface = "Arial";
  style.size = 9;
  style.color = Color{0, 0, 1};
  style.horizontal_scale = 0.8;
  style.underline = true;

  // An empty Font takes size, colour, scale, family and underline from the style; bold and italic
  // are false as the style sets neither.
  TextFont inherited = text_font(Font{}, style);
  EXPECT_EQ(inherited, (TextFont{9, Color{0, 0, 1}, 0.8, Family::Sans, false, false, true}));

  Font font;
  font.typeface = "Times New Roman";
  font.size = 12;
  font.weight = Toggle::On;
  font.posture = Toggle::On;
  // Off is a choice of its own and beats the style's underline, while an unspecified toggle would
  // inherit it. The scale is left unset here, so the style's 0.8 remains.
  font.underline = Toggle::Off;
  font.color = Color{1, 0, 0};
  TextFont own = text_font(font, style);
  EXPECT_EQ(own, (TextFont{12, Color{1, 0, 0}, 0.8, Family::Serif, true, true, false}));
  // Times bold italic measures with its own table.
  EXPECT_NEAR(text_width("W", own),
              12 * 0.8 * fonts::standard_widths(fonts::Standard14::TimesBoldItalic)['W'] / 1000, kTightEps);

  struct Clamp {
    double size, scale, want_size, want_scale;
  };
  // Sizes are held to 1..300 and scales to 0.01..10, so 500 becomes 300 and 0.001 becomes 0.01.
  // The last row lies inside both ranges and passes unchanged, with the font's 1.5 replacing the
  // style's 0.8.
  for (const Clamp& c : std::vector<Clamp>{{500, 20, 300, 10}, {0.5, 0.001, 1, 0.01}, {7, 1.5, 7, 1.5}}) {
    font.size = c.size;
    font.horizontal_scale = c.scale;
    own = text_font(font, style);
    EXPECT_EQ(own.size, c.want_size);
    EXPECT_EQ(own.horizontal_scale, c.want_scale);
  }
}

TEST(LayoutStaticText, ParagraphSettingsOfAStyle) {
  // Each field gets a value different from its neighbours', so two settings swapped on the way
  // into the positional ParaSettings would show.
  Style style;
  style.line_height = 14;
  style.margin_left = 1;
  style.margin_right = 2;
  style.space_above = 3;
  style.space_below = 4;
  style.text_indent = 5;
  style.v_align = 2;
  style.h_align = 1;
  EXPECT_EQ(para_settings(style), (ParaSettings{14, 1, 2, 3, 4, 5, 2, 1}));
}

TEST(LayoutStaticText, UnderlinesAndBlankRuns) {
  StaticRun run;
  run.start_page();
  TextRun underlined;
  underlined.text = "AV";
  underlined.family = Family::Sans;
  underlined.size = 10;
  underlined.x = 20;
  underlined.y = 100;
  underlined.underline = true;
  underlined.color = Color{0, 1, 0};
  TextRun small = underlined;
  small.size = 4;
  TextRun blank = underlined;
  blank.text = "   ";
  TextRun unicode_blank = underlined;
  // A no-break space and an em space: blank is judged by character, not just by the ASCII space.
  unicode_blank.text = "\u00A0\u2003";
  unicode_blank.underline = false;
  const std::vector<TextRun> runs = {underlined, small, blank, unicode_blank};
  ASSERT_TRUE(push_runs(run.state, runs));

  const std::vector<Item>& items = run.items();
  // Two items each for the first two runs, an underline alone for the spaces and nothing for the
  // last run: 2 + 2 + 1 + 0 = 5.
  ASSERT_EQ(items.size(), 5u);
  // The underline goes first, 0.1 × size below the baseline, as long as
  // the text, 0.06 × size thick but never thinner than 0.3.
  const LineItem* line = items[0].line();
  ASSERT_NE(line, nullptr);
  EXPECT_NEAR(line->x1, 20, kTightEps);
  EXPECT_NEAR(line->x2, 20 + 13.34, kTightEps);
  EXPECT_NEAR(line->y1, 101, kTightEps);
  EXPECT_NEAR(line->y2, 101, kTightEps);
  EXPECT_NEAR(line->width, 0.6, kTightEps);
  EXPECT_EQ(line->color, (Color{0, 1, 0}));
  EXPECT_FALSE(line->dashed);
  EXPECT_EQ(*items[1].text(), underlined);
  // At size 4 the thickness would be 0.06 × 4 = 0.24, so the 0.3 minimum applies; the offset still
  // follows the size, 100 + 0.4.
  EXPECT_NEAR(items[2].line()->width, 0.3, kTightEps);
  EXPECT_NEAR(items[2].line()->y1, 100.4, kTightEps);
  EXPECT_NE(items[3].text(), nullptr);
  // A run of spaces draws only its underline; a blank run without one
  // draws nothing.
  ASSERT_NE(items[4].line(), nullptr);
  EXPECT_NEAR(items[4].line()->x2 - items[4].line()->x1, 3 * 2.78, kTightEps);
}

TEST(LayoutStaticText, PlacingStopsAtTheFirstFailure) {
  StaticRun run;
  run.start_page();
  // The limit is checked against this counter and not the length of the page's list, so setting it
  // leaves room for just two more items without drawing thousands.
  run.state.item_count = kMaxItems - 2;
  TextRun text;
  text.text = "a";
  text.underline = true;
  auto placed = push_runs(run.state, std::vector<TextRun>{text, text});
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().text, msg::kTooManyObjects);
  // The first run and its underline stay.
  EXPECT_EQ(run.items().size(), 2u);
}

TEST(LayoutStaticText, ShrinksValuesToFit) {
  // Twenty Courier characters in a box 57 points wide: nine to a line,
  // three lines (34.5 points); ten or more to a line from w / 0.95 on, two
  // lines (23 points).
  struct Case {
    double height;
    double factor;
  };
  // The factor falls in steps of 0.05 and a small overrun is accepted: at height 21, two lines at
  // 0.95 take 21.85. At height 16, 0.75 would take 17.25 and is passed over for 0.7, which takes
  // 16.1. 0.7 is the floor, used at height 10 although the text still overruns, and a box only 3.9
  // high is not shrunk for at all.
  const std::vector<Case> cases = {{40, 1},    {21, 0.95}, {20, 0.9}, {19, 0.85}, {18, 0.8},
                                   {17, 0.75}, {16, 0.7},  {10, 0.7}, {3.9, 1}};
  for (const Case& c : cases) {
    StaticRun run;
    run.start_page();
    ASSERT_TRUE(draw_value(run.state, text_value("ABCDEFGHIJKLMNOPQRST"), Rect{50, 60, 57, c.height},
                           TextFont{}, Style{}));
    const std::vector<const TextRun*> drawn = texts(run.items());
    ASSERT_FALSE(drawn.empty()) << c.height;
    std::string all;
    for (const TextRun* r : drawn) {
      all += r->text;
      EXPECT_NEAR(r->size, 10 * c.factor, kTightEps) << c.height;
      EXPECT_NEAR(r->x, 50, kTightEps) << c.height;
    }
    // Shrinking never cuts text; it moves runs towards the top-left corner.
    EXPECT_EQ(all, "ABCDEFGHIJKLMNOPQRST");
    // Each line comes out as one run, so the count shows the wrapping: unshrunk text keeps its
    // three lines, even in the 3.9 box, and any shrinking here gives two.
    EXPECT_EQ(drawn.size(), c.factor == 1 ? 3u : 2u) << c.height;
    // The baseline of a 10-point line is 11.5 - 0.5 × (11.5 - 8) - 0.8 = 8.95 below its top. The
    // distance from the box's top shrinks with the factor: at 0.7 the first baseline is at 60 +
    // 6.265.
    EXPECT_NEAR(drawn[0]->y, 60 + 8.95 * c.factor, kTightEps) << c.height;
    EXPECT_NEAR(drawn[1]->y, 60 + (8.95 + 11.5) * c.factor, kTightEps) << c.height;
    // Shrinking lowers the font size alone; the glyphs are not condensed as well.
    EXPECT_EQ(drawn[0]->horizontal_scale, 1);
  }
}

TEST(LayoutStaticText, DrawsWithTheStylesAlignment) {
  // Fitting measures from the top; the drawing keeps the style's own
  // vertical and horizontal alignment.
  StaticRun run;
  run.start_page();
  Style style;
  style.v_align = 1;
  style.h_align = 2;
  ASSERT_TRUE(draw_value(run.state, text_value("abc"), Rect{0, 0, 60, 100}, TextFont{}, style));
  const std::vector<const TextRun*> drawn = texts(run.items());
  ASSERT_EQ(drawn.size(), 1u);
  // Three characters take 18 points, so right alignment starts them at 60 - 18 = 42. Centring one
  // line leaves (100 - 11.5) / 2 = 44.25 above it.
  EXPECT_NEAR(drawn[0]->x, 42, kTightEps);
  EXPECT_NEAR(drawn[0]->y, 44.25 + 8.95, kTightEps);

  // A font outside its bounds is kept to them.
  StaticRun huge;
  huge.start_page();
  TextFont font;
  font.size = 1000;
  // The box is so low that no shrinking applies, as with the 3.9 row above, so the size shows the
  // 300 bound by itself.
  ASSERT_TRUE(draw_value(huge.state, text_value("a"), Rect{0, 0, 1000, 3}, font, Style{}));
  EXPECT_EQ(texts(huge.items()).at(0)->size, 300);
}

TEST(LayoutStaticText, DrawsOnlyTextValues) {
  StaticRun run;
  run.start_page();
  Value image;
  image.data = Value::Image{"image/png", {1, 2, 3}};
  // Values with nothing to draw count as success, not as an error, and leave both the page and the
  // item counter untouched.
  ASSERT_TRUE(draw_value(run.state, image, Rect{0, 0, 60, 20}, TextFont{}, Style{}));
  ASSERT_TRUE(draw_value(run.state, Value{}, Rect{0, 0, 60, 20}, TextFont{}, Style{}));
  ASSERT_TRUE(draw_value(run.state, text_value(" \n "), Rect{0, 0, 60, 20}, TextFont{}, Style{}));
  EXPECT_TRUE(run.items().empty());
  EXPECT_EQ(run.state.item_count, 0u);
}

TEST(LayoutStaticText, RichValuesResolveReferences) {
  StaticRun run;
  // The flag picks the answer for an id: false gives the current page's number, true the
  // placeholder for the page count.
  run.form.page_number_fields = {{"pn", false}, {"pc", true}};
  run.state.page_values["name"] = "Ada";
  run.start_page();
  run.start_page();
  RichParagraph paragraph;
  const auto text = [](std::string t) {
    RichRun r;
    r.text = std::move(t);
    return r;
  };
  const auto embed = [](std::string id) {
    RichRun r;
    r.embed = std::move(id);
    return r;
  };
  paragraph.runs = {text("Page "), embed("pn"),   text(" of "),    embed("pc"),
                    text(" for "), embed("name"), embed("missing")};
  Value rich;
  rich.data = std::vector<RichParagraph>{paragraph};
  ASSERT_TRUE(draw_value(run.state, rich, Rect{0, 0, 500, 20}, TextFont{}, Style{}));
  const std::vector<const TextRun*> drawn = texts(run.items());
  // The pieces share one style and no link, so they merge into a single run; the unknown reference
  // adds no text.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]->text, "Page 2 of \uE000 for Ada");
  EXPECT_TRUE(run.state.pages[0].items.empty());
}

// An absent id and an empty one differ: a field without an id is not collected, while an empty id
// is a key like the others.
FormNode field_with(std::optional<std::string> id, Value value) {
  Field field;
  field.common.id = std::move(id);
  field.value = std::move(value);
  return field;
}

TEST(LayoutPageValues, CollectsTemplateValues) {
  RichParagraph first;
  first.runs = {RichRun{"a"}, RichRun{"b"}};
  RichParagraph second;
  second.runs = {RichRun{"c"}};
  Value rich;
  rich.data = std::vector<RichParagraph>{first, second};
  Value image;
  image.data = Value::Image{"image/png", {1}};

  Subform nested;
  nested.children.push_back(field_with("a", text_value("two")));
  Area area;
  area.children.push_back(field_with("rich", rich));
  // The draw and the grouped field below both carry an id and text, yet neither is expected in the
  // result: drawn text and the members of an exclusion group are not collected.
  Draw draw;
  draw.common.id = "draw";
  draw.value = text_value("drawn");
  ExclGroup group;
  Field grouped;
  grouped.common.id = "grouped";
  grouped.value = text_value("on");
  group.fields.push_back(grouped);
  PageArea page;
  page.children.push_back(field_with("a", text_value("three")));
  page.children.push_back(field_with("page", text_value("fixed")));

  Subform root;
  root.children.push_back(field_with("a", text_value("one")));
  root.children.push_back(std::move(nested));
  root.children.push_back(std::move(area));
  root.children.push_back(std::move(draw));
  root.children.push_back(std::move(group));
  root.children.push_back(field_with(std::nullopt, text_value("no id")));
  root.children.push_back(field_with("picture", image));
  root.children.push_back(field_with("", text_value("empty id")));
  root.page_set = std::vector<PageArea>{page};

  std::unordered_map<std::string, std::string> values;
  data::page_values({FormNode(std::move(root))}, values, 0);
  // Page areas come after the subform's own children; the later value wins.
  const std::unordered_map<std::string, std::string> expected = {
      {"a", "three"}, {"rich", "ab\nc"}, {"page", "fixed"}, {"picture", ""}, {"", "empty id"}};
  EXPECT_EQ(values, expected);
}

TEST(LayoutPageValues, StopsAtTheDepthLimit) {
  for (const std::size_t depth : {kMaxDepth, kMaxDepth + 1}) {
    // The field sits in a list `depth` levels below the root's list.
    Subform node;
    node.children.push_back(field_with("deep", text_value("x")));
    // The innermost subform already puts the field one level down, so depth - 1 wrappers are
    // added. Each pass moves the tree into a new parent before node is assigned again.
    for (std::size_t i = 1; i < depth; ++i) {
      Subform outer;
      outer.children.push_back(std::move(node));
      node = std::move(outer);
    }
    std::unordered_map<std::string, std::string> values;
    data::page_values({FormNode(std::move(node))}, values, 0);
    // A field at exactly kMaxDepth is still collected; one level deeper it is left out without an
    // error.
    EXPECT_EQ(values.count("deep"), depth <= kMaxDepth ? 1u : 0u) << depth;
  }
}

TEST(LayoutPageValues, AnswersReferences) {
  StaticRun run;
  run.form.page_number_fields = {{"pn", false}, {"both", false}, {"both", true}, {"pc", true}};
  // "pn" is also a page number field, and those are looked up before the collected values, so
  // "shadowed" is not returned.
  run.state.page_values = {{"name", "M\u00FCller"}, {"pn", "shadowed"}};

  // The number of pages started so far, 0 before the first.
  EXPECT_EQ(page_value(run.state, "pn", 100), "0");
  run.start_page();
  run.start_page();
  run.start_page();
  EXPECT_EQ(page_value(run.state, "pn", 100), "3");
  // Page numbers and the count placeholder are never cut; the first entry
  // for an id counts.
  EXPECT_EQ(page_value(run.state, "pn", 0), "3");
  EXPECT_EQ(page_value(run.state, "both", 100), "3");
  EXPECT_EQ(page_value(run.state, "pc", 1), kPageCountPlaceholder);

  EXPECT_EQ(page_value(run.state, "name", 100), "M\u00FCller");
  // The limit counts UTF-8 bytes and the "ü" fills the second and third, so a limit of 2 drops it
  // whole and 3 keeps it.
  EXPECT_EQ(page_value(run.state, "name", 2), "M");
  EXPECT_EQ(page_value(run.state, "name", 3), "M\u00FC");
  EXPECT_EQ(page_value(run.state, "name", 0), "");
  EXPECT_EQ(page_value(run.state, "unknown", 100), "");

  // The resolver of the text layout answers the same.
  const EmbeddedResolver resolver = page_value_resolver(run.state);
  EXPECT_EQ(resolver("pn", 5), "3");
  EXPECT_EQ(resolver("name", 2), "M");
}

}  // namespace
}  // namespace vexa::xfa::layout
