/*
 * Adds, copies, changes and deletes form fields through the session's edits, and turns a table
 * description into one batch of such edits. The session tests open a small built PDF, apply an
 * EditOp and look at the form the document then reports, so undo and redo are judged by their
 * effect on the fields. Their steps build on one another, and the page numbers expected late in a
 * test depend on the edits before them. The table tests mostly call add_field_table directly, with
 * page geometry and existing fields as plain arguments, and look inside the batch it returns; the
 * last one also applies that batch to a document.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/forms/field_tables.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
namespace fa = vexa::forms::author;
using test::undo_text;

// Two pages; a text field "t" (5 0 R) on the first.
std::string authoring_form_pdf() {
  // Objects are numbered by their place in this list, starting at 1, and refer to one another by
  // that number, so an object put in the middle would break the references after it. The field and
  // its widget share one dictionary, which is why 5 0 R stands in both Fields and Annots.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [10 10 110 30] /P 3 0 R >>",
  });
}

std::vector<std::string> field_names(const OpenDocument& doc) {
  std::vector<std::string> names;
  for (const fm::Field& field : doc.form()->fields) names.push_back(field.name);
  return names;
}

TEST(FormAuthoringEdits, AFieldIsAddedAndTakenBackAsOneStep) {
  test::SessionFixture f(authoring_form_pdf());
  // Pages count from 0, so this is the second page. No name is given, and the field gets the
  // generated name "Text1".
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::AddField{1, {100, 100, 200, 120}, fa::kind::Text{}, std::nullopt}));
  EXPECT_EQ(undo_text(f.doc()), "Add field");
  EXPECT_EQ(field_names(f.doc()), (std::vector<std::string>{"t", "Text1"}));
  EXPECT_EQ(f.doc().form()->fields[1].widgets.at(0).page, std::optional<std::uint64_t>(1));
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(field_names(f.doc()), std::vector<std::string>{"t"});

  // The area is 50 high but 3 wide, so one short side is enough for a refusal.
  const auto refused = f.session.apply_edit(f.id, EditOp::AddField{0, {0, 0, 3, 50}, fa::kind::Text{}, "x"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "the field is too small");
}

TEST(FormAuthoringEdits, AFieldIsCopiedOnlyToPagesThatLackIt) {
  test::SessionFixture f(authoring_form_pdf());
  // The field's own page is the only one asked for, so there is nothing to copy. The edit is
  // refused as a whole and must leave neither an undo step nor a changed mark.
  const auto refused = f.session.apply_edit(f.id, EditOp::CopyFieldToPages{"t", {0}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fmt(), "t is already on those pages");
  EXPECT_TRUE(f.doc().undo_stack.empty());
  EXPECT_FALSE(f.doc().dirty);

  // One page that lacks the field is enough for the edit to go through. Page 0 is passed over, so
  // the field ends with two widgets and not three.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::CopyFieldToPages{"t", {0, 1}}));
  EXPECT_EQ(undo_text(f.doc()), "Duplicate field");
  const fm::Field& field = f.doc().form()->fields.at(0);
  ASSERT_EQ(field.widgets.size(), 2u);
  EXPECT_EQ(field.widgets[1].page, std::optional<std::uint64_t>(1));
  // The copy keeps the rectangle of the first widget.
  EXPECT_EQ(field.widgets[1].rect, field.widgets[0].rect);
}

// The page of each field's first widget, by name.
std::vector<std::pair<std::string, std::optional<std::uint64_t>>> field_pages(const OpenDocument& doc) {
  // A field without widgets is listed with no page, so it still shows up in the comparison instead
  // of being dropped.
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> out;
  for (const fm::Field& field : doc.form()->fields) {
    out.emplace_back(field.name, field.widgets.empty() ? std::nullopt : field.widgets.front().page);
  }
  return out;
}

TEST(FormAuthoringEdits, TheFormFollowsEditsOnLatePagesNewPagesUndoAndRedo) {
  // Forty pages, the field "t" on the first.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] >> >>", "",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [10 10 110 30] /P 4 0 R >>"};
  std::string kids;
  for (int page = 0; page < 40; ++page) {
    // The catalog, the page tree and the field take numbers 1 to 3, so page 0 is object 4 and page
    // 39 is object 43.
    kids += fmt::format("{} 0 R ", 4 + page);
    objects.push_back(page == 0 ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [3 0 R] >>"
                                : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  }
  // The page tree's place was held by an empty string, because its Kids are known only after the
  // loop.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count 40 >>", kids);
  test::SessionFixture f(testing::make_pdf(objects));
  using Pages = std::vector<std::pair<std::string, std::optional<std::uint64_t>>>;
  ASSERT_EQ(field_pages(f.doc()), (Pages{{"t", 0}}));

  // Page 39 is the last of the forty, far from the page that "t" is on.
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::AddField{39, {100, 100, 200, 120}, fa::kind::Text{}, "late"}));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 0}, {"late", 39}}));
  fa::FieldChanges tooltip;
  tooltip.tooltip = "last page";
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetFieldProperties{"late", tooltip}));
  EXPECT_EQ(f.doc().form()->fields.at(1).tooltip, std::optional<std::string>("last page"));
  // A changed property must not lose the page that the field was found on.
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 0}, {"late", 39}}));

  // A page put first moves every field one page on; a field goes on it.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::InsertBlankPage{0}));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 1}, {"late", 40}}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddField{0, {100, 100, 200, 120}, fa::kind::Text{}, "new"}));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 1}, {"late", 40}, {"new", 0}}));

  // The first undo takes back the field "new" and the second the blank page, which moves the other
  // fields back from 1 and 40 to 0 and 39.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 1}, {"late", 40}}));
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 0}, {"late", 39}}));
  // One redo brings back the page but not "new", since each of them was a step of its own.
  ASSERT_TRUE(f.session.redo(f.id));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 1}, {"late", 40}}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::DeleteField{"late"}));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 1}}));
  // Undoing the deletion brings "late" back on page 40, its place after the insertion, not on page
  // 39 where it was first added.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(field_pages(f.doc()), (Pages{{"t", 1}, {"late", 40}}));
}

// The area is left, top, right and bottom in points as the page is shown, with y growing
// downwards. The columns get equal shares, so two of them split 100 to 300 at 200.
fa::FieldTableSpec table(std::vector<std::string> patterns, std::array<double, 4> area, std::uint64_t rows) {
  fa::FieldTableSpec spec;
  for (std::string& pattern : patterns) spec.columns.push_back({std::move(pattern), 1});
  spec.x0 = area[0];
  spec.y0 = area[1];
  spec.x1 = area[2];
  spec.y1 = area[3];
  spec.rows = rows;
  return spec;
}

// The shown size equals the page box, so a shown point is one point in user space. Other pages in
// these tests start from this one and change the shown size or the rotation.
render::PageInfo upright_page() {
  render::PageInfo page;
  page.x1 = 612;
  page.y1 = 792;
  page.width = 612;
  page.height = 792;
  return page;
}

// The fields carry names and nothing else, which is all that the name check is given to work with
// here.
std::vector<fm::Field> fields_named(std::vector<std::string> names) {
  std::vector<fm::Field> fields;
  for (std::string& name : names) {
    fm::Field field;
    field.name = std::move(name);
    fields.push_back(std::move(field));
  }
  return fields;
}

TEST(FieldTables, TheEditAddsOneTextFieldPerCellInUserSpace) {
  auto op = forms::add_field_table(table({"name", "qty{col}"}, {100, 50, 300, 90}, 2), 1, upright_page(), {});
  ASSERT_TRUE(op) << op.error().message();
  const EditOp::Batch* batch = op->as<EditOp::Batch>();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->label, "Add text field table");
  struct Cell {
    std::string name;
    Rect rect;
  };
  // Shown y runs down and user space y runs up. The first of two rows covers 50 to 70 from the
  // top, which is 792 - 70 = 722 to 792 - 50 = 742. In "qty21" the 2 is the column from {col} and
  // the 1 is the row, which is put at the end. Cells come row by row.
  const std::vector<Cell> cells = {
      {"name1", {100, 722, 200, 742}},
      {"qty21", {200, 722, 300, 742}},
      {"name2", {100, 702, 200, 722}},
      {"qty22", {200, 702, 300, 722}},
  };
  // The count has to match before the loop indexes both lists.
  ASSERT_EQ(batch->ops.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const EditOp::AddField* add = batch->ops[i].as<EditOp::AddField>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->name, cells[i].name);
    EXPECT_EQ(add->page, 1u);
    EXPECT_EQ(add->kind, fa::NewFieldKind(fa::kind::Text{}));
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(add->rect[k], cells[i].rect[k], 1e-3) << cells[i].name << ' ' << k;
  }
}

TEST(FieldTables, CellsAreTurnedWithThePage) {
  // A page of box 0 0 612 792 turned a quarter, shown 792 wide and 612
  // high: the shown top-left corner is (0, 0), the top-right (0, 792).
  render::PageInfo turned = upright_page();
  turned.width = 792;
  turned.height = 612;
  turned.rotation = 90;
  struct Case {
    std::array<double, 4> area;
    Rect rect;
  };
  // With the quarter turn, shown x becomes user space y and shown y becomes user space x. The
  // second square, 782 to 792 across and 0 to 10 down, therefore lands at x 0 to 10 and y 782 to
  // 792.
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}},
      {{782, 0, 792, 10}, {0, 782, 10, 792}},
  };
  for (const Case& c : cases) {
    auto op = forms::add_field_table(table({"c"}, c.area, 1), 0, turned, {});
    ASSERT_TRUE(op) << op.error().message();
    const Rect& rect = op->as<EditOp::Batch>()->ops.at(0).as<EditOp::AddField>()->rect;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rect[k], c.rect[k], 1e-3) << c.area[0] << ' ' << k;
  }
}

TEST(FieldTables, NamesAndCellsOnThePageAreChecked) {
  // A page shown at twice its size: cells the planner lays out 4 points
  // high or wide are 2 points on the page.
  render::PageInfo doubled = upright_page();
  doubled.width = 1224;
  doubled.height = 1584;
  // A quarter turn swaps the shown sides, so the doubled width comes from the page's height: 2 ×
  // 792 = 1584.
  render::PageInfo turned_doubled = doubled;
  turned_doubled.rotation = 90;
  turned_doubled.width = 1584;
  turned_doubled.height = 1224;
  render::PageInfo flat = upright_page();
  flat.height = 0;  // counts as 0.001: the cells land far off the page
  struct Case {
    std::string what;
    fa::FieldTableSpec spec;
    render::PageInfo page;
    std::vector<std::string> form;
    std::string message;
  };
  // Cells must be at least 4 points, both as laid out and on the page: 7.9 shown points at double
  // size are 3.95 and fail. Names are checked before sizes, so the repeated name is reported
  // although its row is also too low. A name also clashes with the parent part of an existing
  // name, since "address1.street" implies a field "address1".
  const Case cases[] = {
      {"a parent's name",
       table({"address"}, {0, 0, 100, 20}, 1),
       upright_page(),
       {"address1.street"},
       "a field named \"address1\" already exists"},
      {"a field's name",
       table({"a"}, {0, 0, 100, 20}, 2),
       upright_page(),
       {"x", "a2"},
       "a field named \"a2\" already exists"},
      {"a period",
       table({"a.b"}, {0, 0, 100, 20}, 1),
       upright_page(),
       {},
       "field names can't contain a period: \"a.b1\""},
      {"a repeat",
       table({"a", "a"}, {0, 0, 100, 20}, 1),
       upright_page(),
       {},
       "two cells would both be named \"a1\""},
      {"a name before the geometry",
       table({"a", "a"}, {0, 0, 100, 4}, 1),
       doubled,
       {},
       "two cells would both be named \"a1\""},
      {"the planner",
       table({"a"}, {0, 0, 100, 3.9}, 1),
       upright_page(),
       {},
       "the rows are too short: make the area taller, or use fewer rows or less row spacing"},
      {"low on the page",
       table({"a"}, {0, 0, 100, 7.9}, 1),
       doubled,
       {},
       "the rows are too short: make the area taller, or use fewer rows or less row spacing"},
      {"narrow on the page",
       table({"a"}, {0, 0, 7.9, 100}, 1),
       doubled,
       {},
       "a column is too narrow: make the area wider, give the column more of it, or use fewer columns or "
       "less "
       "column spacing"},
      {"low on a turned page",
       table({"a"}, {0, 0, 100, 7.9}, 1),
       turned_doubled,
       {},
       "the rows are too short: make the area taller, or use fewer rows or less row spacing"},
  };
  for (const Case& c : cases) {
    const std::vector<fm::Field> fields = fields_named(c.form);
    auto op = forms::add_field_table(c.spec, 0, c.page, fields);
    ASSERT_FALSE(op) << c.what;
    EXPECT_EQ(op.error().message(), c.message) << c.what;
  }
  // Accepted at the limit, and on a page shown with no height.
  EXPECT_TRUE(forms::add_field_table(table({"a"}, {0, 0, 100, 4}, 1), 0, upright_page(), {}));
  // Eight shown points are exactly 4 on the page, so the limit itself is accepted.
  EXPECT_TRUE(forms::add_field_table(table({"a"}, {0, 0, 100, 8}, 1), 0, doubled, {}));
  auto far = forms::add_field_table(table({"a"}, {0, 0, 100, 10}, 1), 0, flat, {});
  ASSERT_TRUE(far) << far.error().message();
  EXPECT_NEAR(far->as<EditOp::Batch>()->ops.at(0).as<EditOp::AddField>()->rect[0], 0, 1e-3);
  // With a shown height of 0.001 a shown point stands for 792 / 0.001 = 792,000 points, so a row
  // 10 high ends nearly eight million points below the page. The width is normal, and x stays at
  // 0.
  EXPECT_LT(far->as<EditOp::Batch>()->ops.at(0).as<EditOp::AddField>()->rect[1], -1e6);
}

TEST(FieldTables, TheTableIsAddedAndUndoneAsOneStep) {
  test::SessionFixture f(authoring_form_pdf());
  // The page and the fields come from the open document, so "t" takes part in the name check. "_N"
  // in a pattern is replaced by the row number.
  auto op = forms::add_field_table(table({"row_N", "price_N"}, {50, 50, 350, 150}, 5), 0,
                                   f.doc().pages().at(0), f.doc().form()->fields);
  ASSERT_TRUE(op) << op.error().message();
  ASSERT_TRUE(f.session.apply_edit(f.id, std::move(*op)));
  EXPECT_EQ(undo_text(f.doc()), "Add text field table");
  const std::vector<std::string> names = field_names(f.doc());
  // Five rows of two columns make 10 fields, plus "t", which was there before and keeps the first
  // place.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[1], "row_1");
  EXPECT_EQ(names[10], "price_5");
  for (const fm::Field& field : f.doc().form()->fields) {
    ASSERT_EQ(field.widgets.size(), 1u) << field.name;
    EXPECT_EQ(field.widgets[0].page, std::optional<std::uint64_t>(0)) << field.name;
  }
  // A single undo takes back all ten fields, because the batch is one step.
  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(field_names(f.doc()), std::vector<std::string>{"t"});
}

}  // namespace
}  // namespace vexa::engine
