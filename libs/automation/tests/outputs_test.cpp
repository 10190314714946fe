/*
 * Exercises the file writing, reading and naming helpers against real files, links, pipes and
 * devices, and checks their results as exact text. The fixture gives a test its own temporary
 * folder, small helpers fill it and read it back, and message_of turns a result into one
 * comparable string. The tests look at the folder again after a call, so a refused write that
 * still changed something, or a leftover temporary file, fails too. The last test works on path
 * text alone and needs no folder.
 */
#include "automation/outputs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/file_descriptor.hpp"

namespace vexa::automation::outputs {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened also reads as "", so an expected empty result proves the file exists
// only if the write was checked first.
std::string get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The explicit permissions call makes the mode exact whatever the umask is. The inner scope closes
// the stream first, so the content is flushed before a caller goes on.
void put(const fs::path& path, std::string_view content, fs::perms mode = fs::perms(0644)) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  fs::permissions(path, mode);
}

// The span borrows the characters; the text must outlive the call that takes it, as the string
// literals used here do.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Success becomes "ok", so one string comparison checks both the outcome and the exact error text.
template <class T>
std::string message_of(const std::expected<T, ToolError>& r) {
  return r ? std::string("ok") : r.error().fmt();
}

// Uses lstat, so a link would report its own mode rather than its target's. The mask drops the
// file type bits and keeps the permission and set-id bits.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class OutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vexa-outputs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Resolved here because check_batch_path returns paths with links resolved; if /tmp were
    // itself a link, comparisons with dir_ would otherwise fail.
    dir_ = fs::canonical(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      // A folder left at mode 0555 would keep an ordinary user from deleting what is in it, so
      // owner rights are added before remove_all. With nofollow, a link never passes the change on
      // to its target.
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    }
    fs::remove_all(dir_, ec);
  }
  // The names in the folder, hidden temporary files included.
  std::set<std::string> names(const fs::path& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename());
    return out;
  }

  fs::path dir_;
};

TEST_F(OutputsTest, WriteFileCreatesAndReplaces) {
  // A bare name goes to the working folder and leaves no temporary file.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_);
  auto bare = write_file("report.pdf", bytes_of("report"));
  // Restored before the ASSERT, which returns from the test on failure and would leave the process
  // inside a folder that TearDown deletes.
  fs::current_path(old_cwd);
  ASSERT_TRUE(bare) << bare.error().fmt();
  EXPECT_EQ(get(dir_ / "report.pdf"), "report");
  EXPECT_EQ(names(dir_), std::set<std::string>{"report.pdf"});

  // Replacing keeps the permission bits; missing folders are made.
  put(dir_ / "kept.pdf", "old", fs::perms(0640));
  ASSERT_TRUE(write_file(dir_ / "kept.pdf", bytes_of("new")));
  EXPECT_EQ(get(dir_ / "kept.pdf"), "new");
  EXPECT_EQ(mode_of(dir_ / "kept.pdf"), 0640u);
  ASSERT_TRUE(write_file(dir_ / "a/b/empty.pdf", {}));
  EXPECT_EQ(get(dir_ / "a/b/empty.pdf"), "");
}

TEST_F(OutputsTest, WriteFileRefusals) {
  put(dir_ / "locked.pdf", "keep", fs::perms(0444));
  fs::create_directories(dir_ / "folder");
  fs::create_symlink(dir_ / "folder", dir_ / "folder-link");
  fs::create_directories(dir_ / "closed");
  // Mode 0555 still allows listing, which the check that the folder stayed empty relies on.
  fs::permissions(dir_ / "closed", fs::perms(0555));
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "pipe", dir_ / "pipe-link");
  const std::string d = dir_.native();
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {d + "/locked.pdf", d + "/locked.pdf: the file is read-only; save a copy with Save As"},
      {d + "/folder", d + "/folder: is a folder, not a file"},
      {d + "/folder-link", d + "/folder-link: is a folder, not a file"},
      {"", ": not a file path"},
      {d + "/missing/..", d + "/missing/..: not a file path"},
      {"/", "/: is a folder, not a file"},
      {d + "/closed/new.pdf", d + "/closed: the folder is read-only"},
      // A pipe or a device is never swapped for a regular file.
      {d + "/pipe", d + "/pipe: not a regular file; refusing to replace it"},
      {d + "/pipe-link", d + "/pipe-link: not a regular file; refusing to replace it"},
      {"/dev/null", "/dev/null: not a regular file; refusing to replace it"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(write_file(c.path, bytes_of("x"))), c.expected) << c.path;
  // From here on, the refusals are shown to have had no side effects: old content kept, pipe and
  // link still in place, and no "missing" folder made, although write_file does create parents for
  // a path it accepts.
  EXPECT_EQ(get(dir_ / "locked.pdf"), "keep");
  EXPECT_TRUE(names(dir_ / "closed").empty());
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "pipe")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "pipe-link")));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(OutputsTest, WriteFileReplacesALinkNotItsTarget) {
  put(dir_ / "real.pdf", "real");
  fs::create_symlink(dir_ / "real.pdf", dir_ / "link.pdf");
  ASSERT_TRUE(write_file(dir_ / "link.pdf", bytes_of("new")));
  // symlink_status doesn't follow links, so a regular file here means the link itself was
  // replaced.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "link.pdf")));
  EXPECT_EQ(get(dir_ / "link.pdf"), "new");
  EXPECT_EQ(get(dir_ / "real.pdf"), "real");
}

// The limit is inclusive: eight bytes pass with a limit of 8 and fail with 7. The error text names
// 512 MiB whatever limit was passed.
TEST_F(OutputsTest, ReadLimited) {
  put(dir_ / "eight", "12345678");
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::uint64_t limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {dir_ / "eight", 8, "12345678"},          {dir_ / "eight", 7, "input exceeds 512 MiB"},
      {dir_ / "pipe", 8, "not a regular file"}, {"/dev/zero", 8, "not a regular file"},
      {dir_, 8, "not a regular file"},          {dir_ / "none", 8, "No such file or directory"},
  };
  for (const Case& c : cases) {
    // A plain read-only open of a pipe with no writer blocks, so this test finishes only if
    // input_open_flags makes such an open return.
    const int raw = ::open(c.path.c_str(), input_open_flags());
    if (raw < 0) {
      // errno has to be taken before another call can change it. The "none" case ends here, since
      // there is no descriptor to read.
      const ReadError failed{ReadError::Kind::Io, errno};
      EXPECT_EQ(failed.fmt(), c.expected);
      continue;
    }
    const Fd fd(raw);
    auto got = read_limited_fd(fd.get(), c.limit);
    EXPECT_EQ(got ? std::string(got->begin(), got->end()) : got.error().fmt(), c.expected) << c.path;
  }
  // Unlike read_limited_fd, read_input puts the path in front of the message.
  EXPECT_EQ(message_of(read_input(dir_ / "pipe")), (dir_ / "pipe").native() + ": not a regular file");
  EXPECT_EQ(message_of(read_input(dir_ / "eight")), "ok");
}

// Replacement goes by character, not by byte: \x7f gives one underscore and the two-byte control
// character \xc2\x85 gives one more, hence "x__y", while the two-byte é stays. An empty name
// becomes "_" and ".." gains a leading underscore, so neither can point at a folder.
TEST_F(OutputsTest, SafeFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c", "out/a_b_c"},
      {"..", "out/_.."},
      {"", "out/_"},
      {"a\\b\tc", "out/a_b_c"},
      {"x\x7f\xc2\x85y", "out/x__y"},
      {"caf\xc3\xa9", "out/caf\xc3\xa9"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(safe_file_name("out", name).native(), expected) << name;
}

TEST_F(OutputsTest, FreeOutputNames) {
  put(dir_ / "x.pdf", "");
  put(dir_ / "x (2).pdf", "");
  EXPECT_EQ(message_of(free_output_name(dir_, "x")), "ok");
  // The second call gets the first free number, 3, which shows that the earlier call did not
  // reserve a name by creating a file.
  EXPECT_EQ(*free_output_name(dir_, "x"), dir_ / "x (3).pdf");
  // A dangling link counts as free here, whereas unique_output_path treats one as taken.
  fs::create_symlink(dir_ / "nowhere", dir_ / "y.pdf");
  EXPECT_EQ(*free_output_name(dir_, "y"), dir_ / "y.pdf");

  // Every name taken: a failure, never a taken name to overwrite.
  const fs::path full = dir_ / "full";
  fs::create_directories(full);
  // Number 1 is the plain name and the suffixes start at (2), so the loop, with its last number
  // included, fills all 9999 names.
  for (unsigned n = 1; n <= kLastFreeNameNumber; ++n) {
    const std::string name = n == 1 ? "z.pdf" : "z (" + std::to_string(n) + ").pdf";
    ::close(::open((full / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  EXPECT_EQ(message_of(free_output_name(full, "z")), "all 9999 output names are occupied");
}

// Here finding a name and writing the content are one call, which returns the path really used.
// The number goes before the extension: "doc.txt" is taken, so "one" lands in "doc (2).txt" and
// "two" in "doc (3).txt". Missing parent folders are created.
TEST_F(OutputsTest, UniqueOutputPathNeverReplaces) {
  put(dir_ / "doc.txt", "old");
  auto first = unique_output_path(dir_ / "doc.txt", bytes_of("one"));
  ASSERT_TRUE(first) << first.error().fmt();
  EXPECT_EQ(*first, dir_ / "doc (2).txt");
  auto second = unique_output_path(dir_ / "doc.txt", bytes_of("two"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir_ / "doc (3).txt");
  EXPECT_EQ(get(dir_ / "doc.txt"), "old");
  EXPECT_EQ(get(dir_ / "doc (2).txt"), "one");
  EXPECT_EQ(get(dir_ / "doc (3).txt"), "two");
  // A dangling link is a taken name too.
  fs::create_symlink(dir_ / "nowhere", dir_ / "l.pdf");
  EXPECT_EQ(*unique_output_path(dir_ / "l.pdf", bytes_of("l")), dir_ / "l (2).pdf");
  EXPECT_EQ(*unique_output_path(dir_ / "new/fresh.pdf", bytes_of("f")), dir_ / "new/fresh.pdf");

  EXPECT_EQ(message_of(unique_output_path("", bytes_of("x"))), "output has no parent");
  EXPECT_EQ(message_of(unique_output_path(dir_ / "..", bytes_of("x"))), "output has no stem");

  const fs::path full = dir_ / "full";
  fs::create_directories(full);
  // The range is one longer than for free_output_name: 10000 names, again counting the plain one.
  for (unsigned n = 1; n <= kLastUniqueNameNumber; ++n) {
    const std::string name = n == 1 ? "o.pdf" : "o (" + std::to_string(n) + ").pdf";
    ::close(::open((full / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  EXPECT_EQ(message_of(unique_output_path(full / "o.pdf", bytes_of("x"))),
            "all 10000 output names are occupied");
  EXPECT_EQ(names(full).size(), kLastUniqueNameNumber);  // the temporary file is gone
  for (const auto& name : names(dir_)) EXPECT_EQ(name.find(".vexa-tmp"), std::string::npos) << name;
}

// Despite its name, replace_checked refuses a path that already exists and leaves its content
// alone. It also doesn't create a missing parent folder, unlike write_file.
TEST_F(OutputsTest, ReplaceChecked) {
  put(dir_ / "taken.pdf", "first");
  const std::string taken = (dir_ / "taken.pdf").native();
  EXPECT_EQ(message_of(replace_checked(taken, bytes_of("second"))),
            "output appeared after preflight; refusing to replace it: " + taken);
  EXPECT_EQ(get(taken), "first");
  ASSERT_TRUE(replace_checked(dir_ / "fresh.pdf", bytes_of("fresh")));
  EXPECT_EQ(get(dir_ / "fresh.pdf"), "fresh");
  EXPECT_EQ(names(dir_), (std::set<std::string>{"taken.pdf", "fresh.pdf"}));
  EXPECT_EQ(message_of(replace_checked(dir_ / "no/folder.pdf", bytes_of("x"))), "No such file or directory");
  EXPECT_EQ(message_of(replace_checked("", bytes_of("x"))), "output has no parent directory");
}

TEST_F(OutputsTest, CheckBatchPath) {
  EXPECT_EQ(*check_batch_path(dir_ / "new/a/b.pdf"), dir_ / "new/a/b.pdf");
  fs::create_directories(dir_ / "real");
  // The target is relative, so it is resolved from the folder holding the link, giving dir_/real.
  fs::create_symlink("real", dir_ / "via");
  EXPECT_EQ(*check_batch_path(dir_ / "via/x.pdf"), dir_ / "real/x.pdf");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dead");
  EXPECT_EQ(message_of(check_batch_path(dir_ / "dead/x.pdf")), "broken link in batch path");
  // Refused even though dropping "gone/.." as text would leave a plain path inside dir_.
  EXPECT_EQ(message_of(check_batch_path(dir_ / "gone/../x.pdf")), "invalid batch path");
}

TEST(OutputPaths, NormalizeCompareAndDefaultName) {
  // An empty string and no value are different results: "a/.." cancels out to "", while a path
  // that climbs above its start, such as "../a" or "/..", is rejected. In the first case ".."
  // removes b, leaving "/a/c".
  const std::vector<std::pair<std::string, std::optional<std::string>>> normalized = {
      {"/a/./b//../c/", "/a/c"}, {"a/..", ""}, {"../a", std::nullopt}, {"/..", std::nullopt},
      {"a/../..", std::nullopt}, {"/", "/"},   {"./x/y", "x/y"},
  };
  for (const auto& [in, expected] : normalized) {
    auto got = normalize_path(in);
    EXPECT_EQ(got ? std::optional<std::string>(got->native()) : std::nullopt, expected) << in;
  }
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  // Doubled slashes, inner "." parts and a trailing slash are ignored, but a leading "." counts
  // and ".." is not resolved, so "a/b/.." differs from "a".
  for (const Pair& p : {Pair{"a//b/./c/", "a/b/c", true}, Pair{"./a", "a", false}, Pair{"a/b/..", "a", false},
                        Pair{"/a", "a", false}, Pair{"/a/b", "/a/b/", true}}) {
    EXPECT_EQ(util::paths_equal(p.a, p.b), p.equal) << p.a << " vs " << p.b;
  }
  EXPECT_FALSE(util::path_prefix_name("/a/b"));
  EXPECT_EQ(file_name_or_default("dir/report.pdf"), "report.pdf");
  EXPECT_EQ(file_name_or_default("dir/.."), "document.pdf");
  EXPECT_EQ(file_name_or_default(""), "document.pdf");
  // The byte \xff is not valid UTF-8 and is replaced by U+FFFD, whose encoding is ef bf bd.
  EXPECT_EQ(file_name_or_default("bad\xff.pdf"), "bad\xef\xbf\xbd.pdf");
}

}  // namespace
}  // namespace vexa::automation::outputs
