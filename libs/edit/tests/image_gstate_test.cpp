// Following the graphics state that an image depends on through content.
#include "edit/images/image_gstate.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::images {
namespace {

using testing::objects::parse_dict;

// Object 5 is an ExtGState reached by reference, 7 the name None, 8 a
// number where an ExtGState should be, 9 a soft-mask group.
cos::Document gstate_document() {
  return testing::objects::document({
      {1, "<< /Type /Catalog >>"},
      {5, "<< /ca 0.5 /BM /Multiply >>"},
      {7, "/None"},
      {8, "42"},
      {9, "<< /Subtype /Form /BBox [0 0 1 1] >>"},
  });
}

const cos::Dictionary& ext_gstates() {
  // Built once and kept for the whole run, so the returned reference stays valid as the default
  // argument of walk.
  static const cos::Dictionary dict = parse_dict(
      "<< /GS0 5 0 R /GS1 << /CA 0.3 >> /GS2 << /ca 0.2 >> /Screen << /BM [/Screen /Normal] >> "
      "/Mask << /SMask << /S /Luminosity /G 9 0 R >> >> /NoMask << /SMask /None >> /NoneRef << /SMask 7 0 R "
      ">> "
      "/Dev << /OP true /TR /Identity >> /RI << /RI /Saturation >> /Font << /Font [10 0 R 12] >> /Bad 8 0 R "
      ">>");
  return dict;
}

// Both trackers as they stand when the walk ends. The error text is empty if no operation failed;
// otherwise the trackers stay where the walk stopped.
struct Walk {
  ExtGStateTracker gstate;
  GraphicsParamsTracker params;
  std::string error;
};

// Feeds every operation of `text` to the walk state and both trackers, as
// the restacking walk does.
Walk walk(const std::string& text, const cos::Document& doc, const cos::Dictionary& dict = ext_gstates()) {
  Walk out;
  WalkState state({0, 0, 612, 792});
  const content::Content parsed = content::parse(cos::as_bytes(text));
  for (const content::Operation& op : parsed.operations) {
    // The order matters: the walk state goes first so that the matrix passed to the ExtGState
    // tracker is current. After "2 0 0 2 5 5 cm", a following gs records [2 0 0 2 5 5]. A failure
    // skips the trackers after it.
    auto tracked = track_graphics_state(state, op);
    if (tracked) tracked = track_ext_gstate(out.gstate, op, dict, doc, state.graphics.ctm);
    if (tracked) tracked = track_graphics_params(out.params, op);
    if (!tracked) {
      out.error = tracked.error().fmt();
      break;
    }
  }
  return out;
}

// A dash stands for a value that was not set, which keeps it apart from a value set to its
// default, such as an alpha of 1.
std::string optional_text(const std::optional<double>& v) { return v ? fmt::format("{:g}", *v) : "-"; }
std::string optional_text(const std::optional<std::string>& v) { return v.value_or("-"); }

// The ExtGState parameters and recorded `gs` names on one line.
std::string describe(const ExtGStateTracker& t) {
  const ExtGStateParams& p = t.params;
  std::vector<std::string> recorded;
  // A matrix is added after @ when it is not the identity, so most expected texts stay short.
  for (const RecordedGs& gs : *t.recorded)
    recorded.push_back(gs.ctm == kIdentity ? gs.name
                                           : fmt::format("{}@{:g}", gs.name, fmt::join(gs.ctm, ",")));
  // Lists the keys alone; the values of device parameters are compared in a later test.
  std::vector<std::string> device;
  for (const auto& [key, value] : p.device_params) device.push_back(key);
  return fmt::format("ca={} CA={} BM={} RI={} SMask={} gs=[{}] dev=[{}]", optional_text(p.fill_alpha),
                     optional_text(p.stroke_alpha), optional_text(p.blend_mode),
                     optional_text(p.rendering_intent),
                     p.soft_mask ? fmt::format("[{:g}]", fmt::join(p.soft_mask_matrix, " ")) : "-",
                     fmt::join(recorded, " "), fmt::join(device, " "));
}

// Keeps the separator after the last operation, unlike a plain join, so "1 g;" shows where an
// operation ends even when several lists are printed side by side.
std::string text_of_gstate_ops(const OperationList& ops) {
  cos::Bytes bytes = content::encode(ops);
  std::string text(bytes.begin(), bytes.end());
  std::replace(text.begin(), text.end(), '\n', ';');
  return text;
}

// The set slots, then the fill and stroke colour lists.
std::string describe(const GraphicsParams& p) {
  std::string out;
  // Slots print in their own fixed order, not in the order of the content: Tf comes before Tr in
  // one case below but is printed after it. A slot that was not set is null and is skipped.
  for (const SharedOperation& op : p.slots) {
    if (op) out += text_of_gstate_ops({*op});
  }
  // The colour lists are pointers that may be null. A null list prints the same as an empty one.
  return fmt::format("{} fill[{}] stroke[{}]", out, p.fill ? text_of_gstate_ops(*p.fill) : "",
                     p.stroke ? text_of_gstate_ops(*p.stroke) : "");
}

TEST(EditImageGState, FollowsExtGStates) {
  const cos::Document doc = gstate_document();
  struct Case {
    std::string content;
    std::string expected;
  };
  // Successive gs operations add up: GS1 sets CA and GS2 sets ca, so both values remain after the
  // two. A mask set to /None, directly or through a reference, clears the earlier mask, but both
  // names stay recorded. An unknown name, an entry that is not a dictionary and an operand that is
  // not a name change nothing and raise no error. The ri operator shares its value with /RI but
  // records no name, and with a number as operand it clears the value.
  const std::vector<Case> cases = {
      {"/GS0 gs", "ca=0.5 CA=- BM=Multiply RI=- SMask=- gs=[GS0] dev=[]"},
      // What a group set is gone after its Q; a stray Q changes nothing.
      {"q /GS0 gs Q Q", "ca=- CA=- BM=- RI=- SMask=- gs=[] dev=[]"},
      {"/GS1 gs q /GS0 gs Q", "ca=- CA=0.3 BM=- RI=- SMask=- gs=[GS1] dev=[]"},
      {"/Screen gs", "ca=- CA=- BM=Screen RI=- SMask=- gs=[Screen] dev=[]"},
      // A soft mask records the matrix of its `gs`, and so does the
      // recorded operation.
      {"2 0 0 2 5 5 cm /Mask gs", "ca=- CA=- BM=- RI=- SMask=[2 0 0 2 5 5] gs=[Mask@2,0,0,2,5,5] dev=[]"},
      {"/Mask gs /NoMask gs", "ca=- CA=- BM=- RI=- SMask=- gs=[Mask NoMask] dev=[]"},
      {"/Mask gs /NoneRef gs", "ca=- CA=- BM=- RI=- SMask=- gs=[Mask NoneRef] dev=[]"},
      // A name used again moves to the end of the record.
      {"/GS1 gs /GS2 gs /GS1 gs", "ca=0.2 CA=0.3 BM=- RI=- SMask=- gs=[GS2 GS1] dev=[]"},
      {"/Missing gs /Bad gs 5 gs", "ca=- CA=- BM=- RI=- SMask=- gs=[] dev=[]"},
      {"/Dev gs", "ca=- CA=- BM=- RI=- SMask=- gs=[Dev] dev=[OP TR]"},
      {"/RI gs", "ca=- CA=- BM=- RI=Saturation SMask=- gs=[RI] dev=[]"},
      {"/Perceptual ri", "ca=- CA=- BM=- RI=Perceptual SMask=- gs=[] dev=[]"},
      {"/RI gs 3 ri", "ca=- CA=- BM=- RI=- SMask=- gs=[RI] dev=[]"},
  };
  for (const Case& c : cases) {
    const Walk w = walk(c.content, doc);
    EXPECT_EQ(w.error, "") << c.content;
    EXPECT_EQ(describe(w.gstate), c.expected) << c.content;
  }
}

TEST(EditImageGState, FollowsParametersAndColours) {
  const cos::Document doc = gstate_document();
  struct Case {
    std::string content;
    std::string expected;
  };
  // A colour list holds what is needed to set the colour again. The first operation picks the
  // colour space, as rg or cs does, and sc or scn is added after it. A second sc replaces the
  // first and leaves the space: "1 0 0 rg 0.5 sc 0.2 sc" keeps rg and 0.2 sc. Fill and stroke are
  // kept apart, so 1 g leaves the CS and SC entries alone. The Q undoes width, dash and stroke
  // colour together.
  const std::vector<Case> cases = {
      {"1 0 0 rg 0.5 sc", " fill[1 0 0 rg;0.5 sc;] stroke[]"},
      {"1 0 0 rg 0.5 sc 0.2 sc", " fill[1 0 0 rg;0.2 sc;] stroke[]"},
      {"0.3 sc", " fill[0.3 sc;] stroke[]"},
      {"0.3 sc 0.4 scn", " fill[0.4 scn;] stroke[]"},
      {"/P0 cs /Pat scn", " fill[/P0 cs;/Pat scn;] stroke[]"},
      {"/P0 CS 0.1 SC 1 g", " fill[1 g;] stroke[/P0 CS;0.1 SC;]"},
      // A later colour operation starts the list again.
      {"/P0 cs /Pat scn 0 0 1 rg", " fill[0 0 1 rg;] stroke[]"},
      {"2 w /F1 12 Tf 3 Tr 1 G", "2 w;3 Tr;/F1 12 Tf; fill[] stroke[1 G;]"},
      {"q 2 w 1 0 0 RG [3] 0 d Q", " fill[] stroke[]"},
      {"1 J 2 j 4 M /Saturation ri 1 i 1 Tc 2 Tw 90 Tz 14 TL 2 Ts",
       "1 J;2 j;4 M;/Saturation ri;1 i;1 Tc;2 Tw;90 Tz;14 TL;2 Ts; fill[] stroke[]"},
  };
  for (const Case& c : cases) {
    const Walk w = walk(c.content, doc);
    EXPECT_EQ(w.error, "") << c.content;
    EXPECT_EQ(describe(w.params.params), c.expected) << c.content;
  }
}

TEST(EditImageGState, ComparesWhatAnImageWouldShowUnder) {
  // The object held is the whole ExtGState, not its mask alone. This one has an extra /ca that
  // mask_b lacks, so the two are equal only if the comparison looks at /SMask by itself.
  const SharedObject mask_a = std::make_shared<const cos::Object>(
      testing::objects::parse("<< /SMask << /S /Luminosity /G 9 0 R >> /ca 1 >>"));
  const SharedObject mask_b = std::make_shared<const cos::Object>(
      testing::objects::parse("<< /SMask << /S /Luminosity /G 9 0 R >> >>"));
  // Uses the same group as the other two but another /S, so the difference lies in the mask
  // dictionary and not in the group it names.
  const SharedObject mask_c =
      std::make_shared<const cos::Object>(testing::objects::parse("<< /SMask << /S /Alpha /G 9 0 R >> >>"));
  // Starts from default parameters and applies one change, so a case shows just what differs from
  // the defaults.
  auto with = [](auto change) {
    ExtGStateParams p;
    change(p);
    return p;
  };
  // Makes a new object on each call. Equal device parameters therefore sit at different addresses,
  // and the comparison has to look at their contents.
  auto device = [](std::string key, std::string value) {
    return std::make_shared<const cos::Object>(testing::objects::parse(value));
  };
  struct Case {
    std::string name;
    ExtGStateParams a;
    ExtGStateParams b;
    bool differs;
  };
  // The alpha tolerance lies between the two gaps tried: 0.50001 against 0.5 is 0.00001 apart and
  // counts as equal, while 0.5002 is 0.0002 apart and does not. Absent values compare as their
  // defaults, 1 for alpha and Normal for the blend mode. For device parameters both key and value
  // count, and keys are case-sensitive, so OP and op differ.
  const std::vector<Case> cases = {
      {"defaults", {}, {}, false},
      {"alpha within tolerance", with([](auto& p) { p.fill_alpha = 0.50001; }),
       with([](auto& p) { p.fill_alpha = 0.5; }), false},
      {"alpha beyond tolerance", with([](auto& p) { p.fill_alpha = 0.5002; }),
       with([](auto& p) { p.fill_alpha = 0.5; }), true},
      {"absent alpha reads as 1", {}, with([](auto& p) { p.stroke_alpha = 1; }), false},
      {"stroke alpha", {}, with([](auto& p) { p.stroke_alpha = 0.9; }), true},
      {"absent blend mode reads as Normal", {}, with([](auto& p) { p.blend_mode = "Normal"; }), false},
      {"blend mode", {}, with([](auto& p) { p.blend_mode = "Multiply"; }), true},
      {"rendering intent is not compared",
       {},
       with([](auto& p) { p.rendering_intent = "Saturation"; }),
       false},
      {"soft mask on one side", {}, with([&](auto& p) { p.soft_mask = mask_a; }), true},
      {"equal soft masks of different ExtGStates", with([&](auto& p) { p.soft_mask = mask_a; }),
       with([&](auto& p) { p.soft_mask = mask_b; }), false},
      {"soft masks under different matrices", with([&](auto& p) { p.soft_mask = mask_a; }),
       with([&](auto& p) {
         p.soft_mask = mask_b;
         // The masks themselves are equal here, so the scale by 2 is the sole cause of the
         // difference.
         p.soft_mask_matrix = {2, 0, 0, 2, 0, 0};
       }),
       true},
      {"different soft masks", with([&](auto& p) { p.soft_mask = mask_a; }),
       with([&](auto& p) { p.soft_mask = mask_c; }), true},
      {"equal device parameters", with([&](auto& p) { p.device_params["OP"] = device("OP", "true"); }),
       with([&](auto& p) { p.device_params["OP"] = device("OP", "true"); }), false},
      {"device parameter value", with([&](auto& p) { p.device_params["OP"] = device("OP", "true"); }),
       with([&](auto& p) { p.device_params["OP"] = device("OP", "false"); }), true},
      {"device parameter key", with([&](auto& p) { p.device_params["OP"] = device("OP", "true"); }),
       with([&](auto& p) { p.device_params["op"] = device("op", "true"); }), true},
      {"device parameter on one side",
       {},
       with([&](auto& p) { p.device_params["HT"] = device("HT", "/Default"); }),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext_gstate_differs(c.a, c.b), c.differs) << c.name;
    // Swapping the sides must not change the answer. This catches a comparison that walks the
    // device parameters of one side and misses a key that is present on the other.
    EXPECT_EQ(ext_gstate_differs(c.b, c.a), c.differs) << c.name << " (swapped)";
  }
}

TEST(EditImageGState, RecordsAtMostSoManyNames) {
  const cos::Document doc = gstate_document();
  std::string dict = "<<";
  std::string content;
  // The inclusive bound makes one name more than the record can hold. The alpha of name k is k /
  // 1000, so the final value tells which gs was applied last.
  for (std::size_t k = 0; k <= kMaxRecordedGs; ++k) {
    dict += fmt::format(" /G{} << /ca {} >>", k, static_cast<double>(k) / 1000);
    content += fmt::format("/G{} gs ", k);
  }
  const cos::Dictionary resources = parse_dict(dict + " >>");
  Walk w = walk(content, doc, resources);
  ASSERT_EQ(w.error, "");
  // The last name is applied but not recorded.
  EXPECT_EQ(w.gstate.params.fill_alpha, 0.128);
  ASSERT_EQ(w.gstate.recorded->size(), kMaxRecordedGs);
  // The record holds 128 names, G0 to G127. G128 still sets the alpha to 128 / 1000 = 0.128, but
  // the full record does not push out an older name for it.
  EXPECT_EQ(w.gstate.recorded->back().name, "G127");
  // A recorded name used again still moves to the end.
  w = walk(content + "/G0 gs", doc, resources);
  // Reusing G0 takes it from the front and puts it at the end, so the size stays at the limit and
  // G1 becomes the first entry. The limit must therefore not block names that are already
  // recorded.
  ASSERT_EQ(w.gstate.recorded->size(), kMaxRecordedGs);
  EXPECT_EQ(w.gstate.recorded->back().name, "G0");
  EXPECT_EQ(w.gstate.recorded->front().name, "G1");
}

TEST(EditImageGState, BoundsSavedStates) {
  const cos::Document doc = gstate_document();
  const content::Operation q = content::Operation::create("q", {});
  // Tries the limit itself, which must pass, and one q more, which must fail.
  for (const std::size_t depth : {kMaxSavedGraphicsParams, kMaxSavedGraphicsParams + 1}) {
    ExtGStateTracker gstate;
    GraphicsParamsTracker params;
    std::string gstate_error, params_error;
    for (std::size_t k = 0; k < depth; ++k) {
      // The two trackers keep separate stacks of saved states, so each has to enforce the limit on
      // its own. The first error is kept for the comparison.
      if (auto r = track_ext_gstate(gstate, q, ext_gstates(), doc, kIdentity); !r && gstate_error.empty())
        gstate_error = r.error().fmt();
      if (auto r = track_graphics_params(params, q); !r && params_error.empty())
        params_error = r.error().fmt();
    }
    const std::string expected =
        depth > kMaxSavedGraphicsParams ? "the image graphics state is too deeply nested" : "";
    EXPECT_EQ(gstate_error, expected) << depth;
    EXPECT_EQ(params_error, expected) << depth;
  }
}

// Saved states share what they hold with the current state: a change after
// `q` must not reach the saved copy.
TEST(EditImageGState, SavedStatesKeepTheirValues) {
  const cos::Document doc = gstate_document();
  // The q is left open on purpose, so that the saved state is still there to inspect when the walk
  // ends.
  const Walk w = walk("1 0 0 rg /GS0 gs q 0.5 sc /GS1 gs", doc);
  ASSERT_EQ(w.params.saved.size(), 1u);
  EXPECT_EQ(describe(w.params.saved[0]), " fill[1 0 0 rg;] stroke[]");
  // The sc after q extends the current list to two operations while the saved one keeps rg alone.
  // Adding to the shared list in place would change both.
  EXPECT_EQ(describe(w.params.params), " fill[1 0 0 rg;0.5 sc;] stroke[]");
  ASSERT_EQ(w.gstate.saved.size(), 1u);
  // The same rule for recorded names: the saved state has GS0, while the current one has GS0 and
  // GS1.
  EXPECT_EQ(w.gstate.saved[0].recorded->size(), 1u);
  EXPECT_EQ(w.gstate.recorded->size(), 2u);
}

}  // namespace
}  // namespace vexa::edit::images
