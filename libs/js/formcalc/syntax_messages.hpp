// The messages of the FormCalc lexer and parser, all with the line they
// concern.
#pragma once

#include <string_view>

namespace vexa::js::formcalc::messages {

// The first placeholder takes the line number. Messages handed to fail are checked against their
// arguments at compile time, so a change of placeholders must be matched at the calls.
inline constexpr std::string_view kUnterminatedString = "line {}: unterminated string";
inline constexpr std::string_view kStringTooLong = "line {}: a string is too long";
inline constexpr std::string_view kBadNumber = "line {}: bad number {}";
inline constexpr std::string_view kUnexpectedCharacter = "line {}: unexpected character {}";
inline constexpr std::string_view kUnexpected = "line {}: unexpected {}";
// Serves symbols and keywords alike: "expected )" or "expected then".
inline constexpr std::string_view kExpected = "line {}: expected {}";
inline constexpr std::string_view kExpressionTooLong = "line {}: an expression is too long";
// The messages for missing names go through fmt::runtime in member_name and statement_name, which
// the compiler does not check. They may hold just the line placeholder; a second one would throw
// fmt::format_error while parsing.
inline constexpr std::string_view kNameAfterDot = "line {}: expected a name after .";
inline constexpr std::string_view kNameAfterDots = "line {}: expected a name after ..";
inline constexpr std::string_view kForVariable = "line {}: expected a variable after for";
inline constexpr std::string_view kVarName = "line {}: expected a name after var";
inline constexpr std::string_view kFuncName = "line {}: expected a name after func";
inline constexpr std::string_view kParameterName = "line {}: expected a parameter name";
inline constexpr std::string_view kUptoOrDownto = "line {}: expected upto or downto";
inline constexpr std::string_view kForeachVariable = "line {}: expected a variable after foreach";

}  // namespace vexa::js::formcalc::messages
