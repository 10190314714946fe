// Judging the target of a link that names a file: a file: URI, a path
// written on a Unix system or one written on Windows. The checker only
// reads the two strings it is given; it touches no file, starts nothing
// and fetches nothing. Both path syntaxes are understood everywhere, so a
// link is judged the same whichever system made the document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::annot::link_check {

// Why a target is refused.
enum class LinkError : std::uint8_t {
  OnAnotherComputer = 0,
  NamesDevice = 1,
  NotFilePath = 2,
  InvalidPath = 3,
};

// The text shown for the error.
std::string_view error_text(LinkError error);

// The form of a parsed path.
enum class PathKind : std::uint8_t { Relative, Rooted, DriveRelative, DriveAbsolute, VerbatimDrive, Unc };

struct ParsedPath {
  PathKind kind = PathKind::Relative;
  char drive = 0;         // DriveRelative, DriveAbsolute, VerbatimDrive: as written
  std::string server;     // Unc
  std::string share;      // Unc
  bool verbatim = false;  // Unc written as \\?\UNC\...
  std::vector<std::string> components;
  friend bool operator==(const ParsedPath&, const ParsedPath&) = default;
};

// Whether a path component names a Windows device (CON, NUL, COM1, LPT²,
// con.txt, ...), which opens no file whatever folder it is in.
bool is_device_name(std::string_view component);

// Splits a path into its form and components; with `check_devices` a device
// name or a component of only dots and spaces is refused.
std::expected<ParsedPath, LinkError> parse_path(std::string_view text, bool check_devices);

// The path a link target names, resolved against the folder of `base` (the
// path of the document holding the link; none when it has no file), or the
// reason it names no local file. Paths that climb above their root, name a
// network share other than the base's own, or name a device are refused.
std::expected<std::string, LinkError> check_link(std::string_view target,
                                                 std::optional<std::string_view> base);

}  // namespace vexa::annot::link_check
