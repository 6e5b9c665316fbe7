#pragma once
// TRVBitmap: the image buffer of the image library. A rectangle of pixels in one of eleven
// pixel formats, an optional palette, an optional 8-bit alpha channel (itself a TRVBitmap)
// and display attributes. The pixels live in memory (one 64-byte aligned block, or chunks),
// in a temporary file of which only the rows in use are in memory, or in a platform bitmap
// that the drawing layer can paint into. Row 0 is always the top row.
//
// A TRVBitmap is used by one thread at a time; at the temporary-file location even reading a
// row changes its state, and a row address from GetScanLine is valid only until the next
// GetScanLine on the same image (GetLockedRow keeps rows mapped). A handler that reads rows of a
// picture an operation holds never unmaps the rows the operation has mapped: it is given the
// operation's row when it asks for that one, else the row mapped apart, which is written back
// before the operation maps a row again.
//
// A picture that an operation reads or writes is held (TRVPictureHold) while the operation runs
// its handlers: its storage, and its alpha channel's, cannot be reallocated, assigned, moved,
// converted or cleared then, from the handler or from anything the handler calls (a pointer any
// call handed out reaches the same picture), nor from another thread. Such a change is refused
// before anything changes: it throws ERVPictureHeld with the rule's text (kPictureHoldRule),
// which, when the handler lets it pass, fails the operation that runs the handler (the handler
// type contains it, common/Handler.h). The operation itself, at the depth that holds the picture,
// goes on changing it as it must. Writing pixels into the storage there is is not a change of the
// storage. The view, the I/O and the processing components hold the pictures they work on whenever
// they open an operation (EnterOperation), which they do around every handler they run.
//
// An operation that makes a picture (a load, a resample into a caller's destination) builds it in
// a picture of its own, which no handler and no other call reaches, and puts it in place with
// TakeImage when it was made whole: its handlers see the picture as it was, and a work that fails
// leaves it whole. The platform bitmap behind a picture (BitmapView) is the picture: its own calls
// that move its memory are the picture's changes, held as they are.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVPlatformBitmap.h"
#include "rastova/core/render/RVRenderTypes.h"

namespace rv {

class TRVFileBuffer;
class TRVMask;
class TRVDibbitmap;
enum TResampleFilter : uint8_t;

class TRVBitmap;

// Why a change of a picture's storage was refused: the text ERVPictureHeld carries.
inline constexpr const char* kPictureHoldRule =
    "a picture that an operation of the image library reads or writes must not be reallocated, "
    "assigned or cleared while the operation runs (a handler defers such a change with a queued call)";

class ERVPictureHeld : public common::Exception {
 public:
  ERVPictureHeld() : common::Exception(kPictureHoldRule) {}
};

// Holds a picture's storage (see the top of this file) for as long as it lives, from the thread it
// was made on and the handlers running there then (common::RunningHandlers): a handler run later
// from there may not change it. Nothing with no picture.
class TRVPictureHold {
 public:
  explicit TRVPictureHold(TRVBitmap* picture);
  ~TRVPictureHold();
  TRVPictureHold(TRVPictureHold&& other) noexcept : picture_(std::exchange(other.picture_, nullptr)) {}
  TRVPictureHold(const TRVPictureHold&) = delete;
  TRVPictureHold& operator=(const TRVPictureHold&) = delete;
  TRVPictureHold& operator=(TRVPictureHold&&) = delete;

 private:
  TRVBitmap* picture_;
};

// The interface of every full image container of the library.
class TRVBaseBitmap {
 public:
  virtual ~TRVBaseBitmap() = default;
  // Bit 0: rows are read from the file when mapped; bit 1: written back when released.
  uint8_t RowAccess = 3;

  virtual uint8_t* GetScanLine(int32_t row) = 0;
  virtual int32_t GetBitCount() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetWidth() = 0;
  virtual TRVPixelFormat GetPixelFormat() = 0;
  virtual int32_t GetRowLen() = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual TRGB GetPalette(int32_t index) = 0;
  virtual void SetPalette(int32_t index, const TRGB& value) = 0;
  virtual int32_t GetPaletteLength() = 0;
  virtual bool Allocate(int32_t width, int32_t height, TRVPixelFormat format) = 0;
  virtual void Assign(TRVBaseBitmap* source) = 0;
  virtual void CopyPaletteTo(TRVBaseBitmap* dest) = 0;
};

// What a picture tells the works that watch it (TRVPictureWatch): that it lives, and how many
// times its storage changed. Kept apart from the picture, so that a watch outlives it.
struct TRVPictureLife {
  std::atomic<bool> Alive{true};
  std::atomic<uint64_t> Changes{0};
};

class TRVBitmap : public TRVBaseBitmap {
 public:
  TRVBitmap();
  // CreateSized: an image of that size and format (empty when the allocation fails).
  TRVBitmap(int32_t width, int32_t height, TRVPixelFormat format);
  // The constructor of alpha channels: rv8g, filled with 255 and Full; rvTBitmap becomes rvInMemory.
  static std::unique_ptr<TRVBitmap> CreateAlpha(int32_t width, int32_t height, TRVLocation location);
  ~TRVBitmap() override;
  TRVBitmap(const TRVBitmap&) = delete;
  TRVBitmap& operator=(const TRVBitmap&) = delete;

  // ---- geometry and storage
  // Reallocates unless size and format are unchanged (and no reallocation is pending). Never
  // raises: false leaves the image empty. The new pixels are not initialised.
  bool Allocate(int32_t width, int32_t height, TRVPixelFormat format) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetBitCount() override;
  int32_t GetChannelCount();
  TRVPixelFormat GetPixelFormat() override;
  int32_t GetRowLen() override;
  bool IsEmpty() const;
  void FreeImage(bool freeAlpha);
  // Change one dimension keeping the top-left pixels and the palette; the alpha channel follows.
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  // Row alignment in bits (a positive multiple of 8); stored at every location and applied
  // to the rows wherever the storage allows it (platform bitmaps keep 32-bit rows).
  void SetRowAlignment(int32_t bits);
  int32_t GetRowAlignment() const { return rowAlignment_; }
  TRVLocation GetLocation() const { return location_; }
  // 64-bit size of the pixel storage (RowLen x Height).
  int64_t ImageSize() const { return static_cast<int64_t>(rowLen_) * height_; }

  // ---- rows
  uint8_t* GetScanLine(int32_t row) override;
  // As GetScanLine, but at the temporary-file location the row stays valid until released.
  uint8_t* GetLockedRow(int32_t row);
  void ReleaseLockedRow(int32_t row);
  // Writes back and unmaps the current file row and every locked row.
  void ReleaseFileRows();

  // ---- location
  // Moves the pixels, palette and alpha channel to another location. A format the platform
  // bitmap cannot hold is converted first (rv16g to rv8g, the others to rv24RGB).
  void SetLocation(TRVLocation value);
  // Moves the image into a platform bitmap and returns it (nullptr with the memory stand-in).
  //
  // The platform bitmap this image makes for itself is one object for the image's life: a
  // reallocation, an assignment, a load or a clear re-points its memory and never frees the object,
  // so that a pointer BitmapView, PlatformBitmap or a view's GetBitmap handed out stays valid while
  // the image lives (it shows the image while the image is at rvTBitmap; SetLocation away from it
  // leaves it empty). Its own calls (SetSize, SetPixelFormat, Assign) are the image's changes: they
  // are refused while the image is held, as the image's are, and the image re-reads its rows
  // after them.
  platform::TBitmap* BitmapView();
  // The platform bitmap's canvas, after moving the image there.
  platform::TCanvas* GetCanvas();
  // The platform bitmap behind the rvTBitmap location (nullptr elsewhere).
  TRVPlatformBitmap* PlatformBitmap() { return location_ == rvTBitmap ? tbitmap_.get() : nullptr; }
  // Makes the image a view of the caller's bitmap, which is never freed here.
  void EncapsulateTBitmap(platform::TBitmap* bitmap, bool freeFirst);
  // The same for a platform bitmap given through the interface (borrowed unless `owned`).
  void EncapsulatePlatformBitmap(std::unique_ptr<TRVPlatformBitmap> bitmap, bool freeFirst, bool owned);
  // Picks up size and format changes made on the platform bitmap directly.
  void SyncFromTBitmap();
  void UpdateTBitmapPalette();
  void ResetCanvasTransform();

  // ---- alpha channel
  // Creates the alpha channel (all 255, Full) when missing (refused while held, see the top of
  // this file); nullptr on an alpha channel.
  TRVBitmap* AlphaBitmap();
  bool HasAlphaBitmap() const { return static_cast<bool>(alpha_); }
  // Frees the alpha channel; with `blend`, an rv24RGB image is first composed over `background`.
  void RemoveAlphaBitmap(bool blend, TColor background);
  // Makes `alpha` the alpha channel and returns the previous one to the caller.
  std::unique_ptr<TRVBitmap> ReplaceAlphaBitmap(std::unique_ptr<TRVBitmap> alpha);
  bool IsAlphaChannel() const { return isAlphaChannel_; }

  // ---- copying
  // From a TRVBitmap: size, format, pixels, palette and alpha channel. Other classes are ignored.
  void Assign(TRVBaseBitmap* source) override;
  void Assign(platform::TBitmap* source);
  // Like Assign, but keeps this image's alpha channel, BWConversion and RowAlignment; Full false.
  void AssignImage(TRVBitmap& source);
  // Hands the whole image to `dest` and leaves this object empty.
  void MoveTo(TRVBitmap& dest);
  // What Assign(&source) gives, with `source` left empty: a finished picture handed over without
  // copying its pixels. The storage itself changes hands when this image would keep the picture
  // where `source` keeps it (in memory, or in a temporary file), and when both keep it in a platform
  // bitmap, `source` in one of its own: that bitmap's memory then goes into this image's bitmap
  // object, which stays the one handed out (see BitmapView). Anything else (an alpha channel on
  // either side, a fixed bitmap, two locations) takes a copy, as Assign makes it. This image keeps
  // its own settings (allocator, memory threshold, display attributes). True when the storage
  // changed hands.
  bool TakeImage(TRVBitmap& source);
  void CopyPaletteTo(TRVBaseBitmap* dest) override;

  // ---- palette
  TRGB* GetPaletteBuffer() override { return palette_.empty() ? nullptr : palette_.data(); }
  TRGB GetPalette(int32_t index) override;
  void SetPalette(int32_t index, const TRGB& value) override;
  void SetPalette(int32_t index, uint32_t packedRGB) { SetPalette(index, UnpackRGBValue(packedRGB)); }
  int32_t GetPaletteLength() override { return static_cast<int32_t>(palette_.size()); }

  // ---- typed pixel access (no range checks)
  bool GetPixels_rv1g(int32_t x, int32_t y);
  void SetPixels_rv1g(int32_t x, int32_t y, bool value);
  uint8_t GetPixels_rv8(int32_t x, int32_t y);
  void SetPixels_rv8(int32_t x, int32_t y, uint8_t value);
  uint16_t GetPixels_rv16g(int32_t x, int32_t y);
  void SetPixels_rv16g(int32_t x, int32_t y, uint16_t value);
  TRGB GetPixels_rv24RGB(int32_t x, int32_t y);
  void SetPixels_rv24RGB(int32_t x, int32_t y, uint32_t packedRGB);
  TRGB* GetPPixels_rv24RGB(int32_t x, int32_t y);
  uint32_t GetPixels_rv32RGB(int32_t x, int32_t y);
  void SetPixels_rv32RGB(int32_t x, int32_t y, uint32_t value);
  uint32_t* GetPPixels_rv32RGB(int32_t x, int32_t y);
  float GetPixels_rv32f(int32_t x, int32_t y);
  void SetPixels_rv32f(int32_t x, int32_t y, float value);
  TCMYK GetPixels_rvCMYK(int32_t x, int32_t y);
  void SetPixels_rvCMYK(int32_t x, int32_t y, const TCMYK& value);
  TCIELab GetPixels_rvCIELab(int32_t x, int32_t y);
  void SetPixels_rvCIELab(int32_t x, int32_t y, const TCIELab& value);
  TRGB48 GetPixels_rv48RGB(int32_t x, int32_t y);
  void SetPixels_rv48RGB(int32_t x, int32_t y, const TRGB48& value);
  TRGB48* GetPPixels_rv48RGB(int32_t x, int32_t y);

  // Format-independent colour of a pixel, and its setter (packed RGB; rv8p is left alone).
  TRGB GetPixels(int32_t x, int32_t y);
  void SetPixels(int32_t x, int32_t y, uint32_t packedRGB);
  // Alpha of a pixel (the alpha channel is created, all 255, when missing).
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t value);

  // Whole image: integer formats take Trunc(value) (a TColor for colour formats); rv32f the
  // value itself. Sets Full to whether the value is the format's maximum.
  void Fill(double value);
  // Clipped rectangle, inclusive corners; rv32f takes Trunc(value). Full is not changed.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);
  // Moves the rectangle left..right by top..bottom (corners included) to (newLeft, newTop)
  // through a temporary copy; with `clear` the old rectangle is first filled with `fillValue`
  // (as FillRect takes it). The free MoveRect of RVRectCopy.h does the work.
  void MoveRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t newLeft, int32_t newTop,
                double fillValue, bool clear);

  // ---- conversion
  void SetPixelFormat(TRVPixelFormat value);
  void ConvertToPixelFormat(TRVPixelFormat value);
  // Fills this already allocated image (same size) from `source`, converting each pixel; the
  // source is never changed. Nothing when the sizes differ or this image is at rvTBitmap.
  void CopyAndConvertFormat(TRVBitmap& source);
  // Row y of this image (`row`, as GetScanLine gave it) converted into `dest`, which holds a row of
  // the image's width in `format`, as CopyAndConvertFormat converts it into a new image of that
  // format: for every format but rv1g and rv8p that the row converts to directly (rv24RGB from
  // every format); false for the others. It only reads the image, so threads may convert rows at
  // once.
  bool ConvertRowTo(const uint8_t* row, int32_t y, TRVPixelFormat format, uint8_t* dest) const;
  void CopyFromPlatformBitmap(TRVPlatformBitmap& bitmap);
  void CopyFromTBitmap(platform::TBitmap* bitmap);
  void CopyFromTRVMask(TRVMask* mask);
  void CopyToTRVMask(TRVMask& mask);
  void CopyFromTRVDibbitmap(TRVDibbitmap* dib);

  // ---- rendering and stretching (render/RVRender.cpp)
  // Draws the source rectangle (xSrc, ySrc, dxSrc x dySrc) of this image scaled into the
  // rectangle (xDst, yDst, dxDst x dyDst) of an rv24RGB Dest, wherever Dest keeps its rows.
  // Empty tables are built; with FreeTables false the built ones are handed back for the same
  // geometry (a Dest in a temporary file takes no row table). False when it could not draw:
  // no Dest, Dest being this image or of another format, or memory or Dest's file failing it;
  // rectangles that leave nothing to draw are no failure.
  bool RenderToTRVBitmapEx(TRVBitmap* Dest, TRVRowTable& RowTable, TRVIndexTable& XTable,
                           TRVIndexTable& YTable, const TRVClipRect* ClipRect, int32_t xDst, int32_t yDst,
                           int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                           int32_t dySrc, bool UseAlpha, bool RowRepeat, int32_t Transparency,
                           TResampleFilter Filter, bool FreeTables, TRVRenderOperation RenderOperation);
  // Own tables, no clip rectangle, the alpha channel used, no row repeat.
  bool RenderToTRVBitmap(TRVBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                         int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                         TResampleFilter Filter, TRVRenderOperation RenderOperation);
  // The same into a 24-bit platform bitmap, which stays the caller's.
  void RenderToTBitmapEx(platform::TBitmap* Dest, TRVRowTable& RowTable, TRVIndexTable& XTable,
                         TRVIndexTable& YTable, const TRVClipRect* ClipRect, int32_t xDst, int32_t yDst,
                         int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                         int32_t dySrc, bool UseAlpha, bool RowRepeat, int32_t Transparency,
                         TResampleFilter Filter, bool FreeTables, TRVRenderOperation RenderOperation);
  void RenderToTBitmap(platform::TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                       int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                       TResampleFilter Filter, TRVRenderOperation RenderOperation);
  // Copies the source rectangle scaled into the rectangle of an rv24RGB Dest, alpha channel
  // included (every alpha byte written limited to MaxAlpha).
  void StretchRectTo(TRVBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                     int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter, int32_t MaxAlpha);
  // The row renderers, one plain and one blending variant per source format.
  void RenderRows_rv24RGB(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv24RGB(const TRVRenderRowsArgs& a);
  void RenderRows_rv32RGB(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv32RGB(const TRVRenderRowsArgs& a);
  void RenderRows_rv1g(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv1g(const TRVRenderRowsArgs& a);
  void RenderRows_rv8g(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv8g(const TRVRenderRowsArgs& a);
  void RenderRows_rv8p(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv8p(const TRVRenderRowsArgs& a);
  void RenderRows_rv16g(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv16g(const TRVRenderRowsArgs& a);
  void RenderRows_rv32f(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv32f(const TRVRenderRowsArgs& a);
  void RenderRows_rvCMYK(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rvCMYK(const TRVRenderRowsArgs& a);
  void RenderRows_rvCIELab(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rvCIELab(const TRVRenderRowsArgs& a);
  void RenderRows_rv48RGB(const TRVRenderRowsArgs& a);
  void RenderRowsAlpha_rv48RGB(const TRVRenderRowsArgs& a);

  // ---- flags and tests
  // Full = every pixel byte (row padding excluded) is 255.
  void UpdateOpaqueFlag();
  bool IsAllZero();
  bool HasOnlyGrays();

  // ---- attributes
  bool Full = false;                // every sample holds its format's maximum
  uint8_t BWConversion = 1;         // to rv1g: 0 ordered dithering, 1 threshold
  int32_t PaletteColorCount = 256;  // colours asked for when converting to rv8p (1..256)
  double DisplayMin = 0, DisplayMax = 0;
  int32_t ChannelOffset[4] = {0, 0, 0, 0};
  bool ChannelOffsetSet = false;
  int32_t Contrast = 0;
  uint8_t Allocator = 2;  // 0 heap, 1 zeroed block, 2 tagged block
  bool NeedsAllocation = true;
  int64_t MemoryThreshold = 0;  // images above it go to a temporary file
  void SetChannelOffset(int32_t index, int32_t value);

  // Storage details, for tests and the processing code.
  int32_t ChunkCount() const { return static_cast<int32_t>(chunks_.size()); }
  const TRVFileBuffer& FileBuffer() const { return *fileBuffer_; }

  // Whether a change of the storage would be refused now, on this thread (see the top of this
  // file); an alpha channel asks for the image it belongs to as well.
  bool StorageHeld() const;

 private:
  friend class TRVPictureHold;
  friend class TRVPictureWatch;
  // Marked gone by the destructor; every change of the storage (RefuseWhileHeld, the first step of
  // each, passed) counts one, a change of the alpha channel one of the picture's too.
  std::shared_ptr<TRVPictureLife> life_ = std::make_shared<TRVPictureLife>();
  // Throws ERVPictureHeld when StorageHeld: the first step of every call that changes the storage.
  void RefuseWhileHeld() const;
  // Throws ERVPictureHeld when the platform bitmap this image keeps its pixels in is held by another
  // picture whose operation holds it (see TRVPlatformBitmap): the first step, after RefuseWhileHeld,
  // of every call that moves that bitmap's memory. The bitmap's own calls ask every picture that
  // holds it in any case; this refuses such a call of the image before the image changes.
  void RefusePlatformChange();
  // The holds of this image: how many, and the thread and depth of the first; Shared when
  // another thread held it as well.
  std::atomic<int32_t> holds_{0};
  const void* holdThread_ = nullptr;  // the holding thread (an address of its own)
  int32_t holdDepth_ = 0;
  bool holdShared_ = false;
  bool HeldHere() const;
  // Whether a handler run by the operation that holds this image on this thread asks now.
  bool ReadFromHandler() const;
  // At the temporary-file location, a row a handler reads while an operation holds the image:
  // never one the operation has mapped unmapped for it (see VisitRow).
  uint8_t* VisitRow(int32_t row);
  void DropVisitorRow();
  uint8_t* visitorRow_ = nullptr;
  int32_t currentFileRowIndex_ = -1;
  // The alpha channel, whose owner (this image) it knows while it sits here.
  class TAlphaSlot {
   public:
    explicit TAlphaSlot(TRVBitmap* owner) : owner_(owner) {}
    TAlphaSlot(TAlphaSlot&& other) noexcept : owner_(nullptr) { Put(other.release()); }
    TAlphaSlot& operator=(TAlphaSlot&& other) noexcept {
      if (&other != this) Put(other.release());
      return *this;
    }
    TAlphaSlot& operator=(std::unique_ptr<TRVBitmap> alpha) noexcept {
      Put(std::move(alpha));
      return *this;
    }
    ~TAlphaSlot() = default;
    TRVBitmap* get() const { return p_.get(); }
    TRVBitmap* operator->() const { return p_.get(); }
    TRVBitmap& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { p_.reset(); }
    std::unique_ptr<TRVBitmap> release() noexcept;

   private:
    void Put(std::unique_ptr<TRVBitmap> alpha) noexcept;
    TRVBitmap* owner_;
    std::unique_ptr<TRVBitmap> p_;
  };
  // Set while this image is the alpha channel of another.
  TRVBitmap* alphaOwner_ = nullptr;
  // The guard of the platform bitmap (see BitmapView): its changes made from outside are refused
  // while held and followed by a re-read of the rows; the image's own changes (ownChange_) pass.
  class TPlatformGuard : public TRVPlatformBitmapGuard {
   public:
    explicit TPlatformGuard(TRVBitmap* owner) : owner_(owner) {}
    void BeforeChange() override;
    void AfterChange() override;

   private:
    TRVBitmap* owner_;
  };
  TPlatformGuard platformGuard_{this};
  int32_t ownChange_ = 0;
  // TakeImage at the platform location on both sides: the memory of the source's own platform
  // bitmap changes hands (this image's bitmap object stays, borrowed or its own). False, with
  // nothing changed, where it cannot (see TRVPlatformBitmap::TakeStorage).
  bool TakePlatformStorage(TRVBitmap& source);
  // Takes `bitmap` as the platform bitmap (the one before it goes) and installs the guard.
  void AdoptPlatform(std::unique_ptr<TRVPlatformBitmap> bitmap);
  // The platform bitmap of this image's own, made when there is none (borrowed ones stay).
  TRVPlatformBitmap& OwnPlatform();
  void PlatformSetSize(int32_t width, int32_t height);
  void PlatformSetFormat(TPixelFormat format);
  static TRGB UnpackRGBValue(uint32_t v) {
    return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  void InitDefaults();
  // FreeImage without the refusal (the destructor's, which stops the process instead). An owned
  // platform bitmap stays, emptied, unless `dropPlatform`.
  void ReleaseStorage(bool freeAlpha, bool dropPlatform = false);
  bool AllocateStorage();
  bool AllocateBlock(int64_t size);
  bool AllocateChunks();
  void FreeBlock();
  void FreeChunks();
  void BuildRowTable();
  void FreeRowTable() { rowTable_.clear(); }
  void RecomputeGeometry();
  TRVLocation ChooseLocation(TRVLocation location, int64_t size) const;
  // Converts a platform bitmap's rows to a format it cannot hold; see SetLocation.
  void ConvertForPlatformBitmap();
  void ChangeSize(int32_t width, int32_t height);
  void CopyRowsFrom(TRVBitmap& source);
  void AssignFrom(TRVBitmap& source, bool withAlpha);
  void ConvertRows(TRVBitmap& source);
  void ConvertToPixelFormatAtTBitmap(TRVPixelFormat value);

  std::unique_ptr<TRVFileBuffer> fileBuffer_;
  uint8_t* currentFileRow_ = nullptr;
  std::vector<TRGB> palette_;
  TAlphaSlot alpha_{this};
  uint8_t* alignedBlock_ = nullptr;
  void* rawBlock_ = nullptr;
  uint8_t blockAllocator_ = 0;
  std::unique_ptr<TRVPlatformBitmap> tbitmap_;
  std::vector<uint8_t*> rowTable_;
  std::vector<std::pair<uint8_t*, int32_t>> lockedRows_;
  int32_t width_ = 0, height_ = 0, bitCount_ = 0, channelCount_ = 0, rowLen_ = 0;
  TRVPixelFormat pixelFormat_ = rvNone;
  bool isAlphaChannel_ = false;
  TRVLocation location_ = rvInTempFile;
  bool tbitmapBorrowed_ = false;
  int32_t rowAlignment_ = 32;
  std::vector<void*> chunks_;
  int32_t rowsPerChunk_ = 0;
};

// The picture an operation writes, kept apart from the picture it replaces (the target): the
// operation builds or changes its own picture, which nothing outside the operation reaches, and the
// target takes it (TakeImage) only at Commit, when the work ends well. While the work runs the target
// is as it was, for every handler and every other call; a work that fails, is cancelled or throws
// drops its picture and leaves the target whole. Every operation that writes a picture goes this
// way (loads, resamples, merges, effects, the I/O component's frames and metafile pictures).
//
// Memory: the picture apart is the one extra picture the operation holds until it commits (with
// TakeImage the storage then changes hands without a copy, wherever the target keeps its picture:
// in memory, in a temporary file or in a platform bitmap). A work that changes the picture starting
// from it (kCopy) pays one copy of the target at its start.
class TRVPictureDraft {
 public:
  enum TStart : uint8_t {
    kEmpty,  // an empty picture that stores as the target stores (location, threshold, rows)
    kCopy,   // a copy of the target, its alpha channel and palette included
  };
  TRVPictureDraft(TRVBitmap& target, TStart start);
  TRVPictureDraft(const TRVPictureDraft&) = delete;
  TRVPictureDraft& operator=(const TRVPictureDraft&) = delete;
  // The operation's own picture.
  TRVBitmap& Picture() { return picture_; }
  TRVBitmap& Target() { return target_; }
  // The target takes the picture (refused with ERVPictureHeld, nothing changed, while a handler of
  // another operation holds the target). Once only: later calls do nothing.
  void Commit();
  bool Committed() const { return committed_; }
  // Makes `work` store as `like` stores (location, memory threshold, allocator, row alignment and
  // access, black-and-white conversion).
  static void StoreLike(TRVBitmap& work, TRVBitmap& like);

 private:
  TRVBitmap& target_;
  TRVBitmap picture_;
  bool committed_ = false;
};

// What a work that runs across calls (BeginImageProcessing to EndImageProcessing) knows of the
// picture it began on, without holding or reading it: whether the picture still lives, and whether
// its storage changed since the watch was made: reallocated, assigned, converted, moved, cleared or
// given another picture (TakeImage, which every operation that puts a picture in place goes
// through), its alpha channel included. Pixels written into the rows the picture has are no change
// of its storage.
class TRVPictureWatch {
 public:
  TRVPictureWatch() = default;
  explicit TRVPictureWatch(const TRVBitmap& picture)
      : life_(picture.life_), changes_(picture.life_->Changes.load()) {}
  bool Gone() const { return !life_ || !life_->Alive.load(); }
  // Gone, or its storage changed.
  bool Changed() const { return Gone() || life_->Changes.load() != changes_; }

 private:
  std::shared_ptr<const TRVPictureLife> life_;
  uint64_t changes_ = 0;
};

// Copies the colour table of an 8-bit platform bitmap into an rv8p image's palette.
void CopyTBitmapPalette(TRVPlatformBitmap& bitmap, TRVBitmap& target);

// Integration points for the colour quantizer and the black-and-white reduction of the
// processing code. Until they are installed, the core uses small built-in versions: an exact
// palette when the image has few enough colours, else a uniform colour cube; and a threshold
// at the grey level of the average colour (threshold -1) or the given level.
using TRVQuantizeHook = void (*)(TRVBitmap& source24, TRVBitmap& dest8p, int32_t colorCount);
using TRVThresholdHook = void (*)(TRVBitmap& source, TRVBitmap& dest1g, int32_t threshold);
void SetQuantizeHook(TRVQuantizeHook hook);
void SetThresholdTo1BitHook(TRVThresholdHook hook);
// Reduces `source` into the allocated rv1g `dest` (same size) through the installed hook.
void ThresholdTo1Bit(TRVBitmap& source, TRVBitmap& dest, int32_t threshold);

}  // namespace rv
