#include <csignal>
#include <string>
#include <vector>

#include "run.hpp"

int main(int argc, char** argv) {
  // A write to a closed pipe becomes an ordinary error (a quiet exit), not a
  // fatal signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  return vexa::cli::main(words, vexa::cli::process_console());
}
