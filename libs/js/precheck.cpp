// The source pre-check: a single pass over the bytes that keeps sources the
// engine's recursive parser could not handle safely away from it.
#include "js/messages.hpp"
#include "js/run.hpp"

namespace vexa::js::run {

std::optional<std::string> precheck_source(std::string_view source) {
  if (source.size() > kMaxSourceBytes)
    return msg::script_too_long(source.size() / 1'024, kMaxSourceBytes / 1'024);

  std::size_t depth = 0;
  std::size_t prefix_run = 0;
  std::size_t questions = 0;
  const std::size_t n = source.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = source[i];
    switch (c) {
      case '(':
      case '[':
      case '{':
        if (++depth > kMaxSourceNesting) return std::string(msg::kNestedTooDeeply);
        prefix_run = 0;
        ++i;
        break;
      case ')':
      case ']':
      case '}':
        if (depth > 0) --depth;
        prefix_run = 0;
        ++i;
        break;
      case '!':
      case '+':
      case '-':
      case '~':
        if (++prefix_run > kMaxPrefixRun) return std::string(msg::kNestedTooDeeply);
        ++i;
        break;
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case ' ':
        ++i;  // a run of prefix operators continues across white space
        break;
      case '"':
      case '\'': {
        // Up to and including the closing quote or the next line feed; a
        // backslash takes the byte after it along.
        ++i;
        for (;;) {
          if (i >= n) return std::nullopt;  // the parser reports the open string
          const char s = source[i];
          if (s == '\\') {
            i += 2;
            continue;
          }
          ++i;
          if (s == c || s == '\n') break;
        }
        prefix_run = 0;
        break;
      }
      case '/':
        if (i + 1 < n && source[i + 1] == '*') {
          const std::size_t end = source.find("*/", i + 2);
          if (end == std::string_view::npos) return std::nullopt;
          i = end + 2;
        } else if (i + 1 < n && source[i + 1] == '/') {
          const std::size_t end = source.find('\n', i + 2);
          if (end == std::string_view::npos) return std::nullopt;
          i = end;  // the line feed is scanned as white space
        } else {
          prefix_run = 0;
          ++i;
        }
        break;
      case '?':
        if (++questions > kMaxQuestionMarks) return std::string(msg::kNestedTooDeeply);
        prefix_run = 0;
        ++i;
        break;
      default:
        prefix_run = 0;
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace vexa::js::run
