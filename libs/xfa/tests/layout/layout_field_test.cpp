// Fields laid out into placed items: the interactive field record, captions
// and their room, check boxes and radio buttons, button actions, pictures
// from the data, borders as items and as widget borders, partial field
// names and the fields drawn as static content.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xfa/layout/field_layout.hpp"
#include "xfa/layout/measure.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa/tests/xfa_test_support.hpp"

namespace vexa::xfa::layout {
namespace {

// Packs three bytes into a 24-bit number and writes it as four digits of six bits; missing bytes
// count as zero and their digits become equals signs. For h, e, l the number is 0x68656C, its
// digits are 26, 6, 21 and 44, and the result is aGVs.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The header of a PNG picture of 100 × 40 pixels.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                        'I',  'H', 'D', 'R', 0,    0,    0,    100,  0, 0, 0, 40};

// A form under a root subform named form1 with one page started, its
// fields laid out under the style the root gives its children.
class LayoutField : public ::testing::Test {
 protected:
  // Parses the body as children of form1 and starts a fresh layout. Set data_ before calling this,
  // because start() hands the data to the new state, and change style_ after it, because start()
  // overwrites the style. A parse failure ends load() but not the calling test.
  void load(const std::string& body) {
    auto parsed = parse::parse_template(
        fmt::format("<template xmlns='{}'><subform name='form1'>{}</subform></template>", kTemplateNs, body));
    ASSERT_TRUE(parsed) << parsed.error().fmt();
    form_ = std::move(*parsed);
    start();
  }
  // Replaces the layout state and keeps form_ and data_, so a test can lay the same form out again
  // with no items, notices or used names left over. Call it after changing data_ or form_ by hand:
  // the state holds a pointer to the data, which is null when there is none.
  void start() {
    auto pages = std::make_shared<std::vector<PageArea>>(1);
    state_.emplace(form_, pages, data_ ? &*data_ : nullptr);
    // The item helpers read the last page, so one must exist before anything is laid out.
    state_->pages.emplace_back();
    state_->mode = 0;
    state_->content_box = Rect{36, 36, 540, 720};
    style_ = child_style(Style{}, form_.root.common, 0);
  }
  // Child i must exist and be a field: at() throws for an index past the end, and the pointer from
  // field() is used without a check.
  const Field& field(std::size_t i = 0) const { return *form_.root.children.at(i).field(); }
  // The index says which occurrence of the field is laid out, counted from 0; member is given just
  // for a field of an exclusion group. The layout must succeed, whatever it draws.
  void lay(std::size_t i, const Rect& box, const GroupMember* member = nullptr, std::uint64_t index = 0) {
    const auto laid = layout_field(*state_, field(i), box, style_, member, index);
    ASSERT_TRUE(laid) << laid.error().fmt();
  }
  // Refers into the current state, so a reference kept across start() is no longer valid.
  const std::vector<Item>& items() const { return state_->pages.back().items; }
  // The pointers lead into the item list of the page. Collect them after the last lay() of a
  // round, since adding items can move the earlier ones.
  std::vector<const FieldItem*> fields() const {
    std::vector<const FieldItem*> out;
    for (const Item& item : items()) {
      if (const FieldItem* f = item.field()) out.push_back(f);
    }
    return out;
  }
  // A count other than one fails the test but still returns something: the first field, or a
  // static blank one when there is none, so that later checks don't read from an empty vector.
  const FieldItem& only_field() const {
    const auto all = fields();
    EXPECT_EQ(all.size(), 1u);
    static const FieldItem kNone;
    return all.empty() ? kNone : *all.front();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Item& item : items()) {
      if (const TextRun* run = item.text()) out.push_back(run->text);
    }
    return out;
  }

  Template form_;
  std::optional<DataTree> data_;
  // Declared after form_ and data_, so it is destroyed before the data it points to.
  std::optional<LayoutState> state_;
  Style style_;
};

// Compares the four numbers within kEps, since positions are sums and products of doubles; what
// names the failing case.
void expect_rect(const Rect& got, const Rect& want, const std::string& what = {}) {
  EXPECT_NEAR(got.x, want.x, kEps) << what;
  EXPECT_NEAR(got.y, want.y, kEps) << what;
  EXPECT_NEAR(got.w, want.w, kEps) << what;
  EXPECT_NEAR(got.h, want.h, kEps) << what;
}

// The margins shrink the field's box: x is 10 + 2, y is 20 + 1, the width 100 - 2 - 3 = 95 and the
// height 30 - 1 - 4 = 25. Occurrence 2 is the third amount in the data, and the same number
// appears in the path.
TEST_F(LayoutField, TextFieldBecomesAFieldItem) {
  data_ = node("data", "",
               {node("form1", "", {node("amount", "1"), node("amount", "2"), node("amount", " 3.50 ")})});
  load(
      "<field name='amount' access='readOnly'><ui><textEdit/></ui><value><text maxChars='8'>0</text></value>"
      "<assist><toolTip>Sum</toolTip></assist><margin leftInset='2' topInset='1' rightInset='3' "
      "bottomInset='4'/>"
      "<font size='12'/></field>");
  lay(0, {10, 20, 100, 30}, nullptr, 2);
  const FieldItem& f = only_field();
  EXPECT_EQ(f.name, "amount");
  EXPECT_EQ(f.path, "form1[0].amount[2]");
  // The value is the data's own, spaces and all.
  EXPECT_EQ(f.value, " 3.50 ");
  EXPECT_EQ(f.default_value, "0");
  EXPECT_EQ(f.kind.tag, FieldKindTag::Text);
  EXPECT_TRUE(f.read_only);
  EXPECT_EQ(f.max_chars, 8u);
  EXPECT_EQ(f.tool_tip, "Sum");
  EXPECT_DOUBLE_EQ(f.font_size, 12);
  EXPECT_EQ(f.family, Family::Fixed);
  EXPECT_FALSE(f.widget_border.has_border);
  expect_rect(f.box, {12, 21, 95, 25});
  EXPECT_EQ(state_->field_count, 1u);

  // Without data the template's value is shown.
  data_.reset();
  start();
  lay(0, {10, 20, 100, 30});
  EXPECT_EQ(only_field().value, "0");
  EXPECT_EQ(only_field().path, "form1[0].amount[0]");
}

// The reserve is the room a caption takes from the field's box, as a width at the left or right
// and a height at the top or bottom. An invisible caption keeps its room, a hidden or inactive one
// gives it up, and a blank one takes none unless it states its own reserve.
TEST_F(LayoutField, CaptionReserve) {
  struct Case {
    const char* xml;
    std::optional<CaptionPlacement> placement;
    double reserve;
    double available;
  };
  // "Name" in the sans family at 10: 2 + 10 × (722 + 556 + 833 + 556) / 1000.
  const Case cases[] = {
      {"<caption><value><text>Name</text></value></caption>", CaptionPlacement::Left, 28.67, 200},
      {"<caption><value><text>Name</text></value></caption>", CaptionPlacement::Left, 24, 40},
      {"<caption placement='right'><value><text>Name</text></value></caption>", CaptionPlacement::Right,
       28.67, 200},
      {"<caption placement='inline'><value><text>Name</text></value></caption>", CaptionPlacement::Left,
       28.67, 200},
      {"<caption presence='invisible'><value><text>Name</text></value></caption>", CaptionPlacement::Left,
       28.67, 200},
      {"<caption presence='hidden'><value><text>Name</text></value></caption>", std::nullopt, 0, 200},
      {"<caption presence='inactive'><value><text>Name</text></value></caption>", std::nullopt, 0, 200},
      {"<caption><value><text>  </text></value></caption>", std::nullopt, 0, 200},
      {"<caption reserve='15'><value><text>  </text></value></caption>", CaptionPlacement::Left, 15, 200},
      {"<caption placement='top'><value><text>Name</text></value></caption>", CaptionPlacement::Top, 11.5,
       200},
      {"<caption placement='bottom'><value><text>Name</text></value><font size='20'/></caption>",
       CaptionPlacement::Bottom, 23, 200},
  };
  for (const Case& c : cases) {
    load(fmt::format("<field name='a'><ui><textEdit/></ui>{}</field>", c.xml));
    // The widths in the table are for the sans family, so the typeface has to be set here, after
    // load() has reset the style.
    style_.typeface = "Arial";
    const auto got = caption_reserve(*state_, field(), style_, c.available);
    ASSERT_EQ(got.has_value(), c.placement.has_value()) << c.xml;
    // No caption room was expected and none was found, so there is nothing more to compare.
    if (!got) continue;
    EXPECT_EQ(got->placement, *c.placement) << c.xml;
    EXPECT_NEAR(got->reserve, c.reserve, kEps) << c.xml;
  }
  // An inline caption takes no room beside a check box; a button's caption
  // never does.
  load(
      "<field name='c'><ui><checkButton/></ui><caption placement='inline'><value><text>Yes</text></value>"
      "</caption></field>"
      "<field name='b'><ui><button/></ui><caption><value><text>Go</text></value></caption></field>");
  EXPECT_FALSE(caption_reserve(*state_, field(0), style_, 200));
  EXPECT_FALSE(caption_reserve(*state_, field(1), style_, 200));
}

// An invisible caption isn't drawn but still pushes the value 28.67 points to the right; a hidden
// one leaves the value at the left edge.
TEST_F(LayoutField, HiddenAndInvisibleCaptions) {
  struct Case {
    const char* presence;
    double value_x;
    bool drawn;
  };
  const Case cases[] = {{"visible", 28.67, true}, {"invisible", 28.67, false}, {"hidden", 0, false}};
  for (const Case& c : cases) {
    load(
        fmt::format("<field name='a'><ui><textEdit/></ui><caption presence='{}'><value><text>Name</text>"
                    "</value></caption></field>",
                    c.presence));
    style_.typeface = "Arial";
    lay(0, {0, 0, 200, 20});
    EXPECT_NEAR(only_field().box.x, c.value_x, kEps) << c.presence;
    EXPECT_EQ(texts() == std::vector<std::string>{"Name"}, c.drawn) << c.presence;
  }
}

// The side of the box is 10 points where there is room. In the cases with a caption, the 10 points
// reserved at the top leave a value box that starts at y 30 and is 20 high. Centred, x is 10 +
// (100 - 10) / 2 = 55; in the middle, y is 30 + (20 - 10) / 2 = 35; at the bottom, y is 30 + 20 -
// 10 = 40. In the 6 by 4 box the side shrinks to 4, and x is 10 + 6 - 4 = 12.
TEST_F(LayoutField, CheckBoxPlacement) {
  struct Case {
    const char* xml;
    Rect box;
    Rect check;
  };
  const char* top = "<caption placement='top' reserve='10'><value><text>Yes</text></value></caption>";
  const Case cases[] = {
      // No caption: at the right edge.
      {"", {10, 20, 100, 20}, {100, 20, 10, 10}},
      {"<para hAlign='center'/>", {10, 20, 100, 20}, {100, 20, 10, 10}},
      // With a caption, by the paragraph's alignment, in the value box below it.
      {"CAPTION", {10, 20, 100, 30}, {10, 30, 10, 10}},
      {"CAPTION<para hAlign='center'/>", {10, 20, 100, 30}, {55, 30, 10, 10}},
      {"CAPTION<para hAlign='center' vAlign='middle'/>", {10, 20, 100, 30}, {55, 35, 10, 10}},
      {"CAPTION<para hAlign='right' vAlign='bottom'/>", {10, 20, 100, 30}, {100, 40, 10, 10}},
      // The side never passes the value box.
      {"", {10, 20, 6, 4}, {12, 20, 4, 4}},
  };
  for (const Case& c : cases) {
    std::string extra = c.xml;
    // CAPTION is a seven-letter placeholder that keeps the table short; it is replaced by the full
    // caption before parsing.
    if (const auto at = extra.find("CAPTION"); at != std::string::npos) extra.replace(at, 7, top);
    load(fmt::format("<field name='c'><ui><checkButton/></ui>{}</field>", extra));
    lay(0, c.box);
    expect_rect(only_field().box, c.check, c.xml);
  }
  // Without a reserve of its own a caption beside a check box takes all but
  // the box.
  load(
      "<field name='c'><ui><checkButton/></ui><caption><value><text>I agree to the terms</text></value>"
      "</caption></field>");
  // Of the 200 points the caption takes 190, whatever its text would need, and the check box gets
  // the last 10.
  lay(0, {0, 0, 200, 10});
  expect_rect(only_field().box, {190, 0, 10, 10});
}

// The first item is the value for checked and the second the one for unchecked. Without items, or
// with a blank first item, the checked value is 1; without a second item the unchecked value is
// empty.
TEST_F(LayoutField, CheckBoxesAndRadioButtons) {
  data_ = node("data", "", {node("form1", "", {node("a", "Yes"), node("b", "No"), node("c", "1")})});
  load(
      "<field name='a'><ui><checkButton/></ui><items><text>Yes</text><text>No</text></items></field>"
      "<field name='b'><ui><checkButton/></ui><items><text>Yes</text><text>No</text></items></field>"
      "<field name='c'><ui><checkButton shape='round'/></ui></field>"
      "<field name='d'><ui><checkButton/></ui><items><text>On</text></items></field>"
      "<field name='e'><ui><checkButton/></ui><items><text> </text></items></field>");
  for (std::size_t i = 0; i < 5; ++i) lay(i, {0, 0, 100, 20});
  const auto all = fields();
  ASSERT_EQ(all.size(), 5u);
  // None of these fields states a border, so each check box gets this standard one: an edge one
  // point wide and a filled background.
  const WidgetBorder standard{true, Color{}, true, Color{1, 1, 1}, 1, 1};
  struct Want {
    const char* on;
    std::optional<std::string> value;
    std::vector<std::string> exports;
  };
  // The value is set only when it equals the checked value. The field b holds No, its unchecked
  // value, and so has no value, just like d and e, which have no data.
  const Want want[] = {{"Yes", "Yes", {"Yes", "No"}},
                       {"Yes", std::nullopt, {"Yes", "No"}},
                       {"1", "1", {"1", ""}},
                       {"On", std::nullopt, {"On", ""}},
                       {"1", std::nullopt, {"1", ""}}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(all[i]->kind.tag, FieldKindTag::Check) << i;
    EXPECT_EQ(all[i]->kind.on_value, want[i].on) << i;
    EXPECT_EQ(all[i]->value, want[i].value) << i;
    EXPECT_EQ(all[i]->export_values, want[i].exports) << i;
    EXPECT_EQ(all[i]->widget_border, standard) << i;
  }
  EXPECT_TRUE(all[2]->kind.round);

  // A member of an exclusion group is a radio button with one export value.
  start();
  // The member record overrides the field's own settings: d has the item On, but as a radio button
  // it exports 2 and takes its tool tip from the member. The last member says it is selected, so
  // the value is set without any data.
  GroupMember member{"Pick one", "choice", "2", true};
  lay(3, {0, 0, 100, 20}, &member);
  const FieldItem& radio = only_field();
  EXPECT_EQ(radio.kind.tag, FieldKindTag::Radio);
  EXPECT_EQ(radio.kind.group, "choice");
  EXPECT_EQ(radio.kind.on_value, "2");
  EXPECT_EQ(radio.value, "2");
  EXPECT_EQ(radio.tool_tip, "Pick one");
  EXPECT_EQ(radio.export_values, std::vector<std::string>{"2"});
}

TEST_F(LayoutField, ButtonActions) {
  struct Case {
    const char* script;
    std::optional<ButtonAction> action;
  };
  using K = ButtonAction::Kind;
  // A known call is recognised when it is the whole script, apart from outer blanks and trailing
  // semicolons. A URL must be a literal closed by the quote that opened it, so the other kind of
  // quote may stand inside. A launchURL call that fails this gives no action and is not run as a
  // script. Anything else that isn't blank is kept as a script with its text unchanged, line feeds
  // included.
  const Case cases[] = {
      {"xfa.host.print();", ButtonAction{K::Print, {}}},
      {"app.execMenuItem(\"Print\")", ButtonAction{K::Print, {}}},
      {"app.launchURL('http://a.example/b?c=\"d\"', true);",
       ButtonAction{K::LaunchUrl, "http://a.example/b?c=\"d\""}},
      {"app.launchURL(\"https://a.example/it's\");", ButtonAction{K::LaunchUrl, "https://a.example/it's"}},
      {"app.launchURL(x);", std::nullopt},
      {"app.launchURL('http://a.example);", std::nullopt},
      {"a(); b();", ButtonAction{K::RunScript, "a(); b();"}},
      {"a()\nb()", ButtonAction{K::RunScript, "a()\nb()"}},
      {"  xfa.form.resetData();;  ", ButtonAction{K::ResetForm, {}}},
      {"app.execMenuItem(\"SaveAs\");", ButtonAction{K::SaveAs, {}}},
      {"doThis()\n", ButtonAction{K::RunScript, "doThis()\n"}},
      {" ;; ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    Field button;
    button.ui = UiKind::Button;
    // The mouseEnter event comes first and would print, so a result taken from it would show up as
    // a wrong action.
    button.events = {Event{"mouseEnter", "xfa.host.print();"}, Event{"click", c.script}};
    EXPECT_EQ(button_action(button), c.action) << c.script;
  }
  // The first click event decides, even when it does nothing.
  Field button;
  button.events = {Event{"click", " "}, Event{"click", "xfa.host.print();"}};
  EXPECT_EQ(button_action(button), std::nullopt);
  button.events = {Event{"mouseDown", "xfa.host.print();"}};
  EXPECT_EQ(button_action(button), std::nullopt);

  // Laid out, a button shows its trimmed caption, keeps its own border for
  // its widget and draws neither.
  load(
      "<field name='go'><ui><button/></ui><caption><value><text> Send </text></value></caption>"
      "<border><edge thickness='2'/></border><event "
      "activity='click'><script>xfa.host.print()</script></event>"
      "</field>");
  lay(0, {0, 0, 80, 20});
  // A single item proves that neither the caption nor the border was drawn on the page; both are
  // carried by the field item.
  ASSERT_EQ(items().size(), 1u);
  const FieldItem& f = only_field();
  EXPECT_EQ(f.kind.tag, FieldKindTag::Button);
  EXPECT_EQ(f.kind.label, "Send");
  EXPECT_EQ(f.action, (ButtonAction{K::Print, {}}));
  EXPECT_TRUE(f.widget_border.has_border);
  EXPECT_DOUBLE_EQ(f.widget_border.width, 2);
  expect_rect(f.box, {0, 0, 80, 20});
}

// A readable picture in the data replaces the one in the template. Otherwise the template's
// picture is shown, with a notice unless the data is merely blank.
TEST_F(LayoutField, PicturesFromTheData) {
  // 44,739,245 Base64 characters once the line feeds are taken out.
  std::string huge;
  // The digits and one line feed for each full 76 of them make 44,739,245 + 588,674 = 45,327,919
  // characters, so this reserve avoids copying the string as it grows.
  huge.reserve(45'400'000);
  // Text with exactly kMaxDataPictureChars digits is already refused. The line feeds are there so
  // that such data is counted without its white space.
  for (std::size_t i = 0; i < kMaxDataPictureChars; ++i) {
    huge += 'A';
    if (i % 76 == 75) huge += '\n';
  }
  struct Case {
    std::string data;
    const char* notice;
    bool from_data;
  };
  // A null notice means that none is expected. The last case puts a line break in the middle of
  // the Base64 text, which must not make it unreadable.
  const Case cases[] = {
      {huge, "photo: the picture in the data is larger than 32 MB and is left out", false},
      {"not base64!", "photo: the data holds no readable picture (not base64) and is left out", false},
      {base64({'h', 'e', 'l', 'l', 'o', '!'}),
       "photo: the picture in the data is not a JPEG, PNG, GIF, BMP or TIFF and is left out", false},
      {" \n\t ", nullptr, false},
      {base64(kPng).insert(8, "\r\n "), nullptr, true},
  };
  for (const Case& c : cases) {
    data_ = node("data", "", {node("form1", "", {node("photo", c.data)})});
    // The form is built by hand, so load() is not used and start() has to be called here, after
    // both the data and the form are in place.
    form_ = Template{};
    form_.root.common.name = "form1";
    Field photo;
    photo.common.name = "photo";
    photo.ui = UiKind::ImageEdit;
    photo.value = Value{Value::Image{"image/jpeg", {0xFF, 0xD8, 0xFF}}};
    form_.root.children.push_back(FormNode(photo));
    start();
    lay(0, {0, 0, 100, 100});
    EXPECT_EQ(state_->notices, c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
    // The picture is placed first and the field item follows it.
    ASSERT_EQ(items().size(), 2u);
    const ImageItem* image = items()[0].image();
    ASSERT_NE(image, nullptr);
    if (c.from_data) {
      EXPECT_EQ(*image->data, kPng);
      EXPECT_EQ(image->content_type, "");
      // The 100 × 40 picture fits the width of the 100 × 100 box at full size and sits at the top,
      // leaving 60 points free below. A picture from the data has no stated content type.
      expect_rect(image->box, {0, 0, 100, 40});
    } else {
      EXPECT_EQ(*image->data, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
      EXPECT_EQ(image->content_type, "image/jpeg");
    }
    const FieldItem* f = items()[1].field();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind.tag, FieldKindTag::Image);
    EXPECT_EQ(f->widget_border, WidgetBorder{});
  }
}

// A width of one point on each edge makes the half-width insets in the tests below easy to follow:
// a line lies 0.5 inside its side of the box.
Border square_border() {
  Border b;
  for (Edge& e : b.edges) e.thickness = 1;
  return b;
}

// Edges that are alike become a single frame, edges that differ become separate lines.
TEST_F(LayoutField, BordersAsItems) {
  start();
  const Rect box{10, 20, 100, 50};

  Border rounded = square_border();
  rounded.corners[1].radius = 5;
  rounded.corners[2].radius = 40;
  rounded.corners[2].inverted = true;
  ASSERT_TRUE(border_items(*state_, rounded, box));
  ASSERT_EQ(items().size(), 1u);
  const FrameItem* frame = items()[0].frame();
  ASSERT_NE(frame, nullptr);
  // A radius is limited to half the shorter side of the box: 40 is cut to 50 / 2 = 25, while 5
  // stays as it is.
  EXPECT_EQ(frame->radii, (std::array<double, 4>{0, 5, 25, 0}));
  EXPECT_EQ(frame->inverted, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_DOUBLE_EQ(frame->width, 1);
  EXPECT_EQ(frame->dash, 0);
  EXPECT_FALSE(frame->has_fill);
  EXPECT_FALSE(frame->open_top || frame->open_bottom);

  // With the left edge hidden the corners are dropped: a fill and three lines.
  start();
  // Edges are indexed top, right, bottom, left, so index 3 is the hidden one.
  Border mixed = rounded;
  mixed.edges[3].presence = Presence::Hidden;
  mixed.fill = Color{1, 0, 0};
  mixed.edges[1].stroke = Stroke::Relief;
  mixed.edges[2].stroke = Stroke::Dotted;
  ASSERT_TRUE(border_items(*state_, mixed, box));
  // The fill comes first so that the lines lie on top of it.
  ASSERT_EQ(items().size(), 4u);
  ASSERT_NE(items()[0].fill(), nullptr);
  EXPECT_EQ(items()[0].fill()->color, (Color{1, 0, 0}));
  // Lines run along the middle of their stroke: the top one at y 20 + 0.5, the right one at x 10 +
  // 100 - 0.5 = 109.5 and the bottom one at y 20 + 50 - 0.5 = 69.5. A relief stroke is drawn in a
  // fixed grey, and a dotted one sets the last flag.
  const LineItem top = *items()[1].line();
  EXPECT_EQ(top, (LineItem{10, 20.5, 110, 20.5, 1, Color{}, false}));
  const LineItem right = *items()[2].line();
  EXPECT_EQ(right, (LineItem{109.5, 20, 109.5, 70, 1, Color{0.55, 0.55, 0.55}, false}));
  const LineItem bottom = *items()[3].line();
  EXPECT_EQ(bottom, (LineItem{10, 69.5, 110, 69.5, 1, Color{}, true}));

  // No visible edge but rounded corners and a fill: a frame without stroke.
  start();
  Border filled = rounded;
  for (Edge& e : filled.edges) e.thickness = 0;
  filled.fill = Color{0, 0, 1};
  ASSERT_TRUE(border_items(*state_, filled, box));
  ASSERT_EQ(items().size(), 1u);
  // A dash of 2 marks a frame that has no stroke, where 0 above is a solid one. The frame is still
  // needed because a plain fill would lose the rounded corners.
  EXPECT_EQ(items()[0].frame()->dash, 2);
  EXPECT_TRUE(items()[0].frame()->has_fill);

  // A border that is not visible draws nothing, its fill neither.
  start();
  filled.presence = Presence::Invisible;
  ASSERT_TRUE(border_items(*state_, filled, box));
  EXPECT_TRUE(items().empty());
}

// Lines on the page are kept between 0.1 and 20 points, widget borders between 0.1 and 12. A
// thickness of 30 therefore gives 20 and 12, and 15 gives 15 and 12.
TEST_F(LayoutField, StrokeWidthsAreKeptInRange) {
  struct Case {
    double thickness;
    double item;
    double widget;
  };
  const Case cases[] = {{0.05, 0.1, 0.1}, {30, 20, 12}, {15, 15, 12}, {2, 2, 2}};
  for (const Case& c : cases) {
    start();
    Border b;
    b.edges[0].thickness = c.thickness;
    // Hiding the other edges leaves a single line item to measure.
    for (std::size_t i = 1; i < 4; ++i) b.edges[i].presence = Presence::Hidden;
    ASSERT_TRUE(border_items(*state_, b, {0, 0, 100, 100}));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_DOUBLE_EQ(items()[0].line()->width, c.item) << c.thickness;
    EXPECT_DOUBLE_EQ(border_edges(&b, false).width, c.widget) << c.thickness;
  }
}

// Style 2 is used when the bottom edge alone is visible, style 1 for the other visible
// combinations here, and 0 when no edge shows.
TEST_F(LayoutField, WidgetBorders) {
  struct Case {
    std::array<bool, 4> shown;
    std::uint8_t style;
  };
  const Case cases[] = {{{false, false, true, false}, 2},
                        {{false, false, false, true}, 1},
                        {{false, false, true, true}, 1},
                        {{true, true, true, true}, 1},
                        {{false, false, false, false}, 0}};
  for (const Case& c : cases) {
    Border b;
    for (std::size_t i = 0; i < 4; ++i) {
      // Each edge gets its own shade of red, so the colour of the result tells which edge it came
      // from. With the bottom and left edges shown, the bottom one at index 2 gives 0.2.
      b.edges[i].color = Color{0.1 * static_cast<double>(i), 0, 0};
      // A thickness of 0 hides an edge just as a hidden presence would.
      if (!c.shown[i]) b.edges[i].thickness = 0;
    }
    const WidgetBorder w = border_edges(&b, true);
    EXPECT_EQ(w.style, c.style);
    EXPECT_EQ(w.has_border, c.style != 0);
    if (c.style == 0) {
      // With no edge to measure, the width falls back to 0.5.
      EXPECT_DOUBLE_EQ(w.width, 0.5);
    } else {
      // The first visible edge from the top gives the colour.
      const std::size_t first =
          static_cast<std::size_t>(std::find(c.shown.begin(), c.shown.end(), true) - c.shown.begin());
      EXPECT_EQ(w.border, b.edges[first].color);
    }
    EXPECT_FALSE(w.has_background);
  }
  Border filled;
  filled.fill = Color{0, 1, 0};
  EXPECT_EQ(border_edges(&filled, false).background, (Color{0, 1, 0}));
  // An invisible border loses its fill as well as its edges, and a missing border gives the
  // default record.
  filled.presence = Presence::Invisible;
  const WidgetBorder invisible = border_edges(&filled, false);
  EXPECT_EQ(invisible.style, 0);
  EXPECT_FALSE(invisible.has_background);
  EXPECT_EQ(border_edges(nullptr, false), WidgetBorder{});
}

// The names share one state, so each result depends on the ones before it and the order of the
// table matters.
TEST_F(LayoutField, PartialNamesAreNeverHandedOutTwice) {
  // A dot becomes an underscore, because in a PDF dots separate the levels of a full field name.
  // Blanks and control characters are trimmed from the ends, and a name with nothing left becomes
  // field. Numbering starts at 2 and skips names already given: price_2 was asked for by name, so
  // the second price becomes price_3.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"amount", "amount"},
      {"amount", "amount_2"},
      {"amount", "amount_3"},
      {"a.b", "a_b"},
      {"", "field"},
      {"\x01 \t\xC2\x85 ", "field_2"},
      {" total\x7F ", "total"},
      // A field named like a name already made gets one of its own.
      {"amount_2", "amount_2_2"},
      {"price_2", "price_2"},
      {"price", "price"},
      {"price", "price_3"},
      {"price", "price_4"},
  };
  start();
  for (const auto& [name, want] : cases) EXPECT_EQ(unique_field_name(*state_, name), want) << name;
}

// These fields leave text on the page but no field item, and so don't add to field_count.
TEST_F(LayoutField, FieldsDrawnAsStaticContent) {
  data_ =
      node("data", "", {node("form1", "", {node("code", " 12345 "), node("notes", "first line\nsecond")})});
  load(
      "<field name='code'><ui><barcode/></ui><value><text>0</text></value></field>"
      "<field name='what'><ui><exotic/></ui></field>"
      "<field name='fixed' access='nonInteractive'><ui><textEdit/></ui><value><text>As "
      "is</text></value></field>"
      "<field name='notes'><ui><textEdit multiLine='1'/></ui></field>"
      "<field><ui><textEdit multiLine='1'/></ui><value><text>Unnamed</text></value></field>");
  lay(0, {0, 0, 200, 20});
  lay(1, {0, 30, 200, 20});
  lay(2, {0, 60, 200, 20});
  // The box is 800 points high while the content box of the page is 720, so this field and the
  // next are treated as longer than a page. The notice uses the field's name, or calls it a text
  // field when it has none.
  lay(3, {0, 90, 200, 800});
  lay(4, {0, 100, 200, 800});
  EXPECT_TRUE(fields().empty());
  EXPECT_EQ(state_->field_count, 0u);
  EXPECT_EQ(
      state_->notices,
      (std::vector<std::string>{
          "barcode fields show their value as text, not as bars", "a field of an unknown kind is left blank",
          "notes: its text is longer than a page; it is shown across pages and can't be edited here",
          "a text field: its text is longer than a page; it is shown across pages and can't be edited "
          "here"}));
  // The unknown field adds no text. The barcode shows its data, blanks included, and not the
  // template's 0, and the two lines of the long text become separate runs.
  EXPECT_EQ(texts(), (std::vector<std::string>{" 12345 ", "As is", "first line", "second", "Unnamed"}));
  for (const Item& item : items()) {
    const TextRun* run = item.text();
    if (run == nullptr) continue;
    if (run->text == "first line") {
      // The long text is inset by 2 points in its box.
      EXPECT_NEAR(run->x, 2, kEps);
    } else if (run->text == " 12345 ") {
      // The barcode's text is centred: 36 points of text in 200.
      EXPECT_NEAR(run->x, 82, kEps);
    }
  }
}

// The caption takes 199.5 of the 200 points, and the half point left is too narrow for a field.
// The border and the caption are drawn all the same, the border first.
TEST_F(LayoutField, TinyValueAreasGetNoField) {
  load(
      "<field name='a'><ui><textEdit/></ui><border><edge/></border><caption reserve='199.5'><value>"
      "<text>Label</text></value></caption></field>");
  lay(0, {0, 0, 200, 20});
  EXPECT_TRUE(fields().empty());
  EXPECT_EQ(texts(), std::vector<std::string>{"Label"});
  EXPECT_EQ(items().front().kind(), ItemKind::Line);
  // The name was still handed out.
  EXPECT_EQ(unique_field_name(*state_, "a"), "a_2");
}

TEST_F(LayoutField, DatesChoicesAndPasswords) {
  data_ = node("data", "", {node("form1", "", {node("due", "2024.01.31"), node("pick", "Second")})});
  load(
      "<field name='due'><ui><dateTimeEdit/><picture>date{DD/MM/YYYY}</picture></ui>"
      "<bind match='once'><picture>date{YYYY.MM.DD}</picture></bind></field>"
      "<field name='start'><ui><dateTimeEdit/></ui><value><date>2024-02-01</date></value></field>"
      "<field name='pick'><ui><choiceList open='multiSelect'/></ui>"
      "<items><text>First</text><text>Second</text></items>"
      "<items save='1'><text>1</text><text>2</text></items></field>"
      "<field name='secret'><ui><passwordEdit/></ui></field>");
  for (std::size_t i = 0; i < 4; ++i) lay(i, {0, 30.0 * static_cast<double>(i), 100, 20});
  const auto all = fields();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->kind.tag, FieldKindTag::Date);
  EXPECT_EQ(all[0]->kind.picture, "dd/mm/yyyy");
  EXPECT_EQ(all[0]->value, "31/01/2024");
  EXPECT_EQ(all[1]->kind.picture, "yyyy-mm-dd");
  EXPECT_EQ(all[1]->value, "2024-02-01");
  EXPECT_EQ(all[2]->kind.tag, FieldKindTag::Choice);
  // Each pair holds the saved value and then the shown text. The data has the shown text Second,
  // which is turned into the saved value 2.
  EXPECT_EQ(all[2]->kind.items,
            (std::vector<std::pair<std::string, std::string>>{{"1", "First"}, {"2", "Second"}}));
  EXPECT_TRUE(all[2]->kind.multi_select);
  EXPECT_EQ(all[2]->value, "2");
  EXPECT_EQ(all[3]->kind.tag, FieldKindTag::Password);

  EXPECT_EQ(date_display("2024-03-04", false, std::string("yyyymmdd"), "dd.mm.yyyy"), "2024-03-04");
  // With the flag set and no bind format, year-month-day text is still read and rewritten in the
  // display format.
  EXPECT_EQ(date_display("2024-03-04", true, std::nullopt, "dd.mm.yyyy"), "04.03.2024");
  // A data text the bind format cannot read is written as it is.
  EXPECT_EQ(date_display("soon", true, std::string("yyyy.mm.dd"), "dd.mm.yyyy"), "soon");
}

}  // namespace
}  // namespace vexa::xfa::layout

namespace vexa::xfa::layout {
namespace {

// Choice lists whose items the data holds: each node the reference names
// gives a shown text and a saved value, and the stored value is one of the
// saved values.
TEST_F(LayoutField, ChoiceItemsFromTheData) {
  // Makes one language record, with the code as its saved value and the name as its shown text.
  const auto language = [](const char* code, const char* name) {
    return node("language", "", {node("code", code), node("name", name)});
  };
  // In the references below, $record stands for the form1 node and $data for the root of this
  // tree. The data must be set before load(), which passes it to the layout state.
  data_ = node(
      "data", "",
      {node("form1", "",
            {node("lang", "02"), node("status", "M"), node("own", "b"),
             node("languages", "", {language("01", "English"), language("02", "Norsk"), language("03", "")}),
             node("person", "", {node("states", "", {node("s", "S"), node("s", "M")})})})});
  load(
      "<field name='lang'><ui><choiceList/></ui>"
      "<bindItems ref='$record.languages.language[*]' labelRef='name' valueRef='code'/></field>"
      // A reference from the container's data, the node's own text as both.
      "<field name='status'><ui><choiceList/></ui>"
      "<bindItems ref='$.person.states.s[*]' labelRef='$' valueRef='$'/></field>"
      // Data that holds nothing at the reference leaves the template's items.
      "<field name='own'><ui><choiceList/></ui><items><text>A</text><text>B</text></items>"
      "<items save='1'><text>a</text><text>b</text></items>"
      "<bindItems ref='$data.nowhere[*]' labelRef='name' valueRef='code'/></field>");
  for (std::size_t i = 0; i < 3; ++i) lay(i, {0, 30.0 * static_cast<double>(i), 100, 20});
  const auto all = fields();
  ASSERT_EQ(all.size(), 3u);
  using Items = std::vector<std::pair<std::string, std::string>>;
  // The third language has no name and is passed over.
  EXPECT_EQ(all[0]->kind.items, (Items{{"01", "English"}, {"02", "Norsk"}}));
  EXPECT_EQ(all[0]->value, "02");
  EXPECT_EQ(all[1]->kind.items, (Items{{"S", "S"}, {"M", "M"}}));
  EXPECT_EQ(all[1]->value, "M");
  // Nothing matches the reference, so the field's own two lists are paired by position, and the
  // stored b is found among their saved values.
  EXPECT_EQ(all[2]->kind.items, (Items{{"a", "A"}, {"b", "B"}}));
  EXPECT_EQ(all[2]->value, "b");
}

}  // namespace
}  // namespace vexa::xfa::layout
