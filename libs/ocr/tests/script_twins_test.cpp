// Words read without a language keep the script of their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/line_recognizer.hpp"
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
      // A printed п is read for an n ("on" as "оп"), and n for п.
      {"п and n are twins", {{"Clear", "words", "оп", "top"}, {"Иван", "пришёл", "no", "делу"}},
       {{"Clear", "words", "on", "top"}, {"Иван", "пришёл", "по", "делу"}}},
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

TEST(KeepOneScript, AWordOfTwinsTakesTheScriptOfTheWordsBesideIt) {
  // One line of words set side by side: each word's box starts where the
  // gap after the one before ends.
  struct Placed {
    std::string text;
    float gap_before;
  };
  const auto placed_line = [](const std::vector<Placed>& words) {
    Line line;
    float x = 0;
    for (const Placed& p : words) {
      x += p.gap_before;
      const float width = 6.0F * static_cast<float>(utf8_to_scalars(p.text).size());
      line.push_back(Word{p.text, "tesseract", 90.0F, x, 0, x + width, 10});
      x += width;
    }
    return line;
  };
  struct Case {
    const char* name;
    std::vector<Placed> read;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      // A Russian title beside its English translation: the line holds more
      // Latin words, but "карта" stands by the Russian word.
      {"a Cyrillic word of twins beside a Cyrillic word keeps its script",
       {{"Диагностическая", 0}, {"карта", 4}, {"Certificate", 30}, {"of", 4}, {"periodic", 4}, {"inspection", 4}},
       {"Диагностическая", "карта", "Certificate", "of", "periodic", "inspection"}},
      {"and Latin twins there are given in Cyrillic",
       {{"Диагностическая", 0}, {"kapta", 4}, {"Certificate", 30}, {"of", 4}, {"periodic", 4}, {"inspection", 4}},
       {"Диагностическая", "карта", "Certificate", "of", "periodic", "inspection"}},
      {"Cyrillic twins beside an English word are given in Latin",
       {{"Диагностическая", 0}, {"карта", 4}, {"Name", 30}, {"Certificate", 4}},
       {"Диагностическая", "карта", "Name", "Certificate"}},
      {"the same, read in Cyrillic letters",
       {{"Диагностическая", 0}, {"карта", 4}, {"Мате", 30}, {"Certificate", 4}},
       {"Диагностическая", "карта", "Mate", "Certificate"}},
      {"a word between two of one script takes it, whatever the line's count",
       {{"Россия", 0}, {"Москва", 4}, {"ТОКАР", 4}, {"Федерация", 4}, {"Certificate", 30}, {"of", 4}, {"periodic", 4}},
       {"Россия", "Москва", "ТОКАР", "Федерация", "Certificate", "of", "periodic"}},
      {"between two scripts, the nearer decides",
       {{"Россия", 0}, {"MOCKBA", 3}, {"Certificate", 12}},
       {"Россия", "МОСКВА", "Certificate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line> lines = {placed_line(c.read)};
    keep_one_script(lines);
    EXPECT_EQ(twin_texts(lines), std::vector<std::vector<std::string>>{c.kept});
  }
}

TEST(KeepOneScript, APageOfLatinWordsWithAFewMisreadInCyrillicIsLatin) {
  // The corpus's French scan read as Russian beside English: three of its
  // 56 words came out with Cyrillic letters of their own ("асбуе", "ой",
  // "ип" for "alcove", "où", "un"), which an English reading cannot give.
  const std::string french =
      "Portez ce vieux whisky au juge blond qui fume sur son ile intérieure, a co de асбуе ovoide, ой les bUches "
      "se consument dans I'atre, ce qui lui permet de penser a la ceenogénese de 'étre dont il est question dans "
      "la cause ambigué entendue a Moy, dans ип capharnatim qui, pense-t-il, diminue ca et la la qualité de son "
      "oeuvre.";
  const std::string russian =
      "Диагностическая карта Certificate of periodic technical inspection Регистрационный номер Срок действия до "
      "Оператор технического осмотра Общество с ограниченной ответственностью Центр Диагностики VIN KL1KF484J8C";
  const auto words_of = [](const std::string& text) {
    std::vector<std::string_view> words;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      words.push_back(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return words;
  };
  EXPECT_TRUE(mostly_latin(words_of(french)));
  EXPECT_FALSE(mostly_latin(words_of(russian)));
  EXPECT_FALSE(mostly_latin(words_of("карта дом мир")));
  EXPECT_FALSE(mostly_latin(words_of("2024 12:30")));
}

TEST(KeepOneScript, TwinsGoBothWays) {
  for (const char32_t c : std::u32string(U"АВЕКМНОРСТХУавекмнорстхуп")) {
    const auto twin = script_twin(c);
    ASSERT_TRUE(twin.has_value());
    EXPECT_LT(*twin, 0x80U);
    EXPECT_EQ(script_twin(*twin), c);
  }
  EXPECT_FALSE(script_twin(U'Л'));
  EXPECT_FALSE(script_twin(U'П'));
  EXPECT_FALSE(script_twin(U'N'));
  EXPECT_FALSE(script_twin(U'1'));
}

}  // namespace
}  // namespace vexa::ocr
