// One entry of a document's information as the session shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cos/document.hpp"

namespace vexa::engine {

// The entry (Title, Author, ...) of the information dictionary, or its XMP
// counterpart when the dictionary's is blank, with NUL characters and
// Unicode white space trimmed from both ends; none when nothing is left.
std::optional<std::string> read_info_text(const cos::Document& document, std::string_view key);

}  // namespace vexa::engine
