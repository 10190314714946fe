/*
 * Exercises how a form's calculation order (/CO) is read, checked and rewritten, mostly through
 * tables of cases that each build a small document from PDF text. The reading tests pass hand-made
 * `Field` vectors beside the document, and /CO items are matched to them by object number and
 * generation. The writing tests build real field objects instead and compare the stored /CO as
 * text afterwards. Numbers in expected results are positions: in the field vector for `order`, in
 * `report.entries` for `fix_order`. Field objects start at 10, clear of the catalog (1), the pages
 * (2) and the form dictionary (9).
 */
#include "forms/fill/calc_order.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forms/fields/read.hpp"
#include "forms/tests/form_fixture.hpp"

namespace vexa::forms::calc_order {
namespace {

using testing::form_document;
using testing::Obj;
using vexa::testing::objects::parse;
using vexa::testing::objects::written;

// A field that sums the named fields (none: a field without a calculation).
Field field(std::string name, std::uint32_t number,
            std::optional<std::vector<std::string>> sums = std::nullopt) {
  Field f;
  f.name = std::move(name);
  f.object = {number, 0};
  if (sums) f.calculate = af::calc::Simple{af::CalcOp::Sum, *sums};
  return f;
}

// Leaves `calculate` unset, so the script alone has to make the field count as calculated.
Field scripted(std::string name, std::uint32_t number, std::string script) {
  Field f = field(std::move(name), number);
  f.scripts.calculate = std::move(script);
  return f;
}

// A document whose form dictionary holds this /CO (none when empty).
cos::Document with_co(std::string_view co) {
  // The text is spliced in unparsed, so a case can also pass a reference or something that is no
  // array. The form has no /Fields; the tests hand their fields over separately.
  return form_document(co.empty() ? "/AcroForm << >>" : fmt::format("/AcroForm << /CO {} >>", co), {}, {});
}

// Names in the order the entries run now; `report_names` gives them in the repaired order instead.
std::vector<std::string> entry_names(const Report& report) {
  std::vector<std::string> names;
  for (const Entry& e : report.entries) names.push_back(e.name);
  return names;
}

TEST(CalcOrder, CurrentOrder) {
  const std::vector<Field> fields = {field("A", 10, {{"x"}}), field("plain", 11), field("B", 12, {{"x"}}),
                                     scripted("S", 13, "event.value = 1"), field("x", 14)};
  struct Case {
    std::string_view co;
    // Each item is a position in `fields` and whether /CO lists it. Calculated fields that /CO
    // omits follow in field order: "[12 0 R 10 0 R 12 0 R]" gives B and A as listed, then S as
    // unlisted. Positions 1 and 4 never appear, since those fields calculate nothing.
    std::vector<OrderItem> order;
    // Items that earn no place: a repeat or a field without a calculation by its name, an
    // unmatched reference as written. "10 1 R" ends up here because field 10 has generation 0,
    // which also leaves A unlisted.
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"", {{0, false}, {2, false}, {3, false}}, {}},
      {"[12 0 R 10 0 R 12 0 R]", {{2, true}, {0, true}, {3, false}}, {"B"}},
      {"[11 0 R 5 12 0 R 40 0 R 10 1 R]",
       {{2, true}, {0, false}, {3, false}},
       {"plain", "not a reference", "40 0 R", "10 1 R"}},
      {"15 0 R", {{3, true}, {0, false}, {2, false}}, {}},  // an indirect /CO
      {"/NotAnArray", {{0, false}, {2, false}, {3, false}}, {}},
  };
  for (const Case& c : cases) {
    cos::Document doc = with_co(c.co);
    // Present in every case, but only the /CO written as "15 0 R" reaches it.
    doc.set_object(15, 0, parse("[13 0 R]"));
    const CurrentOrder order = current(doc, fields);
    EXPECT_EQ(order.order, c.order) << c.co;
    EXPECT_EQ(order.extra, c.extra) << c.co;
  }
  EXPECT_TRUE(read_co(form_document("", {}, {})).empty());
}

TEST(CalcOrder, ReadsAndIssues) {
  struct Case {
    std::string_view name;
    std::string_view co;
    std::vector<Field> fields;
    std::vector<std::vector<Issue>> issues;  // per entry, in order
    // Positions in `entries`, not in `fields`: with /CO listing C, A, B, the result {1, 0, 2}
    // means A, C, B.
    std::vector<std::size_t> fix;
  };
  using namespace issue;
  // A name covers a field of that name or fields below it after a dot, so "Total" reaches Total.a
  // and Total.b, while "Tot" matches neither these nor Totals. Missing names are reported before
  // early runs. Reading a field that calculates nothing raises no issue, and a mutual read counts
  // as a cycle for both sides, not as running too early.
  const Case cases[] = {
      {"no /CO: every entry is left out, nothing moves",
       "",
       {field("a", 10, {{"x"}}), field("b", 11, {{"a"}}), field("x", 12)},
       {{NotInOrder{}}, {NotInOrder{}}},
       {0, 1}},
      {"a calculation that runs before the field it reads",
       "[12 0 R 10 0 R 11 0 R]",
       {field("A", 10, {{"x"}}), field("B", 11, {{"x"}}), field("C", 12, {{"A", "A"}}), field("x", 13)},
       {{RunsTooEarly{"A"}}, {}, {}},
       {1, 0, 2}},
      {"a field reading itself",
       "[10 0 R]",
       {field("self", 10, {{"self", "other"}}), field("other", 11)},
       {{Cycle{{"self"}}}},
       {0}},
      {"two fields reading each other keep their order",
       "[11 0 R 10 0 R]",
       {field("p", 10, {{"q"}}), field("q", 11, {{"p"}})},
       {{Cycle{{"p"}}}, {Cycle{{"q"}}}},
       {0, 1}},
      {"a group name designates the fields below it",
       "[10 0 R 11 0 R 12 0 R]",
       {field("sum", 10, {{"Total", "Tot"}}), field("Total.a", 11, {{"y"}}), field("Total.b", 12, {{"y"}}),
        field("Totals", 13), field("y", 14)},
       {{MissingField{"Tot"}, RunsTooEarly{"Total.a"}, RunsTooEarly{"Total.b"}}, {}, {}},
       {1, 2, 0}},
      {"a name of no field at all",
       "[10 0 R]",
       {field("a", 10, {{"nowhere", "b"}}), field("b.c", 11)},
       {{MissingField{"nowhere"}}},
       {0}},
  };
  for (const Case& c : cases) {
    const Report report = analyse(with_co(c.co), c.fields);
    // Stops the test on a size mismatch, as the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(report.entries.size(), c.issues.size()) << c.name;
    for (std::size_t i = 0; i < c.issues.size(); ++i)
      EXPECT_EQ(report.entries[i].issues, c.issues[i]) << c.name << i;
    EXPECT_EQ(report.fix_order, c.fix) << c.name;
  }

  // Reads: the operation's names, each once, then the script's.
  const Report report = analyse(with_co(""), std::vector<Field>{field("r", 10, {{"b", "a", "b"}})});
  EXPECT_EQ(report.entries.at(0).reads, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(report.entries[0].field, (ObjRef{10, 0}));
}

TEST(CalcOrder, FixOrderMovesOnlyWhatMust) {
  // C, A, B where C reads A gives A, C, B.
  const std::vector<Field> fields = {field("A", 10, {{"z"}}), field("B", 11, {{"z"}}),
                                     field("C", 12, {{"A"}})};
  const Report report = analyse(with_co("[12 0 R 10 0 R 11 0 R]"), fields);
  // Entries keep the /CO order even though C runs before the A it reads; only `fix_order` carries
  // the repair.
  EXPECT_EQ(entry_names(report), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(report_names(report), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_TRUE(fixable(report));

  const Report settled = analyse(with_co("[10 0 R 12 0 R 11 0 R]"), fields);
  // Here A already precedes C and every calculated field is listed once, so there is nothing to
  // repair.
  EXPECT_FALSE(fixable(settled));
  // A sound order is still fixable when /CO holds a stray item, or, as in the next check, when it
  // omits the calculated field B.
  EXPECT_TRUE(fixable(analyse(with_co("[10 0 R 12 0 R 11 0 R 5]"), fields)));
  EXPECT_TRUE(fixable(analyse(with_co("[10 0 R 12 0 R]"), fields)));
}

TEST(CalcOrder, LongChainsNeedNoDeepStack) {
  // 20,000 fields, each reading the next, the last reading the first: one
  // cycle through all of them.
  constexpr std::uint32_t kCount = 20000;
  std::vector<Field> fields;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    // The modulo closes the ring: f19999 reads f0.
    fields.push_back(field(fmt::format("f{}", i), 10 + i, {{fmt::format("f{}", (i + 1) % kCount)}}));
  }
  const Report report = analyse(with_co(""), fields);
  ASSERT_EQ(report.entries.size(), kCount);
  EXPECT_EQ(report.entries[0].issues,
            (std::vector<Issue>{issue::Cycle{{"f1"}}, issue::NotInOrder{}}));
  EXPECT_EQ(report.fix_order.size(), kCount);
  // Inside a cycle no order satisfies every read, so the last field is expected to stay last.
  EXPECT_EQ(report.fix_order.back(), kCount - 1);

  // Without the closing edge, the chain runs backwards.
  fields.back().calculate = af::calc::Simple{af::CalcOp::Sum, {"missing"}};
  const Report chain = analyse(with_co(""), fields);
  // f19999 now reads a name that no field has, so it depends on nothing and must run first. Each
  // other field waits for its successor, which puts f0 last.
  EXPECT_EQ(chain.fix_order.front(), kCount - 1);
  EXPECT_EQ(chain.fix_order.back(), 0u);
}

// A form of text fields 10.. with the given names; those with a script are
// calculated (by a custom calculate script).
cos::Document script_form(const std::vector<std::pair<std::string, bool>>& layout, std::string_view co) {
  std::vector<Obj> objects;
  std::string refs;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(10 + i);
    refs += fmt::format("{} 0 R ", number);
    objects.push_back(
        {number,
         fmt::format("<< /FT /Tx /T ({}) {} >>", layout[i].first,
                     layout[i].second ? "/AA << /C << /S /JavaScript /JS (event.value=1) >> >>" : "")});
  }
  // An empty `co` leaves the key out altogether, rather than writing an empty array.
  const std::string form = co.empty() ? fmt::format("<< /Fields [{}] >>", refs)
                                      : fmt::format("<< /Fields [{}] /CO {} >>", refs, co);
  objects.push_back({9, form});
  return form_document("/AcroForm 9 0 R", {}, objects);
}

std::string co_of(const cos::Document& doc) {
  const auto form = acroform(doc);
  return form ? written(form->get("CO")) : "<no form>";
}

TEST(CalcOrder, SetOrder) {
  // The fields become objects 10 to 15 in this order, so plain is 12 and the two twins are 14 and
  // 15.
  const std::vector<std::pair<std::string, bool>> layout = {{"a", true}, {"b", true},    {"plain", false},
                                                            {"c", true}, {"twin", true}, {"twin", true}};
  struct Case {
    std::vector<std::string> names;
    std::string co;  // after, or the error's text
    bool fails = false;
  };
  // Named fields come first and the remaining calculated ones follow: {"c", "a"} gives 13, 10,
  // then 11, 14, 15. Naming twin twice is valid because two fields share that name, and each
  // mention takes the next one; a second "a" has no field left to take.
  const Case cases[] = {
      {{"c", "a"}, "[13 0 R 10 0 R 11 0 R 14 0 R 15 0 R]"},
      {{}, "[10 0 R 11 0 R 13 0 R 14 0 R 15 0 R]"},
      {{"twin", "twin"}, "[14 0 R 15 0 R 10 0 R 11 0 R 13 0 R]"},
      {{"a", "a"}, "a is in the order twice", true},
      {{"plain"}, "plain has no calculation", true},
      {{"ghost"}, "there is no field named ghost", true},
  };
  for (const Case& c : cases) {
    // The starting /CO holds a number and the uncalculated field 12, and a successful rewrite
    // drops both.
    cos::Document doc = script_form(layout, "[5 12 0 R 10 0 R]");
    const auto result = set_order(doc, c.names);
    if (c.fails) {
      ASSERT_FALSE(result.has_value()) << c.co;
      EXPECT_EQ(result.error().fmt(), c.co);
      // A rejected order must leave the old /CO as it was, stray items included.
      EXPECT_EQ(co_of(doc), "[5 12 0 R 10 0 R]");
    } else {
      ASSERT_TRUE(result.has_value()) << c.co;
      EXPECT_EQ(co_of(doc), c.co);
    }
  }

  // With no calculated field left, /CO goes.
  cos::Document none = script_form({{"plain", false}}, "[10 0 R]");
  ASSERT_TRUE(set_order(none, {}).has_value());
  EXPECT_EQ(co_of(none), "<none>");
}

TEST(CalcOrder, Membership) {
  struct Case {
    std::string_view co;
    std::uint32_t number;
    bool member;
    std::string after;
  };
  // Adding a listed reference or removing an unlisted one changes nothing, and a removal takes out
  // every copy. Unlike `set_order`, this keeps items such as (x), and it adds 11 and 12 although
  // the form's only field is 10.
  const Case cases[] = {
      {"[10 0 R (x)]", 10, true, "[10 0 R (x)]"},
      {"[10 0 R (x)]", 11, false, "[10 0 R (x)]"},
      {"[10 0 R (x) 10 0 R]", 10, false, "[(x)]"},
      {"[10 0 R]", 11, true, "[10 0 R 11 0 R]"},
      {"[10 0 R]", 10, false, "<none>"},  // the last item removes /CO
      {"", 12, true, "[12 0 R]"},
  };
  for (const Case& c : cases) {
    cos::Document doc = script_form({{"a", true}}, c.co);
    ASSERT_TRUE(set_member(doc, c.number, 0, c.member).has_value()) << c.co;
    EXPECT_EQ(co_of(doc), c.after) << c.co << " " << c.number;
  }
}

TEST(CalcOrder, WritingMakesTheFormDictionaryReady) {
  cos::Document doc = form_document("/AcroForm << /NeedAppearances true >>", {}, {});
  const cos::Object items[] = {cos::Object::reference(10, 0)};
  ASSERT_TRUE(write_co(doc, items).has_value());
  const cos::Dictionary& catalog = *doc.get_object(1, 0)->as_dictionary();
  // The form dictionary began as a direct value in the catalog; finding a reference here shows
  // that the write turned it into an object of its own.
  const auto form_id = catalog.get_reference("AcroForm");
  ASSERT_TRUE(form_id.has_value());
  const cos::Dictionary& form = *doc.get_object(form_id->number, 0)->as_dictionary();
  EXPECT_EQ(written(form.get("CO")), "[10 0 R]");
  EXPECT_TRUE(form.contains("NeedAppearances"));
  EXPECT_TRUE(form.contains("DR"));

  // The trailer's /Root is an empty dictionary instead of a reference to object 1, so there is no
  // catalog to hold a form and the write has to fail.
  cos::Document rootless = vexa::testing::objects::document({{1, "<< >>"}}, "<< /Root << >> >>");
  EXPECT_EQ(write_co(rootless, items).error(), FormError::no_fields());
}

TEST(CalcOrder, RemoveRef) {
  struct Case {
    std::string_view name;
    std::string_view catalog;
    std::vector<Obj> objects;
    std::uint32_t where;  // the object that holds the array afterwards
    std::string_view after;
  };
  // Removal edits the array where it lives: an indirect array stays indirect and a direct form
  // dictionary stays in the catalog. An emptied array remains as [], whereas `set_member` deletes
  // /CO.
  const Case cases[] = {
      {"/CO held directly in an indirect form dictionary",
       "/AcroForm 9 0 R",
       {{9, "<< /CO [10 0 R 11 0 R 10 0 R] >>"}},
       9,
       "<< /CO [11 0 R] >>"},
      {"the last item leaves an empty array",
       "/AcroForm 9 0 R",
       {{9, "<< /CO [10 0 R] >>"}},
       9,
       "<< /CO [] >>"},
      {"an indirect /CO array",
       "/AcroForm 9 0 R",
       {{9, "<< /CO 8 0 R >>"}, {8, "[11 0 R 10 0 R]"}},
       8,
       "[11 0 R]"},
      {"a direct form dictionary",
       "/AcroForm << /CO [10 0 R 12 0 R] >>",
       {},
       1,
       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /CO [12 0 R] >> >>"},
      {"nothing to remove", "/AcroForm 9 0 R", {{9, "<< /CO [11 0 R] >>"}}, 9, "<< /CO [11 0 R] >>"},
      {"no /CO", "/AcroForm 9 0 R", {{9, "<< >>"}}, 9, "<< >>"},
  };
  for (const Case& c : cases) {
    cos::Document doc = form_document(c.catalog, {}, c.objects);
    ASSERT_TRUE(remove_ref(doc, 10, 0).has_value()) << c.name;
    // Compares the whole object, so an unwanted change to another key fails too. The expected text
    // is parsed and written back so that both sides share the same formatting.
    EXPECT_EQ(written(*doc.get_object(c.where, 0)), written(parse(c.after))) << c.name;
  }
}

TEST(CalcOrder, ReadFormsCarryTheirCalculateScripts) {
  const cos::Document doc = script_form({{"a", true}, {"b", false}}, "[10 0 R 11 0 R]");
  const Form form = read_form(doc);
  // Takes the fields from `read_form` rather than from hand-made ones, so a only counts as
  // calculated if its /AA /C script was read. b is listed but has no script, which makes it an
  // extra.
  const Report report = analyse(doc, form.fields);
  EXPECT_EQ(entry_names(report), std::vector<std::string>{"a"});
  EXPECT_EQ(report.extra, std::vector<std::string>{"b"});
  EXPECT_TRUE(report.entries[0].listed);
}

}  // namespace
}  // namespace vexa::forms::calc_order
