// Readers of the texts that actions hold: a string object, name bytes as
// UTF-8, and the target of a file specification.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::forms {

// The object, references followed, as a PDF text string; none for any
// other kind.
std::optional<std::string> object_text(const cos::Document& document, const cos::Object& object);

// The bytes as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// A string's text, or the text of the /F string of a file specification
// dictionary (or stream); none for anything else.
std::optional<std::string> file_spec_text(const cos::Document& document, const cos::Object& object);

}  // namespace vexa::forms
