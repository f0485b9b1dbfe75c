// The load pipeline every source runs, the reset, and the five sources.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "control/ucanigif.h"
#include "gif/parser.h"
#include "gif/sources.h"

namespace qm {

void ucAniGIF::ResetImage() {
  SetFrameTimer(TimerRequest::StopAll);
  HandOverBytes();
  pixels_.Reset();
  savesSharedBytes_ = false;
  s_.g.Frames.Clear();
  s_.PlayState = PlayState::Stopped;
  s_.CurrentFrame = 0;
  s_.g.ParsePos = 0;
  composer_.Release();
  s_.g.ColorTables.Entries.clear();
  s_.CachedColorTables.Entries.clear();
  s_.g.BitValues.clear();
  s_.g.ImageSpans.Clear();
  s_.g.ColorTables.Stamp = 0;
  s_.CachedColorTables.Stamp = 0;
  s_.LoopsCounted = false;
  s_.HoldAfterBuild = false;
  scheduler_.ReleaseCallback();
}

ucAniGIF::ParsedGif ucAniGIF::ParseGifStream(std::vector<uint8_t> bytes) {
  ParsedGif p;
  p.g.GifBytes = std::move(bytes);
  if (p.g.GifBytes.empty()) {
    p.refusal = gif::ParseRefusal::EmptyStream;
    return p;
  }
  p.g.BitValues.resize(9);
  for (int k = 0; k < 9; ++k) p.g.BitValues[static_cast<size_t>(k)] = 1 << k;
  p.frames = gif::ReadGifFile(p.g, &p.refusal);
  p.g.ReadBuffer.clear();
  p.g.ParsePos = 0;
  return p;
}

int32_t ucAniGIF::LoadGifBytes() { return LoadGifBytesOutcome().frames; }

LoadOutcome ucAniGIF::LoadGifBytesOutcome() {
  if (IsUserMode()) {
    uint64_t digest = 0;
    // The same bytes are loaded already: their parse serves this load too.
    if (std::shared_ptr<SharedGif> hit = FrameCache::Find(s_.g.GifBytes, &digest)) return LoadEntry(std::move(hit));
    knownDigest_ = digest;
  }
  return LoadParsed(ParseGifStream(std::move(s_.g.GifBytes)));
}

LoadOutcome ucAniGIF::LoadEntry(std::shared_ptr<SharedGif> hit) {
  ParsedGif p;
  p.g.Frames = hit->g.Frames;
  p.g.ImageSpans = hit->g.ImageSpans;
  p.g.ColorTables = hit->g.ColorTables;
  p.g.Info = hit->g.Info;
  p.g.BitValues.resize(9);
  for (int k = 0; k < 9; ++k) p.g.BitValues[static_cast<size_t>(k)] = 1 << k;
  p.frames = hit->frames;
  s_.g.GifBytes.clear();
  s_.g.GifBytes.shrink_to_fit();
  return LoadShared(std::move(p), std::move(hit));
}

int32_t ucAniGIF::LoadParsedGif(ParsedGif&& parsed) { return LoadParsed(std::move(parsed)).frames; }

LoadOutcome ucAniGIF::LoadParsed(ParsedGif&& parsed) { return LoadShared(std::move(parsed), nullptr); }

LoadOutcome ucAniGIF::LoadShared(ParsedGif&& parsed, std::shared_ptr<SharedGif> shared) {
  const uint64_t digest = std::exchange(knownDigest_, 0);
  ++loadGeneration_;
  ResetImage();
  int32_t n = parsed.frames;
  LoadOutcome outcome = LoadOutcome::Refused(parsed.refusal);
  if (n > 0) {
    s_.g = std::move(parsed.g);
    if (IsUserMode()) {
      // Run mode: controls loading the same bytes share them, their parse
      // and their decoded frames.
      if (!shared) shared = FrameCache::Adopt(s_.g, this, digest);
      if (shared->bytes != &s_.g.GifBytes) {
        s_.g.GifBytes.clear();
        s_.g.GifBytes.shrink_to_fit();
        savesSharedBytes_ = true;
      }
      pixels_.Share(std::move(shared));
    }
    s_.SizingItself = false;
    const uint64_t generation = loadGeneration_;
    std::shared_ptr<bool> alive = alive_;
    if (!BuildFrames(true)) {
      if (!*alive) return outcome;
      outcome = LoadOutcome{};
      outcome.failure = buildFailure_;
      outcome.gifWidth = s_.g.Info.GifWidth;
      outcome.gifHeight = s_.g.Info.GifHeight;
      outcome.parsedFrames = n;
      n = 0;
    } else {
      if (!*alive || generation != loadGeneration_) return LoadOutcome::Loaded(n);
      lastLoad_ = LoadOutcome::Loaded(n);
      if (IsUserMode() && n == 1) RaiseFrameChanged(1, false);
      return LoadOutcome::Loaded(n);
    }
  }
  lastLoad_ = outcome;
  // Failure: nothing of the stream survives, not even the loop count and
  // extent the parser read before the stream was refused.
  HandOverBytes();
  s_.g.GifBytes.clear();
  ResetImage();
  s_.g.Info = gif::ImageInfo{};
  s_.SizingItself = false;
  surface_.Refresh();
  return outcome;
}

namespace {
std::atomic<uint64_t> filesRead{0};
}  // namespace

uint64_t ucAniGIF::FilesRead() { return filesRead.load(); }

LoadOutcome ucAniGIF::ReadFileForLoad(const std::string& fileName, std::vector<uint8_t>& bytes) {
  filesRead.fetch_add(1);
  int error = 0;
  const gif::FileReadStatus status = gif::ReadWholeFile(fileName, bytes, error);
  return status == gif::FileReadStatus::Ok ? LoadOutcome{} : LoadOutcome::ReadFailed(status, error);
}

bool ucAniGIF::LoadAnimatedGIF_File(const std::string& fileName) { return LoadFile(fileName).Ok(); }

LoadOutcome ucAniGIF::LoadFile(const std::string& fileName) {
  // A file another control of this thread loaded, unchanged since, is not
  // read again: many controls showing one file cost one read.
  const gif::FileIdentity file = IsUserMode() ? gif::IdentifyFile(fileName) : gif::FileIdentity{};
  if (std::shared_ptr<SharedGif> hit = FrameCache::FindFile(file)) {
    HandOverBytes();
    return LoadEntry(std::move(hit));
  }
  std::vector<uint8_t> bytes;
  // Anything short of the whole file (missing, not a regular file, too large,
  // an I/O error, a file that shrank while read) loads nothing and leaves the
  // control exactly as it was.
  const LoadOutcome read = ReadFileForLoad(fileName, bytes);
  if (!read.Ok()) return lastLoad_ = read;
  HandOverBytes();
  s_.g.GifBytes.swap(bytes);
  const LoadOutcome outcome = LoadGifBytesOutcome();
  if (outcome.Ok()) NoteFileLoaded(fileName, file);
  return outcome;
}

void ucAniGIF::NoteFileLoaded(const std::string& fileName, const gif::FileIdentity& before) {
  // The bytes are the file's only when it stayed as it was across the read,
  // and stand for it only when it was last written a while ago: a rewrite
  // of the same size within the file system's time resolution (a second or
  // two on some) would keep its identity.
  if (!IsUserMode() || !before.known || gif::IdentifyFile(fileName) != before) return;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr int64_t kSettledNs = int64_t{3} * 1000000000;
  if (now - before.modifiedNs > kSettledNs && now - before.changedNs > kSettledNs) pixels_.NoteFile(before);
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

// Why ArrayByteCount refused: an array of no elements is an empty stream.
LoadOutcome ArrayRefusal(const ByteArrayArg& bytes) {
  const bool noElements = !bytes.extents.empty() && bytes.extents.size() <= 2 &&
                          std::any_of(bytes.extents.begin(), bytes.extents.end(), [](int64_t e) { return e == 0; }) &&
                          std::none_of(bytes.extents.begin(), bytes.extents.end(), [](int64_t e) { return e < 0; });
  if (noElements) return LoadOutcome::Refused(gif::ParseRefusal::EmptyStream);
  LoadOutcome o;
  o.failure = LoadFailure::BadArray;
  return o;
}

}  // namespace

bool ucAniGIF::LoadAnimatedGIF_Array(const ByteArrayArg& bytes) {
  const std::optional<size_t> size = ArrayByteCount(bytes);
  // The copy would fail: leave the control as it is.
  if (!size) return (lastLoad_ = ArrayRefusal(bytes)).Ok();
  HandOverBytes();
  s_.g.GifBytes.assign(bytes.storage.begin(), bytes.storage.begin() + static_cast<std::ptrdiff_t>(*size));
  return LoadGifBytes() != 0;
}

bool ucAniGIF::LoadAnimatedGIF_Array(ByteArrayArg&& bytes) { return LoadArray(std::move(bytes)).Ok(); }

LoadOutcome ucAniGIF::LoadArray(ByteArrayArg&& bytes) {
  const std::optional<size_t> size = ArrayByteCount(bytes);
  if (!size) return lastLoad_ = ArrayRefusal(bytes);
  // The storage becomes GifBytes without a second copy of the stream.
  bytes.storage.resize(*size);
  HandOverBytes();
  s_.g.GifBytes = std::move(bytes.storage);
  return LoadGifBytesOutcome();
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
    lastLoad_ = LoadOutcome::Refused(n == 0                                  ? gif::ParseRefusal::EmptyStream
                                     : gif::HasGifSignature(bytes.data(), n) ? gif::ParseRefusal::ScreenTruncated
                                                                             : gif::ParseRefusal::BadSignature);
    if (auto h = events_.RemoteLoadFailure) h();
    return;
  }
  // The signature is checked on the received bytes: a refused stream leaves
  // GifBytes, and so what a later save writes, as it was.
  if (!gif::HasGifSignature(bytes.data(), n)) {
    lastLoad_ = LoadOutcome::Refused(gif::ParseRefusal::BadSignature);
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
  if (cancel) {
    lastLoad_ = LoadOutcome{};
    lastLoad_.failure = LoadFailure::Cancelled;
    return;
  }
  HandOverBytes();
  s_.g.GifBytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  LoadGifBytes();
}

void ucAniGIF::SetAnimatedGIF(PicturePtr gifPicture) {
  if (IsUserMode()) return;
  HandOverBytes();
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
