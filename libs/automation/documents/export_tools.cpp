#include "automation/documents/export_tools.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/assemble.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/pages/page_args.hpp"
#include "automation/tool_texts.hpp"

namespace vexa::automation::documents {

using json = nlohmann::json;
namespace fs = std::filesystem;
using engine::export_::ImageFormat;

namespace {

inline constexpr double kDefaultDpi = 150;
inline constexpr std::int64_t kDefaultQuality = 85;

// ---- Arguments ----

// The document and its pages: `pages` when given, else every page.
struct Selection {
  engine::OpenDocument* document = nullptr;
  std::vector<std::uint64_t> pages;
};

std::expected<Selection, ToolError> selection(engine::Session& session, const json& args) {
  auto document = resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  Selection chosen{*document, {}};
  if (args::member(args, "pages")) {
    auto listed = pages::pages_arg(session, args);
    if (!listed) return std::unexpected(listed.error());
    chosen.pages = std::move(*listed);
  } else {
    const std::size_t count = (*document)->page_count();
    chosen.pages.reserve(count);
    for (std::uint64_t page = 0; page < count; ++page) chosen.pages.push_back(page);
  }
  return chosen;
}

std::expected<bool, ToolError> overwrite_arg(const json& args) {
  auto given = args::opt_bool(args, "overwrite");
  if (!given) return std::unexpected(given.error());
  return given->value_or(false);
}

struct FormatChoice {
  ImageFormat format;
  std::string_view extension;
};

std::optional<FormatChoice> format_of(std::string_view word) {
  if (word == "png") return FormatChoice{ImageFormat::Png, "png"};
  if (word == "jpg" || word == "jpeg") return FormatChoice{ImageFormat::Jpeg, "jpg"};
  if (word == "tif" || word == "tiff") return FormatChoice{ImageFormat::Tiff, "tif"};
  return std::nullopt;
}

// ---- Writing into the output folder ----

// Whether the name is "{prefix}{digits}_Image_{digits}.jpg" or ".png".
bool image_name_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const auto digits = [&] {
    std::size_t n = 0;
    while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
    name.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || !name.starts_with("_Image_")) return false;
  name.remove_prefix(7);
  return digits() && (name == ".jpg" || name == ".png");
}

// Writes the files of one folder export: a name that is already taken is
// refused unless the caller allowed replacing, except a name this export
// wrote itself.
class FolderWriter {
 public:
  FolderWriter(assemble::OutputFolder folder, bool overwrite)
      : folder_(std::move(folder)), overwrite_(overwrite) {}

  fs::path target(std::string_view name) const { return outputs::safe_file_name(folder_.path, name); }

  // The refusal for a name that is taken, or nothing.
  std::optional<ToolError> check_free(const fs::path& target) const {
    if (overwrite_ || written_.contains(target.filename().native())) return std::nullopt;
    struct stat info {};
    if (fstatat(folder_.folder.get(), target.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    return ToolError::failed_owned(
        fmt::format("{}: the file exists (pass overwrite: true to replace it)", outputs::display(target)));
  }

  // The refusal when the folder holds a name of the form
  // "{stem}_Page_{digits}_Image_{digits}.jpg" or ".png" (the stem made safe),
  // or nothing.
  std::optional<ToolError> check_image_names(std::string_view stem) const {
    if (overwrite_) return std::nullopt;
    const std::string prefix = target(fmt::format("{}_Page_", stem)).filename().native();
    const int fd = ::openat(folder_.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      ::close(fd);
      return std::nullopt;
    }
    std::optional<ToolError> refusal;
    while (const dirent* entry = ::readdir(listing)) {
      if (image_name_of(entry->d_name, prefix)) {
        refusal =
            ToolError::failed_owned(fmt::format("{}: the file exists (pass overwrite: true to replace it)",
                                                outputs::display(folder_.path / entry->d_name)));
        break;
      }
    }
    ::closedir(listing);
    return refusal;
  }

  std::expected<void, ToolError> write(const fs::path& target, std::span<const std::uint8_t> bytes) {
    const std::string name = target.filename().native();
    std::expected<void, ToolError> wrote =
        overwrite_ || written_.contains(name)
            ? access::write_output_at(folder_.folder.get(), folder_.kept, target, bytes)
            : outputs::replace_checked_at(folder_.folder.get(), target, bytes);
    if (wrote) written_.insert(name);
    return wrote;
  }

 private:
  assemble::OutputFolder folder_;
  bool overwrite_ = false;
  std::set<std::string> written_;
};

// ---- Page-parallel rendering ----

// One worker's answer for one list position.
struct PageAnswer {
  std::size_t position = 0;
  engine::export_::Encoded result;
};

// What the workers of one export share. The stop flag's lock also guards
// the count of pages written; the channel has its own.
struct PageJobSet {
  const PageImageJob& job;
  std::vector<double> resolutions;
  std::size_t window = 1;
  std::atomic<std::size_t> next{0};
  engine::CancelFlag stop;
  std::size_t consumed = 0;

  std::mutex channel_mutex;
  std::condition_variable channel_ready;
  std::deque<PageAnswer> answers;
  std::size_t senders = 0;
  bool receiver_gone = false;

  // Queues an answer; false when the writer has gone.
  bool send(PageAnswer answer) {
    std::lock_guard<std::mutex> lock(channel_mutex);
    if (receiver_gone) return false;
    answers.push_back(std::move(answer));
    channel_ready.notify_one();
    return true;
  }

  void release_sender() {
    std::lock_guard<std::mutex> lock(channel_mutex);
    --senders;
    channel_ready.notify_all();
  }
};

// The body of one worker thread: takes the next list position, waits while
// it is a window or more ahead of the pages written, renders and encodes
// the page with its own renderer and sends the result.
void page_job_worker(PageJobSet& set) {
  render::RenderSession renderer(set.job.snapshot.bytes, set.job.snapshot.source);
  const std::size_t count = std::min(set.job.pages.size(), set.resolutions.size());
  for (;;) {
    const std::size_t position = set.next.fetch_add(1);
    if (position >= count) break;
    {
      std::unique_lock<std::mutex> lock(set.stop.mutex());
      set.stop.condition().wait(lock, [&] {
        const std::size_t limit = set.consumed > std::numeric_limits<std::size_t>::max() - set.window
                                      ? std::numeric_limits<std::size_t>::max()
                                      : set.consumed + set.window;
        return set.stop.cancelled() || position < limit;
      });
    }
    if (set.stop.cancelled()) break;
    const std::uint64_t page = set.job.pages[position];
    engine::export_::Encoded result;
    if (page >= set.job.snapshot.page_count) {
      result = std::unexpected(fmt::format("page {} does not exist", page + 1));
    } else {
      try {
        result = engine::export_::export_page_images(renderer, page, set.job.format, set.job.quality,
                                                     set.job.dpi, set.resolutions[position]);
      } catch (...) {
        result = std::unexpected(fmt::format("page {}: the export crashed", page + 1));
      }
    }
    if (!set.send(PageAnswer{position, std::move(result)})) break;
  }
  set.release_sender();
}

}  // namespace

std::optional<std::string> export_workers(const PageImageJob& job, std::size_t workers,
                                          const PageWriter& write) {
  if (workers <= 1) {
    engine::export_::ExportRenderer renderer(job.snapshot);
    for (std::size_t position = 0; position < job.pages.size(); ++position) {
      const std::uint64_t page = job.pages[position];
      auto bytes = engine::export_::export_page_job(renderer, page, job.format, job.quality, job.dpi);
      if (!bytes) return std::move(bytes.error());
      if (auto failed = write(position, page, *bytes)) return failed;
    }
    return std::nullopt;
  }

  PageJobSet set{job, {}, engine::export_::export_window(job.snapshot, job.pages, job.dpi, workers)};
  set.resolutions.reserve(job.pages.size());
  for (const std::uint64_t page : job.pages) {
    set.resolutions.push_back(engine::export_::effective_dpi(job.snapshot, page, job.dpi));
  }
  set.senders = workers;
  std::optional<std::string> error;
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([&set] { page_job_worker(set); });

    std::map<std::size_t, engine::export_::Encoded> early;
    for (std::size_t position = 0; position < job.pages.size() && !error; ++position) {
      std::optional<engine::export_::Encoded> result;
      if (auto found = early.find(position); found != early.end()) {
        result = std::move(found->second);
        early.erase(found);
      }
      while (!result) {
        std::unique_lock<std::mutex> lock(set.channel_mutex);
        set.channel_ready.wait(lock, [&] { return !set.answers.empty() || set.senders == 0; });
        if (set.answers.empty()) break;
        PageAnswer answer = std::move(set.answers.front());
        set.answers.pop_front();
        lock.unlock();
        if (answer.position == position) {
          result = std::move(answer.result);
        } else {
          early.emplace(answer.position, std::move(answer.result));
        }
      }
      const std::uint64_t page = job.pages[position];
      if (!result) {
        error = fmt::format("page {}: the export stopped unexpectedly", page + 1);
      } else if (!*result) {
        error = std::move(result->error());
      } else if (auto failed = write(position, page, **result)) {
        error = std::move(failed);
      } else {
        std::lock_guard<std::mutex> lock(set.stop.mutex());
        ++set.consumed;
        set.stop.condition().notify_all();
      }
    }
    // Stop every worker, waiting or rendering, and drop what they still send.
    set.stop.cancel();
    {
      std::lock_guard<std::mutex> lock(set.channel_mutex);
      set.receiver_gone = true;
      set.answers.clear();
    }
  }  // the threads are joined here
  return error;
}

// ---- The tools ----

JsonAnswer doc_export_images(engine::Session& session, const json& args) {
  auto chosen = selection(session, args);
  if (!chosen) return std::unexpected(chosen.error());
  auto folder_arg = args::require_str(args, "folder");
  if (!folder_arg) return std::unexpected(folder_arg.error());
  auto dpi = args::opt_number_in(args, "dpi", engine::export_::kMinRenderDpi, engine::export_::kMaxRenderDpi);
  if (!dpi) return std::unexpected(dpi.error());
  auto quality = args::opt_int_in(args, "quality", 1, 100);
  if (!quality) return std::unexpected(quality.error());
  auto format_word = args::opt_str(args, "format");
  if (!format_word) return std::unexpected(format_word.error());
  const std::string_view word = format_word->value_or("png");
  const std::optional<FormatChoice> format = format_of(word);
  if (!format) {
    return std::unexpected(ToolError::invalid(
        fmt::format("unknown format {} (png, jpeg, tiff)", cut_for_message(json(std::string(word)).dump()))));
  }
  auto overwrite = overwrite_arg(args);
  if (!overwrite) return std::unexpected(overwrite.error());

  PageImageJob job;
  job.snapshot = engine::job_snapshot(*chosen->document);
  job.pages = chosen->pages;
  job.dpi = dpi->value_or(kDefaultDpi);
  job.format = format->format;
  job.quality =
      static_cast<std::uint8_t>(std::clamp<std::int64_t>(quality->value_or(kDefaultQuality), 1, 100));
  const std::string stem = engine::export_::export_stem(chosen->document->display_name);

  auto opened = assemble::open_output_dir(session, *folder_arg);
  if (!opened) return std::unexpected(opened.error());
  FolderWriter writer(std::move(*opened), *overwrite);
  const auto name_of = [&](std::uint64_t page) {
    return writer.target(fmt::format("{}_page_{}.{}", stem, page + 1, format->extension));
  };
  // Nothing is written when one of the names is taken.
  for (const std::uint64_t page : job.pages) {
    if (auto refused = writer.check_free(name_of(page))) return std::unexpected(std::move(*refused));
  }

  json files = json::array();
  const PageWriter write = [&](std::size_t, std::uint64_t page,
                               std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
    const fs::path target = name_of(page);
    auto wrote = writer.write(target, bytes);
    if (!wrote) return wrote.error().message();
    files.push_back(outputs::display(target));
    return std::nullopt;
  };
  const std::size_t workers = engine::export_::export_worker_count(job.snapshot, job.pages, job.dpi);
  if (auto failed = export_workers(job, workers, write))
    return std::unexpected(ToolError::failed_owned(*failed));

  json answer{{"count", files.size()}, {"files", std::move(files)}};
  const double requested = std::isnan(job.dpi) ? engine::export_::kMinRenderDpi
                                               : std::clamp(job.dpi, engine::export_::kMinRenderDpi,
                                                            engine::export_::kMaxRenderDpi);
  json lower = json::array();
  for (const std::uint64_t page : job.pages) {
    const double effective = engine::export_::effective_dpi(job.snapshot, page, job.dpi);
    if (effective < requested - 0.5) {
      lower.push_back(json{{"dpi", static_cast<std::int64_t>(std::floor(effective))}, {"page", page + 1}});
    }
  }
  if (!lower.empty()) answer["lower_dpi"] = std::move(lower);
  return answer;
}

JsonAnswer doc_export_all_images(engine::Session& session, const json& args) {
  auto chosen = selection(session, args);
  if (!chosen) return std::unexpected(chosen.error());
  auto folder_arg = args::require_str(args, "folder");
  if (!folder_arg) return std::unexpected(folder_arg.error());
  auto min_size = args::opt_int(args, "min_size");
  if (!min_size) return std::unexpected(min_size.error());
  auto overwrite = overwrite_arg(args);
  if (!overwrite) return std::unexpected(overwrite.error());
  const std::uint32_t min_side = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(min_size->value_or(0), 0, std::numeric_limits<std::uint32_t>::max()));

  const engine::JobSnapshot snapshot = engine::job_snapshot(*chosen->document);
  const std::string stem = engine::export_::export_stem(chosen->document->display_name);
  auto opened = assemble::open_output_dir(session, *folder_arg);
  if (!opened) return std::unexpected(opened.error());
  FolderWriter writer(std::move(*opened), *overwrite);
  // The names depend on which images export, known only as they come: the
  // export is refused when the folder holds any name it could write.
  if (auto refused = writer.check_image_names(stem)) return std::unexpected(std::move(*refused));

  // Each image is written as soon as it is made, so that one export holds
  // one image at a time.
  json files = json::array();
  std::optional<ToolError> write_error;
  auto extracted = engine::export_::extract_snapshot_images(
      snapshot, chosen->pages, min_side, [&](create::extract::ExtractedImage&& image) {
        const fs::path target = writer.target(
            engine::export_::image_file_name(stem, image, files.size() + 1, snapshot.page_count));
        if (auto wrote = writer.write(target, image.bytes); !wrote) {
          write_error = std::move(wrote.error());
          return false;
        }
        files.push_back(json{{"height", image.height},
                             {"page", image.page + 1},
                             {"path", outputs::display(target)},
                             {"width", image.width}});
        return true;
      });
  if (!extracted) return std::unexpected(ToolError::failed_owned(std::move(extracted.error())));
  if (write_error) return std::unexpected(std::move(*write_error));
  json skipped = json::array();
  for (const create::extract::ImageFailure& failure : extracted->failures) {
    skipped.push_back(
        json{{"object", failure.number}, {"page", failure.page + 1}, {"reason", failure.message}});
  }
  return json{{"count", files.size()}, {"files", std::move(files)}, {"skipped", std::move(skipped)}};
}

JsonAnswer doc_export_text(engine::Session& session, const json& args) {
  auto chosen = selection(session, args);
  if (!chosen) return std::unexpected(chosen.error());
  auto path = args::require_str(args, "path");
  if (!path) return std::unexpected(path.error());
  auto overwrite = args::opt_bool(args, "overwrite");
  if (!overwrite) return std::unexpected(overwrite.error());
  // A target that would be refused is refused before the text is made.
  const PathPolicy policy = PathPolicy::of(session);
  auto output = access::check_named_output(policy, *path, overwrite->value_or(false));
  if (!output) return std::unexpected(output.error());

  engine::export_::ExportRenderer renderer(engine::job_snapshot(*chosen->document));
  auto text = engine::export_::export_text(renderer, chosen->pages);
  if (!text) return std::unexpected(ToolError::failed_owned(std::move(text.error())));

  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text->data()),
                                            text->size());
  auto written = access::write_named(policy, *output, bytes);
  if (!written) return std::unexpected(written.error());
  return json{{"bytes", text->size()}, {"pages", chosen->pages.size()}, {"path", outputs::display(*written)}};
}

}  // namespace vexa::automation::documents
