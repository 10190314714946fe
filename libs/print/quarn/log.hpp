// Where the printer access library reports: records with a level, the
// target "quarn_print" and a text, handed to a sink the program installs.
// Without a sink nothing is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vexa::quarn_print {

enum class LogLevel : std::uint8_t { Warning, Info };

inline constexpr std::string_view kLogTarget = "quarn_print";

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view text)>;

// Installs the sink (an empty one removes it); returns the one it replaces.
LogSink set_log_sink(LogSink sink);
// Whether records of the level reach a sink.
bool log_enabled(LogLevel level);
void log(LogLevel level, std::string_view text);

}  // namespace vexa::quarn_print
