/*
 * Runs a render pool on small PDFs built in memory and checks the results it hands out. pages_pdf
 * builds the document text, testing::shared wraps it for a Pool, and jobs go in by page and scale
 * through submit(). Answers come back through shared futures, or from cached(), which is null for
 * a job whose result is not held.
 */
#include "render/pool.hpp"

#include <gtest/gtest.h>

#include "testing/pdf_builder.hpp"

namespace vexa::render {
namespace {

// A document of `count` pages, each a filled square at a different place.
std::string pages_pdf(int count) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < count; ++i) {
    // The catalog is object 1 and the page tree object 2, so page i takes object 3 + 2i and its
    // content the next one: i = 2 gives 7 and 8.
    const int page = 3 + 2 * i;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents {} 0 R >>", page + 1));
    objects.push_back(testing::stream(fmt::format("0 0 1 rg {} 10 20 20 re f", 10 + i)));
  }
  // Slot 1 was reserved up front because object numbers follow vector order, while the kids list
  // is complete only now.
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  return testing::make_pdf(objects);
}

TEST(Pool, RendersJobsOnItsWorkers) {
  Pool pool(testing::shared(pages_pdf(6)), {}, 3);
  std::vector<std::shared_future<SharedResult>> futures;
  for (std::uint64_t page = 0; page < 6; ++page) futures.push_back(pool.submit({.page = page, .scale = 2}));
  for (auto& future : futures) {
    SharedResult result = future.get();
    ASSERT_TRUE(result->raster) << result->error.value_or("");
    EXPECT_EQ(result->raster->width, 400u);
  }
  // A result is kept: asking again answers the same result.
  SharedResult again = pool.submit({.page = 2, .scale = 2}).get();
  EXPECT_EQ(again, futures[2].get());
  EXPECT_EQ(pool.cached({.page = 2, .scale = 2}), again);
  EXPECT_EQ(pool.cached({.page = 2, .scale = 3}), nullptr);

  // Requests count pages from 0, messages from 1.
  EXPECT_EQ(pool.submit({.page = 9}).get()->error, "page 10 does not exist");
}

TEST(Pool, KeepsAtMostItsLimitOfResults) {
  Pool pool(testing::shared(pages_pdf(1)), {}, 1);
  // Waiting on each job keeps one worker finishing them in order, so scale 0.1 is the oldest
  // result.
  for (int i = 0; i < 40; ++i) pool.submit({.scale = 0.1f + i * 0.01f}).get();
  EXPECT_EQ(pool.cached({.scale = 0.1f}), nullptr);
  // Repeats the loop's float expression for i = 39, so the scale matches exactly.
  EXPECT_NE(pool.cached({.scale = 0.1f + 39 * 0.01f}), nullptr);
}

TEST(Pool, IdlePoolAndShutdown) {
  Pool idle(testing::shared(pages_pdf(1)), {}, 0);
  EXPECT_EQ(idle.submit({}).get()->error, "the render pool is idle");

  std::vector<std::shared_future<SharedResult>> futures;
  {
    // One worker and 20 jobs make it likely that work is still queued when the scope destroys the
    // pool.
    Pool pool(testing::shared(pages_pdf(3)), {}, 1);
    for (int i = 0; i < 20; ++i)
      futures.push_back(pool.submit({.page = std::uint64_t(i % 3), .scale = 1.0f + i}));
  }
  // Every job has an answer once the pool is gone: a raster or an error.
  for (auto& future : futures) {
    SharedResult result = future.get();
    EXPECT_TRUE(result->raster || result->failed());
  }
  EXPECT_GE(Pool::default_workers(), 1u);
  EXPECT_LE(Pool::default_workers(), kPoolMaxWorkers);
}

}  // namespace
}  // namespace vexa::render
