// The shared reading of a command's words: its option table and the check
// of the words against it, positional words, option values, page lists, and
// reading and writing whole files.
//
// Options are two hyphens and a name; a value-taking option's value is
// always the next word. Options and positional words may stand in any order.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "cos/utf8.hpp"
#include "run.hpp"

namespace vexa::cli {

using Words = std::span<const std::string>;

// One entry of a command's option table: the option word with its two
// leading hyphens, and whether a value follows it.
struct OptionSpec {
  std::string_view word;
  bool takes_value = false;
  // Whether the option may be given more than once (each occurrence adds a
  // value, as a zone does); any other option given twice is refused.
  bool repeats = false;
};
using OptionTable = std::span<const OptionSpec>;

// The option table of every command that has one.
namespace options {
inline constexpr OptionSpec info[] = {{"--password", true}};
inline constexpr OptionSpec text[] = {{"--page", true}, {"--password", true}};
inline constexpr OptionSpec render[] = {
    {"--page", true}, {"--dpi", true}, {"--out", true}, {"--password", true}};
inline constexpr OptionSpec split[] = {
    {"--every", true}, {"--before", true}, {"--out-dir", true}, {"--password", true}};
inline constexpr OptionSpec combine[] = {{"--out", true}};
// edit reads its words itself, in order; its table serves the reading of
// "--name=value" words.
inline constexpr OptionSpec edit[] = {{"--out", true},
                                      {"--password", true},
                                      {"--full", false},
                                      {"--rotate", true, true},
                                      {"--delete", true, true},
                                      {"--move", true, true},
                                      {"--insert-blank", true, true},
                                      {"--title", true, true},
                                      {"--author", true, true}};
inline constexpr OptionSpec extract[] = {{"--out", true}, {"--pages", true}, {"--password", true}};
inline constexpr OptionSpec audit[] = {{"--password", true}};
inline constexpr OptionSpec check[] = {{"--timeout", true}, {"--dpi", true}, {"--json", true}};
inline constexpr OptionSpec check_one[] = {{"--dpi", true}, {"--edit", false}};
inline constexpr OptionSpec ui[] = {{"--control", true}, {"--out", true}};
inline constexpr OptionSpec run[] = {
    {"--root", true}, {"--script", true}, {"--out", true}, {"--report", false}};
inline constexpr OptionSpec batch[] = {
    {"--root", true},           {"--out-dir", true},
    {"--steps", true},          {"--recursive", false},
    {"--stop-on-error", false}, {"--ppi", true},
    {"--quality", true},        {"--dpi", true},
    {"--language", true},       {"--ocr-all-pages", false},
    {"--jobs", true},           {"--skip-existing", false},
};
inline constexpr OptionSpec mcp[] = {{"--root", true}, {"--compact", false}};
inline constexpr OptionSpec ocr_tables[] = {
    {"--root", true},
    {"--out-dir", true},
    {"--pages", true},
    {"--pages-file", true},
    {"--task", true},
    {"--format", true},
    {"--ignore-stamp", false},
    {"--merge-similar", false},
    {"--careful-ocr", false},
    {"--ppocr-det", false},
    {"--join-tables", false},
    {"--highlight-uncertain", false},
    {"--highlight-below", true},
    {"--no-dictionary", false},
    {"--stamp-zone", true, true},
    {"--table-zone", true, true},
    {"--language", true},
    {"--dpi", true},
    {"--report", true},
    {"--recursive", false},
    {"--stop-on-error", false},
};
}  // namespace options

// The options whose value names a file or folder; their values are checked
// more strictly (see path_value_ok).
inline constexpr std::string_view kPathOptions[] = {"--out",    "--json",    "--root",
                                                    "--script", "--out-dir", "--control"};

// The most pages one range of a page list may name.
inline constexpr std::uint64_t kMaxPageRange = 1'000'000;
// The most pages a whole page list may name, so that a long list of large
// ranges cannot ask for memory without bound.
inline constexpr std::size_t kMaxPageListLength = 10'000'000;

// The command's words with every option of its table given as
// "--name=value" split into "--name" and "value", so that an option reads
// the same with its value in the next word or after "=". A word where a
// value stands (after a value-taking option) is kept as it is, "=" and
// all. A flag given a value is refused: "{command}: {flag} takes no value".
std::expected<std::vector<std::string>, Error> split_option_values(std::string_view command, Words words,
                                                                   OptionTable table);

// The table of the command word, for split_option_values; none for a word
// without options.
std::optional<OptionTable> command_options(std::string_view command);

// Checks the words against the command's table before anything else runs:
// a repeated or valueless "--root" (for tables that have it), an unknown
// option, a value-taking option without a value ("{command}: {option}
// needs a value") or without a usable one, an option given
// twice ("{command}: {option} may only be supplied once", so that no word
// is passed over), and "-" as a file or as a path option's value (see
// kNoStandardStreams). Messages begin with the command word.
Outcome check_options(std::string_view command, Words words, OptionTable table);

// What a command says of "-" in place of a file: the commands read and
// write named files only.
inline constexpr std::string_view kNoStandardStreams =
    "`-` would be standard input or output, which this command does not read or write; write `./-` for a "
    "file of that name";

// The words that are neither options nor option values, in order.
std::vector<std::string> positional_args(Words words, OptionTable table);

// What a command that reads one input file says of a further positional
// word.
inline constexpr std::string_view kOneInputFile = "one input file, then options";

// Refuses the first positional word past the first `allowed` ones, so that
// a second file or a stray word is never silently left unread:
// "{command}: unexpected argument {word} ({what})".
Outcome refuse_extra_positional(std::string_view command, std::span<const std::string> positional,
                                std::size_t allowed, std::string_view what = kOneInputFile);

// Whether `next` may be the value of `option`: for the path options it must
// exist, be non-empty and not look like another option ("-" and "-x" pass);
// every other option accepts anything, even no word at all.
bool path_value_ok(std::string_view option, std::optional<std::string_view> next);

// The word after the first occurrence of the option; none when the option
// is absent or its first occurrence is the last word.
std::optional<std::string> option_value(Words words, std::string_view option);

// An unsigned decimal of up to 64 bits with an optional leading "+" (digits
// only); none for anything else. 0 is returned as it is: callers that need a
// page number refuse it.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// A page list such as "1,3,5-8,350-" as 0-based page indices, in the order
// written, repetitions kept; or the error text. A range without an end
// ("350-") runs to the last page, `last_page` (1-based); without a count it
// stands for its first page, so that the list can be checked before the
// document is read. A range that starts past the last page keeps its first
// page, which the command then refuses as missing.
std::expected<std::vector<std::uint64_t>, std::string> parse_page_list(
    std::string_view text, std::optional<std::uint64_t> last_page = std::nullopt);

// The refusal of a page past the end, in one shape for every command:
// "{command}: {option}: page {page} does not exist; the document has {count}
// pages" ("1 page"); `page` is 1-based. `context` goes before the count
// ("after the earlier options ").
Error missing_page(std::string_view command, std::string_view option, std::uint64_t page, std::uint64_t count,
                   std::string_view context = {});

// The bytes of a whole input file, shared.
using SharedInput = cos::SharedBuffer;

// The largest input file read, so that a device or pipe that never ends
// (such as /dev/zero) cannot take memory without bound.
inline constexpr std::uint64_t kMaxInputBytes = 4ull << 30;
inline constexpr std::string_view kInputTooLarge = "files larger than 4 GiB are not read";

// The input of `inputs` that `out` names: the same file, whatever path or
// hard link leads to it; none when `out` does not exist yet or is no input.
std::optional<std::string> input_named_by(const std::string& out, std::span<const std::string> inputs);

// Refuses an output that is one of the inputs, since a command never changes
// its input: "{command}: --out {out} is the input file {input}; choose
// another output".
Outcome refuse_output_over_input(std::string_view command, const std::string& out,
                                 std::span<const std::string> inputs);

// Refuses, before any work, an output file that cannot be written where it
// is named: a name that is a folder (an existing one, or one ending in "/"):
// "{command}: {option} {out} is a folder; name the file to write"; a folder
// that does not exist or is no folder: "{command}: {option} {out}: the
// folder {folder} does not exist" ("...: {folder} is not a folder"); and a
// folder that cannot be written, for want of the right or of a write bit
// (as every writer of the program judges it): "{command}: {option} {out}:
// the folder {folder} cannot be written". `folder` is the output's folder
// as the path names it ("." for a bare name). With `base`, a relative path
// lies beneath that folder (a command's --root).
Outcome refuse_unwritable_output(std::string_view command, std::string_view option, const std::string& out,
                                 const std::optional<std::string>& base = std::nullopt);

// The same for an output folder that the command creates with its missing
// parents: the folder, when it exists, or else the nearest of its parents
// that exists must be a folder that can be written: "{command}: {option}
// {dir}: {dir} is not a folder", "...: the folder {folder} cannot be
// written".
Outcome refuse_unwritable_output_dir(std::string_view command, std::string_view option,
                                     const std::string& dir,
                                     const std::optional<std::string>& base = std::nullopt);

// Reads the whole file; "{path}: {system error}" on failure, or
// "{path}: files larger than 4 GiB are not read".
std::expected<SharedInput, Error> read_input(const std::string& path);

// Replaces (or creates) the file atomically with the bytes, so that a
// failure never leaves a truncated file; "{path}: {error}" on failure.
Outcome write_output(const std::string& path, std::span<const std::uint8_t> bytes);

// The last component of the path without its last "." and what follows (a
// name whose only "." leads it stays whole); the whole text when the path has
// no file name. Invalid UTF-8 becomes U+FFFD.
std::string file_stem(std::string_view path);

// The White_Space characters of Unicode, and a text without them at either
// end.
using cos::is_white_space;
using cos::trim_white_space;

// The text after the last "." of the path's file name; none when the name
// has no "." other than a leading one, or when the path has no file name.
std::optional<std::string> file_extension(std::string_view path);

}  // namespace vexa::cli
