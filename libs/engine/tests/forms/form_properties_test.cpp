/*
 * Checks edits of form field properties, alone and in batches, against small PDFs built in memory.
 * fields_pdf writes the file, a SessionFixture opens it as a document, and the edits go through
 * Session::apply_edit, singly or gathered into one step by batch. field_named then reads the
 * outcome from the document's form, while the undo stack, the dirty flag and the document's bytes
 * show whether a refused batch left a trace.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
namespace author = vexa::forms::author;

// Text fields f0 ... f{count - 1} (objects from 4 0 R) on one page, each
// with the value of its number; the fields named in `locked` have a locked
// widget, and field "sum" (the last object) adds f0 and f1 when `sum` is set.
std::string fields_pdf(std::size_t count, const std::vector<std::size_t>& locked = {}, bool sum = false) {
  // An object's number is its place in the list, from 1. The catalog and the page start out empty
  // because both list the fields, whose references are known only after the loop.
  std::vector<std::string> objects{"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  std::string refs;
  const std::size_t total = count + (sum ? 1 : 0);
  for (std::size_t i = 0; i < total; ++i) {
    const bool is_sum = i == count;
    // 132 is the Locked bit (128) plus the Print bit (4); an unlocked widget has Print alone.
    const std::string flags = std::ranges::find(locked, i) != locked.end() ? "/F 132" : "/F 4";
    // Rows are 20 points apart, from 700 down to 120; field 30 starts at the top again, over field
    // 0, so a large count stays on the page.
    const double y = 700 - 20 * static_cast<double>(i % 30);
    // The script's own parentheses are escaped because it stands inside a PDF string, which
    // parentheses delimit.
    const std::string calc =
        is_sum ? "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array\\(\"f0\", \"f1\"\\)\\);) >> >>"
               : "";
    objects.push_back(fmt::format(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /V ({}) /DA (/Helv 10 Tf 0 g) {} {} "
        "/Rect [100 {} 300 {}] /P 3 0 R >>",
        is_sum ? std::string("sum") : fmt::format("f{}", i), is_sum ? 0 : i + 1, flags, calc, y, y + 15));
    refs += fmt::format("{} 0 R ", 4 + i);
  }
  // /CO is the calculation order. The sum follows the counted fields, so with a count of 3 it is
  // object 7 0 R.
  const std::string co = sum ? fmt::format("/CO [{} 0 R]", 4 + count) : "";
  objects[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) {} >> >>",
                           refs, co);
  objects[2] = fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", refs);
  return testing::make_pdf(objects);
}

// A batch that gives every named field the same record.
EditOp batch(const std::vector<std::string>& names, const author::FieldChanges& changes) {
  std::vector<EditOp> ops;
  for (const std::string& name : names) ops.emplace_back(EditOp::SetFieldProperties{name, changes});
  return EditOp::Batch{"Change field properties", std::move(ops)};
}

// The reference points into the document's current form, so the tests look a field up again after
// an undo instead of keeping it.
const fm::Field& field_named(const OpenDocument& doc, std::string_view name) {
  const auto& fields = doc.form()->fields;
  const auto found = std::ranges::find(fields, name, &fm::Field::name);
  EXPECT_NE(found, fields.end()) << name;
  return *found;
}

TEST(FormPropertyEdits, OneFieldIsChangedAsOneUndoableStep) {
  test::SessionFixture f(fields_pdf(2));
  author::FieldChanges changes;
  changes.tooltip = "Your name";
  changes.required = true;
  // Only the size in /DA is to change: /Helv 10 Tf 0 g becomes /Helv 14 Tf 0 g, with font and
  // colour kept.
  changes.font_size = 14;
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::SetFieldProperties{"f1", changes}));
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Change field properties");
  const fm::Field& changed = field_named(f.doc(), "f1");
  EXPECT_EQ(changed.tooltip, "Your name");
  // Equality, not a bit test: no flag besides Required may have been set.
  EXPECT_EQ(changed.flags, fm::flag::Required);
  EXPECT_EQ(changed.default_appearance, "/Helv 14 Tf 0 g");
  EXPECT_EQ(field_named(f.doc(), "f0").tooltip, std::nullopt);

  ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(field_named(f.doc(), "f1").tooltip, std::nullopt);
}

TEST(FormPropertyEdits, ABatchIsAllOrNothing) {
  author::FieldChanges tip;
  tip.tooltip = "tip";
  struct Case {
    std::string_view label;
    std::vector<std::size_t> locked;
    std::vector<std::string> names;
    std::string error;
  };
  // The bad name stands behind good ones, so a batch that merely stopped there would leave
  // tooltips on f0 and its neighbours.
  const Case cases[] = {
      {"a locked field", {3}, {"f0", "f1", "f2", "f3", "f4"}, "f3 is locked: unlock it first"},
      {"a missing field", {}, {"f0", "f1", "nobody", "f2"}, "there is no field named \"nobody\""},
  };
  for (const Case& c : cases) {
    test::SessionFixture f(fields_pdf(5, c.locked));
    const std::string before = f.bytes();
    auto applied = f.session.apply_edit(f.id, batch(c.names, tip));
    ASSERT_FALSE(applied) << c.label;
    EXPECT_EQ(applied.error().fmt(), c.error) << c.label;
    EXPECT_TRUE(f.doc().undo_stack.empty()) << c.label;
    EXPECT_FALSE(f.doc().dirty) << c.label;
    EXPECT_EQ(f.bytes(), before) << c.label;
    for (const fm::Field& field : f.doc().form()->fields) EXPECT_EQ(field.tooltip, std::nullopt) << c.label;
  }

  // Unlocking in the same record lets the locked field change too.
  test::SessionFixture f(fields_pdf(5, {3}));
  author::FieldChanges unlocking = tip;
  unlocking.locked = false;
  ASSERT_TRUE(f.session.apply_edit(f.id, batch({"f2", "f3"}, unlocking)));
  EXPECT_EQ(f.doc().undo_stack.size(), 1u);
  EXPECT_EQ(field_named(f.doc(), "f3").tooltip, "tip");
  EXPECT_FALSE(field_named(f.doc(), "f3").widgets.at(0).locked);
  EXPECT_EQ(field_named(f.doc(), "f1").tooltip, std::nullopt);
}

TEST(FormPropertyEdits, ABatchRecalculatesAfterItsLastChange) {
  test::SessionFixture f(fields_pdf(3, {}, true));
  // The sum changes to f1 + f2; f1 is changed after it in the same batch.
  author::FieldChanges sum;
  sum.calculate = fm::af::calc::Simple{fm::af::CalcOp::Sum, {"f1", "f2"}};
  author::FieldChanges read_only;
  read_only.read_only = true;
  std::vector<EditOp> ops;
  ops.emplace_back(EditOp::SetFieldProperties{"sum", sum});
  ops.emplace_back(EditOp::SetFieldProperties{"f1", read_only});
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::Batch{"Change field properties", std::move(ops)}));
  // f1 and f2 hold 2 and 3, so the new script gives 5; the old one would give 1 + 2 = 3, and no
  // recalculation would leave 0.
  EXPECT_EQ(field_named(f.doc(), "sum").values, std::vector<std::string>{"5"});
  EXPECT_EQ(field_named(f.doc(), "f1").flags, fm::flag::ReadOnly);
}

}  // namespace
}  // namespace vexa::engine
