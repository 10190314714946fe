/*
 * Builds small form PDFs in memory and checks how typed passwords are found in the form data,
 * reset to their defaults and protected from a partial reset. Each test opens a document, reads
 * the list of password values or clears it, then looks at the document again to see what changed.
 * A listed entry carries the value to write back, not the text that was typed. The last test
 * leaves PDFs aside and compares hand-made entries with a data tree.
 */
#include "xfa/data/write/passwords.hpp"

#include <gtest/gtest.h>

#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/messages.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::form_pdf;
using testing::open_pdf;

// Joins path and value with an equals sign so one string checks both. The value is the default
// that replaces the password, which is why a typed "secret" shows up as
// "form1[0].row[0].pin[0]=0000".
std::vector<std::string> listed_paths(const cos::Document& document) {
  std::vector<std::string> names;
  for (const auto& value : password_values(document)) names.push_back(value.name + "=" + value.value);
  return names;
}

TEST(PasswordsTest, ListsTypedPasswordsOfEveryInstance) {
  // Three rows in the data, though the row's initial count is 1; the second
  // holds the default and the third nothing.
  const cos::Document document = open_pdf(form_pdf(
      "<form1><row><pin>secret</pin></row><row><pin>0000</pin></row><row><pin/></row><row><pin>x</pin></row>"
      "</form1>"));
  // Skipped rows still count towards the index, so the "x" in the fourth row is reported as
  // row[3].
  EXPECT_EQ(listed_paths(document),
            (std::vector<std::string>{"form1[0].row[0].pin[0]=0000", "form1[0].row[3].pin[0]=0000"}));
  EXPECT_TRUE(has_password_values(document));
  // No node for the password: nothing.
  EXPECT_FALSE(has_password_values(open_pdf(form_pdf("<form1><name>a</name></form1>"))));
}

TEST(PasswordsTest, WalksASubformOnceWhenItCannotRepeat) {
  const std::string once = testing::kFormTemplate;
  std::string fixed = once;
  // The 17 is the length of the searched text. Should the fixture's template stop containing it,
  // find gives npos and replace throws std::out_of_range, so the test cannot pass on an unchanged
  // template.
  fixed.replace(fixed.find("<occur max=\"-1\"/>"), 17, "<occur max=\"1\"/>");
  const std::string data = "<form1><row><pin>a</pin></row><row><pin>b</pin></row></form1>";
  // The AcroForm's own pin field names row[0]; row[1] is found only by the
  // template walk of a repeatable row.
  EXPECT_EQ(listed_paths(open_pdf(form_pdf(data, once))),
            (std::vector<std::string>{"form1[0].row[0].pin[0]=0000", "form1[0].row[1].pin[0]=0000"}));
  // With a maximum of 1 the row is visited once, and the "b" in row[1] is not listed.
  EXPECT_EQ(listed_paths(open_pdf(form_pdf(data, fixed))),
            (std::vector<std::string>{"form1[0].row[0].pin[0]=0000"}));
}

TEST(PasswordsTest, FindsPasswordsInExclusionGroupsOnlyThroughTheAcroForm) {
  // No template that reads: the AcroForm's password field alone, with an
  // empty default and its SVSom split into segments.
  const std::string data = "<form1><row><pin>secret</pin></row></form1>";
  EXPECT_EQ(listed_paths(open_pdf(form_pdf(data, "<template/>"))),
            (std::vector<std::string>{"form1[0].row[0].pin[0]="}));
  const std::string grouped =
      "<template><subform name=\"form1\"><exclGroup name=\"g\"><field name=\"p\"><ui><passwordEdit/></ui>"
      "</field></exclGroup><subform name=\"row\"><field name=\"pin\"/></subform></subform></template>";
  // The template walk does not report the password inside the group, and this template's pin has
  // no passwordEdit. What remains is the AcroForm's own pin, listed with its empty default.
  EXPECT_EQ(listed_paths(open_pdf(
                form_pdf("<form1><g><p>hidden</p></g><row><pin>secret</pin></row></form1>", grouped))),
            (std::vector<std::string>{"form1[0].row[0].pin[0]="}));
}

TEST(PasswordsTest, ClearsPasswordsInPlace) {
  cos::Document document = open_pdf(form_pdf("<form1><row><pin>secret</pin></row><name>kept</name></form1>"));
  // Clearing must rewrite the existing datasets stream; comparing the id before and after shows
  // that no new object took its place.
  const auto packet = datasets_stream_id(document);
  ASSERT_TRUE(clear_passwords(document));
  EXPECT_FALSE(has_password_values(document));
  EXPECT_EQ(datasets_stream_id(document), packet);
  // Comparing the whole packet also proves that the neighbouring name element and the markup stay
  // as they were.
  EXPECT_EQ(read_datasets_text(document).value(),
            testing::datasets_packet("<form1><row><pin>0000</pin></row><name>kept</name></form1>"));
  // Nothing to clear: nothing touched.
  const auto before = document.snapshot();
  EXPECT_TRUE(clear_passwords(document));
  EXPECT_TRUE(document.matches_snapshot(before));
}

TEST(PasswordsTest, FailsWhenThePasswordCannotBeCleared) {
  // A pin holding a child element has structured content, so its text cannot simply be replaced.
  // The error ends with the path of the node that stopped the work.
  cos::Document document = open_pdf(form_pdf("<form1><row><pin>secret<b>x</b></pin></row></form1>"));
  auto cleared = clear_passwords(document);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(
      cleared.error().fmt(),
      fmt::format("the XFA template could not be read: {}: form1[0].row[0].pin[0]", msg::kStructuredContent));
  EXPECT_TRUE(has_password_values(document));
}

TEST(PasswordsTest, SeesNoDatasetsWithoutAStream) {
  // The XFA array pairs names with streams, and here the name datasets has no stream after it. The
  // field carries 8192, the PDF password flag, yet without data there is no value to report.
  const cos::Document document = open_pdf(::vexa::testing::make_pdf(
      {"<< /Type /Catalog /AcroForm 2 0 R >>", "<< /XFA [(template) 3 0 R (datasets)] /Fields [4 0 R] >>",
       ::vexa::testing::stream(testing::kFormTemplate),
       "<< /FT /Tx /Ff 8192 /T (pin) /SVSom (form1[0].row[0].pin[0]) >>"}));
  EXPECT_FALSE(has_password_values(document));
}

TEST(PasswordsTest, KeepsValuesThatDifferFromTheirEntries) {
  // Only "a" differs, "1" against an empty entry. The entry "d" has no node in the tree, and a
  // missing node counts as equal to an empty value.
  const DataTree data{"data", "", {DataNode{"a", "1", {}}, DataNode{"b", "", {}}, DataNode{"c", "same", {}}}};
  const std::vector<FieldValue> entries = {{"a", {{"a", 0}}, "", false},
                                           {"b", {{"b", 0}}, "", false},
                                           {"c", {{"c", 0}}, "same", false},
                                           {"d", {{"d", 0}}, "", false}};
  const auto kept = differing_values(entries, data);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "a");
  // An empty parent adds no leading dot, and a child without a name returns the parent's path
  // unchanged, dropping the index 3.
  EXPECT_EQ(child_path("", "a", 2), "a[2]");
  EXPECT_EQ(child_path("f[0]", "a", 0), "f[0].a[0]");
  EXPECT_EQ(child_path("f[0]", std::nullopt, 3), "f[0]");
}

}  // namespace
}  // namespace vexa::xfa::data
