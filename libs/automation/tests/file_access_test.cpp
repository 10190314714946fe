#include "automation/file_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_test_support.hpp"

namespace vexa::automation {
namespace {

namespace fs = std::filesystem;
using test_support::outcome_text;

std::string get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// A private folder holding the root r, a sibling rootx and an outside folder.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexa-access-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = fs::canonical(pattern);
    root_ = base_ / "r";
    outside_ = base_ / "outside";
    fs::create_directories(root_ / "sub");
    fs::create_directories(outside_);
    fs::create_directories(base_ / "rootx");
    put(root_ / "doc.pdf", "inside");
    put(root_ / "sub" / "file.pdf", "inside sub");
    put(outside_ / "x", "outside");
    put(outside_ / "file.pdf", "outside sub");
    put(base_ / "rootx" / "file", "sibling");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  PathPolicy rooted() const { return PathPolicy{root_, nullptr}; }

  fs::path base_, root_, outside_;
};

TEST_F(FileAccessTest, ResolvePathWithRoot) {
  fs::create_symlink(outside_ / "x", root_ / "out-link");
  fs::create_symlink(root_ / "sub" / "file.pdf", root_ / "in-link");
  fs::create_symlink(root_ / "nothing", root_ / "dead");
  fs::create_directory_symlink(root_ / "sub", root_ / "near");
  const std::string r = root_.native();
  struct Case {
    std::string path;
    PathAccess access;
    bool may_be_missing;
    std::string expected;  // the resolved path, or the message
  };
  const std::vector<Case> cases = {
      {"doc.pdf", PathAccess::Read, false, r + "/doc.pdf"},
      {"sub/../doc.pdf", PathAccess::Read, false, r + "/doc.pdf"},
      {"../doc.pdf", PathAccess::Read, false, "../doc.pdf is outside the allowed directory " + r},
      {"/etc/hosts", PathAccess::Read, false, "/etc/hosts is outside the allowed directory " + r},
      {"out-link", PathAccess::Read, false, "out-link is outside the allowed directory " + r},
      {"in-link", PathAccess::Read, false, r + "/sub/file.pdf"},
      // A folder reached through a link is refused even when the link stays inside.
      {"near/file.pdf", PathAccess::Read, false, "near/file.pdf is outside the allowed directory " + r},
      {"near", PathAccess::Write, true, "near is outside the allowed directory " + r},
      {"near/new/out.pdf", PathAccess::Write, true, "near/new/out.pdf is outside the allowed directory " + r},
      {"new/out.pdf", PathAccess::Write, true, r + "/new/out.pdf"},
      {"missing.pdf", PathAccess::Read, false,
       "missing.pdf not found (looked for " + r + "/missing.pdf, --root " + r + ")"},
      {"dead", PathAccess::Read, false, "dead is outside the allowed directory " + r},
      {"dead", PathAccess::Write, true, "dead is outside the allowed directory " + r},
      {"/..", PathAccess::Read, false, "/.. is outside the allowed directory " + r},
      {"../rootx/file", PathAccess::Read, false, "../rootx/file is outside the allowed directory " + r},
      {"", PathAccess::Read, false, r},
  };
  for (const Case& c : cases) {
    auto got = access::resolve_path(rooted(), c.path, c.access, c.may_be_missing);
    EXPECT_EQ(got ? got->native() : got.error().fmt(), c.expected) << c.path;
    if (!got) {
      EXPECT_EQ(got.error().kind(), ToolError::Kind::Failed);
    }
  }
}

TEST_F(FileAccessTest, OnlyAMissingEntryIsWalkedPast) {
  // A name the system cannot look up (too long) is reported, not taken for
  // a file still to be made.
  // Both paths are echoed cut to 200 characters.
  const std::string long_name(300, 'n');
  auto got = access::resolve_path(rooted(), long_name + "/a.pdf", PathAccess::Write, true);
  const std::string looked_for = root_.native() + "/" + long_name;
  EXPECT_EQ(outcome_text(got), std::string(200, 'n') + "\u2026: File name too long (looked for " +
                                 looked_for.substr(0, 200) + "\u2026, --root " + root_.native() + ")");
}

TEST_F(FileAccessTest, UnreadableFolderIsAnErrorNotAMissingName) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(root_ / "closed");
  fs::permissions(root_ / "closed", fs::perms::none);
  auto got = access::resolve_path(rooted(), "closed/a.pdf", PathAccess::Write, true);
  fs::permissions(root_ / "closed", fs::perms::owner_all);
  EXPECT_NE(outcome_text(got).find("Permission denied"), std::string::npos) << outcome_text(got);
}

TEST_F(FileAccessTest, WithoutRootThePathStaysAsGiven) {
  auto got = access::resolve_path(PathPolicy{}, "doc.pdf", PathAccess::Read, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->native(), "doc.pdf");
}

TEST_F(FileAccessTest, PathsHoldingANulAreRefusedByEveryFunction) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::optional<std::string>>> refusals = {
      {"doc.pdf", std::nullopt},
      {"", std::nullopt},
      {"\0"s, "\\u0000: a path must not contain a NUL character"},
      {"a\0b/\0"s, "a\\u0000b/\\u0000: a path must not contain a NUL character"},
  };
  for (const auto& [path, message] : refusals) EXPECT_EQ(access::nul_refusal(path), message) << path;

  // To the system these paths are r/doc.pdf and the folder r/made.
  auto roots = access::new_authority(root_.native(), root_.native());
  ASSERT_TRUE(roots) << roots.error();
  const std::vector<std::pair<const char*, PathPolicy>> policies = {
      {"root", rooted()}, {"read and write roots", PathPolicy{std::nullopt, *roots}}, {"none", PathPolicy{}}};
  const std::string r = root_.native();
  for (const std::string& path : {r + "/doc.pdf\0.bak"s, r + "/made\0/new.pdf"s}) {
    std::string shown = path;
    shown.replace(shown.find('\0'), 1, "\\u0000");
    const std::string expected = shown + ": a path must not contain a NUL character";
    for (const auto& [what, policy] : policies) {
      SCOPED_TRACE(what);
      EXPECT_EQ(outcome_text(access::resolve_path(policy, path, PathAccess::Read, false)), expected);
      EXPECT_EQ(outcome_text(access::resolve_path(policy, path, PathAccess::Write, true)), expected);
      EXPECT_EQ(outcome_text(access::open_input(policy, path)), expected);
      EXPECT_EQ(outcome_text(access::read_input(policy, path)), expected);
      EXPECT_EQ(outcome_text(access::open_output_folder(policy, path, true)), expected);
      EXPECT_EQ(outcome_text(access::resolve_output_path(policy, path, bytes_of("replaced"))), expected);
    }
  }
  EXPECT_EQ(get(root_ / "doc.pdf"), "inside");
  EXPECT_FALSE(fs::exists(root_ / "made"));
}

TEST_F(FileAccessTest, OpenRootAndNewAuthority) {
  auto ok = access::open_root(root_.native() + "/sub/..", PathAccess::Read);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->path, root_);
  EXPECT_EQ(ok->text, root_.native());

  const std::string file = (root_ / "doc.pdf").native();
  EXPECT_EQ(access::open_root(file, PathAccess::Read).error(),
            "cannot open the automation read root `" + file + "`: Not a directory");
  EXPECT_EQ(access::open_root("/no/such/folder", PathAccess::Write).error(),
            "cannot open the automation write root `/no/such/folder`: No such file or directory");

  auto none = access::new_authority(std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  EXPECT_EQ(access::new_authority(file, root_.native()).error(),
            "cannot open the automation read root `" + file + "`: Not a directory");
  auto both = access::new_authority(root_.native(), std::nullopt);
  ASSERT_TRUE(both && *both);
  EXPECT_TRUE((*both)->read_root);
  EXPECT_FALSE((*both)->write_root);
}

TEST_F(FileAccessTest, CheckAuthority) {
  fs::create_symlink(outside_, root_ / "away");
  fs::create_symlink(root_ / "nothing", root_ / "dead");
  fs::create_directory_symlink(root_ / "sub", root_ / "near");
  auto authority = access::new_authority(root_.native(), root_.native());
  ASSERT_TRUE(authority);
  const std::string r = root_.native();
  struct Case {
    std::string path;
    std::string expected;  // "" when granted
  };
  const std::vector<Case> cases = {
      {r, ""},
      {r + "/fresh.pdf", ""},
      {r + "/new/dir/file", ""},
      {r + "/sub/../file", ""},
      {r + "/missing/../file",
       "automation path rejected: parent traversal below a folder that doesn't exist: " + r +
           "/missing/../file"},
      {r + "/away/x", "automation path rejected: outside the write root " + r + ": " + r + "/away/x"},
      {r + "/dead", "automation path rejected: a link that leads nowhere: " + r + "/dead"},
      {r + "/near/file.pdf", "automation path rejected: outside the write root " + r + ": " + r + "/near/file.pdf"},
      {base_.native() + "/rootx/file",
       "automation path rejected: outside the write root " + r + ": " + base_.native() + "/rootx/file"},
      {"", "automation path rejected: path is empty"},
  };
  for (const Case& c : cases) {
    auto refusal = access::check_authority(**authority, c.path, c.path, PathAccess::Write);
    EXPECT_EQ(refusal.value_or(""), c.expected) << c.path;
  }
}

TEST_F(FileAccessTest, AuthorityKinds) {
  auto read_only = access::new_authority(root_.native(), std::nullopt);
  ASSERT_TRUE(read_only);
  const PathPolicy policy{std::nullopt, *read_only};
  const std::string doc = (root_ / "doc.pdf").native();
  EXPECT_EQ(outcome_text(access::resolve_path(policy, doc, PathAccess::Write, true)),
            "automation filesystem access is not granted: write authority is absent: " + doc);
  auto readable = access::resolve_path(policy, doc, PathAccess::Read, false);
  ASSERT_TRUE(readable);
  EXPECT_EQ(readable->native(), doc);
  EXPECT_EQ(outcome_text(access::read_input(policy, doc)), "ok");
  // Both fences at once: the session root and the read root.
  const PathPolicy both{root_, *read_only};
  EXPECT_EQ(text_of(*access::read_input(both, "sub/file.pdf")), "inside sub");
  EXPECT_EQ(
      outcome_text(access::read_input(policy, (outside_ / "x").native())),
      "automation path rejected: outside the read root " + root_.native() + ": " + (outside_ / "x").native());
}

TEST_F(FileAccessTest, OpenBeneathRefusesLinksAndParents) {
  fs::create_symlink(outside_, root_ / "away");
  fs::create_symlink("sub", root_ / "near");
  const int dir = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const Fd root_fd(dir);
  using Open = std::expected<Fd, int> (*)(int, std::string_view, int, mode_t);
  const std::vector<std::pair<const char*, Open>> ways = {
      {"openat2", [](int d, std::string_view p, int f, mode_t m) { return open_beneath(d, p, f, m); }},
      {"walk", &detail::open_beneath_walk}};
  for (const auto& [way, open] : ways) {
    SCOPED_TRACE(way);
    EXPECT_TRUE(open(root_fd.get(), "sub/file.pdf", O_RDONLY, 0));
    EXPECT_TRUE(open(root_fd.get(), "", O_RDONLY | O_DIRECTORY, 0));
    for (const char* bad : {"away/x", "near/file.pdf", "../outside/x", "sub/../../outside/x"}) {
      auto fd = open(root_fd.get(), bad, O_RDONLY, 0);
      EXPECT_FALSE(fd) << bad;
    }
    // Creating through a link is refused too.
    EXPECT_FALSE(open(root_fd.get(), "away/new", O_WRONLY | O_CREAT, 0644));
  }
  EXPECT_FALSE(fs::exists(outside_ / "new"));
}

TEST_F(FileAccessTest, OpenedDescriptorStaysTheCheckedFile) {
  // The path is replaced by a link to the outside after the file was opened:
  // the descriptor still reads the file inside the root.
  auto input = access::open_input(rooted(), "sub/file.pdf");
  ASSERT_TRUE(input);
  fs::rename(root_ / "sub", base_ / "sub-moved");
  fs::create_symlink(outside_, root_ / "sub");
  std::string content(64, '\0');
  const ssize_t n = ::pread(input->fd.get(), content.data(), content.size(), 0);
  ASSERT_GT(n, 0);
  content.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(content, "inside sub");

  // And a path checked before the swap is not opened through the link.
  const fs::path stale = root_ / "sub" / "file.pdf";  // resolved earlier, now a link's path
  auto through_link = access::open_resolved(rooted(), stale, PathAccess::Read, O_RDONLY, 0, "sub/file.pdf");
  EXPECT_EQ(outcome_text(through_link), "sub/file.pdf is outside the allowed directory " + root_.native());
}

class SwappedLinkRace : public FileAccessTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    detail::use_openat2(true);
    FileAccessTest::TearDown();
  }
};

TEST_P(SwappedLinkRace, NeverReadsOutside) {
  // A second thread keeps swapping root/sub between the real folder and a
  // link to the outside one; every read either fails or reads the inside.
  // Both ways of opening beneath the root: openat2 and the component walk.
  detail::use_openat2(GetParam());
  const fs::path real = base_ / "sub-real";
  fs::rename(root_ / "sub", real);
  fs::create_symlink(outside_, base_ / "sub-link");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    bool link = false;
    while (!stop.load()) {
      // Put the link or the folder at root/sub with an atomic rename.
      std::error_code ec;
      if (link) {
        fs::rename(root_ / "sub", base_ / "sub-link", ec);
        fs::rename(real, root_ / "sub", ec);
      } else {
        fs::rename(root_ / "sub", real, ec);
        fs::rename(base_ / "sub-link", root_ / "sub", ec);
      }
      link = !link;
      // openat2 refuses a lookup that any rename overlapped (EAGAIN), so a
      // swapper that never rests would starve every lookup; a short rest
      // leaves windows in which reads can succeed.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  const fs::path resolved = root_ / "sub" / "file.pdf";
  int inside = 0;
  for (int i = 0; i < 3000; ++i) {
    auto fd = access::open_resolved(rooted(), resolved, PathAccess::Read, O_RDONLY, 0, "sub/file.pdf");
    if (!fd) continue;
    char buffer[32] = {};
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "inside sub");
    ++inside;
  }
  stop = true;
  swapper.join();
  // Some reads happened between swaps (the refusals are the other ones).
  EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, SwappedLinkRace, ::testing::Bool());

TEST_F(FileAccessTest, InputsMustBeRegularFiles) {
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  struct Case {
    PathPolicy policy;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {rooted(), "pipe", "pipe: not a regular file"},  // returns at once: no writer is waited for
      {rooted(), "sub", "sub: not a regular file"},
      {PathPolicy{}, "/dev/zero", "/dev/zero: not a regular file"},
      {rooted(), "doc.pdf", "ok"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases)
    EXPECT_EQ(outcome_text(access::read_input(c.policy, c.path)), c.expected) << c.path;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FileAccessTest, OutputsAreWrittenThroughTheOpenedFolder) {
  auto written = access::resolve_output_path(rooted(), "new/deep/out.pdf", bytes_of("fresh"));
  ASSERT_TRUE(written) << written.error().fmt();
  EXPECT_EQ(*written, root_ / "new/deep/out.pdf");
  EXPECT_EQ(get(root_ / "new/deep/out.pdf"), "fresh");

  // The folder is opened beneath the root: a link put at its place after the
  // check is refused, and nothing is created outside.
  auto folder = access::resolve_path(rooted(), "late/out.pdf", PathAccess::Write, true);
  ASSERT_TRUE(folder);
  fs::create_symlink(outside_, root_ / "late");
  auto refused = access::open_output_folder(rooted(), "late/out.pdf", true);
  EXPECT_FALSE(refused);
  fs::remove(root_ / "late");
  EXPECT_FALSE(fs::exists(outside_ / "out.pdf"));

  EXPECT_EQ(outcome_text(access::open_output_folder(rooted(), "..", true)),
            ".. is outside the allowed directory " + root_.native());
  EXPECT_EQ(outcome_text(access::resolve_output_path(rooted(), "sub", bytes_of("x"))),
            root_.native() + "/sub: is a folder, not a file");
}

// A named output keeps its name as written: a link there to a file inside
// is the entry the output meets, never its target, and a link that leads
// out of the fences or nowhere is refused; its folder is resolved and
// fenced as any path is, and messages show the whole path.
TEST_F(FileAccessTest, ANamedOutputIsNeverResolvedThroughALinkAtItsName) {
  fs::create_symlink(root_ / "doc.pdf", root_ / "inside-link.pdf");
  fs::create_symlink(outside_ / "x", root_ / "outside-link.pdf");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling.pdf");
  fs::create_directory_symlink(outside_, root_ / "away");
  auto authority = access::new_authority(std::nullopt, root_.native());
  ASSERT_TRUE(authority);
  const std::string r = root_.native();
  const std::string outside = " is outside the allowed directory " + r;
  struct Case {
    std::string path;
    std::string rooted;      // with --root
    std::string authorised;  // with the write root only (absolute paths)
  };
  const std::vector<Case> cases = {
      {"inside-link.pdf", r + "/inside-link.pdf", r + "/inside-link.pdf"},
      {"outside-link.pdf", "outside-link.pdf" + outside,
       "automation path rejected: outside the write root " + r + ": " + r + "/outside-link.pdf"},
      {"dangling.pdf", "dangling.pdf" + outside,
       "automation path rejected: outside the write root " + r + ": " + r + "/dangling.pdf"},
      {"sub/new/out.pdf", r + "/sub/new/out.pdf", r + "/sub/new/out.pdf"},
      {"away/out.pdf", "away/out.pdf" + outside,
       "automation path rejected: outside the write root " + r + ": " + r + "/away/out.pdf"},
      {"..", ".." + outside, "automation path rejected: outside the write root " + r + ": " + base_.native()},
      {"sub/..", "sub/..: is a folder, not a file", r + "/sub/..: is a folder, not a file"},
      {"missing/..", "missing/..: not a file path",
       "automation path rejected: parent traversal below a folder that doesn't exist: " + r + "/missing/.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto shown = [](const std::expected<fs::path, ToolError>& answer) {
      return answer ? answer->native() : answer.error().fmt();
    };
    EXPECT_EQ(shown(access::resolve_named_output(rooted(), c.path)), c.rooted);
    const PathPolicy authorised{std::nullopt, *authority};
    const std::string absolute = c.path == ".." ? base_.native() : (root_ / c.path).native();
    EXPECT_EQ(shown(access::resolve_named_output(authorised, absolute)), c.authorised);
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "inside-link.pdf")));
  EXPECT_EQ(get(root_ / "doc.pdf"), "inside");
}

// A link at an output's name that leads to a folder is refused as the
// folder it names, with or without overwrite, and stays as it was; a link
// to a file is the entry the output replaces.
TEST_F(FileAccessTest, ANamedOutputAtALinkToAFolderIsRefusedAsAFolder) {
  fs::create_directories(root_ / "folder");
  fs::create_directory_symlink(root_ / "folder", root_ / "folder-link.pdf");
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    EXPECT_EQ(outcome_text(access::check_named_output(rooted(), "folder-link.pdf", overwrite)),
              (root_ / "folder-link.pdf").native() + ": is a folder, not a file");
  }
  auto folder = access::open_output_folder(rooted(), "folder-link.pdf", false);
  ASSERT_TRUE(folder) << folder.error().fmt();
  EXPECT_EQ(outcome_text(access::write_output(*folder, folder->path, bytes_of("new"))),
            (root_ / "folder-link.pdf").native() + ": is a folder, not a file");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "folder-link.pdf")));
  EXPECT_TRUE(fs::is_directory(root_ / "folder"));
}

TEST_F(FileAccessTest, OutputsUnderTheWriteRootOnly) {
  auto authority = access::new_authority(std::nullopt, root_.native());
  ASSERT_TRUE(authority);
  const PathPolicy policy{std::nullopt, *authority};
  const fs::path inside = root_ / "made/here/out.pdf";
  auto written = access::resolve_output_path(policy, inside.native(), bytes_of("ok"));
  ASSERT_TRUE(written) << written.error().fmt();
  EXPECT_EQ(get(inside), "ok");
  const std::string away = (outside_ / "out.pdf").native();
  EXPECT_EQ(outcome_text(access::resolve_output_path(policy, away, bytes_of("no"))),
            "automation path rejected: outside the write root " + root_.native() + ": " + away);
  EXPECT_EQ(outcome_text(access::read_input(policy, inside.native())),
            "automation filesystem access is not granted: read authority is absent: " + inside.native());
  EXPECT_FALSE(fs::exists(away));
}

// What an output may not replace: a pipe or a device (it is never swapped
// for a regular file), the file of an open document and a file the running
// call has read, by identity (hard links and links included); a document
// saved over its own file is the one exception.
TEST_F(FileAccessTest, OutputsNeverReplaceOpenDocumentsInputsOrPipes) {
  put(root_ / "input.csv", "input");
  put(root_ / "free.txt", "free");
  // A document saved over its own file gets a new file there: the hard
  // link is made again for each round.
  const auto open_file = [&] {
    put(root_ / "open.pdf", "open document");
    fs::remove(root_ / "hard.pdf");
    fs::create_hard_link(root_ / "open.pdf", root_ / "hard.pdf");
  };
  fs::create_symlink(root_ / "input.csv", root_ / "input-link.csv");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink(root_ / "pipe", root_ / "pipe-link");

  for (const bool fenced : {false, true}) {
    SCOPED_TRACE(fenced ? "rooted" : "no fences");
    open_file();
    PathPolicy policy = fenced ? rooted() : PathPolicy{};
    policy.open_files.push_back({root_ / "open.pdf", 4});
    policy.call_inputs = std::make_shared<engine::CallInputs>();
    ASSERT_TRUE(access::read_input(policy, (root_ / "input.csv").native()));
    ASSERT_EQ(policy.call_inputs->files.size(), 1u);
    // Folders and files that were not read are no inputs.
    ASSERT_FALSE(access::open_input(policy, root_.native()));
    ASSERT_EQ(policy.call_inputs->files.size(), 1u);

    const std::string r = root_.native();
    const std::string open_refusal =
        " is the file of open document 4; write to another path (doc_save saves a document over its own "
        "file)";
    const std::string input_refusal =
        " is the input file " + r + "/input.csv of this call; choose another output";
    struct Case {
      std::string path;
      std::optional<std::uint64_t> own;
      std::string expected;
    };
    const std::vector<Case> cases = {
        {r + "/open.pdf", std::nullopt, r + "/open.pdf" + open_refusal},
        {r + "/hard.pdf", std::nullopt, r + "/hard.pdf" + open_refusal},
        {r + "/open.pdf", 5, r + "/open.pdf" + open_refusal},
        {r + "/input.csv", std::nullopt, r + "/input.csv" + input_refusal},
        // A link is named as the entry the output would replace, fenced or not.
        {r + "/input-link.csv", std::nullopt, r + "/input-link.csv" + input_refusal},
        {r + "/pipe", std::nullopt, r + "/pipe: not a regular file; refusing to replace it"},
        {r + "/pipe-link", std::nullopt, r + "/pipe-link: not a regular file; refusing to replace it"},
        {r + "/free.txt", std::nullopt, "ok"},
        {r + "/open.pdf", 4, "ok"},
    };
    for (const Case& c : cases) {
      auto folder = access::open_output_folder(policy, c.path, false);
      ASSERT_TRUE(folder) << folder.error().fmt();
      // The check a tool makes before its work gives the same answer.
      if (!c.own) {
        const std::optional<ToolError> early = access::output_refusal(policy, folder->path);
        EXPECT_EQ(early ? early->fmt() : "ok", c.expected) << c.path;
      }
      EXPECT_EQ(outcome_text(access::write_output(*folder, folder->path, bytes_of("new"), c.own)), c.expected)
          << c.path;
      if (c.path.ends_with("pipe")) {
        struct stat st {};
        ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
      }
    }
    EXPECT_EQ(get(root_ / "input.csv"), "input");
    EXPECT_EQ(get(root_ / "free.txt"), "new");
    EXPECT_EQ(get(root_ / "open.pdf"), "new");
    put(root_ / "free.txt", "free");
  }
  // The command line's outputs keep to the same rule.
  open_file();
  PathPolicy policy = rooted();
  policy.open_files.push_back({root_ / "open.pdf", 4});
  EXPECT_EQ(outcome_text(access::resolve_output_path(policy, "hard.pdf", bytes_of("x"))),
            root_.native() +
                "/hard.pdf is the file of open document 4; write to another path (doc_save saves a "
                "document over its own file)");
  EXPECT_EQ(get(root_ / "open.pdf"), "open document");
}

TEST_F(FileAccessTest, OutputWithoutFencesToADevice) {
  auto written = access::resolve_output_path(PathPolicy{}, "/dev/null", bytes_of("discarded"));
  ASSERT_TRUE(written) << written.error().fmt();
  const fs::path file = root_ / "plain.pdf";
  ASSERT_TRUE(access::resolve_output_path(PathPolicy{}, file.native(), bytes_of("new")));
  EXPECT_EQ(get(file), "new");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
}

// A path that names one of the program's open descriptors (/dev/stdout
// while standard output is redirected to a file, /dev/fd/N, a link to
// /proc/self/fd/N) is written through that descriptor: the bytes land in the
// file it is open on, after what was written there before, and the link is
// left as it is rather than replaced by a file of its own.
TEST_F(FileAccessTest, OutputWithoutFencesToAnOpenDescriptor) {
  const fs::path redirected = base_ / "redirected.txt";
  const int fd = ::open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "head;", 5), 5);
  const std::string number = std::to_string(fd);
  const fs::path link = base_ / "stdout-link";
  fs::create_symlink("/proc/self/fd/" + number, link);
  const fs::path chain = base_ / "chain";
  fs::create_symlink("/dev/fd/" + number, chain);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {link.native(), "through a link;"},
      {"/dev/fd/" + number, "through /dev/fd;"},
      {"/proc/self/fd/" + number, "through /proc/self/fd;"},
      {chain.native(), "through a chain of links;"},
  };
  std::string expected = "head;";
  for (const auto& [path, bytes] : cases) {
    SCOPED_TRACE(path);
    auto written = access::resolve_output_path(PathPolicy{}, path, bytes_of(bytes));
    ASSERT_TRUE(written) << written.error().fmt();
    expected += bytes;
  }
  ::close(fd);
  EXPECT_EQ(get(redirected), expected);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(chain)));
}

TEST_F(FileAccessTest, BatchDiscovery) {
  const fs::path in = base_ / "in";
  fs::create_directories(in / "deeper");
  fs::create_directories(in / "out");
  put(in / "b.pdf", "b");
  put(in / "a.pdf", "a");
  put(in / "deeper" / "c.pdf", "c");
  put(in / "out" / "result.pdf", "r");
  fs::create_symlink(in / "a.pdf", in / "link.pdf");
  ASSERT_EQ(::mkfifo((in / "pipe").c_str(), 0600), 0);

  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive);
    access::BatchDiscovery state;
    ASSERT_TRUE(access::discover_batch_inputs(state, in, "", in / "out", recursive, 0));
    // The same folder and a file of it again: each file once.
    ASSERT_TRUE(access::discover_batch_inputs(state, in, "", in / "out", recursive, 0));
    ASSERT_TRUE(access::discover_batch_inputs(state, in / "a.pdf", "a.pdf", in / "out", recursive, 0));
    std::vector<std::string> found;
    for (const auto& [path, name] : state.files) found.push_back(name);
    const std::vector<std::string> expected = recursive
                                                  ? std::vector<std::string>{"a.pdf", "b.pdf", "deeper/c.pdf"}
                                                  : std::vector<std::string>{"a.pdf", "b.pdf"};
    EXPECT_EQ(found, expected);
    ASSERT_GE(state.skipped.size(), 2u);
    EXPECT_EQ(state.skipped[0].dump(), nlohmann::json({{"path", (in / "link.pdf").native()},
                                                       {"reason", "link or special file"},
                                                       {"status", "skipped"}})
                                           .dump());
  }

  fs::path chain = base_ / "chain";
  for (unsigned i = 0; i <= access::kMaxBatchDepth; ++i) chain /= "d";
  fs::create_directories(chain);
  access::BatchDiscovery deep;
  EXPECT_EQ(outcome_text(access::discover_batch_inputs(deep, base_ / "chain", "", {}, true, 0)),
            "batch discovery exceeds 10000 entries or 64 folder levels");
}

}  // namespace
}  // namespace vexa::automation
