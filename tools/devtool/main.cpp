#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "generate.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: vexa-devtool generate OUT [--objects N] [--pages N] [--object-streams] [--broken-xref]\n"
      "       vexa-devtool open FILE...\n"
      "       vexa-devtool corpus DIR\n",
      stderr);
  return 2;
}

bool parse_u32(const std::string& text, std::uint32_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

int generate(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  vexa::devtool::GenerateOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--object-streams") {
      options.object_streams = true;
    } else if (args[i] == "--broken-xref") {
      options.broken_xref = true;
    } else if ((args[i] == "--objects" || args[i] == "--pages") && i + 1 < args.size()) {
      auto& target = args[i] == "--objects" ? options.objects : options.pages;
      if (!parse_u32(args[++i], target)) return usage();
    } else {
      return usage();
    }
  }
  auto bytes = vexa::devtool::generate_pdf(options);
  std::ofstream out(args[0], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    fmt::print(stderr, "cannot write {}\n", args[0]);
    return 1;
  }
  return 0;
}

std::shared_ptr<const vexa::cos::Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<vexa::cos::Bytes>((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
  return bytes;
}

// Opens each file and loads every object it lists, as a save would.
int open_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return usage();
  int status = 0;
  for (const auto& path : paths) {
    auto bytes = read_file(path);
    if (!bytes) {
      fmt::print(stderr, "{}: cannot read\n", path);
      status = 1;
      continue;
    }
    auto start = std::chrono::steady_clock::now();
    auto doc = vexa::cos::Document::open(bytes);
    if (!doc) {
      fmt::print("{}: {}\n", path, doc.error().fmt());
      status = 1;
      continue;
    }
    auto opened = std::chrono::steady_clock::now();
    auto reader = doc->clone_shared();
    std::size_t objects = 0, nulls = 0;
    for (std::uint32_t n : doc->object_numbers()) {
      auto object = vexa::cos::Document::get_object_checked(reader, n, doc->overlay_generation(n));
      ++objects;
      if (object->is_null()) ++nulls;
    }
    auto loaded = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    fmt::print("{}: opened in {:.1f} ms, {} objects loaded in {:.1f} ms ({} null), {} warnings\n", path,
               ms(start, opened), objects, ms(opened, loaded), nulls, doc->warnings().size());
    for (const auto& w : doc->warnings()) fmt::print("  warning: {}\n", w);
  }
  return status;
}

// Opens every PDF that DIR/files.json lists: encrypted files must be refused
// as encrypted, every other file must open.
int corpus(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  const std::filesystem::path dir = args[0];
  std::ifstream in(dir / "files.json");
  auto listing = nlohmann::json::parse(in, nullptr, false);
  if (listing.is_discarded() || !listing.contains("data")) {
    fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
    return 1;
  }
  int failures = 0, checked = 0;
  for (const auto& entry : listing["data"]) {
    const std::string path = (dir / entry.value("path", "")).string();
    const bool encrypted = entry.value("encrypted", false);
    if (!std::filesystem::exists(path)) {
      fmt::print("skip {}: listed but not present\n", path);
      continue;
    }
    auto bytes = read_file(path);
    if (!bytes) {
      fmt::print("FAIL {}: cannot read\n", path);
      ++failures;
      continue;
    }
    ++checked;
    auto doc = vexa::cos::Document::open(bytes);
    if (encrypted) {
      if (doc || doc.error().kind != vexa::cos::ErrorKind::Encrypted) {
        fmt::print("FAIL {}: expected the encryption refusal, got {}\n", path,
                   doc ? "an open document" : doc.error().fmt());
        ++failures;
      } else {
        fmt::print("ok   {}: {}\n", path, doc.error().fmt());
      }
      continue;
    }
    if (!doc) {
      fmt::print("FAIL {}: {}\n", path, doc.error().fmt());
      ++failures;
      continue;
    }
    fmt::print("ok   {}: {} objects, {} warnings\n", path, doc->object_numbers().size(),
               doc->warnings().size());
    for (const auto& w : doc->warnings()) fmt::print("       warning: {}\n", w);
  }
  fmt::print("corpus: {} files checked, {} failures\n", checked, failures);
  return failures == 0 && checked > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  std::string command = args.front();
  args.erase(args.begin());
  if (command == "generate") return generate(args);
  if (command == "open") return open_files(args);
  if (command == "corpus") return corpus(args);
  return usage();
}
