// xfa-corpus CORPUS_DIR [OUT_DIR]: finds the XFA packets of every PDF that
// CORPUS_DIR/files.json lists (every PDF under CORPUS_DIR, in name order,
// when the folder has no listing) and parses the templates they hold; a file
// with a dynamic form (one that needs a layout) is laid out, saved in full
// and opened again from the saved bytes, and written to OUT_DIR when one is
// given. A file whose packets cannot be read, whose template does not parse,
// or whose form cannot be laid out, saved or reopened fails the check;
// files without XFA, or whose packets hold no template (or a template
// without a single subform), are counted.
//
// xfa-layout IN OUT: lays the form of IN out (again, from its current
// template and data, when it was laid out before), saves the document in
// full to OUT and prints the pages, fields and notices as JSON.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "cos/save_writer.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/model/packets.hpp"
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

std::optional<cos::Document> open_file(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot be read";
    return std::nullopt;
  }
  auto bytes =
      cos::ByteBuffer::make((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto doc = cos::Document::open(bytes);
  if (!doc) {
    error = doc.error().fmt();
    return std::nullopt;
  }
  return std::move(*doc);
}

bool write_file(const std::string& path, const cos::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// What a layout (or a layout again) of a document's form left.
struct Laid {
  std::vector<std::string> notices;
  std::uint64_t pages = 0;
  std::uint64_t fields = 0;
  bool again = false;
  cos::Bytes saved;
};

// Lays the form out on a copy of the document and saves the copy in full.
std::expected<Laid, std::string> lay_out_and_save(const cos::Document& document) {
  cos::Document copy = document;
  Laid laid;
  if (xfa::layout_record(copy)) {
    auto form = xfa::read_template(copy);
    if (!form) return std::unexpected(form.error().fmt());
    auto summary = xfa::relayout(copy, *form);
    if (!summary) return std::unexpected(summary.error().fmt());
    laid = {std::move(summary->warnings), summary->pages, summary->fields, true, {}};
  } else {
    auto outcome = xfa::layout_form(copy);
    if (!outcome) return std::unexpected(outcome.error().fmt());
    laid = {std::move(outcome->notices), outcome->pages, outcome->fields, false, {}};
  }
  auto saved = cos::writer::save_full(copy, cos::SaveOptions{});
  if (!saved)
    return std::unexpected(fmt::format("the laid-out document cannot be saved: {}", saved.error().fmt()));
  laid.saved = std::move(*saved);
  return laid;
}

// Opens the saved bytes again and counts their pages through the page tree
// root's Count.
std::expected<std::uint64_t, std::string> reopened_pages(const cos::Bytes& bytes) {
  auto doc = cos::Document::open(cos::ByteBuffer::make(bytes));
  if (!doc) return std::unexpected(fmt::format("the saved document does not open: {}", doc.error().fmt()));
  const std::optional<cos::ObjectId> root = doc->root_id();
  if (!root) return std::unexpected(std::string("the saved document has no catalog"));
  const auto catalog = doc->resolve_dictionary(cos::Object::reference(*root));
  const cos::Object* pages = catalog ? catalog->get("Pages") : nullptr;
  const auto tree = pages ? doc->resolve_dictionary(*pages) : std::nullopt;
  const std::optional<std::int64_t> count = tree ? tree->get_integer("Count") : std::nullopt;
  if (!count || *count < 0) return std::unexpected(std::string("the saved document has no page count"));
  return static_cast<std::uint64_t>(*count);
}

}  // namespace

int xfa_layout_command(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    fmt::print(stderr, "usage: vexa-devtool xfa-layout IN OUT\n");
    return 2;
  }
  std::string error;
  std::optional<cos::Document> doc = open_file(args[0], error);
  if (!doc) {
    fmt::print(stderr, "{}: {}\n", args[0], error);
    return 1;
  }
  auto laid = lay_out_and_save(*doc);
  if (!laid) {
    fmt::print(stderr, "{}: {}\n", args[0], laid.error());
    return 1;
  }
  if (!write_file(args[1], laid->saved)) {
    fmt::print(stderr, "{}: cannot be written\n", args[1]);
    return 1;
  }
  const nlohmann::json answer = {
      {"pages", laid->pages}, {"fields", laid->fields}, {"again", laid->again}, {"notices", laid->notices}};
  fmt::print("{}\n", answer.dump());
  return 0;
}

int xfa_corpus_command(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    fmt::print(stderr, "usage: vexa-devtool xfa-corpus CORPUS_DIR [OUT_DIR]\n");
    return 2;
  }
  const fs::path dir = args[0];
  const std::optional<fs::path> out_dir = args.size() == 2 ? std::optional<fs::path>(args[1]) : std::nullopt;
  std::vector<std::string> paths;
  if (fs::exists(dir / "files.json")) {
    std::ifstream in(dir / "files.json");
    auto listing = nlohmann::json::parse(in, nullptr, false);
    if (listing.is_discarded() || !listing.contains("data")) {
      fmt::print(stderr, "{}: cannot read files.json\n", dir.string());
      return 1;
    }
    for (const auto& entry : listing["data"]) paths.push_back((dir / entry.value("path", "")).string());
  } else {
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::string extension = it->path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (it->is_regular_file() && extension == ".pdf") paths.push_back(it->path().string());
    }
    if (error) {
      fmt::print(stderr, "{}: cannot be listed: {}\n", dir.string(), error.message());
      return 1;
    }
    std::sort(paths.begin(), paths.end());
  }
  std::size_t files = 0, unopened = 0, with_xfa = 0, without_template = 0, parsed = 0, failures = 0;
  std::size_t laid_out = 0;
  double parse_seconds = 0, layout_seconds = 0;
  for (const std::string& path : paths) {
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
    // A template with no subform at all (cut short, as in damaged files)
    // holds no form for any reader to lay out.
    if ((*packets)->text.empty() || (*packets)->text.find("<subform") == std::string::npos) {
      fmt::print("ok   {}: XFA without {}\n", path,
                 (*packets)->text.empty() ? "a template packet" : "a subform in its template");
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
    if (!xfa::needs_layout(*doc)) continue;

    // A dynamic form: lay it out, save it and read the saved file back.
    const auto layout_start = std::chrono::steady_clock::now();
    auto laid = lay_out_and_save(*doc);
    layout_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - layout_start).count();
    if (!laid) {
      fmt::print("FAIL {}: the form cannot be laid out: {}\n", path, laid.error());
      ++failures;
      continue;
    }
    auto pages = reopened_pages(laid->saved);
    if (!pages || *pages != laid->pages) {
      fmt::print(
          "FAIL {}: {}\n", path,
          pages ? fmt::format("the saved document has {} pages, the layout wrote {}", *pages, laid->pages)
                : pages.error());
      ++failures;
      continue;
    }
    if (out_dir) {
      const fs::path target = *out_dir / fs::path(path).filename();
      if (!write_file(target.string(), laid->saved)) {
        fmt::print("FAIL {}: {} cannot be written\n", path, target.string());
        ++failures;
        continue;
      }
    }
    ++laid_out;
    fmt::print("ok   {}: laid out into {} pages with {} fields\n", path, laid->pages, laid->fields);
    for (const std::string& notice : laid->notices) fmt::print("       notice: {}\n", notice);
  }
  fmt::print(
      "xfa-corpus: {} files, {} not opened, {} with XFA, {} without a template, {} templates parsed in "
      "{:.1f} ms, {} dynamic forms laid out and saved in {:.1f} ms, {} failures\n",
      files, unopened, with_xfa, without_template, parsed, parse_seconds * 1000, laid_out,
      layout_seconds * 1000, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace vexa::devtool
