// Finding the font files that can write Russian text in a few folders.
#include "engine/export/font_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fonts/builtin_faces.hpp"

namespace vexa::engine::review {
namespace {

namespace fs = std::filesystem;

// A temporary folder, removed with everything in it.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the X characters in this buffer in place, so the string holds the real
    // folder name only after the call. If the call fails, the root is left empty.
    std::string pattern = (fs::temp_directory_path() / "vexa-fonts-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~Folder() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw. Symbolic links
    // are removed themselves and not followed.
    fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return root_; }

  // Writes the bytes to the relative path, making its folders.
  fs::path write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const fs::path target = root_ / name;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return target;
  }

 private:
  fs::path root_;
};

// A view of a built-in font's bytes. An unknown family fails the test but returns an empty view,
// so the caller carries on.
std::span<const std::uint8_t> face(std::string_view family) {
  const auto found = fonts::builtin_face(family, "Regular");
  EXPECT_TRUE(found.has_value()) << family;
  return found ? found->program : std::span<const std::uint8_t>();
}

// Keeps the order of the list, so the tests check sorting too. The paths are compared as text,
// without resolving links.
std::vector<std::string> relative_paths(const std::vector<FontFile>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const FontFile& file : files) out.push_back(fs::path(file.path).lexically_relative(root).string());
  return out;
}

TEST(FontFiles, ListsCyrillicFontsByNameAndDepth) {
  Folder g;
  const auto inter = face("Inter");
  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  // All these names get the same usable font, so only name and place decide. The ending may be in
  // any case, but .ttc, .woff and a bare .ttf are left out; three folders down is still searched,
  // four is not.
  for (const char* name :
       {"b/DejaVuSans.TTF", "x.OtF", "x.ttc", "x.woff", ".ttf", "a/b/c/f.ttf", "a/b/c/d/f.ttf"}) {
    g.write(name, inter);
  }
  g.write("broken.ttf", junk);
  // A valid font, but without the Cyrillic letters the search asks for.
  g.write("hebrew.ttf", face("Noto Sans Hebrew"));
  // A path that is not UTF-8 could not be named in an answer.
  g.write("\xFF.ttf", inter);
  // Neither a linked file nor a linked folder may add entries, so link.ttf and linked/b/c/f.ttf
  // are missing from the expected list.
  fs::create_symlink(g.path() / "x.OtF", g.path() / "link.ttf");
  fs::create_directory_symlink(g.path() / "a", g.path() / "linked");

  // Given twice: every file is still listed once.
  const std::vector<FontFile> files = list_font_files({g.path(), g.path()});
  EXPECT_EQ(relative_paths(files, g.path()),
            (std::vector<std::string>{"a/b/c/f.ttf", "b/DejaVuSans.TTF", "x.OtF"}));
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0].family, "Inter");
  EXPECT_EQ(files[0].font, "Inter");
}

TEST(FontFiles, WalksOnlyTheFirst16Folders) {
  Folder g;
  std::vector<fs::path> folders;
  for (int i = 0; i < 20; ++i) folders.push_back(g.path() / std::to_string(i));
  // Indexes start at 0, so folder 15 is the sixteenth and folder 16 the first one past the limit.
  // Folders 0 to 14 do not exist, yet they use up places.
  g.write("16/f.ttf", face("Inter"));
  g.write("15/f.ttf", face("Inter"));
  // A missing folder is left out silently.
  EXPECT_EQ(relative_paths(list_font_files(folders), g.path()), std::vector<std::string>{"15/f.ttf"});
}

TEST(FontFiles, SystemFolders) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because changing the environment may invalidate the pointer from getenv;
  // afterwards that pointer only tells whether HOME was set. The checks below are EXPECTs, as an
  // ASSERT would return before HOME is restored.
  const std::string home = saved ? saved : "";
  ::unsetenv("HOME");
  EXPECT_EQ(system_font_dirs(), (std::vector<fs::path>{"/usr/share/fonts", "/usr/local/share/fonts"}));
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(system_font_dirs(),
            (std::vector<fs::path>{"/usr/share/fonts", "/usr/local/share/fonts",
                                   "/home/someone/.local/share/fonts", "/home/someone/.fonts"}));
  // An unset HOME is removed again and not set to an empty string, so later tests in the process
  // see the same environment.
  if (saved) {
    ::setenv("HOME", home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace vexa::engine::review
