// Superscript and subscript forms of plain characters: a selection of a
// text goes to its Unicode superscript or subscript forms, or back to plain
// characters when it holds forms and no plain character that has one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::engine {

// A text after a script change, with the byte range [start, end) of the
// changed part.
struct ScriptedText {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Changes the characters of `range` (byte offsets, widened to whole
// characters and cut at the text's end; the whole text without one) to or
// from the subscript forms (`subscript`) or the superscript forms. None
// when nothing would change.
std::optional<ScriptedText> text_script(std::string_view text,
                                        std::optional<std::pair<std::size_t, std::size_t>> range,
                                        bool subscript);

}  // namespace vexa::engine
