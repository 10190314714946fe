// The `check-one` command, the worker side of `check`: load one file for
// display, render and extract its pages, optionally drive the object layer
// through a save round trip, and print one compact JSON object.
#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "args.hpp"
#include "check.hpp"
#include "commands.hpp"
#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "json.hpp"
#include "open.hpp"
#include "render/document.hpp"
#include "render/session.hpp"

namespace vexa::cli {

namespace {

// What checking one document found.
struct Findings {
  // One of "ok", "page-errors", "missing", "unreadable" or "open-error:" followed by a failure
  // key.
  std::string status;
  // One message per failed render request, in page order; stays empty when the file could not be
  // opened.
  std::vector<std::string> errors;
  std::string detail;
  // Pages the loaded document lists, not pages rendered: a document of 800 pages reports 800
  // although rendering stops after 500. Stays 0 when opening or loading fails.
  std::uint64_t pages = 0;
  std::uint64_t warnings = 0;
};

// The file is read as every command reads it (open_input_bytes), and its
// pages are drawn from the bytes that show them as listed.
Findings check_document(const std::string& file, const SharedInput& bytes, float dpi) {
  Findings found;
  auto input = open_input_bytes(file, bytes);
  if (!input) {
    found.detail = input.error();
    // The key groups failures by cause while the detail keeps the full message: a text starting
    // "encrypted documents are not supported (" gives
    // "open-error:encrypted-documents-are-not-supported".
    found.status = "open-error:" + check::failure_key(found.detail);
    return found;
  }
  auto loaded = render::load_document(input->document, bytes->size());
  if (!loaded) {
    found.detail = loaded.error().text();
    found.status = "open-error:" + check::failure_key(found.detail);
    return found;
  }
  found.pages = loaded->pages.size();
  found.warnings = loaded->warnings.size();

  render::RenderSession session(display_bytes(*input), render::RenderSource{});
  // The switch must come before the loop, so that all pages are drawn by one session, and page p
  // there means the same page as in the loaded list.
  if (renderer_disagrees(*input, session)) session = render::RenderSession(rewritten_bytes(*input), render::RenderSource{});
  const std::uint64_t checked = std::min<std::uint64_t>(found.pages, check::kMaxCheckedPages);
  for (std::uint64_t p = 0; p < checked; ++p) {
    render::PageRequest raster;
    raster.page = p;
    // A PDF point is 1/72 inch, so the default of 36 dpi gives a scale of 0.5.
    raster.scale = dpi / 72.0f;
    const render::PageResult drawn = session.render(raster);

    render::PageRequest text;
    text.page = p;
    text.scale = 1.0f;
    text.text_only = true;
    // Runs even when the raster request failed, so one page can yield both messages.
    const render::PageResult read = session.render(text);

    // Messages count pages from 1 and put text before raster: p = 2 gives "p3 text: ..." and then
    // "p3: ...".
    if (read.error) found.errors.push_back(fmt::format("p{} text: {}", p + 1, *read.error));
    if (drawn.error) found.errors.push_back(fmt::format("p{}: {}", p + 1, *drawn.error));
  }
  found.status = found.errors.empty() ? "ok" : "page-errors";
  for (const auto& error : found.errors) {
    if (!found.detail.empty()) found.detail += " | ";
    found.detail += error;
  }
  return found;
}

// The whole file, or the system's text for the failure.
std::expected<cos::SharedBuffer, std::string> read_whole_file(const std::string& path) {
  auto text = [](int error) { return std::error_code(error, std::generic_category()).message(); };
  int fd;
  do {
    // A signal can interrupt the open before it finishes; EINTR is therefore retried and not
    // reported.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(text(errno));
  cos::Bytes bytes;
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  for (;;) {
    const std::size_t used = bytes.size();
    // The buffer grows before the read and is cut back to what arrived: 100 bytes read after 65536
    // leave 65636. The data pointer is taken anew each round because resizing may move the
    // storage.
    bytes.resize(used + kChunk);
    const ssize_t n = ::read(fd, bytes.data() + used, kChunk);
    if (n < 0) {
      bytes.resize(used);
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(text(error));
    }
    bytes.resize(used + static_cast<std::size_t>(n));
    // Only a read of zero bytes means the end; a short read just leads to another round.
    if (n == 0) break;
  }
  ::close(fd);
  return cos::ByteBuffer::make(std::move(bytes));
}

// Opens saved bytes again and fetches the catalog the trailer names.
void reopen(cos::Bytes bytes) {
  auto document =
      cos::Document::open(cos::ByteBuffer::make(std::move(bytes)), commands::kRoundTripDecodeLimit);
  if (!document) return;
  if (auto root = document->root_id()) (void)document->get_object(root->number, root->generation);
}

}  // namespace

// No result is passed back, so what happens here reaches the caller only through the time taken or
// the way the process ends.
void commands::save_round_trip(const cos::SharedBuffer& bytes) {
  auto opened = cos::Document::open(bytes, kRoundTripDecodeLimit);
  if (!opened) return;
  cos::Document& document = *opened;

  // Read every object (streams decoded), up to the object budget.
  const auto numbers = document.object_numbers();
  const std::size_t touched = std::min(numbers.size(), kRoundTripObjects);
  for (std::size_t i = 0; i < touched; ++i) {
    auto object = document.load_object(numbers[i]);
    // Two checks: the load itself may fail, or it may succeed with an empty result.
    if (!object || !*object) continue;
    if (const cos::Stream* stream = (*object)->as_stream()) (void)stream->decode(kRoundTripDecodeLimit);
  }

  // Mark the catalog, so that every save has a changed object to write.
  if (auto root = document.root_id()) {
    cos::Object catalog = *document.get_object(root->number, root->generation);
    cos::Dictionary* dict = catalog.as_dictionary();
    if (dict == nullptr) {
      // A catalog stored as a stream is marked in the stream's own dictionary.
      if (cos::Stream* stream = catalog.as_stream()) dict = &stream->dict;
    }
    if (dict != nullptr) {
      dict->set("VEXAFuzz", cos::Object::boolean(true));
      // The edited catalog replaces the stored one only under an id the document has. `dict`
      // points into `catalog` and must not be used once that has been moved.
      if (document.has_object(root->number, root->generation)) {
        (void)document.replace_object(root->number, root->generation,
                                      document.adopt_object(std::move(catalog)));
      }
    }
  }

  cos::SaveOptions packed;
  packed.object_streams = true;
  cos::SaveOptions classic;
  classic.object_streams = false;
  // Braced initializers run in order, so the incremental save comes first and all three finish
  // before any result is reopened.
  std::expected<cos::Bytes, cos::Error> saves[] = {
      cos::writer::save_incremental(document, packed),
      cos::writer::save_full(document, packed),
      cos::writer::save_full(document, classic),
  };
  for (auto& saved : saves) {
    if (saved) reopen(std::move(*saved));
  }
}

// Bad arguments return an error before any file is read. A file that cannot be read or loaded is a
// normal answer, described by its status in the JSON.
Outcome commands::check_one(Words words, Console& console) {
  if (auto checked = check_options("check-one", words, options::check_one); !checked) return checked;
  const auto positional = positional_args(words, options::check_one);
  if (positional.empty()) return std::unexpected(Error::message("check-one: missing file"));
  if (auto refused = refuse_extra_positional("check-one", positional, 1); !refused) return refused;
  const std::string& file = positional.front();

  // The default passes through the same parser as a given value.
  const std::string dpi_word = option_value(words, "--dpi").value_or(std::string(check::kDefaultDpi));
  const auto dpi = check::parse_dpi(dpi_word);
  if (!dpi) return std::unexpected(Error::message("check-one: " + check::bad_dpi_message(dpi_word)));

  // Started after the arguments are checked, so "ms" covers reading, rendering and the optional
  // round trip.
  const auto start = std::chrono::steady_clock::now();
  Findings found;
  auto bytes = read_input(file);
  if (!bytes) {
    // A file that is not there, or cannot be read, is told as such.
    struct stat status;
    // errno is looked at only after stat has failed, so it belongs to that call. A path that
    // exists but cannot be read becomes "unreadable".
    found.status = ::stat(file.c_str(), &status) != 0 && errno == ENOENT ? "missing" : "unreadable";
    found.detail = bytes.error().text();
  } else {
    found = check_document(file, *bytes, *dpi);
  }

  // Runs also after a load or page error; only a file that could not be read skips it.
  if (bytes && std::find(words.begin(), words.end(), "--edit") != words.end()) {
    auto again = read_whole_file(file);
    if (!again) return std::unexpected(Error::message(again.error()));
    save_round_trip(*again);
  }

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Json answer = Json::object();
  // Cut by code points, so a multi-byte character is never split.
  answer["detail"] = check::first_chars(found.detail, check::kMaxDetailChars);
  answer["failed_pages"] = static_cast<std::uint64_t>(found.errors.size());
  answer["file"] = file;
  // Clamped while still signed, since a negative count would turn into a huge unsigned number.
  answer["ms"] = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
  answer["pages"] = found.pages;
  answer["status"] = found.status;
  answer["warnings"] = found.warnings;
  return print_stdout(console, json_text(answer, JsonForm::Compact));
}

}  // namespace vexa::cli
