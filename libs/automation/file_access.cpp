#include "automation/file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "automation/outputs.hpp"
#include "save/atomic.hpp"
#include "save/error.hpp"

namespace vexa::automation::access {

namespace fs = std::filesystem;
using outputs::display;

namespace detail {

// The test hook of after_resolve.
std::function<void(const fs::path&)> g_after_resolve;

}  // namespace detail

namespace {

// The mode of folders created for outputs, before the umask.
constexpr mode_t kNewFolderMode = 0777;

std::string os_text(int err) { return save::Error::io(err).fmt(); }

bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

const char* kind_word(PathAccess kind) { return kind == PathAccess::Read ? "read" : "write"; }

std::expected<std::string, int> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::unexpected(errno);
  return std::string(buffer);
}

// Whether `path` is `root` or lies below it, component by component (so
// /data/rootx is not below /data/root). Both are canonical.
bool within(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

// The last component of a path and its folder, lexically.
struct Split {
  std::string folder;
  std::string name;
};
Split split_last(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  path = path.substr(0, end);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, std::string(path)};
  if (path == "/") return {{}, {}};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

bool plain(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

fs::path append_names(fs::path base, const std::vector<std::string>& names_reversed) {
  for (auto it = names_reversed.rbegin(); it != names_reversed.rend(); ++it) base /= *it;
  return base;
}

// Whether `path`, lexically below the canonical folder `base`, reaches a
// folder through a symbolic link: a link at any component but the last, or a
// last component that is a link to a folder. Such a path is refused as a
// link out of the root is, so that no folder is ever reached by a link whose
// target may change between the check and the use. A link to a file at the
// end is followed (the containment checks then judge its target). Missing
// components end the walk.
bool through_folder_link(std::string_view base, std::string_view path) {
  if (!within(path, base) || path.size() == base.size()) return false;
  std::string current(base == "/" ? "" : base);
  std::size_t start = base == "/" ? 1 : base.size() + 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    current += '/';
    current += path.substr(start, slash - start);
    const bool last = slash >= path.size();
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      if (!last) return true;
      struct stat target {};
      return ::stat(current.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    start = slash + 1;
  }
  return false;
}

// A path made absolute against the working folder and normalised lexically;
// nothing when it cannot be.
std::optional<fs::path> lexical_absolute(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  return outputs::normalize_path(absolute);
}

// The authority's resolution of a path: absolute against the working folder,
// then the canonical deepest existing ancestor with the missing names put
// back. Answers the refusal message on failure.
std::expected<fs::path, std::string> resolve_for_authority(std::string_view shown, const fs::path& path) {
  if (path.empty()) return std::unexpected(std::string("automation path rejected: path is empty"));
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec)
    return std::unexpected(
        fmt::format("automation path rejected: cannot resolve {}: {}", shown, os_text(ec.value())));
  std::string current = absolute.native();
  std::vector<std::string> names;
  for (;;) {
    auto canonical = real_path(current);
    if (canonical) return append_names(fs::path(*canonical), names);
    struct stat st {};
    if (::lstat(current.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        return std::unexpected(fmt::format("automation path rejected: a link that leads nowhere: {}", shown));
      return std::unexpected(
          fmt::format("automation path rejected: cannot resolve {}: {}", shown, os_text(canonical.error())));
    }
    const int err = errno;
    if (!missing(err))
      return std::unexpected(
          fmt::format("automation path rejected: cannot resolve {}: {}", shown, os_text(err)));
    // Only a missing entry is walked past; other failures end the resolution above.
    const Split parts = split_last(current);
    if (parts.name == "..") {
      return std::unexpected(fmt::format(
          "automation path rejected: parent traversal below a folder that doesn't exist: {}", shown));
    }
    if (parts.name == "." && !parts.folder.empty()) {
      current = parts.folder;
      continue;
    }
    if (!plain(parts.name) || parts.folder.empty()) {
      return std::unexpected(
          fmt::format("automation path rejected: cannot resolve {}: {}", shown, os_text(ENOENT)));
    }
    names.push_back(parts.name);
    current = parts.folder;
  }
}

// The folder that a checked path is opened beneath.
struct Fence {
  std::string path;
  Fd owned;
  int fd = -1;
};

// The tightest fence for a canonical path: the deeper of the session root
// and the authority root of the access's kind, both of which must hold it.
// Nothing when neither exists.
std::expected<std::optional<Fence>, ToolError> fence_for(const PathPolicy& policy, const fs::path& canonical,
                                                         PathAccess access, std::string_view shown) {
  std::optional<Fence> best;
  const auto consider = [&](const fs::path& root, int fd) -> std::expected<void, ToolError> {
    if (!within(canonical.native(), root.native())) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("{} is outside the allowed directory {}", shown, display(root))));
    }
    if (!best || root.native().size() > best->path.size()) {
      Fence fence;
      fence.path = root.native();
      if (fd >= 0) {
        fence.fd = fd;
      } else {
        const int opened = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0)
          return std::unexpected(
              ToolError::failed_owned(fmt::format("{}: {}", display(root), os_text(errno))));
        fence.owned = Fd(opened);
        fence.fd = opened;
      }
      best = std::move(fence);
    }
    return {};
  };
  if (policy.root) {
    if (auto ok = consider(*policy.root, -1); !ok) return std::unexpected(ok.error());
  }
  if (policy.authority) {
    const auto& root =
        access == PathAccess::Read ? policy.authority->read_root : policy.authority->write_root;
    if (!root) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("automation filesystem access is not granted: {} authority is absent: {}",
                      kind_word(access), shown)));
    }
    const int fd = root->folder && *root->folder ? root->folder->get() : -1;
    if (auto ok = consider(root->path, fd); !ok) return std::unexpected(ok.error());
  }
  return best;
}

std::string relative_to(const std::string& path, const std::string& root) {
  if (root == "/") return path.substr(1);
  return path.size() > root.size() ? path.substr(root.size() + 1) : std::string();
}

bool fenced(const PathPolicy& policy) { return policy.root.has_value() || policy.authority != nullptr; }

// The path a resolved path is opened by beneath its fence. With a session
// root, resolve_path answered it canonical (no links, no `..`) and it is
// used as it is: a link put in its way since is met by open_beneath and
// refused, never followed. Without one it is resolved for the authority.
std::expected<fs::path, std::string> fence_path(const PathPolicy& policy, std::string_view shown,
                                                const fs::path& resolved) {
  if (policy.root && resolved.is_absolute()) {
    if (auto lexical = outputs::normalize_path(resolved)) return *lexical;
  }
  return resolve_for_authority(shown, resolved);
}

// The failure of an open beneath a fence: a link or a `..` met on the way
// (put there after the check) is refused as a path out of the fence is.
ToolError beneath_error(int err, std::string_view shown, const std::string& fence, std::string_view where) {
  if (err == ELOOP || err == EXDEV) {
    return ToolError::failed_owned(fmt::format("{} is outside the allowed directory {}", shown, display(fence)));
  }
  return ToolError::failed_owned(fmt::format("{}: {}", where, os_text(err)));
}

// Removes the temporaries of writers that are gone from an output folder,
// once per folder and call (every time outside a call).
void clean_once(const PathPolicy& policy, int folder_fd) {
  if (policy.call_inputs) {
    struct stat st {};
    if (::fstat(folder_fd, &st) != 0) return;
    const outputs::FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    std::vector<outputs::FileId>& cleaned = policy.call_inputs->cleaned_folders;
    if (std::ranges::find(cleaned, id) != cleaned.end()) return;
    cleaned.push_back(id);
  }
  save::remove_stale_temps(folder_fd);
}

}  // namespace

std::expected<AuthorityRoot, std::string> open_root(std::string_view text, PathAccess kind) {
  const auto failure = [&](int err) {
    return std::unexpected(
        fmt::format("cannot open the automation {} root `{}`: {}", kind_word(kind), text, os_text(err)));
  };
  auto canonical = real_path(std::string(text));
  if (!canonical) return failure(canonical.error());
  // Opening it as a folder both checks that it is one and keeps hold of it.
  const int fd = ::open(canonical->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  AuthorityRoot root;
  root.path = *canonical;
  root.text = display(root.path);
  root.folder = std::make_shared<const Fd>(fd);
  return root;
}

std::expected<std::shared_ptr<const Authority>, std::string> new_authority(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root) {
  if (!read_root && !write_root) return std::shared_ptr<const Authority>();
  auto authority = std::make_shared<Authority>();
  if (read_root) {
    auto root = open_root(*read_root, PathAccess::Read);
    if (!root) return std::unexpected(root.error());
    authority->read_root = std::move(*root);
  }
  if (write_root) {
    auto root = open_root(*write_root, PathAccess::Write);
    if (!root) return std::unexpected(root.error());
    authority->write_root = std::move(*root);
  }
  return std::shared_ptr<const Authority>(std::move(authority));
}

bool paths_differ(const fs::path&, const fs::path&) { return false; }

std::optional<std::string> check_authority(const Authority& authority, std::string_view shown,
                                           const fs::path& path, PathAccess access) {
  const auto& root = access == PathAccess::Read ? authority.read_root : authority.write_root;
  if (!root) {
    return fmt::format("automation filesystem access is not granted: {} authority is absent: {}",
                       kind_word(access), shown);
  }
  const auto outside = [&] {
    return fmt::format("automation path rejected: outside the {} root {}: {}", kind_word(access), root->text,
                       shown);
  };
  if (const auto lexical = lexical_absolute(path); lexical && through_folder_link(root->path.native(), lexical->native()))
    return outside();
  auto resolved = resolve_for_authority(shown, path);
  if (!resolved) return resolved.error();
  if (!within(resolved->native(), root->path.native())) {
    return fmt::format("automation path rejected: outside the {} root {}: {}", kind_word(access), root->text,
                       shown);
  }
  return std::nullopt;
}

std::optional<std::string> nul_refusal(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  std::string shown;
  shown.reserve(path.size() + 5);
  for (const char c : path) {
    if (c == '\0') {
      shown += "\\u0000";
    } else {
      shown += c;
    }
  }
  return fmt::format("{}: a path must not contain a NUL character", shown);
}

namespace {

// resolve_path with the path that messages show given apart: a named
// output's folder is resolved by itself and shown as the whole path.
std::expected<fs::path, ToolError> resolve_shown(const PathPolicy& policy, std::string_view path,
                                                 const std::string& shown, PathAccess access,
                                                 bool may_be_missing) {
  fs::path resolved;
  if (!policy.root) {
    resolved = fs::path(path);
  } else {
    const fs::path& root = *policy.root;
    const std::string root_text = display(root);
    const auto outside = [&] {
      return std::unexpected(
          ToolError::failed_owned(fmt::format("{} is outside the allowed directory {}", shown, root_text)));
    };
    const auto normalized = outputs::normalize_path(root / fs::path(path));
    if (!normalized) return outside();
    const std::string looked_for = display(*normalized);
    if (through_folder_link(root.native(), normalized->native())) return outside();

    std::string current = normalized->native();
    std::vector<std::string> names;
    for (;;) {
      struct stat st {};
      if (::stat(current.c_str(), &st) == 0) break;
      const int err = errno;
      struct stat link {};
      if (::lstat(current.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return outside();
      // Only a missing entry is walked past: a path that cannot be looked at
      // (no permission, too long) is an error of its own, not a new name.
      if (!missing(err)) {
        return std::unexpected(
            ToolError::failed_owned(fmt::format("{}: {} (looked for {}, --root {})", shown, os_text(err),
                                                cut_for_message(looked_for), root_text)));
      }
      const Split parts = split_last(current);
      if (!plain(parts.name) || parts.folder.empty()) return outside();
      names.push_back(parts.name);
      current = parts.folder;
    }
    auto canonical = real_path(current);
    if (!canonical || !within(*canonical, root.native())) return outside();
    if (names.empty()) {
      resolved = *canonical;
    } else if (may_be_missing) {
      resolved = append_names(fs::path(*canonical), names);
    } else {
      auto again = real_path(normalized->native());
      if (!again) {
        if (again.error() == ENOENT) {
          return std::unexpected(ToolError::failed_owned(fmt::format(
              "{} not found (looked for {}, --root {})", shown, cut_for_message(looked_for), root_text)));
        }
        return std::unexpected(ToolError::failed_owned(fmt::format("{}: {} (looked for {}, --root {})", shown,
                                                                   os_text(again.error()),
                                                                   cut_for_message(looked_for), root_text)));
      }
      if (!within(*again, root.native())) return outside();
      resolved = *again;
    }
  }
  if (policy.authority) {
    if (auto refusal = check_authority(*policy.authority, shown, resolved, access)) {
      return std::unexpected(ToolError::failed_owned(std::move(*refusal)));
    }
  }
  if (detail::g_after_resolve) detail::g_after_resolve(resolved);
  return resolved;
}

}  // namespace

std::expected<fs::path, ToolError> resolve_path(const PathPolicy& policy, std::string_view path,
                                                PathAccess access, bool may_be_missing) {
  if (auto refusal = nul_refusal(path)) return std::unexpected(ToolError::invalid(cut_for_message(*refusal)));
  // Messages echo the path at a readable length.
  return resolve_shown(policy, path, cut_for_message(path), access, may_be_missing);
}

namespace {

// A link at a named output's name is the entry the output replaces, never
// the way to its target; but a link that leads nowhere, or out of the
// fences, is refused as a path outside them is, whether it is read or
// written.
std::optional<ToolError> link_refusal(const PathPolicy& policy, const fs::path& named, const std::string& shown) {
  if (!policy.root && !policy.authority) return std::nullopt;
  struct stat link {};
  if (::lstat(named.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
  const auto target = real_path(named.native());
  if (policy.root) {
    if (target && within(*target, policy.root->native())) return std::nullopt;
    return ToolError::failed_owned(
        fmt::format("{} is outside the allowed directory {}", shown, display(*policy.root)));
  }
  const auto& root = policy.authority->write_root;
  if (target && root && within(*target, root->path.native())) return std::nullopt;
  if (!root) return std::nullopt;  // the authority check of the folder has refused already
  return ToolError::failed_owned(
      fmt::format("automation path rejected: outside the write root {}: {}", root->text, named.native()));
}

}  // namespace

std::expected<fs::path, ToolError> resolve_named_output(const PathPolicy& policy, std::string_view path) {
  if (path.empty()) return std::unexpected(ToolError::invalid(kEmptyPath));
  if (auto refusal = nul_refusal(path)) return std::unexpected(ToolError::invalid(cut_for_message(*refusal)));
  const std::string shown = cut_for_message(path);
  const Split parts = split_last(path);
  if (!plain(parts.name)) {
    // A path that leaves the fences is refused as such first.
    auto whole = resolve_shown(policy, path, shown, PathAccess::Write, true);
    if (!whole) return whole;
    // "/" or "sub/.." naming a folder is a folder; ".." past a missing
    // folder names nothing.
    const auto folder_at = [](const fs::path& at) {
      struct stat st {};
      return ::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    bool folder = folder_at(*whole);
    if (folder && parts.name == "..") {
      const auto before = resolve_shown(policy, parts.folder.empty() ? "." : parts.folder, shown, PathAccess::Write, true);
      folder = before && folder_at(*before);
    }
    if (folder) return std::unexpected(ToolError::failed_owned(fmt::format("{}: is a folder, not a file", shown)));
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: not a file path", shown)));
  }
  // The folder is resolved as any path is; the name is kept as written, so
  // that a link at it is the entry the write meets, never its target.
  const std::string folder = parts.folder.empty() ? std::string(".") : parts.folder;
  auto resolved = resolve_shown(policy, folder, shown, PathAccess::Write, true);
  if (!resolved) return resolved;
  fs::path named = parts.folder.empty() && !policy.root ? fs::path(parts.name) : *resolved / parts.name;
  if (auto refusal = link_refusal(policy, named, shown)) return std::unexpected(std::move(*refusal));
  if (detail::g_after_resolve) detail::g_after_resolve(named);
  return named;
}

namespace detail {

void after_resolve(std::function<void(const fs::path&)> hook) { g_after_resolve = std::move(hook); }

}  // namespace detail

namespace {

// Adds an opened input to the call's record when it is a regular file.
void record_input(const PathPolicy& policy, const Fd& fd, std::string_view shown) {
  if (!policy.call_inputs) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const outputs::FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  std::vector<KeptFile>& files = policy.call_inputs->files;
  if (std::ranges::any_of(files, [&](const KeptFile& file) { return file.id == id; })) return;
  files.push_back(KeptFile{id, std::string(shown), std::nullopt});
}

std::expected<Fd, ToolError> open_checked(const PathPolicy& policy, const fs::path& resolved,
                                          PathAccess access, int flags, mode_t mode, std::string_view shown);

}  // namespace

std::expected<Fd, ToolError> open_resolved(const PathPolicy& policy, const fs::path& resolved,
                                           PathAccess access, int flags, mode_t mode,
                                           std::string_view shown) {
  const std::string cut = cut_for_message(shown);
  auto fd = open_checked(policy, resolved, access, flags, mode, cut);
  if (fd && access == PathAccess::Read) record_input(policy, *fd, cut);
  return fd;
}

namespace {

std::expected<Fd, ToolError> open_checked(const PathPolicy& policy, const fs::path& resolved,
                                          PathAccess access, int flags, mode_t mode, std::string_view shown) {
  if (!fenced(policy)) {
    const int fd = ::open(resolved.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", shown, os_text(errno))));
    return Fd(fd);
  }
  // The canonical form has no links and no `..`, so opening it beneath the
  // fence meets a link only if one was put there after the check, and
  // open_beneath refuses it.
  auto canonical = fence_path(policy, shown, resolved);
  if (!canonical) return std::unexpected(ToolError::failed_owned(canonical.error()));
  auto fence = fence_for(policy, *canonical, access, shown);
  if (!fence) return std::unexpected(fence.error());
  auto fd = open_beneath((*fence)->fd, relative_to(canonical->native(), (*fence)->path), flags, mode);
  if (!fd) return std::unexpected(beneath_error(fd.error(), shown, (*fence)->path, shown));
  return std::move(*fd);
}

}  // namespace

std::expected<OpenedInput, ToolError> open_input(const PathPolicy& policy, std::string_view path) {
  auto resolved = resolve_path(policy, path, PathAccess::Read, false);
  if (!resolved) return std::unexpected(resolved.error());
  auto fd = open_resolved(policy, *resolved, PathAccess::Read, outputs::input_open_flags(), 0, path);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0)
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: {}", cut_for_message(path), os_text(errno))));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: not a regular file", cut_for_message(path))));
  return OpenedInput{std::move(*resolved), std::move(*fd)};
}

std::expected<std::vector<std::uint8_t>, ToolError> read_input(const PathPolicy& policy,
                                                               std::string_view path) {
  auto input = open_input(policy, path);
  if (!input) return std::unexpected(input.error());
  auto bytes = outputs::read_limited_fd(input->fd.get());
  if (!bytes) {
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: {}", cut_for_message(path), bytes.error().fmt())));
  }
  return std::move(*bytes);
}

namespace {

// Opens the folder `relative` beneath `fence_fd` for reading, one component
// at a time, creating each missing one when `create`.
std::expected<Fd, int> open_folder_beneath(int fence_fd, std::string_view relative, bool create) {
  auto current = open_beneath(fence_fd, "", O_RDONLY | O_DIRECTORY);
  if (!current) return current;
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    const std::string name(relative.substr(start, slash - start));
    start = slash + 1;
    if (name.empty() || name == ".") continue;
    auto next = open_beneath(current->get(), name, O_RDONLY | O_DIRECTORY);
    if (!next && next.error() == ENOENT && create) {
      if (::mkdirat(current->get(), name.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
        return std::unexpected(errno);
      next = open_beneath(current->get(), name, O_RDONLY | O_DIRECTORY);
    }
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}

std::expected<OutputFolder, ToolError> output_folder_of(const PathPolicy& policy, const fs::path& resolved,
                                                        std::string_view shown, bool create_folders) {
  const Split parts = split_last(resolved.native());
  if (!plain(parts.name))
    return std::unexpected(
        ToolError::failed_owned(fmt::format("{}: not a file path", cut_for_message(shown))));
  OutputFolder out;
  out.path = resolved;
  out.name = parts.name;
  out.kept = kept_files(policy);
  const std::string folder = parts.folder.empty() ? std::string(".") : parts.folder;
  if (!fenced(policy)) {
    if (create_folders) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec)
        return std::unexpected(
            ToolError::failed_owned(fmt::format("{}: {}", display(folder), os_text(ec.value()))));
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", display(folder), os_text(errno))));
    out.folder = Fd(fd);
    clean_once(policy, out.folder.get());
    return out;
  }
  auto canonical = fence_path(policy, shown, fs::path(folder));
  if (!canonical) return std::unexpected(ToolError::failed_owned(canonical.error()));
  auto fence = fence_for(policy, *canonical, PathAccess::Write, shown);
  if (!fence) return std::unexpected(fence.error());
  auto fd =
      open_folder_beneath((*fence)->fd, relative_to(canonical->native(), (*fence)->path), create_folders);
  if (!fd) return std::unexpected(beneath_error(fd.error(), cut_for_message(shown), (*fence)->path, display(folder)));
  out.folder = std::move(*fd);
  clean_once(policy, out.folder.get());
  return out;
}

}  // namespace

KeptFiles kept_files(const PathPolicy& policy) {
  KeptFiles kept;
  for (const OpenFile& open : policy.open_files) {
    if (auto id = outputs::file_id(open.path)) kept.files.push_back({*id, display(open.path), open.document});
  }
  if (policy.call_inputs) {
    const std::vector<KeptFile>& inputs = policy.call_inputs->files;
    kept.files.insert(kept.files.end(), inputs.begin(), inputs.end());
  }
  return kept;
}

namespace {

// The refusal of replacing the file `id` (the entry at `target`), or
// nothing when it is no kept file or the file of `own_document`.
std::optional<ToolError> kept_refusal(const KeptFiles& kept, const outputs::FileId& id, const fs::path& target,
                                      std::optional<std::uint64_t> own_document) {
  const auto is_own = [&](const KeptFile& file) {
    return own_document && file.document == own_document && file.id == id;
  };
  if (std::ranges::any_of(kept.files, is_own)) return std::nullopt;
  for (const KeptFile& file : kept.files) {
    if (file.id != id) continue;
    if (file.document) {
      return ToolError::failed_owned(fmt::format(
          "{} is the file of open document {}; write to another path (doc_save saves a document over its own "
          "file)",
          cut_for_message(display(target)), *file.document));
    }
    return ToolError::failed_owned(fmt::format("{} is the input file {} of this call; choose another output",
                                               cut_for_message(display(target)), cut_for_message(file.shown)));
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, ToolError> write_output_at(int folder_fd, const KeptFiles& kept, const fs::path& target,
                                               std::span<const std::uint8_t> bytes,
                                               std::optional<std::uint64_t> own_document) {
  const std::string name = target.filename().native();
  if (!name.empty()) {
    if (const std::optional<outputs::FileId> id = outputs::file_id_at(folder_fd, name)) {
      if (auto refusal = kept_refusal(kept, *id, target, own_document)) return std::unexpected(*refusal);
    }
  }
  return outputs::write_file_at(folder_fd, target, bytes);
}

std::optional<ToolError> output_refusal(const PathPolicy& policy, const fs::path& resolved) {
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return ToolError::failed_owned(
        fmt::format("{}: not a regular file; refusing to replace it", cut_for_message(display(resolved))));
  }
  const outputs::FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return kept_refusal(kept_files(policy), id, resolved, std::nullopt);
}

std::expected<void, ToolError> write_output(const OutputFolder& folder, const fs::path& target,
                                            std::span<const std::uint8_t> bytes,
                                            std::optional<std::uint64_t> own_document) {
  return write_output_at(folder.folder.get(), folder.kept, target, bytes, own_document);
}

std::expected<OutputFolder, ToolError> open_output_folder(const PathPolicy& policy, std::string_view path,
                                                          bool create_folders) {
  auto resolved = resolve_named_output(policy, path);
  if (!resolved) return std::unexpected(resolved.error());
  return output_folder_of(policy, *resolved, path, create_folders);
}

std::expected<OutputFolder, ToolError> open_output_dir(const PathPolicy& policy, std::string_view path) {
  if (path.empty()) return std::unexpected(ToolError::invalid(kEmptyFolder));
  auto resolved = resolve_path(policy, path, PathAccess::Write, true);
  if (!resolved) return std::unexpected(resolved.error());
  // Any plain name stands for the files the folder is to hold.
  auto folder = output_folder_of(policy, *resolved / "document.pdf", path, true);
  if (!folder) return folder;
  folder->path = std::move(*resolved);
  folder->name.clear();
  return folder;
}

std::optional<ToolError> folder_refusal(const fs::path& resolved) {
  // A link that leads to a folder is refused as that folder: replacing the
  // link with a file would lose it for nothing the caller could want.
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return ToolError::failed_owned(fmt::format("{}: is a folder, not a file", cut_for_message(display(resolved))));
}

std::optional<ToolError> existing_refusal(const fs::path& resolved, bool overwrite) {
  struct stat st {};
  if (overwrite || ::lstat(resolved.c_str(), &st) != 0) return std::nullopt;
  return ToolError::failed_owned(
      fmt::format("{} already exists; set overwrite to replace it", cut_for_message(display(resolved))));
}

std::expected<void, ToolError> write_named_output(const OutputFolder& folder, std::span<const std::uint8_t> bytes,
                                                  bool overwrite) {
  // The entry at the name is replaced, a link itself rather than what it
  // leads to (write_file_at).
  if (overwrite) return write_output(folder, folder.path, bytes);
  const auto taken = [&] {
    struct stat st {};
    return ::fstatat(folder.folder.get(), folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  };
  const auto refusal = [&] {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("{} already exists; set overwrite to replace it", cut_for_message(display(folder.path)))));
  };
  if (taken()) return refusal();
  auto written = outputs::replace_checked_at(folder.folder.get(), folder.path, bytes);
  if (!written && taken()) return refusal();
  return written;
}

std::expected<NamedOutput, ToolError> check_named_output(const PathPolicy& policy, std::string_view path,
                                                         bool overwrite) {
  auto resolved = resolve_named_output(policy, path);
  if (!resolved) return std::unexpected(resolved.error());
  // What even overwrite may not replace is named first.
  if (auto refusal = folder_refusal(*resolved)) return std::unexpected(*refusal);
  if (auto refusal = output_refusal(policy, *resolved)) return std::unexpected(*refusal);
  if (auto refusal = existing_refusal(*resolved, overwrite)) return std::unexpected(*refusal);
  return NamedOutput{std::string(path), std::move(*resolved), overwrite};
}

std::expected<fs::path, ToolError> write_named(const PathPolicy& policy, const NamedOutput& output,
                                               std::span<const std::uint8_t> bytes) {
  auto folder = output_folder_of(policy, output.path, output.given, true);
  if (!folder) return std::unexpected(folder.error());
  if (auto wrote = write_named_output(*folder, bytes, output.overwrite); !wrote) return std::unexpected(wrote.error());
  return std::move(folder->path);
}

namespace {

// The number N of a name /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N
// or /proc/<this process>/fd/N.
std::optional<int> descriptor_number(std::string_view name) {
  const std::string own = fmt::format("/proc/{}/fd/", ::getpid());
  for (std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                  std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (!name.starts_with(folder)) continue;
    const std::string_view digits = name.substr(folder.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    int number = 0;
    for (char c : digits) number = number * 10 + (c - '0');
    return number;
  }
  return std::nullopt;
}

// Links followed by their text to a name of one of this process's open
// descriptors (/dev/stdout leads to /proc/self/fd/1): that descriptor.
std::optional<int> descriptor_named(fs::path path) {
  constexpr int kMostLinks = 40;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    path = path.lexically_normal();
    if (auto number = descriptor_number(path.native())) return number;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::nullopt;
}

std::expected<void, ToolError> write_all(int fd, std::string_view shown,
                                         std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> left = bytes;
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", shown, os_text(err))));
    }
    left = left.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<fs::path, ToolError> resolve_output_path(const PathPolicy& policy, std::string_view path,
                                                       std::span<const std::uint8_t> bytes) {
  if (path.empty()) return std::unexpected(ToolError::invalid(kEmptyPath));
  auto resolved = resolve_path(policy, path, PathAccess::Write, true);
  if (!resolved) return std::unexpected(resolved.error());
  if (!fenced(policy)) {
    // One of the program's own descriptors (standard output redirected to a
    // file, say): the bytes go through it, after what it already holds.
    // Replacing the name instead would swap the link for a file of its own
    // and leave the file the descriptor is open on without the output.
    if (const auto descriptor = descriptor_named(fs::absolute(fs::path(std::string(path))))) {
      const int flags = ::fcntl(*descriptor, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return std::unexpected(
            ToolError::failed_owned(fmt::format("{}: {}", path, os_text(flags < 0 ? errno : EBADF))));
      if (*descriptor == STDOUT_FILENO || *descriptor == STDERR_FILENO) std::fflush(nullptr);
      if (auto wrote = write_all(*descriptor, path, bytes); !wrote) return std::unexpected(wrote.error());
      return resolved;
    }
    struct stat st {};
    if (::stat(resolved->c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      // A terminal or a pipe: written straight, there is nothing to replace.
      const int fd = ::open(resolved->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0)
        return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", path, os_text(errno))));
      const Fd out(fd);
      if (auto wrote = write_all(out.get(), path, bytes); !wrote) return std::unexpected(wrote.error());
      return resolved;
    }
  }
  auto folder = output_folder_of(policy, *resolved, path, true);
  if (!folder) return std::unexpected(folder.error());
  if (auto written = write_output(*folder, *resolved, bytes); !written)
    return std::unexpected(written.error());
  return resolved;
}

// ---- Batch input discovery ----

namespace {

// Whether `path` begins with the components of `prefix` (lexically; an empty
// last component from a trailing separator does not count).
bool begins_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q) {
    if (q->empty() && std::next(q) == prefix.end()) break;
    if (p == path.end() || *p != *q) return false;
    ++p;
  }
  return true;
}

}  // namespace

bool PathOrder::operator()(const fs::path& a, const fs::path& b) const { return a.compare(b) < 0; }

std::expected<void, ToolError> discover_batch_inputs(BatchDiscovery& state, const fs::path& path,
                                                     const std::string& relative_name,
                                                     const fs::path& left_out, bool recursive,
                                                     unsigned depth, const PathPolicy* policy) {
  ++state.count;
  if (state.count > kMaxBatchEntries || depth > kMaxBatchDepth) {
    return std::unexpected(ToolError::failed("batch discovery exceeds 10000 entries or 64 folder levels"));
  }
  if (depth > 0 && !left_out.empty() && begins_with(path, left_out)) return {};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return std::unexpected(ToolError::failed_owned(fmt::format("{}: {}", display(path), os_text(errno))));
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    state.skipped.push_back(
        nlohmann::json{{"path", display(path)}, {"reason", "link or special file"}, {"status", "skipped"}});
    return {};
  }
  if (S_ISDIR(st.st_mode) && depth > 0 && !recursive) return {};
  if (!state.seen.insert(path).second) return {};
  if (S_ISREG(st.st_mode)) {
    state.files.emplace(path, relative_name);
    return {};
  }

  DIR* dir = nullptr;
  if (policy) {
    auto fd = open_resolved(*policy, path, PathAccess::Read, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, display(path));
    if (!fd) return std::unexpected(fd.error());
    dir = ::fdopendir(fd->get());
    if (dir != nullptr) fd->release();
  } else {
    dir = ::opendir(path.c_str());
  }
  if (dir == nullptr) return std::unexpected(ToolError::failed_owned(os_text(errno)));
  std::vector<fs::path> entries;
  const std::uint64_t room = kMaxBatchEntries - state.count;
  int read_error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      read_error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entries.size() >= room) {
      ::closedir(dir);
      return std::unexpected(ToolError::failed("batch discovery exceeds 10000 entries"));
    }
    entries.push_back(path / name);
  }
  ::closedir(dir);
  if (read_error != 0) return std::unexpected(ToolError::failed_owned(os_text(read_error)));

  std::sort(entries.begin(), entries.end(), PathOrder{});
  for (const fs::path& entry : entries) {
    const fs::path name = entry.filename();
    if (name.empty()) return std::unexpected(ToolError::failed("entry has no name"));
    const std::string child = relative_name.empty() ? name.native() : relative_name + "/" + name.native();
    if (auto ok = discover_batch_inputs(state, entry, child, left_out, recursive, depth + 1, policy); !ok) return ok;
  }
  return {};
}

}  // namespace vexa::automation::access
