// The saved form state laid over the template, and the fields that show
// page numbers.
#include "xfa/parse/form_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfa/parse/template_parser.hpp"

namespace vexa::xfa {
namespace {

// The children of form1 are, by index: 0 the field Row, 1 the draw Row, 2 plain, 3 logo, 4 inner,
// 5 box and 6 g. The two nodes named Row differ in kind on purpose, and plain has no caption. The
// tests below use these positions, so new nodes belong at the end.
constexpr std::string_view kStateTemplate =
    "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
    "<field name='Row'><caption><value><text>Old</text></value></caption></field>"
    "<draw name='Row'/>"
    "<field name='plain'/>"
    "<draw name='logo'/>"
    "<subform name='inner'><field name='x'/></subform>"
    "<area name='box'><field name='y'/></area>"
    "<exclGroup name='g'><field name='r'/></exclGroup>"
    "</subform></template>";

// Puts the template and a form packet with the given state into one document and parses it. A
// parse failure is reported but doesn't stop the test, which then goes on with an empty Template.
Template with_state(const std::string& state,
                    const std::string& form_ns = "http://www.xfa.org/schema/xfa-form/2.8/") {
  const std::string text =
      fmt::format("<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'>{}<form xmlns='{}'>{}</form></xdp:xdp>",
                  kStateTemplate, form_ns, state);
  auto t = parse::parse_template(text);
  EXPECT_TRUE(t) << (t ? "" : t.error().fmt());
  return t ? std::move(*t) : Template{};
}

// A form element in another namespace, or in none, has to be ignored. The last check proves that
// the same state does change the template under the right namespace; without it the first two
// could pass for a state that has no effect.
TEST(SavedState, OnlyTheTemplateLeavesItUnchanged) {
  auto alone = parse::parse_template(kStateTemplate);
  ASSERT_TRUE(alone);
  const std::string state = "<subform presence='hidden'><draw name='logo' presence='hidden'/></subform>";
  EXPECT_EQ(with_state(state, "urn:other").root, alone->root);
  EXPECT_EQ(with_state(state, "").root, alone->root);
  EXPECT_NE(with_state(state).root, alone->root);
}

// Saved elements are matched to template nodes by name and by how many of that name came before
// among their siblings, not by kind. Saved elements without a name, of an unknown kind or with no
// matching node left change nothing.
TEST(SavedState, PresenceAccessAndCaptions) {
  const Template t = with_state(
      "<subform presence='invisible'>"
      "<draw name='logo' presence='hidden'/>"
      "<subform name='Row' presence='inactive' access='readOnly'/>"  // matches the first Row, a field
      "<field name='Row' access='protected'><caption><value><text>New</text></value></caption></field>"
      "<field name='Row' presence='hidden'/>"  // a third Row: there is none
      "<field name='plain' access='readonly'><caption><value><text>Made</text></value></caption></field>"
      "<subform name='inner'><field name='x' access='nonInteractive' presence=' hidden '/></subform>"
      "<area name='box'><field name='y' access='open'/></area>"
      "<exclGroup name='g' presence='hidden'><field name='r' access='readOnly'/></exclGroup>"
      "<field presence='hidden'/><other name='logo' presence='invisible'/>"
      "</subform>");
  const auto& c = t.root.children;
  // The saved root subform carries no name and still applies to form1.
  EXPECT_EQ(t.root.common.presence, Presence::Invisible);
  const Field& row = *c[0].field();
  EXPECT_EQ(row.common.presence, Presence::Inactive);
  EXPECT_EQ(row.access, Access::ReadOnly);
  EXPECT_EQ(*row.caption->value.text(), "Old");          // the first Row element carried no caption
  // The second saved Row also brings an access and a caption, but its target is a draw, which
  // takes neither.
  EXPECT_EQ(c[1].common().presence, Presence::Visible);  // the second Row, a draw, takes only presence
  // The unknown element named logo asks for invisible and is passed over, so hidden stays.
  EXPECT_EQ(c[3].common().presence, Presence::Hidden);
  const Field& plain = *c[2].field();
  // The saved readonly lacks its capital O and reads as open.
  EXPECT_EQ(plain.access, Access::Open);
  EXPECT_FALSE(plain.caption);  // a saved caption makes none
  const Field& x = *c[4].subform()->children[0].field();
  EXPECT_EQ(x.access, Access::NonInteractive);
  EXPECT_EQ(x.common.presence, Presence::Hidden);
  EXPECT_EQ(c[5].area()->children[0].field()->access, Access::Open);
  const ExclGroup& g = *c[6].excl_group();
  EXPECT_EQ(g.common.presence, Presence::Hidden);
  // For an exclusion group its own presence is taken, but the saved state of its member fields is
  // not applied: r was saved as readOnly and stays open.
  EXPECT_EQ(g.fields[0].access, Access::Open);

  // The second saved Row sets the second node named Row, whatever its kind.
  const Template second = with_state(
      "<subform><field name='Row'/><subform name='Row' presence='hidden'/>"
      "<field name='Row' "
      "access='readOnly'><caption><value><text>New</text></value></caption></field></subform>");
  EXPECT_EQ(second.root.children[1].common().presence, Presence::Hidden);
  // Where the template field already has a caption, the saved text replaces the old one.
  const Template captions = with_state(
      "<subform><field name='Row' access='protected'><caption><value><text>New</text></value></caption>"
      "</field></subform>");
  EXPECT_EQ(*captions.root.children[0].field()->caption->value.text(), "New");
  EXPECT_EQ(captions.root.children[0].field()->access, Access::Protected);
}

// A field counts when the first ready or layoutReady event it has mentions the page or the page
// count. The activity is matched with its case, so Ready is passed over, and a click event is
// skipped. In the field first, the earlier ready event decides and the second is not looked at.
// The script is searched as plain text, so a mention inside a script comment counts too.
TEST(PageNumberFields, FoundByTheirScripts) {
  const std::string text =
      "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1'>"
      "<field id='pg'><event activity='click'><script>pageCount</script></event>"
      "<event activity='ready'><script>this.rawValue = xfa.layout.page(this)</script></event></field>"
      "<field id='both'><event activity='layoutReady'><script>layout.page(x) + "
      "pageCount</script></event></field>"
      "<field id='abs'><event activity='layoutReady'><script>xfa.layout.absPage(this)</script></event>"
      "<event activity='ready'><script>pageCount</script></event></field>"
      "<field id='first'><event activity='ready'><script>nothing</script></event>"
      "<event activity='ready'><script>pageCount</script></event></field>"
      "<field name='noid'><event activity='ready'><script>pageCount</script></event></field>"
      "<field id='case'><event activity='Ready'><script>pageCount</script></event></field>"
      "<field id=''><event activity='ready'><script>// pageCount</script></event></field>"
      "<exclGroup><field id='grouped'><event "
      "activity='ready'><script>pageCount</script></event></field></exclGroup>"
      "<area><subform><field id='deep'><event activity='ready'><script>pageCount</script></event></field>"
      "</subform></area>"
      "<pageSet><pageArea><field id='onpage'><event "
      "activity='ready'><script>layout.page(this)</script></event>"
      "</field></pageArea></pageSet>"
      "</subform></template>";
  auto t = parse::parse_template(text);
  ASSERT_TRUE(t) << t.error().fmt();
  // The flag is true for the page count and false for the page number; a script with both, as in
  // the field both, counts as page count. Entries come in document order. A field without an id is
  // left out while one with an empty id is kept, and the member of the exclusion group is not
  // listed, unlike fields in areas, subforms and page areas.
  EXPECT_EQ(
      t->page_number_fields,
      (std::vector<PageNumberField>{
          {"pg", false}, {"both", true}, {"abs", false}, {"", true}, {"deep", true}, {"onpage", false}}));
}

}  // namespace
}  // namespace vexa::xfa
