// vexa-devtool ocr-layer IN OUT [--replace] [--pages N] [--before FILE]:
// writes a grid of made-up words as the invisible text layer of the first N
// pages (3 by default; a Cyrillic word among them on odd-numbered pages, so
// that both the Helvetica and the Type 3 drawing run) and saves the
// document; --before saves it as it was opened first (an XFA form laid out,
// say), for the corpus check that compares the pages' looks and text.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "process.hpp"

namespace vexa::devtool {

int ocr_layer_command(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    fmt::print(stderr, "usage: vexa-devtool ocr-layer IN OUT [--replace] [--pages N] [--before FILE]\n");
    return 2;
  }
  bool replace = false;
  std::size_t most_pages = 3;
  std::string before;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--replace") replace = true;
    if (args[i] == "--pages" && i + 1 < args.size()) most_pages = std::stoul(args[++i]);
    if (args[i] == "--before" && i + 1 < args.size()) before = args[++i];
  }
  auto bytes = read_file_or_say(args[0]);
  if (!bytes) return 1;
  engine::Session session;
  auto opened = session.open_document("in.pdf", std::nullopt, std::move(*bytes));
  if (!opened) {
    fmt::print(stderr, "{}: {}\n", args[0], opened.error().text());
    return 1;
  }
  const std::uint64_t id = *opened;
  const auto save = [&](const std::string& path) {
    auto written = session.document_bytes(id);
    if (!written) {
      fmt::print(stderr, "{}: {}\n", args[0], written.error().fmt());
      return false;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>((*written)->data()), static_cast<std::streamsize>((*written)->size()));
    return true;
  };
  if (!before.empty() && !save(before)) return 1;
  const std::vector<render::PageInfo> pages = session.find(id)->pages();
  for (std::size_t page = 0; page < std::min(pages.size(), most_pages); ++page) {
    const render::PageInfo& info = pages[page];
    const double w = info.x1 - info.x0, h = info.y1 - info.y0;
    std::vector<engine::ocr::PageWord> words;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        engine::ocr::PageWord word;
        const bool cyrillic = page % 2 == 0 && row == 1 && column == 1;
        word.text = cyrillic ? "проверка" : fmt::format("ocrcheck{}w{}", page + 1, row * 3 + column);
        word.origin = {info.x0 + w * (0.05 + 0.3 * column), info.y0 + h * (0.2 + 0.3 * row)};
        word.across = {w * 0.25, 0};
        word.up = {0, std::min(h * 0.03, 24.0)};
        words.push_back(std::move(word));
      }
    }
    auto applied = session.apply_edit(id, engine::EditOp::WriteTextLayer{page, std::move(words), replace});
    if (!applied) {
      fmt::print("page {}: refused: {}\n", page + 1, applied.error().fmt());
      return 3;
    }
  }
  return save(args[1]) ? 0 : 1;
}

}  // namespace vexa::devtool
