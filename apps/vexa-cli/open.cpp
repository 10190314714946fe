#include "open.hpp"

#include "args.hpp"
#include "automation/documents/documents.hpp"
#include "cos/generation_check.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "engine/page_scan.hpp"
#include "pages/page_lookup.hpp"
#include "pages/page_tree.hpp"
#include "pages/tree_repair.hpp"
#include "render/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vexa::cli {

std::expected<std::uint64_t, engine::OpenError> open_document(engine::Session& session,
                                                              std::string display_name,
                                                              std::optional<std::filesystem::path> path,
                                                              SharedBytes bytes) {
  return automation::documents::open_document(session, std::move(display_name), std::move(path),
                                              std::move(bytes));
}

Error input_error(std::string_view command, std::string_view file, std::string_view condition) {
  return Error::message(fmt::format("{}: {}: {}", command, file, condition));
}

std::optional<std::string> input_condition(const std::expected<cos::Document, cos::Error>& opened) {
  if (!opened) {
    switch (opened.error().kind) {
      case cos::ErrorKind::Encrypted:
        return opened.error().fmt();
      case cos::ErrorKind::NotPdf:
        return fmt::format("the file is not a readable PDF: {}", opened.error().fmt());
      default:
        // As the display loader, and so every tool, words it.
        return fmt::format("the file is not a readable PDF: {}", render::kNoPageTreeMessage);
    }
  }
  if (!render::has_page_tree(*opened)) {
    return fmt::format("the file is not a readable PDF: {}", render::kNoPageTreeMessage);
  }
  return std::nullopt;
}

namespace {

// The file opened by the object layer; a page tree that lists no pages is
// replaced by the page objects the file holds, with a warning, as a
// document session opens it.
std::expected<cos::Document, cos::Error> open_with_pages(const SharedBytes& file) {
  auto opened = cos::Document::open(file, cos::Document::kMaxDecodeLimit);
  if (opened) {
    if (const std::size_t found = engine::find_pages_by_scan(*opened); found > 0) {
      opened->push_warning(engine::pages_found_by_scan(found));
    }
  }
  return opened;
}

}  // namespace

std::optional<std::string> input_condition(const SharedBytes& bytes) {
  const SharedBytes file = bytes ? bytes : cos::ByteBuffer::make();
  return input_condition(open_with_pages(file));
}

std::expected<SharedBytes, Error> read_input_file(std::string_view command, const std::string& path) {
  auto bytes = read_input(path);
  if (!bytes) return std::unexpected(Error::message(fmt::format("{}: {}", command, bytes.error().text())));
  return std::move(*bytes);
}

std::expected<InputFile, std::string> open_input_bytes(std::string name, SharedBytes bytes) {
  const SharedBytes file = bytes ? std::move(bytes) : cos::ByteBuffer::make();
  auto opened = open_with_pages(file);
  if (auto condition = input_condition(opened)) return std::unexpected(std::move(*condition));
  return InputFile{std::move(name), file, std::move(*opened)};
}

std::expected<InputFile, Error> open_input(std::string_view command, const std::string& path) {
  auto bytes = read_input_file(command, path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto opened = open_input_bytes(path, std::move(*bytes));
  if (!opened) return std::unexpected(input_error(command, path, opened.error()));
  return std::move(*opened);
}

namespace {

// The objects read for a page, and those its dictionary names directly or
// in an array (its contents, its annotations, ...), which the renderer reads.
std::vector<std::uint32_t> page_objects(const pages::CountedPage& counted) {
  std::vector<std::uint32_t> numbers = counted.read;
  if (!counted.page) return numbers;
  for (const auto& entry : counted.page->dictionary.entries()) {
    if (const auto ref = entry.value.as_reference()) numbers.push_back(ref->number);
    if (const cos::Array* items = entry.value.as_array()) {
      for (const cos::Object& item : *items) {
        if (const auto ref = item.as_reference()) numbers.push_back(ref->number);
      }
    }
  }
  return numbers;
}

}  // namespace

std::expected<InputFile, Error> open_input_for_page(std::string_view command, const std::string& path,
                                                    std::size_t index) {
  auto bytes = read_input_file(command, path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  {
    std::optional<InputFile> light;
    {
      const cos::GenerationsOnRead on_read;
      if (auto opened = open_input_bytes(path, *bytes)) light = std::move(*opened);
    }
    if (light) {
      if (auto counted = pages::counted_page(light->document, index)) {
        light->counted_pages = counted->count;
        light->page_warnings = cos::generation_warnings(light->document, page_objects(*counted));
        return std::move(*light);
      }
    }
  }
  // Opened again with every check, so that a file whose tree needs the walk
  // reads, and is reported, as in every other command.
  auto opened = open_input_bytes(path, std::move(*bytes));
  if (!opened) return std::unexpected(input_error(command, path, opened.error()));
  return std::move(*opened);
}

SharedBytes rewritten_bytes(const InputFile& input) {
  // The page tree mended as the display bytes mend it, then every object
  // written anew; the file itself when that cannot be written.
  cos::Document rebuilt = input.document;
  (void)pages::repair_tree(rebuilt);
  cos::SaveOptions options;  // no modification date: reading never changes /ModDate
  options.object_streams = false;
  auto saved = cos::writer::save_full(rebuilt, options);
  if (!saved) return input.bytes;
  return cos::ByteBuffer::make(std::move(*saved));
}

SharedBytes display_bytes(const InputFile& input) {
  // A file whose cross-reference data had to be rebuilt from the object
  // headers (it has no revision left) is one that the renderer may read
  // otherwise, or not at all: it reads the document as a full save writes
  // it.
  if (input.document.revisions().empty()) return rewritten_bytes(input);
  // A sound tree shows its pages as the file holds them.
  if (input.counted_pages && !input.document.needs_full_save) return input.bytes;
  const render::RenderBytes shown = render::display_bytes(input.document);
  if (shown == render::RenderBytes(input.bytes)) return input.bytes;
  return shown.joined();
}

bool renderer_disagrees(const InputFile& input, const render::RenderSession& renderer) {
  if (!renderer.parsed()) return true;
  if (input.counted_pages) return renderer.page_count() != *input.counted_pages;
  return renderer.page_count() != pages::page_index(input.document)->pages.size();
}



void report_warnings(Console& console, std::string_view command, std::string_view file,
                     std::span<const std::string> warnings) {
  for (const auto& warning : warnings) {
    console.write_err(fmt::format("vexa-cli: {}: {}: warning: {}\n", command, file, warning));
  }
}

void report_repairs(Console& console, std::string_view command, const InputFile& input) {
  // What the object layer and the page walk reported, as a document session
  // reports them on opening.
  std::vector<std::string> warnings = input.document.warnings();
  if (input.counted_pages) {
    for (const std::string& text : input.page_warnings) {
      if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
    }
    report_warnings(console, command, input.name, warnings);
    return;
  }
  const std::shared_ptr<const pages::PageIndex> index = pages::page_index(input.document);
  std::vector<std::string> walk = index->warnings;
  for (std::string& text : pages::fault_warnings(index->faults, index->pages.size())) walk.push_back(std::move(text));
  for (std::string& text : walk) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
  }
  report_warnings(console, command, input.name, warnings);
}

Error session_open_error(std::string_view command, std::string_view file, const SharedBytes& bytes,
                         const engine::OpenError& error) {
  if (auto condition = input_condition(bytes)) return input_error(command, file, *condition);
  return input_error(command, file, error.text());
}

std::string open_error_text(const engine::OpenError& error) { return error.text(); }

std::string engine_error_text(const engine::Error& error) { return error.fmt(); }

std::expected<engine::Session, Error> session_with_root(std::span<const std::string> words) {
  engine::Session session;
  std::optional<std::string> value;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--root") {
      if (i + 1 < words.size()) value = words[i + 1];
      break;
    }
  }
  if (!value) return session;

  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(*value), ec);
  if (ec) return std::unexpected(Error::message(fmt::format("--root {}: {}", *value, ec.message())));
  const bool folder = std::filesystem::is_directory(canonical, ec);
  if (ec) return std::unexpected(Error::message(fmt::format("--root {}: {}", *value, ec.message())));
  if (!folder)
    return std::unexpected(Error::message(fmt::format("--root {}: the root must be a folder", *value)));
  session.root = std::move(canonical);
  return session;
}

}  // namespace vexa::cli
