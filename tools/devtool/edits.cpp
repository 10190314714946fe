// Developer commands of the page organisation and the document session.
//
// vexa-devtool edit-bench IN OUT [--edits N]: opens the file into a
// document session and applies N edits (rotations, moves, deletions and
// information changes, in turn) with an undo and a redo after every tenth,
// then saves the result incrementally to OUT. Prints the edits per second,
// the time of the save and the peak memory of the process.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "cos/file_bytes.hpp"
#include "engine/edit_op.hpp"
#include "process.hpp"
#include "engine/session.hpp"
#include "organize/labels.hpp"
#include "organize/page_list.hpp"

namespace vexa::devtool {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The edit of round i on a document of `pages` pages.
engine::EditOp edit_of_round(std::size_t i, std::uint64_t pages) {
  using E = engine::EditOp;
  const std::uint64_t page = (i * 7919) % pages;
  switch (i % 4) {
    case 0:
      return E::RotatePages{{page}, 90};
    case 1:
      return E::MovePages{{page}, (page * 31) % pages};
    case 2:
      return E::DeletePages{{page}};
    default:
      return E::SetInfo{"Title", fmt::format("Edit {}", i)};
  }
}

}  // namespace

int edit_bench_command(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    fmt::print(stderr, "usage: vexa-devtool edit-bench IN OUT [--edits N]\n");
    return 2;
  }
  std::size_t edits = 200;
  for (std::size_t i = 2; i + 1 < args.size(); ++i) {
    if (args[i] == "--edits") edits = std::stoul(args[i + 1]);
  }
  auto bytes = read_file_or_say(args[0]);
  if (!bytes) return 1;
  engine::Session session;
  const auto opened_at = std::chrono::steady_clock::now();
  auto id = session.open_document(args[0], std::nullopt, std::move(*bytes));
  if (!id) {
    fmt::print(stderr, "{}: {}\n", args[0], id.error().text());
    return 1;
  }
  const double open_s = seconds_since(opened_at);

  const auto start = std::chrono::steady_clock::now();
  std::size_t steps = 0;
  for (std::size_t i = 0; i < edits; ++i) {
    const std::uint64_t pages = session.find(*id)->page_count();
    if (auto applied = session.apply_edit(*id, edit_of_round(i, pages)); !applied) {
      fmt::print(stderr, "edit {}: {}\n", i, applied.error().fmt());
      return 1;
    }
    ++steps;
    if (i % 10 == 9) {
      if (!session.undo(*id) || !session.redo(*id)) {
        fmt::print(stderr, "undo or redo failed after edit {}\n", i);
        return 1;
      }
      steps += 2;
    }
  }
  const double edit_s = seconds_since(start);

  const auto save_at = std::chrono::steady_clock::now();
  auto saved = session.save_incremental(*id);
  if (!saved) {
    fmt::print(stderr, "save: {}\n", saved.error().fmt());
    return 1;
  }
  std::ofstream out(args[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>((*saved)->data()), static_cast<std::streamsize>((*saved)->size()));
  const double save_s = seconds_since(save_at);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print(
      "opened in {:.3f} s; {} edits and {} undo/redo steps in {:.3f} s: {:.1f} steps/s; "
      "saved {} bytes in {:.3f} s; {} pages left; peak memory {:.1f} MiB\n",
      open_s, edits, steps - edits, edit_s, static_cast<double>(steps) / edit_s, (*saved)->size(), save_s,
      session.find(*id)->page_count(), static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

}  // namespace vexa::devtool

namespace vexa::devtool {

// vexa-devtool labels FILE: the page label of every page, one per line, as
// the page organisation reads them (the decimal page number where the
// document has no labels).
int labels_command(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    fmt::print(stderr, "usage: vexa-devtool labels FILE\n");
    return 2;
  }
  auto bytes = read_file_or_say(args[0]);
  if (!bytes) return 1;
  auto document = cos::Document::open(std::move(*bytes));
  if (!document) {
    fmt::print(stderr, "{}: {}\n", args[0], document.error().fmt());
    return 1;
  }
  auto count = organize::page_count(*document);
  auto ranges = organize::current_page_labels(*document);
  if (!count || !ranges) {
    fmt::print(stderr, "{}: {}\n", args[0], !count ? count.error().fmt() : ranges.error().fmt());
    return 1;
  }
  for (std::uint64_t page = 0; page < *count; ++page) {
    fmt::print("{}\n", organize::label_text(organize::label_range_at(*ranges, page), page).value_or("?"));
  }
  return 0;
}

}  // namespace vexa::devtool
