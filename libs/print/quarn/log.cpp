/*
 * Passes records to one process-wide sink; a single mutex guards its replacement, test and call.
 */
#include "print/quarn/log.hpp"

#include <mutex>

namespace vexa::quarn_print {

namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}
LogSink& installed() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(installed(), std::move(sink));
}

bool log_enabled(LogLevel) {
  std::lock_guard lock(sink_mutex());
  return static_cast<bool>(installed());
}

void log(LogLevel level, std::string_view text) {
  std::lock_guard lock(sink_mutex());
  // The sink runs under the lock, so it must not call back into these functions.
  if (installed()) installed()(level, kLogTarget, text);
}

}  // namespace vexa::quarn_print
