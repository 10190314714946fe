#include "cos/file_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

namespace vexa::cos {
namespace {

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexa-file-bytes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int open_file(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }

  std::filesystem::path dir_;
};

std::string text(const SharedBuffer& buffer) { return std::string(buffer->begin(), buffer->end()); }

TEST_F(FileBytesTest, ReadsAndMapsWholeFilesWithinTheLimit) {
  // A file longer than one read chunk, one shorter, and an empty one, each
  // read both ways: the same bytes come back.
  const std::string long_text(200'003, 'x');
  for (const std::string& content : {long_text, std::string("%PDF-1.7\n"), std::string()}) {
    for (const bool map : {false, true}) {
      const int fd = open_file("in.pdf", content);
      ASSERT_GE(fd, 0);
      auto bytes = map ? map_file_bytes(fd, 1 << 20) : read_file_bytes(fd, 1 << 20);
      ::close(fd);
      ASSERT_TRUE(bytes.has_value()) << content.size() << " " << map;
      EXPECT_EQ(text(*bytes), content) << content.size() << " " << map;
    }
  }
}

TEST_F(FileBytesTest, RefusesFilesOverTheLimit) {
  for (const bool map : {false, true}) {
    const int fd = open_file("big.pdf", std::string(101, 'y'));
    auto bytes = map ? map_file_bytes(fd, 100) : read_file_bytes(fd, 100);
    ::close(fd);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind, FileReadError::Kind::TooLarge);
  }
}

TEST_F(FileBytesTest, ReadsAPipeToItsEndAndStopsPastTheLimit) {
  // A pipe has no size: the read grows its buffer as the data come. The
  // writer of a refused pipe sees it closed early.
  std::signal(SIGPIPE, SIG_IGN);
  for (const auto& [length, limit, fits] : {std::tuple{300'000, 1 << 20, true}, {300'000, 200'000, false}}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([fd = ends[1], length] {
      const std::string data(static_cast<std::size_t>(length), 'p');
      std::size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    auto bytes = map_file_bytes(ends[0], static_cast<std::uint64_t>(limit));
    ::close(ends[0]);
    writer.join();
    ASSERT_EQ(bytes.has_value(), fits) << limit;
    if (fits) {
      EXPECT_EQ((*bytes)->size(), static_cast<std::size_t>(length));
    } else {
      EXPECT_EQ(bytes.error().kind, FileReadError::Kind::TooLarge);
    }
  }
}

}  // namespace
}  // namespace vexa::cos
