/*
 * Applies edits of the kind a script makes (set a value, add rows, remove a row) first to a data
 * tree in memory, then to the datasets packet of a PDF. Edits depend on their order, because a
 * removal renumbers the rows after it and later paths use the new numbers. Between the two,
 * pending field values are flushed into one request that keeps the last value of each name. Limits
 * on the number of rows are checked on both routes.
 */
#include "xfa/data/values/script_edits.hpp"

#include <gtest/gtest.h>

#include "xfa/data/write/datasets_writer.hpp"
#include "xfa/messages.hpp"
#include "xfa/tests/xfa_pdf_fixture.hpp"

namespace vexa::xfa::data {
namespace {

using testing::datasets_packet;

DataNode row(std::string text) { return DataNode{"row", std::move(text), {}}; }

TEST(ScriptEditsTest, AppliesEditsToTheTree) {
  DataTree tree{"data", "", {DataNode{"t", "", {row("a")}}}};
  const som::Path table = {{"t", 0}};
  // The count is the total wanted, not the number to add: with one row present, 3 adds two.
  // Smaller counts, such as the 2 and 0 below, remove nothing.
  apply_data_edit(tree, AddInstances{table, "row", 3});
  ASSERT_EQ(tree.children[0].children.size(), 3u);
  EXPECT_EQ(tree.children[0].children[0].text, "a");
  apply_data_edit(tree, AddInstances{table, "row", 2});
  apply_data_edit(tree, AddInstances{table, "row", 0});
  EXPECT_EQ(tree.children[0].children.size(), 3u);

  apply_data_edit(tree, SetValue{{{"t", 0}, {"row", 2}}, "first"});
  apply_data_edit(tree, SetValue{{{"t", 0}, {"row", 2}}, "second"});
  EXPECT_EQ(tree.children[0].children[2].text, "second");
  // A node with children keeps its text; a missing node is still created.
  apply_data_edit(tree, SetValue{{{"t", 0}}, "table text"});
  EXPECT_EQ(tree.children[0].text, "");
  // Creating u[1] also creates u[0] before it, so the root grows from one child to three and the
  // text lands on the last.
  apply_data_edit(tree, SetValue{{{"u", 1}}, "made"});
  EXPECT_EQ(tree.children.size(), 3u);
  EXPECT_EQ(tree.children[2].text, "made");

  // Row 2 held "second"; once row 0 is gone it is found at index 1.
  apply_data_edit(tree, RemoveInstance{{{"t", 0}, {"row", 0}}});
  ASSERT_EQ(tree.children[0].children.size(), 2u);
  EXPECT_EQ(tree.children[0].children[1].text, "second");
  // Edits without a usable target leave the tree equal to this copy: an index past the end, a
  // missing parent, an empty path, and a row index of 10,000.
  const DataTree before = tree;
  apply_data_edit(tree, RemoveInstance{{{"t", 0}, {"row", 5}}});
  apply_data_edit(tree, RemoveInstance{{{"x", 0}, {"row", 0}}});
  apply_data_edit(tree, RemoveInstance{{}});
  apply_data_edit(tree, SetValue{{{"t", 0}, {"row", 10'000}}, "no"});
  EXPECT_EQ(tree, before);

  DataTree big{"data", "", {}};
  // An empty path adds to the root itself, and the request for 20,000 stops at 10,000 children.
  apply_data_edit(big, AddInstances{{}, "r", 20'000});
  EXPECT_EQ(big.children.size(), 10'000u);
}

TEST(ScriptEditsTest, FlushesTheLastValueOfEachNode) {
  // The two entries named "a" collapse into the later one, which keeps its later place. The entry
  // "a[0]" shares their path but differs in name and flag, and it stays.
  std::vector<FieldValue> pending = {
      {"a", {{"a", 0}}, "1", false},
      {"a[0]", {{"a", 0}}, "", true},
      {"b", {{"b", 0}}, "x", false},
      {"a", {{"a", 0}}, "2", false},
  };
  std::vector<std::vector<FieldValue>> kept;
  std::vector<DataChange> requests;
  flush_values(pending, kept, requests);
  EXPECT_TRUE(pending.empty());
  ASSERT_EQ(requests.size(), 1u);
  const auto values = std::get<FieldValues>(requests[0]).values;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "a[0]");
  EXPECT_EQ(values[1].value, "x");
  EXPECT_EQ(values[2].value, "2");
  // Flushing an empty list must not add an empty request.
  flush_values(pending, kept, requests);
  EXPECT_EQ(requests.size(), 1u);
}

// Runs the edits on a PDF whose XFA holds just a datasets packet and returns that packet's text,
// so expectations compare white space as well as values.
std::string written_data(const std::vector<DataEdit>& edits, std::string_view content,
                         std::vector<std::string>* notices = nullptr) {
  cos::Document document = testing::open_pdf(testing::xfa_pdf({{"datasets", datasets_packet(content), ""}}));
  auto outcome = instances(document, edits, std::nullopt);
  EXPECT_TRUE(outcome);
  if (notices != nullptr) *notices = outcome->notices;
  return read_datasets_text(document).value().value_or("");
}

TEST(ScriptEditsTest, WritesValuesInstancesAndRemovalsInOrder) {
  const som::Path table = {{"f", 0}, {"t", 0}};
  // One existing row: only rows 1 and 2 are added, the value lands on row 2.
  EXPECT_EQ(written_data({AddInstances{table, "row", 3}, SetValue{{{"f", 0}, {"t", 0}, {"row", 2}}, "v"}},
                         "<f><t><row>a</row></t></f>"),
            datasets_packet("<f><t><row>a</row><row></row><row>v</row></t></f>"));
  // Values, a removal, values: the later value lands on the renumbered row,
  // and the counters start again after the removal.
  EXPECT_EQ(written_data({SetValue{{{"f", 0}, {"t", 0}, {"row", 0}}, "x"},
                          RemoveInstance{{{"f", 0}, {"t", 0}, {"row", 0}}},
                          SetValue{{{"f", 0}, {"t", 0}, {"row", 0}}, "y"}, AddInstances{table, "row", 2}},
                         "<f><t>\n<row>a</row>\n<row>b</row>\n</t></f>"),
            datasets_packet("<f><t>\n<row>y</row>\n<row></row></t></f>"));
}

TEST(ScriptEditsTest, StopsRequestingInstancesPastTheBudget) {
  std::vector<DataEdit> edits;
  // Each table asks for the 10,000 rows one parent may hold, so 25 tables ask for 250,000. The
  // budget of 200,000 is used up after 20 of them; the call still succeeds and reports the rest as
  // a notice.
  for (int i = 0; i < 25; ++i)
    edits.push_back(AddInstances{{{"f", 0}, {fmt::format("t{}", i), 0}}, "r", 10'000});
  cos::Document document = testing::open_pdf(testing::xfa_pdf({{"datasets", datasets_packet("<f/>"), ""}}));
  auto outcome = instances(document, edits, std::nullopt);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(outcome->notices.empty());
  EXPECT_EQ(outcome->notices.back(),
            "XFA data instances not written past 200000: the rows were added and removed too often");
}

}  // namespace
}  // namespace vexa::xfa::data
