// Script node paths matched against the SOM paths stored with fields.
#include "engine/scripts/script_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vexa::engine::scripts {
namespace {

TEST(ScriptPaths, StripIndexes) {
  EXPECT_EQ(strip_indexes("form1[0].page1[2].name[0]"), "form1.page1.name");
  EXPECT_EQ(strip_indexes("a[b[c]d]e"), "ade");  // no nesting: the first ] ends the group
  EXPECT_EQ(strip_indexes("a]b"), "ab");
  EXPECT_EQ(strip_indexes("größe[1]"), "größe");
}

TEST(ScriptPaths, RequestedPathsMatchRunsOfSegments) {
  const SomTable table = {{"form1[0].page1[0].name[0]", "name"}};
  struct Case {
    std::string_view path;
    bool matches;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"name", true},
           {"page1.name", true},
           {"page1.other", false},
           {"name.page1", false},
           {"xfa.form.form1.page1.name", true},
           {"$form.form1.page1.name", true},
           {"xfa.form", false},
           {"$form.", false},
           {"  page1[2].name[5] ", true},
           {"form1..name", false},  // form1 and name are not next to each other in the table path
           {"page1..name", true},
           {"", false},
           {"...", false},
           {"Name", false},
           {"nam", false},
       }) {
    const auto names = fields_matching_paths(table, {std::string(c.path)});
    EXPECT_EQ(!names.empty(), c.matches) << c.path;
  }
}

TEST(ScriptPaths, EachEntryYieldsItsNameOnce) {
  const SomTable table = {{"f[0].a[0]", "a"}, {"f[0].s[0].a[0]", "a"}, {"f[0].b[0]", "b"}};
  auto names = fields_matching_paths(table, {"a", "f.a", "b"});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_TRUE(fields_matching_paths(table, {}).empty());
}

TEST(ScriptPaths, ManyRequestedPathsCostTheTableNotTheirProduct) {
  SomTable table;
  for (int i = 0; i < 10'000; ++i)
    table.emplace("form1[0].rows[0].row[" + std::to_string(i) + "].cell[0]", "c");
  std::vector<std::string> paths;
  for (int i = 0; i < 200'000; ++i) paths.push_back("nosuch" + std::to_string(i));
  paths.push_back("row.cell");
  // Matching every path against every field (two thousand million
  // matches) would take many minutes; the table's way takes about a second,
  // more on a loaded machine, so the bound is generous.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fields_matching_paths(table, paths).size(), 10'000u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace
}  // namespace vexa::engine::scripts
