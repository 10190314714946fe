#include "compare/compare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::compare {
namespace {

// Words of one line each 10 points high, 30 points apart, unless placed.
std::vector<Word> line(const std::vector<std::string>& texts, std::uint64_t page = 0, double y = 700) {
  std::vector<Word> words;
  double x = 72;
  for (const std::string& t : texts) {
    words.push_back(Word{t, page, Box{x, y, x + 25, y + 10}});
    x += 30;
  }
  return words;
}

std::vector<Word> join(std::vector<Word> a, const std::vector<Word>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ops_text(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::uint64_t> ha, hb;
  for (const auto& t : a) ha.push_back(hash_word(t));
  for (const auto& t : b) hb.push_back(hash_word(t));
  std::vector<EditOp> ops;
  diff_texts(ha, hb, ops, 0);
  std::string s;
  for (EditOp op : ops) s += "=-+"[static_cast<int>(op)];
  return s;
}

TEST(Compare, HashSeparatesWordsAndIsStable) {
  EXPECT_EQ(hash_word("word"), hash_word(std::string("word")));
  EXPECT_NE(hash_word("word"), hash_word("Word"));
  EXPECT_NE(hash_word(""), hash_word("a"));
  // Lengths around the 8-byte block and the trailing 0xFF byte.
  EXPECT_NE(hash_word("1234567"), hash_word("12345678"));
  EXPECT_NE(hash_word("12345678"), hash_word("123456789"));
}

TEST(Compare, EditScripts) {
  struct Case {
    std::vector<std::string> a, b;
    std::string ops;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, "==="},
      {{}, {"a", "b"}, "++"},
      {{"a", "b"}, {}, "--"},
      {{"a"}, {"b"}, "-+"},
      {{"a", "b"}, {"b", "a"}, "-=+"},
      {{"x", "a", "b", "c", "y"}, {"x", "a", "c", "y"}, "==-=="},
      {{"x", "c", "y"}, {"x", "a", "b", "c", "y"}, "=++=="},
      {{"p", "q", "r", "s"}, {"p", "Q", "r", "S"}, "=-+=-+"},
  };
  for (const Case& c : cases) EXPECT_EQ(ops_text(c.a, c.b), c.ops);
}

TEST(Compare, LongMiddlesAreCutAtUniqueWordsOrReplacedWhole) {
  // 2000 repeated words on each side around one unique word: the unique word
  // stays equal and the rest is diffed around it.
  std::vector<std::string> a, b;
  for (int i = 0; i < 1000; ++i) a.push_back(i % 2 ? "x" : "y");
  a.push_back("unique");
  for (int i = 0; i < 1000; ++i) a.push_back("z");
  b = a;
  b.front() = "changed";
  b.back() = "changed2";
  std::string ops = ops_text(a, b);
  EXPECT_EQ(ops.size() - std::count(ops.begin(), ops.end(), '='), 4u);
  // No unique word on both sides of a long middle: one replacement.
  std::vector<std::string> c(1600, "x"), d(1600, "y");
  c.insert(c.begin(), "x");
  d.insert(d.begin(), "y");
  const auto words_c = line(c), words_d = line(d);
  const Comparison result = diff_pages(words_c, words_d);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].kind, ChangeKind::Replaced);
  EXPECT_EQ(result.changes[0].old_side.words, 1601u);
}

TEST(Compare, ChangesCarryTextRectsPagesAndAnchors) {
  const auto old_words = join(line({"the", "quick", "brown", "fox"}), line({"jumps", "over"}, 1));
  // Replace "quick brown" (two adjacent words: one rectangle), delete the
  // last word "over".
  const auto new_words = join(line({"the", "slow", "red", "fox"}), line({"jumps"}, 1));
  const Comparison result = diff_pages(old_words, new_words);
  ASSERT_EQ(result.changes.size(), 2u);
  const Change& replaced = result.changes[0];
  EXPECT_EQ(replaced.kind, ChangeKind::Replaced);
  EXPECT_EQ(replaced.old_side.text, "quick brown");
  EXPECT_EQ(replaced.new_side.text, "slow red");
  ASSERT_EQ(replaced.new_side.rects.size(), 1u);
  EXPECT_EQ(replaced.new_side.rects[0], (Box{102, 700, 157, 710}));
  EXPECT_FALSE(replaced.new_side.anchor);
  const Change& deleted = result.changes[1];
  EXPECT_EQ(deleted.kind, ChangeKind::Deleted);
  EXPECT_EQ(deleted.old_side.first_page, 1u);
  EXPECT_TRUE(deleted.new_side.rects.empty());
  // At the very end: the newer document's last word.
  ASSERT_TRUE(deleted.new_side.anchor);
  EXPECT_EQ(*deleted.new_side.anchor, new_words.back().box);
  EXPECT_EQ(deleted.new_side.first_page, 1u);
  EXPECT_EQ(result.old_words, 6u);
  EXPECT_EQ(result.new_words, 5u);
}

TEST(Compare, WordsOnTwoLinesGiveTwoRects) {
  auto old_words = join(line({"a", "b"}), line({"c", "d"}, 0, 680));
  auto new_words = join(line({"a", "B"}), line({"C", "d"}, 0, 680));
  const Comparison result = diff_pages(old_words, new_words);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].new_side.rects.size(), 2u);
  EXPECT_EQ(result.changes[0].new_side.text, "B C");
}

TEST(Compare, InsertionIntoEmptyDocumentAndReport) {
  const Comparison result = diff_pages({}, line({"hello", "world"}, 2));
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].kind, ChangeKind::Inserted);
  EXPECT_FALSE(result.changes[0].old_side.anchor);
  EXPECT_EQ(result.changes[0].old_side.first_page, 0u);
  EXPECT_EQ(report(result.changes, "a.pdf", "b.pdf"),
            "Compare Report\n\nOld file: a.pdf\nNew file: b.pdf\n\n"
            "1 changes: 0 replaced, 1 inserted, 0 deleted.\n\n"
            "1. Inserted (old page 1, new page 3)\n   New: hello world\n");
  const auto same = line({"x", "y"});
  const Comparison none = diff_pages(same, same);
  EXPECT_TRUE(none.changes.empty());
  const std::string text = report(none.changes, "a", "a");
  EXPECT_TRUE(text.ends_with("0 changes: 0 replaced, 0 inserted, 0 deleted.\n\nThe documents' text is identical.\n"));
}

// Words of one line starting at x.
std::vector<Word> line_at(const std::vector<std::string>& texts, double x, double y, std::uint64_t page = 0) {
  std::vector<Word> words = line(texts, page, y);
  for (Word& w : words) {
    w.box.x0 += x - 72;
    w.box.x1 += x - 72;
  }
  return words;
}

std::vector<std::string> texts_of(const Change& change) { return {change.old_side.text, change.new_side.text}; }

// Two columns whose blocks the newer version reads in the other order, as a
// page's reading can after a line loses or gains a word: only the edit is a
// change, and the words read elsewhere but drawn where they were are none.
// Both columns hold the same common words, which the edit script pairs
// across the two blocks.
TEST(Compare, BlocksReadInAnotherOrderAreComparedWhereTheyStand) {
  const auto left = join(line_at({"the", "cat", "and", "the", "dog"}, 50, 700),
                         line_at({"sat", "on", "the", "mat"}, 50, 688));
  const auto right = join(line_at({"and", "the", "bird", "sang", "a"}, 320, 700),
                          line_at({"song", "of", "the", "sea"}, 320, 688));
  auto without = [](std::vector<Word> words, std::size_t at) {
    words.erase(words.begin() + static_cast<long>(at));
    return words;
  };
  auto replaced = [](std::vector<Word> words, std::size_t at, const std::string& text) {
    words[at].text = text;
    return words;
  };
  struct Case {
    const char* what;
    std::vector<Word> older, newer;
    std::vector<std::vector<std::string>> changes;  // old and new text of each
  };
  const Case cases[] = {
      {"order only", join(left, right), join(right, left), {}},
      {"a word deleted", join(left, right), join(right, without(left, 1)), {{"cat", ""}}},
      {"a word replaced", join(left, right), join(replaced(right, 2, "fish"), left), {{"bird", "fish"}}},
      {"the other way", join(right, left), join(without(left, 6), right), {{"on", ""}}},
  };
  for (const Case& c : cases) {
    const Comparison result = diff_pages(c.older, c.newer);
    std::vector<std::vector<std::string>> got;
    for (const Change& change : result.changes) got.push_back(texts_of(change));
    EXPECT_EQ(got, c.changes) << c.what;
  }
  // A deletion sits at the newer word after it, in the block it belongs to.
  const auto newer = join(right, without(left, 1));
  const Comparison deleted = diff_pages(join(left, right), newer);
  ASSERT_EQ(deleted.changes.size(), 1u);
  ASSERT_TRUE(deleted.changes[0].new_side.anchor);
  EXPECT_EQ(*deleted.changes[0].new_side.anchor, left[2].box);
}

// A stretch read at another point and drawn at another place moved: a
// deletion at its older place and an insertion at its newer one, whatever
// its length; only the same words drawn where they were are no change.
// Words set as a line is set: each as wide as its letters, one space apart.
std::vector<Word> set_line(const std::vector<std::string>& texts, double y = 700) {
  std::vector<Word> words;
  double x = 72;
  for (const std::string& t : texts) {
    const double width = 6.0 * static_cast<double>(t.size());
    words.push_back(Word{t, 0, Box{x, y, x + width, y + 10}});
    x += width + 3;
  }
  return words;
}

TEST(Compare, WordsThatChangePlacesOnALineAreAChange) {
  struct Case {
    std::vector<std::string> older, newer;
    std::vector<std::vector<std::string>> changes;  // old and new text of each
  };
  const Case cases[] = {
      {{"alpha", "beta"}, {"beta", "alpha"}, {{"alpha", ""}, {"", "alpha"}}},
      {{"subject", "to", "international", "law", "and", "order"},
       {"subject", "to", "law", "international", "and", "order"},
       {{"international", ""}, {"", "international"}}},
      {{"a", "b"}, {"b", "a"}, {{"a", ""}, {"", "a"}}},
      {{"one", "two", "three"}, {"one", "two", "three"}, {}},
  };
  for (const Case& c : cases) {
    const Comparison result = diff_pages(set_line(c.older), set_line(c.newer));
    std::vector<std::vector<std::string>> got;
    for (const Change& change : result.changes) got.push_back(texts_of(change));
    EXPECT_EQ(got, c.changes) << c.older.size() << " words, first " << c.older.front();
  }
}

TEST(Compare, AStretchDrawnElsewhereIsTakenOutAndPutIn) {
  const auto first = line_at({"a", "paragraph", "that", "moves", "down"}, 50, 700);
  const auto second = line_at({"text", "that", "stays", "put", "here"}, 50, 688);
  auto lowered = [](std::vector<Word> words) {
    for (Word& w : words) {
      w.box.y0 -= 300;
      w.box.y1 -= 300;
    }
    return words;
  };
  const Comparison result = diff_pages(join(first, second), join(second, lowered(first)));
  ASSERT_EQ(result.changes.size(), 2u);
  const Change& taken = result.changes[0];
  const Change& put = result.changes[1];
  EXPECT_EQ(taken.kind, ChangeKind::Deleted);
  EXPECT_EQ(taken.old_side.text, "a paragraph that moves down");
  ASSERT_EQ(taken.old_side.rects.size(), 1u);
  EXPECT_EQ(taken.old_side.rects[0].y0, 700);
  // The side without words sits at the word that follows on each side.
  ASSERT_TRUE(taken.new_side.anchor);
  EXPECT_EQ(taken.new_side.anchor->y0, 688);
  EXPECT_EQ(put.kind, ChangeKind::Inserted);
  EXPECT_EQ(put.new_side.text, "a paragraph that moves down");
  ASSERT_EQ(put.new_side.rects.size(), 1u);
  EXPECT_EQ(put.new_side.rects[0].y0, 400);
  ASSERT_TRUE(put.old_side.anchor);
  EXPECT_NE(report(result.changes, "a", "b").find("2 changes: 0 replaced, 1 inserted, 1 deleted.\n\n"
                                                  "1. Deleted (old page 1, new page 1)\n"),
            std::string::npos);

  const auto pair = line_at({"two", "words"}, 50, 700);
  const Comparison short_one = diff_pages(join(pair, second), join(second, lowered(pair)));
  ASSERT_EQ(short_one.changes.size(), 2u);
  EXPECT_EQ(short_one.changes[0].kind, ChangeKind::Deleted);
  EXPECT_EQ(short_one.changes[1].kind, ChangeKind::Inserted);
}

struct Canvas {
  std::uint32_t width, height;
  std::vector<std::uint8_t> rgba;
  Canvas(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t{w} * h * 4, 255) {}
  void set(std::uint32_t x, std::uint32_t y, int channel, std::uint8_t value) {
    rgba[(std::size_t{y} * width + x) * 4 + channel] = value;
  }
  Raster raster() const { return Raster{rgba, width, height}; }
};

// One word replaced, one deleted and one inserted in a long running text of
// common words: each change holds the word that changed and no other, with
// a text short enough for the exact search and one that is anchored.
TEST(Compare, EditsOfALongTextHoldOnlyTheChangedWords) {
  const std::vector<std::string> vocabulary = {"the", "of", "and", "a", "to", "in", "is", "that", "for", "it",
                                               "as", "was", "with", "be", "by", "on", "not", "he", "this", "are",
                                               "or", "his", "from", "at", "which", "but", "have", "an", "had", "they"};
  for (const std::size_t count : {800u, 6000u}) {
    std::vector<std::string> texts;
    std::uint64_t seed = 12345;
    for (std::size_t n = 0; n < count; ++n) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      texts.push_back(vocabulary[(seed >> 33) % vocabulary.size()] + (n % 97 == 0 ? std::to_string(n) : ""));
    }
    std::vector<std::string> edited = texts;
    edited[count / 4] = "replacement";
    edited.erase(edited.begin() + static_cast<long>(count / 2));
    edited.insert(edited.begin() + static_cast<long>(3 * count / 4), "insertion");
    std::vector<Word> old_words, new_words;
    for (std::size_t n = 0; n < texts.size(); ++n) old_words.push_back(line({texts[n]}, n / 400)[0]);
    for (std::size_t n = 0; n < edited.size(); ++n) new_words.push_back(line({edited[n]}, n / 400)[0]);
    const Comparison result = diff_pages(old_words, new_words);
    std::uint64_t changed = 0;
    for (const Change& change : result.changes) changed += change.old_side.words + change.new_side.words;
    EXPECT_EQ(changed, 4u) << count << " words";
    ASSERT_EQ(result.changes.size(), 3u) << count << " words";
    EXPECT_EQ(result.changes[0].kind, ChangeKind::Replaced);
    EXPECT_EQ(result.changes[0].new_side.text, "replacement");
    EXPECT_EQ(result.changes[1].kind, ChangeKind::Deleted);
    EXPECT_EQ(result.changes[2].kind, ChangeKind::Inserted);
    EXPECT_EQ(result.changes[2].new_side.text, "insertion");
  }
}

TEST(Compare, VisualRegions) {
  const Canvas base(100, 50);
  {
    Canvas a = base;
    a.set(10, 10, 3, 0);    // alpha only
    a.set(20, 20, 0, 231);  // exactly the threshold
    EXPECT_TRUE(visual_diff(a.raster(), base.raster(), 24).empty());
  }
  {
    Canvas a = base;
    a.set(1, 1, 1, 0);
    a.set(17, 1, 1, 0);  // two cells apart: one region
    EXPECT_EQ(visual_diff(a.raster(), base.raster(), 24), (std::vector<VisualRegion>{{0, 0, 24, 8}}));
    a.set(17, 1, 1, 255);
    a.set(25, 1, 1, 0);  // three cells apart: two regions
    EXPECT_EQ(visual_diff(a.raster(), base.raster(), 24),
              (std::vector<VisualRegion>{{0, 0, 8, 8}, {24, 0, 32, 8}}));
  }
  {
    Canvas a = base;
    a.set(99, 49, 2, 0);  // the last cell is clipped to the raster
    EXPECT_EQ(visual_diff(a.raster(), base.raster(), 24), (std::vector<VisualRegion>{{96, 48, 100, 50}}));
  }
  {
    // B at half the size is sampled up to A's size.
    Canvas b(50, 25);
    b.set(5, 5, 0, 0);
    EXPECT_EQ(visual_diff(base.raster(), b.raster(), 24), (std::vector<VisualRegion>{{8, 8, 16, 16}}));
  }
  EXPECT_TRUE(visual_diff(Raster{{}, 0, 10}, base.raster(), 24).empty());
}

}  // namespace
}  // namespace vexa::compare
