// The structure rules (alternate text, tables, lists, headings) on the
// two-page tagged fixture with more elements under its Document element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "tag_fixture.hpp"

namespace vexa::a11y {
namespace {

using namespace testing_tags;

// One row of the tables that run_cases works through: a fixture variant, the single rule to run on
// it, and the result expected. An element reaches the structure tree only when it is both defined
// in objects and referenced, from kids or from another element's /K.
struct Case {
  const char* name;
  Rule rule;
  std::string kids;  // after 14 0 R in the Document's /K
  std::vector<fx::Obj> objects;
  Outcome outcome;
  // Order matters, since the whole list is compared. Empty means the rule must report nothing, and
  // a finding without an object counts as 0.
  std::vector<std::uint32_t> found;  // the objects the findings name, in order
  // By default a case gets a class map with /Priced, so a table can take its summary from a class
  // through /C instead of carrying its own /A.
  std::string root_entries = "/ClassMap << /Priced << /O /Table /Summary (Prices) >> >>";
};

// Runs one rule alone by putting only its index in the options, so exactly one result is expected
// back. The check is an EXPECT because ASSERT macros can't be used in a function that returns a
// value. On failure the caller gets a default RuleResult and never reads a missing one.
RuleResult run_rule(const cos::Document& doc, Rule rule) {
  CheckOptions options;
  options.rules.insert(rule.index());
  auto results = check_document(doc, options);
  EXPECT_TRUE(results && results->size() == 1);
  return results && results->size() == 1 ? results->front() : RuleResult{};
}

// Builds a fresh document for each case, so object numbers such as 30 can be reused between cases.
// Only EXPECT checks are used, so one failing case does not stop those after it, and the case name
// in the output tells which one failed.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FixtureOptions o;
    o.extra_kids = c.kids;
    o.extra_objects = c.objects;
    o.root_entries = c.root_entries;
    const RuleResult result = run_rule(tagged_document(o), c.rule);
    EXPECT_EQ(result.rule, c.rule) << c.name;
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    std::vector<std::uint32_t> found;
    for (const Finding& finding : result.findings) {
      found.push_back(finding.object ? finding.object->number : 0);
      EXPECT_FALSE(finding.message.empty()) << c.name;
    }
    // Comparing whole vectors catches a missing finding, an extra one, a duplicate and a changed
    // order alike.
    EXPECT_EQ(found, c.found) << c.name;
  }
}

// An element of type `type` under `parent` with more entries.
fx::Obj elem(std::uint32_t number, const std::string& type, std::uint32_t parent, const std::string& rest = "") {
  // Writes only the child's side of the link. The parent's /K must list the same number, or the
  // element stays out of the tree. As an example, elem(31, "Figure", 30, "/Alt (A)") gives << /S
  // /Figure /P 30 0 R /Alt (A) >>.
  return {number, fmt::format("<< /S /{} /P {} 0 R {} >>", type, parent, rest)};
}
// Marked content of page 1 with the MCID.
std::string mcr(int mcid) { return fmt::format("<< /Type /MCR /Pg 4 0 R /MCID {} >>", mcid); }

constexpr Outcome kPass = Outcome::Passed;
constexpr Outcome kFail = Outcome::Failed;

TEST(CheckStructure, AlternateText) {
  // The two link annotations differ in what the rules look at: 40 has no /Contents, while 41 is
  // described by its own. Cases point at one or the other through an /OBJR kid.
  const fx::Obj link_annotation{40, "<< /Type /Annot /Subtype /Link /Rect [10 20 30 40] >>"};
  const fx::Obj described_link{41, "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /Contents (Home) >>"};
  // Some expectations are easy to miss. An /Alt of one space counts as none, so 32 fails beside
  // 30, while /ActualText saves 31. For alternate text over an annotation, the finding names the
  // element that carries the /Alt (Div 30), not the Link below it. In the link case, 33 passes
  // through the /Contents of annotation 41, while 34 fails although it also holds marked content.
  // A widget may take its name from the /TU of its parent field, as 41 does from 43, but an empty
  // /TU does not count.
  run_cases({
      // Figure 16 has none; 13 (Pic, mapped to Figure) has some.
      {"figure without", Rule::FiguresAltText, "", {}, kFail, {16}},
      {"mapped figure without, actual text counts",
       Rule::FiguresAltText,
       "30 0 R 31 0 R 32 0 R",
       {elem(30, "Pic", 11), elem(31, "Figure", 11, "/ActualText (Chart)"), elem(32, "Figure", 11, "/Alt ( )")},
       kFail,
       {16, 30, 32}},
      {"nested", Rule::NestedAltText, "30 0 R",
       {elem(30, "Div", 11, "/Alt (Outer) /K [31 0 R]"), elem(31, "Figure", 30, "/Alt (Inner) /K " + mcr(5))},
       kFail, {31}},
      {"siblings are not nested", Rule::NestedAltText, "30 0 R",
       {elem(30, "Div", 11, "/K [31 0 R 32 0 R]"), elem(31, "Figure", 30, "/Alt (A) /K " + mcr(5)),
        elem(32, "Figure", 30, "/Alt (B) /K " + mcr(6))},
       kPass, {}},
      {"alt owning nothing", Rule::AltTextAssociated, "30 0 R 31 0 R",
       {elem(30, "Figure", 11, "/Alt (Empty)"), elem(31, "Div", 11, "/Alt (Through a kid) /K [32 0 R]"),
        elem(32, "P", 31, "/K " + mcr(5))},
       kFail, {30}},
      {"alt over an annotation", Rule::AltTextHidesAnnotation, "30 0 R 31 0 R",
       {elem(30, "P", 11, "/Alt (Text) /K [<< /Type /OBJR /Obj 40 0 R >>]"),
        elem(31, "Link", 11, "/Alt (Home) /K [<< /Type /OBJR /Obj 41 0 R >>]"), link_annotation, described_link},
       kFail, {30}},
      {"alt above a link element", Rule::AltTextHidesAnnotation, "30 0 R",
       {elem(30, "Div", 11, "/Alt (Block) /K [31 0 R]"),
        elem(31, "Link", 30, "/K [<< /Type /OBJR /Obj 40 0 R >>]"), link_annotation},
       kFail, {30}},
      {"formula and links", Rule::OtherElementsAltText, "30 0 R 31 0 R 32 0 R 33 0 R 34 0 R",
       {elem(30, "Formula", 11, "/K " + mcr(5)), elem(31, "Formula", 11, "/Alt (x squared) /K " + mcr(6)),
        elem(32, "Link", 11, "/K [<< /Type /OBJR /Obj 40 0 R >>]"),
        elem(33, "Link", 11, "/K [<< /Type /OBJR /Obj 41 0 R >>]"),
        elem(34, "Link", 11, "/K [" + mcr(7) + " << /Type /OBJR /Obj 40 0 R >>]"), link_annotation, described_link},
       kFail, {30, 32, 34}},
      {"fields named for people", Rule::OtherElementsAltText, "30 0 R 31 0 R 32 0 R",
       {elem(30, "Form", 11, "/K [<< /Type /OBJR /Obj 40 0 R >>]"),
        elem(31, "Form", 11, "/K [<< /Type /OBJR /Obj 41 0 R >>]"),
        elem(32, "Form", 11, "/K [<< /Type /OBJR /Obj 42 0 R >>]"),
        {40, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /TU (Name) /Rect [0 0 9 9] >>"},
        {41, "<< /Type /Annot /Subtype /Widget /Parent 43 0 R /Rect [0 0 9 9] >>"},
        {42, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /TU () /Rect [0 0 9 9] >>"},
        {43, "<< /FT /Btn /T (b) /TU (Subscribe) /Kids [41 0 R] >>"}},
       kFail, {32}},
      // A kid widget's own /TU names nothing; an annotation off its page
      // needs no description.
      {"a kid widget's name, an annotation off the page", Rule::OtherElementsAltText, "30 0 R 31 0 R",
       {elem(30, "Form", 11, "/K [<< /Type /OBJR /Obj 40 0 R >>]"),
        elem(31, "Annot", 11, "/K [<< /Type /OBJR /Obj 41 0 R >>]"),
        {40, "<< /Type /Annot /Subtype /Widget /Parent 42 0 R /TU (Yes) /Rect [0 0 9 9] >>"},
        {41, "<< /Type /Annot /Subtype /Square /P 4 0 R /Rect [800 800 900 900] >>"},
        {42, "<< /FT /Btn /T (b) /Kids [40 0 R] >>"}},
       kFail, {30}},
  });
  // The finding names the page and the annotation's box.
  FixtureOptions o;
  o.extra_kids = "30 0 R";
  // The element has /Pg 4 0 R, the first page, which the finding must report as index 0.
  o.extra_objects = {elem(30, "P", 11, "/Pg 4 0 R /Alt (Text) /K [<< /Type /OBJR /Obj 40 0 R >>]"), link_annotation};
  const RuleResult hides = run_rule(tagged_document(o), Rule::AltTextHidesAnnotation);
  // ASSERT stops the test here, because the lines below index the first finding.
  ASSERT_EQ(hides.findings.size(), 1u);
  EXPECT_EQ(hides.findings[0].page, 0u);
  // The box is the /Rect of annotation 40, unchanged.
  EXPECT_EQ(hides.findings[0].box, (UserBox{10, 20, 30, 40}));
}

// A table 30 of rows 31 and 32 with the cells given (objects 33 on).
std::vector<fx::Obj> table(const std::string& table_rest, const std::vector<std::string>& row1,
                           const std::vector<std::string>& row2) {
  std::vector<fx::Obj> objects;
  // Cells are numbered in reading order across both rows, and the expected findings rely on it.
  // With two cells in each row, row 1 holds 33 and 34 and row 2 holds 35 and 36; with one header
  // cell in row 1, row 2 starts at 34.
  std::uint32_t next = 33;
  std::string kids[2];
  // Each cell gets an MCID of its own, from 10 up. Elements that cases add beside this table use
  // 20 and up, so the two don't collide.
  int mcid = 10;
  for (int r = 0; r < 2; ++r) {
    for (const std::string& cell : r == 0 ? row1 : row2) {
      // "TD" or "TD /A << ... >>"
      const std::size_t space = cell.find(' ');
      const std::string type = cell.substr(0, space);
      // Only the first space splits the string, so the attributes keep their own spaces. Without a
      // space, the substr above takes the whole string as the type.
      const std::string rest = space == std::string::npos ? "" : cell.substr(space);
      objects.push_back(elem(next, type, 31 + r, fmt::format("/K {} {}", mcr(mcid++), rest)));
      // The number is advanced only here, after the cell above was built with it, so the row's /K
      // and the cell object agree.
      kids[r] += fmt::format("{} 0 R ", next++);
    }
  }
  // The table hangs under the Document element 11, so a case must also name 30 0 R in its kids.
  objects.push_back(elem(30, "Table", 11, "/K [31 0 R 32 0 R] " + table_rest));
  objects.push_back(elem(31, "TR", 30, "/K [" + kids[0] + "]"));
  objects.push_back(elem(32, "TR", 30, "/K [" + kids[1] + "]"));
  return objects;
}

TEST(CheckStructure, Tables) {
  const std::string summary = "/A << /O /Table /Summary (Prices by year) >>";
  // A header cell with a valid scope is enough for the headers rule, so data cells beside it need
  // no /Headers. Without scopes, data cells must list the IDs of header cells in the same table:
  // naming (h9), which no cell has, makes cell 36 fail.
  const std::string scoped = "TH /A << /O /Table /Scope /Column >>";
  const auto good = table(summary, {scoped, scoped}, {"TD", "TD"});
  std::vector<Case> cases;
  // One well-formed table must satisfy all five table rules, so a rule that is too strict shows up
  // here.
  for (Rule rule : {Rule::TableRows, Rule::TableCells, Rule::TableHeaders, Rule::TableRegularity,
                    Rule::TableSummary}) {
    cases.push_back({"well formed", rule, "30 0 R", good, kPass, {}});
  }
  // Both helpers take the objects by value, so good stays intact for the next case.
  auto with = [](std::vector<fx::Obj> objects, std::vector<fx::Obj> more) {
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
  };
  // Swaps the object with the same number, keeping its place. If no object has that number, the
  // list comes back unchanged.
  auto replaced = [](std::vector<fx::Obj> objects, fx::Obj changed) {
    for (fx::Obj& o : objects) {
      if (o.number == changed.number) o = changed;
    }
    return objects;
  };
  // In the caption case, 42 fails for standing between other kids while 45 passes as the last one;
  // 44 is the second TFoot, and table 40 is named for mixing a direct row with row groups.
  // Regularity counts columns with spans included: a lone TD with /ColSpan 2 fills two columns,
  // and a TH with /RowSpan 2 plus one TD fills the second row. A /RowSpan of 3 starting in row 2
  // of 2 runs past the end, so its cell 35 is named, not the row.
  cases.insert(cases.end(), {
      {"a paragraph among the rows, a row group holding a cell, a stray row", Rule::TableRows, "30 0 R 43 0 R",
       with(replaced(good, elem(30, "Table", 11, "/K [31 0 R 32 0 R 40 0 R 41 0 R]")),
            {elem(40, "P", 30, "/K " + mcr(20)), elem(41, "TBody", 30, "/K [42 0 R]"),
             elem(42, "TD", 41, "/K " + mcr(21)), elem(43, "TR", 11)}),
       kFail, {40, 30, 42, 43}},
      {"a caption in the middle, rows in and out of groups, two feet", Rule::TableRows, "40 0 R",
       {elem(40, "Table", 11, "/K [41 0 R 42 0 R 43 0 R 44 0 R 45 0 R]"), elem(41, "TFoot", 40, "/K [46 0 R]"),
        elem(42, "Caption", 40, "/K " + mcr(20)), elem(43, "TR", 40, "/K " + mcr(21)),
        elem(44, "TFoot", 40, "/K [47 0 R]"), elem(45, "Caption", 40, "/K " + mcr(22)),
        elem(46, "TR", 41, "/K " + mcr(23)), elem(47, "TR", 44, "/K " + mcr(24))},
       kFail, {42, 44, 40}},
      {"a table without rows", Rule::TableRows, "40 0 R", {elem(40, "Table", 11, "/K " + mcr(20))}, kFail, {40}},
      {"rows in row groups", Rule::TableRows, "40 0 R",
       {elem(40, "Table", 11, "/K [41 0 R 42 0 R]"), elem(41, "THead", 40, "/K [43 0 R]"),
        elem(42, "TBody", 40, "/K [44 0 R]"), elem(43, "TR", 41, "/K " + mcr(20)),
        elem(44, "TR", 42, "/K " + mcr(21))},
       kPass, {}},
      {"a paragraph in a row, a cell outside one", Rule::TableCells, "30 0 R 41 0 R",
       with(replaced(good, elem(31, "TR", 30, "/K [33 0 R 34 0 R 40 0 R]")),
            {elem(40, "P", 31, "/K " + mcr(20)), elem(41, "TD", 11, "/K " + mcr(21))}),
       kFail, {40, 41}},
      {"no header cell", Rule::TableHeaders, "30 0 R", table(summary, {"TD", "TD"}, {"TD", "TD"}), kFail, {30}},
      {"header cells without a scope, data cells without headers", Rule::TableHeaders, "30 0 R",
       table(summary, {"TH", "TH"}, {"TD", "TD"}), kFail, {30}},
      {"data cells naming their headers", Rule::TableHeaders, "30 0 R",
       table(summary, {"TH /ID (h1)", "TH /ID (h2)"},
             {"TD /A << /O /Table /Headers [(h1)] >>", "TD /A [<< /O /Layout >> << /O /Table /Headers [(h2) (h1)] >>]"}),
       kPass, {}},
      {"a header the table lacks, a scope of no meaning", Rule::TableHeaders, "30 0 R",
       table(summary, {"TH /ID (h1) /A << /O /Table /Scope /Column >>", "TH /A << /O /Table /Scope /Down >>"},
             {"TD /A << /O /Table /Headers [(h1)] >>", "TD /A << /O /Table /Headers [(h1) (h9)] >>"}),
       kFail, {34, 36}},
      {"a short row", Rule::TableRegularity, "30 0 R", table(summary, {"TH", "TH"}, {"TD"}), kFail, {32}},
      {"a column span", Rule::TableRegularity, "30 0 R",
       table(summary, {"TH", "TH"}, {"TD /A << /O /Table /ColSpan 2 >>"}), kPass, {}},
      {"a row span", Rule::TableRegularity, "30 0 R",
       table(summary, {"TH /A [<< /O /Table /RowSpan 2 >> 0]", "TH"}, {"TD"}), kPass, {}},
      {"a row span past the last row", Rule::TableRegularity, "30 0 R",
       table(summary, {"TH", "TH"}, {"TD /A << /O /Table /RowSpan 3 >>", "TD"}), kFail, {35}},
      {"no summary", Rule::TableSummary, "30 0 R", table("", {"TH"}, {"TD"}), kFail, {30}},
      {"a summary of the table's class", Rule::TableSummary, "30 0 R", table("/C [/Plain /Priced]", {"TH"}, {"TD"}),
       kPass, {}},
  });
  run_cases(cases);
}

TEST(CheckStructure, Lists) {
  // List 34 sits directly in list 30, not inside an item, and this must pass.
  const std::vector<fx::Obj> good = {
      elem(30, "L", 11, "/K [31 0 R 34 0 R]"), elem(31, "LI", 30, "/K [32 0 R 33 0 R]"),
      elem(32, "Lbl", 31, "/K " + mcr(10)),    elem(33, "LBody", 31, "/K " + mcr(11)),
      elem(34, "L", 30, "/K [35 0 R]"),        elem(35, "LI", 34, "/K [36 0 R]"),
      elem(36, "LBody", 35, "/K " + mcr(12)),
  };
  // Findings follow the tree, not the object numbers: list 40 reports its kids 41 and 43 before
  // the stray item 42 is reached. A caption passes only as the first kid here, whereas a table
  // also accepts one at the end.
  run_cases({
      {"well formed, nested", Rule::ListItems, "30 0 R", good, kPass, {}},
      {"well formed, nested", Rule::LblLbody, "30 0 R", good, kPass, {}},
      {"a paragraph in a list, an item outside one, a caption last", Rule::ListItems, "40 0 R 42 0 R",
       {elem(40, "L", 11, "/K [41 0 R 43 0 R]"), elem(41, "P", 40, "/K " + mcr(10)),
        elem(42, "LI", 11, "/K " + mcr(11)), elem(43, "Caption", 40, "/K " + mcr(12))},
       kFail, {41, 43, 42}},
      {"a caption first", Rule::ListItems, "40 0 R",
       {elem(40, "L", 11, "/K [41 0 R 42 0 R]"), elem(41, "Caption", 40, "/K " + mcr(10)),
        elem(42, "LI", 40, "/K " + mcr(11))},
       kPass, {}},
      // Content of the item's own is no element and passes.
      {"a paragraph in an item, a body outside one", Rule::LblLbody, "40 0 R 44 0 R",
       {elem(40, "L", 11, "/K [41 0 R 42 0 R]"), elem(41, "LI", 40, "/K [43 0 R]"),
        elem(42, "LI", 40, "/K " + mcr(10)), elem(43, "P", 41, "/K " + mcr(11)),
        elem(44, "LBody", 11, "/K " + mcr(12))},
       kFail, {43, 44}},
  });
}

TEST(CheckStructure, Headings) {
  // Makes sibling headings numbered from 30 under the Document element. The kids string of the
  // case must list the same numbers, one for each type.
  auto headings = [](std::vector<std::string> types) {
    std::vector<fx::Obj> objects;
    for (std::size_t i = 0; i < types.size(); ++i) {
      objects.push_back(elem(static_cast<std::uint32_t>(30 + i), types[i], 11, "/K " + mcr(10 + int(i))));
    }
    return objects;
  };
  // Each heading is compared with the one before it, so one gap gives one finding: in H1, H3, H4
  // only H3 (31) is named, since H4 is one level below H3. Likewise H2, H3 fails only at its first
  // heading. Moving back up, as from H3 to H2, is fine.
  run_cases({
      {"in order, back up two levels", Rule::HeadingNesting, "30 0 R 31 0 R 32 0 R 33 0 R",
       headings({"H1", "H2", "H3", "H2"}), kPass, {}},
      {"a skipped level", Rule::HeadingNesting, "30 0 R 31 0 R 32 0 R", headings({"H1", "H3", "H4"}), kFail, {31}},
      {"first not H1", Rule::HeadingNesting, "30 0 R 31 0 R", headings({"H2", "H3"}), kFail, {30}},
      {"H beside H1", Rule::HeadingNesting, "30 0 R 31 0 R", headings({"H1", "H"}), kFail, {31}},
      {"two H under one parent", Rule::HeadingNesting, "30 0 R 31 0 R", headings({"H", "H"}), kFail, {31}},
  });
}

TEST(CheckStructure, UntaggedSkipsAndCyclesEnd) {
  FixtureOptions untagged;
  untagged.tagged = false;
  const cos::Document plain = tagged_document(untagged);
  // Walks the rules by index, so it covers every structure rule only while these stay contiguous,
  // from FiguresAltText to HeadingNesting.
  for (std::size_t i = Rule(Rule::FiguresAltText).index(); i <= Rule(Rule::HeadingNesting).index(); ++i) {
    const RuleResult result = run_rule(plain, Rule::at(i));
    EXPECT_EQ(result.outcome, Outcome::Skipped) << Rule::at(i).id();
    // A skipped rule still carries one finding, which gives the reason.
    ASSERT_EQ(result.findings.size(), 1u) << Rule::at(i).id();
    EXPECT_EQ(result.findings[0].message, "the document is not tagged");
  }
  // A table whose row holds the table again, a list holding itself and the
  // Document element, an element of a looping role map.
  FixtureOptions o;
  o.extra_kids = "30 0 R 40 0 R 50 0 R";
  // The /K entries form loops while each /P stays plain: 30 holds 31, which holds 30 again; 40
  // holds itself and its ancestor 11; 50 holds itself. A walk that followed /K without noticing
  // repeats would never end.
  o.extra_objects = {elem(30, "Table", 11, "/K [31 0 R]"), elem(31, "TR", 30, "/K [30 0 R 32 0 R]"),
                     elem(32, "TD", 31, "/K " + mcr(10)), elem(40, "L", 11, "/K [40 0 R 11 0 R 41 0 R]"),
                     elem(41, "LI", 40, "/K [40 0 R]"), elem(50, "Loop1", 11, "/Alt (x) /K [50 0 R]")};
  // The default options run more than one rule, so the results are picked out by rule below
  // instead of by position.
  auto results = check_document(tagged_document(o), default_check_options());
  ASSERT_TRUE(results);
  for (const RuleResult& result : *results) {
    // The table is reached twice but must be reported once, for its missing header cells.
    if (result.rule == Rule::TableHeaders) {
      EXPECT_EQ(result.outcome, Outcome::Failed);
      ASSERT_EQ(result.findings.size(), 1u);
      EXPECT_EQ(result.findings[0].object, id(30));
    }
    // Element 50 has /Alt but no content except itself, so its text belongs to nothing.
    if (result.rule == Rule::AltTextAssociated) {
      EXPECT_EQ(result.outcome, Outcome::Failed);
    }
    // The references from list 40 back to itself and to the Document element must not be reported
    // as wrong kids.
    if (result.rule == Rule::ListItems) {
      EXPECT_EQ(result.outcome, Outcome::Passed);
    }
  }
}

TEST(CheckStructure, PagesLimitElements) {
  // Figure 16 without alternate text is on page 2.
  CheckOptions options;
  options.rules.insert(Rule(Rule::FiguresAltText).index());
  // Page filters are zero-based, so 0 is the first page, and the figure on the second must not be
  // reported.
  options.pages = std::vector<std::uint64_t>{0};
  auto results = check_document(tagged_document(), options);
  ASSERT_TRUE(results && results->size() == 1);
  EXPECT_EQ(results->front().outcome, Outcome::Passed);
  options.pages = std::vector<std::uint64_t>{1};
  results = check_document(tagged_document(), options);
  ASSERT_TRUE(results && results->size() == 1);
  ASSERT_EQ(results->front().findings.size(), 1u);
  EXPECT_EQ(results->front().findings[0].object, id(16));
  EXPECT_EQ(results->front().findings[0].page, 1u);
  // The message counts pages from 1 while the page field counts from 0, so the same finding says
  // page 2 here and 1 above.
  EXPECT_EQ(results->front().findings[0].message, "the Figure element 16 0 on page 2 has no alternate text");
}

}  // namespace
}  // namespace vexa::a11y
