/*
 * Checks that button_action turns a button's script into a typed action and falls back to Script,
 * holding the trimmed text, when no known call fits. One table drives the test, so a new pattern
 * needs just a new row.
 */
#include <gtest/gtest.h>

#include "forms/af/button_script.hpp"

namespace vexa::forms::af {
namespace {

TEST(AfButtonScript, CommonButtonScriptsAreRecognised) {
  using namespace action;
  struct Case {
    std::string_view script;
    ButtonAction action;
  };
  // An argument that is no literal, such as x or url, leaves the whole script a Script. For
  // resetForm a literal of the wrong type is only passed over: [1, true, 'a'] gives the names 1
  // and a, and 5 gives none. The blank in this.print () is enough to keep it from being read as
  // printing. The literal with the em space is split because the hex escape would otherwise take
  // the e of event as one more digit.
  const Case cases[] = {
      {"  this.print({bUI: true});  ", Named{"Print"}},
      {"print()", Named{"Print"}},
      {"this.print ()", Script{"this.print ()"}},
      // Printing is looked for first, wherever it follows a statement.
      {"this.resetForm(); this.print();", Named{"Print"}},
      {"this.resetForm();this.print(true);", Named{"Print"}},
      {"this.resetForm();", ResetForm{false, {}}},
      {"this.resetForm(['Name', 'City'])", ResetForm{false, {"Name", "City"}}},
      {"resetForm(new Array('Name', 'City'))", ResetForm{false, {"Name", "City"}}},
      {"this.resetForm('Name')", ResetForm{false, {"Name"}}},
      {"this.resetForm([1, true, 'a'])", ResetForm{false, {"1", "a"}}},
      {"this.resetForm(5)", ResetForm{false, {}}},
      {"this.resetForm(x)", Script{"this.resetForm(x)"}},
      {"app.alert('Done');", Alert{"Done"}},
      {"app.alert(42)", Alert{"42"}},
      {"app.alert(true)", Script{"app.alert(true)"}},
      {"app.alert()", Script{"app.alert()"}},
      {"myapp.alert('x')", Script{"myapp.alert('x')"}},
      {"app.launchURL('https://example.org/help', true);", Uri{"https://example.org/help"}},
      {"app.launchURL(url)", Script{"app.launchURL(url)"}},
      {"this.pageNum = 0 ;", Named{"FirstPage"}},
      {"this.pageNum++;;", Named{"NextPage"}},
      {"pageNum++", Named{"NextPage"}},
      {"this.pageNum --", Named{"PrevPage"}},
      {"pageNum--;", Named{"PrevPage"}},
      {"pageNum=0", Script{"pageNum=0"}},
      {"this.pageNum = this.numPages - 1;", Script{"this.pageNum = this.numPages - 1;"}},
      {"event.target.buttonImportIcon( );", ImagePicker{}},
      {"\xE2\x80\x83"
       "event.target.\nbuttonImportIcon()\xC2\xA0",
       ImagePicker{}},
      {"", Script{""}},
      {" \n\t ", Script{""}},
      {"\n  doSomething();\n", Script{"doSomething();"}},
  };
  for (const Case& c : cases) EXPECT_EQ(button_action(c.script), c.action) << c.script;
}

}  // namespace
}  // namespace vexa::forms::af
