#include "save/new_files.hpp"
#include "testing/file_size_limit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace vexa::save {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class NewFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexa-new-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd_, 0);
  }
  void TearDown() override {
    ::close(dir_fd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string at(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string get(std::string_view name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(std::string_view name, std::string_view content) const {
    std::ofstream out(at(name), std::ios::binary);
    out << content;
  }
  // Every entry of the folder, temporary files as "temp".
  std::multiset<std::string> entries() const {
    std::multiset<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      out.insert(is_temp_name(name) ? "temp" : name);
    }
    return out;
  }

  std::string dir_;
  int dir_fd_ = -1;
};

// A full batch: nothing has a final name until it is placed, then every file
// has its own bytes, and no temporary file is left.
TEST_F(NewFilesTest, EveryStagedFileLandsWithItsBytes) {
  NewFilesAt batch(dir_fd_);
  for (std::size_t i = 0; i < kMaxBatchFiles; ++i) {
    ASSERT_TRUE(batch.stage(std::to_string(i) + ".pdf", bytes_of("part " + std::to_string(i))));
  }
  EXPECT_TRUE(batch.full());
  const auto refused = batch.stage("more.pdf", bytes_of("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::io(EMFILE));
  EXPECT_TRUE(batch.holds("0.pdf"));
  EXPECT_FALSE(batch.holds("more.pdf"));
  // Only flushed files are placed.
  EXPECT_EQ(batch.place(0, "0.pdf").error(), Error::io(EINVAL));

  ASSERT_TRUE(batch.flush());
  EXPECT_EQ(entries().count("temp"), kMaxBatchFiles);
  EXPECT_EQ(entries().size(), kMaxBatchFiles);
  for (std::size_t i = 0; i < kMaxBatchFiles; ++i) ASSERT_TRUE(batch.place(i, std::to_string(i) + ".pdf"));
  EXPECT_FALSE(batch.holds("0.pdf"));
  batch.clear();
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(entries().count("temp"), 0u);
  for (std::size_t i = 0; i < kMaxBatchFiles; ++i) {
    EXPECT_EQ(get(std::to_string(i) + ".pdf"), "part " + std::to_string(i));
  }
  // The emptied batch takes files again.
  ASSERT_TRUE(batch.stage("again.pdf", bytes_of("again")));
  ASSERT_TRUE(batch.flush());
  ASSERT_TRUE(batch.place(0, "again.pdf"));
  batch.clear();
  EXPECT_EQ(get("again.pdf"), "again");
}

// Whatever has a name keeps it: a file, a link that leads nowhere, a folder.
// The refused file stays staged and can take another name; the files not
// placed are gone after clear, and so with the batch itself.
TEST_F(NewFilesTest, ATakenNameIsKeptAndTheRestLand) {
  put("b.pdf", "mine");
  ASSERT_EQ(::symlink("nowhere", at("c.pdf").c_str()), 0);
  ASSERT_EQ(::mkdir(at("d.pdf").c_str(), 0755), 0);
  {
    NewFilesAt batch(dir_fd_);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf"}) {
      ASSERT_TRUE(batch.stage(name, bytes_of(std::string("new ") + name)));
    }
    ASSERT_TRUE(batch.flush());
    ASSERT_TRUE(batch.place(0, "a.pdf"));
    for (std::size_t i : {1, 2, 3}) {
      const auto refused = batch.place(i, std::string(1, static_cast<char>('b' + i - 1)) + ".pdf");
      ASSERT_FALSE(refused) << i;
      EXPECT_EQ(refused.error().code(), EEXIST) << i;
    }
    ASSERT_TRUE(batch.place(1, "b (2).pdf"));
    ASSERT_TRUE(batch.place(4, "e.pdf"));
    // c, d and f are never placed: the batch goes without clear.
  }
  EXPECT_EQ(entries(), (std::multiset<std::string>{"a.pdf", "b.pdf", "b (2).pdf", "c.pdf", "d.pdf", "e.pdf"}));
  EXPECT_EQ(get("a.pdf"), "new a.pdf");
  EXPECT_EQ(get("b.pdf"), "mine");
  EXPECT_EQ(get("b (2).pdf"), "new b.pdf");
  EXPECT_EQ(get("e.pdf"), "new e.pdf");
  EXPECT_TRUE(fs::is_symlink(at("c.pdf")));
  EXPECT_TRUE(fs::is_directory(at("d.pdf")));
}

// A write that fails leaves nothing of its file; the files staged before it
// stay staged and land.
TEST_F(NewFilesTest, AFailedWriteLeavesNoTemporaryFile) {
  NewFilesAt batch(dir_fd_);
  ASSERT_TRUE(batch.stage("small.pdf", bytes_of("small")));
  std::expected<void, Error> r;
  {
    // A file size limit makes the first write partial and the next one fail.
    const testing::FileSizeLimit small(16);
    ASSERT_TRUE(small.active());
    r = batch.stage("large.pdf", bytes_of(std::string(4096, 'x')));
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::io(EFBIG));
  EXPECT_EQ(batch.size(), 1u);
  EXPECT_EQ(entries(), std::multiset<std::string>{"temp"});
  ASSERT_TRUE(batch.flush());
  ASSERT_TRUE(batch.place(0, "small.pdf"));
  batch.clear();
  EXPECT_EQ(entries(), std::multiset<std::string>{"small.pdf"});
}

}  // namespace
}  // namespace vexa::save
