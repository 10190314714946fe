// Field properties: ui kinds and their options, maximum length, items,
// captions, pictures, scripts, messages and access.
#include "xfa/parse/field.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfa/messages.hpp"
#include "xml_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::XmlFixture;

// Wraps the inner XML in a field element and parses it, adding any notices to notes. The XML
// fixture dies when this returns, so the tests can look only at what the Field itself holds.
Field read_field(const std::string& inner, std::vector<std::string>& notes,
           const std::string& attrs = " name='f'") {
  const XmlFixture xml("<field" + attrs + ">" + inner + "</field>");
  return parse::field(xml.root(), notes);
}
// For input that should parse silently: any notice fails the test. Cases that expect notices must
// call the overload that takes a notes vector.
Field read_field(const std::string& inner, const std::string& attrs = " name='f'") {
  std::vector<std::string> notes;
  Field f = read_field(inner, notes, attrs);
  EXPECT_TRUE(notes.empty()) << inner;
  return f;
}

// The first child of the ui element that is neither picture nor extras decides the kind. With no
// such child the field is a text edit, but an unknown one such as defaultUi gives Other, even with
// a textEdit after it.
TEST(FieldProperties, UiKinds) {
  const std::vector<std::pair<std::string, UiKind>> cases = {
      {"", UiKind::TextEdit},
      {"<ui/>", UiKind::TextEdit},
      {"<ui><picture>x</picture><extras/></ui>", UiKind::TextEdit},
      {"<ui><textEdit/></ui>", UiKind::TextEdit},
      {"<ui><numericEdit/></ui>", UiKind::NumericEdit},
      {"<ui><dateTimeEdit/></ui>", UiKind::DateTimeEdit},
      {"<ui><extras/><checkButton/></ui>", UiKind::CheckButton},
      {"<ui><choiceList/></ui>", UiKind::ChoiceList},
      {"<ui><button/></ui>", UiKind::Button},
      {"<ui><signature/></ui>", UiKind::Signature},
      {"<ui><imageEdit/></ui>", UiKind::ImageEdit},
      {"<ui><barcode/></ui>", UiKind::Barcode},
      {"<ui><passwordEdit/></ui>", UiKind::PasswordEdit},
      {"<ui><defaultUi/><textEdit/></ui>", UiKind::Other},
  };
  for (const auto& [ui, kind] : cases) EXPECT_EQ(read_field(ui).ui, kind) << ui;
  // The element itself, as scripts read it (oneOfChild.className).
  EXPECT_EQ(read_field("").ui_element, "");
  EXPECT_EQ(read_field("<ui><extras/><choiceList/></ui>").ui_element, "choiceList");
  EXPECT_EQ(read_field("<ui><defaultUi/><textEdit/></ui>").ui_element, "defaultUi");

  const Field bare = read_field("");
  EXPECT_FALSE(bare.ui_border);
  EXPECT_EQ(bare.ui_margin, Margin{});
  EXPECT_EQ(bare.edit_picture, std::nullopt);
  // The picture is trimmed, and a blank one counts as no picture at all.
  EXPECT_EQ(read_field("<ui><picture> date{YYYY} </picture><extras/></ui>").edit_picture, "date{YYYY}");
  EXPECT_EQ(read_field("<ui><picture>  </picture></ui>").edit_picture, std::nullopt);
}

// Sizes come out in points, so 10pt is 10, and a size of 0 is treated as not given. The shape is
// compared exactly: neither Round nor round with a leading blank makes the button round.
TEST(FieldProperties, KindElementOptions) {
  const Field check = read_field(
      "<ui><extras/><checkButton size='10pt' shape='round'><border><edge/></border>"
      "<margin leftInset='2pt'/></checkButton></ui>");
  EXPECT_EQ(check.check_size, 10);
  EXPECT_TRUE(check.round);
  EXPECT_TRUE(check.ui_border);
  EXPECT_EQ(check.ui_margin.left, 2);
  EXPECT_FALSE(read_field("<ui><checkButton shape='Round' size='0'/></ui>").round);
  EXPECT_EQ(read_field("<ui><checkButton size='0'/></ui>").check_size, std::nullopt);
  EXPECT_FALSE(read_field("<ui><checkButton shape=' round'/></ui>").round);

  // Which scroll policy counts depends on the line mode: vScrollPolicy for a multi-line field,
  // hScrollPolicy for a single-line one. The other attribute is ignored, so vScrollPolicy off
  // alone leaves scroll_off false. The values True and Off are not recognised because case
  // matters.
  struct Scroll {
    std::string attrs;
    bool multi_line;
    bool scroll_off;
  };
  const std::vector<Scroll> scrolls = {
      {"multiLine='1' vScrollPolicy='off'", true, true},
      {"multiLine='true' hScrollPolicy='off'", true, false},
      {"hScrollPolicy='off'", false, true},
      {"vScrollPolicy='off'", false, false},
      {"multiLine='True' hScrollPolicy='Off'", false, false},
  };
  for (const Scroll& s : scrolls) {
    const Field f = read_field("<ui><textEdit " + s.attrs + "/></ui>");
    EXPECT_EQ(f.multi_line, s.multi_line) << s.attrs;
    EXPECT_EQ(f.scroll_off, s.scroll_off) << s.attrs;
  }

  // The value multiSelect sets both multi_select and open_always, while always sets just the
  // latter. Both 1 and true turn text entry on.
  struct Choice {
    std::string attrs;
    bool open_always, multi_select, text_entry;
  };
  const std::vector<Choice> choices = {
      {"open='always' textEntry='1'", true, false, true},
      {"open='multiSelect' textEntry='true'", true, true, true},
      {"open='onEntry' textEntry='0'", false, false, false},
      {"", false, false, false},
  };
  for (const Choice& c : choices) {
    const Field f = read_field("<ui><choiceList " + c.attrs + "/></ui>");
    EXPECT_EQ(f.open_always, c.open_always) << c.attrs;
    EXPECT_EQ(f.multi_select, c.multi_select) << c.attrs;
    EXPECT_EQ(f.text_entry, c.text_entry) << c.attrs;
  }
  // The list options belong to choice lists only.
  EXPECT_FALSE(read_field("<ui><textEdit open='always' textEntry='1'/></ui>").open_always);
}

// A readable maxChars wins over maxLength. A value of 0 is readable and means no limit, so the 9
// beside it is not used; -3 and 1a are not readable, so there the 9 applies. A plus sign and outer
// blanks are accepted.
TEST(FieldProperties, MaximumLength) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"<value><text maxChars='0'/><exData maxLength='9'/></value>", std::nullopt},
      {"<value><text maxChars='+12'/></value>", 12},
      {"<value><text maxChars=' 12 '/></value>", 12},
      {"<value><text maxChars='-3'/><exData maxLength='9'/></value>", 9},
      {"<value><text maxChars='1a'/><exData maxLength='9'/></value>", 9},
      {"<value><exData maxLength='x'/></value>", std::nullopt},
      {"<value><text/></value>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, max] : cases) EXPECT_EQ(read_field(value).max_chars, max) << value;
}

// Either the numericEdit kind or an integer, decimal or float element in the value makes a field
// numeric, even when a text element comes first. The text itself is not examined, so a text value
// of 1 does not count.
TEST(FieldProperties, Numeric) {
  EXPECT_TRUE(read_field("<ui><numericEdit/></ui><value><text>x</text></value>").numeric);
  EXPECT_TRUE(read_field("<value><text/><integer/></value>").numeric);
  EXPECT_TRUE(read_field("<value><decimal/></value>").numeric);
  EXPECT_TRUE(read_field("<value><float/></value>").numeric);
  EXPECT_FALSE(read_field("<value><text>1</text></value>").numeric);
  EXPECT_FALSE(read_field("").numeric);
}

// One list supplies the shown texts and another, marked by save='1' or a hidden presence, the
// saved values. Item texts keep their blanks, as the entry 2 shows.
TEST(FieldProperties, Items) {
  const Field two = read_field(
      "<items><text>One</text><integer> 2 </integer></items>"
      "<items presence='hidden'><text>1</text><text>2</text></items>");
  EXPECT_EQ(two.items_display, (std::vector<std::string>{"One", " 2 "}));
  EXPECT_EQ(two.items_save, (std::vector<std::string>{"1", "2"}));

  // A second list without either mark is not taken as saved values; it is ignored.
  const Field plain = read_field("<items><text>a</text></items><items><text>b</text></items>");
  EXPECT_EQ(plain.items_display, std::vector<std::string>{"a"});
  EXPECT_TRUE(plain.items_save.empty());

  // The marks decide the roles, not the order of the lists.
  const Field saved_first = read_field("<items save='1'><text>s</text></items><items><text>d</text></items>");
  EXPECT_EQ(saved_first.items_display, std::vector<std::string>{"d"});
  EXPECT_EQ(saved_first.items_save, std::vector<std::string>{"s"});

  // With nothing else to show, a save list becomes the display list, and the saved values then
  // stay empty so that the same list isn't used twice.
  const Field only_saved = read_field("<items save='1'><text>s</text></items>");
  EXPECT_EQ(only_saved.items_display, std::vector<std::string>{"s"});
  EXPECT_TRUE(only_saved.items_save.empty());

  // When both lists are marked, the first is shown and the second gives the saved values.
  const Field all_hidden =
      read_field("<items presence='hidden'><text>a</text></items><items save='1'><text>b</text></items>");
  EXPECT_EQ(all_hidden.items_display, std::vector<std::string>{"a"});
  EXPECT_EQ(all_hidden.items_save, std::vector<std::string>{"b"});
}

// Builds 1001 items, one over the limit, to check that both lists are cut while the field reports
// it once.
TEST(FieldProperties, ItemsAreCutAt1000WithOneNotice) {
  std::string many = "<items>";
  for (int i = 0; i < 1001; ++i) many += "<text>i</text>";
  many += "</items>";
  std::vector<std::string> notes;
  // The first seven characters of many are the opening items tag; substr(7) drops them so that the
  // second list can open with its save attribute instead.
  const Field f = read_field(many + "<items save='1'>" + many.substr(7), notes, " name='list1'");
  EXPECT_EQ(f.items_display.size(), 1000u);
  EXPECT_EQ(f.items_save.size(), 1000u);
  EXPECT_EQ(notes, std::vector<std::string>{
                       "the choice list list1 has more than 1000 items; the rest are left out"});

  notes.clear();
  read_field(many, notes, "");
  EXPECT_EQ(notes, std::vector<std::string>{"a choice list has more than 1000 items; the rest are left out"});
  // An empty name is still a name, so the notice has two blanks where it would stand; a missing
  // attribute gives the wording without a name.
  notes.clear();
  read_field(many, notes, " name=''");
  EXPECT_EQ(notes,
            std::vector<std::string>{"the choice list  has more than 1000 items; the rest are left out"});

  // With 100 notices already collected, the cut is silent.
  notes.assign(100, "earlier");
  EXPECT_EQ(read_field(many, notes).items_display.size(), 1000u);
  EXPECT_EQ(notes.size(), 100u);
}

// Reads the remaining properties from one full field, then from one with unusable values. The inch
// of reserve becomes 72 points.
TEST(FieldProperties, CaptionValueAndTexts) {
  const Field f = read_field(
      "<caption placement='top' reserve='1in' presence=' hidden'><value><text>Name</text></value>"
      "<font typeface='Arial'/><para vAlign='middle'/></caption>"
      "<value><text>John</text></value>"
      "<assist><toolTip> tip </toolTip></assist>"
      "<bind match='global'><picture>num{9}</picture></bind>"
      "<format><picture>  </picture></format>"
      "<calculate><script contentType='application/x-javascript'> 1+1 </script></calculate>"
      "<validate><script>$ ne 0</script><message><text>plain</text><text name='scriptTest'> must not be 0 "
      "</text>"
      "</message></validate>",
      " name='f' access='readOnly'");
  ASSERT_TRUE(f.caption);
  EXPECT_EQ(f.caption->placement, CaptionPlacement::Top);
  EXPECT_EQ(f.caption->reserve, 72);
  // Presence is trimmed before it is compared, unlike access below, where a leading blank makes
  // the value unknown.
  EXPECT_EQ(f.caption->presence, Presence::Hidden);
  EXPECT_EQ(*f.caption->value.text(), "Name");
  EXPECT_EQ(f.caption->font.typeface, "Arial");
  EXPECT_EQ(f.caption->para.v_align, VAlign::Middle);
  EXPECT_EQ(*f.value.text(), "John");
  EXPECT_EQ(f.tool_tip, "tip");
  EXPECT_EQ(f.bind_picture, "num{9}");
  EXPECT_EQ(f.format_picture, std::nullopt);
  // The last member of Event is false for the script marked as JavaScript and true for the one
  // without a content type. Script text is trimmed in both.
  EXPECT_EQ(f.calculate, (Event{"calculate", "1+1", false}));
  EXPECT_EQ(f.validate, (Event{"validate", "$ ne 0", true}));
  // The message text named scriptTest is preferred to an earlier unnamed one; without such a name
  // the first text is used, as the next field shows.
  EXPECT_EQ(f.validate_message, "must not be 0");
  EXPECT_EQ(f.access, Access::ReadOnly);
  EXPECT_EQ(f.common.name, "f");

  // Unusable values fall back to defaults: Top with a capital gives Left, a negative reserve
  // counts as none, and a calculate element without a script makes no event. The caption still
  // exists although it has no value.
  const Field other = read_field(
      "<caption placement='Top' reserve='-1'/><validate><message><text>first</text>"
      "<text>second</text></message></validate><calculate/>",
      " access='readonly'");
  EXPECT_EQ(other.caption->placement, CaptionPlacement::Left);
  EXPECT_EQ(other.caption->reserve, std::nullopt);
  EXPECT_EQ(other.caption->value.kind(), ValueKind::None);
  EXPECT_EQ(other.validate_message, "first");
  EXPECT_EQ(other.validate, std::nullopt);
  EXPECT_EQ(other.calculate, std::nullopt);
  EXPECT_EQ(other.access, Access::Open);
  EXPECT_FALSE(read_field("").caption);

  // Access values must match exactly; anything unknown leaves the field open.
  const std::vector<std::pair<std::string, Access>> accesses = {{"open", Access::Open},
                                                                {"protected", Access::Protected},
                                                                {"nonInteractive", Access::NonInteractive},
                                                                {" readOnly", Access::Open}};
  for (const auto& [value, access] : accesses) EXPECT_EQ(read_field("", " access='" + value + "'").access, access);
}

// The caption's image and the field's own image both fail to decode, and each adds the same
// notice. The failed value ends up as no value at all, not as an image without data.
TEST(FieldProperties, NoticesComeInReadingOrder) {
  std::vector<std::string> notes;
  const Field f =
      read_field("<caption><value><image>!!</image></value></caption><value><image>QQ</image></value>", notes);
  EXPECT_EQ(f.value.kind(), ValueKind::None);
  EXPECT_EQ(notes, (std::vector<std::string>(2, std::string(msg::kImageBase64Unreadable))));
}

}  // namespace
}  // namespace vexa::xfa
