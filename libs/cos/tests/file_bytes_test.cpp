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
#include <vector>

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

TEST_F(FileBytesTest, ReleasedPagesReadBackTheSameBytesAndBuffersInMemoryAreLeftAlone) {
  // Letting go of the pages of a mapped file only makes them be read again;
  // the same call on a buffer in memory (read, or made) must not touch it,
  // since its pages would come back as zeros. Ranges past the end, empty or
  // reversed are cut to the buffer or ignored.
  std::string content;
  for (int i = 0; content.size() < 300'000; ++i) content += std::to_string(i) + " 0 obj\n";
  const int mapped_fd = open_file("mapped.pdf", content);
  const int read_fd = open_file("read.pdf", content);
  ASSERT_GE(mapped_fd, 0);
  ASSERT_GE(read_fd, 0);
  auto mapped = map_file_bytes(mapped_fd, 1 << 20);
  auto read = read_file_bytes(read_fd, 1 << 20);
  ::close(mapped_fd);
  ::close(read_fd);
  ASSERT_TRUE(mapped && read);
  const SharedBuffer made = ByteBuffer::make(content.begin(), content.end());
  struct Range {
    std::size_t from, to;
  };
  const Range ranges[] = {{0, content.size()}, {5000, 70'001}, {123, 124}, {290'000, SIZE_MAX},
                          {400'000, 500'000}, {9000, 10},      {0, 0}};
  for (const SharedBuffer& buffer : {*mapped, *read, made}) {
    for (const Range& range : ranges) {
      release_file_pages(buffer, range.from, range.to);
      ASSERT_EQ(text(buffer), content) << range.from << ".." << range.to;
    }
  }
  release_file_pages(nullptr, 0, 10);
}

TEST_F(FileBytesTest, OneReaderReadsTheFileOfAMappedBuffer) {
  // The first reader taken of a mapped buffer reads the file's bytes, short
  // at its end, and keeps the file while it lives (the buffer is gone by
  // then); a second reader, and a reader of a buffer in memory, are empty.
  std::string content;
  for (int i = 0; content.size() < 100'000; ++i) content += std::to_string(i) + " 0 obj\n";
  const int fd = open_file("mapped.pdf", content);
  ASSERT_GE(fd, 0);
  auto mapped = map_file_bytes(fd, 1 << 20);
  ::close(fd);
  ASSERT_TRUE(mapped.has_value());
  FileReader reader = FileReader::take(*mapped);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(FileReader::take(*mapped));
  mapped->reset();
  std::string out(20, '?');
  auto read = [&](std::uint64_t offset) {
    return reader.read(offset, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  };
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{54'321}}) {
    ASSERT_EQ(read(offset), out.size());
    EXPECT_EQ(out, content.substr(offset, out.size()));
  }
  EXPECT_EQ(read(content.size() - 5), 5u);
  EXPECT_EQ(out.substr(0, 5), content.substr(content.size() - 5));
  EXPECT_EQ(read(content.size() + 10), 0u);
  EXPECT_FALSE(FileReader::take(ByteBuffer::make(content.begin(), content.end())));
  EXPECT_FALSE(FileReader::take(nullptr));
}

TEST_F(FileBytesTest, FilesMappedAtOnceHoldAFewDescriptorsAtMost) {
  // Past 64 buffers mapped at once the others are read through their
  // mappings alone; once those buffers and readers are gone, the next one
  // has its reader again.
  const int fd = open_file("many.pdf", "%PDF-1.7\n1 0 obj\nnull\nendobj\n");
  ASSERT_GE(fd, 0);
  std::vector<SharedBuffer> buffers;
  std::size_t readable = 0;
  {
    std::vector<FileReader> readers;
    for (int i = 0; i < 100; ++i) {
      auto mapped = map_file_bytes(fd, 1 << 20);
      ASSERT_TRUE(mapped.has_value());
      buffers.push_back(*mapped);
      if (i % 2 == 0) readers.push_back(FileReader::take(*mapped));
    }
    for (const SharedBuffer& buffer : buffers) readable += FileReader::take(buffer) ? 1 : 0;
    for (const FileReader& reader : readers) readable += reader ? 1 : 0;
    buffers.clear();
  }
  EXPECT_EQ(readable, 64u);
  auto again = map_file_bytes(fd, 1 << 20);
  ::close(fd);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(FileReader::take(*again));
}

}  // namespace
}  // namespace vexa::cos
