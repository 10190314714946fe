// The error of a tool call: an unknown tool, a refused argument, or a call
// that could not be carried out. Messages are English, start in lower case
// and have no final full stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::automation {

// A message is kept to this many characters (a message that echoes a whole
// argument of megabytes is cut where it passes the limit, ending in "…").
inline constexpr std::size_t kMaxMessageChars = 2000;

class ToolError {
 public:
  enum class Kind : std::uint8_t { UnknownTool, InvalidArgument, Failed };

  static ToolError unknown_tool(std::string name) { return {Kind::UnknownTool, std::move(name)}; }
  static ToolError invalid(std::string_view message) { return {Kind::InvalidArgument, std::string(message)}; }
  static ToolError failed(std::string_view message) { return {Kind::Failed, std::string(message)}; }
  static ToolError failed_owned(std::string message) { return {Kind::Failed, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The message of InvalidArgument and Failed; the tool name of UnknownTool.
  const std::string& message() const { return message_; }

  // The error's text: the message, or "unknown tool " and the name in
  // quoted form.
  std::string fmt() const;

  friend bool operator==(const ToolError&, const ToolError&) = default;

 private:
  ToolError(Kind kind, std::string message);

  Kind kind_;
  std::string message_;
};

// Messages echo an argument's text up to this many characters.
inline constexpr std::size_t kMaxEchoedChars = 200;

// The text as a message echoes it: whole when it has at most
// kMaxEchoedChars characters, else its first kMaxEchoedChars characters
// (cut at a UTF-8 character boundary) followed by "…".
std::string cut_for_message(std::string_view text);

// A name between double quotes: a backslash before '"' and '\\', \t \r \n \0
// for those characters and \u{hex} for the other control characters (C0,
// DEL and C1); bytes that are not valid UTF-8 are shown as \u{fffd}. A name
// longer than kMaxEchoedChars characters is cut as cut_for_message cuts it,
// the "…" inside the quotes.
std::string quoted(std::string_view name);

}  // namespace vexa::automation
