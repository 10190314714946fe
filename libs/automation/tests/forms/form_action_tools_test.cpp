/*
 * Drives form_actions and form_set_actions through a tool session on a small form built in memory.
 * The tests write a list of actions, compare the answer as JSON, and look into the object model
 * where the answer alone would not show what was kept or removed. One list stands for the whole
 * field: setting it replaces the actions of each trigger, and an empty list clears them. The
 * refusal test also relies on the undo label to show that a failed call recorded no step.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/action_tools.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Two pages; a push button "b" (4 0 R) on the first whose widget holds
// `button`, and a text field "t" (5 0 R) without actions.
std::string action_form_document(std::string_view button, const std::vector<std::string>& extra = {}) {
  // make_pdf numbers the objects by their place in this list, starting at 1, so the references
  // inside the strings hold only as long as the order stays the same.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [50 700 150 720] " +
          std::string(button) + " >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [50 600 150 620] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  // Six objects come before these, so the first extra one is 7 0 R and the second 8 0 R.
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testing::make_pdf(objects);
}

class FormActionToolsTest : public test_support::ToolSessionTest {
 protected:
  // The widget's /A, resolved, as the object model holds it.
  const cos::Dictionary* mouse_up(std::uint64_t id) {
    // The object is read from the open document's model on each call, so the result shows the
    // state after the latest change.
    const cos::Document& model = *session.find(id)->object_model;
    const cos::ObjectPtr widget = model.get_object(4, 0);
    const cos::Object* a = widget->as_dictionary()->get("A");
    // No /A means no action for this trigger, which the caller must tell apart with a null check.
    if (!a) return nullptr;
    // /A may be a reference or a dictionary in place; resolving covers both. The member keeps the
    // resolved object owned after the return, so the raw pointer stays usable until the next call
    // replaces it.
    held = model.resolve(*a);
    return held->as_dictionary();
  }
  cos::ObjectPtr held;
};

TEST_F(FormActionToolsTest, ActionsAreListedPerTrigger) {
  // /A is the mouse_up action, while /AA holds the others by key: /E is mouse_enter and /X is
  // mouse_exit. The backslashes belong to the PDF string syntax and are gone from the listed
  // script.
  const std::uint64_t id =
      open("form.pdf", action_form_document("/A << /S /JavaScript /JS (app.alert\\(1\\)) >> "
                                     "/AA << /E << /S /URI /URI (https://example.org) >> "
                                     "/X << /S /Launch /F (run.exe) >> >>"));
  // A kind of action without a key of its own is listed under "other" with its PDF name, as Launch
  // is here. The order of the array counts in this comparison, the order of the keys in an object
  // does not.
  EXPECT_EQ(call_json(session, "form_actions", {{"doc", id}, {"field", "b"}}),
            json({{"actions",
                   {{{"javascript", "app.alert(1)"}, {"trigger", "mouse_up"}},
                    {{"trigger", "mouse_enter"}, {"url", "https://example.org"}},
                    {{"other", "Launch"}, {"trigger", "mouse_exit"}}}},
                  {"field", "b"}}));
  // A field without actions has none; a name no field has is refused (see
  // RefusalsChangeNothing).
  EXPECT_EQ(call_json(session, "form_actions", {{"doc", id}, {"field", "t"}}),
            json({{"actions", json::array()}, {"field", "t"}}));
}

TEST_F(FormActionToolsTest, EachItemBecomesOneAction) {
  struct Case {
    json item;
    json listed;
  };
  // An item may hold several keys, but one action comes out. A value of the wrong type is passed
  // over, so the number under javascript leaves url to be used; menu goes before page, and show
  // before hide. For reset and hide a value that is not a list becomes an empty list, and elements
  // that are not strings drop out: "a", 1, "b" gives "a", "b".
  const Case cases[] = {
      {{{"trigger", "on_focus"}, {"javascript", 5}, {"url", "x"}}, {{"trigger", "on_focus"}, {"url", "x"}}},
      {{{"trigger", "mouse_up"}, {"reset", "all"}}, {{"reset", json::array()}, {"trigger", "mouse_up"}}},
      {{{"trigger", "mouse_up"}, {"reset", {"a", 1, "b"}}}, {{"reset", {"a", "b"}}, {"trigger", "mouse_up"}}},
      {{{"trigger", "mouse_down"}, {"page", 1}}, {{"page", 1}, {"trigger", "mouse_down"}}},
      {{{"trigger", "mouse_down"}, {"page", 2}}, {{"page", 2}, {"trigger", "mouse_down"}}},
      {{{"trigger", "mouse_exit"}, {"menu", "Print"}, {"page", 1}},
       {{"menu", "Print"}, {"trigger", "mouse_exit"}}},
      {{{"trigger", "on_blur"}, {"show", {"t"}}, {"hide", {"b"}}}, {{"show", {"t"}}, {"trigger", "on_blur"}}},
      {{{"trigger", "on_blur"}, {"hide", nullptr}}, {{"hide", json::array()}, {"trigger", "on_blur"}}},
      {{{"trigger", "mouse_enter"}, {"submit", "https://example.org/in"}},
       {{"submit", "https://example.org/in"}, {"trigger", "mouse_enter"}}},
  };
  // The cases share one document, and each call leaves only its own action. The on_focus action of
  // the first case is gone from the answer of the second, which sets mouse_up.
  const std::uint64_t id = open("form.pdf", action_form_document(""));
  for (const Case& c : cases) {
    const json answer =
        call_json(session, "form_set_actions", {{"doc", id}, {"field", "b"}, {"actions", {c.item}}});
    EXPECT_EQ(answer, json({{"actions", {c.listed}}, {"field", "b"}})) << c.item.dump();
  }
  EXPECT_EQ(undo_label(id), "Change field properties");

  // The answer of form_actions goes back unchanged; several triggers at once.
  const json list = {{{"javascript", "go()"}, {"trigger", "mouse_up"}},
                     {{"page", 2}, {"trigger", "on_focus"}}};
  EXPECT_EQ(
      call_json(session, "form_set_actions", {{"doc", id}, {"field", "b"}, {"actions", list}})["actions"],
      list);
  // What the listing answers must be accepted as input as it is, so a caller can read the list,
  // change one entry and send it all back.
  const json read = call_json(session, "form_actions", {{"doc", id}, {"field", "b"}});
  EXPECT_EQ(
      call_json(session, "form_set_actions", {{"doc", id}, {"field", "b"}, {"actions", read["actions"]}}),
      read);

  EXPECT_EQ(call_json(session, "form_set_actions", {{"doc", id}, {"field", "b"}, {"actions", json::array()}}),
            json({{"actions", json::array()}, {"field", "b"}}));
  // The empty answer is not enough: the key itself must be gone from the widget, not left with an
  // empty action.
  EXPECT_FALSE(session.find(id)->object_model->get_object(4, 0)->as_dictionary()->contains("A"));
}

TEST_F(FormActionToolsTest, AReplacedActionKeepsItsChainAndFlags) {
  // The submission is 7 0 R and leads on to 8 0 R through /Next, so the test can tell whether an
  // edit of the first action loses the second.
  const std::uint64_t id = open(
      "form.pdf", action_form_document("/A 7 0 R", {"<< /S /SubmitForm /F (https://old) /Flags 12 /Next 8 0 R >>",
                                             "<< /S /Named /N /Print >>"}));
  const json answer = call_json(
      session, "form_set_actions",
      {{"doc", id}, {"field", "b"}, {"actions", {{{"trigger", "mouse_up"}, {"submit", "https://new"}}}}});
  EXPECT_EQ(answer["actions"], json({{{"submit", "https://new"}, {"trigger", "mouse_up"}}}));
  const cos::Dictionary* action = mouse_up(id);
  ASSERT_NE(action, nullptr);
  // A submission replaced by a submission keeps the flags of the old one, although the item says
  // nothing about them.
  EXPECT_EQ(action->get_integer("Flags"), 12);
  EXPECT_EQ(action->get_reference("Next"), (cos::ObjectId{8, 0}));

  // A script in place of the submission keeps the chain, not the flags.
  call_json(session, "form_set_actions",
            {{"doc", id}, {"field", "b"}, {"actions", {{{"trigger", "mouse_up"}, {"javascript", "x()"}}}}});
  // Fetched again, because the earlier pointer belonged to an object that the fixture may no
  // longer hold.
  action = mouse_up(id);
  ASSERT_NE(action, nullptr);
  EXPECT_FALSE(action->contains("Flags"));
  EXPECT_EQ(action->get_reference("Next"), (cos::ObjectId{8, 0}));
}

TEST_F(FormActionToolsTest, RefusalsChangeNothing) {
  const std::uint64_t id = open("form.pdf", action_form_document("/A << /S /Named /N /Print >>"));
  struct Case {
    json arguments;
    std::string message;
  };
  // This item has a valid trigger and no usable action. It appears below with a valid and with an
  // unknown document, to show which of the two checks comes first.
  const json bad_item = {{"trigger", "mouse_up"}, {"page", -2}};
  // The order of checks shows in the messages. A bad item is reported even for document 99, so the
  // items are read before the document is looked for; with an empty list the same id gives the
  // missing document. Page 3 has a valid form and can be refused only against the two pages of the
  // document. An item that is no object, such as 7, reads as one with an empty trigger.
  const Case cases[] = {
      {{{"doc", id}, {"field", "b"}, {"actions", "x"}}, "actions must be an array"},
      {{{"doc", id}, {"field", "b"}, {"actions", {{{"trigger", "blur"}, {"javascript", "x"}}}}},
       "unknown trigger \"blur\""},
      {{{"doc", id}, {"field", "b"}, {"actions", {{{"javascript", "x"}}}}}, "unknown trigger \"\""},
      {{{"doc", id}, {"field", "b"}, {"actions", {7}}}, "unknown trigger \"\""},
      {{{"doc", id}, {"field", "b"}, {"actions", {bad_item}}},
       "mouse_up: give one action (javascript, url, reset, menu, page, show, hide or submit)"},
      // Page 0 names no page: refused, never taken for the first page.
      {{{"doc", id}, {"field", "b"}, {"actions", {{{"trigger", "mouse_up"}, {"page", 0}}}}},
       "mouse_up: give one action (javascript, url, reset, menu, page, show, hide or submit)"},
      {{{"doc", 99}, {"field", "b"}, {"actions", {bad_item}}},
       "mouse_up: give one action (javascript, url, reset, menu, page, show, hide or submit)"},
      {{{"doc", id}, {"field", 3}, {"actions", json::array()}}, "field must be a string"},
      {{{"doc", 99}, {"field", "b"}, {"actions", json::array()}},
       "no open document with id 99 (see doc_list)"},
      {{{"doc", id}, {"field", "nobody"}, {"actions", json::array()}}, "there is no field named \"nobody\""},
      {{{"doc", id}, {"field", "b"}, {"actions", {{{"trigger", "mouse_up"}, {"page", 3}}}}},
       "the document has no page 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_error(session, "form_set_actions", c.arguments), c.message) << c.arguments.dump();
  }
  // Listing refuses a name no field has as setting does, rather than
  // answering no actions.
  EXPECT_EQ(call_error(session, "form_actions", {{"doc", id}, {"field", "nobody"}}),
            "there is no field named \"nobody\"");
  // A trailing period does not fall back to the field "b": the whole name has to match.
  EXPECT_EQ(call_error(session, "form_actions", {{"doc", id}, {"field", "b."}}),
            "there is no field named \"b.\"");
  // No label means that none of the refused calls left an undo step, and the listing below still
  // shows the action that the document was opened with.
  EXPECT_TRUE(undo_label(id).is_null());
  EXPECT_EQ(call_json(session, "form_actions", {{"doc", id}, {"field", "b"}})["actions"],
            json({{{"menu", "Print"}, {"trigger", "mouse_up"}}}));
}

}  // namespace
}  // namespace vexa::automation
