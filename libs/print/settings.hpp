// One print request as the print tool builds it: the pages, how they are put
// on sheets, the paper and orientation, and which comments print; with the
// named paper sizes and the default grid for n pages per sheet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexa::print {

enum class ScaleMode : std::uint8_t { Fit = 0, Actual = 1, Shrink = 2, Custom = 3 };
enum class PageOrder : std::uint8_t {
  Horizontal = 0,
  HorizontalReversed = 1,
  Vertical = 2,
  VerticalReversed = 3,
  CutStack = 4
};
enum class BookletSides : std::uint8_t { Both = 0, Front = 1, Back = 2 };
enum class Orientation : std::uint8_t { Auto = 0, Portrait = 1, Landscape = 2 };
enum class CommentsForms : std::uint8_t {
  Document = 0,
  DocumentAndMarkups = 1,
  DocumentAndStamps = 2,
  FormFieldsOnly = 3
};

// One source page per sheet.
struct Single {
  ScaleMode scale_mode = ScaleMode::Fit;
  double scale = 100;  // percent, for Custom
};

// A grid of pages per sheet; the counts run along the sheet's short and
// long side.
struct Multiple {
  PageOrder order = PageOrder::Horizontal;
  bool border = false;
  bool auto_rotate = true;
  std::uint64_t short_count = 1;
  std::uint64_t long_count = 2;
  std::uint64_t per_sheet = 2;
};

// Two pages side by side on each side of a folded sheet.
struct Booklet {
  BookletSides booklet_subset = BookletSides::Both;
  bool bind_right = false;
};

// One page enlarged over several sheets.
struct Poster {
  double scale = 200;   // percent
  double overlap = 18;  // points
  bool cut_marks = true;
};

using Layout = std::variant<Single, Multiple, Booklet, Poster>;

// Width and height in points.
struct Paper {
  double width = 612;
  double height = 792;
  // The position in the table of named sizes; none for a size given freely.
  std::optional<std::size_t> named;
  friend bool operator==(const Paper&, const Paper&) = default;
};

// as_image: print as a PDF (imposition of the pages themselves).
inline constexpr std::uint8_t kAsPdf = 2;
inline constexpr std::uint8_t kAsColourImages = 0;
inline constexpr std::uint8_t kAsGreyImages = 1;

struct PrintSettings {
  std::vector<std::uint64_t> pages;
  double dpi = 300;
  std::uint8_t as_image = kAsPdf;
  Layout layout = Single{};
  Paper paper;
  Orientation orientation = Orientation::Auto;
  CommentsForms comments_forms = CommentsForms::DocumentAndMarkups;
};

struct PaperSize {
  std::string_view name;
  double width = 0;
  double height = 0;
  std::string_view media;
};

// The named sizes, in the order of matching and of messages.
inline constexpr std::array<PaperSize, 21> kPaperSizes = {{
    {"US Letter", 612, 792, "Letter"},
    {"US Legal", 612, 1008, "Legal"},
    {"Tabloid", 792, 1224, "Tabloid"},
    {"A3", 841.89, 1190.55, "A3"},
    {"A4", 595.28, 841.89, "A4"},
    {"A5", 419.53, 595.28, "A5"},
    {"A6", 297.64, 419.53, "iso_a6_105x148mm"},
    {"ARCH A (9 x 12 in)", 648, 864, "na_arch-a_9x12in"},
    {"ARCH B (12 x 18 in)", 864, 1296, "na_arch-b_12x18in"},
    {"ARCH C (18 x 24 in)", 1296, 1728, "na_arch-c_18x24in"},
    {"ARCH D (24 x 36 in)", 1728, 2592, "na_arch-d_24x36in"},
    {"ARCH E1 (30 x 42 in)", 2160, 3024, "na_wide-format_30x42in"},
    {"ARCH E (36 x 48 in)", 2592, 3456, "na_arch-e_36x48in"},
    {"ANSI C (17 x 22 in)", 1224, 1584, "na_c_17x22in"},
    {"ANSI D (22 x 34 in)", 1584, 2448, "na_d_22x34in"},
    {"ANSI E (34 x 44 in)", 2448, 3168, "na_e_34x44in"},
    {"A2", 1190.55, 1683.78, "iso_a2_420x594mm"},
    {"A1", 1683.78, 2383.94, "iso_a1_594x841mm"},
    {"A0", 2383.94, 3370.39, "iso_a0_841x1189mm"},
    {"4 x 6 in label (101.6 x 152.4 mm)", 288, 432, "w288h432"},
    {"US #10 Envelope (4.125 x 9.5 in)", 297, 684, "Env10"},
}};

// The paper of the table's entry.
Paper named_paper(std::size_t index);

// The default grid for n pages per sheet.
Multiple nup_grid(std::uint64_t n);

// The spooler's media name of a named paper; none for a free size.
std::optional<std::string_view> media_name(const Paper& paper);
// ("media", media name) for a named paper; none for a free size.
std::optional<std::pair<std::string, std::string>> media_option(const Paper& paper);

}  // namespace vexa::print
