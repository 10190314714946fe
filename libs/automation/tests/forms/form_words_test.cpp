/*
 * Checks the helpers that turn words and JSON arguments of the form tools into typed values. They
 * are called directly, without a session or a document. An unknown word gives std::nullopt, while
 * a bad argument gives an error result with a message.
 */
#include "automation/forms/form_words.hpp"

#include <gtest/gtest.h>

namespace vexa::automation::forms {
namespace {

using nlohmann::json;
namespace fm = vexa::forms;

TEST(FormWords, VocabulariesKeepTheirSpellings) {
  EXPECT_EQ(check_style_of("circle"), fm::author::CheckStyle::Circle);
  EXPECT_EQ(check_style_of("CIRCLE"), fm::author::CheckStyle::Circle);
  EXPECT_EQ(check_style_of("Star"), fm::author::CheckStyle::Star);
  EXPECT_EQ(check_style_of("circles"), std::nullopt);
  // Unlike check styles, calculation and border words must match in case: "Sum" and "Solid" are
  // not found.
  EXPECT_EQ(calc_op_of("average"), fm::af::CalcOp::Average);
  EXPECT_EQ(calc_op_of("Sum"), std::nullopt);
  EXPECT_EQ(border_style_of("beveled"), 2);
  EXPECT_EQ(border_style_of("Solid"), std::nullopt);
  EXPECT_EQ(font_of("courier"), 2);
  EXPECT_EQ(font_of("arial"), std::nullopt);
}

TEST(FormWords, WidgetNumbersAreOneBased) {
  struct Case {
    json args;
    std::optional<std::uint64_t> widget;
    std::string_view error;
  };
  // Callers count widgets from 1 and the result counts from 0, so 3 becomes 2. A missing or null
  // widget means the first. 1.5 is refused and not cut to 1.
  const Case cases[] = {
      {json::object(), 0, ""},
      {json{{"widget", nullptr}}, 0, ""},
      {json{{"widget", 1}}, 0, ""},
      {json{{"widget", 3}}, 2, ""},
      {json{{"widget", 0}}, std::nullopt, "widget must be a positive 1-based index"},
      {json{{"widget", -2}}, std::nullopt, "widget must be a positive 1-based index"},
      {json{{"widget", 1.5}}, std::nullopt, "widget must be an integer"},
      {json{{"widget", "1"}}, std::nullopt, "widget must be an integer"},
  };
  for (const Case& c : cases) {
    const auto widget = widget_arg(c.args);
    // This asks whether a result is expected, not whether it is nonzero: an expected 0 takes this
    // branch too.
    if (c.widget) {
      ASSERT_TRUE(widget) << c.args.dump();
      EXPECT_EQ(*widget, *c.widget);
    } else {
      ASSERT_FALSE(widget) << c.args.dump();
      EXPECT_EQ(widget.error().message(), c.error);
    }
  }
}

TEST(FormWords, FlagsWidthsPathsAndTextLists) {
  EXPECT_TRUE(check_flags(json{{"read_only", true}, {"required", false}}));
  EXPECT_FALSE(check_flags(json{{"read_only", 1}}));
  EXPECT_FALSE(check_flags(json::array()));
  EXPECT_EQ(widths_arg(json{1, 2.5}).value(), (std::vector<double>{1, 2.5}));
  EXPECT_EQ(widths_arg(json{1, "2"}).error().message(), "widths must be an array of numbers");
  EXPECT_TRUE(check_export_path("out/data.xfdf"));
  EXPECT_TRUE(check_export_path("a.csv"));
  EXPECT_EQ(check_export_path("a.pdf").error().message(),
            "the path must end in .xfdf, .fdf, .xml, .xdp, .csv or .txt");
  // Entries that are not text are skipped here, while widths_arg refuses the whole list for one.
  EXPECT_EQ(text_list(json{"a", 1, "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(text_list(json("a")).empty());
}

TEST(FormWords, ExportFormatsComeFromTheLastComponentsExtension) {
  using F = xfdf::DataFormat;
  // Only the last dot of the last path component counts, in any case: "a.b.xml" is XML,
  // "x.csv/data" has no extension. A name that starts with its only dot, such as ".xfdf", has none
  // either. .tsv and .tab are read as text.
  const std::pair<std::string_view, std::optional<F>> cases[] = {
      {"out/data.XFDF", F::Xfdf},
      {"a.fdf", F::Fdf},
      {"a.b.xml", F::Xml},
      {"a.Csv", F::Csv},
      {"data.tsv", F::Text},
      {"data.tab", F::Text},
      {"data.txt", F::Text},
      {"form.xdp", F::Xdp},
      {".xfdf", std::nullopt},
      {"dir/.csv", std::nullopt},
      {"..", std::nullopt},
      {"data.", std::nullopt},
      {"data.xfdf.pdf", std::nullopt},
      {"x.csv/data", std::nullopt},
      {"data.xfd", std::nullopt},
  };
  for (const auto& [path, format] : cases) {
    const auto read = check_export_path(path);
    if (format) {
      ASSERT_TRUE(read) << path;
      EXPECT_EQ(*read, *format) << path;
    } else {
      ASSERT_FALSE(read) << path;
      EXPECT_EQ(read.error().message(), "the path must end in .xfdf, .fdf, .xml, .xdp, .csv or .txt");
    }
  }
}

}  // namespace
}  // namespace vexa::automation::forms
