/*
 * Follows a calculation script from its text to field names and back. scan_calc_script gives the
 * places that name fields, with their range, kind and text; calc_reads lists the names, and
 * reads_built_names tells whether some name is put together only at run time. rename_replacements
 * turns the same occurrences into text edits, and field_calculation gives the edited script or
 * nothing. A change in what the scan reports therefore shows in the renaming tests too.
 */
#include <gtest/gtest.h>

#include "forms/af/calc_script.hpp"
#include "forms/af/literals.hpp"

namespace vexa::forms::af {
namespace {

using Names = std::vector<std::string>;
using Kind = NameOccurrence::Kind;

TEST(AfCalcScript, ScriptsReadTheFieldsTheyName) {
  struct Case {
    std::string_view script;
    Names reads;
    bool builds;
  };
  // reads and builds are independent: ['a', x] still gives a, but is marked as built because x is
  // known only at run time. The sum 'a' + 'b' gives no name at all, while an operator after a
  // finished list, as in ['a'] + 1, keeps the name and sets the mark. Mentioning a function
  // without calling it does neither. A name found in both a list and a getField call is listed
  // once.
  const Case cases[] = {
      {R"(AFSimple_Calculate("SUM", new Array("a", "b.c"));)", {"a", "b.c"}, false},
      {R"(AFSimple_Calculate("SUM", "a, b ,, c");)", {"a", "b", "c"}, false},
      {R"(AFSimple_Calculate("SUM", list);)", {}, true},
      {"AFSimple_Calculate('SUM', ['a', 'b'])", {"a", "b"}, false},
      {"AFSimple_Calculate('SUM', ['a', x])", {"a"}, true},
      {"AFSimple_Calculate('SUM', ['a' + 'b'])", {}, true},
      {"AFSimple_Calculate('SUM', ['a'] + 1)", {"a"}, true},
      {"AFSimple_Calculate('SUM', 'a', 3)", {"a"}, true},
      {"AFSimple_Calculate('SUM', 'a' + b)", {}, true},
      {"AFSimple_Calculate('SUM', ['a'", {"a"}, true},
      {"AFSimple_Calculate(op, 'a')", {}, true},
      {"var f = AFSimple_Calculate;", {}, false},
      {"AFSimple_Calculate('SUM', 'A,B'); x = getField('A').value;", {"A", "B"}, false},
      {R"(event.value = this.getField("Price").value * this.getField('Qty').value;)",
       {"Price", "Qty"},
       false},
      {R"(getField("Row" + i))", {}, true},
      {"getField(name)", {}, true},
      {"var f = getField;", {}, false},
      {"getField('')", {""}, false},
      {"getField(' a ')", {" a "}, false},  // a literal name is not trimmed
      {R"(/** BVCALC Price * Qty EVCALC **/ event.value = AFMakeNumber(getField("Price").value) * )"
       R"(AFMakeNumber(getField("Qty").value);)",
       {"Price", "Qty"},
       false},
      {"/* getField('x') */ getField('y')", {"y"}, false},
      {"s = 'getField(\"x\")'; getField('y')", {"y"}, false},
      // An unreadable literal ends the tokens, and with them the names.
      {"getField('a'); s = \"oops; getField('b')", {"a"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calc_reads(c.script), c.reads) << c.script;
    EXPECT_EQ(reads_built_names(c.script), c.builds) << c.script;
  }
}

TEST(AfCalcScript, OccurrencesCarryTheirPlaceInTheScript) {
  const std::string_view script =
      "/* BVCALC a\\ b * c EVCALC */ AFSimple_Calculate('SUM', 'x, y'); getField(z);";
  const std::size_t list = script.find("'x, y'");
  const std::size_t call = script.find("getField");
  // Ranges are half open and measure the source text, not the decoded name. The notation begins
  // after ten characters, and its first name fills 10 to 14 because the backslash counts. A list's
  // range takes in both quotes, hence 6 for the four characters of x, y, and a run-time name
  // covers just the word getField.
  const std::vector<NameOccurrence> expected = {
      {10, 14, Kind::NotationName, "a b"},  // the escape is part of the place
      {17, 18, Kind::NotationName, "c"},
      {list, list + 6, Kind::NameList, "x, y"},
      {call, call + 8, Kind::RunTime, ""},
  };
  EXPECT_EQ(scan_calc_script(script), expected);
}

TEST(AfCalcScript, NamesAreGivenOnceInOrderOfFirstAppearance) {
  const std::vector<NameOccurrence> occurrences = {
      {0, 1, Kind::Name, "B"},   {2, 3, Kind::NameList, " A, B ,, C "},
      {4, 5, Kind::RunTime, ""}, {6, 7, Kind::NotationName, "A"},
      {8, 9, Kind::Name, "D"},
  };
  // The list adds A and C but no second B, the run-time entry adds nothing, and the later A is
  // dropped.
  EXPECT_EQ(calc_reads_of(occurrences), (Names{"B", "A", "C", "D"}));
  EXPECT_EQ(split_commas(occurrences[1]), (Names{"A", "B", "C"}));
  EXPECT_EQ(split_commas(occurrences[2]), Names{});
  // An empty literal name is kept, unlike an empty piece between two commas of a list.
  EXPECT_EQ(split_commas({0, 0, Kind::Name, ""}), Names{""});

  NameSet seen{"A"};
  const Names pieces = {"A", "B", "A", "C"};
  // seen and position are shared by the three calls: A is skipped as already seen, B is given, the
  // second A is skipped, C is given, and then nothing is left.
  std::size_t position = 0;
  EXPECT_EQ(next_new_name(seen, pieces, position), "B");
  EXPECT_EQ(next_new_name(seen, pieces, position), "C");
  EXPECT_EQ(next_new_name(seen, pieces, position), std::nullopt);
}

// The script with the replacements put in.
std::string applied(std::string_view script, const std::vector<read::Replacement>& replacements) {
  std::string out;
  std::size_t from = 0;
  // The replacements must be sorted by start and must not overlap: with r.start below from, the
  // unsigned difference would wrap round and copy far too much. Offsets refer to the old script,
  // so an edit that changes the length does not shift the later ones.
  for (const read::Replacement& r : replacements) {
    out.append(script.substr(from, r.start - from));
    out += r.text;
    from = r.end;
  }
  out.append(script.substr(from));
  return out;
}

TEST(AfCalcScript, RenamingAFieldRewritesEveryPlaceThatNamesIt) {
  struct Case {
    std::string_view script;
    std::string_view old_name;
    std::string_view new_name;
    std::string_view result;
  };
  // A literal that changes is written anew in double quotes with non-ASCII characters escaped,
  // while its neighbours keep their quotes. In a list only the matching piece changes and the
  // blanks around it stay. In a notation, characters that would end or split a name get a
  // backslash each, so a\(b) becomes a\\\(b\). A digit or dot is escaped at the start of a name,
  // but the dot inside x.y is not.
  const Case cases[] = {
      {"getField('Qty').value", "Qty", "Line Qty", R"(getField("Line Qty").value)"},
      {"getField('Qty2')", "Qty", "Q", "getField('Qty2')"},
      {"AFSimple_Calculate('SUM', 'Price, Qty')", "Qty", "Line Qty",
       R"(AFSimple_Calculate('SUM', "Price, Line Qty"))"},
      {"AFSimple_Calculate('SUM', ' A, B ')", "B", "C", R"(AFSimple_Calculate('SUM', " A, C "))"},
      {"AFSimple_Calculate('SUM', 'Qty2,Qty')", "Qty", "N", R"(AFSimple_Calculate('SUM', "Qty2,N"))"},
      {"AFSimple_Calculate('SUM', ['a', 'b'])", "b", "\xC3\xA9",
       R"(AFSimple_Calculate('SUM', ['a', "\u00E9"]))"},
      {"/* BVCALC Price * Qty EVCALC */", "Qty", "Line Qty", "/* BVCALC Price * Line\\ Qty EVCALC */"},
      {"/* BVCALC A+1 EVCALC */", "A", "New total", "/* BVCALC New\\ total+1 EVCALC */"},
      {"/* BVCALC A+1 EVCALC */", "A", "2nd", "/* BVCALC \\2nd+1 EVCALC */"},
      {"/* BVCALC A+1 EVCALC */", "A", ".5x", "/* BVCALC \\.5x+1 EVCALC */"},
      {"/* BVCALC A+1 EVCALC */", "A", "a-b", "/* BVCALC a\\-b+1 EVCALC */"},
      {"/* BVCALC A+1 EVCALC */", "A", "x.y", "/* BVCALC x.y+1 EVCALC */"},
      {"/* BVCALC A+1 EVCALC */", "A", "a\\(b)", "/* BVCALC a\\\\\\(b\\)+1 EVCALC */"},
      {"/* BVCALC Line\\ Qty*2 EVCALC */", "Line Qty", "Q", "/* BVCALC Q*2 EVCALC */"},
  };
  for (const Case& c : cases) {
    const auto occurrences = scan_calc_script(c.script);
    EXPECT_EQ(applied(c.script, read::rename_replacements(occurrences, c.old_name, c.new_name)), c.result)
        << c.script;
  }
}

TEST(AfCalcScript, PlacesThatDoNotNameTheFieldAreLeftAlone) {
  EXPECT_TRUE(read::rename_replacements(scan_calc_script("getField('A') + getField(b)"), "B", "C").empty());
  EXPECT_TRUE(read::rename_replacements(scan_calc_script("getField('x' + 'A')"), "A", "C").empty());
  EXPECT_TRUE(read::rename_replacements(scan_calc_script("// getField('A')"), "A", "C").empty());
  // Pieces are compared whole, so A matches neither AB nor A B.
  const std::vector<NameOccurrence> list = {{0, 3, Kind::NameList, "AB, A B"}};
  EXPECT_TRUE(read::rename_replacements(list, "A", "C").empty());
}

// The rewritten script is kept only when it reads what the old one read,
// with the renamed field in its place.
TEST(AfCalcScript, AFieldCalculationIsRewrittenOnlyWhenItReadsBackAsMeant) {
  struct Case {
    std::string_view script;
    std::string_view old_name;
    std::string_view new_name;
    std::optional<std::string_view> result;
  };
  const Case cases[] = {
      {"event.value = getField('Qty').value * this.getField(\"Price\").value;", "Qty", "Line Qty",
       R"(event.value = getField("Line Qty").value * this.getField("Price").value;)"},
      {"AFSimple_Calculate(\"SUM\", \"A.B, D\");", "A.B", "X.C", R"(AFSimple_Calculate("SUM", "X.C, D");)"},
      {"/** BVCALC Price * Qty EVCALC **/ event.value = getField('Price').value * getField('Qty').value;", "Qty",
       "Line Qty",
       R"(/** BVCALC Price * Line\ Qty EVCALC **/ event.value = getField('Price').value * getField("Line Qty").value;)"},
      {"getField('Qty') + getField('Qty')", "Qty", "N", R"(getField("N") + getField("N"))"},
      // Not named, or named only where the name is built while the script runs.
      {"getField('Price')", "Qty", "N", std::nullopt},
      {"getField('Q' + 'ty')", "Qty", "N", std::nullopt},
      {"// getField('Qty')", "Qty", "N", std::nullopt},
      // A comma in the new name would make the list read two names.
      {"AFSimple_Calculate('SUM', 'Price, Qty')", "Qty", "Q,2", std::nullopt},
      // A quote in the new name is escaped, and the name reads back whole.
      {"getField('Qty')", "Qty", "a\"b", R"(getField("a\"b"))"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> rewritten = read::field_calculation(c.script, c.old_name, c.new_name);
    EXPECT_EQ(rewritten, c.result ? std::optional<std::string>(*c.result) : std::nullopt) << c.script;
  }
}

}  // namespace
}  // namespace vexa::forms::af
