/*
 * Compares the content streams of note and attachment icons with literal drawing programs, so a
 * changed coordinate, operator or number format fails here. Two helpers draw an icon from the text
 * of an annotation dictionary, each passing its family's fallback icon and colour. The expected
 * text is a header with colours and line style, then the icon's own program. Other tests compare
 * the icons with one another and check curves, opacity and the fixed box.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "annot/appearance/symbols.hpp"
#include "annot/kinds.hpp"
#include "drawing_fixture.hpp"

namespace vexa::annot::appearance::symbols {
namespace {

using test::Drawing;

// Goes into draw_icon as the fallback colour and must come back as the first line of kNoteHeader,
// so the two change together.
constexpr Rgb kNoteYellow{1, 0.82, 0};
constexpr Rgb kAttachmentBlue{0, 0.47, 0.84};

const std::string kNoteHeader = "1 0.82 0 rg\n0.25 0.25 0.25 RG 0.8 w 1 j 1 J\n";
const std::string kNoteProgram =
    "3 19 m 13 19 l 17 15 l 17 1 l 3 1 l h B\n13 19 m 13 15 l 17 15 l S\n"
    "5.5 12 m 14.5 12 l 5.5 9 m 14.5 9 l 5.5 6 m 11.5 6 l S\n";
// Fill and stroke share one colour here, so the pin's needle, stroked by S, matches its head,
// filled by f.
const std::string kAttachmentHeader = "0 0.47 0.84 rg\n0 0.47 0.84 RG\n1.2 w 1 j 1 J\n";
const std::string kPushPinProgram =
    "10 2 m 10 9 l S\n6 9 m 14 9 l 14 11 l 12 12 l 12 16 l 13.5 17 l 13.5 18.5 l 6.5 18.5 l 6.5 17 l 8 16 l "
    "8 12 l 6 11 l h f\n";

std::string note_icon(std::string_view dict) {
  Drawing d(dict);
  return test::stream_text(draw_icon(d.ctx(), "Note", kNoteYellow, std::move(d.draft)));
}

std::string attachment_icon(std::string_view dict) {
  Drawing d(dict);
  return test::stream_text(draw_icon(d.ctx(), "PushPin", kAttachmentBlue, std::move(d.draft)));
}

TEST(IconAppearance, ChoosesTheIconOfTheFamily) {
  struct Case {
    std::string_view dict;
    std::string content;
  };
  // (Insert) is a string, not a name, so it falls back to the note, while /Insert draws its own
  // shape. In the Graph case C replaces both fill and stroke, whereas a note's C changes only the
  // fill.
  const Case cases[] = {
      {"<< /Subtype /Text /Rect [0 0 20 20] >>", kNoteHeader + kNoteProgram},
      // Names are compared exactly, and only within the family.
      {"<< /Subtype /Text /Rect [0 0 20 20] /Name /note >>", kNoteHeader + kNoteProgram},
      {"<< /Subtype /Text /Rect [0 0 20 20] /Name /PushPin >>", kNoteHeader + kNoteProgram},
      {"<< /Subtype /Text /Rect [0 0 20 20] /Name (Insert) >>", kNoteHeader + kNoteProgram},
      {"<< /Subtype /Text /Rect [0 0 20 20] /Name /Insert >>",
       kNoteHeader + "1.5 3 m 10 18 l 18.5 3 l 14.5 3 l 10 11 l 5.5 3 l h B\n"},
      // The comment's own colour fills the note; the outline stays grey.
      {"<< /Subtype /Text /Rect [0 0 20 20] /C [0 1 0] /Name /Check >>",
       "0 1 0 rg\n0.25 0.25 0.25 RG 0.8 w 1 j 1 J\n"
       "1.5 10.5 m 4.5 13.5 l 8 9.5 l 16 18.5 l 18.5 15.5 l 8 3.5 l h B\n"},
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] >>", kAttachmentHeader + kPushPinProgram},
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /Comment >>",
       kAttachmentHeader + kPushPinProgram},
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /Graph /C [1 0 0] >>",
       "1 0 0 rg\n1 0 0 RG\n1.2 w 1 j 1 J\n3 3 m 3 17 l 3 3 m 17 3 l S\n5 3 3 6 re 9 3 3 10 re 13 3 3 13 re "
       "f\n"},
      // An empty C is no colour: the default.
      {"<< /Subtype /FileAttachment /Rect [0 0 20 20] /C [] /Name /paperclip >>",
       kAttachmentHeader + kPushPinProgram},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.dict).find("FileAttachment") != std::string_view::npos)
      EXPECT_EQ(attachment_icon(c.dict), c.content) << c.dict;
    else
      EXPECT_EQ(note_icon(c.dict), c.content) << c.dict;
  }
}

// An icon that fell back to the default would repeat the default's drawing, and insert returns
// false for a string already in the set. The two families' headers differ, so a clash can only
// arise within one family.
TEST(IconAppearance, EveryIconHasItsOwnDrawing) {
  std::set<std::string> programs;
  // The cast relies on enumerators that run from 0 without gaps up to the vocabulary's size.
  for (std::size_t i = 0; i < VocabularySize<NoteIcon>::value; ++i) {
    const std::string_view name = note_icon_name(static_cast<NoteIcon>(i));
    const std::string content =
        note_icon(fmt::format("<< /Subtype /Text /Rect [0 0 20 20] /Name /{} >>", name));
    ASSERT_TRUE(content.starts_with(kNoteHeader)) << name;
    EXPECT_TRUE(programs.insert(content).second) << name << " draws like another icon";
  }
  for (std::size_t i = 0; i < VocabularySize<AttachmentIcon>::value; ++i) {
    const std::string_view name = attachment_icon_name(static_cast<AttachmentIcon>(i));
    const std::string content =
        attachment_icon(fmt::format("<< /Subtype /FileAttachment /Rect [0 0 20 20] /Name /{} >>", name));
    ASSERT_TRUE(content.starts_with(kAttachmentHeader)) << name;
    EXPECT_TRUE(programs.insert(content).second) << name << " draws like another icon";
  }
}

// The star's tips lie 9.5 from its centre (10, 9.5) and its notches 3.9, in steps of 36 degrees
// from the top. The first notch is at x = 10 - 3.9 sin 36 = 7.708 and y = 9.5 + 3.9 cos 36 =
// 12.655.
TEST(IconAppearance, CirclesAndTheStar) {
  const std::string star = note_icon("<< /Subtype /Text /Rect [0 0 20 20] /Name /Star >>");
  EXPECT_EQ(star,
            kNoteHeader +
                "10 19 m 7.708 12.655 l 0.965 12.436 l 6.291 8.295 l 4.416 1.814 l 10 5.6 l 15.584 1.814 l "
                "13.709 8.295 l 19.035 12.436 l 12.292 12.655 l h B\n");

  // A ring: two circles filled with the even-odd rule.
  EXPECT_EQ(note_icon("<< /Subtype /Text /Rect [0 0 20 20] /Name /Circle >>"),
            kNoteHeader + circle_path(10, 8.5) + circle_path(10, 5) + "B*\n");
  const std::string help = note_icon("<< /Subtype /Text /Rect [0 0 20 20] /Name /Help >>");
  EXPECT_TRUE(help.starts_with(kNoteHeader + circle_path(10, 8.5) + "B\n1.6 w ")) << help;
  // The expectations above are built with circle_path itself, so this ties it to a literal: the
  // path starts at the rightmost point, 10 + 8.5 = 18.5.
  EXPECT_TRUE(circle_path(10, 8.5).starts_with("18.5 10 m ")) << circle_path(10, 8.5);
}

TEST(IconAppearance, BoxAndOpacity) {
  Drawing d("<< /Subtype /Text /Rect [100 200 180 260] /CA 0.5 >>");
  const cos::Stream icon = draw_icon(d.ctx(), "Note", kNoteYellow, std::move(d.draft));
  EXPECT_EQ(test::stream_text(icon), "/GS0 gs\n" + kNoteHeader + kNoteProgram);
  // The icon keeps its 20 by 20 box whatever the annotation's Rect.
  const cos::Object* bbox = icon.dict.get("BBox");
  ASSERT_NE(bbox, nullptr);
  EXPECT_EQ(*bbox, cos::Object::array({cos::Object::real(0), cos::Object::real(0), cos::Object::real(20),
                                       cos::Object::real(20)}));
  const cos::Object* resources = icon.dict.get("Resources");
  ASSERT_NE(resources, nullptr);
  ASSERT_NE(resources->as_dictionary(), nullptr);
  // The content selects its opacity by the name GS0, which a viewer looks up in this resource
  // dictionary.
  EXPECT_TRUE(resources->as_dictionary()->contains("ExtGState"));
}

}  // namespace
}  // namespace vexa::annot::appearance::symbols
