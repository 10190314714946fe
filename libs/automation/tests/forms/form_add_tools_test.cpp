/*
 * Adds form fields and whole tables of fields through the tool session and checks the outcome
 * twice: as the form_fields tool lists it, with rectangles measured from the top left of the shown
 * page, and as the form model stores it, in PDF user space from the bottom left. The tests lean on
 * what the sample form already holds, since its names Table1 and Size decide which automatic names
 * are free and which given names collide. Refused calls must leave both the list of fields and the
 * undo label as they were.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/field_args.hpp"
#include "automation/forms/form_tools.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Two pages of 612 x 792 points, the second turned a quarter; a text
// field "Table1" and a radio group "Size" of one button on the first.
std::string two_page_form() {
  // The group is 6 0 R and its button 7 0 R, whose state is named S. /Fields lists the text field
  // first, so tests that use index 1 of the model's fields mean the group.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Table1) /Rect [10 10 110 30] /P 3 0 R >>",
      "<< /FT /Btn /Ff 49152 /T (Size) /Kids [7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [10 50 30 70] /P 3 0 R /AS /Off "
      "/AP << /N << /S 8 0 R /Off 8 0 R >> >> >>",
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]"),
  });
}

class FormAddToolsTest : public test_support::ToolSessionTest {
 protected:
  // The listed fields of the document by name.
  json field(std::uint64_t id, std::string_view name) {
    // Listed anew on each call, so the result is current. The answer needs a variable of its own:
    // the loop walks a reference into it, which would dangle if the answer were a temporary.
    const json listed = call_json(session, "form_fields", {{"doc", id}});
    for (const json& f : listed.at("fields")) {
      if (f.at("name").get<std::string>() == name) return f;
    }
    // No such field gives a JSON null, which then fails the caller's comparison.
    return nullptr;
  }
  std::vector<std::string> names(std::uint64_t id) {
    // In the order of the listing, so a comparison with this result also notices fields that
    // changed places.
    std::vector<std::string> out;
    const json listed = call_json(session, "form_fields", {{"doc", id}});
    for (const json& f : listed.at("fields")) out.push_back(f.at("name"));
    return out;
  }
};

TEST_F(FormAddToolsTest, AFieldIsAddedAtTheRectangleOfTheShownPage) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  const json answer = call_json(session, "form_add_field",
                                {{"doc", id}, {"page", 1}, {"type", "text"}, {"rect", {50, 100, 250, 120}}});
  // No name was given, so the type's own name with the first free number is used.
  EXPECT_EQ(answer["field"], "Text1") << answer.dump();
  EXPECT_EQ(answer["undo"], "Add field");
  const json text = field(id, "Text1");
  EXPECT_EQ(text["rect"], json({50, 100, 250, 120})) << text.dump();
  const auto& fields = session.find(id)->form()->fields;
  // The stored rectangle counts from the bottom of the 792 point page: 792 - 120 = 672 for the
  // lower edge and 792 - 100 = 692 for the upper one. The x values stay the same.
  EXPECT_EQ(fields.back().widgets.at(0).rect, (std::array<double, 4>{50, 672, 250, 692}));

  // On the page turned a quarter the shown top-left corner is the box's
  // lower-left one, and the shown x runs up the box.
  const json turned =
      call_json(session, "form_add_field",
                {{"doc", id}, {"page", 2}, {"type", "checkbox"}, {"rect", {0, 0, 20, 30}}, {"name", "c"}});
  EXPECT_EQ(turned["field"], "c");
  // The shown height of 30 becomes the width in user space and the shown width of 20 the height,
  // so 0, 0, 20, 30 is stored as 0, 0, 30, 20.
  EXPECT_EQ(session.find(id)->form()->fields.back().widgets.at(0).rect,
            (std::array<double, 4>{0, 0, 30, 20}));
}

// The smallest field, 4 points a side, is taken wherever it is drawn, and
// whole-point corners stay whole in the page's user space.
TEST_F(FormAddToolsTest, AFieldOfTheLeastSizeIsTakenAtWholePoints) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  // For the first case 792 - 14 = 778 and 792 - 10 = 782. The last case has corners that binary
  // numbers cannot hold exactly, so its side may come out a hair under 4 and must still be taken.
  const std::pair<json, std::array<double, 4>> cases[] = {
      {json{10, 10, 14, 14}, {10, 778, 14, 782}},
      {json{301, 505, 305, 509}, {301, 283, 305, 287}},
      {json{0.1, 0.1, 4.1, 4.1}, {0.1f, 787.9f, 4.1f, 791.9f}},
  };
  for (const auto& [rect, user] : cases) {
    const json answer =
        call_json(session, "form_add_field", {{"doc", id}, {"page", 1}, {"type", "checkbox"}, {"rect", rect}});
    ASSERT_TRUE(answer.contains("field")) << rect.dump() << " " << answer.dump();
    const auto& added = session.find(id)->form()->fields.back().widgets.at(0).rect;
    // Corners with fractions are compared with a small tolerance, as they pass through single
    // precision.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(added[i], user[i], 1e-4) << rect.dump();
    // Whole corners have to match exactly; the tolerance above would let a small drift through.
    if (rect[0].is_number_integer()) EXPECT_EQ(added, user) << rect.dump();
  }
}

TEST_F(FormAddToolsTest, EachTypeReadsItsOwnOptions) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  struct Case {
    json args;
    std::string name;
    std::string kind;  // as form_fields lists it
  };
  // All cases add to one document, so the numbers count on: the second date field becomes Date2. A
  // date is listed as text and an image as a button, because those are the kinds of field they are
  // stored as.
  const std::vector<Case> cases = {
      {{{"type", "text"}, {"multiline", true}}, "Text1", "text"},
      {{{"type", "date"}}, "Date1", "text"},
      {{{"type", "list"}, {"options", {"a", "b"}}, {"multi_select", true}}, "List Box1", "list"},
      {{{"type", "combo"}, {"options", {"x"}}, {"editable", true}}, "Dropdown1", "combo"},
      {{{"type", "radio"}, {"export", "L"}}, "Group1", "radio"},
      {{{"type", "button"}, {"caption", "Send"}}, "Button1", "button"},
      {{{"type", "image"}}, "Image1", "button"},
      {{{"type", "checkbox"}}, "Check Box1", "checkbox"},
      {{{"type", "signature"}}, "Signature1", "signature"},
      // Options of another type are not read, whatever their value.
      {{{"type", "date"}, {"options", 5}, {"multiline", "no"}}, "Date2", "text"},
  };
  double y = 100;
  for (const Case& c : cases) {
    json args = c.args;
    args["doc"] = id;
    args["page"] = 1;
    // Each field is 20 points high and the next starts 30 lower, so the ten fields run from 100
    // down to 390 without touching and stay on the page.
    args["rect"] = {300, y, 400, y + 20};
    y += 30;
    const json answer = call_json(session, "form_add_field", args);
    EXPECT_EQ(answer["field"], c.name) << args.dump();
    EXPECT_EQ(field(id, c.name)["type"], c.kind) << c.name;
  }
  // Taken after the last field is added, so that it shows the final form.
  const auto& fields = session.find(id)->form()->fields;
  // The name must be in the list, because the result is dereferenced at once. What comes back is a
  // copy of the field.
  const auto find = [&](std::string_view name) {
    return *std::ranges::find(fields, name, &vexa::forms::Field::name);
  };
  // Masked, so that other flags of the field do not matter here.
  EXPECT_EQ(find("Text1").flags & vexa::forms::flag::Multiline, vexa::forms::flag::Multiline);
  EXPECT_EQ(find("List Box1").options.size(), 2u);
  EXPECT_EQ(find("Dropdown1").flags & vexa::forms::flag::Edit, vexa::forms::flag::Edit);
  // The export value ends up as the name of the button's on state.
  EXPECT_EQ(find("Group1").widgets.at(0).on_state, "L");
  EXPECT_EQ(find("Button1").widgets.at(0).caption, "Send");
}

TEST_F(FormAddToolsTest, ARadioButtonJoiningAGroupAnswersTheGroup) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  const json joined = call_json(
      session, "form_add_field",
      {{"doc", id}, {"page", 1}, {"type", "radio"}, {"group", "Size"}, {"rect", {50, 300, 70, 320}}});
  // The new button gets no field of its own, so the answer names the group it joined.
  EXPECT_EQ(joined["field"], "Size") << joined.dump();
  EXPECT_EQ(session.find(id)->form()->fields.at(1).widgets.size(), 2u);
  // The group's first button uses S, so Choice1 is still free and is taken for a button that gives
  // no export value.
  EXPECT_EQ(session.find(id)->form()->fields.at(1).widgets.at(1).on_state, "Choice1");
  // A further button without an export value does not share that one.
  call_json(session, "form_add_field",
            {{"doc", id}, {"page", 1}, {"type", "radio"}, {"group", "Size"}, {"rect", {50, 330, 70, 350}}});
  EXPECT_EQ(session.find(id)->form()->fields.at(1).widgets.at(2).on_state, "Choice2");
}

TEST_F(FormAddToolsTest, ArgumentsAreCheckedBeforeTheDocumentChanges) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  struct Case {
    json args;
    std::string error;
  };
  // A side under one point is an empty rectangle: 10 to 10.5 and 10 to 10.9 both stop there. A
  // side of 3 points passes that check and is refused later for being under the least size. Type
  // names are matched with their case, so "Text" is unknown.
  const std::vector<Case> cases = {
      {{{"type", "text"}, {"rect", {10, 10, 10.5, 40}}}, "rect is empty"},
      {{{"type", "text"}, {"rect", {10, 10, 40, 10.9}}}, "rect is empty"},
      {{{"type", "Text"}, {"rect", {10, 10, 50, 40}}}, "unknown field type \"Text\""},
      {{{"type", "text"}, {"rect", {10, 10, 50}}}, "rect must be 4 numbers"},
      {{{"type", "text"}, {"rect", {{"x", 1}}}}, "rect must be 4 numbers"},
      {{{"type", "text"}}, "missing argument rect"},
      {{{"type", "list"}, {"options", {1, 2}}, {"rect", {10, 10, 50, 40}}},
       "options must be an array of strings"},
      {{{"type", "text"}, {"page", 3}, {"rect", {10, 10, 50, 40}}},
       "page 3 is out of range: the document has 2 pages"},
      // The engine's refusals come back as the call's failure.
      {{{"type", "text"}, {"rect", {10, 10, 13, 40}}}, "the field is too small"},
      {{{"type", "radio"}, {"export", "Off"}, {"rect", {10, 10, 50, 40}}},
       "a radio button needs an export value other than Off"},
      {{{"type", "text"}, {"name", "Size"}, {"rect", {10, 10, 50, 40}}},
       "a field named \"Size\" already exists"},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["doc"] = id;
    // Most cases are about something other than the page, so they get a valid one; only the out of
    // range case brings its own.
    if (!args.contains("page")) args["page"] = 1;
    const std::string error = call_error(session, "form_add_field", args);
    // Part of the message is enough, as the engine's refusals may come with more text around them.
    EXPECT_NE(error.find(c.error), std::string::npos) << args.dump() << ": " << error;
  }
  // Checked once after the loop, which covers all the refusals together: no field was added and no
  // undo step was recorded.
  EXPECT_EQ(names(id), (std::vector<std::string>{"Table1", "Size"}));
  EXPECT_EQ(undo_label(id), nullptr);
  // Non-numbers among the elements are skipped.
  const json answer =
      call_json(session, "form_add_field",
                {{"doc", id}, {"page", 1}, {"type", "text"}, {"rect", {10, "x", 10, 50, 40}}});
  // Without the "x" four numbers are left, 10, 10, 50 and 40, which make a valid rectangle. The
  // name is still Text1, so the refused calls used up no number.
  EXPECT_EQ(answer["field"], "Text1") << answer.dump();
}

TEST(TableNames, TheFirstFreeTableNameSkipsNumberedTables) {
  struct Case {
    std::vector<std::string_view> names;
    std::string free;
  };
  // A number is taken when it follows "Table" directly and ends there or before a character such
  // as "_" or ".", so Table1_x takes 1 and Table2.a takes 2. Table12 does not take 1, nor does
  // Table01, and the case of the letters counts. The lowest gap wins: with only Table2 present the
  // answer is Table1. A number too long for an integer must not disturb the search.
  const Case cases[] = {
      {{}, "Table1"},
      {{"Table1"}, "Table2"},
      {{"Table1_x", "Table2.a", "Table3"}, "Table4"},
      {{"Table12", "Table01", "Tables", "table1", "Table"}, "Table1"},
      {{"Table2"}, "Table1"},
      {{"Table1", "Table99999999999999999999"}, "Table2"},
  };
  for (const Case& c : cases) EXPECT_EQ(forms::first_free_table_name(c.names), c.free);
}

TEST_F(FormAddToolsTest, ATableOfTextFieldsIsOneStep) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  const json answer = call_json(session, "form_add_field_table",
                                {{"doc", id}, {"page", 1}, {"rect", {100, 100, 300, 160}}, {"rows", 3}});
  // Table1 is a field of the document already, so the table becomes Table2 and its cells add the
  // row number.
  EXPECT_EQ(answer["fields"], json({"Table2_1", "Table2_2", "Table2_3"})) << answer.dump();
  EXPECT_EQ(answer["undo"], "Add text field table");
  // The area is 60 points high, so three rows without spacing get 20 each: 100 to 120, 120 to 140
  // and 140 to 160.
  EXPECT_EQ(field(id, "Table2_1")["rect"], json({100, 100, 300, 120}));
  EXPECT_EQ(field(id, "Table2_3")["rect"], json({100, 140, 300, 160}));

  const json columns = call_json(session, "form_add_field_table",
                                 {{"doc", id},
                                  {"page", 1},
                                  {"rect", {100, 300, 400, 320}},
                                  {"rows", 1},
                                  {"names", {"a", "b{col}", "c#"}},
                                  {"widths", {1, 1, 1}},
                                  {"column_gap", 3},
                                  {"first_row", 7}});
  // The row number 7 takes the place of "#", or goes at the end where there is none: "c#" gives c7
  // and "a" gives a7. "{col}" becomes the column number, so "b{col}" turns into b2 and then b27.
  EXPECT_EQ(columns["fields"], json({"a7", "b27", "c7"})) << columns.dump();
  // Two gaps of 3 leave 294 of the 300 points, and equal widths make that 98 a column. The second
  // one starts at 100 + 98 + 3 = 201 and ends at 299.
  EXPECT_EQ(field(id, "b27")["rect"], json({201, 300, 299, 320}));
  const json defaulted =
      call_json(session, "form_add_field_table",
                {{"doc", id}, {"page", 1}, {"rect", {100, 400, 400, 420}}, {"rows", 1}, {"columns", 3}});
  // Without names the first column carries the table's name alone, and the later ones add c2 and
  // c3. Table2 is in use by the cells of the first table, hence Table3.
  EXPECT_EQ(defaulted["fields"], json({"Table3_1", "Table3_c2_1", "Table3_c3_1"})) << defaulted.dump();

  // One undo for each of the three tables brings back the original fields, so no table was
  // recorded as several steps.
  ASSERT_TRUE(session.undo(id));
  ASSERT_TRUE(session.undo(id));
  ASSERT_TRUE(session.undo(id));
  EXPECT_EQ(names(id), (std::vector<std::string>{"Table1", "Size"}));
}

TEST_F(FormAddToolsTest, ATableIsRefusedWhole) {
  const std::uint64_t id = open("form.pdf", two_page_form());
  const std::string columns_message = "a table has 1 to 50 columns";
  const std::string agree = "columns, names and widths must agree on the number of columns";
  struct Case {
    json args;
    std::string error;
  };
  // Unlike the rectangle of a single field, widths and names are not filtered: one element of the
  // wrong type refuses the list. Names are checked as they would finally read, with the row number
  // added, so "Table" collides with the existing Table1 and two columns "x" would both give x1.
  // Ten rows in 20 points leave 2 points each, which is too short.
  const std::vector<Case> cases = {
      {{{"columns", 3}, {"names", {"a", "b"}}}, agree},
      {{{"names", {"a", "b"}}, {"widths", {1, 2, 3}}}, agree},
      {{{"columns", -2}, {"names", json::array()}}, columns_message},
      {{{"widths", {1, "x"}}}, "widths must be an array of numbers"},
      {{{"names", {1}}}, "names must be an array of strings"},
      {{{"rect", {0, 0, 100, 20, 5}}}, "rect must be 4 numbers"},
      {{{"rect", {{"x", 0}}}}, "rect must be 4 numbers"},
      {{{"rect", {100, 100, 300, 120}}, {"rows", 10}},
       "the rows are too short: make the area taller, or use fewer rows or less row spacing"},
      {{{"names", {"a.b"}}}, "field names can't contain a period: \"a.b1\""},
      {{{"names", {"Table"}}}, "a field named \"Table1\" already exists"},
      {{{"names", {"Size"}}, {"first_row", -1}}, "the first row number can be at most 99999"},
      {{{"names", {"x", "x"}}}, "two cells would both be named \"x1\""},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["doc"] = id;
    args["page"] = 1;
    // The defaults describe a table that would be accepted, so that what a case sets itself is the
    // sole reason for its refusal.
    if (!args.contains("rect")) args["rect"] = {100, 100, 300, 160};
    if (!args.contains("rows")) args["rows"] = 1;
    const std::string error = call_error(session, "form_add_field_table", args);
    EXPECT_NE(error.find(c.error), std::string::npos) << args.dump() << ": " << error;
  }
  // A table refused for one of its cells must not leave the other cells behind.
  EXPECT_EQ(names(id), (std::vector<std::string>{"Table1", "Size"}));
  EXPECT_EQ(undo_label(id), nullptr);
}

}  // namespace
}  // namespace vexa::automation
