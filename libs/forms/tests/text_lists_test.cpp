/*
 * Checks the small list and text helpers behind the form code: splitting separated text,
 * collecting the /T names of sibling fields, turning UTF-8 into PDF strings, filtering /Kids
 * arrays and filling placeholders. Each test feeds literal input and compares the complete result,
 * so order and skipped entries count as well.
 */
#include "forms/fields/text_lists.hpp"

#include <gtest/gtest.h>

#include "testing/object_fixture.hpp"

namespace vexa::forms {
namespace {

namespace objects = vexa::testing::objects;

// str_split_next takes the view by reference and moves it past the piece it returns, so the loop
// consumes the local copy of text and ends at nullopt.
std::vector<std::string> pieces(std::string_view text, char separator) {
  std::vector<std::string> out;
  while (auto piece = str_split_next(text, separator)) out.emplace_back(*piece);
  return out;
}

TEST(TextLists, SplittingTrimsPiecesAndSkipsEmptyOnes) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(pieces(" A , , B,", ','), (Pieces{"A", "B"}));
  EXPECT_EQ(pieces("   ", ','), Pieces{});
  EXPECT_EQ(pieces("", ','), Pieces{});
  EXPECT_EQ(pieces(" whole text ", ','), Pieces{"whole text"});
  EXPECT_EQ(pieces(",,a,,b,,", ','), (Pieces{"a", "b"}));
  // The bytes are a no-break space and an ideographic space in UTF-8, so trimming covers Unicode
  // white space, not just ASCII.
  EXPECT_EQ(pieces("\xC2\xA0x\xE3\x80\x80;y", ';'), (Pieces{"x", "y"}));

  std::string_view rest = "first, second";
  EXPECT_EQ(str_split_next_owned(rest, ','), "first");
  // The remainder keeps its leading space; trimming happens to a piece when it is taken, not to
  // what is left.
  EXPECT_EQ(rest, " second");
  EXPECT_EQ(str_split_next_owned(rest, ','), "second");
  EXPECT_EQ(str_split_next_owned(rest, ','), std::nullopt);
}

TEST(TextLists, SiblingsGiveTheirPartialNames) {
  cos::Document doc = objects::document({
      {1, "<< /T /a#20b >>"},
      {2, "<< /T /#FF >>"},
      {3, "<< /T 7 >>"},
      {4, "<< /T /Check#231 >>"},
      {5, "<< /Kids [] >>"},
      {6, "<< /T 7 0 R >>"},
      {7, "(city)"},
      {8, "<< /T <FEFF00E9> >>"},
      {9, "[ << /T (x) >> ]"},
  });
  const cos::Array kids =
      objects::array_of("[1 0 R 2 0 R 3 0 R 4 0 R 5 0 R 6 0 R 8 0 R << /T (direct) >> 9 0 R 12 99 0 R]");
  // Names count as well as strings. A name is decoded, so #20 becomes a space, but a byte that is
  // not UTF-8 stays as #FF and a literal number sign stays as #23. Kids whose /T is missing or a
  // number, and entries that are no dictionary, are skipped without leaving a gap.
  EXPECT_EQ(name_parts(doc, kids),
            (std::vector<std::string>{"a b", "#FF", "Check#231", "city", "\xC3\xA9", "direct"}));

  cos::Stream stream;
  stream.dict.set("T", cos::Object::string("streamed"));
  doc.set_object(10, 0, cos::Object::stream(stream));
  EXPECT_EQ(name_parts(doc, objects::array_of("[10 0 R]")), std::vector<std::string>{"streamed"});
}

TEST(TextLists, TextsBecomeTextStrings) {
  EXPECT_TRUE(strings_to_objects({}).empty());
  const std::vector<std::string> texts = {"abc", "\xC3\xA9", "tab\there"};
  const auto strings = strings_to_objects(texts);
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_EQ(strings[0].as_string()->bytes, "abc");
  // Text beyond ASCII is written as UTF-16BE behind the FE FF mark. The length 4 is needed because
  // the string holds a zero byte, where a plain literal would end.
  EXPECT_EQ(strings[1].as_string()->bytes, std::string("\xFE\xFF\x00\xE9", 4));
  EXPECT_EQ(strings[2].as_string()->bytes, "tab\there");
}

TEST(TextLists, KidsLoseOnlyTheChosenReferences) {
  const cos::Array kids = objects::array_of("[1 0 R 2 0 R << /T (direct) >> 3 0 R 2 1 R 5]");
  const std::unordered_set<ObjRef, ObjRefHash> set = {{1, 0}, {3, 0}};
  // kids_except drops one given reference besides those in the set, while kids_except_2 drops just
  // the set. The generation counts too: 2 1 R survives the removal of 2 0 R.
  EXPECT_EQ(objects::written(cos::Object::array(kids_except(kids, {2, 0}, set))),
            "[<</T (direct)>> 2 1 R 5]");
  EXPECT_EQ(objects::written(cos::Object::array(kids_except(kids, {2, 0}, {}))),
            "[1 0 R <</T (direct)>> 3 0 R 2 1 R 5]");
  EXPECT_EQ(objects::written(cos::Object::array(kids_except_2(kids, set))),
            "[2 0 R <</T (direct)>> 2 1 R 5]");
  // A direct dictionary stays whatever the set holds.
  const std::unordered_set<ObjRef, ObjRefHash> all = {{1, 0}, {2, 0}, {3, 0}, {2, 1}};
  EXPECT_EQ(objects::written(cos::Object::array(kids_except_2(kids, all))), "[<</T (direct)>> 5]");
}

TEST(TextLists, PlaceholdersAreFilledEverywhere) {
  struct Case {
    std::string_view text, placeholder, value, filled;
  };
  // The search continues behind each inserted value. If it started over, the row whose value
  // contains {max} would never finish.
  const Case cases[] = {
      {"a table has 1 to {max} rows, not {max}+1", "{max}", "100", "a table has 1 to 100 rows, not 100+1"},
      {"{name} and {max}", "{name}", "\"x\"", "\"x\" and {max}"},
      {"{max}", "{max}", "{max}{max}", "{max}{max}"},  // a value is not filled again
      {"{{max}}", "{max}", "7", "{7}"},
      {"no braces", "{max}", "1", "no braces"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholder(c.text, c.placeholder, c.value), c.filled) << c.text;
}

}  // namespace
}  // namespace vexa::forms
