// Imported values put into the fields by kind, read-only fields filled
// without their flags changing, and annotations found by /NM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/fields/read.hpp"
#include "testing/object_fixture.hpp"
#include "xfdf/annotation_names.hpp"
#include "xfdf/tests/fdf_fixture.hpp"
#include "xfdf/tests/xfdf_test_support.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {
namespace {

using testing::widget;
using vexa::testing::objects::Obj;

std::string key_of(const cos::Document& doc, std::uint32_t number, std::string_view key) {
  return vexa::testing::objects::written(testing::dict_at(doc, {number, 0}).get(key));
}

constexpr std::string_view kCheck = "/AP << /N << /Yes << >> /Off << >> >> >>";

// Two radio widgets of the group `parent`, with the states a and b.
std::vector<Obj> radio_group(std::uint32_t parent, std::string_view name) {
  // Uses three object numbers in a row, so groups starting at 30 and 40 don't collide. The group
  // starts with a selected: /V is /a, the first widget shows /a and the second shows /Off.
  return {
      {parent, fmt::format("<< /FT /Btn /Ff 32768 /T ({}) /V /a /Kids [{} 0 R {} 0 R] >>", name, parent + 1,
                           parent + 2)},
      {parent + 1, widget(fmt::format("/Parent {} 0 R /AS /a /AP << /N << /a << >> /Off << >> >> >>", parent),
                          "[0 0 10 10]")},
      {parent + 2,
       widget(fmt::format("/Parent {} 0 R /AS /Off /AP << /N << /b << >> /Off << >> >> >>", parent),
              "[20 0 30 10]")}};
}

TEST(SetImportedValues, SetsEachKindAndListsWhatTheFormRefused) {
  // The /Ff values choose the kind: 2097152 is a multiple selection, 131072 a combo box, 65536 a
  // push button, 32768 a radio group and 1 read-only. Field 21 has no flag of its own and inherits
  // read-only from 20.
  std::vector<Obj> objects = {
      {10, widget("/FT /Tx /T (t)")},
      {11, widget(fmt::format("/FT /Btn /T (c1) /V /Yes /AS /Yes {}", kCheck))},
      {12, widget(fmt::format("/FT /Btn /T (c2) /V /Yes /AS /Yes {}", kCheck))},
      {13, widget(fmt::format("/FT /Btn /T (c3) /V /Off /AS /Off {}", kCheck))},
      {14, widget("/FT /Ch /T (m1) /Ff 2097152 /Opt [(a) (b)]")},
      {15, widget("/FT /Ch /T (m2) /Ff 2097152 /Opt [(a) (b) (a, b)]")},
      {16, widget("/FT /Ch /T (s) /Opt [(a) (b) (a, b)]")},
      {17, widget("/FT /Ch /T (co) /Ff 131072 /Opt [(x) (y)]")},
      {18, widget("/FT /Btn /T (p) /Ff 65536")},
      {19, widget("/FT /Tx /T (ro) /Ff 1 /V (old)")},
      {20, "<< /FT /Tx /T (grp) /Ff 1 /Kids [21 0 R] >>"},
      {21, widget("/Parent 20 0 R /T (k)")},
  };
  for (const Obj& o : radio_group(30, "r1")) objects.push_back(o);
  for (const Obj& o : radio_group(40, "r2")) objects.push_back(o);
  // /Fields lists the parents 20, 30 and 40, and their widgets are reached through /Kids. The
  // page's /Annots below does the reverse and lists the widgets, not the parents.
  const std::string roots =
      "10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 30 0 R 40 0 R";
  cos::Document doc =
      testing::document(fmt::format("/AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >>", roots),
                        {"[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 21 0 R 31 0 "
                         "R 32 0 R 41 0 R 42 0 R]"},
                        objects);

  const std::vector<DataField> records = {
      {"t", {"first", "second"}}, {"T", {"case"}},    {"c1", {"Off"}},   {"c2", {}},
      {"c3", {"anything"}},       {"r1", {"Off"}},    {"r2", {"zzz"}},   {"m1", {"a, b"}},
      {"m2", {"a, b"}},           {"s", {"a, b"}},    {"co", {"", "y"}}, {"p", {"press"}},
      {"ro", {"filled"}},         {"grp.k", {"kid"}}, {"nobody", {"x"}},
  };
  ImportSummary summary;
  // Set beforehand to show that filling fields leaves the count of comments alone.
  summary.comments = 2;
  set_imported_values(doc, records, summary);
  // Of the 15 records, "T" and "nobody" match no field, since names are case-sensitive, the push
  // button p takes no value and r2 refuses "zzz"; that leaves 11. Only the refusal is reported in
  // not_set, the other three are passed over silently.
  EXPECT_EQ(summary.fields, 11u);
  EXPECT_EQ(summary.comments, 2u);
  EXPECT_EQ(summary.not_set, std::vector<std::string>{"r2"});

  struct Expect {
    std::string name;
    std::vector<std::string> values;
  };
  // For m1 "a, b" is no option, so it is split into a and b; m2 and s have an option of just that
  // text, and it is taken whole. A text field takes its first value, co skips the empty one, c3 is
  // switched on by a value that is no state name, and the refused r2 keeps a.
  const std::vector<Expect> expected = {
      {"t", {"first"}}, {"c1", {}},         {"c2", {}},         {"c3", {"Yes"}}, {"r1", {}},
      {"r2", {"a"}},    {"m1", {"a", "b"}}, {"m2", {"a, b"}},   {"s", {"a, b"}}, {"co", {"y"}},
      {"p", {}},        {"ro", {"filled"}}, {"grp.k", {"kid"}},
  };
  for (const Expect& e : expected) EXPECT_EQ(values_of(doc, e.name), e.values) << e.name;
  // Read-only fields are filled and stay read-only: no flag was written.
  EXPECT_EQ(key_of(doc, 19, "Ff"), "1");
  EXPECT_EQ(key_of(doc, 20, "Ff"), "1");
  // The inherited flag must not be copied down to the child either.
  EXPECT_EQ(key_of(doc, 21, "Ff"), "<none>");
}

TEST(FindAnnotationByNm, TakesTheFirstListedAnnotationOfThatName) {
  // The second page holds its list by reference (5 0 R). Object 13 repeats the name of object 10
  // on the first page, and object 14 is on no page at all.
  const cos::Document doc =
      testing::document("", {"[10 0 R << /Subtype /Text /NM (direct) >> 11 0 R 12 0 R 16 0 R]", "5 0 R"},
                        {{5, "[13 0 R 15 0 R]"},
                         {10, "<< /Subtype /Text /NM (a) >>"},
                         {11, "<< /Subtype /Text /NM <FEFF00E9> >>"},
                         {12, "<< /Subtype /Text /NM /Na#23me >>"},
                         {13, "<< /Subtype /Text /NM (a) >>"},
                         {14, "<< /Subtype /Text /NM (ghost) >>"},
                         {15, "<< /Subtype /Text /NM 20 0 R >>"},
                         {16, "<< /Subtype /Text /NM 7 >>"},
                         {20, "(ref)"}});
  struct Case {
    std::string nm;
    std::optional<cos::ObjectId> expected;
  };
  // Text names are matched as UTF-8, also when /NM is a reference (20 0 R). A PDF name is matched
  // as written, "Na#23me", not with #23 decoded to "#". The direct annotation has no id to return,
  // and the number 7 is no name.
  const std::vector<Case> cases = {
      {"a", cos::ObjectId{10, 0}},
      {"\xC3\xA9", cos::ObjectId{11, 0}},
      {"Na#23me", cos::ObjectId{12, 0}},
      {"ref", cos::ObjectId{15, 0}},
      {"A", std::nullopt},
      {"Na#me", std::nullopt},
      {"direct", std::nullopt},
      {"ghost", std::nullopt},
      {"7", std::nullopt},
  };
  // The map and the single lookup must agree on every case, including which of two equal names
  // wins.
  const auto by_nm = annotations_by_nm(doc);
  for (const Case& c : cases) {
    EXPECT_EQ(find_annotation_by_nm(doc, c.nm), c.expected) << c.nm;
    const auto found = by_nm.find(c.nm);
    EXPECT_EQ(found == by_nm.end() ? std::nullopt : std::optional<cos::ObjectId>(found->second), c.expected)
        << c.nm;
  }
  // The four are a, é, Na#23me and ref; the repeated a, the direct annotation and the numeric /NM
  // add no entry.
  EXPECT_EQ(by_nm.size(), 4u);
}

}  // namespace
}  // namespace vexa::xfdf
