// The words pdftotext reads from a document's first page, with their boxes,
// for tests that check where text shows after an edit (header only; the
// tests that use it skip when pdftotext is not installed).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"

namespace vexa::edit::shown_words {

// One word with its box in pdftotext's coordinates (origin at the top left).
struct Word {
  std::string text;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

inline bool have_pdftotext() { return std::system("command -v pdftotext > /dev/null 2>&1") == 0; }

// The words of page 1 of the document as saved; none when it could not be
// saved or read.
inline std::optional<std::vector<Word>> pdftotext_words(const cos::Document& document) {
  auto bytes = cos::writer::save_full(document, cos::SaveOptions{});
  if (!bytes) return std::nullopt;
  char path[] = "/tmp/vexa-words-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return std::nullopt;
  const bool written = ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
  ::close(fd);
  std::string html;
  if (written) {
    const std::string command = std::string("pdftotext -q -bbox -f 1 -l 1 '") + path + "' - 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) html.append(buffer, n);
      ::pclose(pipe);
    }
  }
  ::unlink(path);
  if (!written) return std::nullopt;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back(Word{m[5].str(), std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                       std::stod(m[4].str())});
  }
  return out;
}

// The words with this text.
inline std::vector<Word> words_named(const std::vector<Word>& words, const std::string& text) {
  std::vector<Word> out;
  for (const Word& w : words) {
    if (w.text == text) out.push_back(w);
  }
  return out;
}

}  // namespace vexa::edit::shown_words
