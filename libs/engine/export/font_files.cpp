#include "engine/export/font_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "cos/utf8.hpp"
#include "fonts/program.hpp"

namespace vexa::engine::review {

namespace {

namespace fs = std::filesystem;

// An open descriptor, closed with its last owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};
using SharedDescriptor = std::shared_ptr<const Descriptor>;

// An entry waiting to be examined: opened by `name` beneath `parent` (or by
// its whole path for a given folder), so that no link on the way is
// followed even if the tree changes during the walk.
struct Pending {
  fs::path path;
  SharedDescriptor parent;
  std::string name;
  unsigned depth = 0;
};

bool valid_utf8(const std::string& text) { return cos::utf8_lossy(text) == text; }

// A name ending in ".ttf" or ".otf" in any case, the "." not its first
// character.
bool font_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == "ttf" || extension == "otf";
}

// The entry's own metadata, a symbolic link not followed.
bool entry_status(const Pending& entry, struct stat& info) {
  if (entry.parent)
    return ::fstatat(entry.parent->get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  return ::lstat(entry.path.c_str(), &info) == 0;
}

// Opens a folder or regular file that entry_status described; fails when
// the entry has since become a link or another object.
int open_entry(const Pending& entry, const struct stat& before) {
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = entry.parent ? ::openat(entry.parent->get(), entry.name.c_str(), flags)
                              : ::open(entry.path.c_str(), flags);
  if (fd < 0) return fd;
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_dev != before.st_dev || now.st_ino != before.st_ino ||
      (now.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> folder_names(int folder) {
  std::vector<std::string> names;
  const int copy = ::dup(folder);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// At most `limit` bytes of an open file.
std::optional<std::vector<std::uint8_t>> read_at_most(int fd, std::uint64_t limit) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  while (bytes.size() < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

}  // namespace

std::vector<fs::path> system_font_dirs() {
  std::vector<fs::path> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME")) {
    const std::string text = home;
    if (valid_utf8(text)) {
      folders.push_back(fs::path(text) / ".local/share/fonts");
      folders.push_back(fs::path(text) / ".fonts");
    }
  }
  return folders;
}

std::vector<FontFile> list_font_files(const std::vector<fs::path>& folders) {
  std::vector<Pending> stack;
  const std::size_t given = std::min(folders.size(), kMaxFontFolders);
  for (std::size_t i = 0; i < given; ++i) stack.push_back(Pending{folders[i], nullptr, {}, 0});

  std::set<fs::path> seen;  // compared component by component
  std::vector<FontFile> found;
  std::uint64_t examined = 0;
  std::uint64_t budget = kMaxFontReadBytes;
  while (!stack.empty() && examined < kMaxFontEntries && budget > 0) {
    const Pending entry = std::move(stack.back());
    stack.pop_back();
    ++examined;

    struct stat info {};
    if (!entry_status(entry, info)) continue;
    // Symbolic links, devices and pipes are never opened.
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    if (!seen.insert(entry.path).second) continue;

    if (S_ISDIR(info.st_mode)) {
      if (entry.depth >= kMaxFontFolderDepth) continue;
      const int raw = open_entry(entry, info);
      if (raw < 0) continue;
      const auto fd = std::make_shared<const Descriptor>(raw);
      for (std::string& name : folder_names(fd->get())) {
        if (examined + stack.size() >= kMaxFontEntries) break;
        fs::path path = entry.path / name;
        stack.push_back(Pending{std::move(path), fd, std::move(name), entry.depth + 1});
      }
      continue;
    }
    if (!font_file_name(entry.path.filename().native())) continue;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxFontFileBytes || size > budget) continue;
    budget -= size;
    const int raw = open_entry(entry, info);
    if (raw < 0) continue;
    const Descriptor fd(raw);
    auto program = read_at_most(fd.get(), kMaxFontFileBytes + 1);
    if (!program) continue;
    const std::string path = entry.path.native();
    if (!valid_utf8(path)) continue;
    auto family = fonts::family_name(*program);
    if (!family || family->name.empty()) continue;
    if (!fonts::covers_text(*program, kRussianAlphabet)) continue;
    std::string font = family->name;
    std::erase(font, ' ');
    found.push_back(FontFile{path, family->name, std::move(font)});
  }

  std::stable_sort(found.begin(), found.end(), [](const FontFile& a, const FontFile& b) {
    if (a.font != b.font) return a.font < b.font;
    return fs::path(a.path) < fs::path(b.path);
  });
  return found;
}

}  // namespace vexa::engine::review
