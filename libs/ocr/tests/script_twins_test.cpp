// Words read without a language keep the script of their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/script_twins.hpp"

namespace vexa::ocr {
namespace {

// Lines of words with nothing but their text.
std::vector<Line> twin_lines(const std::vector<std::vector<std::string>>& texts) {
  std::vector<Line> lines;
  for (const auto& line : texts) {
    lines.emplace_back();
    for (const std::string& text : line) lines.back().push_back(Word{text, "tesseract", 90.0F, 0, 0, 1, 1});
  }
  return lines;
}

std::vector<std::vector<std::string>> twin_texts(const std::vector<Line>& lines) {
  std::vector<std::vector<std::string>> texts;
  for (const Line& line : lines) {
    texts.emplace_back();
    for (const Word& word : line) texts.back().push_back(word.text);
  }
  return texts;
}

TEST(KeepOneScript, GivesTwinLettersTheScriptOfTheirLine) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> read, kept;
  };
  const std::vector<Case> cases = {
      {"Cyrillic twins on a Latin line, whole words and within one",
       {{"andreas@", "mozilla", "сом", "mozilla.сом", "Вrеndan", "КОМ"}},
       {{"andreas@", "mozilla", "com", "mozilla.com", "Brendan", "KOM"}}},
      // A Cyrillic letter without a twin keeps the word as read.
      {"a word with a Cyrillic letter of its own stays",
       {{"the", "МАМОЛТ", "compiler"}},
       {{"the", "МАМОЛТ", "compiler"}}},
      {"Latin twins on a Cyrillic line",
       {{"Российская", "Федерация", "MOCKBA", "кoмната", "T"}},
       {{"Российская", "Федерация", "МОСКВА", "комната", "Т"}}},
      // A Latin word of letters of its own is a name or a code: kept.
      {"a Latin word of its own on a Cyrillic line stays",
       {{"модель", "Lada", "Granta"}},
       {{"модель", "Lada", "Granta"}}},
      {"a line that does not tell takes the page's script",
       {{"сом", "Ах"}, {"the", "tracing", "compiler"}, {"Россия"}},
       {{"com", "Ax"}, {"the", "tracing", "compiler"}, {"Россия"}}},
      {"a page that does not tell is left alone",
       {{"сом"}, {"Lada", "модель"}},
       {{"сом"}, {"Lada", "модель"}}},
      {"digits and marks are no script", {{"2024", "—", "12:30"}}, {{"2024", "—", "12:30"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line> lines = twin_lines(c.read);
    keep_one_script(lines);
    EXPECT_EQ(twin_texts(lines), c.kept);
  }
}

TEST(KeepOneScript, TwinsGoBothWays) {
  for (const char32_t c : std::u32string(U"АВЕКМНОРСТХУавекмнорстху")) {
    const auto twin = script_twin(c);
    ASSERT_TRUE(twin.has_value());
    EXPECT_LT(*twin, 0x80U);
    EXPECT_EQ(script_twin(*twin), c);
  }
  EXPECT_FALSE(script_twin(U'Л'));
  EXPECT_FALSE(script_twin(U'n'));
  EXPECT_FALSE(script_twin(U'1'));
}

}  // namespace
}  // namespace vexa::ocr
