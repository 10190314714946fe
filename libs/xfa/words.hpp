// Small readers that the template parser, the layout and the script model
// share: trimming, notices, the plain text of rich text, and the words of
// paragraph alignment and anchors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/model/node.hpp"
#include "xfa/style.hpp"
#include "xfa/model/value.hpp"

namespace vexa::xfa {

// Whether the character is white space in the Unicode sense (White_Space).
bool is_unicode_space(char32_t c);
// The text without Unicode white space at both ends.
std::string_view trim(std::string_view text);

// Appends a notice; callers that cap their list check its length first.
void push_note(std::vector<std::string>& notes, std::string text);

// The texts of each paragraph's runs joined, paragraphs joined by a line feed.
std::string rich_text_plain(const std::vector<RichParagraph>& paragraphs);

namespace parse {

// "left", "center", "right", "justify" and "justifyAll", trimmed and
// compared exactly; anything else, and no word, is unspecified.
HAlign h_align(std::optional<std::string_view> word);

// The anchor of an anchorType word such as topLeft, middleCenter or
// bottomRight; anything unrecognised is the top-left corner.
Anchor anchor_type(std::optional<std::string_view> word);

}  // namespace parse
}  // namespace vexa::xfa
