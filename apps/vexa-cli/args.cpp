/*
 * Turns a command's words into options, positional words, numbers and page lists, and guards the
 * files a command reads and writes. The words first go through split_option_values, which puts a
 * joined value in a word of its own, then through check_options, which judges them against the
 * command's table. Only then do positional_args and option_value give sound answers, since they
 * report no errors and simply skip or miss what does not fit. The output checks look at the file
 * system without changing it, so a command can run them before its work and leave the writing to
 * write_output. No state is kept between calls; failures come back as values whose text is ready
 * to show.
 */
#include "args.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "automation/outputs.hpp"
#include "cos/file_bytes.hpp"
#include "cos/utf8.hpp"
#include "save/atomic.hpp"

namespace vexa::cli {

namespace {

// A bare "--" counts as an option word too, so it does not end the options: no table holds it and
// check_options refuses it as unknown. "-" and "-x" are not option words.
bool is_option_word(std::string_view word) { return word.size() >= 2 && word.starts_with("--"); }

// The match is exact, so "--out=a.pdf" is not found here; split_option_values has to cut it first.
// The pointer leads into the caller's table and lives as long as that table does.
const OptionSpec* find_option(OptionTable table, std::string_view word) {
  auto it = std::find_if(table.begin(), table.end(), [&](const OptionSpec& o) { return o.word == word; });
  return it == table.end() ? nullptr : &*it;
}

Error message(std::string text) { return Error::message(std::move(text)); }

// The path's file name: its last component after trailing separators and
// "." components are dropped; none for "/", ".", "..", a path ending in
// ".." or an empty path.
std::optional<std::string_view> file_name(std::string_view path) {
  // Each round can uncover more to strip, hence the loop: "a/b/./" loses its slash, then "/.", and
  // the next round finds "a/b", whose name is "b".
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return std::nullopt;
    if (path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  if (path.empty()) return std::nullopt;
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

}  // namespace

// Only the path options are strict, because a forgotten value would otherwise make the next option
// a file name: "--out --dpi" is refused here, while "--password --dpi" passes with "--dpi" as the
// password.
bool path_value_ok(std::string_view option, std::optional<std::string_view> next) {
  if (std::find(std::begin(kPathOptions), std::end(kPathOptions), option) == std::end(kPathOptions))
    return true;
  if (!next || next->empty()) return false;
  return next->size() == 1 || !next->starts_with("--");
}

std::expected<std::vector<std::string>, Error> split_option_values(std::string_view command, Words words,
                                                                   OptionTable table) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (const OptionSpec* option = find_option(table, word)) {
      out.push_back(word);
      // The value is copied without being looked at and the index moves past it, so "--title
      // --author=x" keeps "--author=x" as the title. A missing value is left for check_options to
      // report.
      if (option->takes_value && i + 1 < words.size()) out.push_back(words[++i]);
      continue;
    }
    const std::size_t equals = word.find('=');
    // The name before "=" must hold something after the hyphens, which is why the position must
    // exceed 2: "--=x" is no split candidate. An unknown name such as "--foo=1" stays whole as
    // well, and check_options then refuses it.
    const OptionSpec* option = is_option_word(word) && equals != std::string::npos && equals > 2
                                   ? find_option(table, std::string_view(word).substr(0, equals))
                                   : nullptr;
    if (option == nullptr) {
      out.push_back(word);
      continue;
    }
    if (!option->takes_value) {
      return std::unexpected(message(fmt::format("{}: {} takes no value", command, option->word)));
    }
    out.emplace_back(option->word);
    // Only the first "=" separates, so "--title=a=b" gives "a=b". "--out=" gives an empty word,
    // which check_options refuses for a path option and accepts for others.
    out.push_back(word.substr(equals + 1));
  }
  return out;
}

std::optional<OptionTable> command_options(std::string_view command) {
  struct Entry {
    std::string_view command;
    OptionTable table;
  };
  // The spans point at the constant arrays of the header, so a returned table stays valid for the
  // whole run.
  static const Entry entries[] = {
      {"info", options::info},           {"text", options::text},       {"render", options::render},
      {"split", options::split},         {"combine", options::combine}, {"edit", options::edit},
      {"extract", options::extract},     {"audit", options::audit},     {"check", options::check},
      {"check-one", options::check_one}, {"ui", options::ui},           {"run", options::run},
      {"batch", options::batch},         {"mcp", options::mcp},         {"ocr-tables", options::ocr_tables},
  };
  for (const Entry& entry : entries) {
    if (entry.command == command) return entry.table;
  }
  return std::nullopt;
}

Outcome check_options(std::string_view command, Words words, OptionTable table) {
  // A table without "--root" skips this block, and the main loop then reports the word as an
  // unknown option.
  if (find_option(table, "--root")) {
    auto first = std::find(words.begin(), words.end(), "--root");
    if (first != words.end()) {
      auto value = first + 1;
      if (value == words.end() || value->empty() || is_option_word(*value)) {
        return std::unexpected(message(fmt::format("{}: --root needs a directory value", command)));
      }
      // The search may start at the value itself, since an option word in that place has just been
      // refused.
      if (std::find(value, words.end(), "--root") != words.end()) {
        return std::unexpected(message(fmt::format("{}: --root may only be supplied once", command)));
      }
    }
  }
  std::vector<std::string_view> given;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-") return std::unexpected(message(fmt::format("{}: {}", command, kNoStandardStreams)));
    if (!is_option_word(word)) continue;
    const OptionSpec* option = find_option(table, word);
    if (!option) {
      return std::unexpected(message(fmt::format("{}: unknown option --{}", command, word.substr(2))));
    }
    if (!option->repeats) {
      // The table's own word is compared and stored, not the caller's, and repeating options never
      // enter the list.
      if (std::find(given.begin(), given.end(), option->word) != given.end()) {
        return std::unexpected(message(fmt::format("{}: {} may only be supplied once", command, word)));
      }
      given.push_back(option->word);
    }
    if (!option->takes_value) continue;
    std::optional<std::string_view> next;
    if (i + 1 < words.size()) next = words[i + 1];
    // This has to come before path_value_ok, which accepts a missing word for options that are not
    // path options.
    if (!next) return std::unexpected(message(fmt::format("{}: {} needs a value", command, word)));
    if (!path_value_ok(word, next)) {
      if (next && !next->empty()) {
        return std::unexpected(message(fmt::format(
            "{}: {} needs a value and `{}` is another option; write `./{}` for a file of that name", command,
            word, *next, *next)));
      }
      return std::unexpected(message(fmt::format("{}: {} needs a value", command, word)));
    }
    // The value, whatever it holds; a path that is "-" would be a standard
    // stream.
    if (next == "-" && std::find(std::begin(kPathOptions), std::end(kPathOptions), word) != std::end(kPathOptions)) {
      return std::unexpected(message(fmt::format("{}: {} -: {}", command, word, kNoStandardStreams)));
    }
    // Stepping over the value keeps it from being judged as an option or as "-" in the next round:
    // in "--password --x" the second word is never looked up.
    ++i;
  }
  return {};
}

std::vector<std::string> positional_args(Words words, OptionTable table) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (const OptionSpec* option = find_option(table, word)) {
      if (option->takes_value) ++i;
      continue;
    }
    if (is_option_word(word)) continue;
    positional.push_back(word);
  }
  return positional;
}

Outcome refuse_extra_positional(std::string_view command, std::span<const std::string> positional,
                                std::size_t allowed, std::string_view what) {
  // Past this test the list is longer than `allowed`, so the element at that index exists: with
  // one allowed, "a.pdf b.pdf" names "b.pdf".
  if (positional.size() <= allowed) return {};
  return std::unexpected(
      message(fmt::format("{}: unexpected argument {} ({})", command, positional[allowed], what)));
}

// Works without a table, so it cannot tell a flag from a value-taking option; asked for a flag, it
// would return whatever word follows.
std::optional<std::string> option_value(Words words, std::string_view option) {
  auto it = std::find(words.begin(), words.end(), option);
  if (it == words.end() || it + 1 == words.end()) return std::nullopt;
  return *(it + 1);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // One "+" at most has been removed, so "++5", "+" and "-5" all fail here, as does an empty text.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits only, what can still fail is the size: 18446744073709551615 is returned, and one
  // more is out of range and gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<std::vector<std::uint64_t>, std::string> parse_page_list(std::string_view text,
                                                                       std::optional<std::uint64_t> last_page) {
  // First every piece as a range of page numbers, so that the list's length
  // is known (and bounded) before any page is stored.
  struct Range {
    std::uint64_t first, last;
  };
  std::vector<Range> ranges;
  std::uint64_t total = 0;
  // An empty piece fails as a bad page number, so an empty text, "1,,2" and the trailing comma of
  // "1," are all refused. For "1,3,5-8,350-" with a last page of 400, the ranges hold 1, 1, 4 and
  // 51 pages, 57 in all.
  for (std::size_t start = 0;;) {
    std::size_t comma = text.find(',', start);
    std::string_view piece = trim_white_space(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    Range range{};
    if (auto dash = piece.find('-'); dash == std::string_view::npos) {
      auto page = parse_unsigned(piece);
      if (!page || *page == 0) return std::unexpected(fmt::format("bad page number {}", piece));
      range = {*page, *page};
    } else {
      // The piece is cut at its first hyphen, so "5-8-9" leaves "8-9" as the end, which is no
      // number and is refused.
      auto first = parse_unsigned(trim_white_space(piece.substr(0, dash)));
      const std::string_view end_text = trim_white_space(piece.substr(dash + 1));
      std::optional<std::uint64_t> last;
      if (!end_text.empty()) {
        last = parse_unsigned(end_text);
      } else if (first) {
        // The larger of the two is taken so that the range never runs backwards: "350-" in a
        // document of 300 pages becomes 350 to 350 instead of an error about its order.
        last = std::max<std::uint64_t>(*first, last_page.value_or(*first));
      }
      if (!first || !last || *first == 0 || *last == 0) {
        return std::unexpected(fmt::format("bad page number {}", piece));
      }
      // The order is tested before the subtraction below, which is unsigned and would wrap round
      // for "8-5".
      if (*last < *first)
        return std::unexpected(fmt::format("bad page range {}: it ends before it starts", piece));
      // The difference is one less than the number of pages: "1-1000000" differs by 999999 and
      // passes, "1-1000001" is refused.
      if (*last - *first > kMaxPageRange - 1) {
        return std::unexpected(fmt::format("bad page range {}: more than {} pages", piece, kMaxPageRange));
      }
      range = {*first, *last};
    }
    total += range.last - range.first + 1;
    // Testing after every piece keeps the sum small, as one range adds at most kMaxPageRange, so
    // it cannot overflow before the limit is seen.
    if (total > kMaxPageListLength) {
      return std::unexpected(fmt::format("bad page list: more than {} pages", kMaxPageListLength));
    }
    ranges.push_back(range);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::vector<std::uint64_t> pages;
  pages.reserve(static_cast<std::size_t>(total));
  for (const Range& range : ranges) {
    // The end is tested after the push, not in the loop's condition: a single page may be the
    // largest 64-bit number, and a "page <= last" test would then never turn false.
    for (std::uint64_t page = range.first;; ++page) {
      pages.push_back(page - 1);
      if (page == range.last) break;
    }
  }
  return pages;
}

std::optional<std::string> input_named_by(const std::string& out, std::span<const std::string> inputs) {
  // The same rule as the automation tools' outputs: one file by identity.
  const std::optional<automation::outputs::FileId> target = automation::outputs::file_id(out);
  // Without this return, an output that does not exist would compare equal to an input that has no
  // identity either, since two empty optionals are equal.
  if (!target) return std::nullopt;
  for (const std::string& input : inputs) {
    if (automation::outputs::file_id(input) == target) return input;
  }
  return std::nullopt;
}

Outcome refuse_output_over_input(std::string_view command, const std::string& out,
                                 std::span<const std::string> inputs) {
  if (auto input = input_named_by(out, inputs)) {
    return std::unexpected(message(
        fmt::format("{}: --out {} is the input file {}; choose another output", command, out, *input)));
  }
  return {};
}

namespace {

// Where a path of the command line lies: beneath `base` when it is relative
// and a base is given.
std::string placed(const std::string& path, const std::optional<std::string>& base) {
  if (!base || path.starts_with('/')) return path;
  return (std::filesystem::path(*base) / path).string();
}

// Whether this user may not create files in the folder: no write bit at all
// (which holds even for the superuser, as the program's writers hold it),
// or a refused access check.
bool folder_unwritable(const std::string& folder, const struct stat& status) {
  if ((status.st_mode & 0222) == 0) return true;
  // Creating a file in a folder takes the right to search it as well as to write it, and
  // AT_EACCESS asks for the effective user, whose rights count when the file is opened.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
         save::detail::denies_writing(errno);
}

// Why a file cannot be created in the existing entry `at` (shown as
// `shown`), whose status is `status`: it is no folder, or it cannot be
// written; none when it can.
std::optional<std::string> folder_problem(const std::string& shown, const std::string& at, const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return fmt::format("{} is not a folder", shown);
  if (folder_unwritable(at, status)) return fmt::format("the folder {} cannot be written", shown);
  return std::nullopt;
}

}  // namespace

Outcome refuse_unwritable_output(std::string_view command, std::string_view option, const std::string& out,
                                 const std::optional<std::string>& base) {
  const std::string at = placed(out, base);
  std::error_code ec;
  if (out.ends_with('/') || std::filesystem::is_directory(at, ec)) {
    return std::unexpected(
        message(fmt::format("{}: {} {} is a folder; name the file to write", command, option, out)));
  }
  // A device or a pipe (the terminal, /dev/null) is written straight, not
  // created in its folder.
  if (struct stat named {}; ::stat(at.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return {};
  // The folder is taken from the path as typed, not from the placed one, so that messages show the
  // user's own words; the base is added again only for the system calls.
  std::string folder = std::filesystem::path(out).parent_path().string();
  if (folder.empty()) folder = ".";
  const std::string folder_at = placed(folder, base);
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(message(fmt::format("{}: {} {}: {}", command, option, out, why)));
  };
  struct stat status {};
  if (::stat(folder_at.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return refuse(fmt::format("the folder {} does not exist", folder));
    // Any other failure, such as a parent folder that may not be searched, leaves the folder's
    // state unknown and counts as unwritable.
    return refuse(fmt::format("the folder {} cannot be written", folder));
  }
  if (auto why = folder_problem(folder, folder_at, status)) return refuse(*why);
  return {};
}

Outcome refuse_unwritable_output_dir(std::string_view command, std::string_view option,
                                     const std::string& dir, const std::optional<std::string>& base) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(message(fmt::format("{}: {} {}: {}", command, option, dir, why)));
  };
  // The folder itself, or the nearest of its parents that exists, which
  // the missing ones are created in.
  std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
  for (;;) {
    // The parent of a bare relative name is the empty path, which stands for the current folder,
    // or for the base when one is given.
    const std::string shown = folder.empty() ? std::string(".") : folder.string();
    const std::string at = placed(shown, base);
    struct stat status {};
    if (::stat(at.c_str(), &status) == 0) {
      if (auto why = folder_problem(shown, at, status)) return refuse(*why);
      return {};
    }
    // ENOTDIR also climbs: for "notes.txt/out", where "notes.txt" is a file, the next round finds
    // the file itself and folder_problem names it as no folder.
    if (errno != ENOENT && errno != ENOTDIR)
      return refuse(fmt::format("the folder {} cannot be written", shown));
    // The root is its own parent, so the climb must stop here or it would never end. "a/b" is
    // tried as "a/b", "a" and then ".".
    if (folder.empty() || folder == folder.root_path()) return {};
    folder = folder.parent_path();
  }
}

std::expected<SharedInput, Error> read_input(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(
        message(fmt::format("{}: {}", path, std::error_code(errno, std::generic_category()).message())));
  }
  // A command reads its input once and ends: the file is mapped, so that
  // only what the command uses of it is read from the disk.
  auto bytes = cos::map_file_bytes(fd, kMaxInputBytes);
  ::close(fd);
  // The descriptor is closed before the result is examined, so no return leaks it. The system
  // error comes from the result, since close may have changed errno.
  if (!bytes) {
    if (bytes.error().kind == cos::FileReadError::Kind::TooLarge) {
      return std::unexpected(message(fmt::format("{}: {}", path, kInputTooLarge)));
    }
    return std::unexpected(message(fmt::format(
        "{}: {}", path, std::error_code(bytes.error().os_error, std::generic_category()).message())));
  }
  return std::move(*bytes);
}

Error missing_page(std::string_view command, std::string_view option, std::uint64_t page, std::uint64_t count,
                   std::string_view context) {
  // `context` is joined to the next word directly, so it must end in a space. Indices from
  // parse_page_list are 0-based and need one added before they are shown here.
  return message(fmt::format("{}: {}: page {} does not exist; {}the document has {} page{}", command, option,
                             page, context, count, count == 1 ? "" : "s"));
}

Outcome write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (auto written = save::write_atomic(path, bytes); !written) {
    return std::unexpected(message(fmt::format("{}: {}", path, written.error().fmt())));
  }
  return {};
}

std::string file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return cos::utf8_lossy(path);
  auto dot = name->rfind('.');
  // A dot in first place does not start an extension: ".pdf" stays ".pdf", while "a/b.tar.gz"
  // gives "b.tar".
  if (dot == std::string_view::npos || dot == 0) return cos::utf8_lossy(*name);
  return cos::utf8_lossy(name->substr(0, dot));
}

std::optional<std::string> file_extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // The letter case is kept, so callers that compare must fold it themselves. A name ending in a
  // dot gives an empty extension, which differs from none.
  return std::string(name->substr(dot + 1));
}

}  // namespace vexa::cli
