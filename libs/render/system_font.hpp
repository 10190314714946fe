// The system-font lookup: finds an installed CJK font for text whose font the
// document does not embed, so that it is drawn in real glyphs instead of
// boxes.
//
// The search walks the candidate files (search folders × a fixed list of
// well-known CJK font files), loads them through a process-wide cache and
// answers the first one whose family name or file fits the wanted ordering.
// It runs only when the caller's fallback flag is 1 and the environment
// allows it (VEXA_SYSTEM_FONTS is not "0").
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexa::render::system_font {

// True when the two paths name the same path: equal bytes, or equal
// component sequences (root, "." at the start and ".." compared by kind,
// other components by bytes; repeated separators, a trailing separator and
// "." anywhere but at the start do not count). Letter case counts.
bool same_path(std::string_view looked_up, std::string_view key);

// Each search folder in order joined with each relative name in order: a "/"
// goes between them unless the folder is empty or already ends with "/"; a
// name starting with "/" replaces the folder.
class CandidatePaths {
 public:
  CandidatePaths(std::vector<std::string> folders, std::vector<std::string> names);
  // The next path, or nothing at the end.
  std::optional<std::string> next();
  // The position in the name list of the path next() returned last.
  std::size_t name_index() const { return last_name_; }

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> names_;
  std::size_t folder_ = 0;
  std::size_t name_ = 0;
  std::size_t last_name_ = 0;
};

// Name ids of a font's naming table used by the lookup.
inline constexpr std::uint16_t kFamilyNameId = 1;
inline constexpr std::uint16_t kTypographicFamilyNameId = 16;

// The strings of one name id in a font's naming table, in table order,
// decoded to UTF-8: UTF-16BE for the Unicode platform (0) and for Windows
// Unicode encodings (platform 3, encodings 1 and 10), Mac Roman for
// Macintosh Roman (platform 1, encoding 0), the empty string for any other
// encoding. A record that cannot be read ends the iteration. The face is
// borrowed and must outlive the iterator.
class NameStrings {
 public:
  NameStrings(FT_Face face, std::uint16_t name_id);
  std::optional<std::string> next();

 private:
  FT_Face face_;
  std::uint16_t name_id_;
  FT_UInt count_ = 0;
  FT_UInt position_ = 0;
};

// All strings NameStrings yields before it first yields nothing.
std::vector<std::string> collect_name_strings(FT_Face face, std::uint16_t name_id);

// The system font folders: "/usr/share/fonts", "/usr/local/share/fonts",
// then "$HOME/.local/share/fonts" and "$HOME/.fonts" when HOME is set, not
// empty and valid UTF-8. The folders need not exist.
std::vector<std::string> system_font_dirs();
std::vector<std::string> system_font_dirs(std::optional<std::string_view> home);

// Where the CJK fallback search looks.
struct SearchFolders {
  // False when VEXA_SYSTEM_FONTS is exactly "0": the search never runs.
  bool enabled = true;
  std::vector<std::string> folders;
};

// At most this many folders are taken from VEXA_SYSTEM_FONTS.
inline constexpr std::size_t kMaxExtraFontFolders = 16;

// The folders listed in VEXA_SYSTEM_FONTS (colon-separated, empty entries
// skipped, the first kMaxExtraFontFolders) followed by the system font
// folders for HOME; disabled when the variable is exactly "0".
SearchFolders search_folders(std::optional<std::string_view> vexa_system_fonts,
                             std::optional<std::string_view> home);
// The same from this process's environment, read once.
const SearchFolders& process_search_folders();

// The CJK orderings, numbered like the Adobe orderings of MuPDF's font
// loading hook (CNS1 0, GB1 1, Japan1 2, Korea1 3).
enum class Ordering : std::uint8_t { CNS1 = 0, GB1 = 1, Japan1 = 2, Korea1 = 3 };

// A relative font file name of the search and what it is known to serve.
struct CjkFontFile {
  std::string_view name;
  // Bit (1 << Ordering) for each ordering the file covers.
  std::uint8_t orderings;
};

// The relative names tried for one query, in order: files of the wanted
// style (serif or sans) first, then those of the other style, then the
// catch-all fallback fonts.
std::vector<CjkFontFile> cjk_font_files(bool serif);

// True when a family name (name id 1 or 16) marks a font of the ordering,
// e.g. "Noto Sans CJK JP" for Japan1 or "NanumGothic" for Korea1.
bool family_fits(std::string_view family, Ordering ordering);

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A font file larger than this is not loaded.
inline constexpr std::uint64_t kMaxFontFileBytes = 64ull << 20;
// A cache holds at most this many bytes of font data; past it further files
// are not loaded.
inline constexpr std::uint64_t kMaxCachedFontBytes = 256ull << 20;

// Font files by path (keys compared with same_path), each the shared bytes
// or the fact that it could not be loaded. Only regular files are read
// (opened without blocking, then checked), so FIFOs and devices are never
// read. Thread-safe.
class FontFileCache {
 public:
  // The file's bytes, loaded on first use; nullptr when it could not be
  // loaded (missing, not a regular file, too large, unreadable, over the
  // cache's budget).
  FontBytes load(const std::string& path);
  // The number of paths looked up so far.
  std::size_t size() const;

  // The cache shared by the whole process. Entries are never dropped, so
  // the bytes it answers stay alive until the process ends.
  static FontFileCache& process();

 private:
  struct KeyHash {
    std::size_t operator()(const std::string& path) const;
  };
  struct KeyEqual {
    bool operator()(const std::string& a, const std::string& b) const { return same_path(a, b); }
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, FontBytes, KeyHash, KeyEqual> files_;
  std::uint64_t cached_bytes_ = 0;
};

// A face of a font file: the file's bytes, the face index inside it (0 but
// for font collections) and the file's path.
struct FontFace {
  FontBytes bytes;
  int index = 0;
  std::string path;
};

// At most this many faces of one font collection are examined.
inline constexpr FT_Long kMaxFacesExamined = 64;

// A system CJK face for the ordering, preferring the serif or sans style,
// or nothing (also for a value outside the four orderings). Searches only when fallback_flag is 1 and the
// process's environment allows it; the answer of each (ordering, style) is kept for the process's lifetime.
std::optional<FontFace> find_cjk_face(std::uint8_t fallback_flag, Ordering ordering, bool serif);

// The same search in the given folders through the given cache, with no
// memory of earlier answers.
std::optional<FontFace> find_cjk_face(std::uint8_t fallback_flag, Ordering ordering, bool serif,
                                      const SearchFolders& folders, FontFileCache& cache);

}  // namespace vexa::render::system_font
