/*
 * Adapts the drawing layer's platform::TBitmap to the image buffer's TRVPlatformBitmap interface
 * when ZEPHOR_HAVE_PLATFORM_GFX is defined, and otherwise only reports that platform drawing is
 * absent. InstallPlatformBitmapAdapter registers a factory and a wrapper that make TGfxBitmap
 * objects, either owning a fresh 1 x 1 24-bit bitmap or borrowing a caller's, together with the
 * system-colour resolver. Each wrapper passes the bitmap's reallocation notices through its own
 * guard to the picture's guard, so that holders of the rows can refuse a change and re-read them
 * after. The file also draws two-coloured edge frames and paints mask pixels onto a canvas.
 */
#include "rastova/core/RVPlatformAdapter.h"

#include "rastova/core/RVPlatformBitmap.h"
#include "rastova/core/RVUtils.h"

#ifdef ZEPHOR_HAVE_PLATFORM_GFX

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Color.h"

namespace rv {

namespace {

// A platform::TBitmap seen through the image buffer's interface; owned or borrowed.
class TGfxBitmap : public TRVPlatformBitmap {
 public:
  TGfxBitmap() : owned_(std::make_unique<platform::TBitmap>(1, 1, platform::pf24bit)), bitmap_(owned_.get()) {}
  // A borrowed bitmap leaves owned_ empty, so the wrapper never frees the caller's bitmap.
  explicit TGfxBitmap(platform::TBitmap* borrowed) : bitmap_(borrowed) {}
  // Removes the forwarding guard before the wrapper goes, so the bitmap keeps no pointer to a
  // destroyed guard.
  ~TGfxBitmap() override { SetGuard(nullptr); }
  TGfxBitmap(const TGfxBitmap&) = delete;
  TGfxBitmap& operator=(const TGfxBitmap&) = delete;

  int32_t Width() const override { return bitmap_->Width(); }
  int32_t Height() const override { return bitmap_->Height(); }
  TPixelFormat PixelFormat() const override { return static_cast<TPixelFormat>(bitmap_->PixelFormat()); }
  void SetPixelFormat(TPixelFormat format) override {
    bitmap_->SetPixelFormat(static_cast<platform::TPixelFormat>(format));
  }
  void SetSize(int32_t width, int32_t height) override { bitmap_->SetSize(width, height); }
  uint8_t* ScanLine(int32_t row) override { return bitmap_->ScanLine(row); }
  int32_t ColorTableSize() const override { return bitmap_->ColorTableSize(); }
  void GetColorTable(TRGB* entries, int32_t count) const override {
    std::vector<platform::TRGBQuad> table = bitmap_->GetColorTable();
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(table.size()));
    // The platform table holds blue, green, red and a reserved byte; TRGB is filled in the same
    // blue-green-red order. Only min(count, table size) entries are written.
    for (int32_t i = 0; i < n; ++i) entries[i] = TRGB{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
  }
  void SetColorTable(const TRGB* entries, int32_t count) override {
    // A negative count gives an empty table and the loop writes nothing; the table is installed
    // from index 0.
    std::vector<platform::TRGBQuad> table(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)] = platform::TRGBQuad{entries[i].b, entries[i].g, entries[i].r, 0};
    bitmap_->SetColorTable(0, table);
  }
  platform::TBitmap* Bitmap() override { return bitmap_; }
  platform::TCanvas* Canvas() override { return &bitmap_->Canvas(); }
  void SetGuard(TRVPlatformBitmapGuard* guard) override {
    // Target is set before AddGuard, so notices that arrive once the guard is installed already
    // reach the new target.
    guard_.Target = guard;
    if (guard)
      bitmap_->AddGuard(&guard_);
    else
      bitmap_->RemoveGuard(&guard_);
  }
  void CheckOtherHolders() override { bitmap_->CheckGuards(&guard_); }
  bool TakeStorage(TRVPlatformBitmap& source) override {
    platform::TBitmap* from = source.Bitmap();
    if (!from || bitmap_->StorageFixed() || from->StorageFixed()) return false;
    bitmap_->TakeStorage(*from);
    return true;
  }

 private:
  // The drawing layer's guard, passing on to the picture's.
  struct TForward : platform::TBitmapGuard {
    TRVPlatformBitmapGuard* Target = nullptr;
    void BeforeReallocate(platform::TBitmap&) override {
      if (Target) Target->BeforeChange();
    }
    void AfterReallocate(platform::TBitmap&) override {
      if (Target) Target->AfterChange();
    }
  };
  std::unique_ptr<platform::TBitmap> owned_;
  platform::TBitmap* bitmap_;
  TForward guard_;
};

std::unique_ptr<TRVPlatformBitmap> MakeBitmap() { return std::make_unique<TGfxBitmap>(); }
std::unique_ptr<TRVPlatformBitmap> WrapBitmap(platform::TBitmap* b) { return std::make_unique<TGfxBitmap>(b); }
uint32_t ResolveSystemColor(TColor c) { return static_cast<uint32_t>(platform::ColorToRGB(c)); }

}  // namespace

void InstallPlatformBitmapAdapter() {
  SetPlatformBitmapFactory(MakeBitmap, WrapBitmap);
  SetSystemColorResolver(ResolveSystemColor);
}

bool HasPlatformDrawing() { return true; }

void DrawEdgeFrame(platform::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color1,
                   TColor color2) {
  canvas.Pen.Mode = platform::pmCopy;
  canvas.Pen.Style = platform::psSolid;
  canvas.Pen.Width = 1;
  canvas.Pen.Color = color1;
  // color1 draws the left edge upwards and then the top edge; color2 draws the bottom edge and
  // then the right edge, both ending at (x2, y1).
  canvas.MoveTo(x1, y2);
  canvas.LineTo(x1, y1);
  canvas.LineTo(x2, y1);
  canvas.Pen.Color = color2;
  canvas.MoveTo(x1, y2);
  canvas.LineTo(x2, y2);
  canvas.LineTo(x2, y1);
}

void TRVCanvasMaskPainter::PaintPixel(int32_t x, int32_t y, const TRGB& colour) {
  canvas_.SetPixels(x, y, RGBToColor(colour));
}

void TRVCanvasMaskPainter::InvertPixel(int32_t x, int32_t y) {
  TColor c = canvas_.Pixels(x, y);
  // Pixels that read back as a negative colour are left unchanged; XOR with 0xFFFFFF inverts all
  // three channels.
  if (c >= 0) canvas_.SetPixels(x, y, c ^ 0xFFFFFF);
}

}  // namespace rv

#else

namespace rv {

void InstallPlatformBitmapAdapter() {}
bool HasPlatformDrawing() { return false; }

}  // namespace rv

#endif
