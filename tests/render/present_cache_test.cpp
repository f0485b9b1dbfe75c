// The kept pictures of one cache: a lookup finds the picture kept under its
// key however many are kept and in whatever order they are asked for, a key
// kept again holds the new picture alone, and a picture dropped for room is
// gone from every lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/present_cache.h"

namespace qm::render {
namespace {

constexpr PresentRect kRect{0, 0, 8, 4};
const size_t kBytes = [] {
  Presented p;
  StartRecording(p, kRect, 32, false);
  return p.Bytes();
}();

Presented Picture(uint32_t fill) {
  Presented p;
  EXPECT_TRUE(StartRecording(p, kRect, 32, false));
  for (int y = 0; y < kRect.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(p.put->Line(y));
    for (int x = 0; x < kRect.w; ++x) row[x] = fill;
  }
  return p;
}

uint32_t FillOf(const PresentCache::Entry* e) {
  return e ? *reinterpret_cast<const uint32_t*>(e->shown->put->Line(0)) : 0;
}

PresentCache::Key KeyOf(uint64_t frame, uint64_t epoch = 7) { return {epoch, 1000 + frame}; }

TEST(PresentCacheLookup, EveryKeyFindsItsOwnPictureInAnyOrder) {
  constexpr uint32_t kFrames = 300;
  PresentCache cache(kFrames * kBytes);
  for (uint32_t f = 1; f <= kFrames; ++f) {
    Presented p = Picture(f);
    ASSERT_NE(cache.Insert(KeyOf(f), p, UINT64_MAX), nullptr) << f;
  }
  EXPECT_EQ(cache.Count(), kFrames);
  // A loop in order (each lookup the one used longest ago), backwards, and
  // by a stride.
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t f = 1; f <= kFrames; ++f) ASSERT_EQ(FillOf(cache.Find(KeyOf(f))), f);
  for (uint32_t f = kFrames; f >= 1; --f) ASSERT_EQ(FillOf(cache.Find(KeyOf(f))), f);
  for (uint32_t k = 0; k < kFrames; ++k) {
    const uint32_t f = (k * 37) % kFrames + 1;
    ASSERT_EQ(FillOf(cache.Find(KeyOf(f))), f);
  }
  EXPECT_EQ(cache.Find(KeyOf(kFrames + 1)), nullptr);
  EXPECT_EQ(cache.Find(KeyOf(1, 8)), nullptr) << "the same frame of another epoch";
}

TEST(PresentCacheLookup, AKeyKeptAgainHoldsTheNewPictureAlone) {
  PresentCache cache(4 * kBytes);
  Presented first = Picture(0x11), second = Picture(0x22);
  ASSERT_NE(cache.Insert(KeyOf(1), first, UINT64_MAX), nullptr);
  ASSERT_NE(cache.Insert(KeyOf(1), second, UINT64_MAX), nullptr);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Bytes(), kBytes);
  EXPECT_EQ(FillOf(cache.Find(KeyOf(1))), 0x22u);
  cache.Clear();
  EXPECT_EQ(cache.Find(KeyOf(1)), nullptr);
  EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(PresentCacheLookup, PicturesDroppedForRoomAreGoneAndTheRestStillFound) {
  PresentCache cache(3 * kBytes);
  for (uint32_t f = 1; f <= 3; ++f) {
    Presented p = Picture(f);
    ASSERT_NE(cache.Insert(KeyOf(f), p, UINT64_MAX), nullptr);
  }
  // A picture of another epoch takes the room of one of the old epoch.
  Presented other = Picture(9);
  ASSERT_NE(cache.Insert(KeyOf(9, 8), other, UINT64_MAX), nullptr);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Bytes(), 3 * kBytes);
  int found = 0;
  for (uint32_t f = 1; f <= 3; ++f) {
    const PresentCache::Entry* e = cache.Find(KeyOf(f));
    if (e) {
      EXPECT_EQ(FillOf(e), f);
    }
    found += e != nullptr;
  }
  EXPECT_EQ(found, 2) << "one picture made room, the others are still found";
  EXPECT_EQ(FillOf(cache.Find(KeyOf(9, 8))), 9u);
  cache.SetBudget(0);
  EXPECT_EQ(cache.Find(KeyOf(9, 8)), nullptr);
  EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace
}  // namespace qm::render
