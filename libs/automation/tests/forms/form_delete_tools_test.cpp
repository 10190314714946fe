/*
 * Exercises field deletion against a small generated PDF holding three fields and six widgets.
 * Each test opens that PDF in the session, calls tools by name with JSON arguments, and then reads
 * the session's form model or the saved bytes to see what really changed. The document and its
 * undo history live in the session, so within a test the later calls build on the state the
 * earlier ones left.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/form_tools.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// One page: a text field `secret` with a value, a text field `copies`
// shown twice, and a radio group Group1 of three buttons, the second on.
std::string delete_form() {
  // Closes the dictionary itself, so the body is bare keys and values. The fixed /P 3 0 R ties
  // each widget to the page, which must therefore stay the third object in the list below.
  const auto widget = [](std::string body) {
    return "<< /Type /Annot /Subtype /Widget /P 3 0 R " + body + " /DA (/Helv 10 Tf 0 g) >>";
  };
  // Only b starts on: its /AS names its own state, in step with the group's /V /b, while a and c
  // start at /Off.
  const auto button = [&](std::string_view state, std::string_view rect) {
    return widget("/Parent 6 0 R /Rect [" + std::string(rect) + "] /AS /" +
                  (state == "b" ? std::string("b") : std::string("Off")) + " /AP << /N << /" + std::string(state) +
                  " 10 0 R /Off 10 0 R >> >>");
  };
  // Objects are numbered by their place in this list, from 1: secret is 4, copies 5, Group1 6, the
  // buttons 7 to 9, their shared appearance 10, and the two widgets of copies 11 and 12. An object
  // inserted in the middle would shift the references to those after it.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 11 0 R 12 0 R 7 0 R 8 0 R 9 0 R] >>",
      widget("/FT /Tx /T (secret) /V (s3cret-value) /Rect [50 700 150 720]"),
      "<< /FT /Tx /T (copies) /V (shown twice) /Kids [11 0 R 12 0 R] >>",
      "<< /FT /Btn /Ff 32768 /T (Group1) /V /b /Kids [7 0 R 8 0 R 9 0 R] >>",
      button("a", "50 500 62 512"),
      button("b", "70 500 82 512"),
      button("c", "90 500 102 512"),
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),
      widget("/Parent 5 0 R /Rect [50 600 150 620]"),
      widget("/Parent 5 0 R /Rect [200 600 300 620]"),
  });
}

class FormDeleteToolsTest : public test_support::ToolSessionTest {
 protected:
  // Each field's name and widget count, in form order.
  std::vector<std::pair<std::string, std::size_t>> fields_of(std::uint64_t id) {
    // The id must belong to an open document that has a form, since both lookups are dereferenced
    // at once.
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto& field : session.find(id)->form()->fields) out.emplace_back(field.name, field.widgets.size());
    return out;
  }

  std::string saved(const std::string& path) {
    // A file that can't be opened gives an empty string, so a caller has to check for content
    // before concluding that something is absent. Binary mode keeps the PDF bytes as they are on
    // disk.
    std::ifstream in(folder.path() / path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

TEST_F(FormDeleteToolsTest, FieldsAndWidgetsAreDeletedAsOneUndoStep) {
  const std::uint64_t id = open("form.pdf", delete_form());
  using Fields = std::vector<std::pair<std::string, std::size_t>>;
  ASSERT_EQ(fields_of(id), (Fields{{"secret", 1}, {"copies", 2}, {"Group1", 3}}));

  // Widgets count from 1, so 2 is button b, and the group drops from three widgets to two.
  EXPECT_EQ(call_json(session, "form_delete_field", {{"doc", id}, {"field", "Group1"}, {"widget", 2}})["undo"],
            "Delete field");
  EXPECT_EQ(fields_of(id), (Fields{{"secret", 1}, {"copies", 2}, {"Group1", 2}}));
  // The button that was on went: the group has no choice left.
  const json listed = call_json(session, "form_fields", {{"doc", id}});
  EXPECT_TRUE(listed["fields"][2]["value"].is_null()) << listed["fields"][2].dump();

  call_json(session, "form_delete_field", {{"doc", id}, {"field", "copies"}, {"widget", 1}});
  EXPECT_EQ(fields_of(id), (Fields{{"secret", 1}, {"copies", 1}, {"Group1", 2}}));
  // A null widget counts as none given and takes the whole field, just as leaving the key out does
  // for secret in the next call.
  call_json(session, "form_delete_field", {{"doc", id}, {"field", "copies"}, {"widget", nullptr}});
  call_json(session, "form_delete_field", {{"doc", id}, {"field", "secret"}});
  EXPECT_EQ(fields_of(id), (Fields{{"Group1", 2}}));

  // One undo takes back the last deletion alone: secret returns to its place ahead of Group1,
  // while copies stays deleted.
  ASSERT_EQ(call_error(session, "edit_undo", {{"doc", id}}), "ok");
  EXPECT_EQ(fields_of(id), (Fields{{"secret", 1}, {"Group1", 2}}));
}

TEST_F(FormDeleteToolsTest, RefusalsComeBeforeAnyChange) {
  const std::uint64_t id = open("form.pdf", delete_form());
  // Whole numbers outside 1 to 3 get the range message; a string or a fraction is refused for its
  // type instead.
  const std::vector<std::pair<json, std::string>> cases{
      {{{"field", "nobody"}}, "there is no field named \"nobody\" (see form_fields)"},
      {{{"field", "Group1"}, {"widget", 0}}, "widget must be 1 to 3: Group1 has 3"},
      {{{"field", "Group1"}, {"widget", 4}}, "widget must be 1 to 3: Group1 has 3"},
      {{{"field", "Group1"}, {"widget", -1}}, "widget must be 1 to 3: Group1 has 3"},
      {{{"field", "Group1"}, {"widget", "2"}}, "widget must be an integer"},
      {{{"field", "Group1"}, {"widget", 1.5}}, "widget must be an integer"},
      {{{"field", 3}}, "field must be a string"},
  };
  for (const auto& [extra, message] : cases) {
    json args = extra;
    args["doc"] = id;
    const std::string error = call_error(session, "form_delete_field", args);
    // The message is searched for within the error, so text around it does not matter.
    EXPECT_NE(error.find(message), std::string::npos) << args.dump() << ": " << error;
  }
  // No label means no undo step was recorded by any of the refused calls.
  EXPECT_TRUE(undo_label(id).is_null());
  EXPECT_EQ(fields_of(id).size(), 3u);
}

// A deleted field's value is gone from the saved file, also from the
// revision it was read from: the document is written whole.
TEST_F(FormDeleteToolsTest, ADeletedValueLeavesNoTraceInTheSavedFile) {
  const std::uint64_t id = open("form.pdf", delete_form());
  // The value must be readable in the raw file beforehand, or its absence later would prove
  // nothing.
  ASSERT_NE(saved("form.pdf").find("s3cret-value"), std::string::npos);
  call_json(session, "form_delete_field", {{"doc", id}, {"field", "secret"}});
  ASSERT_EQ(call_error(session, "doc_save", {{"doc", id}}), "ok");
  const std::string bytes = saved("form.pdf");
  // An empty string holds no value either, so a failed read would pass the next check.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("s3cret-value"), std::string::npos);

  // Opening the saved bytes again shows that the rewritten file is still a readable form with its
  // two other fields.
  const std::uint64_t reopened = open("copy.pdf", bytes);
  std::vector<std::string> names;
  for (const auto& field : session.find(reopened)->form()->fields) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"copies", "Group1"}));
}

}  // namespace
}  // namespace vexa::automation
