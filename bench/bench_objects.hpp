// An object written in PDF syntax, for the benchmarks that build documents
// from dictionary texts.
#pragma once

#include <string_view>

#include "cos/object.hpp"
#include "cos/parser.hpp"

namespace vexa::bench {

// The object the text spells, or null when it does not parse.
inline cos::Object parse(std::string_view text) {
  cos::parser::Lexer lexer(cos::as_bytes(text));
  auto value = cos::parser::parse_object(lexer, 0);
  return value ? *value : cos::Object::null();
}

}  // namespace vexa::bench
