// The load pipeline every source runs, the reset, and the five sources.
#include <algorithm>
#include <cmath>

#include "control/ucanigif.h"
#include "gif/parser.h"
#include "gif/sources.h"

namespace qm {

void ucAniGIF::ResetImage() {
  SetFrameTimer(false, true);
  job_.reset();
  s_.g.Frames.Clear();
  s_.PlayState = 0;
  s_.CurrentFrame = 0;
  s_.g.ParsePos = 0;
  s_.Strip.reset();
  s_.Composite.reset();
  s_.Mask.reset();
  s_.g.ColorTables.Entries.clear();
  s_.CachedColorTables.Entries.clear();
  s_.MaskColorTable.clear();
  s_.g.BitValues.clear();
  s_.g.ImageSpans.Clear();
  s_.g.ColorTables.Stamp = 0;
  s_.CachedColorTables.Stamp = 0;
  s_.FramesBuilt = 0;
  s_.HoldAfterBuild = false;
  s_.Store.reset();
  ReleaseCallback();
}

int32_t ucAniGIF::LoadGifBytes() {
  ++loadGeneration_;
  ResetImage();
  s_.g.Info = gif::ImageInfo{};
  int32_t n = 0;
  if (!s_.g.GifBytes.empty()) {
    s_.g.BitValues.resize(9);
    for (int k = 0; k < 9; ++k) s_.g.BitValues[static_cast<size_t>(k)] = 1 << k;
    n = gif::ReadGifFile(s_.g);
    if (n > 0) {
      s_.g.ReadBuffer.clear();
      s_.g.ParsePos = 0;
      const uint64_t generation = loadGeneration_;
      std::shared_ptr<bool> alive = alive_;
      if (!BuildFrames(true)) {
        if (!*alive) return 0;
        n = 0;
      } else {
        if (!*alive || generation != loadGeneration_) return n;
        if (IsUserMode() && n == 1) RaiseFrameChanged(1, false);
        return n;
      }
    }
  }
  // Failure: nothing of the stream survives, not even the loop count and
  // extent the parser read before the stream was refused.
  s_.g.GifBytes.clear();
  ResetImage();
  s_.g.Info = gif::ImageInfo{};
  surface_.Refresh();
  return 0;
}

bool ucAniGIF::LoadAnimatedGIF_File(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  const gif::FileReadStatus status = gif::ReadWholeFile(fileName, bytes);
  switch (status) {
    case gif::FileReadStatus::Ok:
      s_.g.GifBytes.swap(bytes);
      return LoadGifBytes() != 0;
    case gif::FileReadStatus::Short:
      s_.g.GifBytes.clear();
      return LoadGifBytes() != 0;
    default:
      // Nothing could be read: the control stays exactly as it was.
      return false;
  }
}

bool ucAniGIF::LoadAnimatedGIF_Array(const ByteArrayArg& bytes) {
  const size_t dims = bytes.extents.size();
  if (dims == 0 || dims > 2) return false;  // nothing to load: leave the control as it is
  int64_t size = 1;
  for (int64_t e : bytes.extents) {
    if (e < 0 || (e > 0 && size > INT64_MAX / e)) return false;
    size *= e;
  }
  if (size > static_cast<int64_t>(bytes.storage.size())) return false;  // the copy would fail
  s_.g.GifBytes.assign(bytes.storage.begin(), bytes.storage.begin() + size);
  return LoadGifBytes() != 0;
}

void ucAniGIF::LoadAnimatedGIF_Remote(const std::string& remotePath) {
  if (remotePath.empty()) return;
  IAsyncReader* reader = surface_.AsyncReader();
  std::weak_ptr<bool> alive = alive_;
  AsyncReadCallbacks cb;
  cb.progress = [this, alive](const std::string& name, int status) {
    if (auto a = alive.lock(); a && *a) OnRemoteProgress(name, status);
  };
  cb.complete = [this, alive](const std::string&, const std::vector<uint8_t>& bytes, int64_t count) {
    if (auto a = alive.lock(); a && *a) OnRemoteComplete(bytes, count);
  };
  if (reader == nullptr || !reader->Start(remotePath, "remoteGIF", 0x80000, std::move(cb))) {
    if (auto h = events_.RemoteLoadFailure) h();
  }
}

void ucAniGIF::OnRemoteProgress(const std::string& name, int status) {
  if (status != 0) return;
  if (IAsyncReader* reader = surface_.AsyncReader()) reader->Cancel(name);
  if (auto h = events_.RemoteLoadFailure) h();
}

void ucAniGIF::OnRemoteComplete(const std::vector<uint8_t>& bytes, int64_t bytesRead) {
  const size_t n = static_cast<size_t>(std::clamp<int64_t>(bytesRead, 0, static_cast<int64_t>(bytes.size())));
  if (n < 15) {
    if (auto h = events_.RemoteLoadFailure) h();
    return;
  }
  // The signature is checked on the received bytes: a refused stream leaves
  // GifBytes, and so what a later save writes, as it was.
  if (!gif::HasGifSignature(bytes.data(), n)) {
    if (auto h = events_.RemoteLoadFailure) h();
    return;
  }
  const double wPx = bytes[6] | (bytes[7] << 8);
  const double hPx = bytes[8] | (bytes[9] << 8);
  const float w = static_cast<float>(std::floor(surface_.ScaleX(wPx, ContainerScale::Size)));
  const float h = static_cast<float>(std::floor(surface_.ScaleY(hPx, ContainerScale::Size)));
  bool cancel = false;
  if (auto handler = events_.RemoteLoadComplete) {
    std::shared_ptr<bool> alive = alive_;
    handler(w, h, cancel);
    if (!*alive) return;
  }
  if (cancel) return;
  s_.g.GifBytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  LoadGifBytes();
}

void ucAniGIF::SetAnimatedGIF(PicturePtr gifPicture) {
  if (IsUserMode()) return;
  if (!gifPicture) {
    s_.g.GifBytes.clear();
  } else {
    s_.g.GifBytes = gifPicture->imageBytes;
  }
  std::shared_ptr<bool> alive = alive_;
  LoadGifBytes();
  if (!*alive) return;
  Notify("AnimatedGIF");
}

}  // namespace qm
