// Following a link to another PDF file: the file specification checked and
// turned into a local path, and the linked file read within its limits.
#include "engine/review/link_services.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vexa::engine::review {
namespace {

namespace fs = std::filesystem;

// Folds both arms of the result into one string, so a table row can hold a path or a refusal in
// the same column.
std::string outcome(const std::expected<fs::path, LinkedFileError>& result) {
  return result ? result->string() : result.error().text();
}

TEST(LinkedFileCheck, SpecificationsAndTheirRefusals) {
  // Relative specifications resolve against this document's folder, /docs/a. So "../x.pdf" gives
  // /docs/x.pdf, while "../../../x.pdf" would need one level more than exists above it and is
  // refused.
  const std::optional<fs::path> source = fs::path("/docs/a/doc.pdf");
  struct Case {
    std::optional<fs::path> source;
    std::string specification;
    std::string result;  // the path, or the refusal
  };
  // Shared by the rows with a tab, a no-break space, a zero-width space and a right-to-left
  // override. Plain inner spaces are accepted, as "my report.pdf" shows.
  const std::string hidden = "the file specification contains hidden or control characters";
  const Case cases[] = {
      {source, "b/other.pdf", "/docs/a/b/other.pdf"},
      {source, "../x.pdf", "/docs/x.pdf"},
      {source, "my report.pdf", "/docs/a/my report.pdf"},
      {std::nullopt, "/tmp/x.pdf", "/tmp/x.pdf"},
      {std::nullopt, "other.pdf", "a relative link needs a source document path"},
      {source, "", "the file specification is empty"},
      {source, "   ", "the file specification is empty"},
      {source, std::string(4097, 'a'), "the file specification is too long"},
      {source, "a\tb.pdf", hidden},
      {source, "a\u00A0b.pdf", hidden},
      {source, "a\u200Bb.pdf", hidden},
      {source, "evil\u202Efdp.pdf", hidden},
      {source, "mailto:x", "only local document paths are supported: the link is not a file path"},
      {source, "view-source:file.pdf", "only local document paths are supported: the link is not a file path"},
      {source, "https://example.com/x.pdf", "only local document paths are supported: the link is not a file path"},
      {source, "file:///tmp/x.pdf", "only local document paths are supported: the link is not a file path"},
      // A drive letter is no scheme: the path checker judges it.
      {source, "C:\\x.pdf", "only local document paths are supported: the path is not valid"},
      {source, "//server/share/x.pdf", "only local document paths are supported: the path is on another computer"},
      {source, "../../../x.pdf", "only local document paths are supported: the path is not valid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(linked_file_check(c.source, c.specification)), c.result) << c.specification;
  }
  // 4096 bytes pass the length test.
  const std::string longest = "/" + std::string(4091, 'a') + ".pdf";
  // 1 + 4091 + 4 bytes make 4096. The test rules out the length refusal alone, so a different
  // refusal of such a long name would still pass.
  EXPECT_NE(outcome(linked_file_check(source, longest)), "the file specification is too long");
}

// A temporary folder, removed with everything in it.
class LinkFolder {
 public:
  LinkFolder() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string rather than a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "vexa-links-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~LinkFolder() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test process.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed back.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    return root_ / name;
  }
  const fs::path& path() const { return root_; }

 private:
  fs::path root_;
};

TEST(OpenLinkTarget, ReadsOnlyRegularPdfFiles) {
  // The extension is matched in any letter case. "/x/.pdf" is refused: its last component is all
  // stem to std::filesystem and has no extension.
  EXPECT_TRUE(names_pdf_file("/x/report.PDF"));
  EXPECT_TRUE(names_pdf_file("/x/report.Pdf"));
  for (const char* name : {"/x/report.pdfx", "/x/.pdf", "/x/report", "/x/..", "/x/"}) {
    EXPECT_FALSE(names_pdf_file(name)) << name;
  }

  LinkFolder folder;
  const fs::path file = folder.write("a.pdf", "%PDF-1.4 body");
  fs::create_symlink(file, folder.path() / "link.pdf");
  // Named .pdf on purpose: the name passes, so the refusal below has to come from the file type.
  fs::create_directory(folder.path() / "dir.pdf");
  folder.write("a.txt", "text");

  // The symbolic link is followed, and the bytes are those of a.pdf, the file it points to.
  auto read = open_link_target(folder.path() / "link.pdf");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(std::string((*read)->begin(), (*read)->end()), "%PDF-1.4 body");
  EXPECT_EQ(open_link_target(folder.path() / "dir.pdf").error().text(), "the linked path is not a regular file");
  EXPECT_EQ(open_link_target(folder.path() / "a.txt").error().text(), "the linked file is not a .pdf file");
  EXPECT_EQ(open_link_target(folder.path() / "gone.pdf").error().text(),
            "the linked file couldn't be read: No such file or directory");

  // Past 1 GiB (a sparse file: nothing is written or read).
  const fs::path large = folder.write("large.pdf", "");
  // One byte past the limit is the smallest size that must be refused.
  fs::resize_file(large, kMaxLinkedFileBytes + 1);
  EXPECT_EQ(open_link_target(large).error().text(), "the linked file is too large to open");
}

}  // namespace
}  // namespace vexa::engine::review
