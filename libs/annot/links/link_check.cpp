/*
 * Turns a link's target text, together with the path of the file it is relative to, into a local
 * file path or a LinkError. check_link runs the stages in a fixed order: screen the characters,
 * unwrap a file: URI, refuse other schemes, split the text into a ParsedPath, combine it with the
 * base, fold "." and "..", and refuse network shares other than the base's own. write_path then
 * spells the result in the style of its kind. The functions keep no state between calls, and the
 * first stage that refuses ends the work.
 */
#include "annot/links/link_check.hpp"

#include <array>
#include <cstddef>

namespace vexa::annot::link_check {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up pass unchanged, so equals_ascii_case compares non-ASCII text byte for byte
// and does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Decodes the UTF-8 character at `pos`, moving past it; none for an invalid
// sequence (overlong forms and surrogates included).
std::optional<char32_t> next_char(std::string_view text, std::size_t& pos) {
  // The caller must ensure pos < text.size(). On failure pos stays where it was.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t c = 0;
  // The smallest character that needs this many bytes. The pair C0 AF decodes to 0x2F, a slash,
  // but lies below 0x80 and is refused, so a slash has just one accepted spelling.
  char32_t least = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += length;
  return c;
}

// Empty text counts as valid.
bool valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!next_char(text, pos)) return false;
  return true;
}

// Does not check for surrogates or values past 0x10FFFF; percent_decode passes neither. U+20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Control characters and characters that look like a slash without being
// one, which could make a path read differently from how it looks. Text
// that is not UTF-8 is refused as well.
bool screen(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::optional<char32_t> c = next_char(text, pos);
    if (!c) return false;
    // Tests decoded characters, not bytes: bytes from 0x80 to 0x9F also occur inside ordinary
    // characters, such as the 82 in E2 82 AC.
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
    if (*c == 0x2215 || *c == 0x29F5 || *c == 0xFF0F || *c == 0xFF3C) return false;
  }
  return true;
}

// Windows-1252 from 0x80 to 0x9F; the five unassigned bytes stand for the
// control characters of the same number.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns -1 for anything but a hex digit, which is_escape relies on.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length test comes first so that both digits can be read. A percent sign without two hex
// digits after it is not an escape and stays in the text, as in "100%.pdf".
bool is_escape(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && text[pos] == '%' && hex_value(text[pos + 1]) >= 0 &&
         hex_value(text[pos + 2]) >= 0;
}

// Percent-decoding of a file URI: each run of escapes is UTF-8 when it
// forms UTF-8, and Windows-1252 otherwise.
std::string percent_decode(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_escape(text, pos)) {
      out.push_back(text[pos++]);
      continue;
    }
    // Adjacent escapes are collected before decoding because one character may span several.
    // "%C3%A4" forms UTF-8 and is copied; "%E4" alone does not, and becomes the character U+00E4,
    // so both give the same text. One invalid byte makes the whole run Windows-1252.
    std::string run;
    while (is_escape(text, pos)) {
      run.push_back(static_cast<char>(hex_value(text[pos + 1]) * 16 + hex_value(text[pos + 2])));
      pos += 3;
    }
    if (valid_utf8(run)) {
      out += run;
      continue;
    }
    for (const char byte : run) {
      const auto b = static_cast<unsigned char>(byte);
      // Only 0x80 to 0x9F need the table: "%80" gives U+20AC. Other bytes equal their character
      // number.
      append_utf8(out, b >= 0x80 && b <= 0x9F ? kWindows1252[b - 0x80] : char32_t{b});
    }
  }
  return out;
}

// The path a file: URI names (`rest` is what follows "file:").
std::expected<std::string, LinkError> file_uri_path(std::string_view rest) {
  // The query and fragment are cut before decoding, so an escaped "%23" survives as a "#" in the
  // file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = percent_decode(rest);
  // check_link screened the text while it was still escaped; decoding can bring in control
  // characters, for example from "%00", so the result is screened again.
  if (path.empty() || !screen(path)) return std::unexpected(LinkError::InvalidPath);
  // Two leading separators introduce a host. In "///C:/a.pdf" the host is empty and "/C:/a.pdf"
  // remains, from which the step further down makes "C:/a.pdf".
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t end = 2;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string host = path.substr(2, end - 2);
    std::string local = path.substr(end);
    // A drive may stand where the host belongs: "//C:/a.pdf" becomes "C:/a.pdf". A "|" is accepted
    // in place of the colon.
    if (host.size() == 2 && is_ascii_letter(host[0]) && (host[1] == ':' || host[1] == '|')) {
      local = std::string{host[0], ':'} + local;
    } else if (!host.empty() && !equals_ascii_case(host, "localhost")) {
      return std::unexpected(LinkError::OnAnotherComputer);
    }
    // A bare "//localhost" names no file.
    if (local.empty()) return std::unexpected(LinkError::InvalidPath);
    path = std::move(local);
  }
  // Drops the separator before a drive. The drive must end the path or be followed by a separator,
  // so "/C:x" stays a rooted path with a component "C:x".
  if (path.size() >= 3 && is_separator(path[0]) && is_ascii_letter(path[1]) &&
      (path[2] == ':' || path[2] == '|') && (path.size() == 3 || is_separator(path[3]))) {
    path = std::string{path[1], ':'} + path.substr(3);
  }
  return path;
}

// Compared with lower-cased pieces of a scheme that was split at "+", so entries must be lower
// case and contain no "+". The entry "file" catches a second file: prefix, as check_link has
// already removed the first.
constexpr std::string_view kRefusedSchemes[] = {
    "ws",    "ftp",    "jar",    "smb",      "sms",       "ssh",        "tel",         "wss",   "blob",
    "data",  "file",   "ftps",   "http",     "news",      "nntp",       "sftp",        "about", "https",
    "shell", "mailto", "webdav", "vbscript", "search-ms", "javascript", "view-source",
};

// Refuses a text that begins with a URI scheme which names no local file;
// a scheme-like prefix of any other kind is taken as part of a file name.
std::optional<LinkError> scheme_refusal(std::string_view text) {
  const std::size_t colon = text.find(':');
  // A colon at position 1 is left for parse_path, which reads a single letter before it as a
  // drive.
  if (colon == std::string_view::npos || colon < 2 || !is_ascii_letter(text[0])) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  for (const char c : scheme)
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  // Comes before the scheme tests so that "con:" is reported as a device.
  if (is_device_name(scheme)) return LinkError::NamesDevice;
  const std::size_t separator = text.find_first_of("/\\");
  // The character just before the first separator, or the last one when there is no separator. A
  // colon there means the form "name:/..." or a bare "name:", refused for unlisted schemes too.
  // "report:final.pdf" has an "f" there and goes on to the list.
  const char before = separator == std::string_view::npos ? text.back()
                      : separator > 0                     ? text[separator - 1]
                                                          : 0;
  if (before == ':') return LinkError::NotFilePath;
  // Each part of a compound scheme is tested alone, so "svn+ssh" is refused for its second part.
  std::size_t start = 0;
  while (start <= scheme.size()) {
    std::size_t end = scheme.find('+', start);
    if (end == std::string_view::npos) end = scheme.size();
    std::string piece;
    for (const char c : scheme.substr(start, end - start)) piece.push_back(lower(c));
    if (piece.starts_with("ms-")) return LinkError::NotFilePath;
    for (const std::string_view refused : kRefusedSchemes)
      if (piece == refused) return LinkError::NotFilePath;
    start = end + 1;
  }
  return std::nullopt;
}

// True for an empty component as well, but both splitting functions handle those before calling
// check_component.
bool only_dots_and_spaces(std::string_view component) {
  for (const char c : component)
    if (c != '.' && c != ' ') return false;
  return true;
}

// The base is read with check_devices false, which turns off both tests here; they apply to the
// target.
std::optional<LinkError> check_component(std::string_view component, bool check_devices) {
  if (!check_devices) return std::nullopt;
  if (is_device_name(component)) return LinkError::NamesDevice;
  // Windows drops trailing dots and spaces from names, so a component like "..." would not keep
  // its own meaning. "." and ".." pass because check_link folds them later.
  if (component != "." && component != ".." && only_dots_and_spaces(component)) return LinkError::InvalidPath;
  return std::nullopt;
}

// Splits at either slash and drops empty components, so "a//b/" gives "a" and "b". "." and ".."
// are kept for check_link.
std::expected<std::vector<std::string>, LinkError> lenient_components(std::string_view text,
                                                                      bool check_devices) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view component = text.substr(start, end - start);
    if (!component.empty()) {
      if (auto refused = check_component(component, check_devices)) return std::unexpected(*refused);
      components.emplace_back(component);
    }
    // After the last component this lies past the end and stops the loop.
    start = end + 1;
  }
  return components;
}

std::expected<std::vector<std::string>, LinkError> strict_components(std::string_view text,
                                                                     bool check_devices) {
  std::vector<std::string> components;
  if (text.empty()) return components;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\\', start), text.size());
    const std::string_view component = text.substr(start, end - start);
    if (component.empty()) {
      if (end == text.size()) break;  // a trailing backslash
      return std::unexpected(LinkError::InvalidPath);
    }
    if (component == "." || component == ".." || component.find('/') != std::string_view::npos)
      return std::unexpected(LinkError::InvalidPath);
    if (auto refused = check_component(component, check_devices)) return std::unexpected(*refused);
    components.emplace_back(component);
    if (end == text.size()) break;
    start = end + 1;
    // One trailing backslash ends the path and does not count as an empty component.
    if (start == text.size()) break;
  }
  return components;
}

// Reads "server<sep>share<sep>rest" of a network path.
std::expected<ParsedPath, LinkError> unc_path(std::string_view text, bool verbatim, bool check_devices) {
  // For "srv/docs/a/b.pdf" the server is "srv", the share "docs" and the components "a" and
  // "b.pdf". A verbatim path would not split there, as it accepts only backslashes.
  const auto is_sep = [verbatim](char c) { return verbatim ? c == '\\' : is_separator(c); };
  std::size_t end = 0;
  while (end < text.size() && !is_sep(text[end])) ++end;
  ParsedPath path;
  path.kind = PathKind::Unc;
  path.verbatim = verbatim;
  path.server = std::string(text.substr(0, end));
  // Clamped so that substr stays in range when the text ends right after the server.
  const std::size_t share_start = std::min(end + 1, text.size());
  end = share_start;
  while (end < text.size() && !is_sep(text[end])) ++end;
  path.share = std::string(text.substr(share_start, end - share_start));
  // A server without a share cannot match the base's share, so it gets the same error as a foreign
  // one.
  if (path.server.empty() || path.share.empty()) return std::unexpected(LinkError::OnAnotherComputer);
  const std::string_view rest = text.substr(std::min(end + 1, text.size()));
  auto components =
      verbatim ? strict_components(rest, check_devices) : lenient_components(rest, check_devices);
  if (!components) return std::unexpected(components.error());
  path.components = std::move(*components);
  return path;
}

std::string join(const std::vector<std::string>& components, char separator) {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out += components[i];
  }
  return out;
}

// Relative and rooted paths are written with forward slashes, the Windows kinds with backslashes,
// whatever the input used.
std::string write_path(const ParsedPath& path) {
  switch (path.kind) {
    case PathKind::Relative:
      // An empty relative path would name nothing, so "." stands for the current folder.
      return path.components.empty() ? "." : join(path.components, '/');
    case PathKind::Rooted:
      return "/" + join(path.components, '/');
    case PathKind::DriveRelative:
      // No backslash follows the colon: "C:a" depends on the drive's current folder, while "C:\a"
      // does not.
      return std::string{path.drive, ':'} + join(path.components, '\\');
    case PathKind::DriveAbsolute:
      return std::string{path.drive, ':', '\\'} + join(path.components, '\\');
    case PathKind::VerbatimDrive:
      return std::string("\\\\?\\") + path.drive + ":\\" + join(path.components, '\\');
    case PathKind::Unc:
      return (path.verbatim ? "\\\\?\\UNC\\" : "\\\\") + path.server + "\\" + path.share + "\\" +
             join(path.components, '\\');
  }
  return {};
}

// A relative target under a base that is not UTF-8, worked on the base's
// raw bytes with Unix rules.
std::expected<std::string, LinkError> join_raw(std::string_view base,
                                               const std::vector<std::string>& components) {
  // Keeps the folder part of the base, and the "/" itself when that is the only slash. Under
  // "/d/x.pdf" the target "../a" starts from "/d", goes up to "/" and ends as "/a". A backslash in
  // the base is an ordinary byte here.
  const std::size_t slash = base.rfind('/');
  std::string out =
      slash == std::string_view::npos ? std::string() : std::string(base.substr(0, slash == 0 ? 1 : slash));
  for (const std::string& component : components) {
    if (component == ".") continue;
    if (component == "..") {
      while (out.size() > 1 && out.back() == '/') out.pop_back();
      // Going up from the root, or from an empty path, is refused; no leading ".." is kept, unlike
      // in check_link's own folding.
      if (out.empty() || out == "/") return std::unexpected(LinkError::InvalidPath);
      const std::size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last == 0 ? 1 : last);
      continue;
    }
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += component;
  }
  return out;
}

// Removes the base's file name so that its folder remains; an empty list stays empty.
std::vector<std::string> without_last(const std::vector<std::string>& components) {
  std::vector<std::string> out = components;
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace

std::string_view error_text(LinkError error) {
  switch (error) {
    case LinkError::OnAnotherComputer:
      return "the path is on another computer";
    case LinkError::NamesDevice:
      return "the path names a device, not a file";
    case LinkError::NotFilePath:
      return "the link is not a file path";
    case LinkError::InvalidPath:
      return "the path is not valid";
  }
  return "the path is not valid";
}

bool is_device_name(std::string_view component) {
  // Windows reserves device names with an extension or trailing spaces too, so both are cut before
  // comparing: "nul .txt" becomes "nul".
  component = component.substr(0, component.find_first_of(":."));
  while (!component.empty() && component.back() == ' ') component.remove_suffix(1);
  static constexpr std::string_view kNames[] = {"AUX", "CON", "NUL", "PRN", "CONIN$", "CONOUT$"};
  for (const std::string_view name : kNames)
    if (equals_ascii_case(component, name)) return true;
  // What is left to test is COM or LPT with one digit or superscript: "COM1" is a device, "COM10"
  // is not.
  if (component.size() < 4) return false;
  const std::string_view stem = component.substr(0, 3);
  if (!equals_ascii_case(stem, "COM") && !equals_ascii_case(stem, "LPT")) return false;
  const std::string_view number = component.substr(3);
  if (number.size() == 1) return is_ascii_digit(number[0]);
  // Superscript one, two and three in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::expected<ParsedPath, LinkError> parse_path(std::string_view text, bool check_devices) {
  ParsedPath path;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    std::size_t end = 2;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view first = text.substr(2, end - 2);
    if (first == "?" || first == ".") {
      // Only this exact spelling with backslashes is verbatim; "//?/" continues with the looser
      // rules below.
      if (text.starts_with("\\\\?\\")) {
        const std::string_view rest = text.substr(4);
        const std::size_t next = std::min(rest.find('\\'), rest.size());
        const std::string_view head = rest.substr(0, next);
        // The backslash after the colon is required, so "\\?\C:" alone is refused as a device.
        if (head.size() == 2 && is_ascii_letter(head[0]) && head[1] == ':' && next < rest.size()) {
          auto components = strict_components(rest.substr(next + 1), check_devices);
          if (!components) return std::unexpected(components.error());
          path.kind = PathKind::VerbatimDrive;
          path.drive = head[0];
          path.components = std::move(*components);
          return path;
        }
        if (equals_ascii_case(head, "UNC"))
          return unc_path(rest.substr(std::min(next + 1, rest.size())), true, check_devices);
        return std::unexpected(LinkError::NamesDevice);
      }
      const std::string_view rest = text.substr(std::min(end + 1, text.size()));
      std::size_t next = 0;
      while (next < rest.size() && !is_separator(rest[next])) ++next;
      // "\\.\UNC\srv\docs" is read like "\\srv\docs". Anything else after these prefixes is
      // refused, including a drive such as "//?/C:/a".
      if (equals_ascii_case(rest.substr(0, next), "UNC"))
        return unc_path(rest.substr(std::min(next + 1, rest.size())), false, check_devices);
      return std::unexpected(LinkError::NamesDevice);
    }
    return unc_path(text.substr(2), false, check_devices);
  }
  std::string_view rest = text;
  if (!text.empty() && is_separator(text[0])) {
    path.kind = PathKind::Rooted;
  } else if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    // "C:\a" is absolute, "C:a" is relative to the drive. The separator may stay in the rest,
    // because lenient_components drops the empty component before it.
    path.kind = text.size() > 2 && is_separator(text[2]) ? PathKind::DriveAbsolute : PathKind::DriveRelative;
    path.drive = text[0];
    rest = text.substr(2);
  }
  auto components = lenient_components(rest, check_devices);
  if (!components) return std::unexpected(components.error());
  path.components = std::move(*components);
  return path;
}

std::expected<std::string, LinkError> check_link(std::string_view target,
                                                 std::optional<std::string_view> base) {
  // Later stages rely on this: they receive only valid UTF-8 without control characters.
  if (!screen(target)) return std::unexpected(LinkError::InvalidPath);
  std::string text(target);
  if (text.size() >= 5 && equals_ascii_case(std::string_view(text).substr(0, 5), "file:")) {
    auto path = file_uri_path(std::string_view(text).substr(5));
    if (!path) return std::unexpected(path.error());
    text = std::move(*path);
  }
  if (auto refused = scheme_refusal(text)) return std::unexpected(*refused);
  auto parsed = parse_path(text, true);
  if (!parsed) return std::unexpected(parsed.error());

  ParsedPath result = *parsed;
  std::optional<ParsedPath> base_path;
  // Only a relative target needs such a base. For the other kinds it is dropped, and they are
  // checked as if none had been given.
  if (base && !valid_utf8(*base)) {
    if (parsed->kind == PathKind::Relative) return join_raw(*base, parsed->components);
    base.reset();
  }
  if (base) {
    auto read = parse_path(*base, false);
    // A base that cannot be read matters only to a relative target; other targets continue without
    // it.
    if (!read && parsed->kind == PathKind::Relative) return std::unexpected(read.error());
    if (read) base_path = std::move(*read);
  }
  if (base_path) {
    const ParsedPath& b = *base_path;
    // Copies the base's kind, drive, server and share, replacing only the components.
    const auto under_base = [&](std::vector<std::string> components) {
      ParsedPath joined = b;
      joined.components = std::move(components);
      return joined;
    };
    switch (parsed->kind) {
      // Under "/docs/a/x.pdf" the target "../y.pdf" gives docs, a, "..", y.pdf, which the folding
      // below turns into "/docs/y.pdf".
      case PathKind::Relative: {
        std::vector<std::string> components = without_last(b.components);
        components.insert(components.end(), parsed->components.begin(), parsed->components.end());
        result = under_base(std::move(components));
        break;
      }
      case PathKind::Rooted:
        // A rooted target takes the base's drive or share: "/y.pdf" under "C:\docs\x.pdf" becomes
        // "C:\y.pdf". A relative or drive-relative base has no root to lend, so the target stays
        // as it is.
        if (b.kind != PathKind::Relative && b.kind != PathKind::DriveRelative)
          result = under_base(parsed->components);
        break;
      case PathKind::DriveRelative:
        // "c:y.pdf" under "C:\docs\x.pdf" becomes "C:\docs\y.pdf". With a different drive the
        // base's folder says nothing about the target, which stays drive-relative.
        if ((b.kind == PathKind::DriveAbsolute || b.kind == PathKind::VerbatimDrive) &&
            lower(b.drive) == lower(parsed->drive)) {
          std::vector<std::string> components = without_last(b.components);
          components.insert(components.end(), parsed->components.begin(), parsed->components.end());
          result = under_base(std::move(components));
        }
        break;
      default:
        break;
    }
  }

  std::vector<std::string> normal;
  for (std::string& component : result.components) {
    if (component == ".") continue;
    if (component == "..") {
      // A ".." cancels the name before it but not another "..": "a/../../b" becomes "../b".
      if (!normal.empty() && normal.back() != "..") {
        normal.pop_back();
        continue;
      }
      // Paths with a root cannot climb above it, while relative and drive-relative ones keep the
      // leading "..".
      if (result.kind != PathKind::Relative && result.kind != PathKind::DriveRelative)
        return std::unexpected(LinkError::InvalidPath);
    }
    normal.push_back(std::move(component));
  }
  result.components = std::move(normal);

  // Tested on the joined result, so a relative target beside a base on a share passes. Without a
  // base each network path is refused. Server and share are compared without regard to ASCII case,
  // so "\\SRV\docs" matches "\\srv\docs".
  if (result.kind == PathKind::Unc) {
    const bool same_share = base_path && base_path->kind == PathKind::Unc &&
                            equals_ascii_case(base_path->server, result.server) &&
                            equals_ascii_case(base_path->share, result.share);
    if (!same_share) return std::unexpected(LinkError::OnAnotherComputer);
  }
  return write_path(result);
}

}  // namespace vexa::annot::link_check
