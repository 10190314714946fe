/*
 * Checks lookups that read a form without editing it: which widget is too small for its field's
 * text, and which /SVSom path belongs to a value that differs from the stored one. The overflow
 * tests open a whole PDF through a SessionFixture and ask by field name. The path test needs no
 * session, as field_som takes a bare object model and a field built by hand.
 */
#include "engine/forms/form_review.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

namespace fm = vexa::forms;
namespace objects = vexa::testing::objects;

// Two pages. `long` has a wide widget on page 1 and a narrow one on page 2;
// `short` fits its box; the check box `c` is on; `both` overflows on both
// of its widgets, the first on page 2.
std::string overflow_pdf() {
  // At 12 points the long value needs more than the 40 points of its narrow widget but fits the
  // 600 of its wide one.
  const std::string text = "/FT /Tx /DA (/Helv 12 Tf 0 g)";
  // The place in the list is the object number: the first entry is 1 0 R, and the empty ninth one
  // keeps page 2 at 10 0 R, where /Kids and /P expect it.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R 8 0 R 11 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 7 0 R 8 0 R 13 0 R] >>",
      "<< /T (long) " + text + " /V (A value much too long for a small box) /Kids [5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 700 600 720] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 700 40 720] /P 10 0 R >>",
      "<< /Type /Annot /Subtype /Widget /T (short) " + text + " /V (ok) /Rect [0 600 200 620] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /T (c) /FT /Btn /V /Yes /AS /Yes /Rect [0 500 2 502] /P 3 0 R >>",
      "",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 12 0 R] >>",
      "<< /T (both) " + text + " /V (Another value that is far too long) /Kids [12 0 R 13 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /Rect [0 400 30 420] /P 10 0 R >>",
      "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /Rect [0 400 20 420] /P 3 0 R >>",
  });
}

TEST(FormLookups, TextOverflowNamesTheFirstWidgetThatCannotShowTheValue) {
  test::SessionFixture f(overflow_pdf());
  const auto long_field = forms::text_overflow(f.doc(), "long");
  ASSERT_TRUE(long_field.has_value());
  // Pages count from 0, so 1 is the second page, where the narrow widget stands.
  EXPECT_EQ(long_field->page, 1u);
  EXPECT_EQ(long_field->error.kind, fm::appearance::FitError::Kind::TooWide);
  const auto both = forms::text_overflow(f.doc(), "both");
  ASSERT_TRUE(both.has_value());
  // The order of /Kids decides, not that of the pages: 12 0 R on page 2 comes before 13 0 R on
  // page 1, though both are too narrow.
  EXPECT_EQ(both->page, 1u);
  // There is no answer for a value that fits, a check box, an unknown name or a mere prefix of a
  // name.
  for (std::string_view name : {"short", "c", "nobody", "lon"}) {
    EXPECT_FALSE(forms::text_overflow(f.doc(), name).has_value()) << name;
  }
}

TEST(FormLookups, TextOverflowsAnswerEachNameInOrder) {
  test::SessionFixture f(overflow_pdf());
  const std::vector<std::string> names = {"both", "short", "nobody", "long", "c", "long"};
  const auto problems = forms::text_overflows(f.doc(), names);
  ASSERT_EQ(problems.size(), names.size());
  // The expected page index for the name at the same place, nullopt where there is no problem; the
  // repeated name is answered twice.
  const std::vector<std::optional<std::uint64_t>> pages = {1, std::nullopt, std::nullopt, 1, std::nullopt, 1};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(problems[i].has_value(), pages[i].has_value());
    if (!problems[i]) continue;
    EXPECT_EQ(problems[i]->page, pages[i]);
    EXPECT_EQ(problems[i]->error.kind, fm::appearance::FitError::Kind::TooWide);
  }
}

TEST(FormLookups, FieldSomOnlyForAValueTheModelChanged) {
  const cos::Document doc = objects::document({
      {10, "<< /T (a) /V (abc) /SVSom (form.a[0]) >>"},
      {11, "<< /T (b) /SVSom (form.b[0]) >>"},
      {12, "<< /T (c) /V /abc /SVSom 20 0 R >>"},
      {13, "<< /T (d) /V <FEFF00430061006600E9> /SVSom (form.d[0]) >>"},
      {14, "<< /T (e) /V (abc) >>"},
      {15, "<< /T (f) /V (abc) /SVSom /form.f >>"},
      {16, "[1 2 3]"},
      {20, "(form.c[0])"},
  });
  // Only the object number and the values are filled in: the stored /V and /SVSom are looked up in
  // the document through that number.
  const auto field = [](std::uint32_t object, std::vector<std::string> values) {
    fm::Field f;
    f.object = {object, 0};
    f.values = std::move(values);
    return f;
  };
  struct Case {
    fm::Field field;
    std::optional<std::string> som;
  };
  // Object 16 is an array and 99 is not in the document, so neither has an /SVSom to return. The
  // hex string of object 13 is UTF-16 for Caf and the letter 00E9, which is C3 A9 in UTF-8.
  const Case cases[] = {
      {field(10, {"abc"}), std::nullopt},
      {field(10, {"abd"}), "form.a[0]"},
      // Only the first value counts.
      {field(10, {"abc", "x"}), std::nullopt},
      // No /V and no values agree, whatever /SVSom says.
      {field(11, {}), std::nullopt},
      {field(11, {""}), std::nullopt},
      {field(11, {"new"}), "form.b[0]"},
      // A /V that is not a string counts as empty; /SVSom is resolved.
      {field(12, {"abc"}), "form.c[0]"},
      {field(12, {}), std::nullopt},
      // Text strings are compared decoded.
      {field(13, {"Caf\xC3\xA9"}), std::nullopt},
      {field(13, {"Cafe"}), "form.d[0]"},
      // A changed value without a path, or with a path that is no string.
      {field(14, {"x"}), std::nullopt},
      {field(15, {"x"}), std::nullopt},
      {field(16, {"x"}), std::nullopt},
      {field(99, {"x"}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::field_som(doc, c.field), c.som) << c.field.object.num << " " << c.field.values.size();
  }
}

}  // namespace
}  // namespace vexa::engine
