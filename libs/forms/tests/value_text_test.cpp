/*
 * Checks how text is read from PDF values: object_text accepts a string, direct or referenced,
 * while file_spec_text also accepts a dictionary or stream whose /F is a string. lossy_text turns
 * name bytes into valid UTF-8.
 */
#include "forms/fields/value_text.hpp"

#include <gtest/gtest.h>

#include "testing/object_fixture.hpp"

namespace vexa::forms {
namespace {

namespace objects = vexa::testing::objects;

TEST(ValueText, StringsAndFileSpecificationsGiveTheirText) {
  cos::Document doc = objects::document({
      {1, "(target.fdf)"},
      {2, "<< /F 1 0 R >>"},
      {3, "<FEFF00E9>"},
      {4, "<< /UF (unicode.fdf) >>"},
      {5, "<< /F /name >>"},
  });
  struct Case {
    std::string_view value;
    std::optional<std::string> object;
    std::optional<std::string> file_spec;
  };
  // The dictionary rows separate the two functions: both follow references, but object_text gives
  // nothing for a file specification. A name under /F, a missing object and a number give nullopt
  // rather than an error.
  const Case cases[] = {
      {"1 0 R", "target.fdf", "target.fdf"}, {"3 0 R", "\xC3\xA9", "\xC3\xA9"},
      {"2 0 R", std::nullopt, "target.fdf"}, {"<< /F (direct.fdf) >>", std::nullopt, "direct.fdf"},
      {"4 0 R", std::nullopt, std::nullopt}, {"5 0 R", std::nullopt, std::nullopt},
      {"/name", std::nullopt, std::nullopt}, {"9 0 R", std::nullopt, std::nullopt},
      {"12", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const cos::Object value = objects::parse(c.value);
    EXPECT_EQ(object_text(doc, value), c.object) << c.value;
    EXPECT_EQ(file_spec_text(doc, value), c.file_spec) << c.value;
  }
  cos::Stream spec;
  spec.dict.set("F", cos::Object::string("in-stream.fdf"));
  doc.set_object(6, 0, cos::Object::stream(spec));
  EXPECT_EQ(file_spec_text(doc, objects::parse("6 0 R")), "in-stream.fdf");
}

TEST(ValueText, NameBytesReadAsUtf8WithReplacements) {
  EXPECT_EQ(lossy_text("NextPage"), "NextPage");
  EXPECT_EQ(lossy_text("\xC3\xA9"), "\xC3\xA9");
  // The literals are split before b because b is a hex digit and would otherwise become part of
  // the \x escape. The stray byte FF turns into U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(lossy_text("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_text(""), "");
}

}  // namespace
}  // namespace vexa::forms
