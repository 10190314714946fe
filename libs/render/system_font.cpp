/*
 * Looks for an installed CJK font file that serves one character ordering and answers its bytes,
 * face index and path. The search pairs the font folders with a fixed list of file names, loads
 * each candidate through a byte cache, and lets FreeType read the family names to choose a face.
 * Folders come from the environment, read once per process. The file cache and the map of finished
 * answers are shared between threads, each under its own mutex; the answers' mutex is taken first
 * and stays held while the cache locks its own.
 */
#include "render/system_font.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

#include "cos/utf8.hpp"

namespace vexa::render::system_font {
namespace {

// ---------------------------------------------------------------------------
// Path components

enum class ComponentKind : std::uint8_t { Root, Current, Parent, Normal };

// The text is filled for Normal components only, so comparing two roots, or two parents, comes
// down to comparing their kinds.
struct Component {
  ComponentKind kind;
  std::string_view text;
  friend bool operator==(const Component&, const Component&) = default;
};

// Splits a path into components: a leading "/" is the root, "." counts only
// as the first component of a relative path, empty components (repeated or
// trailing separators) are dropped.
class Components {
 public:
  explicit Components(std::string_view path) : rest_(path) {}

  // Hands out one component per call and nothing at the end. "/usr//share/./fonts/" gives the
  // root, "usr", "share" and "fonts"; "./a" gives the current folder and then "a".
  std::optional<Component> next() {
    if (first_ && !rest_.empty() && rest_.front() == '/') {
      first_ = false;
      skip_separators();
      return Component{ComponentKind::Root, {}};
    }
    while (!rest_.empty()) {
      // Without a further separator, find answers npos, and the minimum turns that into the length
      // of the rest: the last component.
      const std::size_t end = std::min(rest_.find('/'), rest_.size());
      const std::string_view part = rest_.substr(0, end);
      rest_.remove_prefix(end);
      skip_separators();
      // Read before the flag is cleared, because the "." test below needs to know whether this
      // part opened the path.
      const bool at_start = first_;
      first_ = false;
      if (part.empty()) continue;
      if (part == ".") {
        if (at_start) return Component{ComponentKind::Current, {}};
        continue;
      }
      // A ".." is reported rather than folded into the component before it: "a/../b" need not be
      // "b" when "a" is a symbolic link.
      if (part == "..") return Component{ComponentKind::Parent, {}};
      return Component{ComponentKind::Normal, part};
    }
    return std::nullopt;
  }

 private:
  void skip_separators() {
    while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
  }

  // A view into the caller's string, which must outlive the walk and the components handed out.
  std::string_view rest_;
  bool first_ = true;
};

// An absolute name replaces the folder, and an empty folder leaves the name as it is, hence
// relative. A separator is added only where the folder lacks one: "/x" and "/x/" with "f.ttc" both
// give "/x/f.ttc".
std::string join(std::string_view folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path(folder);
  if (!folder.empty() && folder.back() != '/') path += '/';
  path += name;
  return path;
}

// ---------------------------------------------------------------------------
// Naming table strings

// Mac OS Roman code points of the bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Platform and encoding numbers of the font's naming table. An encoding number has a meaning only
// together with its platform, so the value 1 can stand for Macintosh in one field and for Windows
// BMP text in the other.
constexpr FT_UShort kPlatformUnicode = 0;
constexpr FT_UShort kPlatformMacintosh = 1;
constexpr FT_UShort kPlatformWindows = 3;
constexpr FT_UShort kMacRomanEncoding = 0;
constexpr FT_UShort kWindowsUnicodeBmp = 1;
constexpr FT_UShort kWindowsUnicodeFull = 10;

// Converts a naming table record to UTF-8. An encoding that is not handled here gives an empty
// string, in which family_fits finds no word, so such a record cannot make a face match.
std::string decode_name(const FT_SfntName& record) {
  // The record's string has no terminating zero, so its length must be carried along; a null
  // pointer is paired with length 0.
  const std::string_view raw(reinterpret_cast<const char*>(record.string),
                             record.string ? record.string_len : 0);
  const bool utf16 = record.platform_id == kPlatformUnicode ||
                     (record.platform_id == kPlatformWindows && (record.encoding_id == kWindowsUnicodeBmp ||
                                                                 record.encoding_id == kWindowsUnicodeFull));
  if (utf16) return cos::utf16be_to_utf8(raw);
  if (record.platform_id == kPlatformMacintosh && record.encoding_id == kMacRomanEncoding) {
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
      // Plain char may be signed, and a negative value would index before the table. As an
      // unsigned byte, 0x80 reads entry 0 and 0xFF entry 127.
      const auto byte = static_cast<unsigned char>(c);
      cos::append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kMacRoman[byte - 0x80]});
    }
    return out;
  }
  return {};
}

// ---------------------------------------------------------------------------
// The CJK font files

constexpr std::uint8_t bit(Ordering o) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(o)); }
// One bit per ordering, so that a file's whole coverage fits in a byte and pick_face can test it
// with one AND.
constexpr std::uint8_t kJapan = bit(Ordering::Japan1);
constexpr std::uint8_t kKorea = bit(Ordering::Korea1);
constexpr std::uint8_t kChinese = bit(Ordering::GB1) | bit(Ordering::CNS1);
constexpr std::uint8_t kAll = kJapan | kKorea | kChinese;

// Package locations of Debian and its derivatives, Fedora and Arch, then the
// upstream file names as users drop them into a font folder.
constexpr std::array<CjkFontFile, 17> kSansFiles = {{
    {"opentype/noto/NotoSansCJK-Regular.ttc", kAll},
    {"google-noto-cjk/NotoSansCJK-Regular.ttc", kAll},
    {"noto-cjk/NotoSansCJK-Regular.ttc", kAll},
    {"NotoSansCJK-Regular.ttc", kAll},
    {"NotoSansCJKjp-Regular.otf", kJapan},
    {"NotoSansCJKsc-Regular.otf", bit(Ordering::GB1)},
    {"NotoSansCJKtc-Regular.otf", bit(Ordering::CNS1)},
    {"NotoSansCJKkr-Regular.otf", kKorea},
    {"opentype/ipaexfont-gothic/ipaexg.ttf", kJapan},
    {"opentype/ipafont-gothic/ipag.ttf", kJapan},
    {"truetype/takao-gothic/TakaoGothic.ttf", kJapan},
    {"truetype/nanum/NanumGothic.ttf", kKorea},
    {"truetype/unfonts-core/UnDotum.ttf", kKorea},
    {"truetype/wqy/wqy-microhei.ttc", kChinese},
    {"truetype/wqy/wqy-zenhei.ttc", kChinese},
    {"wqy-microhei/wqy-microhei.ttc", kChinese},
    {"wqy-zenhei/wqy-zenhei.ttc", kChinese},
}};

// The order is the order of preference within a folder, as cjk_font_files keeps it. The files for
// all orderings stand first, followed by those for a single region.
constexpr std::array<CjkFontFile, 14> kSerifFiles = {{
    {"opentype/noto/NotoSerifCJK-Regular.ttc", kAll},
    {"google-noto-cjk/NotoSerifCJK-Regular.ttc", kAll},
    {"noto-cjk/NotoSerifCJK-Regular.ttc", kAll},
    {"NotoSerifCJK-Regular.ttc", kAll},
    {"NotoSerifCJKjp-Regular.otf", kJapan},
    {"NotoSerifCJKsc-Regular.otf", bit(Ordering::GB1)},
    {"NotoSerifCJKtc-Regular.otf", bit(Ordering::CNS1)},
    {"NotoSerifCJKkr-Regular.otf", kKorea},
    {"opentype/ipaexfont-mincho/ipaexm.ttf", kJapan},
    {"opentype/ipafont-mincho/ipam.ttf", kJapan},
    {"truetype/takao-mincho/TakaoMincho.ttf", kJapan},
    {"truetype/nanum/NanumMyeongjo.ttf", kKorea},
    {"truetype/unfonts-core/UnBatang.ttf", kKorea},
    {"truetype/arphic/uming.ttc", kChinese},
}};

// Fonts that cover every ordering, tried when nothing closer is installed.
constexpr std::array<CjkFontFile, 4> kFallbackFiles = {{
    {"truetype/droid/DroidSansFallbackFull.ttf", kAll},
    {"google-droid-sans-fonts/DroidSansFallbackFull.ttf", kAll},
    {"DroidSansFallbackFull.ttf", kAll},
    {"DroidSansFallback.ttf", kAll},
}};

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects text that went through ascii_lower: capitals do not count. Bytes of non-ASCII characters
// do not count either, so they separate words in family_fits.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Unused slots hold empty strings. The reader must skip them, above all among the prefixes, since
// every word starts with the empty string.
struct OrderingMarks {
  // Words that name the ordering's region or script.
  std::array<std::string_view, 5> words;
  // Beginnings of family names of fonts made for the ordering.
  std::array<std::string_view, 4> prefixes;
};

// The local kJapan hides the bit mask of the same name inside this function. A value other than
// the first three cases answers the Korean marks, so callers have to refuse unknown orderings
// themselves.
const OrderingMarks& marks_of(Ordering ordering) {
  static const OrderingMarks kCns{{"tc", "tw", "cht", "traditional", ""}, {"", "", "", ""}};
  static const OrderingMarks kGb{{"sc", "cn", "gb", "chs", "simplified"}, {"wenquanyi", "wqy", "", ""}};
  static const OrderingMarks kJapan{{"jp", "ja", "japanese", "", ""}, {"ipa", "takao", "", ""}};
  static const OrderingMarks kKoreaMarks{{"kr", "ko", "korean", "", ""},
                                         {"nanum", "unbatang", "undotum", "baekmuk"}};
  switch (ordering) {
    case Ordering::CNS1:
      return kCns;
    case Ordering::GB1:
      return kGb;
    case Ordering::Japan1:
      return kJapan;
    case Ordering::Korea1:
      break;
  }
  return kKoreaMarks;
}

// ---------------------------------------------------------------------------
// Reading font files

struct Fd {
  // Negative means that there is nothing to close. The destructor covers the early returns of
  // read_font_file.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of a regular file of at most `limit` bytes, or nullptr. The file
// is opened without blocking so that a FIFO cannot stall the open, and its
// kind is checked on the open descriptor before anything is read.
FontBytes read_font_file(const std::string& path, std::uint64_t limit) {
  // c_str() ends at the first zero byte, so a path with one inside would open a different file
  // from the one the string names.
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Refuses an oversized file before memory is reserved for it. The limit passed by
  // FontFileCache::load also reflects the room left in the cache, so the same file may pass early
  // and be refused later.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return nullptr;
  auto data = std::make_shared<std::vector<std::uint8_t>>();
  // The size only saves reallocations; the loop below reads until end of file, whatever fstat
  // said. An empty file gives an empty vector, not nullptr, and is turned down later when FreeType
  // cannot open it.
  data->reserve(static_cast<std::size_t>(st.st_size));
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal arrived before any byte was read; the read is simply repeated.
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (got == 0) break;
    // The file may have grown since fstat.
    if (data->size() + static_cast<std::size_t>(got) > limit) return nullptr;
    data->insert(data->end(), buffer.begin(), buffer.begin() + got);
  }
  return data;
}

// ---------------------------------------------------------------------------
// FreeType handles

struct Library {
  // Null when FreeType could not be started, which the user of this type has to check. Copying is
  // deleted because two owners would release the same handle.
  FT_Library handle = nullptr;
  Library() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~Library() {
    if (handle) FT_Done_FreeType(handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

struct Face {
  FT_Face handle = nullptr;
  // FreeType reads from the given memory without copying it, so the bytes must outlive this
  // object, and so must the library. In pick_face the faces are locals, destroyed before either
  // goes away.
  Face(FT_Library library, const std::vector<std::uint8_t>& bytes, FT_Long index) {
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &handle) != 0) {
      handle = nullptr;
    }
  }
  ~Face() {
    if (handle) FT_Done_Face(handle);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

// Tries the typographic family names before the plain ones. One fitting string is enough, whatever
// language or platform its record is for.
bool face_fits(FT_Face face, Ordering ordering) {
  for (const std::uint16_t id : {kTypographicFamilyNameId, kFamilyNameId}) {
    for (const std::string& family : collect_name_strings(face, id)) {
      if (family_fits(family, ordering)) return true;
    }
  }
  return false;
}

// The face of the file to answer: the first whose family fits the ordering,
// else face 0 when the file is known to serve the ordering; nothing when the
// file is no font FreeType can open or serves another ordering.
std::optional<int> pick_face(FT_Library library, const std::vector<std::uint8_t>& bytes, Ordering ordering,
                             std::uint8_t file_orderings) {
  const Face first(library, bytes, 0);
  if (!first.handle) return std::nullopt;
  if (face_fits(first.handle, ordering)) return 0;
  // Bounds the work for a file that claims a huge number of faces. Face 0 was tested above, so the
  // loop starts at 1.
  const FT_Long faces = std::min(first.handle->num_faces, kMaxFacesExamined);
  for (FT_Long index = 1; index < faces; ++index) {
    const Face face(library, bytes, index);
    // A face that fails to open is passed over, not treated as a failure of the file. With
    // families ending in "JP", "KR" and "SC" at indexes 0 to 2, Korea1 is answered with 1.
    if (face.handle && face_fits(face.handle, ordering)) return static_cast<int>(index);
  }
  // No examined name carried a mark, so the mask from the file lists decides. A family "WenQuanYi
  // Micro Hei" has marks for GB1 only, yet its kChinese mask lets CNS1 have face 0; Japan1 gets
  // nothing and the search moves on.
  if (file_orderings & bit(ordering)) return 0;
  return std::nullopt;
}

// Keeps an unset variable apart from an empty one. The view points into the environment itself, so
// it should be used up before anything changes the variable.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

// ---------------------------------------------------------------------------

bool same_path(std::string_view looked_up, std::string_view key) {
  // Identical strings need no splitting; the walk below serves spellings such as "/a//b/" and
  // "/a/b".
  if (looked_up == key) return true;
  Components a(looked_up);
  Components b(key);
  for (;;) {
    const auto x = a.next();
    const auto y = b.next();
    // Both paths have to end together: "/a/b" against "/a/b/c" stops here with one component left
    // over and is unequal.
    if (!x || !y) return !x && !y;
    if (*x != *y) return false;
  }
}

CandidatePaths::CandidatePaths(std::vector<std::string> folders, std::vector<std::string> names)
    : folders_(std::move(folders)), names_(std::move(names)) {}

// Goes through all names in one folder before turning to the next: folders A, B and names x, y
// give A/x, A/y, B/x, B/y. Folder order therefore outweighs name order. Once exhausted, it keeps
// answering nothing.
std::optional<std::string> CandidatePaths::next() {
  while (folder_ < folders_.size()) {
    if (name_ < names_.size()) {
      // name_ already points at the following name after this, so the index of the path being
      // returned is kept separately for the caller.
      last_name_ = name_++;
      return join(folders_[folder_], names_[last_name_]);
    }
    name_ = 0;
    ++folder_;
  }
  return std::nullopt;
}

// A null face counts as having no records, so next() ends at once without touching it.
NameStrings::NameStrings(FT_Face face, std::uint16_t name_id)
    : face_(face), name_id_(name_id), count_(face ? FT_Get_Sfnt_Name_Count(face) : 0) {}

std::optional<std::string> NameStrings::next() {
  while (position_ < count_) {
    FT_SfntName record{};
    const FT_Error error = FT_Get_Sfnt_Name(face_, position_++, &record);
    if (error != 0) {
      // Moving to the end makes the failure final: later calls answer nothing too instead of
      // resuming behind the bad record.
      position_ = count_;
      return std::nullopt;
    }
    if (record.name_id != name_id_) continue;
    // A matching record that cannot be decoded comes back as an empty string, which does not end
    // the iteration; only nullopt does.
    return decode_name(record);
  }
  return std::nullopt;
}

// One string per matching record in table order, so a family recorded for several platforms or
// languages appears repeatedly.
std::vector<std::string> collect_name_strings(FT_Face face, std::uint16_t name_id) {
  std::vector<std::string> strings;
  NameStrings names(face, name_id);
  while (auto s = names.next()) strings.push_back(std::move(*s));
  return strings;
}

// System-wide folders come first and so win over the user's own. A home of "/home/u" adds
// "/home/u/.local/share/fonts" and "/home/u/.fonts"; one that is unset, empty or not valid UTF-8
// adds nothing.
std::vector<std::string> system_font_dirs(std::optional<std::string_view> home) {
  std::vector<std::string> dirs = {"/usr/share/fonts", "/usr/local/share/fonts"};
  // An empty HOME would make the folders relative to the working directory.
  if (home && !home->empty() && cos::is_valid_utf8(*home)) {
    dirs.push_back(join(*home, ".local/share/fonts"));
    dirs.push_back(join(*home, ".fonts"));
  }
  return dirs;
}

std::vector<std::string> system_font_dirs() { return system_font_dirs(env("HOME")); }

SearchFolders search_folders(std::optional<std::string_view> vexa_system_fonts,
                             std::optional<std::string_view> home) {
  SearchFolders result;
  // Only the exact value "0" switches the search off; an unset variable does not compare equal,
  // and "0:/x" is read as a folder list.
  if (vexa_system_fonts == "0") {
    result.enabled = false;
    return result;
  }
  if (vexa_system_fonts) {
    std::string_view rest = *vexa_system_fonts;
    // The cap counts the folders kept, not the entries read. "/a::/b" gives "/a" and "/b", ahead
    // of the standard folders appended below.
    while (result.folders.size() < kMaxExtraFontFolders) {
      const std::size_t end = std::min(rest.find(':'), rest.size());
      // An empty entry would make the candidates relative to the working
      // directory.
      if (end > 0) result.folders.emplace_back(rest.substr(0, end));
      // The last entry has no colon behind it, so this must come before the removal of end + 1
      // characters, which would go past the end of the view.
      if (end == rest.size()) break;
      rest.remove_prefix(end + 1);
    }
  }
  for (std::string& dir : system_font_dirs(home)) result.folders.push_back(std::move(dir));
  return result;
}

// Initialised on the first call, once even with several threads; later changes to either variable
// have no effect on the running process.
const SearchFolders& process_search_folders() {
  static const SearchFolders folders = search_folders(env("VEXA_SYSTEM_FONTS"), env("HOME"));
  return folders;
}

// The style is a preference, not a filter: files of the other style follow, and the catch-all
// fonts come last. Since folders are searched one after another, a sans file in an earlier folder
// still beats a serif file in a later one.
std::vector<CjkFontFile> cjk_font_files(bool serif) {
  std::vector<CjkFontFile> files;
  const auto add = [&](const auto& list) { files.insert(files.end(), list.begin(), list.end()); };
  if (serif) {
    add(kSerifFiles);
    add(kSansFiles);
  } else {
    add(kSansFiles);
    add(kSerifFiles);
  }
  add(kFallbackFiles);
  return files;
}

// Compares whole words, so that short marks do not match inside longer names. "Noto Sans CJK JP"
// splits into "noto", "sans", "cjk" and "jp", and the last fits Japan1. "NanumGothic" is the
// single word "nanumgothic" and fits Korea1 through its prefix.
bool family_fits(std::string_view family, Ordering ordering) {
  const std::string lower = ascii_lower(family);
  const OrderingMarks& marks = marks_of(ordering);
  std::string_view rest = lower;
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && !is_alnum(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && is_alnum(rest[end])) ++end;
    const std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    // Happens when only separators were left at the end; the rest is then empty and the loop
    // finishes.
    if (word.empty()) continue;
    // A catch-all font such as "Droid Sans Fallback" serves every ordering.
    if (word == "fallback") return true;
    for (const std::string_view mark : marks.words) {
      if (!mark.empty() && word == mark) return true;
    }
    for (const std::string_view prefix : marks.prefixes) {
      if (!prefix.empty() && word.starts_with(prefix)) return true;
    }
  }
  return false;
}

std::size_t FontFileCache::KeyHash::operator()(const std::string& path) const {
  // Hashes the components, so that paths equal under same_path hash alike.
  std::size_t hash = 0;
  Components components(path);
  while (const auto c = components.next()) {
    // The kind is mixed in because root, current and parent components all have empty text and
    // would otherwise hash alike.
    const std::size_t part =
        std::hash<std::string_view>{}(c->text) ^ (static_cast<std::size_t>(c->kind) * 0x9e3779b97f4a7c15ull);
    // The multiplication makes the position count, so "a/b" and "b/a" generally get different
    // hashes.
    hash = hash * 31 + part;
  }
  return hash;
}

FontBytes FontFileCache::load(const std::string& path) {
  // Held during the read as well, so threads asking for the same path at once cause a single read;
  // the others then find the entry.
  const std::lock_guard lock(mutex_);
  // The stored value may be nullptr, a remembered failure: a file that was missing at the first
  // request is not looked for again.
  if (const auto it = files_.find(path); it != files_.end()) return it->second;
  // Cannot wrap below zero: a file is accepted only if it fits the room left, so the total stays
  // within the maximum.
  const std::uint64_t room = kMaxCachedFontBytes - cached_bytes_;
  FontBytes bytes = read_font_file(path, std::min(kMaxFontFileBytes, room));
  if (bytes) cached_bytes_ += bytes->size();
  files_.emplace(path, bytes);
  return bytes;
}

// Counts the paths tried, including those whose load failed.
std::size_t FontFileCache::size() const {
  const std::lock_guard lock(mutex_);
  return files_.size();
}

FontFileCache& FontFileCache::process() {
  static FontFileCache cache;
  return cache;
}

std::optional<FontFace> find_cjk_face(std::uint8_t fallback_flag, Ordering ordering, bool serif,
                                      const SearchFolders& folders, FontFileCache& cache) {
  if (fallback_flag != 1 || !folders.enabled) return std::nullopt;
  if (ordering > Ordering::Korea1) return std::nullopt;  // no such ordering
  const std::vector<CjkFontFile> files = cjk_font_files(serif);
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const CjkFontFile& file : files) names.emplace_back(file.name);

  // Created when the first candidate has loaded, so a system without these fonts does not start
  // FreeType. It is released on return, which is fine because the answer holds bytes and an index,
  // not a FreeType handle.
  std::optional<Library> library;
  CandidatePaths paths(folders.folders, std::move(names));
  while (auto path = paths.next()) {
    FontBytes bytes = cache.load(*path);
    // Missing, unreadable and oversized files all look the same here, and the next candidate is
    // tried.
    if (!bytes) continue;
    if (!library) library.emplace();
    // Without FreeType no candidate can be examined, so going on would be pointless.
    if (!library->handle) return std::nullopt;
    // The names were built from the files in the same order, which is what lets the name's index
    // find the file's orderings. Sorting or filtering one list alone would pair a file with the
    // wrong mask.
    if (auto index = pick_face(library->handle, *bytes, ordering, files[paths.name_index()].orderings)) {
      return FontFace{std::move(bytes), *index, std::move(*path)};
    }
  }
  return std::nullopt;
}

std::optional<FontFace> find_cjk_face(std::uint8_t fallback_flag, Ordering ordering, bool serif) {
  // Tested before the cached answers, whose key has no flag: what is stored there was searched
  // with flag 1.
  if (fallback_flag != 1) return std::nullopt;
  const SearchFolders& folders = process_search_folders();
  if (!folders.enabled) return std::nullopt;
  // Each (ordering, style) is searched once per process; the answer,
  // including "none", is kept.
  static std::mutex mutex;
  static std::map<std::pair<Ordering, bool>, std::optional<FontFace>> answers;
  // Held for the whole search, so a second thread waits for the answer instead of repeating the
  // file reads.
  const std::lock_guard lock(mutex);
  const auto key = std::make_pair(ordering, serif);
  if (const auto it = answers.find(key); it != answers.end()) return it->second;
  auto face = find_cjk_face(fallback_flag, ordering, serif, folders, FontFileCache::process());
  answers.emplace(key, face);
  return face;
}

}  // namespace vexa::render::system_font
