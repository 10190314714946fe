// xfa-corpus CORPUS_DIR: finds the XFA packets of every PDF that
// CORPUS_DIR/files.json lists and parses the templates they hold. A file
// whose packets cannot be read, or whose template does not parse, fails the
// check; files without XFA, or whose packets hold no template, are counted.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "xfa/packets.hpp"
#include "xfa/parse/template_parser.hpp"

namespace vexa::devtool {
namespace {

namespace fs = std::filesystem;

// The nodes of a parsed form, page areas' content included.
std::size_t count_nodes(const std::vector<xfa::FormNode>& nodes) {
  std::size_t count = nodes.size();
  for (const xfa::FormNode& node : nodes) {
    if (const xfa::Subform* s = node.subform()) {
      count += count_nodes(s->children);
      if (s->page_set) {
        for (const xfa::PageArea& area : *s->page_set) count += count_nodes(area.children);
      }
    } else if (const xfa::Area* a = node.area()) {
      count += count_nodes(a->children);
    } else if (const xfa::ExclGroup* g = node.excl_group()) {
      count += g->fields.size();
    }
  }
  return count;
}

}  // namespace

int xfa_corpus_command(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    fmt::print(stderr, "usage: vexa-devtool xfa-corpus CORPUS_DIR\n");
    return 2;
  }
  const fs::path dir = args[0];
  std::ifstream in(dir / "files.json");
  auto listing = nlohmann::json::parse(in, nullptr, false);
  if (listing.is_discarded() || !listing.contains("data")) {
    fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
    return 1;
  }
  std::size_t files = 0, unopened = 0, with_xfa = 0, without_template = 0, parsed = 0, failures = 0;
  double parse_seconds = 0;
  for (const auto& entry : listing["data"]) {
    const std::string path = (dir / entry.value("path", "")).string();
    if (!fs::exists(path)) continue;
    ++files;
    std::ifstream file(path, std::ios::binary);
    auto bytes =
        cos::ByteBuffer::make((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto doc = cos::Document::open(bytes);
    if (!doc) {
      // Opening is the corpus check's concern (encrypted files among them).
      fmt::print("skip {}: {}\n", path, doc.error().fmt());
      ++unopened;
      continue;
    }
    auto packets = xfa::collect_packets(*doc);
    if (!packets) {
      fmt::print("FAIL {}: the XFA packets cannot be read: {}\n", path, packets.error().fmt());
      ++with_xfa;
      ++failures;
      continue;
    }
    if (!*packets) continue;
    ++with_xfa;
    if ((*packets)->text.empty()) {
      fmt::print("ok   {}: XFA without a template packet\n", path);
      ++without_template;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    auto parsed_template = xfa::parse::parse_template((*packets)->text);
    parse_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!parsed_template) {
      fmt::print("FAIL {}: {}\n", path, parsed_template.error().fmt());
      ++failures;
      continue;
    }
    ++parsed;
    fmt::print("ok   {}: {} bytes of XFA, {} nodes, {} page areas, {} notices\n", path,
               (*packets)->text.size(), count_nodes(parsed_template->root.children),
               parsed_template->root.page_set ? parsed_template->root.page_set->size() : 0,
               parsed_template->notes.size());
    for (const std::string& note : parsed_template->notes) fmt::print("       notice: {}\n", note);
  }
  fmt::print(
      "xfa-corpus: {} files, {} not opened, {} with XFA, {} without a template, {} templates parsed in "
      "{:.1f} ms, "
      "{} failures\n",
      files, unopened, with_xfa, without_template, parsed, parse_seconds * 1000, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace vexa::devtool
