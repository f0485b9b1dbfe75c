// Palette access: read, overwrite, cache and restore colour tables.
#include <cstdlib>

#include "control/ucanigif.h"
#include "host/error.h"

namespace qm {

namespace {
// Table of a frame index: 0 the global table, 1..N the frame's local table;
// -1 when there is none to use.
int32_t ChooseTable(const gif::GifData& g, int32_t frameIndex) {
  if (frameIndex == 0) return 0;
  // An index past the last frame gives -1, and so does a frame whose ColorTable is 0, so a frame
  // index never falls back to table 0.
  if (frameIndex > g.FrameCount()) return -1;
  const int32_t t = g.Frames[frameIndex].ColorTable;
  return t == 0 ? -1 : t;
}
}  // namespace

// Needs a loaded GIF and a non-negative index. A playing animation is paused for the copy and
// later resumed at the deadline read before the pause. The held alive flag tells whether the pause
// ended the control, and if so nothing more is touched.
bool ucAniGIF::GetPalette(int32_t frameIndex, PaletteArray& paletteEntries) {
  if (s_.CurrentFrame == 0 || frameIndex < 0) return false;
  std::shared_ptr<bool> alive = alive_;
  const bool resume = s_.PlayState == PlayState::Playing;
  const uint64_t deadline = scheduler_.Deadline();
  if (resume) {
    SetAction(PlayAction::Pause);
    if (!*alive) return false;
  }
  bool result = false;
  const int32_t t = ChooseTable(s_.g, frameIndex);
  if (t >= 0) {
    const int32_t n = s_.g.ColorTables.Count(t);
    if (n < 1) {
      // No table to copy: resume first, so the error never leaves it paused.
      if (resume) ResumeAt(deadline);
      throw ControlError(ErrorCode::SubscriptOutOfRange, "GetPalette");
    }
    // The result is zero-based with one value per table entry.
    paletteEntries.dimensioned = true;
    paletteEntries.lowerBound = 0;
    paletteEntries.values.assign(static_cast<size_t>(n), 0);
    const gif::ColorTable& table = s_.g.ColorTables.Entries[static_cast<size_t>(t)];
    for (int32_t k = 0; k < n; ++k)
      paletteEntries.values[static_cast<size_t>(k)] = static_cast<int32_t>(table[static_cast<size_t>(k)]);
    result = true;
  }
  if (resume) ResumeAt(deadline);
  return result;
}

// Pauses and resumes as GetPalette does. The array must hold at least as many values as the table;
// extra values are ignored, and each value is cut to its low 24 bits, so 0xFF336699 is stored as
// 0x336699.
bool ucAniGIF::SetPalette(int32_t frameIndex, const PaletteArray& paletteEntries) {
  if (s_.CurrentFrame == 0 || !paletteEntries.dimensioned || frameIndex < 0) return false;
  std::shared_ptr<bool> alive = alive_;
  const bool resume = s_.PlayState == PlayState::Playing;
  const uint64_t deadline = scheduler_.Deadline();
  if (resume) {
    SetAction(PlayAction::Pause);
    if (!*alive) return false;
  }
  bool result = false;
  const int32_t t = ChooseTable(s_.g, frameIndex);
  if (t >= 0 && t < s_.g.ColorTables.TableCount()) {
    const int32_t n = s_.g.ColorTables.Count(t);
    const int64_t available = static_cast<int64_t>(paletteEntries.values.size());
    if (available >= n) {
      gif::ColorTable& table = s_.g.ColorTables.Entries[static_cast<size_t>(t)];
      for (int32_t k = 0; k < n; ++k)
        table[static_cast<size_t>(k)] =
            static_cast<uint32_t>(paletteEntries.values[static_cast<size_t>(k)]) & 0x00FFFFFFu;
      s_.g.ColorTables.ForgetLoadedTable();
      result = true;
    }
  } else if (t == 0) {
    result = true;  // a GIF without a global table: nothing to change
  }
  if (resume) {
    ResumeAt(deadline);
  } else {
    surface_.Refresh();
  }
  return result;
}

// Only one cache at a time: a nonzero Stamp marks it taken, so a second call returns false and
// keeps the first copy.
bool ucAniGIF::CacheColorTables() {
  if (s_.CachedColorTables.Stamp != 0) return false;
  s_.CachedColorTables = s_.g.ColorTables;
  s_.CachedColorTables.Stamp = 1;
  return true;
}

bool ucAniGIF::RestoreColorTables(bool releaseCache) {
  if (s_.CachedColorTables.Stamp == 0) return false;
  s_.g.ColorTables = s_.CachedColorTables;
  s_.g.ColorTables.ForgetLoadedTable();
  // Without releaseCache the cache stays, so the same tables can be restored again. Releasing it
  // lets CacheColorTables take a new copy.
  if (releaseCache) {
    s_.CachedColorTables.Entries.clear();
    s_.CachedColorTables.Stamp = 0;
  }
  return true;
}

}  // namespace qm
