/*
 * Keeps a picture's pixels in one of three places and moves them between these places. Memory
 * means a 64-byte-aligned heap block with rows stored bottom-up, or a list of chunks. A temporary
 * file has its rows mapped one at a time, and a platform bitmap has its scan-line pointers cached
 * in rowTable_. Size, format and placement change through Allocate and AllocateStorage, or through
 * MoveTo into a temporary picture followed by Allocate and CopyRowsFrom. Methods that change
 * storage first call RefuseWhileHeld, which throws ERVPictureHeld while a TRVPictureHold on
 * another thread or an outer operation covers the picture or its owner, and otherwise counts the
 * change. The alpha channel is a separate 8-bit grey TRVBitmap owned through alpha_, which points
 * back through alphaOwner_.
 */
#include "rastova/core/RVBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "common/FatalAssertion.h"
#include "common/Handler.h"
#include "common/Round.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVOperationScope.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace testing {
// When this is 0 or more, blocks and chunks larger than it are refused; -1 means no limit.
int64_t MaxBlockSize = -1;
}

namespace {

// The formats the platform bitmap holds as they are; ConvertForPlatformBitmap turns rv16g into
// rv8g and any other format into rv24RGB.
bool PlatformHolds(TRVPixelFormat f) {
  return f == rv1g || f == rv8p || f == rv8g || f == rv24RGB || f == rv32RGB;
}

// rv16g maps to 8 bits because the platform keeps 8-bit grey, and any format not listed maps to 24
// bits.
TPixelFormat PlatformFormatOf(TRVPixelFormat f) {
  switch (f) {
    case rv1g: return pf1bit;
    case rv8p:
    case rv8g:
    case rv16g: return pf8bit;
    case rv32RGB: return pf32bit;
    default: return pf24bit;
  }
}

}  // namespace

// ---------------------------------------------------------------- holds

namespace {
// Guards the holds' thread and depth (their count is read without it first).
std::mutex& HoldLock() {
  static std::mutex lock;
  return lock;
}
// Which thread holds: an address each thread has of its own.
const void* ThisThread() {
  // Its address differs for each thread, so it identifies the thread for as long as the thread
  // runs.
  static thread_local const char tag = 0;
  return &tag;
}
}  // namespace

// The first hold records its thread and handler depth, and a hold from another thread marks the
// holds shared. A further hold on the same thread keeps the lower depth, so only handlers deeper
// than the outermost holder count as below it.
TRVPictureHold::TRVPictureHold(TRVBitmap* picture) : picture_(picture) {
  if (!picture_) return;
  std::lock_guard lock(HoldLock());
  const void* me = ThisThread();
  TRVBitmap& b = *picture_;
  if (b.holds_.load() == 0) {
    b.holdThread_ = me;
    b.holdDepth_ = common::RunningHandlers;
    b.holdShared_ = false;
  } else if (b.holdThread_ != me) {
    b.holdShared_ = true;
  } else {
    b.holdDepth_ = std::min(b.holdDepth_, common::RunningHandlers);
  }
  b.holds_.fetch_add(1);
}

// Only the count drops; the thread, depth and shared mark stay until the next first hold replaces
// them.
TRVPictureHold::~TRVPictureHold() {
  if (!picture_) return;
  std::lock_guard lock(HoldLock());
  picture_->holds_.fetch_sub(1);
}

bool TRVBitmap::HeldHere() const {
  // The count is read without the lock as a fast path and read again under it.
  if (holds_.load() == 0) return false;
  std::lock_guard lock(HoldLock());
  if (holds_.load() == 0) return false;
  // Held by another thread, or by an operation below the one asking (a handler it runs).
  return holdShared_ || holdThread_ != ThisThread() || common::RunningHandlers > holdDepth_;
}

// An alpha channel counts as held whenever the picture that owns it is held.
bool TRVBitmap::StorageHeld() const { return HeldHere() || (alphaOwner_ && alphaOwner_->HeldHere()); }

// True only when this thread holds the picture and runs a handler deeper than the holder;
// GetScanLine then serves file rows through VisitRow.
bool TRVBitmap::ReadFromHandler() const {
  if (holds_.load() == 0) return false;
  std::lock_guard lock(HoldLock());
  return holds_.load() > 0 && holdThread_ == ThisThread() && common::RunningHandlers > holdDepth_;
}

void TRVBitmap::RefuseWhileHeld() const {
  if (StorageHeld()) throw ERVPictureHeld();
  // Each allowed change raises the change counter of this picture and of the picture owning it.
  life_->Changes.fetch_add(1);
  if (alphaOwner_) alphaOwner_->life_->Changes.fetch_add(1);
}

void TRVBitmap::RefusePlatformChange() {
  if (location_ == rvTBitmap && tbitmap_) tbitmap_->CheckOtherHolders();
}

std::unique_ptr<TRVBitmap> TRVBitmap::TAlphaSlot::release() noexcept {
  // Handing the channel out clears its back pointer, so it no longer reports its former owner's
  // holds.
  if (p_) p_->alphaOwner_ = nullptr;
  return std::move(p_);
}

void TRVBitmap::TAlphaSlot::Put(std::unique_ptr<TRVBitmap> alpha) noexcept {
  p_ = std::move(alpha);
  if (p_) p_->alphaOwner_ = owner_;
}

RowAccessScope::RowAccessScope(TRVBitmap& b, uint8_t mode) : bitmap(b), saved(b.RowAccess) { b.RowAccess = mode; }
RowAccessScope::~RowAccessScope() { bitmap.RowAccess = saved; }

// ---------------------------------------------------------------- construction

TRVBitmap::TRVBitmap() { InitDefaults(); }

TRVBitmap::TRVBitmap(int32_t width, int32_t height, TRVPixelFormat format) {
  InitDefaults();
  Allocate(width, height, format);
}

// The threshold is the global setting unless that is -1. Otherwise it is physical memory divided
// by 1.3 (13,000,000,000 bytes gives 10,000,000,000), or a fixed fallback when the memory size
// reads as 0.
void TRVBitmap::InitDefaults() {
  fileBuffer_ = std::make_unique<TRVFileBuffer>();
  if (GlobalMemoryThreshold != -1) {
    MemoryThreshold = GlobalMemoryThreshold;
  } else {
    int64_t total = GetPhysicalMemory(false);
    MemoryThreshold = total != 0 ? common::Trunc(static_cast<long double>(total) / 1.3L) : 33554432;
  }
}

// The channel starts fully opaque, and it is kept in memory when the picture is at the platform
// location.
std::unique_ptr<TRVBitmap> TRVBitmap::CreateAlpha(int32_t width, int32_t height, TRVLocation location) {
  auto a = std::make_unique<TRVBitmap>();
  a->isAlphaChannel_ = true;
  a->location_ = location == rvTBitmap ? rvInMemory : location;
  a->Allocate(width, height, rv8g);
  a->Fill(255);
  return a;
}

TRVBitmap::~TRVBitmap() {
  // A picture freed while an operation holds it would leave the operation on freed storage.
  ZASSERT_FATAL(!StorageHeld(), kPictureHoldRule);
  // The life record shows the picture gone before its storage is freed.
  life_->Alive.store(false);
  // Unlike other releases, this one also drops the platform bitmap object.
  ReleaseStorage(true, true);
}

// ---------------------------------------------------------------- the platform bitmap

void TRVBitmap::TPlatformGuard::BeforeChange() {
  // The guard acts only while ownChange_ is 0, and PlatformSetSize and PlatformSetFormat wrap
  // their calls in a TRVDepthLevel on it, so this image's own changes pass without a check.
  if (owner_->ownChange_ == 0) owner_->RefuseWhileHeld();
}

void TRVBitmap::TPlatformGuard::AfterChange() {
  if (owner_->ownChange_ == 0 && owner_->location_ == rvTBitmap) {
    // The memory moved under the row table: read it again.
    owner_->width_ = owner_->height_ = -1;
    owner_->SyncFromTBitmap();
  }
}

// The guard is detached from the old bitmap and attached to the new one, so only the held bitmap
// reports changes.
void TRVBitmap::AdoptPlatform(std::unique_ptr<TRVPlatformBitmap> bitmap) {
  if (tbitmap_) tbitmap_->SetGuard(nullptr);
  tbitmap_ = std::move(bitmap);
  if (tbitmap_) tbitmap_->SetGuard(&platformGuard_);
}

TRVPlatformBitmap& TRVBitmap::OwnPlatform() {
  if (!tbitmap_) AdoptPlatform(CreatePlatformBitmap());
  return *tbitmap_;
}

void TRVBitmap::PlatformSetSize(int32_t width, int32_t height) {
  // Raising ownChange_ for the call keeps the guard from refusing the change or resyncing from it.
  const TRVDepthLevel own(ownChange_);
  OwnPlatform().SetSize(width, height);
}

void TRVBitmap::PlatformSetFormat(TPixelFormat format) {
  const TRVDepthLevel own(ownChange_);
  OwnPlatform().SetPixelFormat(format);
}

// ---------------------------------------------------------------- geometry

void TRVBitmap::RecomputeGeometry() {
  // An out-of-range format reads as format 0, so the tables are not indexed past their end.
  int f = pixelFormat_ < kRVPixelFormatCount ? pixelFormat_ : 0;
  bitCount_ = kRVBitCount[f];
  channelCount_ = kRVChannelCount[f];
  // Platform rows always use 32-bit alignment; other storage uses rowAlignment_.
  rowLen_ = AlignedRowLength(width_, bitCount_, location_ == rvTBitmap ? 32 : rowAlignment_);
}

TRVLocation TRVBitmap::ChooseLocation(TRVLocation location, int64_t size) const {
  // With a threshold of 100, a 60-byte temp-file picture goes to memory and a 150-byte in-memory
  // picture goes to a file, while exactly 100 stays where it was asked to go.
  if (location == rvInTempFile && size < MemoryThreshold) location = rvInMemory;
  if (location == rvInMemory && size > MemoryThreshold) location = rvInTempFile;
  return location;
}

bool TRVBitmap::Allocate(int32_t width, int32_t height, TRVPixelFormat format) {
  // Nothing is done when size and format already match and no reallocation is pending, and then no
  // hold check happens either.
  if (!NeedsAllocation && !IsEmpty() && width == width_ && height == height_ && format == pixelFormat_) return true;
  RefuseWhileHeld();
  RefusePlatformChange();
  if (tbitmapBorrowed_) {
    alpha_.reset();
  } else {
    FreeImage(true);
  }
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  bool ok = AllocateStorage();
  // Cleared even when allocation fails, which leaves the picture empty through fail().
  NeedsAllocation = false;
  return ok;
}

bool TRVBitmap::AllocateStorage() {
  // On failure all geometry becomes 0 and the row table is emptied, so IsEmpty holds.
  auto fail = [this] {
    width_ = height_ = bitCount_ = channelCount_ = rowLen_ = 0;
    rowTable_.clear();
    return false;
  };
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == rvNone || pixelFormat_ >= kRVPixelFormatCount) return fail();
  if (pixelFormat_ == rv8p) {
    try {
      palette_.assign(256, TRGB{});
    } catch (...) {
      return fail();
    }
  }
  bitCount_ = kRVBitCount[pixelFormat_];
  channelCount_ = kRVChannelCount[pixelFormat_];
  // Computed in 64 bits, so a row longer than an int32 fails below instead of wrapping.
  int64_t rowLen = AlignedRowLength64(width_, bitCount_, location_ == rvTBitmap ? 32 : rowAlignment_);
  if (rowLen <= 0 || rowLen > std::numeric_limits<int32_t>::max()) return fail();
  rowLen_ = static_cast<int32_t>(rowLen);
  int64_t size = rowLen * height_;
  if (location_ != rvTBitmap) location_ = ChooseLocation(location_, size);

  // A temp file that cannot be made falls back to memory. Memory that cannot be had falls back to
  // a temp file only when AllowFileFallback is set.
  if (location_ == rvInTempFile) {
    if (!fileBuffer_->AllocateFile("IMG", true, size)) location_ = rvInMemory;
  }
  if (location_ == rvInMemory) {
    // One block is tried first, then chunks.
    if (!AllocateBlock(size) && !AllocateChunks()) {
      if (!AllowFileFallback) return fail();
      location_ = rvInTempFile;
      if (!fileBuffer_->AllocateFile("IMG", true, size)) return fail();
    }
  } else if (location_ == rvTBitmap) {
    // A request larger than physical memory fails at once.
    int64_t physical = GetPhysicalMemory(false);
    if (physical > 0 && size > physical) return fail();
    try {
      PlatformSetSize(1, 1);
      if (pixelFormat_ == rv16g) pixelFormat_ = rv8g;  // the platform bitmap keeps 8-bit grey
      if (!PlatformHolds(pixelFormat_)) return fail();
      PlatformSetFormat(PlatformFormatOf(pixelFormat_));
      PlatformSetSize(width_, height_);
      // 8-bit grey gets a grey palette on the platform bitmap.
      if (pixelFormat_ == rv8g) SetTBitmapGrayPalette(*tbitmap_);
      RecomputeGeometry();
      BuildRowTable();
      UpdateTBitmapPalette();
    } catch (...) {
      return fail();
    }
  }
  Full = false;
  return true;
}

bool TRVBitmap::AllocateBlock(int64_t size) {
  FreeBlock();
  if (testing::MaxBlockSize >= 0 && size > testing::MaxBlockSize) return false;
  int64_t physical = GetPhysicalMemory(false);
  if (size <= 0 || (physical > 0 && size > physical)) return false;
  // The 128 extra bytes cover the up to 63 bytes lost when the start is aligned to 64. For
  // example, a raw address of 1000 becomes (1063 & ~63) = 1024.
  int64_t request = size + 128;
  void* raw = nullptr;
  switch (Allocator) {
    case 0: raw = std::malloc(static_cast<size_t>(request)); break;
    case 1: raw = std::calloc(1, static_cast<size_t>(request)); break;
    default: raw = rv::AllocBlock(request); break;
  }
  if (!raw) return false;
  // The allocator is recorded so that FreeBlock frees with the matching call.
  blockAllocator_ = Allocator;
  rawBlock_ = raw;
  alignedBlock_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t(63));
  return true;
}

void TRVBitmap::FreeBlock() {
  if (rawBlock_) {
    // Allocators 0 and 1 (malloc and calloc) both free with free.
    if (blockAllocator_ == 2) rv::FreeBlock(rawBlock_);
    else std::free(rawBlock_);
  }
  rawBlock_ = nullptr;
  alignedBlock_ = nullptr;
}

bool TRVBitmap::AllocateChunks() {
  FreeChunks();
  if (!AllowMemoryChunks) return false;
  int64_t physical = GetPhysicalMemory(false);
  if (physical > 0 && ImageSize() > physical) return false;
  // Tries 4 chunks, then 8, 16 and so on. With height 1000 and n 4 each chunk holds 250 rows; if
  // any calloc fails, all chunks are freed and n becomes 8, giving 125 rows each.
  int64_t n = 4;
  for (;;) {
    int32_t rows = CeilToInt(static_cast<long double>(height_) / static_cast<long double>(n));
    int64_t bytes = int64_t(rows) * rowLen_;
    // Once past 4 chunks, a chunk size below this limit ends the search with failure.
    if (bytes < 10485760 && n > 4) return false;
    bool ok = testing::MaxBlockSize < 0 || bytes <= testing::MaxBlockSize;
    // Rounding can give fewer chunks than n: height 9 and n 4 give 3 rows per chunk and 3 chunks.
    int64_t count = (height_ + rows - 1) / rows;
    for (int64_t i = 0; ok && i < count; ++i) {
      void* c = std::calloc(1, static_cast<size_t>(bytes));
      if (!c) ok = false;
      else chunks_.push_back(c);
    }
    if (ok) {
      rowsPerChunk_ = rows;
      return true;
    }
    FreeChunks();
    n *= 2;
    // The search stops once there would be a chunk for each row or more.
    if (n >= height_) return false;
  }
}

void TRVBitmap::FreeChunks() {
  for (void* c : chunks_) std::free(c);
  chunks_.clear();
  rowsPerChunk_ = 0;
}

void TRVBitmap::FreeImage(bool freeAlpha) {
  RefuseWhileHeld();
  // A borrowed bitmap is only let go of; one of this image's own is emptied.
  if (!tbitmapBorrowed_) RefusePlatformChange();
  ReleaseStorage(freeAlpha);
}

// Lets go of every kind of storage and zeroes the geometry, but leaves the pixel format and
// location as they were. It checks no holds itself, while FreeImage and MoveTo check them before
// calling it.
void TRVBitmap::ReleaseStorage(bool freeAlpha, bool dropPlatform) {
  if (freeAlpha) alpha_.reset();
  palette_.clear();
  palette_.shrink_to_fit();
  // The file is discarded: rows are dropped without writing them back.
  currentFileRow_ = nullptr;
  visitorRow_ = nullptr;
  lockedRows_.clear();
  fileBuffer_->Close();
  FreeBlock();
  if (tbitmap_ && !tbitmapBorrowed_ && !dropPlatform) {
    // The object stays (pointers to it were handed out); its memory goes.
    try {
      PlatformSetSize(0, 0);
    } catch (...) {
    }
  } else {
    AdoptPlatform(nullptr);  // a borrowed bitmap's wrapper does not free the caller's bitmap
  }
  rowTable_.clear();
  FreeChunks();
  width_ = height_ = rowLen_ = bitCount_ = channelCount_ = 0;
  Full = false;
  tbitmapBorrowed_ = false;
}

// The getters resync from the platform bitmap first, because that bitmap can be changed through
// its own object.
int32_t TRVBitmap::GetWidth() {
  SyncFromTBitmap();
  return width_;
}
int32_t TRVBitmap::GetHeight() {
  SyncFromTBitmap();
  return height_;
}
int32_t TRVBitmap::GetBitCount() {
  SyncFromTBitmap();
  return bitCount_;
}
int32_t TRVBitmap::GetChannelCount() {
  SyncFromTBitmap();
  return channelCount_;
}
TRVPixelFormat TRVBitmap::GetPixelFormat() {
  SyncFromTBitmap();
  return pixelFormat_;
}
int32_t TRVBitmap::GetRowLen() {
  SyncFromTBitmap();
  return rowLen_;
}

// Reads the fields as they are, without a resync.
bool TRVBitmap::IsEmpty() const { return width_ == 0 || height_ == 0 || rowLen_ == 0 || bitCount_ == 0; }

// ChannelOffsetSet records whether any of the four offsets is non-zero.
void TRVBitmap::SetChannelOffset(int32_t index, int32_t value) {
  if (index < 0 || index > 3) return;
  ChannelOffset[index] = value;
  ChannelOffsetSet = ChannelOffset[0] || ChannelOffset[1] || ChannelOffset[2] || ChannelOffset[3];
}

void TRVBitmap::CopyRowsFrom(TRVBitmap& source) {
  // The source is set to access mode 1 and this picture to mode 2 for the copy, and both are
  // restored on return.
  RowAccessScope readOnly(source, 1), writeOnly(*this, 2);
  int32_t rows = std::min(height_, source.height_);
  // A handler that reads a picture an operation holds (saving an undo entry of it) copies it row by
  // row: the copy of the whole file would unmap the rows the operation has mapped, and miss what it
  // wrote into them.
  if (location_ == rvInTempFile && source.location_ == rvInTempFile && rowLen_ == source.rowLen_ &&
      height_ == source.height_ && !source.ReadFromHandler()) {
    source.ReleaseFileRows();
    ReleaseFileRows();
    source.fileBuffer_->CopyTo(*fileBuffer_, 0, ImageSize());
    return;
  }
  // Copies the shorter row length over the smaller height, so rows 0 to min-1 keep their left
  // part.
  size_t n = static_cast<size_t>(std::min(rowLen_, source.rowLen_));
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* d = GetScanLine(y);
    std::memcpy(d, source.GetScanLine(y), n);
  }
  // Rows mapped from temp files are let go of at the end.
  ReleaseFileRows();
  source.ReleaseFileRows();
}

void TRVBitmap::ChangeSize(int32_t width, int32_t height) {
  // The same size returns before any hold check.
  if (width == GetWidth() && height == GetHeight()) return;
  RefuseWhileHeld();
  RefusePlatformChange();
  if (alpha_) alpha_->ChangeSize(width, height);
  if (location_ != rvTBitmap) {
    // A picture of a format gets rows as soon as both sides are above 0, also when it had none
    // (one side was 0): a size without rows would hand out no scan lines.
    if (pixelFormat_ != rvNone && width > 0 && height > 0) {
      // The old storage moves into tmp, fresh storage of the new size is made and the overlap is
      // copied back.
      TRVBitmap tmp;
      MoveTo(tmp);
      if (Allocate(width, height, tmp.pixelFormat_)) {
        if (!tmp.IsEmpty()) CopyRowsFrom(tmp);
        // The palette survives: it is copied into the new one, or taken whole when the new picture
        // has none.
        size_t n = std::min(palette_.size(), tmp.palette_.size());
        std::copy_n(tmp.palette_.begin(), n, palette_.begin());
        if (palette_.empty() && !tmp.palette_.empty()) palette_ = tmp.palette_;
        alpha_ = std::move(tmp.alpha_);
        Full = false;
      }
    } else {
      width_ = width;
      height_ = height;
      RecomputeGeometry();
    }
    return;
  }
  try {
    // At the platform location the size is set in place, with negatives clamped to 0, and the size
    // actually set is read back.
    PlatformSetSize(std::max(width, 0), std::max(height, 0));
  } catch (...) {
  }
  if (tbitmap_) {
    width_ = tbitmap_->Width();
    height_ = tbitmap_->Height();
  }
  RecomputeGeometry();
  BuildRowTable();
  Full = false;
}

void TRVBitmap::SetWidth(int32_t value) { ChangeSize(value, GetHeight()); }
void TRVBitmap::SetHeight(int32_t value) { ChangeSize(GetWidth(), value); }

void TRVBitmap::SetRowAlignment(int32_t bits) {
  // Only positive multiples of 8 bits are taken, and the current value does nothing.
  if (bits <= 0 || bits % 8 != 0 || bits == rowAlignment_) return;
  RefuseWhileHeld();
  NeedsAllocation = true;
  // An empty picture or a platform one only records the value; platform rows stay 32-bit aligned.
  if (IsEmpty() || location_ == rvTBitmap) {
    rowAlignment_ = bits;  // applied when the rows are next laid out in memory or a file
    return;
  }
  // Otherwise the rows are rebuilt with the new alignment through tmp.
  TRVBitmap tmp;
  MoveTo(tmp);
  rowAlignment_ = bits;
  if (!Allocate(tmp.width_, tmp.height_, tmp.pixelFormat_)) return;
  CopyRowsFrom(tmp);
  if (!tmp.palette_.empty()) palette_ = tmp.palette_;
  alpha_ = std::move(tmp.alpha_);
  Full = tmp.Full;
}

// ---------------------------------------------------------------- rows

uint8_t* TRVBitmap::GetScanLine(int32_t row) {
  // The unsigned compare rejects negative rows and rows at or past the height in one test.
  if (static_cast<uint32_t>(row) >= static_cast<uint32_t>(height_)) return nullptr;
  switch (location_) {
    case rvInMemory:
      // The block keeps rows bottom-up, so with height 10 row 0 sits at 9 × rowLen and row 9 at
      // offset 0. Chunks keep rows top-down, with row r in chunk r / rowsPerChunk_.
      if (alignedBlock_) return alignedBlock_ + static_cast<int64_t>(rowLen_) * (height_ - row - 1);
      if (chunks_.empty()) return nullptr;
      return static_cast<uint8_t*>(chunks_[static_cast<size_t>(row / rowsPerChunk_)]) +
             static_cast<int64_t>(row % rowsPerChunk_) * rowLen_;
    case rvInTempFile: {
      if (!fileBuffer_->IsAllocated()) return nullptr;
      // Outside a handler one file row is mapped at a time, and the previous one is unmapped
      // first, so the pointer from the last call stops being valid.
      if (ReadFromHandler()) return VisitRow(row);
      DropVisitorRow();
      if (currentFileRow_) {
        uint8_t* old = currentFileRow_;
        currentFileRow_ = nullptr;
        fileBuffer_->UnmapBlock(old);
      }
      currentFileRow_ = fileBuffer_->MapBlock(RowAccess, static_cast<int64_t>(row) * rowLen_, rowLen_);
      currentFileRowIndex_ = row;
      return currentFileRow_;
    }
    case rvTBitmap:
      return static_cast<size_t>(row) < rowTable_.size() ? rowTable_[static_cast<size_t>(row)] : nullptr;
  }
  return nullptr;
}

uint8_t* TRVBitmap::VisitRow(int32_t row) {
  // The rows the operation has mapped stay as they are: the row asked for is one of them, or it is
  // mapped apart, and written back before the operation maps a row again (so that neither side
  // writes over what the other wrote).
  if (currentFileRow_ && currentFileRowIndex_ == row) return currentFileRow_;
  // A row the operation has locked is handed out as it is mapped.
  for (const auto& locked : lockedRows_)
    if (locked.second == row) return locked.first;
  DropVisitorRow();
  visitorRow_ = fileBuffer_->MapBlock(RowAccess, static_cast<int64_t>(row) * rowLen_, rowLen_);
  return visitorRow_;
}

void TRVBitmap::DropVisitorRow() {
  if (uint8_t* v = std::exchange(visitorRow_, nullptr)) fileBuffer_->UnmapBlock(v);
}

// Works like GetScanLine, but the mapping stays until ReleaseLockedRow or ReleaseFileRows, so
// several file rows can be used at once.
uint8_t* TRVBitmap::GetLockedRow(int32_t row) {
  if (location_ != rvInTempFile) return GetScanLine(row);
  if (static_cast<uint32_t>(row) >= static_cast<uint32_t>(height_) || !fileBuffer_->IsAllocated()) return nullptr;
  if (ReadFromHandler()) return VisitRow(row);
  DropVisitorRow();
  if (currentFileRow_) {
    uint8_t* old = currentFileRow_;
    currentFileRow_ = nullptr;
    fileBuffer_->UnmapBlock(old);
  }
  uint8_t* p = fileBuffer_->MapBlock(RowAccess, static_cast<int64_t>(row) * rowLen_, rowLen_);
  lockedRows_.emplace_back(p, row);
  return p;
}

void TRVBitmap::ReleaseLockedRow(int32_t row) {
  if (location_ != rvInTempFile) return;
  // Searches from the end, so the latest lock of that row goes first.
  for (size_t i = lockedRows_.size(); i-- > 0;) {
    if (lockedRows_[i].second == row) {
      uint8_t* p = lockedRows_[i].first;
      lockedRows_.erase(lockedRows_.begin() + static_cast<std::ptrdiff_t>(i));
      fileBuffer_->UnmapBlock(p);
      return;
    }
  }
}

void TRVBitmap::ReleaseFileRows() {
  if (location_ == rvInTempFile && fileBuffer_->IsAllocated()) {
    DropVisitorRow();
    // A handler's release lets go of its own row only: the operation's stay mapped.
    if (ReadFromHandler()) return;
  }
  // Every mapped block is unmapped even when one write-back fails, and a single EWriteError
  // follows.
  std::vector<uint8_t*> blocks;
  if (currentFileRow_) blocks.push_back(currentFileRow_);
  for (size_t i = lockedRows_.size(); i-- > 0;) blocks.push_back(lockedRows_[i].first);
  currentFileRow_ = nullptr;
  lockedRows_.clear();
  bool failed = false;
  for (uint8_t* b : blocks) {
    try {
      fileBuffer_->UnmapBlock(b);
    } catch (const EWriteError&) {
      failed = true;
    }
  }
  if (failed) throw EWriteError("Stream write error");
}

// ---------------------------------------------------------------- location

void TRVBitmap::ConvertForPlatformBitmap() {
  if (IsEmpty() || PlatformHolds(pixelFormat_)) return;
  ConvertToPixelFormat(pixelFormat_ == rv16g ? rv8g : rv24RGB);
}

void TRVBitmap::SetLocation(TRVLocation value) {
  // Values past rvTBitmap are ignored.
  if (value == location_ || value > rvTBitmap) return;
  RefuseWhileHeld();
  if (!tbitmapBorrowed_) RefusePlatformChange();
  // For an empty picture only the place is recorded, and the next Allocate applies it.
  if (IsEmpty()) {
    location_ = value;
    NeedsAllocation = true;
    return;
  }
  // Converts first, so the platform bitmap gets a format it holds.
  if (value == rvTBitmap) ConvertForPlatformBitmap();
  // Memory and temporary file are chosen by size: a move that would land where the image
  // already is keeps its storage.
  if (value != rvTBitmap && location_ != rvTBitmap && ChooseLocation(value, ImageSize()) == location_) return;
  NeedsAllocation = true;
  TRVBitmap tmp;
  MoveTo(tmp);
  location_ = value;
  if (!Allocate(tmp.width_, tmp.height_, tmp.pixelFormat_)) return;
  // Allocate can choose the old place by size; then the old storage is put back as it was.
  if (location_ == tmp.location_) {
    tmp.MoveTo(*this);
    return;
  }
  CopyRowsFrom(tmp);
  if (!tmp.palette_.empty()) {
    if (palette_.empty()) palette_ = tmp.palette_;
    else std::copy_n(tmp.palette_.begin(), std::min(palette_.size(), tmp.palette_.size()), palette_.begin());
  }
  UpdateTBitmapPalette();
  alpha_ = std::move(tmp.alpha_);
  isAlphaChannel_ = tmp.isAlphaChannel_;
}

platform::TBitmap* TRVBitmap::BitmapView() {
  SetLocation(rvTBitmap);
  // An empty picture at the platform location still gets its bitmap object, so a pointer can be
  // handed out.
  if (location_ == rvTBitmap && !tbitmap_) PlatformSetSize(0, 0);
  ResetCanvasTransform();
  return PlatformBitmap() ? tbitmap_->Bitmap() : nullptr;
}

platform::TCanvas* TRVBitmap::GetCanvas() {
  if (location_ != rvTBitmap) SetLocation(rvTBitmap);
  if (location_ == rvTBitmap && !tbitmap_) PlatformSetSize(0, 0);
  ResetCanvasTransform();
  return PlatformBitmap() ? tbitmap_->Canvas() : nullptr;
}

void TRVBitmap::EncapsulateTBitmap(platform::TBitmap* bitmap, bool freeFirst) {
  if (freeFirst) FreeImage(true);
  if (!bitmap) return;
  if (PlatformBitmap() && tbitmap_->Bitmap() == bitmap) {
    // The bitmap held already: only what changed on it is picked up.
    EncapsulatePlatformBitmap(nullptr, false, false);
    return;
  }
  RefuseWhileHeld();
  // Wrapped as not owned, so this image treats the caller's bitmap as borrowed.
  EncapsulatePlatformBitmap(WrapPlatformBitmap(bitmap), false, false);
}

namespace {
TRVPixelFormat FormatOfPlatform(TRVPlatformBitmap& b, bool alphaChannel) {
  switch (b.PixelFormat()) {
    case pf1bit: return rv1g;
    // An 8-bit bitmap is grey for an alpha channel or a grey palette, and palette-indexed
    // otherwise.
    case pf8bit: return alphaChannel || IsTBitmapGrayPalette(b) ? rv8g : rv8p;
    case pf32bit: return rv32RGB;
    default: return rv24RGB;
  }
}
}  // namespace

void TRVBitmap::EncapsulatePlatformBitmap(std::unique_ptr<TRVPlatformBitmap> bitmap, bool freeFirst, bool owned) {
  if (freeFirst || bitmap) RefuseWhileHeld();
  if (freeFirst) FreeImage(true);
  if (!bitmap) {
    // Already the held bitmap: only pick up what changed.
    if (tbitmap_ && location_ == rvTBitmap) SyncFromTBitmap();
    return;
  }
  if (!freeFirst) {
    // The pixels now come from the caller's bitmap; the old storage goes, the alpha stays.
    auto keep = std::move(alpha_);
    FreeImage(false);
    alpha_ = std::move(keep);
  }
  // The image's own platform bitmap, made before, goes: the caller's takes its place.
  AdoptPlatform(std::move(bitmap));
  // With `owned` false the bitmap counts as borrowed, and ReleaseStorage then only drops the
  // wrapper.
  tbitmapBorrowed_ = !owned;
  location_ = rvTBitmap;
  width_ = tbitmap_->Width();
  height_ = tbitmap_->Height();
  pixelFormat_ = FormatOfPlatform(*tbitmap_, isAlphaChannel_);
  RecomputeGeometry();
  BuildRowTable();
  if (pixelFormat_ == rv8p) {
    palette_.assign(256, TRGB{});
    // At most 256 colours are read, and any entries left over stay zeroed.
    tbitmap_->GetColorTable(palette_.data(), std::min(256, tbitmap_->ColorTableSize()));
  }
  NeedsAllocation = false;
}

void TRVBitmap::BuildRowTable() {
  rowTable_.clear();
  if (location_ != rvTBitmap || !tbitmap_) return;
  int32_t h = std::max(tbitmap_->Height(), 0);
  rowTable_.resize(static_cast<size_t>(h));
  for (int32_t r = 0; r < h; ++r) rowTable_[static_cast<size_t>(r)] = tbitmap_->ScanLine(r);
}

void TRVBitmap::SyncFromTBitmap() {
  if (location_ != rvTBitmap || !tbitmap_) return;
  TRVPixelFormat f = FormatOfPlatform(*tbitmap_, isAlphaChannel_);
  int32_t w = tbitmap_->Width(), h = tbitmap_->Height();
  if (w != width_ || h != height_ || f != pixelFormat_) {
    width_ = w;
    height_ = h;
    pixelFormat_ = f;
    RecomputeGeometry();
    // The alpha channel follows as it follows the picture's own change of size, keeping its top-left
    // part (made anew it would hold whatever its memory held).
    if (alpha_ && (alpha_->width_ != w || alpha_->height_ != h)) alpha_->ChangeSize(w, h);
    BuildRowTable();
  }
  // Even without a size change the memory can move, so a different first scan line rebuilds the
  // table.
  if (h > 0 && (rowTable_.empty() || rowTable_[0] != tbitmap_->ScanLine(0))) BuildRowTable();
  if (f == rv8p) {
    palette_.resize(256);
    tbitmap_->GetColorTable(palette_.data(), std::min(256, tbitmap_->ColorTableSize()));
  }
}

void TRVBitmap::UpdateTBitmapPalette() {
  if (location_ != rvTBitmap || !tbitmap_ || palette_.empty()) return;
  // Only as many colours as both palettes hold are written.
  int32_t n = std::min(static_cast<int32_t>(palette_.size()), tbitmap_->ColorTableSize());
  if (n > 0) tbitmap_->SetColorTable(palette_.data(), n);
}

void TRVBitmap::ResetCanvasTransform() {
  if (tbitmap_) tbitmap_->ResetCanvasTransform();
}

// ---------------------------------------------------------------- alpha channel

TRVBitmap* TRVBitmap::AlphaBitmap() {
  if (alpha_) return alpha_.get();
  // An alpha channel has no alpha of its own.
  if (isAlphaChannel_) return nullptr;
  // A channel made where there was none changes what the picture is.
  RefuseWhileHeld();
  // Made at the picture's size and fully opaque.
  alpha_ = CreateAlpha(GetWidth(), GetHeight(), location_);
  return alpha_.get();
}

void TRVBitmap::RemoveAlphaBitmap(bool blend, TColor background) {
  if (isAlphaChannel_ || !alpha_) return;
  RefuseWhileHeld();
  // Blending applies only to 24-bit pictures and moves each byte toward the background by the
  // alpha. A = a × 1024 and >> 18 divides by 2^18, so the factor is a / 256. Pixel 200, background
  // 0 and a = 128 give 200 × 131072 >> 18 = 100, while a = 255 gives 199.
  if (blend && GetPixelFormat() == rv24RGB && !alpha_->IsEmpty()) {
    TRGB bg = ColorToTRGB(background);
    int32_t rows = std::min(height_, alpha_->height_), cols = std::min(width_, alpha_->width_);
    RowAccessScope alphaRead(*alpha_, 1);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* a = alpha_->GetScanLine(y);
      uint8_t* p = GetScanLine(y);
      for (int32_t x = 0; x < cols; ++x, p += 3) {
        int32_t A = a[x] * 1024;
        // Pixel bytes are in blue, green, red order.
        p[0] = static_cast<uint8_t>(bg.b + (((p[0] - bg.b) * A) >> 18));
        p[1] = static_cast<uint8_t>(bg.g + (((p[1] - bg.g) * A) >> 18));
        p[2] = static_cast<uint8_t>(bg.r + (((p[2] - bg.r) * A) >> 18));
      }
    }
    ReleaseFileRows();
    alpha_->ReleaseFileRows();
  }
  alpha_.reset();
}

std::unique_ptr<TRVBitmap> TRVBitmap::ReplaceAlphaBitmap(std::unique_ptr<TRVBitmap> alpha) {
  RefuseWhileHeld();
  // alpha_.release() clears the old channel's back pointer before it is returned.
  std::unique_ptr<TRVBitmap> old = alpha_.release();
  alpha_ = std::move(alpha);
  if (alpha_) alpha_->isAlphaChannel_ = true;
  return old;
}

// ---------------------------------------------------------------- copying

void TRVBitmap::Assign(TRVBaseBitmap* source) {
  RefuseWhileHeld();
  NeedsAllocation = true;
  // Only TRVBitmap sources are copied. Anything else, or the picture itself, only marks the
  // picture for reallocation after the hold check.
  auto* src = dynamic_cast<TRVBitmap*>(source);
  if (!src || src == this) return;
  AssignFrom(*src, true);
}

void TRVBitmap::AssignFrom(TRVBitmap& source, bool withAlpha) {
  RefuseWhileHeld();
  RefusePlatformChange();
  NeedsAllocation = true;
  TRVBitmap* src = &source;
  TRVBitmap* s = src;
  std::unique_ptr<TRVBitmap> converted;
  // At the platform location the bitmap object is kept and resized in place rather than replaced.
  if (location_ == rvTBitmap) {
    if (src->IsEmpty()) return;
    src->SyncFromTBitmap();
    if (!PlatformHolds(src->pixelFormat_)) {
      // Rows of another length never go into the platform bitmap: convert a copy first.
      converted = std::make_unique<TRVBitmap>();
      converted->Assign(src);
      converted->ConvertToPixelFormat(src->pixelFormat_ == rv16g ? rv8g : rv24RGB);
      if (converted->IsEmpty()) return;
      s = converted.get();
    }
    // The alpha is held apart while the platform bitmap is resized and put back afterwards, also
    // on failure.
    auto keepAlpha = std::move(alpha_);
    currentFileRow_ = nullptr;
    width_ = s->width_;
    height_ = s->height_;
    pixelFormat_ = s->pixelFormat_;
    if (withAlpha) rowAlignment_ = s->rowAlignment_;
    try {
      PlatformSetSize(1, 1);
      PlatformSetFormat(PlatformFormatOf(pixelFormat_));
      PlatformSetSize(width_, height_);
      if (pixelFormat_ == rv8g) SetTBitmapGrayPalette(*tbitmap_);
    } catch (...) {
      alpha_ = std::move(keepAlpha);
      width_ = height_ = bitCount_ = channelCount_ = rowLen_ = 0;
      rowTable_.clear();
      return;
    }
    alpha_ = std::move(keepAlpha);
    RecomputeGeometry();
    BuildRowTable();
    Full = s->Full;
  } else {
    // Elsewhere the storage is freed and allocated anew; the old alpha comes back only when the
    // source's alpha is not wanted.
    auto keepAlpha = std::move(alpha_);
    FreeImage(true);
    if (!withAlpha) alpha_ = std::move(keepAlpha);
    width_ = s->GetWidth();
    height_ = s->GetHeight();
    pixelFormat_ = s->GetPixelFormat();
    if (withAlpha) rowAlignment_ = s->rowAlignment_;
    if (!AllocateStorage()) return;
  }
  CopyRowsFrom(*s);
  // An alpha channel never gets an alpha of its own. Otherwise the source's alpha is copied in, or
  // this picture's alpha is removed.
  if (withAlpha && !isAlphaChannel_) {
    if (s->alpha_) AlphaBitmap()->Assign(s->alpha_.get());
    else RemoveAlphaBitmap(false, 0);
  }
  // The palette is copied after the storage exists, so it reaches the platform bitmap too.
  s->CopyPaletteTo(this);
  if (withAlpha) BWConversion = s->BWConversion;
}

void TRVBitmap::Assign(platform::TBitmap* source) {
  RefuseWhileHeld();
  NeedsAllocation = true;
  CopyFromTBitmap(source);
}

void TRVBitmap::AssignImage(TRVBitmap& source) {
  // Copies pixels and palette but keeps this picture's alpha, alignment and BWConversion.
  if (&source == this || source.IsEmpty()) return;
  AssignFrom(source, false);
  Full = false;
}

void TRVBitmap::MoveTo(TRVBitmap& dest) {
  if (&dest == this) return;
  RefuseWhileHeld();
  dest.RefuseWhileHeld();
  if (!tbitmapBorrowed_) RefusePlatformChange();
  if (location_ == rvInTempFile && fileBuffer_->IsAllocated()) DropVisitorRow();
  const bool platform = location_ == rvTBitmap && tbitmap_;
  const bool destOwns = dest.tbitmap_ && !dest.tbitmapBorrowed_;
  if ((platform && (!tbitmapBorrowed_ || destOwns)) || (destOwns && dest.location_ == rvTBitmap)) {
    // A platform bitmap object stays with the image that made it (see BitmapView), and an image
    // kept in one stays there: the picture is copied into `dest`'s own, at the platform location,
    // and this image's storage let go.
    dest.FreeImage(true);
    dest.location_ = rvTBitmap;
    dest.NeedsAllocation = true;
    dest.AssignFrom(*this, true);
    dest.Full = Full;
    dest.Allocator = Allocator;
    dest.NeedsAllocation = NeedsAllocation;
    // The source ends empty, with no format and a reallocation pending.
    ReleaseStorage(true);
    pixelFormat_ = rvNone;
    NeedsAllocation = true;
    return;
  }
  // Otherwise the storage changes hands field by field with no pixel copy, and this image is then
  // reset to empty with a fresh file buffer.
  dest.FreeImage(true);
  dest.width_ = width_;
  dest.height_ = height_;
  dest.bitCount_ = bitCount_;
  dest.channelCount_ = channelCount_;
  dest.rowLen_ = rowLen_;
  dest.pixelFormat_ = pixelFormat_;
  // The mapped row goes with the file buffer it was mapped from.
  dest.currentFileRow_ = currentFileRow_;
  dest.currentFileRowIndex_ = currentFileRowIndex_;
  dest.palette_ = std::move(palette_);
  dest.alpha_ = std::move(alpha_);
  dest.isAlphaChannel_ = isAlphaChannel_;
  dest.alignedBlock_ = alignedBlock_;
  dest.rawBlock_ = rawBlock_;
  dest.blockAllocator_ = blockAllocator_;
  // A borrowed platform bitmap goes with the picture; an object this image made stays with it.
  if (platform) dest.AdoptPlatform(std::move(tbitmap_));
  dest.rowTable_ = std::move(rowTable_);
  dest.location_ = location_;
  dest.Full = Full;
  dest.tbitmapBorrowed_ = tbitmapBorrowed_;
  dest.chunks_ = std::move(chunks_);
  dest.rowsPerChunk_ = rowsPerChunk_;
  dest.BWConversion = BWConversion;
  dest.rowAlignment_ = rowAlignment_;
  dest.Allocator = Allocator;
  dest.fileBuffer_ = std::move(fileBuffer_);
  dest.lockedRows_ = std::move(lockedRows_);
  dest.NeedsAllocation = NeedsAllocation;

  fileBuffer_ = std::make_unique<TRVFileBuffer>();
  lockedRows_.clear();
  currentFileRow_ = nullptr;
  palette_.clear();
  alpha_.reset();
  alignedBlock_ = nullptr;
  rawBlock_ = nullptr;
  rowTable_.clear();
  chunks_.clear();
  rowsPerChunk_ = 0;
  width_ = height_ = bitCount_ = channelCount_ = rowLen_ = 0;
  pixelFormat_ = rvNone;
  Full = false;
  tbitmapBorrowed_ = false;
  NeedsAllocation = true;
}

// Returns true when the source's storage was taken over, and false when its pixels were copied and
// the source freed.
bool TRVBitmap::TakeImage(TRVBitmap& source) {
  if (&source == this) return false;
  RefuseWhileHeld();
  source.RefuseWhileHeld();
  if (TakePlatformStorage(source)) return true;
  // The storage itself moves only when neither picture is an alpha channel or at the platform
  // location, and the source owns its storage. The source's size must also be stored where this
  // picture keeps its own.
  const bool movable = !isAlphaChannel_ && !source.isAlphaChannel_ && location_ != rvTBitmap &&
                       source.location_ != rvTBitmap && !source.tbitmapBorrowed_ &&
                       ChooseLocation(location_, source.ImageSize()) == source.location_;
  if (!movable) {
    Assign(&source);
    source.FreeImage(true);
    return false;
  }
  const uint8_t allocator = Allocator;
  // MoveTo leaves PaletteColorCount alone, so it is set beforehand.
  PaletteColorCount = source.palette_.empty() ? 256 : source.PaletteColorCount;  // as the palette's copy sets it
  source.MoveTo(*this);
  // This picture's allocator choice survives the move.
  Allocator = allocator;
  NeedsAllocation = true;
  return true;
}

// Applies only when both pictures are at the platform location and the source owns its bitmap.
// This image's object, which may already have been handed out, then takes the source's storage.
bool TRVBitmap::TakePlatformStorage(TRVBitmap& source) {
  if (isAlphaChannel_ || source.isAlphaChannel_ || location_ != rvTBitmap || source.location_ != rvTBitmap ||
      !source.tbitmap_ || source.tbitmapBorrowed_)
    return false;
  source.SyncFromTBitmap();
  if (source.IsEmpty()) return false;
  // An image placed at the platform location with no pixels yet makes its bitmap object now.
  OwnPlatform();
  RefusePlatformChange();
  source.RefusePlatformChange();
  {
    // Both change levels are raised, so neither guard refuses the transfer or resyncs from it.
    const TRVDepthLevel own(ownChange_), sourceOwn(source.ownChange_);
    if (!tbitmap_->TakeStorage(*source.tbitmap_)) return false;
  }
  // What Assign(&source) gives: the source's size, format, rows, palette, alpha channel and what
  // the picture tells of itself; the bitmap object (the one handed out) stays this image's.
  width_ = source.width_;
  height_ = source.height_;
  pixelFormat_ = source.pixelFormat_;
  rowAlignment_ = source.rowAlignment_;
  RecomputeGeometry();
  BuildRowTable();
  PaletteColorCount = source.palette_.empty() ? 256 : source.PaletteColorCount;
  palette_ = std::move(source.palette_);
  UpdateTBitmapPalette();
  alpha_ = std::move(source.alpha_);
  Full = source.Full;
  BWConversion = source.BWConversion;
  NeedsAllocation = true;
  // The source ends empty and without a format.
  source.ReleaseStorage(true);
  source.pixelFormat_ = rvNone;
  source.NeedsAllocation = true;
  return true;
}

// ---------------------------------------------------------------- pictures built apart

void TRVPictureDraft::StoreLike(TRVBitmap& work, TRVBitmap& like) {
  // On an empty image SetLocation only chooses the place: the work finds its picture where the
  // target keeps its own, as if it worked on that one.
  work.SetLocation(like.GetLocation());
  work.MemoryThreshold = like.MemoryThreshold;
  work.Allocator = like.Allocator;
  work.BWConversion = like.BWConversion;
  work.SetRowAlignment(like.GetRowAlignment());
  work.RowAccess = like.RowAccess;
}

// Builds a picture apart, stored like the target, and optionally starting as a copy of it; Commit
// hands the result over.
TRVPictureDraft::TRVPictureDraft(TRVBitmap& target, TStart start) : target_(target) {
  StoreLike(picture_, target);
  if (start != kCopy || target.IsEmpty()) return;
  picture_.Assign(&target);
  // A copy of another size means Assign could not allocate, which is reported as bad_alloc.
  if (picture_.GetWidth() != target.GetWidth() || picture_.GetHeight() != target.GetHeight())
    throw std::bad_alloc();
  // A copy carries what the picture tells of itself, which Assign leaves as the copy's.
  picture_.Full = target.Full;
  picture_.PaletteColorCount = target.PaletteColorCount;
  picture_.DisplayMin = target.DisplayMin;
  picture_.DisplayMax = target.DisplayMax;
}

void TRVPictureDraft::Commit() {
  if (committed_) return;
  // TakeImage moves the draft's storage when it can and copies it otherwise; Commit acts only
  // once.
  target_.TakeImage(picture_);
  committed_ = true;
}

void TRVBitmap::CopyPaletteTo(TRVBaseBitmap* dest) {
  auto* d = dynamic_cast<TRVBitmap*>(dest);
  if (!d || d == this) return;
  // The count goes back to 256 when this picture has no palette.
  d->palette_.clear();
  d->PaletteColorCount = 256;
  if (!palette_.empty()) {
    d->palette_ = palette_;
    d->PaletteColorCount = PaletteColorCount;
    d->UpdateTBitmapPalette();
  }
}

TRGB TRVBitmap::GetPalette(int32_t index) {
  // An index out of range reads as a zeroed colour.
  if (index < 0 || static_cast<size_t>(index) >= palette_.size()) return TRGB{};
  return palette_[static_cast<size_t>(index)];
}

void TRVBitmap::SetPalette(int32_t index, const TRGB& value) {
  // An index out of range writes nothing, and the platform palette is refreshed either way.
  if (index >= 0 && static_cast<size_t>(index) < palette_.size()) palette_[static_cast<size_t>(index)] = value;
  UpdateTBitmapPalette();
}

}  // namespace rv
