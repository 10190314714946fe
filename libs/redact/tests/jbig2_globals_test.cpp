/*
 * Checks unshare_jbig2_globals, which takes the ids of removed objects and stores the images that
 * share JBIG2 symbol data with them again on their own. Each test builds a pair of images with
 * common symbols, picks what counts as removed and makes the call with a decoding budget. The
 * result goes back into the document under the same object ids, so the tests fetch the streams
 * afresh by id to see it. The call returns how many images were stored alone, leaving out a
 * removed one, or an error when a surviving image can't be.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_samples.hpp"
#include "redact/content/images.hpp"

namespace vexa::redact {
namespace {

constexpr std::uint32_t kWidth = 256, kHeight = 64;

// EXPECT is used because the ASSERT macros need a function that returns void: an object that is no
// stream is recorded as a failure and the test goes on with an empty one. Returning by value lets
// a test edit the stream or keep it as the state before a call.
cos::Stream stream_at(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  EXPECT_NE(object->as_stream(), nullptr);
  return object->as_stream() ? *object->as_stream() : cos::Stream{};
}

// A failed decode comes back as an empty vector, which then shows as a mismatch with the expected
// page.
std::vector<std::uint8_t> decoded_by_id(const cos::Document& document, cos::ObjectId id) {
  cos::DecodeBudget budget = document.decode_budget();
  auto bytes = document.decode_image_stream(budget, stream_at(document, id), 1 << 24);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Edits a copy and writes it back under the same number and generation, so references to the
// object still lead to it. Without set_object the edit would be lost with the copy.
void change(cos::Document& document, cos::ObjectId id, const std::function<void(cos::Stream&)>& edit) {
  cos::Stream stream = stream_at(document, id);
  edit(stream);
  document.set_object(id.number, id.generation, cos::Object::stream(std::move(stream)));
}

TEST(SharedJbig2DataTest, ImagesSharingSymbolsWithARedactedImageAreStoredAlone) {
  struct Case {
    // What was removed, given the pair; may add objects.
    std::function<cos::ObjectId(cos::Document&, const image_samples::SharedPair&)> removed;
    const char* what;
  };
  // Makes a builder for an object that reaches the first image indirectly, by /SMask or through a
  // form's resources. The inner lambda captures the bare pointer, so key must outlive it, as
  // string literals do.
  auto holding = [](const char* key) {
    return [key](cos::Document& document, const image_samples::SharedPair& pair) {
      cos::Dictionary dict = image_samples::image_dict(8, 8);
      if (std::string(key) == "SMask") {
        dict.set("SMask", cos::Object::reference(pair.first));
      } else {
        cos::Dictionary xobjects;
        xobjects.set("Im0", cos::Object::reference(pair.first));
        cos::Dictionary resources;
        resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
        dict.set("Subtype", cos::Object::name("Form"));
        dict.set("Resources", cos::Object::dictionary(std::move(resources)));
      }
      return document.add_object(cos::Object::stream(cos::Stream::create(std::move(dict), {})));
    };
  };
  const std::vector<Case> cases = {
      {[](cos::Document&, const image_samples::SharedPair& pair) { return pair.first; }, "the image itself"},
      {holding("SMask"), "the soft mask of a removed image"},
      {holding("XObject"), "an image a removed form draws"},
  };
  for (const Case& c : cases) {
    cos::Document document = cos::Document::create();
    const image_samples::SharedPair pair = image_samples::add_shared_pair(document, kWidth, kHeight);
    // Number 0 means that no pair was made, and the rest of the test would then have nothing to
    // work on.
    ASSERT_NE(pair.first.number, 0u) << "the symbol coder found no shared shapes";
    const std::vector<cos::ObjectId> removed = {c.removed(document, pair)};
    cos::DecodeBudget budget = document.decode_budget();
    auto stored = unshare_jbig2_globals(document, removed, budget);
    ASSERT_TRUE(stored.has_value()) << c.what << ": " << stored.error().fmt();
    // With the first image itself removed, the second alone is counted, giving 1. With its owner
    // or the form removed, the first image is not itself the removed object, so both are counted,
    // giving 2.
    const bool itself = removed.front() == pair.first;
    EXPECT_EQ(*stored, itself ? 1u : 2u) << c.what << ": the removed image is not counted";
    // Both images must lose the shared data, even the removed one that the count leaves out.
    for (cos::ObjectId id : {pair.first, pair.second}) {
      const cos::Stream alone = stream_at(document, id);
      EXPECT_FALSE(document.jbig2_globals(alone).has_value()) << c.what;
      EXPECT_FALSE(alone.dict.contains("Alternates")) << c.what;
    }
    EXPECT_EQ(decoded_by_id(document, pair.second), pair.second_page) << c.what;
  }
}

TEST(SharedJbig2DataTest, NothingChangesWithoutSharedSymbolData) {
  cos::Document document = cos::Document::create();
  const image_samples::SharedPair pair = image_samples::add_shared_pair(document, kWidth, kHeight);
  ASSERT_NE(pair.first.number, 0u);
  const cos::ObjectId plain = document.add_object(cos::Object::stream(
      cos::Stream::create(image_samples::image_dict(8, 1), std::vector<std::uint8_t>{0xFF})));
  const cos::Stream before = stream_at(document, pair.second);
  cos::DecodeBudget budget = document.decode_budget();
  const std::vector<cos::ObjectId> removed = {plain};
  // value_or(99) turns an error into a number that can't equal 0, so an error fails this check
  // too.
  EXPECT_EQ(unshare_jbig2_globals(document, removed, budget).value_or(99), 0u);
  EXPECT_EQ(stream_at(document, pair.second).dict, before.dict);
}

TEST(SharedJbig2DataTest, ImagesThatCannotBeStoredAloneRefuseTheApply) {
  struct Case {
    std::function<void(cos::Stream&)> edit;
    bool spent_budget = false;
    RedactError::Kind kind;
    const char* what;
  };
  const std::vector<Case> cases = {
      {[](cos::Stream& s) { s.dict.set("BitsPerComponent", cos::Object::integer(8)); }, false,
       RedactError::Kind::SharedJbig2Data, "eight bits per component"},
      {[](cos::Stream& s) {
         s.dict.set("Width", cos::Object::integer(10000));
         s.dict.set("Height", cos::Object::integer(10000));
       },
       false, RedactError::Kind::SharedJbig2Data, "100,000,000 pixels"},
      {[](cos::Stream& s) { s.data = cos::SharedBytes::copy_of(std::vector<std::uint8_t>(40, 0x55)); }, false,
       RedactError::Kind::SharedJbig2Data, "damaged data"},
      {[](cos::Stream&) {}, true, RedactError::Kind::ImagesOverBudget, "a spent decoding budget"},
  };
  for (const Case& c : cases) {
    cos::Document document = cos::Document::create();
    const image_samples::SharedPair pair = image_samples::add_shared_pair(document, kWidth, kHeight);
    ASSERT_NE(pair.first.number, 0u);
    // The change goes into the second image, which is not removed. Failing to store it alone fails
    // the whole call.
    change(document, pair.second, c.edit);
    // A default-made budget has nothing to spend. Its case leaves the image untouched, so the
    // budget alone causes the error.
    cos::DecodeBudget budget = c.spent_budget ? cos::DecodeBudget{} : document.decode_budget();
    const std::vector<cos::ObjectId> removed = {pair.first};
    auto result = unshare_jbig2_globals(document, removed, budget);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().kind(), c.kind) << c.what;
    // One image was altered, so the error must carry the number 1; for the budget error the number
    // is not checked.
    if (c.kind == RedactError::Kind::SharedJbig2Data) {
      EXPECT_EQ(result.error().number(), 1u) << c.what;
    }
  }
}

TEST(SharedJbig2DataTest, ARemovedImageThatCannotBeDecodedIsPassedOver) {
  cos::Document document = cos::Document::create();
  const image_samples::SharedPair pair = image_samples::add_shared_pair(document, kWidth, kHeight);
  ASSERT_NE(pair.first.number, 0u);
  // The change that stops the call on a surviving image doesn't stop it on the removed one: the
  // second image is still stored alone, hence the 1 below.
  change(document, pair.first,
         [](cos::Stream& s) { s.dict.set("BitsPerComponent", cos::Object::integer(8)); });
  cos::DecodeBudget budget = document.decode_budget();
  const std::vector<cos::ObjectId> removed = {pair.first};
  EXPECT_EQ(unshare_jbig2_globals(document, removed, budget).value_or(99), 1u);
}

}  // namespace
}  // namespace vexa::redact
