/*
 * Checks how the words and blanks found on a page become named field candidates. The overlap
 * check, the cleaning of label text and the search for a label near a field are tested alone
 * first. The planning tests then run the whole path through plan_fields and compare candidates by
 * kind, cell count, name, rectangle and order. Names depend on that order, since a candidate is
 * numbered according to the names given out before it.
 */
#include "forms/detect/plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/detect/vector_scan.hpp"

namespace vexa::forms::detect {
namespace {

// Taken names go in as a plain list, so numbering starts afresh with each call;
// OneNamerServesManyPages is the test that carries a namer from call to call.
std::vector<Candidate> plan(const std::vector<Word>& words, const Blanks& blanks,
                            const std::vector<Rect>& existing = {},
                            const std::vector<std::string>& taken = {}) {
  return plan_fields(words, blanks, existing, taken);
}

// Blanks is filled by position, boxes first and lines second. Both are lists of Rect, so swapping
// the members would still compile and exchange these two helpers.
Blanks boxes(std::vector<Rect> list) { return {std::move(list), {}}; }
Blanks lines(std::vector<Rect> list) { return {{}, std::move(list)}; }

TEST(PushCandidate, DropsWhatOverlapsAWidgetOrAnEarlierCandidate) {
  const std::vector<Rect> widgets = {{100, 100, 200, 120}};
  const Candidate earlier{kCheckBoxCandidate, 0, "earlier", {0, 0, 50, 20}};
  struct Case {
    const char* what;
    Rect rect;
    bool kept;
  };
  // A candidate goes when it overlaps by more than the tolerated point on both axes at once. The
  // rectangle starting at x 199 shares 1 by 20 points with the widget and stays; the one starting
  // at 198.5, 118.5 shares 1.5 by 1.5 and is dropped.
  const Case cases[] = {
      {"clear of everything", {300, 0, 350, 20}, true},
      {"overlapping the widget by one point in x", {199, 100, 260, 120}, true},
      {"overlapping the widget by one point in y", {100, 119, 200, 140}, true},
      {"touching the widget", {200, 100, 260, 120}, true},
      {"overlapping the widget by 1.5 points both ways", {198.5, 118.5, 260, 140}, false},
      {"inside the widget", {120, 105, 150, 115}, false},
      {"equal to the widget", {100, 100, 200, 120}, false},
      {"equal to the earlier candidate", {0, 0, 50, 20}, false},
      {"overlapping the earlier candidate by 1.5 points", {48.5, 18.5, 80, 40}, false},
      {"overlapping the earlier candidate by one point", {49, 19, 80, 40}, true},
  };
  for (const Case& c : cases) {
    std::vector<Candidate> candidates = {earlier};
    push_candidate(widgets, kTextCandidate, 3, c.rect, c.what, candidates);
    std::vector<Candidate> expected = {earlier};
    if (c.kept) expected.push_back({kTextCandidate, 3, c.what, c.rect});
    EXPECT_EQ(candidates, expected) << c.what;
  }
}

TEST(CleanLabel, KeepsLettersDigitsDashesAndSlashes) {
  struct Case {
    std::string text;
    std::string label;
  };
  // White space, the tab included, shrinks to single spaces after other characters are removed:
  // without the numero sign two spaces meet and become one. In the last case 30 letters, a space
  // and nine accented letters make 40 characters, though they take 49 bytes in UTF-8.
  const Case cases[] = {
      {"Name:", "Name"},
      {"  Date of birth (dd/mm/yyyy)  ", "Date of birth dd/mm/yyyy"},
      {"Tel.\t+49-30", "Tel 49-30"},
      {"Straße Nr.", "Straße Nr"},
      {"Ⅳ № 7", "Ⅳ 7"},  // a letter-number and a digit; the numero sign is neither
      {"***", ""},
      {"", ""},
      {std::string(45, 'a'), std::string(40, 'a')},
      // Cut at 40 characters, the space at the cut trimmed.
      {std::string(39, 'a') + " b", std::string(39, 'a')},
      // Characters, not bytes, are counted.
      {std::string(30, 'a') + " " + "éééééééééééé", std::string(30, 'a') + " " + "ééééééééé"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_label(c.text), c.label) << c.text;
}

TEST(FindLabel, WordsBesideOrAboveTheField) {
  const Rect field{100, 100, 200, 116};  // centre 108
  struct Case {
    const char* what;
    std::vector<Word> words;
    LabelSide side;
    std::string label;
  };
  // On the left the words are followed outwards from the field until a wide gap or underscores.
  // Far ends at 20 and Near starts at 50, a gap of 30, so Near stands alone; a word ending at -151
  // is 251 points away and gives no label. Words above serve when the left has none, and there
  // Higher, 6 points above Street, belongs to another row.
  const Case cases[] = {
      {"left, ending at the field", {{"Name:", {60, 102, 99, 112}}}, LabelSide::Left, "Name"},
      {"left, words joined in order",
       {{"of", {70, 102, 80, 112}}, {"First", {40, 102, 65, 112}}, {"Place", {82, 102, 98, 112}}},
       LabelSide::Left,
       "First of Place"},
      {"left, a gap over 24 ends the label",
       {{"Far", {0, 102, 20, 112}}, {"Near", {50, 102, 98, 112}}},
       LabelSide::Left,
       "Near"},
      {"left, underscores end the label",
       {{"Before", {0, 102, 40, 112}}, {"__", {45, 102, 55, 112}}, {"Near", {60, 102, 98, 112}}},
       LabelSide::Left,
       "Near"},
      {"left, too far", {{"Name", {-200, 102, -151, 112}}}, LabelSide::Left, ""},
      {"left, off the line", {{"Name", {50, 116, 90, 126}}}, LabelSide::Left, ""},
      {"above, nothing to the left",
       {{"Street", {100, 120, 140, 130}},
        {"address", {145, 121, 190, 131}},
        {"Higher", {100, 126, 140, 136}}},
       LabelSide::Left,
       "Street address"},
      {"above, too high", {{"Street", {100, 140, 140, 150}}}, LabelSide::Left, ""},
      {"above, left of the field", {{"Street", {40, 120, 95, 130}}}, LabelSide::Left, ""},
      {"right, a run of close words",
       {{"I", {205, 102, 210, 112}}, {"agree", {215, 102, 240, 112}}, {"later", {270, 102, 290, 112}}},
       LabelSide::Right,
       "I agree"},
      {"right, starting too far", {{"Yes", {230, 102, 250, 112}}}, LabelSide::Right, ""},
      {"right, never from above", {{"Yes", {100, 120, 140, 130}}}, LabelSide::Right, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(find_label(c.words, field, c.side), c.label) << c.what;
}

TEST(PlanFields, BlanksBecomeFieldsOfTheirKind) {
  struct Case {
    const char* what;
    std::vector<Word> words;
    Blanks blanks;
    std::vector<Candidate> planned;
  };
  // Size decides what a blank can become: 39 points are too narrow for text and 11 too low, and 10
  // by 8 is not square enough for a check box. A rule at y 50 gives a strip from 51 to 67, one
  // point clear of the line and 16 high. An underscore run 10 high yields a field of 14, one 20
  // high a field of 22.
  const Case cases[] = {
      {"a wide box, inset by one point",
       {},
       boxes({{0, 0, 100, 20}}),
       {{kTextCandidate, 0, "Text1", {1, 1, 99, 19}}}},
      {"a box too low for text", {}, boxes({{0, 0, 100, 11}}), {}},
      {"a box too narrow for text", {}, boxes({{0, 0, 39, 20}}), {}},
      {"a box with a word in it", {{"Total", {10, 5, 40, 15}}}, boxes({{0, 0, 100, 20}}), {}},
      {"a rule, with the strip above it",
       {},
       lines({{10, 50, 200, 50}}),
       {{kTextCandidate, 0, "Text1", {10, 51, 200, 67}}}},
      {"a short rule", {}, lines({{10, 50, 49, 50}}), {}},
      {"a rule with text printed above it", {{"printed", {20, 60, 80, 70}}}, lines({{10, 50, 200, 50}}), {}},
      {"a small square",
       {},
       boxes({{10, 10, 20, 20}}),
       {{kCheckBoxCandidate, 0, "Check Box1", {10, 10, 20, 20}}}},
      {"a rectangle not square enough", {}, boxes({{10, 10, 20, 18}}), {}},
      {"an underscore run named from its left",
       {{"Name:", {10, 100, 40, 110}}, {"__________", {42, 99, 140, 109}}},
       {},
       {{kTextCandidate, 0, "Name", {42, 99, 140, 99 + 14}}}},
      {"two underscores are a word, not a blank", {{"__", {42, 99, 60, 109}}}, {}, {}},
      {"a tall underscore run",
       {{"___", {0, 0, 30, 20}}},
       {},
       {{kTextCandidate, 0, "Text1", {0, 0, 30, 22}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(c.words, c.blanks), c.planned) << c.what;
}

TEST(PlanFields, CombCellsFormOneFieldAndAreNotCheckBoxesAgain) {
  std::vector<Rect> cells;
  // A cell starts exactly where the one before it ends, at 114, 128 and so on; these shared edges
  // are what joins the row into a comb.
  for (int i = 0; i < 10; ++i) cells.push_back({100.0 + 14 * i, 50, 114.0 + 14 * i, 66});
  // Given in a shuffled order: the row starts from the cell with no left
  // neighbour, wherever it stands in the list.
  std::swap(cells[0], cells[7]);
  std::swap(cells[3], cells[9]);
  const std::vector<Word> words = {{"Account", {40, 53, 95, 63}}};
  // Ten cells of 14 points run from 100 to 240. A 14 by 16 cell also passes as a check box, so the
  // comb has to claim the row before single squares are considered.
  EXPECT_EQ(plan(words, boxes(cells)),
            (std::vector<Candidate>{{kCombCandidate, 10, "Account", {100, 50, 240, 66}}}));

  // Cells of another height, or with a gap between them, are separate.
  const std::vector<Rect> uneven = {{0, 0, 14, 16}, {14, 0, 28, 18}, {40, 0, 54, 16}, {56, 0, 70, 16}};
  // The first two cells share an edge but are 16 and 18 high; the last two match in height but lie
  // 2 points apart.
  const auto planned = plan({}, boxes(uneven));
  ASSERT_EQ(planned.size(), 4u);
  for (const Candidate& c : planned) EXPECT_EQ(c.kind, kCheckBoxCandidate) << c.name;

  // A word over the row keeps it from being a comb; its cells are offered
  // as check boxes then.
  const std::vector<Rect> pair = {{0, 0, 14, 16}, {14, 0, 28, 16}};
  // A word inside a square does not rule out a check box, although it does rule out a text field
  // in a wide box.
  const auto covered = plan({{"x", {2, 2, 10, 12}}}, boxes(pair));
  ASSERT_EQ(covered.size(), 2u);
  for (const Candidate& c : covered) EXPECT_EQ(c.kind, kCheckBoxCandidate) << c.name;
}

TEST(PlanFields, NamesAreUniqueInReadingOrder) {
  // Two check boxes labelled alike, one above the other.
  const std::vector<Word> words = {{"Yes", {25, 102, 45, 112}}, {"Yes", {25, 72, 45, 82}}};
  // The lower box is listed first, yet the upper one gets the plain name: candidates are put in
  // reading order before names are given, and the first repeat is numbered 2.
  EXPECT_EQ(plan(words, boxes({{10, 70, 20, 80}, {10, 100, 20, 110}})),
            (std::vector<Candidate>{{kCheckBoxCandidate, 0, "Yes", {10, 100, 20, 110}},
                                    {kCheckBoxCandidate, 0, "Yes2", {10, 70, 20, 80}}}));

  // Unlabelled text fields continue after the names already taken.
  EXPECT_EQ(plan({}, lines({{0, 100, 100, 100}, {0, 50, 100, 50}}), {}, {"Text1", "Text2", "Yes"}),
            (std::vector<Candidate>{{kTextCandidate, 0, "Text3", {0, 101, 100, 117}},
                                    {kTextCandidate, 0, "Text4", {0, 51, 100, 67}}}));

  // A taken label gets the next free number.
  EXPECT_EQ(plan({{"Yes", {25, 102, 45, 112}}}, boxes({{10, 100, 20, 110}}), {}, {"Yes", "Yes2"})[0].name,
            "Yes3");
}

TEST(PlanFields, OneNamerServesManyPages) {
  // Names given out on one page stay taken on the next, for labels and for
  // the numbered defaults alike.
  FieldNamer namer(std::vector<std::string>{"Text1"});
  const std::vector<Word> words = {{"Yes", {25, 102, 45, 112}}};
  const Blanks page = {{{10, 100, 20, 110}}, {{0, 50, 100, 50}}};
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    for (const Candidate& c : plan_fields(words, page, {}, namer)) names.push_back(c.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Yes", "Text2", "Yes2", "Text3", "Yes3", "Text4"}));
  // Defaults are counted per kind: Text1 to Text4 are gone by now, and the check box numbering
  // still begins at 1.
  EXPECT_EQ(namer.name("", kCheckBoxCandidate), "Check Box1");
  EXPECT_EQ(namer.name("Yes", kCheckBoxCandidate), "Yes4");
}

TEST(PlanFields, RowsOfCentresWithinEightPoints) {
  struct Case {
    // Bottom edge of the second field. Its rule is drawn one point lower, because a planned strip
    // starts one point above its rule.
    double second_bottom;
    std::vector<double> x0s;  // in planned order
  };
  // Two rules at x 200 and x 10; the first one's field centre is 109.
  const Case cases[] = {
      {96, {10, 200}},  // centre 104, 5 below: one row, by x0
      {92, {200, 10}},  // centre 100, 9 below: a row of its own
  };
  for (const Case& c : cases) {
    const auto planned =
        plan({}, lines({{200, 100, 300, 100}, {10, c.second_bottom - 1, 110, c.second_bottom - 1}}));
    std::vector<double> x0s;
    for (const Candidate& p : planned) x0s.push_back(p.rect[0]);
    EXPECT_EQ(x0s, c.x0s) << c.second_bottom;
  }
}

TEST(PlanFields, ExistingWidgetsAndEarlierKindsWin) {
  // A rule under an existing widget is not proposed.
  EXPECT_TRUE(plan({}, lines({{10, 50, 200, 50}}), {{10, 52, 200, 66}}).empty());
  // An underscore run lying on a rule: the run, proposed first, wins.
  const auto planned = plan({{"______", {10, 50, 200, 60}}}, lines({{10, 50, 200, 50}}));
  ASSERT_EQ(planned.size(), 1u);
  // The run keeps its bottom at 50 and becomes 14 points high. The rule's own strip, 51 to 67,
  // would overlap it by 13 points and is dropped.
  EXPECT_EQ(planned[0].rect, (Rect{10, 50, 200, 64}));
}

TEST(PlanFields, FromAPageScan) {
  // A form drawn with vectors: a labelled rule, a flat filled bar and a
  // labelled check box.
  const Blanks found =
      scan_content(cos::as_bytes("0 0 0 RG 1 w 80 700 m 300 700 l S 80 650 220 0.8 re f 80 600 10 10 re S "
                                 "BT /F1 10 Tf 20 702 Td (Name) Tj ET"));
  const std::vector<Word> words = {{"Name", {20, 702, 75, 712}}, {"Agree", {95, 601, 130, 611}}};
  // Rectangles are compared exactly, so the middle of the bar is computed from its two edges; a
  // typed 650.4 might differ in the last bit.
  const double bar = (650 + (650 + 0.8)) / 2;
  EXPECT_EQ(plan(words, found),
            (std::vector<Candidate>{{kTextCandidate, 0, "Name", {80, 701, 300, 717}},
                                    {kTextCandidate, 0, "Text1", {80, bar + 1, 300, bar + 17}},
                                    {kCheckBoxCandidate, 0, "Agree", {80, 600, 90, 610}}}));
}

}  // namespace
}  // namespace vexa::forms::detect
