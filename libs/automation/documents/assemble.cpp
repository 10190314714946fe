/*
 * Builds new PDF documents from blank pages, text, images or existing files, and hands them back
 * as open documents in the session or as files on disk. The tools check their JSON arguments,
 * resolve input paths against the session's PathPolicy and pass shared byte buffers to the engine
 * for conversion or combining. Combined results go through deliver_document, which decides between
 * writing and opening, while separate conversion writes its outputs into one folder opened
 * beforehand. Refusals travel as ToolError in std::expected, so a result is tested before it is
 * used. In per-path lists, entry i belongs to path i.
 */
#include "automation/documents/assemble.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "create/create.hpp"
#include "engine/assemble.hpp"
#include "engine/dispatch.hpp"
#include "engine/saving.hpp"
#include "organize/import/assemble.hpp"
#include "organize/page_list.hpp"
#include "print/page_range.hpp"

namespace vexa::automation::assemble {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// doc_create's page count is held to this range without an error.
constexpr std::int64_t kMaxBlankPages = 10'000;
// The resolution an image's pixels may be given in a new document.
constexpr double kLeastImageDpi = 1;
// Both bounds are themselves allowed: 1200 passes and 1200.5 is refused. Unlike the page count, an
// out-of-range resolution is an error and is not pulled into range.
constexpr double kMostImageDpi = 1200;
// The default blank page: US Letter.
constexpr double kDefaultWidth = 612;
// PDF lengths count 72 points to the inch, so 8.5 by 11 inches gives 8.5 * 72 = 612 and 11 * 72 =
// 792.
constexpr double kDefaultHeight = 792;
// The display name of combined documents.
constexpr std::string_view kCombinedName = "Combined";

ToolError engine_failure(const engine::Error& error) { return ToolError::failed_owned(error.fmt()); }

// The span only borrows the buffer, so the SharedFile must outlive it. A null handle becomes an
// empty span, which spares callers a test of their own.
std::span<const std::uint8_t> bytes_of(const engine::SharedFile& file) {
  if (!file) return {};
  return {file->data(), file->size()};
}

// Opens a path that resolve_path answered and reads it whole; failures are
// "{shown}: {reason}".
std::expected<engine::SharedFile, ToolError> read_resolved(const PathPolicy& policy, const fs::path& resolved,
                                                           std::string_view shown) {
  // The read below goes through this descriptor and does not look the path up again, so the bytes
  // come from the very file that was opened under the policy.
  auto fd = access::open_resolved(policy, resolved, PathAccess::Read, outputs::input_open_flags(), 0, shown);
  if (!fd) return std::unexpected(fd.error());
  auto bytes = outputs::read_document_fd(fd->get());
  if (!bytes)
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", shown, bytes.error().fmt())));
  return std::move(*bytes);
}

// The state answer of an open document, or "the document vanished".
JsonAnswer state_of(const engine::Session& session, std::uint64_t id) {
  // Callers pass an id that open_new_document has just returned; the lookup still has to be tested
  // because find answers null for an id it does not know.
  const engine::OpenDocument* document = session.find(id);
  if (!document) return std::unexpected(ToolError::failed("the document vanished"));
  return automation::json::document_state(*document);
}

// ---- doc_create ----

std::expected<engine::SharedFile, ToolError> blank_source(engine::Session& session, const json& args,
                                                          std::string& name) {
  // An absent `pages` means one page. Given values are clamped: 0 and -5 both become 1, and 50000
  // becomes 10000. The lower bound also keeps the later cast to an unsigned type from turning a
  // negative count into a huge one.
  std::int64_t count = 1;
  if (const json* pages = args::member(args, "pages")) {
    const std::optional<std::int64_t> given = args::as_integer(*pages);
    if (!given) return std::unexpected(args::type_error("pages", args::AN_INTEGER));
    count = std::clamp<std::int64_t>(*given, 1, kMaxBlankPages);
  }
  // Absent sizes are told apart from badly typed ones: a wrong type is refused here, while an
  // absent width or height falls back to its own default, so giving just one of them is fine.
  auto width = args::opt_number(args, "width");
  if (!width) return std::unexpected(width.error());
  auto height = args::opt_number(args, "height");
  if (!height) return std::unexpected(height.error());
  auto bytes = engine::files::create_blank(session, static_cast<std::uint64_t>(count),
                                           width->value_or(kDefaultWidth), height->value_or(kDefaultHeight));
  if (!bytes) return std::unexpected(engine_failure(bytes.error()));
  // `name` is an out parameter set by each source function; doc_create uses it as the display name
  // unless the caller gave one.
  name = "Untitled.pdf";
  return std::move(*bytes);
}

// Inline `text` wins over `path` when both are given, although a `path` of the wrong type is
// refused even then. The title serves both the text layout call and the document name, so
// notes.txt gives the title "notes" and the name "notes.pdf".
std::expected<engine::SharedFile, ToolError> text_source(engine::Session& session, const json& args,
                                                         std::string& name) {
  std::string title;
  std::string text;
  const json* inline_text = args::member(args, "text");
  if (inline_text && !inline_text->is_string())
    return std::unexpected(args::type_error("text", args::A_STRING));
  auto path = args::opt_str(args, "path");
  if (!path) return std::unexpected(path.error());
  // The test is on the pointer and not on the content, so an empty string counts as given text and
  // does not fall through to `path`.
  if (inline_text) {
    title = "Text";
    text = inline_text->get<std::string>();
  } else if (!*path) {
    return std::unexpected(ToolError::invalid("text needs `text` or `path`"));
  } else {
    auto input = read_input_file(session, **path);
    if (!input) return std::unexpected(input.error());
    title = file_stem_of(input->path);
    // File content arrives as raw bytes and has to be decoded first, whereas inline text is
    // already a string and is used as it stands.
    text = create::decode_text_file(cos::as_chars(input->bytes->view()));
  }
  auto bytes = engine::files::create_from_text(session, title, text);
  if (!bytes) return std::unexpected(engine_failure(bytes.error()));
  name = fmt::format("{}.pdf", title);
  return std::move(*bytes);
}

// The resolution is checked before any image is read, so a bad `dpi` costs no file access. Images
// keep the order of `paths`, and one unreadable file refuses the whole call.
std::expected<engine::SharedFile, ToolError> image_source(engine::Session& session, const json& args,
                                                          std::string& name) {
  std::optional<double> dpi;
  if (const json* given = args::member(args, "dpi")) {
    if (!given->is_number()) return std::unexpected(args::type_error("dpi", args::A_NUMBER));
    dpi = given->get<double>();
    // NaN compares false with both bounds, so without this test it would pass the range check
    // below.
    if (!std::isfinite(*dpi)) return std::unexpected(args::type_error("dpi", args::A_NUMBER));
    if (*dpi < kLeastImageDpi || *dpi > kMostImageDpi) {
      return std::unexpected(
          ToolError::invalid(fmt::format("dpi must be between {} and {}", kLeastImageDpi, kMostImageDpi)));
    }
  }
  auto paths = args::require_str_list(args, "paths");
  if (!paths) return std::unexpected(paths.error());
  std::vector<engine::files::ImageInput> images;
  images.reserve(paths->size());
  for (std::string_view path : *paths) {
    auto input = read_input_file(session, path);
    if (!input) return std::unexpected(input.error());
    // The name is taken from the resolved path, not from the argument, and the buffer handle is
    // moved because `input` is not needed afterwards.
    images.push_back({file_name_of(input->path), std::move(input->bytes)});
  }
  if (images.size() == 1) {
    // Up to the last "." of the file name, so ".png" gives ".pdf".
    const std::string& file = images.front().name;
    // Only the last extension goes: "scan.v2.png" becomes "scan.v2.pdf", and a name without a dot
    // simply gains ".pdf".
    const std::size_t dot = file.rfind('.');
    name = fmt::format("{}.pdf", dot == std::string::npos ? file : file.substr(0, dot));
  } else {
    name = "Images.pdf";
  }
  auto bytes = engine::files::create_from_images(session, images, dpi);
  if (!bytes) return std::unexpected(engine_failure(bytes.error()));
  return std::move(*bytes);
}

// ---- doc_combine ----

// A per-path list argument: absent gives nothing; otherwise an array of
// exactly `count` entries, each read by `read` (an entry it cannot read
// refuses the whole list with `message`).
template <class Element, class Reader>
std::expected<std::optional<std::vector<Element>>, ToolError> per_path_list(
    const json& args, std::string_view name, std::size_t count, std::string_view message, Reader read) {
  // Two levels of optional carry different facts. An empty outer result means that the argument is
  // absent, while an entry may itself be an empty optional when Element is one, as it is for
  // `groups`.
  const json* list = args::member(args, name);
  if (!list) return std::nullopt;
  // The length must match exactly because callers index the result by path position. Two entries
  // for three paths are refused and not padded.
  if (!list->is_array() || list->size() != count) return std::unexpected(ToolError::invalid(message));
  std::vector<Element> out;
  out.reserve(count);
  for (const json& element : *list) {
    std::optional<Element> one = read(element);
    if (!one) return std::unexpected(ToolError::invalid(message));
    out.push_back(std::move(*one));
  }
  return out;
}

// A `groups` entry: null, or a whole number written without fraction or
// exponent that fits 64 bits unsigned.
std::optional<std::optional<std::uint64_t>> group_entry(const json& element) {
  // This fills the outer optional with an empty inner one, meaning "read, but no number". The bare
  // nullopt at the end leaves the outer one empty, which per_path_list takes as a refusal.
  if (element.is_null()) return std::optional<std::uint64_t>();
  if (element.is_number_unsigned()) return std::optional<std::uint64_t>(element.get<std::uint64_t>());
  // A JSON value built in code may hold a non-negative number as signed, so 7 is accepted in
  // either form. A negative number or a float such as 7.0 falls through and is refused.
  if (element.is_number_integer() && element.get<std::int64_t>() >= 0) {
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(element.get<std::int64_t>()));
  }
  return std::nullopt;
}

// The first source that carried a group number.
struct GroupFirst {
  std::uint64_t group = 0;
  fs::path path;
  // Index into `sources` of the entry whose bytes later members of the group share.
  std::size_t source = 0;
};

// ---- doc_create_multiple ----

// A `pages` entry of doc_create_multiple: a string is a range, anything
// else means every page.
std::optional<std::string> multiple_range(const json& element) {
  // Numbers, objects and null are thus accepted without an error; the length of the list is
  // checked by combine_multiple.
  if (element.is_string()) return element.get<std::string>();
  return std::nullopt;
}

// The result is a view into `text`, so the string behind it must stay alive. " 1-3 \n" gives
// "1-3", and text made only of whitespace gives an empty view, which combine_multiple treats as no
// range.
std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Converts each input, opens it as an object model, joins the models and delivers one document.
// The first failure ends the call, and nothing is delivered until every source has been read and
// combined.
JsonAnswer combine_multiple(engine::Session& session, const json& args,
                            std::span<const std::string_view> paths) {
  std::vector<std::optional<std::string>> ranges(paths.size());
  if (const json* pages = args::member(args, "pages")) {
    if (!pages->is_array() || pages->size() != paths.size()) {
      return std::unexpected(ToolError::invalid("pages must list a range (or null) for each path"));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) ranges[i] = multiple_range((*pages)[i]);
  }
  // The object models stay where they are while the combine reads them.
  std::deque<cos::Document> models;
  // Each source holds a raw pointer to its model, so `models` has to outlive the combine call.
  std::vector<organize::CombineSource> sources;
  sources.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto input = read_input_file(session, paths[i]);
    if (!input) return std::unexpected(input.error());
    auto converted = engine::files::convert_to_pdf(session, file_name_of(input->path), input->bytes);
    if (!converted) return std::unexpected(engine_failure(converted.error()));
    const std::string stem = file_stem_of(input->path);
    auto model = engine::open_cos_file(converted->bytes);
    if (!model) {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("couldn't use {}: {}", stem, model.error().fmt())));
    }
    models.push_back(std::move(*model));
    // Appending to a deque leaves references to its existing elements valid, so the pointers from
    // earlier rounds still hold. A vector could move its elements as it grows and leave them
    // dangling.
    organize::CombineSource source{stem, &models.back(), std::nullopt};
    if (ranges[i]) {
      const std::string_view range = trim_space(*ranges[i]);
      if (!range.empty()) {
        // The range parser needs the page total, so the pages are counted only for a source that
        // has a range. Without one, `pages` stays empty and the whole document is taken.
        auto count = organize::page_count(models.back());
        if (!count) {
          return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", stem, count.error().fmt())));
        }
        auto pages = print::parse_page_range(range, *count);
        if (!pages) {
          return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", stem, pages.error().fmt())));
        }
        source.pages = std::move(*pages);
      }
    }
    sources.push_back(std::move(source));
  }
  auto combined = organize::combine(sources, false);
  if (!combined) return std::unexpected(ToolError::failed_owned(combined.error().fmt()));
  // The combined result is still an object model; this step turns it into the bytes that are
  // delivered.
  auto bytes = engine::finish_document(session, combined->document);
  if (!bytes) return std::unexpected(engine_failure(bytes.error()));
  return deliver_document(session, args, kCombinedName, *bytes);
}

}  // namespace

// ---- Group numbers ----

std::expected<std::vector<std::uint64_t>, ToolError> fill_groups(
    const std::vector<std::optional<std::uint64_t>>& given) {
  // Missing numbers count on from one above the largest given (from 0 when
  // none is given); `next_free` is false once the count has run out.
  std::uint64_t next = 0;
  // A separate flag is needed because every 64-bit value is a legal group number, which leaves no
  // spare value of `next` to mean "exhausted".
  bool next_free = true;
  for (const auto& group : given) {
    // Only a number at or above `next` can raise it. For 3, null, 1, null the first 3 sets `next`
    // to 4 and the 1 is passed over, so the result is 3, 4, 1, 5.
    if (!group || *group < next) continue;
    next_free = *group != std::numeric_limits<std::uint64_t>::max();
    // Adding one to the largest 64-bit value would wrap to 0 and could hand out a number already
    // in use, so `next` stays put and the flag records the end.
    next = next_free ? *group + 1 : *group;
  }
  std::vector<std::uint64_t> out;
  out.reserve(given.size());
  for (const auto& group : given) {
    if (group) {
      out.push_back(*group);
      continue;
    }
    // Exhaustion matters only when a number is actually missing: a list that gives the largest
    // value but has no gaps still succeeds.
    if (!next_free) return std::unexpected(ToolError::invalid("group numbers are too large"));
    out.push_back(next);
    // The largest value may itself be handed out once. If the largest given number is one below
    // it, the first gap receives it and a second gap is refused.
    next_free = next != std::numeric_limits<std::uint64_t>::max();
    if (next_free) ++next;
  }
  return out;
}

// ---- Names ----

std::string name_stem(std::string_view name) {
  // Cutting ".." at its last dot would leave ".", so it is returned whole. Other names lose
  // everything from the last dot: "a.b.pdf" gives "a.b", and ".pdf" gives an empty string.
  if (name == "..") return std::string(name);
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Answers an empty string when the path has no real last component, as with one that ends in a
// slash, "." or "..".
std::string file_name_of(const fs::path& path) {
  const fs::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return {};
  return outputs::display(last);
}

// Only the last extension is removed, so "archive.tar.gz" gives "archive.tar". The result can be
// empty, and a caller that needs a file name must supply its own, as convert_separately does.
std::string file_stem_of(const fs::path& path) {
  const fs::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return {};
  // path::stem keeps a name whose only "." is its first character whole.
  return outputs::display(last.stem());
}

// ---- Files ----

std::expected<InputFile, ToolError> read_input_file(const engine::Session& session, std::string_view path) {
  // Resolving and opening share this one policy. The resolved path is returned with the bytes so
  // that callers can derive names from it, while open and read errors show the path as the caller
  // wrote it.
  const PathPolicy policy = PathPolicy::of(session);
  auto resolved = access::resolve_path(policy, path, PathAccess::Read, false);
  if (!resolved) return std::unexpected(resolved.error());
  auto bytes = read_resolved(policy, *resolved, path);
  if (!bytes) return std::unexpected(bytes.error());
  return InputFile{std::move(*resolved), std::move(*bytes)};
}

// Answers both the resolved path and the opened folder, since write_new_pdf needs the first to
// choose a name and the second to write.
std::expected<OutputFolder, ToolError> open_output_dir(const engine::Session& session,
                                                       std::string_view path) {
  const PathPolicy policy = PathPolicy::of(session);
  auto resolved = access::resolve_path(policy, path, PathAccess::Write, true);
  if (!resolved) return std::unexpected(resolved.error());
  // The folder is made and opened as the folder of a file inside it, beneath
  // the fences; the file name is never used.
  auto opened = access::open_output_folder(policy, (*resolved / "_").native(), true);
  if (!opened) return std::unexpected(opened.error());
  return OutputFolder{std::move(*resolved), std::move(opened->folder), std::move(opened->kept)};
}

std::expected<fs::path, ToolError> write_new_pdf(const OutputFolder& folder, std::string_view stem,
                                                 std::span<const std::uint8_t> bytes) {
  // The free name is looked up through the folder's path, but the write goes through the folder
  // already held open, so the folder is not looked up by path again for the write.
  auto target = outputs::free_output_name(folder.path, stem);
  if (!target) return std::unexpected(target.error());
  if (auto written = outputs::replace_checked_at(folder.folder.get(), *target, bytes); !written) {
    return std::unexpected(written.error());
  }
  return std::move(*target);
}

// ---- Delivery ----

JsonAnswer deliver_document(engine::Session& session, const json& args, std::string_view display_name,
                            const engine::SharedFile& bytes) {
  json answer{{"bytes", bytes ? bytes->size() : 0}};
  // The default depends on `out`: without it the document is opened, with it the document is only
  // written. An explicit `open` overrides both, so `out` with `open` true does both, and `open`
  // false without `out` returns just the byte count.
  bool open = true;
  if (const json* out = args::member(args, "out")) {
    if (!out->is_string()) return std::unexpected(args::type_error("out", args::A_STRING));
    auto overwrite = args::opt_bool(args, "overwrite");
    if (!overwrite) return std::unexpected(overwrite.error());
    // Written through its folder, opened beneath the session's fences, so the
    // path that was checked is the one written; an existing file or link at
    // it only with overwrite.
    const PathPolicy policy = PathPolicy::of(session);
    auto output =
        access::check_named_output(policy, out->get_ref<const std::string&>(), overwrite->value_or(false));
    if (!output) return std::unexpected(output.error());
    auto written = access::write_named(policy, *output, bytes_of(bytes));
    if (!written) return std::unexpected(written.error());
    // The path reported is the one write_named answers, not the argument text.
    answer["path"] = outputs::display(*written);
    open = false;
  }
  auto open_given = args::opt_bool(args, "open");
  if (!open_given) return std::unexpected(open_given.error());
  if (!open_given->value_or(open)) return answer;
  auto id = documents::open_new_document(session, display_name, bytes);
  if (!id) return std::unexpected(documents::not_readable_pdf(id.error()));
  auto state = state_of(session, *id);
  if (!state) return state;
  answer["document"] = std::move(*state);
  return answer;
}

// ---- The tools ----

JsonAnswer doc_create(engine::Session& session, const json& args) {
  auto from = args::require_str(args, "from");
  if (!from) return std::unexpected(from.error());
  std::string name;
  // Starts as a success holding a null handle; each accepted source replaces it, and an unknown
  // source returns before it is looked at.
  std::expected<engine::SharedFile, ToolError> bytes;
  if (*from == "blank") {
    bytes = blank_source(session, args, name);
  } else if (*from == "text") {
    bytes = text_source(session, args, name);
  } else if (*from == "images") {
    bytes = image_source(session, args, name);
  } else {
    return std::unexpected(ToolError::invalid(fmt::format("unknown source {}", automation::quoted(*from))));
  }
  if (!bytes) return std::unexpected(bytes.error());
  auto given = args::opt_str(args, "name");
  if (!given) return std::unexpected(given.error());
  // A given name is used exactly as written, with no extension added. Otherwise the name chosen by
  // the source function stands.
  if (*given) name = std::string(**given);
  auto id = documents::open_new_document(session, name, *bytes);
  if (!id) return std::unexpected(documents::not_readable_pdf(id.error()));
  return state_of(session, *id);
}

JsonAnswer doc_combine(engine::Session& session, const json& args) {
  auto paths = args::require_str_list(args, "paths");
  if (!paths) return std::unexpected(paths.error());
  const std::size_t count = paths->size();
  // This tool needs two paths, but they may name the same file. doc_create_multiple accepts a
  // single one.
  if (count < 2) return std::unexpected(ToolError::invalid("combine needs at least two files"));

  std::vector<std::optional<std::string>> ranges(count);
  if (const json* pages = args::member(args, "pages")) {
    if (!pages->is_array() || pages->size() != count) {
      return std::unexpected(ToolError::invalid("pages must list a range (or null) for each path"));
    }
    auto read = args::collect_list(*pages, args::page_ranges_per_file);
    if (!read) return std::unexpected(read.error());
    // The ranges are copied into owned strings, and an entry without one stays empty.
    for (std::size_t i = 0; i < count; ++i) {
      if ((*read)[i]) ranges[i] = std::string(*(*read)[i]);
    }
  }
  // Entries with the same number declare that their paths are the same file. The loop below
  // enforces this, and the numbers then go to the engine's combine.
  auto groups = per_path_list<std::optional<std::uint64_t>>(
      args, "groups", count, "groups must list a number (or null) for each path", group_entry);
  if (!groups) return std::unexpected(groups.error());

  // Renaming is the default, so fields are merged only when asked for by name.
  engine::files::FieldConflicts conflicts = engine::files::FieldConflicts::Rename;
  if (const json* choice = args::member(args, "field_conflicts")) {
    if (!choice->is_string()) return std::unexpected(args::type_error("field_conflicts", args::A_STRING));
    const std::string& word = choice->get_ref<const std::string&>();
    if (word == "merge") {
      conflicts = engine::files::FieldConflicts::Merge;
    } else if (word != "rename") {
      return std::unexpected(ToolError::invalid(
          fmt::format("field_conflicts must be \"rename\" or \"merge\", not {}", automation::quoted(word))));
    }
  }

  const PathPolicy policy = PathPolicy::of(session);
  std::vector<engine::files::CombineInput> sources;
  sources.reserve(count);
  std::vector<GroupFirst> firsts;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view shown = (*paths)[i];
    // Every path is resolved, even a repeated one, because group members are compared by resolved
    // path and two spellings may lead to one file.
    auto resolved = access::resolve_path(policy, shown, PathAccess::Read, false);
    if (!resolved) return std::unexpected(resolved.error());
    engine::SharedFile bytes;
    const std::optional<std::uint64_t> group = *groups ? (**groups)[i] : std::nullopt;
    if (group) {
      const auto first =
          std::find_if(firsts.begin(), firsts.end(), [&](const GroupFirst& f) { return f.group == *group; });
      if (first != firsts.end()) {
        // With groups 1, 1 the paths a.pdf and a.pdf pass, while a.pdf and b.pdf are refused with
        // a message starting "groups[1]: group 1 is". The index in it counts from 0.
        if (!util::paths_equal(first->path, *resolved)) {
          return std::unexpected(
              ToolError::invalid(fmt::format("groups[{}]: group {} is {}, not {}", i, *group,
                                             outputs::display(first->path), outputs::display(*resolved))));
        }
        // The same file again: its bytes are shared, not read twice.
        bytes = sources[first->source].bytes;
      } else {
        // `i` is also the position this source will take in `sources`, because each completed
        // round appends exactly one entry. Skipping an entry in this loop would break that link.
        firsts.push_back({*group, *resolved, i});
      }
    }
    // Still null for an ungrouped path or the first of its group, so only those are read and
    // passed through combine_input_bytes.
    if (!bytes) {
      auto read = read_resolved(policy, *resolved, shown);
      if (!read) return std::unexpected(read.error());
      auto pdf = engine::files::combine_input_bytes(session, file_name_of(*resolved), *read);
      if (!pdf) return std::unexpected(engine_failure(pdf.error()));
      bytes = std::move(*pdf);
    }
    sources.push_back({file_stem_of(*resolved), std::move(bytes), ranges[i]});
  }

  // The combine opens every source as it is, so an encrypted source is
  // refused with the reader's message.
  std::expected<engine::files::CombineOutput, engine::Error> combined;
  if (*groups) {
    // Gaps get numbers of their own, so 1, null, 1 becomes 1, 2, 1 and the middle source stays
    // apart. A list made only of nulls still takes this branch, numbered from 0; only an absent
    // list goes to combine_ungrouped.
    auto numbers = fill_groups(**groups);
    if (!numbers) return std::unexpected(numbers.error());
    combined = engine::files::combine(session, sources, *numbers, conflicts);
  } else {
    combined = engine::files::combine_ungrouped(session, sources, conflicts);
  }
  if (!combined) return std::unexpected(engine_failure(combined.error()));
  auto answer = deliver_document(session, args, kCombinedName, combined->bytes);
  if (!answer) return answer;
  // The key appears only when something was renamed, as a list of pairs with the old name first.
  if (!combined->renamed_fields.empty()) {
    json renamed = json::array();
    for (const auto& [before, after] : combined->renamed_fields)
      renamed.push_back(json::array({before, after}));
    (*answer)["renamed_fields"] = std::move(renamed);
  }
  return answer;
}

JsonAnswer doc_create_multiple(engine::Session& session, const json& args) {
  auto paths = args::require_str_list(args, "paths");
  if (!paths) return std::unexpected(paths.error());
  if (paths->empty()) return std::unexpected(ToolError::invalid("paths must list at least one file"));
  // Combining is the default, and a word other than the two modes is refused rather than ignored.
  bool separate = false;
  if (const json* mode = args::member(args, "mode")) {
    if (!mode->is_string()) return std::unexpected(args::type_error("mode", args::A_STRING));
    const std::string& word = mode->get_ref<const std::string&>();
    if (word == "separate") {
      separate = true;
    } else if (word != "combine") {
      return std::unexpected(ToolError::invalid(
          fmt::format("mode must be \"combine\" or \"separate\", not {}", automation::quoted(word))));
    }
  }
  if (separate) return convert_separately(session, args, *paths);
  return combine_multiple(session, args, *paths);
}

// Failures to resolve, read or convert one input are recorded in the answer and the loop goes on,
// so a successful call can still contain errors. Each path yields one entry, in the order given.
JsonAnswer convert_separately(engine::Session& session, const json& args,
                              std::span<const std::string_view> paths) {
  const json* out_dir = args::member(args, "out_dir");
  if (!out_dir || !out_dir->is_string()) {
    return std::unexpected(ToolError::invalid("mode \"separate\" needs out_dir"));
  }
  // Opened once before the loop, so an unusable folder is reported before any input is read or
  // converted.
  auto folder = open_output_dir(session, out_dir->get_ref<const std::string&>());
  if (!folder) return std::unexpected(folder.error());

  const PathPolicy policy = PathPolicy::of(session);
  json files = json::array();
  for (std::string_view path : paths) {
    const auto failed = [&](const ToolError& error) {
      files.push_back(json{{"error", error.message()}, {"path", path}});
    };
    auto resolved = access::resolve_path(policy, path, PathAccess::Read, false);
    if (!resolved) {
      failed(resolved.error());
      continue;
    }
    auto bytes = read_resolved(policy, *resolved, outputs::display(*resolved));
    if (!bytes) {
      failed(bytes.error());
      continue;
    }
    std::string stem = file_stem_of(*resolved);
    // The output needs a name even when the path has no usable last component.
    if (stem.empty()) stem = "document";
    auto converted = engine::files::convert_to_pdf(session, file_name_of(*resolved), *bytes);
    if (!converted) {
      failed(engine_failure(converted.error()));
      continue;
    }
    // The kind is known only after convert_to_pdf has looked at the bytes. An input that is
    // already a PDF is reported as skipped and no copy is written to the folder.
    if (converted->kind == create::InputKind::Pdf) {
      files.push_back(json{{"path", path}, {"skipped", "already a PDF"}});
      continue;
    }
    // Existing files are never replaced: the first free name is taken.
    auto written = write_new_pdf(*folder, stem, bytes_of(converted->bytes));
    // Unlike the failures above, a failed write ends the whole call, and the entries gathered so
    // far are not returned.
    if (!written) return std::unexpected(written.error());
    files.push_back(json{
        {"bytes", converted->bytes ? converted->bytes->size() : 0},
        {"output", outputs::display(*written)},
        {"path", path},
    });
  }
  return json{{"files", std::move(files)}};
}

}  // namespace vexa::automation::assemble
