// Font files on disk that can write Russian text: the TrueType and OpenType
// files of some folders whose character map covers the whole Russian
// alphabet, found within fixed limits, and the folders where the system
// keeps its fonts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexa::engine::review {

// One usable font file.
struct FontFile {
  // The file's path (always valid UTF-8: files whose path is not are left
  // out, since a path with replaced bytes would name another file).
  std::string path;
  // The family name of the font's name table.
  std::string family;
  // The family name with its spaces removed.
  std::string font;
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

// The limits of one walk.
inline constexpr std::size_t kMaxFontFolders = 16;
inline constexpr unsigned kMaxFontFolderDepth = 4;
inline constexpr std::uint64_t kMaxFontEntries = 4096;
inline constexpr std::uint64_t kMaxFontFileBytes = 16'777'216;
inline constexpr std::uint64_t kMaxFontReadBytes = 67'108'864;

// The letters a listed font must all have.
inline constexpr std::string_view kRussianAlphabet =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";

// "/usr/share/fonts", "/usr/local/share/fonts", then, when HOME is set and
// is UTF-8, its ".local/share/fonts" and ".fonts". The folders need not
// exist.
std::vector<std::filesystem::path> system_font_dirs();

// Walks the first 16 folders (depth first, at most 4 levels below each,
// 4096 entries and 64 MiB of font data in all, symbolic links never
// followed) and answers the .ttf and .otf files of at most 16 MiB that
// have a family name and every Russian letter, sorted by font name and
// then by path. Never fails: what cannot be read is left out.
std::vector<FontFile> list_font_files(const std::vector<std::filesystem::path>& folders);

}  // namespace vexa::engine::review
