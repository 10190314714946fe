// Borders: how edges and corners spread over the four sides and corners,
// their defaults, and fills.
#include "xfa/parse/border.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml_fixture.hpp"

namespace vexa::xfa {
namespace {

using testing::XmlFixture;

// Wraps the inner XML in a border element and parses it. The result can be dereferenced at once
// because the root is never a null node, the one case the tests expect to give none.
Border read_border(const std::string& inner, const std::string& attrs = "") {
  const XmlFixture xml("<border" + attrs + ">" + inner + "</border>");
  return *parse::border(xml.root());
}

// An edge that differs from the default in its thickness alone, so a comparison also checks that
// the other members kept their defaults.
Edge thick(double t) {
  Edge e;
  e.thickness = t;
  return e;
}

TEST(Border, EmptyBorderHasDefaults) {
  const Border b = read_border("");
  EXPECT_EQ(b, Border{});
  EXPECT_EQ(b.edges[0], (Edge{0.5, Color{0, 0, 0}, Presence::Visible, Stroke::Solid}));
  EXPECT_EQ(b.fill, std::nullopt);
  // A null node gives no border at all, unlike an empty element, which gives one with all
  // defaults.
  EXPECT_EQ(parse::border(xml::Node()), std::nullopt);
  EXPECT_EQ(read_border("", " presence=' hidden'").presence, Presence::Hidden);
}

TEST(Border, EdgesSpreadOverTheSides) {
  const std::string e1 = "<edge thickness='1pt'/>", e2 = "<edge thickness='2pt'/>",
                    e3 = "<edge thickness='3pt'/>", e4 = "<edge thickness='4pt'/>",
                    e5 = "<edge thickness='5pt'/>";
  struct Case {
    std::string edges;
    std::array<double, 4> thickness;  // top, right, bottom, left
  };
  // One edge serves all sides; with two, the first goes to top and bottom and the second to right
  // and left; with three, the left side repeats the second. A fifth is ignored, and a corner
  // standing between edges does not shift their order.
  const std::vector<Case> cases = {
      {e1, {1, 1, 1, 1}},
      {e1 + "<corner/>" + e2, {1, 2, 1, 2}},
      {e1 + e2 + e3, {1, 2, 3, 2}},
      {e1 + e2 + e3 + e4, {1, 2, 3, 4}},
      {e1 + e2 + e3 + e4 + e5, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const Border b = read_border(c.edges);
    for (int side = 0; side < 4; ++side)
      EXPECT_EQ(b.edges[side], thick(c.thickness[side])) << c.edges << side;
  }
  // Edges take nothing from each other: the second has the default thickness 0.5, not the 2 of the
  // first.
  const Border two = read_border("<edge thickness='2pt'/><edge stroke='dashed'/>");
  EXPECT_EQ(two.edges[0].stroke, Stroke::Solid);
  EXPECT_EQ(two.edges[1], (Edge{0.5, {}, Presence::Visible, Stroke::Dashed}));
}

TEST(Border, EdgeAttributes) {
  struct Case {
    std::string edge;
    Edge expected;
  };
  // A negative thickness is raised to 0, while one that is no measurement falls back to 0.5.
  // Blanks around a presence are trimmed but those around a stroke are not, so ' dashed' reads as
  // solid. A colour with one component leaves the default black.
  const std::vector<Case> cases = {
      {"<edge thickness='-1mm'/>", thick(0)},
      {"<edge thickness='thick'/>", thick(0.5)},
      {"<edge stroke=' dashed'/>", Edge{}},
      {"<edge stroke='dashDotDot'/>", Edge{0.5, {}, Presence::Visible, Stroke::Dashed}},
      {"<edge stroke='dotted'/>", Edge{0.5, {}, Presence::Visible, Stroke::Dotted}},
      {"<edge stroke='embossed'/>", Edge{0.5, {}, Presence::Visible, Stroke::Relief}},
      {"<edge stroke='lowered'/>", Edge{0.5, {}, Presence::Visible, Stroke::Relief}},
      {"<edge presence=' hidden '/>", Edge{0.5, {}, Presence::Hidden, Stroke::Solid}},
      {"<edge><color value='255,0,0'/></edge>", Edge{0.5, {1, 0, 0}, Presence::Visible, Stroke::Solid}},
      {"<edge><color value='255'/></edge>", Edge{}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_border(c.edge).edges[0], c.expected) << c.edge;
}

TEST(Border, CornersRepeatTheLastAndStopAtFour) {
  auto radii = [](const Border& b) {
    return std::array<double, 4>{b.corners[0].radius, b.corners[1].radius, b.corners[2].radius,
                                 b.corners[3].radius};
  };
  // Missing corners repeat the last one given, so two radii give 1, 2, 2, 2 where two edges would
  // alternate as 1, 2, 1, 2.
  EXPECT_EQ(radii(read_border("<corner radius='5pt'/>")), (std::array<double, 4>{5, 5, 5, 5}));
  EXPECT_EQ(radii(read_border("<corner radius='1'/><corner radius='2'/>")), (std::array<double, 4>{1, 2, 2, 2}));
  EXPECT_EQ(radii(read_border("<corner radius='1'/><corner radius='2'/><corner radius='3'/>")),
            (std::array<double, 4>{1, 2, 3, 3}));
  EXPECT_EQ(radii(read_border("<corner radius='1'/><corner radius='2'/><corner radius='3'/><corner radius='4'/>"
                       "<corner radius='5'/>")),
            (std::array<double, 4>{1, 2, 3, 4}));
  const Border b = read_border("<corner radius='-2mm' inverted='true' presence='invisible'/>");
  // Looking at the last corner shows that a single element's attributes reach all four. The
  // negative radius becomes 0, and 'true' does not count as inverted; the next check shows that
  // '1' does.
  EXPECT_EQ(b.corners[3], (Corner{0, Presence::Invisible, false}));
  EXPECT_TRUE(read_border("<corner inverted='1'/>").corners[2].inverted);
}

TEST(Border, Fills) {
  struct Case {
    std::string fill;
    std::optional<Color> colour;
  };
  // No fill element means no colour, but an empty one or one with an unreadable colour is white. A
  // fill that is not visible gives none even when it names a colour.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"<fill/>", Color{1, 1, 1}},
      {"<fill><linear/><color value='0,255,0'/></fill>", Color{0, 1, 0}},
      {"<fill presence='invisible'><color value='255,0,0'/></fill>", std::nullopt},
      {"<fill presence=' inactive'/>", std::nullopt},
      {"<fill><color value='255,0'/></fill>", Color{1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_border(c.fill).fill, c.colour) << c.fill;
}

}  // namespace
}  // namespace vexa::xfa
