/*
 * Checks how a link target from a document becomes a local file path or a LinkError. Most cases
 * run check_link through outcome, which folds path and error into one variant, and shown, which
 * turns either into text to compare. The tables cover file URIs, other schemes, devices, network
 * shares, climbing with dot components and Windows paths, with and without a base document. The
 * last two tests exercise the device name check and the path parser directly.
 */
#include "annot/links/link_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace vexa::annot::link_check {
namespace {

using Result = std::variant<std::string, LinkError>;

// The base is the path of the document holding the link, file name included; nullopt means there
// is none, and relative targets then stay relative.
Result outcome(std::string_view target, std::optional<std::string_view> base) {
  auto checked = check_link(target, base);
  if (checked) return *checked;
  return checked.error();
}

std::string shown(const Result& result) {
  if (const auto* path = std::get_if<std::string>(&result)) return *path;
  return std::string(error_text(std::get<LinkError>(result)));
}

// A share is accepted only when the base lies on the same one, compared without case:
// //server/share/a.pdf passes under //SERVER/Share/docs/b.pdf and keeps its own spelling. A
// drive-relative c:x.pdf joins the base's folder on drive C, but D:x.pdf stays as it is because
// the drives differ.
TEST(CheckLink, Targets) {
  struct Case {
    std::string target;
    std::optional<std::string> base;
    Result result;
  };
  // Relative targets start from the folder /home/user. Two steps up reach the root, so ../../x.pdf
  // gives /x.pdf; a third has nowhere to go and is InvalidPath. Without a base, a/../../b may
  // still climb and gives ../b.
  const std::string home = "/home/user/doc.pdf";
  // Escapes are decoded before the path is checked, so %2e%2e climbs like a plain .. and %EF%BC%8F
  // is refused like the same character written raw. Decoded bytes that are not UTF-8 are read as
  // Windows-1252: %E9 becomes C3 A9 and %80 the euro sign E2 82 AC, while %C3%A9 is already UTF-8
  // and stays. A percent sign without hex digits is kept. One literal under Screening is split in
  // two because the b after \x8F would otherwise be read as another hex digit.
  const Case cases[] = {
      // File URIs: query and fragment dropped, escapes decoded, local hosts only.
      {"file:///home/user/My%20Report.pdf#page=2", std::nullopt, "/home/user/My Report.pdf"},
      {"file:///home/user/My%20Report.pdf?x=1", home, "/home/user/My Report.pdf"},
      {"file:///home/user/My%20Report.pdf", "C:\\docs\\a.pdf", "C:\\home\\user\\My Report.pdf"},
      {"file:///home/user/r%E9sum%E9.pdf", std::nullopt, "/home/user/r\xC3\xA9sum\xC3\xA9.pdf"},
      {"file:///tmp/caf%C3%A9.pdf", std::nullopt, "/tmp/caf\xC3\xA9.pdf"},
      {"file:///tmp/%80.pdf", std::nullopt, "/tmp/\xE2\x82\xAC.pdf"},
      {"file:///tmp/100%.pdf", std::nullopt, "/tmp/100%.pdf"},
      {"FILE://LOCALHOST/tmp/a.pdf", std::nullopt, "/tmp/a.pdf"},
      {"file://server/share/a.pdf", home, LinkError::OnAnotherComputer},
      {"file://c|/a.pdf", std::nullopt, "c:\\a.pdf"},
      {"file:///C|/x", std::nullopt, "C:\\x"},
      {"file:", home, LinkError::InvalidPath},
      {"file://localhost", std::nullopt, LinkError::InvalidPath},
      {"file:/x%00y", home, LinkError::InvalidPath},
      {"file:///tmp/%2e%2e/%2e%2e/%2e%2e/etc", std::nullopt, LinkError::InvalidPath},
      {"file:///a%EF%BC%8Fb", std::nullopt, LinkError::InvalidPath},
      // Other schemes.
      {"HTTP:page", home, LinkError::NotFilePath},
      {"Mailto:x", home, LinkError::NotFilePath},
      {"javascript:void(0)", home, LinkError::NotFilePath},
      {"ms-settings:", home, LinkError::NotFilePath},
      {"ms-word:ofe|u|x", home, LinkError::NotFilePath},
      {"svn+ssh:repo", home, LinkError::NotFilePath},
      {"anything:/x", home, LinkError::NotFilePath},
      {"https://example.com/a.pdf", home, LinkError::NotFilePath},
      {"report:draft.pdf", home, "/home/user/report:draft.pdf"},
      // Devices.
      {"CON", home, LinkError::NamesDevice},
      {"/home/user/aux.pdf", std::nullopt, LinkError::NamesDevice},
      {"lpt1:", std::nullopt, LinkError::NamesDevice},
      {"COM\xC2\xB2", std::nullopt, LinkError::NamesDevice},
      {"\\\\.\\pipe\\x", home, LinkError::NamesDevice},
      {"\\\\?\\GLOBALROOT\\x", home, LinkError::NamesDevice},
      {"docs/nul .txt", home, LinkError::NamesDevice},
      {"COM10", std::nullopt, "COM10"},
      {"console.pdf", std::nullopt, "console.pdf"},
      // Network shares.
      {"//server/share/a.pdf", home, LinkError::OnAnotherComputer},
      {"\\\\server\\share\\a.pdf", home, LinkError::OnAnotherComputer},
      {"//tmp/a.pdf", home, LinkError::OnAnotherComputer},
      {"//server/share/a.pdf", "//SERVER/Share/docs/b.pdf", "\\\\server\\share\\a.pdf"},
      {"c.pdf", "//SERVER/Share/docs/b.pdf", "\\\\SERVER\\Share\\docs\\c.pdf"},
      {"\\\\.\\UNC\\server\\share\\a.pdf", home, LinkError::OnAnotherComputer},
      // Relative paths and climbing.
      {"../../x.pdf", home, "/x.pdf"},
      {"../../../x.pdf", home, LinkError::InvalidPath},
      {"sub/../other.pdf", home, "/home/user/other.pdf"},
      {"/a/../../x", std::nullopt, LinkError::InvalidPath},
      {"a/../../b", std::nullopt, "../b"},
      {".", std::nullopt, "."},
      {"x/./y", std::nullopt, "x/y"},
      {"a\\b.pdf", home, "/home/user/a/b.pdf"},
      {"\\x.pdf", "C:\\docs\\a.pdf", "C:\\x.pdf"},
      {"c:x.pdf", "C:\\docs\\a.pdf", "C:\\docs\\x.pdf"},
      {"D:x.pdf", "C:\\docs\\a.pdf", "D:x.pdf"},
      {"x.pdf", "rel/doc.pdf", "rel/x.pdf"},
      {"..", "doc.pdf", ".."},
      // Screening.
      {"a\xEF\xBC\x8F"
       "b.pdf",
       home, LinkError::InvalidPath},
      {"a\tb.pdf", home, LinkError::InvalidPath},
      {"a\xC2\x85.pdf", home, LinkError::InvalidPath},
      {"a\xFF.pdf", home, LinkError::InvalidPath},
      {"... /x.pdf", home, LinkError::InvalidPath},
      // Windows paths stay Windows paths.
      {"C:\\docs\\a.pdf", std::nullopt, "C:\\docs\\a.pdf"},
      {"C:\\docs\\a.pdf", home, "C:\\docs\\a.pdf"},
      {"C:/docs/a.pdf", std::nullopt, "C:\\docs\\a.pdf"},
      // Verbatim paths are not normalised.
      {"\\\\?\\C:\\a\\..\\b", home, LinkError::InvalidPath},
      {"\\\\?\\C:\\a/b", home, LinkError::InvalidPath},
      {"\\\\?\\C:\\a\\b\\", std::nullopt, "\\\\?\\C:\\a\\b"},
      {"\\\\?\\C:\\a\\\\b", std::nullopt, LinkError::InvalidPath},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> base =
        c.base ? std::optional<std::string_view>(*c.base) : std::nullopt;
    EXPECT_EQ(shown(outcome(c.target, base)), shown(c.result))
        << c.target << " under " << c.base.value_or("none");
  }
}

TEST(CheckLink, BaseThatIsNotUtf8) {
  struct Case {
    std::string target;
    Result result;
  };
  // The lone E9 byte is not valid UTF-8. A target with such a byte is refused, but the base's
  // bytes pass through unchanged. For ../y/./x.pdf the folder /data/caf\xE9 loses its last
  // component, which leaves /data/y/x.pdf.
  const std::string base = "/data/caf\xE9/doc.pdf";
  const Case cases[] = {
      {"x.pdf", "/data/caf\xE9/x.pdf"},
      {"../y/./x.pdf", "/data/y/x.pdf"},
      {"../../../x.pdf", LinkError::InvalidPath},
      // Not a relative path: the base counts as none.
      {"/tmp/x.pdf", "/tmp/x.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(outcome(c.target, base)), shown(c.result)) << c.target;
  // This base has no folder part, so nothing of it remains in the result.
  EXPECT_EQ(shown(outcome("x.pdf", std::string_view("doc\xE9.pdf"))), "x.pdf");
}

TEST(IsDeviceName, Names) {
  struct Case {
    std::string component;
    bool device;
  };
  // Case, an extension, a stream suffix and trailing spaces do not hide a device, but a leading
  // space makes another name. COM and LPT need exactly one digit, and a superscript one (C2 B9)
  // counts as a digit while the accent C2 B4 does not.
  const Case cases[] = {
      {"aux", true},        {"Con.txt", true},        {"NUL  ", true},       {"conout$", true},
      {"CONIN$.log", true}, {"com0", true},           {"LPT\xC2\xB9", true}, {"lpt1:stream", true},
      {"COM10", false},     {"COM", false},           {"console", false},    {"LPT\xC2\xB4", false},
      {" aux", false},      {"auxiliary.pdf", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_device_name(c.component), c.device) << c.component;
}

TEST(ParsePath, Forms) {
  auto parsed = parse_path("\\\\?\\UNC\\srv\\shr\\a\\b", true);
  // Stops the test on failure, since the lines after it read through parsed.
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->kind, PathKind::Unc);
  EXPECT_TRUE(parsed->verbatim);
  EXPECT_EQ(parsed->server, "srv");
  EXPECT_EQ(parsed->share, "shr");
  EXPECT_EQ(parsed->components, (std::vector<std::string>{"a", "b"}));
  // In a verbatim path only the backslash separates.
  parsed = parse_path("\\\\?\\UNC\\srv/x\\shr", false);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->server, "srv/x");
  // The base is read without the device check.
  EXPECT_TRUE(parse_path("/dev/con/x", false).has_value());
  // The device is found in a middle component, not just in the last one.
  EXPECT_EQ(parse_path("/dev/con/x", true).error(), LinkError::NamesDevice);
  // A server without a share already counts as a network path, not as a malformed one.
  EXPECT_EQ(parse_path("\\\\server", true).error(), LinkError::OnAnotherComputer);
  parsed = parse_path("c:", true);
  ASSERT_TRUE(parsed.has_value());
  // A bare drive letter names the current folder of that drive, not its root, and the letter keeps
  // its case.
  EXPECT_EQ(parsed->kind, PathKind::DriveRelative);
  EXPECT_EQ(parsed->drive, 'c');
}

}  // namespace
}  // namespace vexa::annot::link_check
