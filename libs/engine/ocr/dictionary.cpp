/*
 * Keeps the user's per-language word lists and corrections as text files and turns them into
 * lookup structures. Text goes through one line splitter and is trimmed and lower-cased before it
 * is compared or stored, so the updating and loading functions agree on what a word is. The update
 * functions work on text in memory; update_corrections adds the reading and the replacing of the
 * file around corrections_updated. load_user_fixes reads a language's three files into a
 * UserFixes, whose DeletionIndex finds dictionary words by the hash of a deletion variant. Word
 * lists are strict, where one bad line refuses the whole text, while corrections skip lines they
 * can't use.
 */
#include "engine/ocr/dictionary.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <system_error>

#include "engine/ocr/word_text.hpp"

namespace vexa::engine::ocr {

namespace {

constexpr std::string_view kBadWordMessage =
    "dictionary words must be nonempty single lines of at most 1024 bytes";
constexpr std::string_view kLongWordMessage = "normalized dictionary words must be at most 1024 bytes";
constexpr std::string_view kDictionaryBytesMessage = "OCR dictionary exceeds 4 MiB";
constexpr std::string_view kDictionaryWordsMessage = "OCR dictionary exceeds 65536 words";
constexpr std::string_view kLanguageMessage = "invalid OCR dictionary language";

using CorrectionMap = std::map<std::string, std::string, std::less<>>;

// The value of an environment variable that is set and not empty; a value
// that is not UTF-8 is taken as empty text.
std::optional<std::string> dictionary_env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) text.clear();
  return text;
}

// Calls visit(line) for each line of a text: lines end at a line feed, a
// carriage return before it belongs to the line ending; the text after the
// last line feed is a last line. visit returns false to stop.
template <class Visit>
void dictionary_for_each_line(std::string_view text, Visit&& visit) {
  // For "a\r\nb" the first line feed is at 2, the line "a\r" loses its carriage return, and the
  // second line starts at 3. A text that ends in a line feed gets no extra empty line, and an
  // empty text gets no visit at all. Without a line feed after it, a carriage return stays in the
  // line.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, stop - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

bool dictionary_has_control(std::u32string_view chars) {
  return std::any_of(chars.begin(), chars.end(),
                     [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
}

// A correction's word: trimmed and lower-cased.
std::string dictionary_correction_word(std::string_view side) { return lower_case(trim_white_space(side)); }

// 3 to 32 characters, each alphabetic.
bool dictionary_correction_word_ok(std::string_view word) {
  // The length counts characters, not bytes, so accented words get the same limits as plain ones.
  // Text that is not UTF-8 is refused.
  const std::optional<std::u32string> chars = decode_utf8(word);
  if (!chars || chars->size() < kCorrectionMinChars || chars->size() > kCorrectionMaxChars) return false;
  return std::all_of(chars->begin(), chars->end(), is_alphabetic);
}

// The lenient reading of a corrections text: a later line with the same from
// word replaces the earlier one; reading stops once one entry more than a
// file may hold has been gathered.
CorrectionMap dictionary_read_corrections(std::string_view text) {
  CorrectionMap entries;
  dictionary_for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = trim_white_space(raw);
    if (line.empty() || line.starts_with('#')) return true;
    // Splits at the first arrow, so "teh -> the" maps teh to the, while in "teh->the->tea" the
    // right side becomes "the->tea" and the line is skipped, as a hyphen is not a letter. The
    // sides are compared after lower-casing, so "The -> the" is skipped as well.
    const std::size_t arrow = line.find("->");
    if (arrow == std::string_view::npos) return true;
    std::string from = dictionary_correction_word(line.substr(0, arrow));
    std::string to = dictionary_correction_word(line.substr(arrow + 2));
    if (from == to || !dictionary_correction_word_ok(from) || !dictionary_correction_word_ok(to)) return true;
    entries.insert_or_assign(std::move(from), std::move(to));
    return entries.size() <= kMaxCorrections;
  });
  return entries;
}

// Takes over the descriptor: it is closed whether or not the read succeeds, so callers must not
// use it afterwards.
std::optional<std::string> read_prefix_fd(int fd, std::size_t limit);

// At most limit bytes of a file, or none when it cannot be opened or read
// (a folder in its place included).
std::optional<std::string> dictionary_read_prefix(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return read_prefix_fd(fd, limit);
}

// The file `name` of the open folder `folder_fd` (a link there is not
// followed), or with no folder descriptor (-1) the file at folder / name.
std::optional<std::string> word_file_prefix(const std::filesystem::path& folder, int folder_fd,
                                            const std::string& name, std::size_t limit) {
  if (folder_fd < 0) return dictionary_read_prefix(folder / name, limit);
  // O_NONBLOCK keeps the open from waiting when the name is a pipe with no writer, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The folder descriptor is only borrowed and
  // stays open.
  const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return read_prefix_fd(fd, limit);
}

// Reads at most `limit` bytes of the open file and closes it.
std::optional<std::string> read_prefix_fd(int fd, std::size_t limit) {
  std::string bytes;
  bool failed = false;
  while (bytes.size() < limit) {
    const std::size_t old = bytes.size();
    // Grows by at most 65,536 bytes a round and never past the limit. After each read the string
    // is cut back to the bytes that arrived, so its size is always the count read so far.
    bytes.resize(std::min(limit, old + 65'536));
    const ssize_t got = ::read(fd, bytes.data() + old, bytes.size() - old);
    if (got < 0 && errno == EINTR) {
      bytes.resize(old);
      continue;
    }
    // 0 is the end of the file and keeps what was read; a negative result drops it all, so a
    // partly read file is never returned as text.
    if (got <= 0) {
      bytes.resize(old);
      failed = got < 0;
      break;
    }
    bytes.resize(old + static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return bytes;
}

std::string dictionary_os_error(int error) { return std::system_category().message(error); }

// Writes the text to path + ".tmp" and renames that over path.
std::expected<void, std::string> dictionary_save_atomically(const std::filesystem::path& path,
                                                            std::string_view text) {
  // The temporary file is in the same folder, and so normally on the same file system, which
  // rename needs. Readers see either the old file or the complete new one, and a failure before
  // the rename leaves path as it was.
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(dictionary_os_error(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(dictionary_os_error(error));
    }
    done += static_cast<std::size_t>(wrote);
  }
  // The data reaches the disk before the rename makes it the file.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(dictionary_os_error(error));
  }
  // Some file systems report a failed write only at close, so this result is checked before the
  // rename.
  if (::close(fd) != 0) return std::unexpected(dictionary_os_error(errno));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(dictionary_os_error(errno));
  return {};
}

}  // namespace

// A variable that is unset or empty falls through to the next choice. With only HOME set to
// /home/u the base is /home/u/.local/share; the slash is added only when HOME does not end in one.
// Nothing is created here.
std::filesystem::path dictionary_dir() {
  std::filesystem::path base;
  if (const std::optional<std::string> data = dictionary_env_value("XDG_DATA_HOME")) {
    base = *data;
  } else if (const std::optional<std::string> home = dictionary_env_value("HOME")) {
    std::string text = *home;
    if (!text.ends_with('/')) text += '/';
    base = text + ".local/share";
  } else {
    base = ".local/share";
  }
  return base / "scrivane/dictionary";
}

// The language becomes part of file names, and letters and hyphens leave no way to write a path
// separator or a dot. "zh-Hant" passes; "en_US" and "es-419" do not. Case is kept.
bool valid_dictionary_language(std::string_view language) {
  if (language.empty() || language.size() > 32) return false;
  return std::all_of(language.begin(), language.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; });
}

std::expected<std::string, std::string> normalize_word(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // The length is tested on the trimmed bytes, before any decoding, so surrounding white space
  // does not count towards it.
  if (trimmed.empty() || trimmed.size() > kMaxWordBytes) return std::unexpected(std::string(kBadWordMessage));
  // Text that is not UTF-8 is no word either.
  const std::optional<std::u32string> chars = decode_utf8(trimmed);
  // White space at the ends is already gone, so this concerns controls inside the word: "a\tb" is
  // refused.
  if (!chars || dictionary_has_control(*chars)) return std::unexpected(std::string(kBadWordMessage));
  std::string lower = lower_case(trimmed);
  // Lower case can need more bytes than upper case: U+023A takes 2 bytes in UTF-8 and its lower
  // case U+2C65 takes 3. A word that passed the first test is therefore measured again.
  if (lower.size() > kMaxWordBytes) return std::unexpected(std::string(kLongWordMessage));
  return lower;
}

// Blank lines are skipped and repeated words collapse, so the word limit counts distinct
// normalized words: "Cat", " cat" and "cat" are one. The set also gives the sorted order that
// dictionary_update writes.
std::expected<std::set<std::string>, std::string> dictionary_words(std::string_view text) {
  if (text.size() > kWordFileMaxBytes) return std::unexpected(std::string(kDictionaryBytesMessage));
  std::set<std::string> words;
  std::string failure;
  dictionary_for_each_line(text, [&](std::string_view line) {
    if (trim_white_space(line).empty()) return true;
    std::expected<std::string, std::string> word = normalize_word(line);
    if (!word) {
      failure = std::move(word.error());
      return false;
    }
    words.insert(std::move(*word));
    if (words.size() > kWordFileMaxWords) {
      failure = kDictionaryWordsMessage;
      return false;
    }
    return true;
  });
  // An empty failure text means success, so each way of stopping early has to set a nonempty
  // message.
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return words;
}

// Works on text only and returns the whole new file, or an error and nothing partial. One invalid
// entry in either list refuses the update, even when it asks for a removal. The two lists are
// limited by their raw length, before duplicates collapse.
std::expected<std::string, std::string> dictionary_update(std::string_view text,
                                                          std::span<const std::string> add,
                                                          std::span<const std::string> remove) {
  if (add.size() > kWordFileMaxWords || remove.size() > kWordFileMaxWords) {
    return std::unexpected(std::string(kDictionaryWordsMessage));
  }
  std::expected<std::set<std::string>, std::string> words = dictionary_words(text);
  if (!words) return std::unexpected(std::move(words.error()));
  for (const std::string& entry : remove) {
    std::expected<std::string, std::string> word = normalize_word(entry);
    if (!word) return std::unexpected(std::move(word.error()));
    words->erase(*word);
  }
  // Additions follow removals, so a word in both lists ends up in the dictionary.
  for (const std::string& entry : add) {
    std::expected<std::string, std::string> word = normalize_word(entry);
    if (!word) return std::unexpected(std::move(word.error()));
    words->insert(std::move(*word));
    if (words->size() > kWordFileMaxWords) return std::unexpected(std::string(kDictionaryWordsMessage));
  }
  std::string out;
  for (const std::string& word : *words) {
    // The 1 is the line feed: "cat" takes 4 bytes. Testing before appending keeps the output
    // within the size that dictionary_words accepts when it reads the file back.
    if (out.size() + word.size() + 1 > kWordFileMaxBytes) {
      return std::unexpected(std::string(kDictionaryBytesMessage));
    }
    out += word;
    out += '\n';
  }
  return out;
}

std::expected<std::filesystem::path, std::string> fix_file_name(const std::filesystem::path& folder,
                                                                std::string_view language) {
  if (!valid_dictionary_language(language)) return std::unexpected(std::string(kLanguageMessage));
  return folder / fmt::format("ocr-fixes-{}.txt", language);
}

std::vector<Correction> parse_corrections(std::string_view text) {
  CorrectionMap entries = dictionary_read_corrections(text);
  std::vector<Correction> out;
  out.reserve(entries.size());
  // The map's keys are constant, so from is copied while to can be moved. The result is ordered by
  // from.
  for (auto& [from, to] : entries) out.emplace_back(from, std::move(to));
  return out;
}

// Three results are possible: an error, an empty optional when nothing has to be written, and the
// full new text. Old text that is not UTF-8 counts as having no entries.
std::expected<std::optional<std::string>, std::string> corrections_updated(std::string old_text,
                                                                          std::span<const Correction> add,
                                                                          std::span<const std::string> remove) {
  if (old_text.size() > kWordFileMaxBytes) return std::unexpected(std::string(kFixesTooLarge));
  if (!is_valid_utf8(old_text)) old_text.clear();

  const CorrectionMap old_entries = dictionary_read_corrections(old_text);
  CorrectionMap entries = old_entries;
  // Words to remove are normalized but not checked; one that could not be an entry just matches
  // nothing. Because additions come later, removing and adding the same word replaces its
  // correction.
  for (const std::string& from : remove) entries.erase(dictionary_correction_word(from));
  for (const auto& [from_text, to_text] : add) {
    std::string from = dictionary_correction_word(from_text);
    std::string to = dictionary_correction_word(to_text);
    if (from == to || !dictionary_correction_word_ok(from) || !dictionary_correction_word_ok(to)) {
      return std::unexpected(fmt::format(
          "a correction needs two different alphabetic words of 3 to 32 letters: \"{} -> {}\"", from, to));
    }
    entries.insert_or_assign(std::move(from), std::move(to));
  }
  // Tested once, after all changes, so additions that are balanced by removals are accepted in a
  // full file.
  if (entries.size() > kMaxCorrections) return std::unexpected(std::string(kTooManyCorrections));

  std::string text;
  for (const auto& [from, to] : entries) {
    text += from;
    text += " -> ";
    text += to;
    text += '\n';
  }
  // Both limits are applied before the comparison with the old entries, so an update that changes
  // nothing can still be refused.
  if (text.size() > kWordFileMaxBytes) return std::unexpected(std::string(kFixesTooLarge));
  // The same entries: the file, its comments and layout stay as they are.
  if (entries == old_entries) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

std::expected<void, std::string> update_corrections(const std::filesystem::path& folder,
                                                    std::string_view language,
                                                    std::span<const Correction> add,
                                                    std::span<const std::string> remove) {
  std::expected<std::filesystem::path, std::string> path = fix_file_name(folder, language);
  if (!path) return std::unexpected(std::move(path.error()));
  // A file that cannot be read, or is not UTF-8 text, counts as empty.
  auto text = corrections_updated(dictionary_read_prefix(*path, kWordFileMaxBytes + 1).value_or(std::string()),
                                  add, remove);
  if (!text) return std::unexpected(std::move(text.error()));
  // Success without a write; the folder is not created either.
  if (!*text) return {};
  // An empty folder stands for the current directory, which needs no creating. A folder that
  // exists already is no error.
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error.message());
  }
  return dictionary_save_atomically(*path, **text);
}

// Reads one byte more than a file may have, so that dictionary_words sees an overlong file as too
// long instead of taking a cut one as complete. An unreadable file, text that is not UTF-8 and a
// list with a bad line all give none, while an empty file gives an empty set.
std::optional<std::unordered_set<std::string>> load_word_file(const std::filesystem::path& folder,
                                                              std::string_view name, int folder_fd) {
  const std::optional<std::string> text = word_file_prefix(folder, folder_fd, std::string(name), kWordFileMaxBytes + 1);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::expected<std::set<std::string>, std::string> words = dictionary_words(*text);
  if (!words) return std::nullopt;
  // Elements of a std::set are constant, so each node is extracted to move its string out instead
  // of copying it.
  std::unordered_set<std::string> out;
  out.reserve(words->size());
  while (!words->empty()) out.insert(std::move(words->extract(words->begin()).value()));
  return out;
}

// Entries hold a hash and a view of the word, not the variant's text. The words' storage must
// therefore outlive the index, and words whose variants merely share a hash are filed together, so
// a hit is a candidate to be confirmed.
DeletionIndex DeletionIndex::build(std::span<const std::string_view> words, std::size_t max_chars) {
  DeletionIndex index;
  const std::hash<std::string_view> hash;
  for (const std::string_view word : words) {
    // The offsets number one more than the characters, hence the 1. Words over the limit are left
    // out, so a lookup can't find them through this index.
    if (utf8_char_offsets(word).size() - 1 > max_chars) continue;
    for_each_deletion_variant(word, [&](std::string_view variant) {
      index.entries_.push_back({hash(variant), word});
    });
  }
  // A word filed twice under one variant is filed once.
  std::sort(index.entries_.begin(), index.entries_.end(), [](const Entry& a, const Entry& b) {
    // Ordering by hash first is what range() searches by. The address then brings entries for the
    // same word together, which std::unique needs, as it removes only neighbours.
    return a.hash != b.hash ? a.hash < b.hash : a.word.data() < b.word.data();
  });
  index.entries_.erase(std::unique(index.entries_.begin(), index.entries_.end(),
                                   [](const Entry& a, const Entry& b) {
                                     return a.hash == b.hash && a.word.data() == b.word.data();
                                   }),
                       index.entries_.end());
  index.entries_.shrink_to_fit();
  return index;
}

// The pair is a half-open range, with equal pointers when nothing matches. The variant has to be
// hashed with the same function as in build(), and the pointers last only as long as the index and
// its entries stay unchanged.
std::pair<const DeletionIndex::Entry*, const DeletionIndex::Entry*> DeletionIndex::range(
    std::string_view variant) const {
  const std::uint64_t key = std::hash<std::string_view>()(variant);
  const auto [begin, end] = std::equal_range(entries_.begin(), entries_.end(), Entry{key, {}},
                                             [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  return {entries_.data() + (begin - entries_.begin()), entries_.data() + (end - entries_.begin())};
}

UserFixes::UserFixes() : index_(std::make_unique<LazyDeletionIndex>()) {}

UserFixes::UserFixes(std::unordered_set<std::string> dictionary, std::unordered_set<std::string> ignored,
                     std::unordered_map<std::string, std::string> corrections)
    : dictionary_(std::move(dictionary)),
      ignored_(std::move(ignored)),
      corrections_(std::move(corrections)),
      index_(std::make_unique<LazyDeletionIndex>()) {
  // Collects the distinct characters of the dictionary in sorted order: "cab" and "bad" give a, b,
  // c, d. It reads the member dictionary_, because the parameter of similar name has been moved
  // from. Words that are not UTF-8 add nothing.
  std::u32string chars;
  for (const std::string& word : dictionary_) {
    if (std::optional<std::u32string> decoded = decode_utf8(word)) chars += *decoded;
  }
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  alphabet_.assign(chars.begin(), chars.end());
}

const DeletionIndex& UserFixes::deletion_index() const {
  // The index refers to the strings in dictionary_ by view, so that set must not change once the
  // index is built. Its strings sit in nodes of their own, which keep their addresses even when
  // the set is moved.
  return index_->get([this] {
    std::vector<std::string_view> words(dictionary_.begin(), dictionary_.end());
    return DeletionIndex::build(words, kIndexedMaxChars);
  });
}

std::optional<UserFixes> load_user_fixes(const std::filesystem::path& folder, std::string_view language,
                                         int folder_fd) {
  if (!valid_dictionary_language(language)) return std::nullopt;
  std::optional<std::unordered_set<std::string>> dictionary =
      load_word_file(folder, fmt::format("ocr-dictionary-{}.txt", language), folder_fd);
  // An ignored list that can't be loaded counts as empty, but a dictionary that can't be loaded
  // stays distinct from an empty one for the test at the end.
  std::unordered_set<std::string> ignored =
      load_word_file(folder, fmt::format("ocr-ignored-{}.txt", language), folder_fd)
          .value_or(std::unordered_set<std::string>());
  std::unordered_map<std::string, std::string> corrections;
  // No size test of its own here: a longer file is read as far as the limit.
  const std::optional<std::string> fixes =
      word_file_prefix(folder, folder_fd, fmt::format("ocr-fixes-{}.txt", language), kWordFileMaxBytes + 1);
  if (fixes && is_valid_utf8(*fixes)) {
    for (auto& [from, to] : dictionary_read_corrections(*fixes)) corrections.emplace(from, std::move(to));
  }
  // An empty dictionary file on its own still gives a UserFixes, with nothing in it. None is
  // returned only when the dictionary is missing or refused and the other two files yield no
  // entries.
  if (!dictionary && ignored.empty() && corrections.empty()) return std::nullopt;
  return UserFixes(std::move(dictionary).value_or(std::unordered_set<std::string>()), std::move(ignored),
                   std::move(corrections));
}

}  // namespace vexa::engine::ocr
