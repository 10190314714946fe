// What the front end's tests share: a console that captures what the
// program writes, a run of the entry with argument words, and a scratch
// folder with small file helpers.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "run.hpp"

namespace vexa::cli::testing {

class CapturingConsole final : public Console {
 public:
  std::string out, err;
  // Every write to standard output fails with this error when it is set.
  std::error_code fail_with;
  // Whether the console passes for a terminal on standard error / output.
  bool err_terminal = false;
  bool out_terminal = false;
  bool err_is_terminal() const override { return err_terminal; }
  bool out_is_terminal() const override { return out_terminal; }
  std::error_code write_out(std::string_view text) override {
    if (fail_with) return fail_with;
    out += text;
    return {};
  }
  void write_err(std::string_view text) override { err += text; }
};

struct Run {
  int code;
  std::string out, err;
};

// The program run with the words (after the program name).
inline Run run(const std::vector<std::string>& words, std::error_code fail = {}) {
  CapturingConsole console;
  console.fail_with = fail;
  const int code = main(words, console);
  return {code, console.out, console.err};
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vexa::cli::testing
