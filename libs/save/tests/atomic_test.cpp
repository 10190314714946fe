/*
 * Tests the atomic save through its effects on a real file system. The fixture gives a test its
 * own temporary folder; the test puts files, links, modes or locks there, calls write_atomic,
 * write_new or a function beneath them, and then checks the result, the bytes and mode left behind
 * and which temporary names remain. Cases that depend on access rights run in a child process
 * without privileges when the tests run as root, and report back as a string. Two arguments of
 * detail::write_atomic, the access check and the temporary names, make rare cases repeatable. The
 * umask, the current folder and the stub's globals belong to the whole process, so these tests
 * cannot share it with one another on parallel threads.
 */
#include "save/atomic.hpp"
#include "testing/file_size_limit.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::save {
namespace {

namespace fs = std::filesystem;

// The span only views the characters of `s`. A temporary string passed in lives until the end of
// the full expression, so use the result inside that same call and do not store it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Turns a result into one string, so that a failed comparison prints the error's text instead of
// just false.
std::string result_text(const std::expected<void, Error>& r) { return r ? "ok" : r.error().fmt(); }

// Creates or truncates `path` through any link there. An ASSERT in here leaves this helper alone:
// the calling test is marked as failed but runs on.
void put(const std::string& path, std::string_view content, mode_t mode = 0644) {
  {
    // The inner block closes the stream, and so writes out its buffer, before the mode changes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // The mode is set after the bytes, so that a 0444 file can be filled first. An explicit chmod
  // also ignores the umask: 0666 stays 0666 under umask 022, where creation alone would give 0644.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A file that is missing or cannot be read gives an empty string, not an error. Callers therefore
// compare with text that is not empty, or check the mode and make the file readable first.
std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Describes a link itself, not what it points to, which the S_ISLNK checks rely on. After a failed
// lstat the test is marked as failed and the zeroed struct is returned.
struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A dangling link counts as existing, since lstat does not look at its target.
bool exists_no_follow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Looks at one folder without descending, so a test with several folders calls it for each. Links
// are listed too, because the name alone decides.
std::set<std::string> temp_files(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(kTempSuffix)) out.insert(name);
  }
  return out;
}

// Sets the umask for one scope. The destructor restores it also when an ASSERT returns early, so a
// failing test does not change the modes that later tests see.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

// The user that privileged runs drop to, so that access checks mean something.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `fn` as a user without privileges and returns what it reports: in a
// child that drops to nobody when this process is root, else in place.
// nullopt when the privileges cannot be dropped.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& fn) {
  // Without root, `fn` runs in this process and its test assertions count as usual. In the child
  // only the returned string crosses the pipe and a failed assertion would be lost, so `fn` has to
  // report by its return value.
  if (::geteuid() != 0) return fn();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(fds[0]);
    // One byte 0x01 stands for privileges that could not be dropped. `fn` must not return exactly
    // that string.
    std::string out = "\x01";
    // The user id goes last: once it is dropped, the process may no longer change its groups. If
    // one step fails, the steps after it and `fn` are skipped and the marker stays in `out`.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0) out = fn();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  // Reads until end of file, which comes only when no write end is open; that is why the parent
  // closed its own first. Reading before waitpid keeps a child with a long report from blocking on
  // a full pipe while the parent waits for it.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // A child that died before writing gives an empty string, not nullopt, so the caller's
  // comparison fails instead of the test being skipped.
  if (out == "\x01") return std::nullopt;
  return out;
}

// Hands a file or folder to the unprivileged user (when this process can).
void give_away(const std::string& path) {
  // Without root nothing needs to change hands: the files already belong to the user the code
  // under test runs as.
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNogroup), 0) << path;
  }
}

class AtomicSaveTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's inside the string's own buffer, so `pattern` holds the real folder
  // name afterwards. It creates the folder with mode 0700, which a child running as another user
  // could not enter.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexa-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // An unprivileged child must be able to reach the files it is given.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  }

  // A test may leave a folder at 0555, and without root nothing can be deleted from such a folder,
  // so folders get their write bit back before the removal. Links are skipped because chmod would
  // follow them out of the tree. Errors are dropped: a failed cleanup does not fail a test.
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(dir_, ec);
  }

  // An empty `rel` gives the test folder itself with a trailing slash, which the loops over
  // several folders use.
  std::string at(std::string_view rel) const { return dir_ + "/" + std::string(rel); }

  std::string dir_;
};

// --- Temporary names --------------------------------------------------------

TEST(AtomicSaveNames, FolderAndNamePart) {
  // Lengths around the 128-byte limit of the name part. After 126 letters a two-byte character
  // ends exactly at 128 and stays; after 127 it would end at 129 and is dropped, as is a four-byte
  // one after 126, which would end at 130.
  const std::string a300(300, 'a');
  const std::string a127(127, 'a');
  const std::string a126(126, 'a');
  struct Case {
    std::string path;
    detail::Location want;
  };
  // The wanted pair is the folder and the name part. A path that ends in no usable name (a root, a
  // "..", invalid UTF-8) still gets a folder, with "save" as the name part.
  const std::vector<Case> cases = {
      {"out.pdf", {".", "out.pdf"}},
      {"dir/out.pdf", {"dir", "out.pdf"}},
      {"/abs/dir/x.pdf", {"/abs/dir", "x.pdf"}},
      {"/x.pdf", {"/", "x.pdf"}},
      {"a//b.pdf", {"a", "b.pdf"}},
      {"dir/sub/", {"dir", "sub"}},
      {"dir/..", {"dir", "save"}},
      {"..", {".", "save"}},
      {"/", {".", "save"}},
      {"dir/bad\xff.pdf", {"dir", "save"}},
      {"dir/\xc0\xaf.pdf", {"dir", "save"}},      // overlong "/"
      {"dir/\xed\xa0\x80.pdf", {"dir", "save"}},  // a surrogate
      {"dir/" + a300, {"dir", std::string(128, 'a')}},
      // A character that would cross byte 128 is left out whole.
      {a127 + "\xc3\xa9z", {".", a127}},
      {a126 + "\xc3\xa9z", {".", a126 + "\xc3\xa9"}},
      {a126 + "\xf0\x9f\x93\x84", {".", a126}},
      {"\xc3\xa9t\xc3\xa9.pdf", {".", "\xc3\xa9t\xc3\xa9.pdf"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::locate(c.path), c.want) << c.path;
  }
}

// The number is padded to 16 digits, so 0x1234 gives 0000000000001234. The fixed width is part of
// the pattern: the cleanup test below expects a name with only three digits to be left alone.
TEST(AtomicSaveNames, TemporaryNamePattern) {
  EXPECT_EQ(detail::temp_file_name("out.pdf", 0x1234), ".out.pdf.0000000000001234.vexa-tmp");
  EXPECT_EQ(detail::temp_file_name("save", ~std::uint64_t{0}), ".save.ffffffffffffffff.vexa-tmp");

  auto names = detail::TempNames::random();
  ASSERT_TRUE(names);
  auto other = detail::TempNames::random();
  ASSERT_TRUE(other);
  // "." + name + "." + 16 lower-case hex digits + ".vexa-tmp".
  const auto well_formed = [](std::string_view t) {
    // The length is compared first, so the 16 characters after the head are exactly what stands
    // between head and suffix, and substr stays in range.
    constexpr std::string_view head = ".out.pdf.";
    if (t.size() != head.size() + 16 + kTempSuffix.size() || !t.starts_with(head) ||
        !t.ends_with(kTempSuffix)) {
      return false;
    }
    return t.substr(head.size(), 16).find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  std::set<std::uint64_t> numbers;
  // Becomes false at the first attempt where the two sequences differ, so a single number in
  // common would not fail the test.
  bool all_same = true;
  for (unsigned n = 0; n < kNameAttempts; ++n) {
    numbers.insert(names->number(n));
    all_same = all_same && names->number(n) == other->number(n);
    EXPECT_TRUE(well_formed(detail::temp_file_name("out.pdf", names->number(n))));
  }
  EXPECT_EQ(numbers.size(), kNameAttempts) << "every attempt needs its own name";
  EXPECT_FALSE(all_same) << "two calls drew the same names";
}

// --- Writing ----------------------------------------------------------------

TEST_F(AtomicSaveTest, NewFileGetsUsualModeLessUmask) {
  struct Case {
    mode_t umask;
    std::string bytes;
    mode_t want;
  };
  // New files start from 0666: less 022 that is 0644, less 077 it is 0600, less 002 it is 0664.
  // The last case also saves an empty file.
  const std::vector<Case> cases = {{022, "%PDF-1.7\n", 0644}, {077, "x", 0600}, {002, "", 0664}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // A fresh name for each case, because replacing a file would keep the old mode and hide the
    // effect of the umask.
    const std::string path = at("new" + std::to_string(i) + ".pdf");
    UmaskGuard mask(c.umask);
    ASSERT_EQ(result_text(write_atomic(path, bytes_of(c.bytes))), "ok");
    EXPECT_EQ(get(path), c.bytes);
    EXPECT_EQ(status_of(path).st_mode & 07777, c.want) << "umask " << c.umask;
  }
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicSaveTest, BareNameUsesCurrentFolder) {
  const fs::path before = fs::current_path();
  // The current folder belongs to the process. It is put back before the first assertion, so that
  // a failure cannot leave later tests inside a folder that TearDown removes.
  fs::current_path(dir_);
  const auto r = write_atomic("bare.pdf", bytes_of("bare"));
  fs::current_path(before);
  ASSERT_EQ(result_text(r), "ok");
  EXPECT_EQ(get(at("bare.pdf")), "bare");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicSaveTest, ReplacingKeepsModeAndGroup) {
  // A group the writer may set: as root any; otherwise one of its own groups.
  std::optional<gid_t> other_group;
  if (::geteuid() == 0) {
    // Root may set a group number that no group entry exists for.
    other_group = 4242;
  } else {
    std::vector<gid_t> groups(64);
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    // When getgroups fails, `n` is -1, the loop does not run and the test goes on without a
    // foreign group.
    for (int i = 0; i < n; ++i) {
      if (groups[i] != ::getegid()) other_group = groups[i];
    }
  }
  for (const mode_t mode : {0644, 0755, 0600, 0640, 0200}) {
    SCOPED_TRACE(mode);
    const std::string path = at("old.pdf");
    put(path, "old bytes", mode);
    if (other_group) {
      // An owner of -1 leaves the owner as it is and changes just the group.
      ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *other_group), 0);
    }
    const struct stat before = status_of(path);

    ASSERT_EQ(result_text(write_atomic(path, bytes_of("new"))), "ok");
    const struct stat after = status_of(path);
    // The temporary file and the old one exist side by side until the rename, so their inode
    // numbers must differ. Equal numbers would mean that the old file was written in place.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file is replaced, not rewritten";
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // Mode 0200 lets not even the owner read, so the file is opened up after its mode was compared
    // and before its bytes are.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(get(path), "new");
  }
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicSaveTest, GroupThatCannotBeSetClearsGroupAndOtherBits) {
  const std::string folder = at("w");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  give_away(folder);
  // The unprivileged user belongs to none but its own group.
  const gid_t foreign = ::geteuid() == 0 ? 0 : 4242;
  if (::geteuid() != 0) {
    std::vector<gid_t> groups(64);
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    // A member of the group could set it, and the case under test would not arise. The max keeps
    // the searched range valid when getgroups returned -1.
    if (std::find(groups.begin(), groups.begin() + std::max(n, 0), foreign) !=
        groups.begin() + std::max(n, 0)) {
      GTEST_SKIP() << "this user belongs to group " << foreign;
    }
  }
  const auto report = run_unprivileged([&]() -> std::string {
    const std::string file = folder + "/fresh";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return "cannot create";
    struct stat own {};
    ::fstat(fd, &own);
    std::string out;
    for (const mode_t mode : {0640, 0664, 0755, 0600}) {
      struct stat target {};
      // Just the type, mode and group of the file to be replaced are filled in; the rest stays
      // zero.
      target.st_mode = S_IFREG | mode;
      target.st_gid = foreign;
      out += fmt::format("{:04o} ", existing_mode(fd, target));
    }
    // The counterexample: the target's group is the one the new file already has, so nothing needs
    // to be cleared.
    struct stat same_group {};
    same_group.st_mode = S_IFREG | 0664;
    same_group.st_gid = own.st_gid;
    out += fmt::format("{:04o}", existing_mode(fd, same_group));
    ::close(fd);
    return out;
  });
  if (!report) GTEST_SKIP() << "cannot drop privileges";
  // With a foreign group only the owner's digit survives: 0640 and 0664 become 0600, and 0755
  // becomes 0700. Kept group bits would give the new file's own group rights that were meant for
  // another. The matching group keeps 0664 whole.
  EXPECT_EQ(*report, "0600 0600 0700 0600 0664");
}

// --- Read-only targets and folders -------------------------------------------

using AtomicSaveReadOnly = AtomicSaveTest;

// Zero means that access was granted. Of the errors, only those that mean a refusal count as
// read-only; after the others the save goes on.
TEST_F(AtomicSaveReadOnly, AccessAnswers) {
  EXPECT_FALSE(detail::denies_writing(0));
  EXPECT_TRUE(detail::denies_writing(EACCES));
  EXPECT_TRUE(detail::denies_writing(EPERM));  // an immutable file
  EXPECT_TRUE(detail::denies_writing(EROFS));
  EXPECT_FALSE(detail::denies_writing(ENOENT));  // gone meanwhile: nothing to protect
  EXPECT_FALSE(detail::denies_writing(ENOTDIR));
}

// The access check is passed as a plain function pointer, which cannot capture anything, so the
// stub's answer and the path it was asked about are globals.
int g_access_answer = 0;
std::string g_asked;
int stub_access(const char* path) {
  g_asked = path;
  return g_access_answer;
}

// A file without any write bit is refused whatever the access check says
// (the superuser's check allows it); a file with write bits is refused when
// the access check says this user may not write it.
TEST_F(AtomicSaveReadOnly, RefusalFollowsTheModeAndTheAccessCheck) {
  ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real/target.pdf", at("link.pdf").c_str()), 0);
  struct Case {
    std::string via;  // the path written
    mode_t mode;
    int answer;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"real/target.pdf", 0644, EACCES, true},  {"real/target.pdf", 0644, EROFS, true},
      {"link.pdf", 0644, EACCES, true},         {"real/target.pdf", 0444, 0, true},
      {"link.pdf", 0444, 0, true},              {"real/target.pdf", 0200, 0, false},
      {"real/target.pdf", 0644, ENOENT, false},
  };
  // Fixed numbers give the same temporary names in each case. That works because a case leaves
  // none behind, which the check at the end of the loop confirms.
  const detail::TempNames names(1, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {:o} answer {}", c.via, c.mode, c.answer));
    const std::string file = at("real/target.pdf");
    put(file, "old", c.mode);
    g_access_answer = c.answer;
    // Empty means that the stub was not called, so the path from the case before has to go first.
    g_asked.clear();
    const auto r = detail::write_atomic(at(c.via), bytes_of("new"), &stub_access, names);
    // The mode alone refuses a file without write bits; otherwise the access
    // check decides, about the file itself.
    EXPECT_EQ(g_asked, (c.mode & 0222) != 0 ? file : "");
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Error::read_only());
      EXPECT_EQ(r.error().fmt(), "the file is read-only; save a copy with Save As");
      EXPECT_EQ(r.error().code(), EACCES);
      EXPECT_EQ(get(file), "old");
    } else {
      ASSERT_EQ(result_text(r), "ok");
      EXPECT_EQ(status_of(file).st_mode & 07777, c.mode);
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      EXPECT_EQ(get(file), "new");
    }
    EXPECT_TRUE(temp_files(at("real")).empty());
    // The next case opens the same file for writing again, which mode 0444 would refuse to a user
    // without root.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  // A folder is left to the rename to refuse.
  g_access_answer = EACCES;
  // The stub would refuse, yet the error is EISDIR and not the read-only one, so its answer did
  // not decide here.
  const auto r = detail::write_atomic(at("real"), bytes_of("new"), &stub_access, names);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), EISDIR);
}

// The real access check, run as a user without privileges.
TEST_F(AtomicSaveReadOnly, FilesThisUserMayNotWrite) {
  const std::string folder = at("w");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The folder belongs to the writing user, so a rename in it would succeed even over a file that
  // user may not write. A refusal can therefore come only from the check of the file itself.
  give_away(folder);
  struct Case {
    std::string name;
    mode_t mode;
    bool give_away;
    std::string want;
  };
  // Mode 0200 is saved although its owner cannot read it: the right to write is what counts.
  std::vector<Case> cases = {
      {"mine-0444.pdf", 0444, true, "the file is read-only; save a copy with Save As"},
      {"mine-0200.pdf", 0200, true, "ok"},
      {"mine-0644.pdf", 0644, true, "ok"},
  };
  if (::geteuid() == 0) {
    // Write bits are set, but not for this user: refused although the folder would allow the rename.
    cases.push_back({"roots-0644.pdf", 0644, false, "the file is read-only; save a copy with Save As"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    put(path, "old", c.mode);
    if (c.give_away) give_away(path);
    const auto report = run_unprivileged([&] { return result_text(write_atomic(path, bytes_of("new"))); });
    if (!report) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(*report, c.want);
    EXPECT_EQ(status_of(path).st_mode & 07777, c.mode);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(get(path), c.want == "ok" ? "new" : "old");
  }
  EXPECT_TRUE(temp_files(folder).empty());
}

TEST_F(AtomicSaveReadOnly, ReadOnlyFolder) {
  const std::string folder = at("ro");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  put(folder + "/open.pdf", "old", 0666);
  give_away(folder);
  give_away(folder + "/open.pdf");
  // The folder is closed last, after its file is in place. That file is writable for everyone, but
  // replacing it needs a new name in the folder, so both saves fail alike.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto report = run_unprivileged([&] {
    return result_text(write_atomic(folder + "/new.pdf", bytes_of("new"))) + " | " +
           result_text(write_atomic(folder + "/open.pdf", bytes_of("new")));
  });
  if (!report) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(*report, "Permission denied | Permission denied");
  EXPECT_FALSE(exists_no_follow(folder + "/new.pdf"));
  EXPECT_EQ(get(folder + "/open.pdf"), "old");
  EXPECT_TRUE(temp_files(folder).empty());
}

// --- New files only -----------------------------------------------------------

TEST_F(AtomicSaveTest, WriteNewKeepsWhateverHasTheName) {
  put(at("file.pdf"), "old", 0640);
  ASSERT_EQ(::symlink("file.pdf", at("link.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("missing.pdf", at("dangling.pdf").c_str()), 0);
  ASSERT_EQ(::mkdir(at("folder.pdf").c_str(), 0755), 0);
  // The name alone counts, whatever it belongs to: a file, a link, a link to nothing or a folder.
  for (const char* taken : {"file.pdf", "link.pdf", "dangling.pdf", "folder.pdf"}) {
    SCOPED_TRACE(taken);
    const auto r = write_new(at(taken), bytes_of("new"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), EEXIST);
  }
  EXPECT_EQ(get(at("file.pdf")), "old");
  EXPECT_EQ(status_of(at("file.pdf")).st_mode & 07777, 0640u);
  // Had the dangling link been followed, its target would have been created here.
  EXPECT_FALSE(exists_no_follow(at("missing.pdf")));
  EXPECT_TRUE(S_ISLNK(status_of(at("dangling.pdf")).st_mode));

  UmaskGuard mask(022);
  ASSERT_EQ(result_text(write_new(at("fresh.pdf"), bytes_of("fresh"))), "ok");
  EXPECT_EQ(get(at("fresh.pdf")), "fresh");
  EXPECT_EQ(status_of(at("fresh.pdf")).st_mode & 07777, 0644u);
  EXPECT_EQ(result_text(write_new(at("none/x.pdf"), bytes_of("x"))), "No such file or directory");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicSaveTest, StaleTemporaryFilesGoLiveOnesAndOtherFilesStay) {
  const std::string stale = detail::temp_file_name("out.pdf", 0x1);
  const std::string live = detail::temp_file_name("out.pdf", 0x2);
  const std::string young_empty = detail::temp_file_name("out.pdf", 0x3);
  const std::string old_empty = detail::temp_file_name("out.pdf", 0x4);
  for (const std::string& name : {stale, live}) put(at(name), "partial bytes");
  put(at(young_empty), "");
  put(at(old_empty), "");
  // The access time is left alone and the modification time becomes 1,000,000 seconds after the
  // epoch, in January 1970, so the empty file is old by any measure.
  const struct timespec old_times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at(old_empty).c_str(), old_times, 0), 0);
  // Names that only look alike, and a link of the temporary form.
  const std::vector<std::string> others = {"report.pdf", ".out.pdf.123.vexa-tmp", ".out.pdf.000000000000000G.vexa-tmp",
                                           "out.pdf.0000000000000005.vexa-tmp"};
  // They fail the pattern in different ways: an ordinary name, three digits instead of sixteen, a
  // G that is no hex digit, and no leading dot.
  for (const std::string& name : others) put(at(name), "someone else's");
  const std::string link = detail::temp_file_name("link", 0x6);
  ASSERT_EQ(::symlink("report.pdf", at(link).c_str()), 0);
  // A writer still at work holds its lock.
  const int writer = ::open(at(live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // An flock lock belongs to the open file description, so it also holds against a second open of
  // the file by this same process. The descriptor must stay open until the cleanup has run.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The two are the unlocked file with bytes, which goes although it was just written, and the old
  // empty one. Age matters for the empty files: the young one stays.
  EXPECT_EQ(remove_stale_temps(folder), 2u);
  ::close(folder);
  ::close(writer);
  EXPECT_FALSE(exists_no_follow(at(stale)));
  EXPECT_FALSE(exists_no_follow(at(old_empty)));
  EXPECT_TRUE(exists_no_follow(at(live)));
  EXPECT_TRUE(exists_no_follow(at(young_empty)));
  EXPECT_TRUE(exists_no_follow(at(link)));
  for (const std::string& name : others) EXPECT_EQ(get(at(name)), "someone else's") << name;
}

TEST_F(AtomicSaveTest, AWriterHoldsItsTemporaryFilesLockUntilTheRename) {
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  auto temp = create_temp_at(folder, "out.pdf", kNewFileCreateMode);
  ASSERT_TRUE(temp);
  // After this the file has bytes, so without a lock the cleanup would remove it at once, like the
  // stale file in the test above. That it stays shows that finish does not give up the lock.
  ASSERT_TRUE(temp->finish(bytes_of("whole file")));
  // Written and flushed, not yet renamed: still in use.
  EXPECT_EQ(remove_stale_temps(folder), 0u);
  EXPECT_TRUE(exists_no_follow(at(temp->name())));
  ::close(folder);
}

// --- Symbolic links ----------------------------------------------------------

using AtomicSaveLinks = AtomicSaveTest;

TEST_F(AtomicSaveLinks, LinkStaysAndItsFileIsReplaced) {
  struct Case {
    std::string title;
    std::vector<std::pair<std::string, std::string>> links;  // link, text ("@" = the test folder)
    std::string via;
    std::string file;
    bool file_exists;
  };
  // A relative link is resolved from its own folder, not from the first link's: a.pdf leads to
  // sub/b.pdf, whose "../real/target.pdf" starts in sub and ends at real/target.pdf.
  const std::vector<Case> cases = {
      {"relative, other folder", {{"link.pdf", "real/target.pdf"}}, "link.pdf", "real/target.pdf", true},
      {"absolute", {{"abs.pdf", "@/real/target.pdf"}}, "abs.pdf", "real/target.pdf", true},
      {"chain across folders",
       {{"sub/b.pdf", "../real/target.pdf"}, {"a.pdf", "sub/b.pdf"}},
       "a.pdf",
       "real/target.pdf",
       true},
      {"link inside a folder", {{"sub/c.pdf", "../real/target.pdf"}}, "sub/c.pdf", "real/target.pdf", true},
      {"dangling", {{"fresh-link.pdf", "real/fresh.pdf"}}, "fresh-link.pdf", "real/fresh.pdf", false},
  };
  ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
  UmaskGuard mask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string file = at(c.file);
    std::error_code ec;
    // Clears what an earlier case left, so that the mode seen later comes from this case's own
    // start.
    fs::remove(file, ec);
    if (c.file_exists) put(file, "old", 0640);
    for (const auto& [link, text] : c.links) {
      const std::string t = text.starts_with("@") ? dir_ + text.substr(1) : text;
      fs::remove(at(link), ec);
      ASSERT_EQ(::symlink(t.c_str(), at(link).c_str()), 0);
    }

    ASSERT_EQ(result_text(write_atomic(at(c.via), bytes_of("new"))), "ok");
    EXPECT_EQ(get(file), "new");
    // An existing target keeps its 0640; one created through the dangling link gets 0666 less 022,
    // which is 0644.
    EXPECT_EQ(status_of(file).st_mode & 07777, c.file_exists ? 0640u : 0644u);
    for (const auto& [link, text] : c.links) {
      EXPECT_TRUE(S_ISLNK(status_of(at(link)).st_mode)) << link;
      EXPECT_EQ(fs::read_symlink(at(link)).string(), text.starts_with("@") ? dir_ + text.substr(1) : text);
    }
    // The temporary file may be made beside the link or beside its target, so all the folders in
    // play are searched.
    for (const char* folder : {"", "real", "sub"}) EXPECT_TRUE(temp_files(at(folder)).empty()) << folder;
  }
}

TEST_F(AtomicSaveLinks, PipesAndLinksToThemAreWrittenStraight) {
  // What is neither a file nor a folder keeps its place: the bytes go into
  // it, as they would into the terminal, standard output or /dev/null.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(at("pipe").c_str(), at("to-pipe").c_str()), 0);
  for (const char* via : {"pipe", "to-pipe"}) {
    SCOPED_TRACE(via);
    // The reading end is open before the write, so the writer does not wait
    // and a test of a writer that replaced the pipe cannot hang.
    const int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(result_text(write_atomic(at(via), bytes_of("new"))), "ok");
    std::array<char, 16> buffer{};
    // The save has returned, so its three bytes are already in the pipe. If nothing was written,
    // the read gives zero or an error instead of waiting, and the comparison below fails with an
    // empty string.
    const ssize_t got = ::read(reader, buffer.data(), buffer.size());
    ::close(reader);
    EXPECT_EQ(std::string(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0), "new");
    EXPECT_TRUE(S_ISFIFO(status_of(at("pipe")).st_mode));
    EXPECT_TRUE(S_ISLNK(status_of(at("to-pipe")).st_mode));
    EXPECT_TRUE(temp_files(at("")).empty());
  }
}

TEST_F(AtomicSaveLinks, LinksThatLeadNowhere) {
  ASSERT_EQ(::symlink("none/missing.pdf", at("into-missing-folder.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b.pdf", at("loop-a.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a.pdf", at("loop-b.pdf").c_str()), 0);
  // The link's missing target is no obstacle by itself, as the dangling case above shows; here the
  // folder to write in is missing, and it must not be created.
  EXPECT_EQ(result_text(write_atomic(at("into-missing-folder.pdf"), bytes_of("x"))),
            "No such file or directory");
  EXPECT_EQ(result_text(write_atomic(at("loop-a.pdf"), bytes_of("x"))), "Too many levels of symbolic links");
  EXPECT_FALSE(exists_no_follow(at("none")));
  EXPECT_TRUE(S_ISLNK(status_of(at("loop-a.pdf")).st_mode));
  EXPECT_TRUE(S_ISLNK(status_of(at("loop-b.pdf")).st_mode));
  EXPECT_TRUE(temp_files(dir_).empty());
}

// --- Failures ----------------------------------------------------------------

using AtomicSaveFailure = AtomicSaveTest;

TEST_F(AtomicSaveFailure, RenameOntoFolderLeavesNoTemporaryFile) {
  ASSERT_EQ(::mkdir(at("out.pdf").c_str(), 0755), 0);
  // A file inside shows afterwards that the folder was neither emptied nor replaced.
  put(at("out.pdf/keep"), "kept");
  const auto r = write_atomic(at("out.pdf"), bytes_of("new"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), EISDIR);
  EXPECT_EQ(get(at("out.pdf/keep")), "kept");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicSaveFailure, WriteFailureLeavesTargetAndNoTemporaryFile) {
  const std::string path = at("out.pdf");
  put(path, "old content");
  // Declared outside the block so that the result can be checked after the limit's scope has
  // ended.
  std::expected<void, Error> r;
  {
    // A file size limit makes the first write partial and the next one fail.
    const testing::FileSizeLimit small(16);
    ASSERT_TRUE(small.active());
    // Of the 4096 bytes the first 16 fit under the limit; the write after them fails with EFBIG,
    // when the temporary file already holds data and has to be removed.
    r = write_atomic(path, bytes_of(std::string(4096, 'x')));
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::io(EFBIG));
  EXPECT_EQ(r.error().fmt(), "File too large");
  EXPECT_EQ(get(path), "old content");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicSaveFailure, MissingFolderCreatesNothing) {
  const auto r = write_atomic(at("none/out.pdf"), bytes_of("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::io(ENOENT));
  EXPECT_FALSE(exists_no_follow(at("none")));
  EXPECT_EQ(result_text(write_atomic("", bytes_of("x"))), "No such file or directory");
}

TEST_F(AtomicSaveFailure, TakenTemporaryNames) {
  // Fixed numbers let the test work out the names beforehand and occupy them.
  const detail::TempNames names(0x0123456789abcdefULL, 42);
  const auto candidate = [&](unsigned n) { return at(detail::temp_file_name("out.pdf", names.number(n))); };
  struct Case {
    unsigned taken;
    bool first_is_link;  // a link planted at the first name must not be followed
    bool ok;
  };
  // Sixteen names are tried: with 16 taken the save gives up, with 15 it succeeds on the last,
  // number 15 counting from zero. In the third case the first name is a link and the second is
  // free.
  const std::vector<Case> cases = {{16, false, false}, {15, false, true}, {1, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} taken", c.taken));
    put(at("out.pdf"), "old");
    std::set<std::string> planted;
    for (unsigned n = 0; n < c.taken; ++n) {
      if (n == 0 && c.first_is_link) {
        // The link's target does not exist, so a save that opened the name through the link would
        // create "victim" and be noticed below.
        ASSERT_EQ(::symlink("victim", candidate(n).c_str()), 0);
      } else {
        put(candidate(n), "someone else's");
      }
      planted.insert(fs::path(candidate(n)).filename().string());
    }
    const auto r =
        detail::write_atomic(at("out.pdf"), bytes_of("new"), &detail::effective_write_access, names);
    if (c.ok) {
      ASSERT_EQ(result_text(r), "ok");
      EXPECT_EQ(get(at("out.pdf")), "new");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Error::names_taken());
      EXPECT_EQ(r.error().fmt(), "every temporary file name tried is taken");
      EXPECT_EQ(r.error().code(), EEXIST);
      EXPECT_EQ(get(at("out.pdf")), "old");
    }
    EXPECT_EQ(temp_files(dir_), planted) << "only the planted names remain";
    EXPECT_FALSE(exists_no_follow(at("victim")));
    for (const auto& name : planted) {
      // In the link case the single planted name leads to nothing, so there is no content to
      // compare.
      if (!c.first_is_link) {
        EXPECT_EQ(get(at(name)), "someone else's");
      }
      // The next case counts on the same names, and one left over would raise its number of taken
      // names.
      fs::remove(at(name));
    }
  }
}

}  // namespace
}  // namespace vexa::save
