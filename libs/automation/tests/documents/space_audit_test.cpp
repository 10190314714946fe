/*
 * Checks the space audit twice: first the JSON made from hand-written rows, then the tool's answer
 * for an open document, whose categories must add up to the file size.
 */
#include "automation/documents/space_audit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "edit_test_support.hpp"

namespace vexa::automation::space {
namespace {

using nlohmann::json;

TEST(SpaceAudit, RowsRoundPercentagesHalfAway) {
  const SpaceRow rows[] = {
      {Category::Images, 7, 12.345},
      {Category::Fonts, 3, 2.344},
      {Category::Overhead, 0, NAN},
  };
  // Percentages keep two decimals: 12.345 becomes 12.35 and 2.344 becomes 2.34. JSON has no NaN,
  // so that value is written as null.
  EXPECT_EQ(audit_space_json(rows), json::parse(R"([
      {"bytes": 7, "category": "Images", "percent": 12.35},
      {"bytes": 3, "category": "Fonts", "percent": 2.34},
      {"bytes": 0, "category": "Document Overhead", "percent": null}])"));
}

class SpaceAuditTool : public test_support::ToolSessionTest {};

TEST_F(SpaceAuditTool, ReportsEveryCategoryOfTheOpenDocument) {
  const std::uint64_t doc = open("a.pdf", test_support::sized_pages({{100, 100}, {100, 100}}));
  const json answer = test_support::call_json(session, "doc_audit_space", {{"doc", doc}});
  const json& categories = answer.at("categories");
  ASSERT_EQ(categories.size(), kCategoryCount);
  // Rows are looked up by position, so the order of the categories is part of what is checked.
  EXPECT_EQ(categories[1].at("category"), "Content Streams");
  EXPECT_GT(categories[1].at("bytes").get<std::uint64_t>(), 0U);
  EXPECT_EQ(categories[2].at("category"), "Fonts");
  EXPECT_GT(categories[2].at("bytes").get<std::uint64_t>(), 0U);
  double total = 0;
  std::uint64_t bytes = 0;
  for (const json& row : categories) {
    // Reading a null as a number throws, so every percentage must be a real number here.
    total += row.at("percent").get<double>();
    bytes += row.at("bytes").get<std::uint64_t>();
  }
  // Each row is rounded on its own, so the sum may miss 100 slightly.
  EXPECT_NEAR(total, 100, 0.1);
  // Every byte of the file once.
  EXPECT_EQ(bytes, answer.at("file_bytes").get<std::uint64_t>());
  EXPECT_EQ(bytes, answer.at("total_bytes").get<std::uint64_t>());
  EXPECT_EQ(answer.at("unsaved_bytes"), 0);
  EXPECT_EQ(test_support::call_error(session, "doc_audit_space", {{"doc", 99}}),
            "no open document with id 99 (see doc_list)");
}

}  // namespace
}  // namespace vexa::automation::space
