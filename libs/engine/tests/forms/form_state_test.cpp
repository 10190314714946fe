/*
 * Checks how a document's form state follows opening, editing, undoing, rendering and flattening.
 * form_page and value_field write a one-page PDF, a SessionFixture opens it, and the tests change
 * it through Session::apply_edit or straight through the object model. What the opening learned is
 * kept on the document: signed_view tells whether it is signed, and opening_fields serves the
 * first call of form(), which then lets it go. Tests of this kept state therefore look at it
 * before they call form() or is_signed(). Outcomes are compared as field values, rendered text or
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/save_writer.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// One page whose annotations are the given widgets (objects from 4 0 R);
// `fields` lists the entries of /AcroForm /Fields, `form` further entries
// of the form dictionary.
std::string form_page(const std::vector<std::string>& widgets, const std::string& fields,
                      const std::string& form = "") {
  // The catalog, page tree and page are objects 1 to 3; the page waits empty until the loop has
  // gathered its /Annots.
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] " + form + " >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",
  };
  std::string annots;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    objects.push_back(widgets[i]);
    // The widget at index 0 is object 4, which is why callers write 4 0 R and 5 0 R in `fields`.
    annots += std::to_string(4 + i) + " 0 R ";
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  return testing::make_pdf(objects);
}

// Name and value go into PDF strings as they are, so they must not hold backslashes or unbalanced
// parentheses. `extra` comes last; the tab order tests repeat /Rect there and count on the later
// entry being the one read.
std::string value_field(std::string_view name, std::string_view value, std::string_view extra = "") {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + std::string(name) + ") /V (" + std::string(value) +
         ") /DA (/Helv 12 Tf 0 g) /Rect [100 600 300 620] " + std::string(extra) + " >>";
}

// The text the renderer finds on the first page of the bytes.
std::string shown_text(const cos::SharedBuffer& bytes) {
  render::RenderSession session(bytes, {});
  auto text = session.page_text(0, {});
  // A failure comes back as its message in parentheses, so a search for a field's value then fails
  // instead of reading a page text that is not there.
  if (!text) return "(" + text.error() + ")";
  return render::text::text_of_range(**text, 0, (*text)->glyphs.size());
}

// Compares the whole warning, so the count and the singular or plural wording have to match too.
bool has_warning(const OpenDocument& doc, std::string_view text) {
  return std::ranges::find(doc.warnings(), text) != doc.warnings().end();
}

TEST(FormState, TheOpeningCountsTheFieldsOnlyThePagesList) {
  test::SessionFixture one(form_page({value_field("a", "1"), value_field("b", "2")}, "4 0 R"));
  EXPECT_TRUE(has_warning(one.doc(), "the form's /Fields list omits 1 field; it was read from the page annotations"));
  // The count needs no reading of the fields themselves.
  EXPECT_FALSE(one.doc().form_view.value);
  // Read only after the check above, because form() fills the view that must still be empty there.
  // The field missing from the list is in the result.
  EXPECT_EQ(one.doc().form()->fields.size(), 2u);

  test::SessionFixture two(form_page({value_field("a", "1"), value_field("b", "2")}, ""));
  EXPECT_TRUE(
      has_warning(two.doc(), "the form's /Fields list omits 2 fields; they were read from the page annotations"));

  test::SessionFixture whole(form_page({value_field("a", "1")}, "4 0 R"));
  for (const std::string& warning : whole.doc().warnings()) EXPECT_EQ(warning.find("omits"), std::string::npos);
}

TEST(FormState, TheOpeningKeepsWhetherTheFormIsSigned) {
  // Every edit asks; the opening answers while it has the fields at hand.
  const std::string sig = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (s) /Rect [100 600 300 620] ";
  // The dictionary is left open: the cases close it at once or add a /V first, and it is that
  // signature value which makes the field count as signed.
  struct Case {
    std::string label;
    std::string widget;
    bool is_signed;
  };
  const std::vector<Case> cases = {
      {"a text field", value_field("a", "1"), false},
      {"an empty signature field", sig + ">>", false},
      {"a signed signature field", sig + "/V << /Type /Sig /Contents <00> >> >>", true},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(form_page({c.widget}, "4 0 R"));
    // Looked at before is_signed() is called, which could otherwise fill in the answer and hide
    // that the opening had not.
    ASSERT_TRUE(f.doc().signed_view.value) << c.label;
    EXPECT_EQ(*f.doc().signed_view.value, c.is_signed) << c.label;
    EXPECT_EQ(f.doc().is_signed(), c.is_signed) << c.label;
  }
}

TEST(FormState, ASignatureScanBeforeTheFirstFormReadSeesFieldsChangedSince) {
  // The scan takes the field objects the opening read, but not one changed
  // since: a field signed after the opening makes the document signed.
  test::SessionFixture f(form_page({value_field("a", "1"), value_field("b", "2")}, "4 0 R 5 0 R"));
  ASSERT_TRUE(f.doc().opening_fields);
  EXPECT_FALSE(f.doc().is_signed());
  cos::Document& model = *f.doc().object_model;
  // A copy is changed and put back with set_object, so the change goes through the model instead
  // of altering the stored object in place.
  cos::Dictionary b = *model.get_object(5, 0)->as_dictionary();
  b.set("FT", cos::Object::name("Sig"));
  b.set("V", cos::Object::dictionary(cos::Dictionary::from_entries(
                 {{"Type", cos::Object::name("Sig")}, {"Contents", cos::Object::string("x")}})));
  model.set_object(5, 0, cos::Object::dictionary(std::move(b)));
  // The opening's fields are still held, with 5 0 R as the text field it was then, so the scan has
  // to notice that this one is out of date.
  EXPECT_TRUE(f.doc().opening_fields);
  EXPECT_TRUE(f.doc().is_signed());
}

TEST(FormState, TheFirstFormReadTakesTheOpeningsFieldsThatDidNotChange) {
  test::SessionFixture f(form_page({value_field("a", "1"), value_field("b", "2")}, "4 0 R 5 0 R"));
  ASSERT_TRUE(f.doc().opening_fields);
  // A field changed before the form is first read is read as it is now.
  cos::Document& model = *f.doc().object_model;
  cos::Dictionary b = *model.get_object(5, 0)->as_dictionary();
  b.set("V", cos::Object::string("3"));
  model.set_object(5, 0, cos::Object::dictionary(std::move(b)));
  const std::shared_ptr<const vexa::forms::Form> form = f.doc().form();
  ASSERT_EQ(form->fields.size(), 2u);
  EXPECT_EQ(form->fields[0].values, (std::vector<std::string>{"1"}));
  EXPECT_EQ(form->fields[1].values, (std::vector<std::string>{"3"}));
  // The first read lets them go.
  EXPECT_FALSE(f.doc().opening_fields);
}

TEST(FormState, MissingAppearancesAreDrawnForDisplayOnly) {
  test::SessionFixture f(form_page({value_field("name", "Drawn for display")}, "4 0 R"));
  const OpenDocument& doc = f.doc();
  // The drawing goes into the bytes for the renderer. If it went into the model, the widget would
  // gain an /AP and merely showing a file would make it dirty.
  EXPECT_NE(shown_text(doc.render_bytes().value()).find("Drawn for display"), std::string::npos);
  // The document itself keeps its widget without an appearance.
  const cos::ObjectPtr widget = doc.object_model->get_object(4, 0);
  EXPECT_FALSE(widget->as_dictionary()->contains("AP"));
  EXPECT_FALSE(f.session.find(f.id)->compute_dirty());
}

TEST(FormState, FlatteningPaintsFieldsFromTheirValues) {
  struct Case {
    std::string name;
    std::string pdf;
  };
  // The existing appearance, 5 0 R, is an empty stream, so painting it as it is would show
  // nothing; the text can only come from /V.
  const std::string stale =
      testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true >> >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                         value_field("name", "Fresh value", "/AP << /N 5 0 R >>"),
                         testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 200 20]")});
  const std::vector<Case> cases{
      {"no appearance", form_page({value_field("name", "Fresh value")}, "4 0 R")},
      {"a stale appearance in a form that asks for a redraw", stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture f(c.pdf);
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Flatten{true, true}));
    const cos::Document& model = *f.doc().object_model;
    // With no annotation left on the page, the text found below must come from the page content
    // and not from a widget drawn for display.
    EXPECT_TRUE(annot::page_annots(model, {3, 0}).empty());
    auto bytes = cos::writer::save_full(model, cos::SaveOptions{});
    ASSERT_TRUE(bytes);
    EXPECT_NE(shown_text(cos::ByteBuffer::adopt(std::move(*bytes))).find("Fresh value"), std::string::npos);
  }
}

// Undo of a fill gives back the document as it was, byte for byte once
// written; a refused value leaves every field and the history as they were.
TEST(FormState, UndoOfAFillAndARefusalLeaveTheDocumentAsItWas) {
  // /Ff 1 is the ReadOnly flag, so a fill of city is refused.
  test::SessionFixture f(form_page({value_field("name", "Ada"), value_field("city", "Ely", "/Ff 1")},
                                   "4 0 R 5 0 R"));
  const std::string opened = f.bytes();
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::FillField{"name", vexa::forms::value::Text{"Grace"}}));
  EXPECT_EQ(f.doc().form()->fields.at(0).values, std::vector<std::string>{"Grace"});
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), opened);

  // The allowed fill stands first: it has to be taken back when the second one is refused.
  const auto refused = f.session.apply_edit(
      f.id, EditOp::Batch{"Fill in form", {EditOp::FillField{"name", vexa::forms::value::Text{"Grace"}},
                                           EditOp::FillField{"city", vexa::forms::value::Text{"Bath"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "\"city\" is read-only");
  EXPECT_EQ(f.bytes(), opened);
  EXPECT_TRUE(f.doc().undo_stack.empty());
}

TEST(FormState, TheFormFollowsEditsUndoAndRedo) {
  test::SessionFixture f(form_page({value_field("low", "1", "/Rect [0 100 10 110]"),
                                    value_field("high", "2", "/Rect [0 700 10 710]")},
                                   "4 0 R 5 0 R"));
  // Puts a field's name at the tab index of its first widget, reading the form anew at each call;
  // at() throws if an index is outside the two places.
  const auto order = [&] {
    std::vector<std::string> names(2);
    for (const vexa::forms::Field& field : f.doc().form()->fields) names.at(field.widgets.at(0).tab_index) = field.name;
    return names;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"low", "high"}));
  // Row order runs from the top of the page: high is at y 700 and low at y 100, so the order of
  // the file is reversed.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetPageTabOrder{{0}, vexa::forms::tab_order::TabOrder::Row}));
  EXPECT_EQ(order(), (std::vector<std::string>{"high", "low"}));
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(order(), (std::vector<std::string>{"low", "high"}));
  ASSERT_TRUE(f.session.redo(f.id));
  EXPECT_EQ(order(), (std::vector<std::string>{"high", "low"}));

  const auto moved = f.session.apply_edit(f.id, EditOp::MoveFieldInTabOrder{"nobody", false});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().fmt(), "there is no field named nobody");
}

// Moving the first field of a page earlier, or its last one later, succeeds
// and changes nothing: no step to undo, the document not dirty, its /Tabs
// kept. A move between the two is a step.
TEST(FormState, AMoveAtEitherEndOfAPageIsNoStep) {
  test::SessionFixture f(form_page({value_field("first", "1", "/Rect [0 700 10 710]"),
                                    value_field("last", "2", "/Rect [0 100 10 110]")},
                                   "4 0 R 5 0 R"));
  // This gives the page a /Tabs entry that an idle move could overwrite. The undo step and dirty
  // flag it leaves are then cleared, so the checks below see the moves alone.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetPageTabOrder{{0}, vexa::forms::tab_order::TabOrder::Row}));
  f.doc().dirty = false;
  f.doc().undo_stack.clear();
  const std::string before = f.bytes();
  for (const EditOp& op : {EditOp{EditOp::MoveFieldInTabOrder{"first", false}},
                           EditOp{EditOp::MoveFieldInTabOrder{"last", true}}}) {
    ASSERT_TRUE(f.session.apply_edit(f.id, op));
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_FALSE(f.doc().dirty);
    EXPECT_EQ(f.bytes(), before);
  }
  // This field has another one after it, so the move has somewhere to go and changes the order.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::MoveFieldInTabOrder{"first", true}));
  ASSERT_EQ(f.doc().undo_stack.size(), 1u);
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Set tab order");
  EXPECT_TRUE(f.doc().dirty);
}

// A picture shown in an image field becomes the icon of the button's face,
// its pixel size the icon's box; a refusal leaves the document as it was.
TEST(FormState, PictureOfAnImageField) {
  testing::images::PngRecipe recipe;
  recipe.width = 3;
  recipe.height = 2;
  recipe.samples.assign(6, 0x40);
  const SharedFile png = testing::shared(testing::images::as_string(testing::images::write_png(recipe)));
  // /Ff 65536 is bit 17, the push button flag; the text field t is there to be refused.
  test::SessionFixture f(form_page(
      {"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (img) /Rect [100 600 160 640] >>", value_field("t", "")},
      "4 0 R 5 0 R"));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetFieldImage{"img", png}));
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Set the image of img");
  const cos::Document& model = *f.doc().object_model;
  const auto widget = model.get_object(4, 0)->as_dictionary();
  const cos::Object* mk = widget->get("MK");
  ASSERT_TRUE(mk && mk->as_dictionary() && mk->as_dictionary()->get("I"));
  const cos::ObjectPtr icon = model.resolve(*mk->as_dictionary()->get("I"));
  ASSERT_TRUE(icon->as_stream());
  // /BBox lists left, bottom, right and top, so the entries at 2 and 3 give the width 3 and the
  // height 2 of a box that starts at 0.
  EXPECT_EQ(icon->as_stream()->dict.get("BBox")->as_array()->at(2).as_number(), 3);
  EXPECT_EQ(icon->as_stream()->dict.get("BBox")->as_array()->at(3).as_number(), 2);
  EXPECT_TRUE(widget->contains("AP"));

  // Taken after the picture was set, so the refused edits must keep that picture too.
  const std::string opened = f.bytes();
  const auto not_a_button = f.session.apply_edit(f.id, EditOp::SetFieldImage{"t", png});
  ASSERT_FALSE(not_a_button);
  EXPECT_EQ(not_a_button.error().fmt(), "t is not a button or image field");
  const auto not_a_picture = f.session.apply_edit(f.id, EditOp::SetFieldImage{"img", testing::shared("text")});
  ASSERT_FALSE(not_a_picture);
  EXPECT_EQ(f.bytes(), opened);
}

}  // namespace
}  // namespace vexa::engine
