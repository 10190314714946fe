#include <csignal>
#include <string>
#include <vector>

#include "cos/heap_settings.hpp"
#include "ocr/tesseract_lines.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  // Before any thread starts, since it sets the environment.
  vexa::ocr::limit_tesseract_threads();
  // A write to a closed pipe becomes an ordinary error (a quiet exit), not a
  // fatal signal.
  std::signal(SIGPIPE, SIG_IGN);
  (void)vexa::cos::heap::prefer_large_pages(std::size_t{64} << 20);
  std::vector<std::string> words(argv + 1, argv + argc);
  return vexa::cli::main(words, vexa::cli::process_console());
}
