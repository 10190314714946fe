// Where a line of Chinese, Japanese or Korean text may wrap: between any two
// ideographs or kana, except before a closing mark and after an opening one.
#pragma once

namespace vexa::edit {

// Whether a line may end after `before` and the next begin with `after`.
// False when neither is an East Asian character (breaks between other
// characters fall at blanks), when `after` may not begin a line (closing
// brackets and punctuation, small kana, iteration marks) and when `before`
// may not end one (opening brackets, currency signs).
bool may_break_between(char32_t before, char32_t after);

}  // namespace vexa::edit
