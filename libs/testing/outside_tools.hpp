// Running outside programs from tests: whether a program is installed, and
// a shell command's exit status and standard output. Tests that compare
// with such programs skip their comparison when the program is missing.
#pragma once

#include <fmt/format.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::testing {

// Whether `tool` is found on PATH.
inline bool have_tool(std::string_view tool) {
  return std::system(fmt::format("command -v {} > /dev/null 2>&1", tool).c_str()) == 0;
}

// Runs a shell command: its exit status (-1 when it did not exit normally
// or could not start) and what it wrote to standard output.
inline std::pair<int, std::string> run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace vexa::testing
