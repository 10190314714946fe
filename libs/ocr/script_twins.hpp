// One script a word: Tesseract reading Russian with English beside it gives
// a word of letters that Latin and Cyrillic share in shape (с о м for
// "com") in either script, and so mixes them on a page. Where no language
// was named, each such letter is given in the script its line (or, when
// the line does not tell, its page) is read in.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ocr/records.hpp"

namespace vexa::ocr {

// The letter of the other script of the same shape: Cyrillic А В Е К М Н
// О Р С Т Х У and а в е к м н о р с т х у п against Latin A B E K M H O P C
// T X Y and a b e k m h o p c t x y n, either way; none for other letters.
std::optional<char32_t> script_twin(char32_t c);

// Gives each word one script: a word whose own letters (those without a
// twin) are of one script takes it; a word of twins alone takes the script
// of the nearest words beside it that tell theirs (both sides agreeing, or
// the one side there on a line of one script, or the clearly nearer side);
// where they do not decide,
// a word of one script on a line of both keeps its letters, and any other
// takes the script of its line: a line whose words are more
// often surely Latin (holding a Latin letter without a Cyrillic twin) than
// surely Cyrillic is a Latin line, and the other way round; a line with as
// many of each takes the page's count. On a Latin line a word whose
// Cyrillic letters all have Latin twins gets those twins, and the same the
// other way round; any other word is left as it was read.
void keep_one_script(std::vector<Line>& lines);

// Whether words read are Latin but for a few: some surely Latin, and at
// most one in kLatinPageOthers of the words sure of their script surely
// Cyrillic (a French page read as Russian beside English gave three of its
// 56 words Cyrillic letters of their own).
inline constexpr int kLatinPageOthers = 10;
bool mostly_latin(std::span<const std::string_view> words);

}  // namespace vexa::ocr
