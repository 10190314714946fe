// What changed between two states of a document, what a computation read,
// and the values kept beside a document and its clones.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "cos/document.hpp"
#include "cos/read_recorder.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"

namespace vexa::cos {
namespace {

using Numbers = std::vector<std::uint32_t>;

Document with_objects(std::uint32_t count) {
  Document doc = Document::assemble(Document::Parts{});
  for (std::uint32_t n = 1; n <= count; ++n) doc.set_object(n, 0, Object::integer(n));
  doc.trailer.set("Root", Object::reference({1, 0}));
  return doc;
}

TEST(DocumentChanges, ChangedSinceNamesWhatDiffersAndNothingElse) {
  struct Case {
    const char* name;
    void (*change)(Document&);
    std::optional<Numbers> changed;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Document&) {}, Numbers{}},
      {"one object replaced", [](Document& d) { d.set_object(300, 0, Object::integer(0)); }, Numbers{300}},
      {"the same value stored again", [](Document& d) { d.set_object(5, 0, Object::integer(5)); },
       Numbers{5}},
      {"objects added in a new chunk",
       [](Document& d) {
         d.set_object(1000, 0, Object::null());
         d.set_object(1001, 0, Object::null());
       },
       Numbers{1000, 1001}},
      {"an object deleted", [](Document& d) { d.delete_object(7, 0); }, Numbers{7}},
      {"changes in two chunks",
       [](Document& d) {
         d.set_object(2, 0, Object::null());
         d.set_object(513, 0, Object::null());
       },
       Numbers{2, 513}},
      {"the trailer changed",
       [](Document& d) {
         d.trailer.set("Info", Object::reference({2, 0}));
       },
       std::nullopt},
  };
  const Document base = with_objects(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document edited = base;
    c.change(edited);
    EXPECT_EQ(edited.changed_since(base.snapshot()), c.changed);
    // The comparison runs either way.
    if (c.changed) {
      EXPECT_EQ(base.changed_since(edited.snapshot()), c.changed);
    }
  }
  // Another file cannot be compared object by object.
  EXPECT_EQ(with_objects(600).changed_since(base.snapshot()), std::nullopt);
}

// With a limit the comparison stops once more objects than that differ,
// whether they sit in one chunk, in chunks only one side has, or in many.
TEST(DocumentChanges, ChangedSinceStopsPastItsLimit) {
  const Document base = with_objects(600);
  Document edited = base;
  for (std::uint32_t n : {3u, 4u, 5u, 400u, 1000u, 1001u}) edited.set_object(n, 0, Object::null());
  EXPECT_EQ(edited.changed_since(base.snapshot(), 6), (Numbers{3, 4, 5, 400, 1000, 1001}));
  for (std::size_t limit : {0u, 2u, 3u, 5u})
    EXPECT_EQ(edited.changed_since(base.snapshot(), limit), std::nullopt) << limit;
  EXPECT_EQ(base.changed_since(base.snapshot(), 0), Numbers{});
}

TEST(DocumentChanges, RecordersNoteWhatWasReadAndPassItOutwards) {
  const Document doc = with_objects(10);
  ReadRecorder outer;
  (void)doc.get_object(3, 0);
  {
    ReadRecorder inner;
    (void)doc.resolve(Object::reference({5, 0}));
    (void)doc.get_object(99, 0);  // missing: still read
    EXPECT_EQ(inner.numbers(), (Numbers{5, 99}));
  }
  (void)doc.get_object(3, 0);
  EXPECT_EQ(outer.numbers(), (Numbers{3, 5, 99}));
  // Lists passed on whole, ascending or not, join the numbers read one by one.
  {
    ReadRecorder inner;
    ReadRecorder::note_all({2, 5, 7});
    (void)doc.get_object(4, 0);
    ReadRecorder::note_all({8, 1, 7});
    ReadRecorder::note_all({6, 100});
    EXPECT_EQ(inner.numbers(), (Numbers{1, 2, 4, 5, 6, 7, 8, 100}));
  }
  EXPECT_EQ(outer.numbers(), (Numbers{1, 2, 3, 4, 5, 6, 7, 8, 99, 100}));
  // A recorder that keeps what it noted passes nothing outwards; asked
  // twice, it answers the same.
  {
    ReadRecorder kept(ReadRecorder::Nesting::kKeep);
    (void)doc.get_object(9, 0);
    ReadRecorder::note_all({9, 10, 10});
    EXPECT_EQ(kept.numbers(), (Numbers{9, 10}));
    EXPECT_EQ(kept.numbers(), (Numbers{9, 10}));
  }
  EXPECT_EQ(outer.numbers(), (Numbers{1, 2, 3, 4, 5, 6, 7, 8, 99, 100}));
  // A few numbers passed on to a recorder of many join its numbers.
  {
    ReadRecorder inner;
    (void)doc.get_object(9, 0);
    EXPECT_EQ(inner.numbers(), Numbers{9});
  }
  EXPECT_EQ(outer.numbers(), (Numbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 99, 100}));
}

TEST(DocumentChanges, RecordersOrderNumbersNotedOutOfOrder) {
  // Close together (a page list walked with its pages' objects), spread
  // far apart, and at the ends of the range; each with repeats, in and out
  // of a row.
  constexpr std::uint32_t kTop = 4294967295u;
  std::vector<Numbers> cases = {
      {3, 10005, 5, 10006, 6, 10006, 10007, 7, 3, 0, 20000, 64, 63, 65, 128, 127},
      {kTop, 0, kTop, 77, 2000000000, 77, 1},
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2},
      {42, 42, 41},
  };
  Numbers pages{3};  // a page list walked page by page, each page's widget read after it
  Numbers top;       // the same at the top of the range
  Numbers spread;    // far apart, in no order
  for (std::uint32_t i = 0; i < 300; ++i) {
    pages.insert(pages.end(), {10005 + i, 10005 + i, 5 + i, 3});
    top.insert(top.end(), {kTop - 2 * i, kTop - 601 + i % 7, kTop - 2 * i});
    spread.push_back((i * 2654435761u) ^ (i % 3 == 0 ? kTop : 0));
  }
  cases.insert(cases.end(), {pages, top, spread});
  for (const Numbers& noted : cases) {
    ReadRecorder recorder;
    for (const std::uint32_t n : noted) ReadRecorder::note(n);
    const std::set<std::uint32_t> once(noted.begin(), noted.end());
    EXPECT_EQ(recorder.numbers(), Numbers(once.begin(), once.end())) << noted.front();
    // Asked again after more numbers, the lists join.
    ReadRecorder::note(noted.front() ^ 1u);
    std::set<std::uint32_t> more = once;
    more.insert(noted.front() ^ 1u);
    EXPECT_EQ(recorder.numbers(), Numbers(more.begin(), more.end())) << noted.front();
  }
}

TEST(DocumentChanges, CommonNumbersOfShortAndLongLists) {
  Numbers long_list;
  for (std::uint32_t n = 0; n < 1000; n += 2) long_list.push_back(n);
  struct Case {
    Numbers a;
    Numbers b;
    Numbers common;
  };
  const Case cases[] = {
      {{1, 2, 3}, {2, 3, 4}, {2, 3}},
      {{}, {1}, {}},
      {{0, 3, 4, 998, 999, 1000}, long_list, {0, 4, 998}},
      {long_list, {7, 500}, {500}},
      {{4, 4, 6}, long_list, {4, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(common_numbers(c.a, c.b), c.common);
}

struct Sum {
  std::int64_t value = 0;
  Numbers reads;
};

TEST(DocumentChanges, KeptValuesAreBuiltAgainOnlyWhenWhatTheyReadChanged) {
  const std::size_t key = Document::new_derived_key();
  int builds = 0;
  auto sum = [&](const Document& d) {
    return kept_value<Sum>(
        d, key,
        [&] {
          ++builds;
          auto s = std::make_shared<Sum>();
          for (std::uint32_t n = 1; n <= 3; ++n) s->value += d.get_object(n, 0)->as_integer().value_or(0);
          return s;
        },
        // Object 3 may change without the sum being built again.
        [](const Sum&, const Numbers& changed) { return changed == Numbers{3}; });
  };
  Document doc = with_objects(10);
  EXPECT_EQ(sum(doc)->value, 6);
  EXPECT_EQ(sum(doc)->value, 6);
  EXPECT_EQ(builds, 1);

  Document unrelated = doc;
  unrelated.set_object(8, 0, Object::integer(80));
  EXPECT_EQ(sum(unrelated)->value, 6);
  EXPECT_EQ(builds, 1);

  Document accepted = doc;
  accepted.set_object(3, 0, Object::integer(30));
  EXPECT_EQ(sum(accepted)->value, 6);  // the caller said the change does not matter
  EXPECT_EQ(builds, 1);

  Document read = doc;
  read.set_object(2, 0, Object::integer(20));
  EXPECT_EQ(sum(read)->value, 24);
  EXPECT_EQ(builds, 2);
  // The first state keeps its own value beside the new one.
  EXPECT_EQ(sum(doc)->value, 6);
  EXPECT_EQ(builds, 2);

  // A kept value passes what it read to the caller's recorder.
  ReadRecorder recorder;
  sum(doc);
  EXPECT_EQ(recorder.numbers(), (Numbers{1, 2, 3}));
}

// A document opened from a file of a catalog over `count` integers; with
// `listed`, the catalog lists them (2 to count), so that the full save
// writes them all.
Document opened_file(std::uint32_t count, bool listed = false) {
  Document doc = with_objects(count);
  Dictionary catalog;
  catalog.set("Type", Object::name("Catalog"));
  if (listed) {
    Array items;
    for (std::uint32_t n = 2; n <= count; ++n) items.push_back(Object::reference({n, 0}));
    catalog.set("Items", Object::array(std::move(items)));
  }
  doc.set_object(1, 0, Object::dictionary(std::move(catalog)));
  auto bytes = writer::save_full(doc, SaveOptions{});
  EXPECT_TRUE(bytes.has_value());
  auto opened = Document::open(ByteBuffer::make(std::move(*bytes)));
  EXPECT_TRUE(opened.has_value());
  return std::move(*opened);
}

// The document opened from an incremental save of `doc`.
Document reopened(const Document& doc) {
  auto bytes = writer::save_incremental(doc, SaveOptions{});
  EXPECT_TRUE(bytes.has_value());
  auto opened = Document::open(ByteBuffer::make(std::move(*bytes)));
  EXPECT_TRUE(opened.has_value());
  return std::move(*opened);
}

// After an incremental save, the file opened again takes over the values
// derived before it, each with what the update wrote and the state's own
// changes as changed, so that a caller derives again only those; a value
// of another file, or an update that names another catalog, is not taken.
TEST(DerivedValues, CarriedOverAnIncrementalSave) {
  const std::size_t key = Document::new_derived_key();
  Document doc = opened_file(600);
  doc.keep_derived(key, std::make_shared<const int>(1));
  doc.set_object(300, 0, Object::integer(-300));
  doc.keep_derived(key, std::make_shared<const int>(2));
  doc.set_object(400, 0, Object::integer(-400));

  const Document saved = reopened(doc);
  saved.adopt_derived(doc);
  const auto carried = saved.derived(key);
  ASSERT_TRUE(carried.has_value());
  // The nearest state: the one with 300 changed, 400 changed since.
  EXPECT_EQ(*std::static_pointer_cast<const int>(carried->value), 2);
  EXPECT_TRUE(std::ranges::find(carried->changed, 300u) != carried->changed.end());
  EXPECT_TRUE(std::ranges::find(carried->changed, 400u) != carried->changed.end());
  EXPECT_LT(carried->changed.size(), 10u);
  // An edit after the save is a change from the carried state too.
  Document edited = saved;
  edited.set_object(500, 0, Object::integer(-500));
  const auto after_edit = edited.derived(key);
  ASSERT_TRUE(after_edit.has_value());
  EXPECT_TRUE(std::ranges::find(after_edit->changed, 500u) != after_edit->changed.end());

  // The entries an update restates for objects it left (the numbers
  // between two changed ones) name no change.
  Document near = opened_file(20, true);
  near.keep_derived(key, std::make_shared<const int>(3));
  const Snapshot near_at = near.snapshot();
  near.set_object(5, 0, Object::integer(-5));
  near.set_object(9, 0, Object::integer(-9));
  const Document near_saved = reopened(near);
  std::vector<std::uint32_t> listed;
  near_saved.xref().sections()->sections.front().primary.object_numbers(listed);
  ASSERT_EQ(listed, (std::vector<std::uint32_t>{5, 6, 7, 8, 9}));
  const auto near_carried = near_saved.carried_snapshot(near_at, near);
  ASSERT_TRUE(near_carried.has_value());
  EXPECT_EQ(near_saved.changed_since(*near_carried), (std::vector<std::uint32_t>{5, 9}));

  // Another file's state is not this file's.
  const Document other = opened_file(600);
  EXPECT_FALSE(saved.carried_snapshot(other.snapshot(), doc).has_value());
  // An update that gives the file /Info carries the values, which read
  // no /Info, and a state of what does read it only when asked for one
  // that does not.
  Document informed = doc;
  informed.set_object(601, 0, Object::dictionary(Dictionary{}));
  informed.trailer.set("Info", Object::reference({601, 0}));
  const Document informed_saved = reopened(informed);
  informed_saved.adopt_derived(doc);
  EXPECT_TRUE(informed_saved.derived(key).has_value());
  EXPECT_FALSE(informed_saved.carried_snapshot(doc.snapshot(), doc).has_value());
  const auto blind = informed_saved.carried_snapshot(doc.snapshot(), doc, false);
  ASSERT_TRUE(blind.has_value());
  EXPECT_EQ(informed_saved.changed_since(*blind), (std::vector<std::uint32_t>{300, 400, 601}));
  // An update that points the trailer at another catalog leaves nothing.
  Document moved = doc;
  moved.trailer.set("Root", Object::reference({2, 0}));
  const Document moved_saved = reopened(moved);
  moved_saved.adopt_derived(doc);
  EXPECT_FALSE(moved_saved.derived(key).has_value());
}

}  // namespace
}  // namespace vexa::cos
