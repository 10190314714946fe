// Making an XFA form an ordinary one through the session: the XFA goes, the
// fields stay, what was lost is told, the next save rewrites the whole file
// and a signed document is refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "forms/fields/read.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::engine {
namespace {

// The two field names under form1 are what the `/SVSom` paths `form1[0].name[0]` and
// `form1[0].agree[0]` of the PDF fields refer to. Renaming one here cuts the field from its data.
constexpr std::string_view kStaticTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">"
    "<field name=\"name\"/><field name=\"agree\"><ui><checkButton/></ui></field></subform></template>";

// The content is put in unescaped, so it has to be well-formed XML with form1 as its outer element
// to match the template.
std::string static_datasets(std::string_view content) {
  return fmt::format(
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>{}</xfa:data>"
      "</xfa:datasets>",
      content);
}

// A static XFA form: 1 catalog, 2 pages, 3 page, 4 AcroForm, 5 and 6 the
// template and datasets packets, 7 the text field name, 8 the check box
// agree (both merged with their widgets), 9 an appearance, 10 and 11 the
// packets that open and close the XDP.
std::string static_xfa_form(std::string_view data, const std::string& name_value = "(Ann)",
                        const std::string& acroform_extra = "", const std::string& catalog_extra = "") {
  // The three string parameters are pasted in as PDF syntax: a text value needs its own
  // parentheses, as in `(Ann)`, and the extras are whole key and value pairs. The place in this
  // list is the object number, so a new object belongs at the end. The check box pairs its data
  // values with its states through `/SVItems [(1) (0)]`: 1 is on, 0 is off.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R " + catalog_extra + ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R] >>",
      "<< /Fields [7 0 R 8 0 R] /XFA [(preamble) 10 0 R (template) 5 0 R (datasets) 6 0 R (postamble) 11 0 "
      "R] "
      "/DA (/Helv 0 Tf 0 g) " +
          acroform_extra + ">>",
      testing::stream(std::string(kStaticTemplate)),
      testing::stream(static_datasets(data)),
      "<< /FT /Tx /T (name) /V " + name_value +
          " /SVSom (form1[0].name[0]) /Type /Annot /Subtype /Widget /Rect [50 700 250 720] /P 3 0 R >>",
      "<< /FT /Btn /T (agree) /SVSom (form1[0].agree[0]) /SVItems [(1) (0)] /V /Off /AS /Off /Type /Annot "
      "/Subtype /Widget /Rect [50 650 70 670] /P 3 0 R /AP << /N << /1 9 0 R /Off 9 0 R >> >> >>",
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]"),
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// Copies by range, so zero bytes in the file do not end the text early.
std::string text_of(const SharedFile& file) { return std::string(file->begin(), file->end()); }

TEST(XfaToStatic, TakesTheXfaOutAndTellsWhatWasLost) {
  // Each part of the data leads to one outcome below. Bob and 1 differ from the fields' Ann and
  // Off, which makes the 2 fields that disagree, and `extra` has no field at all, which makes the
  // 1 value no field showed.
  test::SessionFixture f(
      static_xfa_form("<form1><name>Bob</name><agree>1</agree><extra>SecretValue</extra></form1>"));
  ASSERT_TRUE(xfa::has_xfa(*f.doc().object_model));
  // The opening took the data's values into the fields; values that the
  // data could not be read into are put back behind its back.
  cos::Document& opened = *f.doc().object_model;
  // Writes past the session, so it leaves no undo entry. The dictionary is copied and put back
  // whole, which keeps the keys not named. A failed assertion in here leaves only the lambda and
  // not the test.
  const auto put_back = [&](std::uint32_t number,
                            std::initializer_list<std::pair<const char*, cos::Object>> keys) {
    cos::Dictionary dict = *opened.get_object(number, 0)->as_dictionary();
    for (const auto& [key, value] : keys) dict.set(key, value);
    ASSERT_TRUE(opened.replace_object(number, 0, cos::Object::dictionary(std::move(dict))));
  };
  put_back(7, {{"V", cos::Object::string("Ann")}});
  // A check box holds its state twice, as value and as appearance state, so both are set to keep
  // the field consistent.
  put_back(8, {{"V", cos::Object::name("Off")}, {"AS", cos::Object::name("Off")}});
  auto applied = f.session.apply_edit(f.id, EditOp::ConvertXfaToStatic{});
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_EQ(f.session.undo_redo_label("edit.undo", f.id), "Undo Convert to a static form");

  const cos::Document& model = *f.doc().object_model;
  EXPECT_FALSE(xfa::has_xfa(model));
  const vexa::forms::Form form = vexa::forms::read_form(model);
  ASSERT_EQ(form.fields.size(), 2u);
  // The field keeps its own value; the data's Bob is not taken over by the conversion.
  EXPECT_EQ(form.fields[0].values, std::vector<std::string>{"Ann"});

  // The text field and the check box both disagree with the data.
  const std::vector<std::string> expected = {
      "XFA removed: The XFA was taken out of the form: its preamble, template, datasets, postamble packet(s) "
      "are gone from the "
      "saved file",
      "XFA removed: 1 value(s) the form's XFA data held that no field showed are gone with it",
      "XFA removed: 2 field(s) held a value other than the form's XFA data (data VEXA could not read into "
      "them); the data's version is gone",
  };
  // The whole list is compared, so the order counts too: the packets first, then the values
  // without a field, then the fields that disagreed.
  EXPECT_EQ(f.doc().last_edit_warnings, expected);

  // The save rewrites the file: the packets are in no revision of it.
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved) << saved.error().fmt();
  const std::string text = text_of(*saved);
  // An incremental save appends to the old file, and its bytes would begin with those saved
  // before. A file that does not begin with them was written anew.
  EXPECT_FALSE(text.starts_with(text_of(f.doc().saved_bytes)));
  std::size_t ends = 0;
  // Each revision of a PDF ends with its own `%%EOF`, so a single one means a single revision.
  // Each search starts one place after the last hit, or it would find the same one forever.
  for (std::size_t at = text.find("%%EOF"); at != std::string::npos; at = text.find("%%EOF", at + 1)) ++ends;
  EXPECT_EQ(ends, 1u);
  auto reopened = cos::Document::open(*saved);
  ASSERT_TRUE(reopened) << reopened.error().fmt();
  EXPECT_FALSE(xfa::has_xfa(*reopened));
  // Goes through the objects by number instead of following references from the catalog, so a
  // packet left in the file that nothing points to any more is found as well.
  for (const std::uint32_t number : reopened->object_numbers()) {
    const cos::ObjectPtr object = reopened->get_object(number, 0);
    if (const cos::Dictionary* dict = object->as_dictionary()) {
      EXPECT_FALSE(dict->contains("SVSom")) << number;
      EXPECT_FALSE(dict->contains("NeedsRendering")) << number;
    }
    const cos::Stream* stream = object->as_stream();
    if (stream == nullptr) continue;
    // Streams may be compressed, and a search of the raw file would then miss the text. Each one
    // is decoded before the search.
    auto data = stream->decode(1 << 20);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()).find("SecretValue"), std::string::npos) << number;
  }
  const vexa::forms::Form saved_form = vexa::forms::read_form(*reopened);
  ASSERT_EQ(saved_form.fields.size(), 2u);
  EXPECT_EQ(saved_form.fields[0].values, std::vector<std::string>{"Ann"});

  // The save wrote a file without XFA, but the edit can still be undone: the model gets its XFA
  // back.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_TRUE(xfa::has_xfa(*f.doc().object_model));
}

// The data matches the fields here: the name is Ann in both, and 0 is the second entry of
// `/SVItems`, the off value, like the box's `/Off`. The two counts are then zero, and a count of
// zero gives no line of its own; only the list of packets is left.
TEST(XfaToStatic, FieldsThatShowTheDataAreNotCounted) {
  test::SessionFixture f(static_xfa_form("<form1><name>Ann</name><agree>0</agree></form1>"));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ConvertXfaToStatic{}));
  EXPECT_EQ(
      f.doc().last_edit_warnings,
      std::vector<std::string>{"XFA removed: The XFA was taken out of the form: its preamble, template, "
                               "datasets, postamble packet(s) are gone from the saved file"});
}

TEST(XfaToStatic, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string what;
    std::string pdf;
    std::string message;
  };
  // `/DocMDP` under `/Perms` marks a certified document, and it is enough to refuse the conversion
  // although no signature field exists. The last case has usage rights beside it, which must not
  // hide the certification. The document without XFA is refused for a reason of its own, with
  // another message.
  const std::vector<Case> cases = {
      {"no XFA", testing::one_page(""), "this document is not an XFA form"},
      {"certified",
       static_xfa_form("<form1/>", "(Ann)", "", "/Perms << /DocMDP << /Type /Sig /Contents <00> >> >>"),
       "Convert to a static form isn't possible in a signed document: it would rewrite the file and "
       "invalidate the signatures"},
      {"usage rights and a certification",
       static_xfa_form("<form1/>", "(Ann)", "", "/Perms << /UR3 << /Type /Sig >> /DocMDP << /Type /Sig >> >>"),
       "Convert to a static form isn't possible in a signed document: it would rewrite the file and "
       "invalidate the signatures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SessionFixture f(c.pdf);
    // Taken after the opening, which may change the model itself, so only what the refused edit
    // does is measured.
    const cos::Snapshot before = f.doc().object_model->snapshot();
    auto applied = f.session.apply_edit(f.id, EditOp::ConvertXfaToStatic{});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().fmt(), c.message);
    // A refused edit must not leave an undo step behind, since undoing it would have nothing to
    // take back.
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_TRUE(f.doc().object_model->matches_snapshot(before));
  }
}

// Usage rights alone are no signature and do not block the conversion:
// they go with the XFA.
TEST(XfaToStatic, FormWithOnlyUsageRightsIsConverted) {
  test::SessionFixture f(
      static_xfa_form("<form1/>", "(Ann)", "/SigFlags 2", "/Perms << /UR3 << /Type /Sig /Contents <00> >> >>"));
  // Checked before the edit: the `/UR3` dictionary has the type `/Sig` and `/SigFlags` is set, yet
  // the document does not count as signed.
  EXPECT_FALSE(f.doc().is_signed());
  auto applied = f.session.apply_edit(f.id, EditOp::ConvertXfaToStatic{});
  ASSERT_TRUE(applied) << applied.error().fmt();
  const cos::Document& converted = *f.doc().object_model;
  const auto catalog = converted.resolve_dictionary(cos::Object::reference(*converted.root_id()));
  ASSERT_TRUE(catalog);
  // The usage rights were the only entry of `/Perms`, and the whole key goes with them.
  EXPECT_FALSE(catalog->contains("Perms"));
  EXPECT_EQ(f.doc().undo_stack.size(), 1u);
}

// A dynamic XFA form not yet laid out: 1 catalog, 2 AcroForm, 3 template,
// 4 datasets, 5 pages, 6 a placeholder page, 7 and 8 the XDP packets.
std::string dynamic_form(std::string_view body, std::string_view data) {
  // The content area leaves a margin of 36pt on each side of the page: 36 + 540 + 36 = 612 across
  // and 36 + 720 + 36 = 792 down. The body follows the page set inside form1 and flows from top to
  // bottom. Until a layout runs, the `/Fields` array below is empty and the one page is a
  // placeholder.
  const std::string form = fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>{}</subform></template>",
      body);
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 5 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /Fields [] /XFA [(preamble) 7 0 R (template) 3 0 R (datasets) 4 0 R (postamble) 8 0 R] >>",
      testing::stream(form),
      testing::stream(static_datasets(data)),
      "<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
      testing::stream("</xdp:xdp>"),
  });
}

// `min="0"` and `max="-1"` let the row repeat as often as the data has rows, from none upward
// without limit. Three rows of 30pt take 90pt, which fits the content area's 720pt, so they need
// one page.
constexpr std::string_view kRows =
    "<subform name=\"row\" layout=\"tb\"><occur min=\"0\" max=\"-1\"/>"
    "<field name=\"item\" w=\"300pt\" h=\"30pt\"><ui><textEdit/></ui></field></subform>";

TEST(XfaToStatic, LaysADynamicFormOutBeforeTakingItsXfaOut) {
  // Three rows in the data for one row in the template: the three fields expected below can only
  // come from a layout, as the file's own `/Fields` is empty.
  test::SessionFixture f(dynamic_form(kRows,
                                      "<form1><row><item>first</item></row><row><item>second</item></row>"
                                      "<row><item>third</item></row></form1>"));
  auto applied = f.session.apply_edit(f.id, EditOp::ConvertXfaToStatic{});
  ASSERT_TRUE(applied) << applied.error().fmt();
  const cos::Document& model = *f.doc().object_model;
  EXPECT_FALSE(xfa::has_xfa(model));
  // The layout leaves a record in the form dictionary, and the conversion has to take it out with
  // the XFA, or the static form would still count as laid out.
  EXPECT_FALSE(xfa::layout_record(model));

  const vexa::forms::Form form = vexa::forms::read_form(model);
  ASSERT_EQ(form.fields.size(), 3u);
  const std::vector<std::string> values = {"first", "second", "third"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The fields come in the order of the data's rows, so each index picks its value.
    EXPECT_EQ(form.fields[i].values, std::vector<std::string>{values[i]});
    ASSERT_EQ(form.fields[i].widgets.size(), 1u);
    EXPECT_TRUE(form.fields[i].widgets[0].page);
    // The widget shows its value: its appearance was drawn after the layout.
    const vexa::forms::ObjRef widget = form.fields[i].widgets[0].object;
    const cos::ObjectPtr annotation = model.get_object(widget.num, widget.generation);
    // Both `/AP` and its `/N` may be references and are resolved before use. For a text field `/N`
    // is a stream itself, not a dictionary of states as for a check box.
    const auto ap = model.resolve_dictionary(*annotation->as_dictionary()->get("AP"));
    ASSERT_TRUE(ap);
    const cos::ObjectPtr normal = model.resolve(*ap->get("N"));
    ASSERT_TRUE(normal->as_stream());
    auto content = normal->as_stream()->decode(1 << 20);
    ASSERT_TRUE(content);
    EXPECT_NE(std::string(content->begin(), content->end()).find(values[i]), std::string::npos);
  }
  // Must hold before `back()` is called, which is undefined on an empty vector. Only the last
  // warning is compared, so others ahead of it do not matter.
  ASSERT_FALSE(f.doc().last_edit_warnings.empty());
  EXPECT_EQ(f.doc().last_edit_warnings.back(),
            "XFA removed: The XFA was taken out of the form: its preamble, template, datasets, postamble "
            "packet(s) are gone from the saved file");

  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved) << saved.error().fmt();
  auto reopened = cos::Document::open(*saved);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(xfa::has_xfa(*reopened));
  const auto catalog = reopened->resolve_dictionary(cos::Object::reference(*reopened->root_id()));
  ASSERT_TRUE(catalog);
  // The key tells a viewer that the pages still have to be rendered from the XFA. Left in a file
  // without XFA, it would ask for something that can no longer be done.
  EXPECT_FALSE(catalog->contains("NeedsRendering"));
  EXPECT_EQ(vexa::forms::read_form(*reopened).fields.size(), 3u);
}

TEST(XfaToStatic, AFormThatCannotBeLaidOutIsRefused) {
  // A template without a root subform cannot be laid out.
  test::SessionFixture broken(testing::make_pdf({
      "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R /NeedsRendering true >>",
      "<< /XFA 5 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
      testing::stream("<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>"),
  }));
  auto applied = broken.session.apply_edit(broken.id, EditOp::ConvertXfaToStatic{});
  ASSERT_FALSE(applied);
  // Only the fixed start is compared; the reason that follows the colon is left open. On failure
  // the whole message is printed.
  EXPECT_TRUE(applied.error().fmt().starts_with(
      "this dynamic XFA form was not laid out, so there is no static form to keep: "))
      << applied.error().fmt();
  // The refusal comes without a half-done change: the XFA is still in the model.
  EXPECT_TRUE(xfa::has_xfa(*broken.doc().object_model));
}

// A laid-out form whose field note is multi-line, with the given extra
// attributes, beside a single-line field name.
cos::Document laid_out(std::string_view note_attributes, std::string_view note_ui = "multiLine=\"1\"") {
  // The first text goes on the field, where the heights are, and the second on its textEdit. The
  // field `name` has a height of its own and no multiLine, so it never calls for a layout itself
  // and `note` alone decides the outcome.
  const std::string body = fmt::format(
      "<field name=\"name\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
      "<field name=\"note\" w=\"200pt\" {}><ui><textEdit {}/></ui></field>",
      note_attributes, note_ui);
  auto doc = cos::Document::open(testing::shared(dynamic_form(body, "<form1><note>a</note></form1>")));
  if (!doc) throw std::runtime_error(doc.error().fmt());
  // Lays out the document in place, which gives it the layout record that relayout_xfa_text looks
  // for.
  auto outcome = xfa::layout_form(*doc);
  if (!outcome) throw std::runtime_error(outcome.error().fmt());
  return std::move(*doc);
}

// Gives every text field of the model the field flags: multi-line, as a
// field a user can type several lines into, or none.
void set_flags(cos::Document& doc, std::uint32_t flags) {
  // Takes each field read_form finds without looking at its type. The list is read once, before
  // the first change, and the loop keeps it alive while the objects are replaced.
  for (const vexa::forms::Field& field : vexa::forms::read_form(doc).fields) {
    cos::Object object = *doc.get_object(field.object.num, field.object.generation);
    // Sets `/Ff` as a whole instead of adding bits, so flags the field had before are lost, and 0
    // clears them.
    object.as_dictionary()->set("Ff", cos::Object::integer(flags));
    doc.set_object(field.object.num, field.object.generation, std::move(object));
  }
}

TEST(XfaTextRelayout, OnlyAMultiLineFieldWithoutItsOwnHeightLaysTheFormOutAgain) {
  struct Case {
    std::string what;
    std::string attributes;
    std::string ui;
    bool multi_line_flag;
    bool lays_out;
  };
  // Three things must come together: multiLine in the template, where "1" and "true" mean the
  // same, the multi-line flag in the AcroForm, and no `h` on the field. Each of the last three
  // cases breaks just one of them. `minH` or `maxH` only bounds the growth and does not fix the
  // height.
  const std::vector<Case> cases = {
      {"grows with its text", "minH=\"20pt\"", "multiLine=\"1\"", true, true},
      {"bounded growth", "maxH=\"200pt\"", "multiLine=\"true\"", true, true},
      {"fixed height", "h=\"40pt\"", "multiLine=\"1\"", true, false},
      {"single line in XFA", "minH=\"20pt\"", "", true, false},
      {"single line in the AcroForm", "minH=\"20pt\"", "multiLine=\"1\"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cos::Document doc = laid_out(c.attributes, c.ui);
    set_flags(doc, c.multi_line_flag ? forms::kMultiLineFlag : 0);
    const vexa::forms::Form form = vexa::forms::read_form(doc);
    const forms::TextRelayout done = forms::relayout_xfa_text(doc, nullptr, form);
    // Looked at first, because a failed layout is not LaidOut either and would pass for the
    // expected result in the cases that should do nothing.
    if (const auto* failed = std::get_if<forms::TextRelayout::Failed>(&done.outcome))
      FAIL() << failed->message;
    EXPECT_EQ(std::holds_alternative<forms::TextRelayout::LaidOut>(done.outcome), c.lays_out);
  }
}

TEST(XfaTextRelayout, FormsWithoutALayoutAreLeftAlone) {
  // A static form with multi-line fields but no layout record.
  test::SessionFixture f(static_xfa_form("<form1/>", "(Ann)"));
  // A copy of the session's model, so the flags set here do not reach the open document.
  cos::Document doc = *f.doc().object_model;
  set_flags(doc, forms::kMultiLineFlag);
  // Taken after the flags are set, or they would count as a change made by the call.
  const cos::Snapshot before = doc.snapshot();
  const forms::TextRelayout done = forms::relayout_xfa_text(doc, nullptr, vexa::forms::read_form(doc));
  EXPECT_TRUE(std::holds_alternative<forms::TextRelayout::NothingDone>(done.outcome));
  EXPECT_TRUE(doc.matches_snapshot(before));
}

}  // namespace
}  // namespace vexa::engine
