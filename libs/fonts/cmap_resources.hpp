// Adobe's CMap resources, read as data: the code-to-CID maps of the
// predefined CJK encodings (90ms-RKSJ-H, GBK-EUC-H, KSCms-UHC-H, ...) and
// the CID-to-Unicode tables of the character collections (Adobe-Japan1,
// -GB1, -CNS1, -Korea1). They are laid out as Debian's poppler-data
// installs them: cMap/<collection>/<encoding> and cidToUnicode/<collection>.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/cmap.hpp"

namespace vexa::fonts {

// Where the resources are installed.
inline constexpr std::string_view kDefaultCMapResourceDir = "/usr/share/poppler";
// Largest resource file read; a larger one is taken as absent.
inline constexpr std::uintmax_t kMaxCMapResourceBytes = 4u << 20;

// The text of each CID of a collection (empty where the table gives none).
struct CollectionText {
  std::vector<std::u32string> by_cid;
  std::optional<std::string> text(std::uint32_t cid) const;
};

// A predefined encoding read from its resource: its codespaces and CID
// ranges (the usecmap parents' first), and the collection whose folder
// holds it.
struct PredefinedEncoding {
  CMapData cmap;
  std::string collection;
};

// The resources of one directory, each file read once on first use and
// kept. Safe to use from several threads.
class CMapResources {
 public:
  explicit CMapResources(std::string directory);
  ~CMapResources();
  CMapResources(const CMapResources&) = delete;
  CMapResources& operator=(const CMapResources&) = delete;

  // The encoding of that name, or none when no collection holds it (or the
  // name is not a plain file name).
  std::shared_ptr<const PredefinedEncoding> encoding(std::string_view name) const;
  // The CID-to-Unicode table of "Adobe-Japan1" and the like, or none.
  std::shared_ptr<const CollectionText> collection(std::string_view name) const;
  // Whether the directory holds the CMap folder at all.
  bool installed() const;
  const std::string& directory() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The resources the program reads: those of kDefaultCMapResourceDir unless
// use_cmap_resources chose another directory.
const CMapResources& cmap_resources();
// Reads the resources from `directory` from now on (the tests' fixtures).
void use_cmap_resources(std::string directory);

// The collection ("Adobe-Korea1") that the name of a CID-to-Unicode CMap
// stands for ("Adobe-Korea1-UCS2"), or none for other names.
std::optional<std::string> ucs2_collection(std::string_view cmap_name);

// Whether a text may stand as a character's reading: not empty, and
// without U+FFFD, control characters or private-use characters.
bool readable_text(std::string_view utf8);

// Set once some font needed a resource that the directory lacked.
bool cmap_resources_missed();

}  // namespace vexa::fonts
