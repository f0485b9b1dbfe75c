// The load pipeline every source runs, the reset, and the five sources.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "control/ucanigif.h"
#include "gif/parser.h"
#include "gif/sources.h"

namespace qm {

void ucAniGIF::ResetImage() {
  SetFrameTimer(TimerRequest::StopAll);
  job_.reset();
  s_.g.Frames.Clear();
  s_.PlayState = PlayState::Stopped;
  s_.CurrentFrame = 0;
  s_.g.ParsePos = 0;
  s_.Strip.reset();
  composer_.Release();
  s_.g.ColorTables.Entries.clear();
  s_.CachedColorTables.Entries.clear();
  s_.g.BitValues.clear();
  s_.g.ImageSpans.Clear();
  s_.g.ColorTables.Stamp = 0;
  s_.CachedColorTables.Stamp = 0;
  s_.FramesBuilt = 0;
  s_.LoopsCounted = false;
  s_.HoldAfterBuild = false;
  s_.Store.reset();
  scheduler_.ReleaseCallback();
}

ucAniGIF::ParsedGif ucAniGIF::ParseGifStream(std::vector<uint8_t> bytes) {
  ParsedGif p;
  p.g.GifBytes = std::move(bytes);
  if (p.g.GifBytes.empty()) return p;
  p.g.BitValues.resize(9);
  for (int k = 0; k < 9; ++k) p.g.BitValues[static_cast<size_t>(k)] = 1 << k;
  p.frames = gif::ReadGifFile(p.g);
  p.g.ReadBuffer.clear();
  p.g.ParsePos = 0;
  return p;
}

int32_t ucAniGIF::LoadGifBytes() { return LoadParsedGif(ParseGifStream(std::move(s_.g.GifBytes))); }

int32_t ucAniGIF::LoadParsedGif(ParsedGif&& parsed) {
  ++loadGeneration_;
  ResetImage();
  int32_t n = parsed.frames;
  if (n > 0) {
    s_.g = std::move(parsed.g);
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
  // Anything short of the whole file (missing, not a regular file, too large,
  // an I/O error, a file that shrank while read) loads nothing and leaves the
  // control exactly as it was.
  if (gif::ReadWholeFile(fileName, bytes) != gif::FileReadStatus::Ok) return false;
  s_.g.GifBytes.swap(bytes);
  return LoadGifBytes() != 0;
}

namespace {

// The bytes an array argument holds, or nothing when it cannot be loaded: not
// dimensioned, three or more dimensions, no elements at all, extents beyond
// its storage, or a stream longer than the control takes.
std::optional<size_t> ArrayByteCount(const ByteArrayArg& bytes) {
  const size_t dims = bytes.extents.size();
  if (dims == 0 || dims > 2) return std::nullopt;
  int64_t size = 1;
  for (int64_t e : bytes.extents) {
    if (e < 0 || (e > 0 && size > INT64_MAX / e)) return std::nullopt;
    size *= e;
  }
  if (size == 0 || size > gif::kMaxGifBytes || size > static_cast<int64_t>(bytes.storage.size())) return std::nullopt;
  return static_cast<size_t>(size);
}

}  // namespace

bool ucAniGIF::LoadAnimatedGIF_Array(const ByteArrayArg& bytes) {
  const std::optional<size_t> size = ArrayByteCount(bytes);
  if (!size) return false;  // the copy would fail: leave the control as it is
  s_.g.GifBytes.assign(bytes.storage.begin(), bytes.storage.begin() + static_cast<std::ptrdiff_t>(*size));
  return LoadGifBytes() != 0;
}

bool ucAniGIF::LoadAnimatedGIF_Array(ByteArrayArg&& bytes) {
  const std::optional<size_t> size = ArrayByteCount(bytes);
  if (!size) return false;
  // The storage becomes GifBytes without a second copy of the stream.
  bytes.storage.resize(*size);
  s_.g.GifBytes = std::move(bytes.storage);
  return LoadGifBytes() != 0;
}

void ucAniGIF::LoadAnimatedGIF_Remote(const std::string& remotePath) {
  if (remotePath.empty()) return;
  IAsyncReader* reader = surface_.AsyncReader();
  // A read still under way is given up for the new one and reported as
  // failed, so that every call ends in exactly one event.
  const bool superseded = remoteRead_ != 0;
  if (superseded && reader != nullptr) reader->Cancel(kRemoteReadName);
  remoteRead_ = 0;
  const uint64_t serial = ++remoteReads_;
  std::weak_ptr<bool> weak = alive_;
  AsyncReadCallbacks cb;
  cb.progress = [this, weak, serial](const std::string& name, int status) {
    if (auto a = weak.lock(); a && *a && serial == remoteRead_) OnRemoteProgress(name, status);
  };
  cb.complete = [this, weak, serial](const std::string&, const std::vector<uint8_t>& bytes, int64_t count) {
    if (auto a = weak.lock(); a && *a && serial == remoteRead_) {
      remoteRead_ = 0;
      OnRemoteComplete(bytes, count);
    }
  };
  const bool started = reader != nullptr && reader->Start(remotePath, kRemoteReadName, 0x80000, std::move(cb));
  if (started) remoteRead_ = serial;
  std::shared_ptr<bool> alive = alive_;
  if (superseded) {
    if (auto h = events_.RemoteLoadFailure) h();
    if (!*alive) return;
  }
  if (!started) {
    if (auto h = events_.RemoteLoadFailure) h();
  }
}

void ucAniGIF::CancelRemoteLoad() {
  if (remoteRead_ == 0) return;
  remoteRead_ = 0;
  if (IAsyncReader* reader = surface_.AsyncReader()) reader->Cancel(kRemoteReadName);
}

void ucAniGIF::OnRemoteProgress(const std::string& name, int status) {
  if (status != 0) return;
  remoteRead_ = 0;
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
