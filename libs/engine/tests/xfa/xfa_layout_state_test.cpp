// The XFA layout state of an open document following its model's layout
// record, through direct calls and through the session's edits, undo and
// redo; which templates count as scripted; and the fields drawn again after
// a layout.
#include "engine/xfa/xfa_layout_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/review/undrawn_notices.hpp"
#include "engine/session.hpp"
#include "engine/xfa/xfa_forms.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "xfa/layout_form.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine {
namespace {

// Throws on a file that does not open, so a broken fixture fails the running test at once and the
// callers can use the returned document directly in an expression.
cos::Document open_model(const std::string& pdf) {
  auto opened = cos::Document::open(testing::shared(pdf));
  if (!opened) throw std::runtime_error(opened.error().fmt());
  return std::move(*opened);
}

// A form whose template is `body` inside the root subform form1, as XFA of
// a one-page document.
cos::Document form_with(std::string_view body) {
  // The body goes into the template unchanged, so it must be well-formed XML. The finished
  // template is the fifth object in the list below, the one `/XFA 5 0 R` names: here the whole XFA
  // is one stream and not an array of packets.
  const std::string form = fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">{}</subform>"
      "</template>",
      body);
  return open_model(testing::make_pdf({
      "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>",
      "<< /Fields [] /XFA 5 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
      testing::stream(form),
  }));
}

// scripted_template answers with null for a template without scripts, so each case compares only
// whether a template came back. What the template holds is not looked at.
TEST(ScriptedTemplate, IsKeptOnlyForATemplateThatCarriesAScript) {
  struct Case {
    std::string_view label;
    std::string_view body;
    bool scripted;
  };
  // A script element alone is not enough: the blank one holds nothing but white space and counts
  // as none. The scripted cases put the script at different depths (root, calculation, two
  // subforms down, inside the page set), so a search that stops at the root's direct children or
  // skips the page set fails here.
  for (const Case& c : std::initializer_list<Case>{
           {"no script", "<field name=\"a\"/>", false},
           {"a blank script",
            "<field name=\"a\"><event activity=\"click\"><script>  \n </script></event></field>", false},
           {"the root's own script", "<event activity=\"initialize\"><script>a = 1</script></event>", true},
           {"a field's calculation",
            "<field name=\"a\"><calculate><script>1 + 1</script></calculate></field>", true},
           {"a nested subform's event",
            "<subform name=\"s\"><subform name=\"t\"><event activity=\"ready\"><script>x</script></event>"
            "</subform></subform>",
            true},
           {"a field of the page set",
            "<pageSet><pageArea name=\"P\"><contentArea w=\"500pt\" h=\"700pt\"/><field name=\"n\">"
            "<event activity=\"click\"><script>x</script></event></field></pageArea></pageSet>",
            true},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(forms::scripted_template(form_with(c.body)) != nullptr, c.scripted);
  }
  // A document without XFA has none.
  EXPECT_EQ(forms::scripted_template(open_model(testing::text_pages({"x"}))), nullptr);
}

// The two signature fields differ in `/V`: 5 points to a signature and 7 has no value. An unsigned
// signature field is therefore drawn like any other field, and only the signed one is passed over.
TEST(RefreshAfterLayout, DrawsEveryFieldButASignedSignature) {
  // 5 a signed signature field, 6 its signature, 7 an unsigned one, 8 a
  // text field; none has an appearance yet.
  cos::Document model = open_model(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 7 0 R 8 0 R] >>",
      "<< /Fields [5 0 R 7 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) >>",
      "<< /FT /Sig /T (signed) /V 6 0 R /Type /Annot /Subtype /Widget /Rect [0 0 90 20] /P 3 0 R >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 0 0 0] /Contents <00> >>",
      "<< /FT /Sig /T (empty) /Type /Annot /Subtype /Widget /Rect [0 30 90 50] /P 3 0 R >>",
      "<< /FT /Tx /T (name) /V <FEFF004103A9> /Type /Annot /Subtype /Widget /Rect [0 60 90 80] /P 3 0 R >>",
  }));
  // The call changes the model in place and also returns the form it drew from, which the checks
  // below use in place of a second reading.
  auto drawn = forms::refresh_after_layout(model);
  ASSERT_TRUE(drawn);
  // Looks for `/AP` in the field's own dictionary, which works because each field of this fixture
  // is merged with its single widget.
  const auto has_appearance = [&](std::uint32_t number) {
    return model.get_object(number, 0)->as_dictionary()->contains("AP");
  };
  EXPECT_FALSE(has_appearance(5));
  EXPECT_TRUE(has_appearance(7));
  EXPECT_TRUE(has_appearance(8));
  // The form it drew from names the fields the redraw marked, as a reading
  // of the redrawn form does.
  EXPECT_EQ(drawn->fields.size(), 3u);
  // The notices are first taken by reading the redrawn model again. There is one for three fields,
  // and it is tied to object 8 by that field's `/T`, "name". The overload that gets the form
  // already drawn must give the same list.
  const std::vector<std::string> notices = forms::undrawn_notices(model);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("name"), std::string::npos) << notices[0];
  EXPECT_EQ(forms::undrawn_notices(model, *drawn), notices);

  // A form whose only field is signed is left exactly as it was.
  cos::Document only_signed = open_model(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Fields [5 0 R] >>",
      "<< /FT /Sig /T (signed) /V 6 0 R /Type /Annot /Subtype /Widget /Rect [0 0 90 20] /P 3 0 R >>",
      "<< /Type /Sig /Contents <00> >>",
  }));
  // Taken before the call so that changed_since can list each object the call touches. The empty
  // list then covers the page and the form dictionary as well as the signed field and its
  // signature.
  const cos::Snapshot before = only_signed.snapshot();
  // Having nothing to draw is a success and not an error.
  ASSERT_TRUE(forms::refresh_after_layout(only_signed));
  EXPECT_EQ(only_signed.changed_since(before), std::vector<std::uint32_t>{});
}

// An open document over a laid-out script form, its layout state as the
// opening leaves it.
OpenDocument laid_out_document() {
  // The document is moved out of the fixture first, so the layout state has to be read from
  // `document.object_model` and no longer from `form.document`. The record is dereferenced without
  // a check: the fixture must be laid out.
  test::ScriptForm form = test::laid_out_script_form();
  OpenDocument document;
  document.object_model = std::move(form.document);
  document.xfa_layout = forms::layout_state(*xfa::layout_record(*document.object_model));
  document.scripted_template = form.form;
  return document;
}

// The removal notice stands between two unrelated warnings. A sync that picks warnings by place
// instead of by the "XFA removed: " prefix would keep or drop the wrong ones.
const std::vector<std::string> kWarnings = {"the page tree was repaired", "XFA removed: its template is gone",
                                            "fonts were substituted"};

TEST(SyncXfaLayout, ARecordThatWentAwayTakesTheStateAndKeepsOnlyTheRemovalNotices) {
  OpenDocument document = laid_out_document();
  // Only the model is exchanged. The layout state and the scripted template still describe the old
  // form, which gives the sync a state without a record.
  document.object_model = open_model(testing::text_pages({"x"}));
  document.warnings_mut() = kWarnings;
  forms::sync_xfa_layout(document);
  EXPECT_FALSE(document.xfa_layout);
  EXPECT_FALSE(document.scripted_template);
  EXPECT_EQ(document.warnings(), std::vector<std::string>{"XFA removed: its template is gone"});

  // A document that never had a layout keeps its warnings at every reload.
  document.warnings_mut() = kWarnings;
  // The sync above has already cleared the state, so now neither state nor record exists. That is
  // no loss of a layout, and the warnings must pass through whole. If the sync filtered whenever a
  // record is absent, a plain document would lose its warnings here.
  forms::sync_xfa_layout(document);
  EXPECT_EQ(document.warnings(), kWarnings);
}

TEST(SyncXfaLayout, ARecordThatAppearsBringsTheStateBack) {
  struct Case {
    std::string_view label;
    bool scripts_off;
  };
  for (const Case& c : std::initializer_list<Case>{{"scripts on", false}, {"scripts off", true}}) {
    SCOPED_TRACE(c.label);
    OpenDocument document = laid_out_document();
    // Copied before the reset below, as the expected value: the sync has to build an equal summary
    // from the record that is still in the model.
    const XfaLayoutSummary state = *document.xfa_layout;
    document.xfa_layout.reset();
    document.scripted_template.reset();
    // The flag is set before the sync because the sync reads it: the layout state returns in both
    // cases, the scripted template only when scripts are on.
    document.scripts_off = c.scripts_off;
    document.warnings_mut() = kWarnings;
    forms::sync_xfa_layout(document);
    EXPECT_EQ(document.xfa_layout, state);
    // A form whose scripts were turned off does not get them back.
    EXPECT_EQ(document.scripted_template != nullptr, !c.scripts_off);
    // With the layout back, the notice that the XFA was removed no longer holds and is dropped.
    // The other two warnings stay in their order.
    EXPECT_EQ(document.warnings(), (std::vector<std::string>{kWarnings[0], kWarnings[2]}));
  }
}

TEST(SyncXfaLayout, AStateFollowsTheRecordAndNoModelChangesNothing) {
  OpenDocument document = laid_out_document();
  const XfaLayoutSummary state = *document.xfa_layout;
  const auto kept = document.scripted_template;
  // A summary that cannot match the fixture's record, so the check after the sync shows that the
  // record wins over a state already there.
  document.xfa_layout = XfaLayoutSummary{{"old"}, 9, 9};
  document.warnings_mut() = kWarnings;
  forms::sync_xfa_layout(document);
  EXPECT_EQ(document.xfa_layout, state);
  // Compares the pointers: the template held before the sync stays the same object. The layout was
  // there before and after, so all three warnings stay too, the removal notice included.
  EXPECT_EQ(document.scripted_template, kept);
  EXPECT_EQ(document.warnings(), kWarnings);

  // This document has no object model, so there is no record to compare with. The sync must leave
  // even a filled layout state alone and not take the lack of a model for a lost record.
  OpenDocument read_only;
  read_only.xfa_layout = state;
  read_only.warnings_mut() = kWarnings;
  forms::sync_xfa_layout(read_only);
  EXPECT_EQ(read_only.xfa_layout, state);
  EXPECT_EQ(read_only.warnings(), kWarnings);
}

TEST(SyncXfaLayout, FollowsTheSessionsEditsUndoAndRedo) {
  Session session;
  // A fixed time keeps the run independent of the real clock.
  session.clock = [] { return std::int64_t{1'780'000'000}; };
  auto opened = session.open_document("form.pdf", std::nullopt, testing::shared(test::script_form_pdf()));
  ASSERT_TRUE(opened) << opened.error().text();
  // The reference is held across the edit, the undo and the redo, so each check reads the
  // session's own document and not a copy.
  OpenDocument& document = *session.find(*opened);
  ASSERT_TRUE(document.xfa_layout);
  ASSERT_TRUE(document.scripted_template);

  // From here on sync_xfa_layout is not called by the test. The edit, the undo and the redo must
  // each bring the layout state in line with the model themselves.
  ASSERT_TRUE(session.apply_edit(*opened, EditOp::ConvertXfaToStatic{}));
  EXPECT_FALSE(document.xfa_layout);
  EXPECT_FALSE(document.scripted_template);
  EXPECT_FALSE(document.warnings().empty());
  // The check above that the list is not empty matters, since this loop would pass on an empty
  // one.
  for (const std::string& text : document.warnings()) EXPECT_TRUE(text.starts_with("XFA removed: ")) << text;

  ASSERT_TRUE(session.undo(*opened));
  EXPECT_TRUE(document.xfa_layout);
  EXPECT_TRUE(document.scripted_template);
  ASSERT_TRUE(session.redo(*opened));
  EXPECT_FALSE(document.xfa_layout);
  EXPECT_FALSE(document.scripted_template);
}

// After an incremental save the layout state shows the saved file's record:
// kept for a laid-out form, none for a plain one, and a record the model
// gained outside the edits is found in the saved file.
TEST(SyncXfaLayout, AnIncrementalSaveShowsTheSavedRecord) {
  // Object 2 is the form dictionary. The case that adds a record writes this object anew, with the
  // same `/Fields`.
  const std::string plain = testing::make_pdf({
      "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>",
      "<< /Fields [5 0 R] >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 100 20] /P 4 0 R >>",
  });
  struct Case {
    std::string_view label;
    std::string pdf;
    bool record_added;
    bool laid_out;
  };
  const std::vector<Case> cases = {
      {"laid-out form", test::script_form_pdf(), false, true},
      {"plain form", plain, false, false},
      {"record added to the model", plain, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Session session;
    session.clock = [] { return std::int64_t{1'780'000'000}; };
    auto opened = session.open_document("form.pdf", std::nullopt, testing::shared(c.pdf));
    ASSERT_TRUE(opened) << opened.error().text();
    OpenDocument& document = *session.find(*opened);
    if (c.record_added) {
      // Written straight into the model, past apply_edit, so no edit brings the layout state up to
      // date. Only the save that follows can make it show the new record.
      document.object_model->set_object(
          2, 0, testing::objects::parse("<< /Fields [5 0 R] /SVXfaLayout << /Pages 1 /Fields 1 >> >>"));
    }
    // A save takes two calls: save_incremental gives the bytes and commit_saved hands them back to
    // the session. The state is checked after the second.
    auto saved = session.save_incremental(*opened);
    ASSERT_TRUE(saved) << saved.error().fmt();
    ASSERT_TRUE(session.commit_saved(*opened, *saved, std::nullopt));
    EXPECT_EQ(document.xfa_layout.has_value(), c.laid_out);
  }
}

// The entries kept with a model follow a change of the catalog or the
// form dictionary, and a change elsewhere keeps them; a layout record that
// appears in a form without one reaches the layout state.
TEST(XfaEntries, FollowTheCatalogAndTheFormDictionary) {
  // An object number and the text of the object to put there. The changes of a case are applied in
  // their order.
  struct Change {
    std::uint32_t number;
    std::string_view text;
  };
  struct Case {
    std::string_view label;
    std::string_view form;
    std::vector<Change> changes;
    bool xfa;
    bool layout_record;
  };
  // The objects are 1 catalog, 2 form dictionary, 3 pages, 4 page and 5 the XFA stream. "another
  // form named" writes a new object 6 and then points the catalog to it; its empty `/SVXfaLayout`
  // still counts as a record. "form dropped" leaves object 2 with its `/XFA` in place, yet the
  // entry is gone because the catalog no longer names it.
  const std::vector<Case> cases = {
      {"nothing changed", "<< /Fields [] >>", {}, false, false},
      {"XFA added", "<< /Fields [] >>", {{2, "<< /Fields [] /XFA 5 0 R >>"}}, true, false},
      {"record added", "<< /Fields [] >>", {{2, "<< /Fields [] /SVXfaLayout << /Pages 1 >> >>"}}, false, true},
      {"another form named",
       "<< /Fields [] >>",
       {{6, "<< /XFA 5 0 R /SVXfaLayout << >> >>"}, {1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 6 0 R >>"}},
       true,
       true},
      {"form dropped", "<< /XFA 5 0 R >>", {{1, "<< /Type /Catalog /Pages 3 0 R >>"}}, false, false},
      {"a page changed", "<< /XFA 5 0 R >>", {{4, "<< /Type /Page /Parent 3 0 R /Rotate 90 >>"}}, true, false},
      {"form as a stream", "<< /Fields [] >>", {{2, "<< /Length 0 /XFA 5 0 R >>"}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenDocument document;
    document.object_model = open_model(testing::make_pdf({
        "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>",
        std::string(c.form),
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
        testing::stream("<xdp/>"),
    }));
    cos::Document& model = *document.object_model;
    (void)forms::xfa_entries(model);  // kept before the change
    // None of the starting forms has a record, so this first sync leaves the layout state empty
    // and the last one has to find the record by itself.
    forms::sync_xfa_layout(document);
    for (const Change& change : c.changes) {
      const cos::Object value = testing::objects::parse(change.text);
      // The parsed text is a plain dictionary. This case wraps it in a stream, so the entries have
      // to be read from a stream's dictionary as well.
      if (c.label == "form as a stream") {
        cos::Stream stream;
        stream.dict = *value.as_dictionary();
        model.set_object(change.number, 0, cos::Object::stream(std::move(stream)));
      } else {
        model.set_object(change.number, 0, value);
      }
    }
    // The second call on the same model must not repeat the entries kept by the first when the
    // catalog or the form dictionary has changed in between.
    const forms::XfaEntries entries = forms::xfa_entries(model);
    EXPECT_EQ(entries.xfa, c.xfa);
    EXPECT_EQ(entries.layout_record, c.layout_record);
    forms::sync_xfa_layout(document);
    // The state follows the record alone: "XFA added" gives a form with XFA and still no layout
    // state.
    EXPECT_EQ(document.xfa_layout.has_value(), c.layout_record);
  }
}

}  // namespace
}  // namespace vexa::engine
