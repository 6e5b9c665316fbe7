/*
 * Implements a layer of an image view: it makes the layer's image and identity, frees what it
 * owns, and maps view pixels to layer pixels and back. The constructor fills the 16-byte identity,
 * picks or builds the image, and then runs Reset, which goes through the view's refusal check like
 * every other changing call. Reset and Assign both free an owned user-data block before changing
 * it, so a layer never owns more than one. The coordinate mappings rely on the view's own mappings
 * and zoom factors, and on the display size falling back to the bitmap's size.
 */
#include "rastova/view/core/RVLayer.h"

#include <QUuid>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/Round.h"
#include "rastova/core/RVPlatformBitmap.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

void FreeLayerBitmap(TRVBitmap* Bitmap) { delete Bitmap; }

uint64_t TRVLayer::NextSerial() {
  // An atomic counter gives layers made on different threads distinct numbers; it starts at 1, so
  // 0 is never handed out.
  static std::atomic<uint64_t> next{1};
  return next++;
}

TRVLayer::TRVLayer(TRastovaView* AView, bool UseBitmap, TRVBitmap* ABitmap) : View(AView) {
  // The identity in the 16-byte GUID layout: Data1, Data2 and Data3 little-endian, then Data4.
  const QUuid id = QUuid::createUuid();
  const uint32_t d1 = id.data1;
  for (int i = 0; i < 4; ++i) Guid[i] = static_cast<uint8_t>(d1 >> (8 * i));
  Guid[4] = static_cast<uint8_t>(id.data2);
  Guid[5] = static_cast<uint8_t>(id.data2 >> 8);
  Guid[6] = static_cast<uint8_t>(id.data3);
  Guid[7] = static_cast<uint8_t>(id.data3 >> 8);
  std::memcpy(Guid + 8, id.data4, 8);
  if (UseBitmap) {
    Bitmap = ABitmap;
  } else {
    // The layer builds its own image here: a template only lends its size and format, and with no
    // template the image stays empty.
    Bitmap = new TRVBitmap();
    if (ABitmap) {
      // A template held in a platform bitmap gets a new platform bitmap with the same pixel format
      // and size.
      if (ABitmap->GetLocation() == rvTBitmap && ABitmap->PlatformBitmap()) {
        std::unique_ptr<TRVPlatformBitmap> platform = CreatePlatformBitmap();
        platform->SetPixelFormat(ABitmap->PlatformBitmap()->PixelFormat());
        platform->SetSize(ABitmap->GetWidth(), ABitmap->GetHeight());
        Bitmap->EncapsulatePlatformBitmap(std::move(platform), true, true);
      } else {
        Bitmap->SetLocation(ABitmap->GetLocation());
        Bitmap->Allocate(ABitmap->GetWidth(), ABitmap->GetHeight(), ABitmap->GetPixelFormat());
      }
    }
  }
  // Set in both branches, so a bitmap passed in with UseBitmap is also freed by the destructor.
  OwnsBitmap = true;
  // If the view refuses changes at this point, Reset does nothing and the in-class defaults stay.
  Reset();
}

TRVLayer::~TRVLayer() {
  if (OwnsBitmap) FreeLayerBitmap(Bitmap);
  Bitmap = nullptr;
  FreeUserData();
}

void TRVLayer::FreeUserData() {
  // A block whose length is 0 is only referenced, so it is not freed here.
  if (UserDataLen > 0) std::free(UserData);
  UserData = nullptr;
  UserDataLen = 0;
}

void TRVLayer::Reset() {
  // A refused call leaves every field as it was.
  if (ChangesRefused()) return;
  Visible = ShowBox = Selectable = true;
  Opacity = 255;
  PosX = PosY = 0;
  DisplayWidth = DisplayHeight = 0;
  ScreenRect = {};
  for (int32_t& v : DrawDest) v = 0;
  for (int32_t& v : DrawSource) v = 0;
  for (TRVPoint& p : Corners) p = {};
  ClipToImage = Locked = IsMask = ShadeOutside = false;
  MagnifierEnabled = false;
  MagnifierRate = 2.0;
  MagnifierShape = 0;
  MagnifierSource = 1;
  Operation = rvlNormal;
  // A block the layer owns is freed, not dropped.
  FreeUserData();
  SetRotation(0);
  RotateCenterX = RotateCenterY = 0.5;
}

void TRVLayer::Assign(TRVLayer& Source) {
  if (ChangesRefused()) return;
  // Without this guard, FreeUserData would free the block that is about to be copied from.
  if (&Source == this) return;
  DisplayWidth = Source.DisplayWidth;
  DisplayHeight = Source.DisplayHeight;
  // The image content is copied only when both layers have an image.
  if (Bitmap && Source.Bitmap) Bitmap->Assign(Source.Bitmap);
  Visible = Source.Visible;
  ShowBox = Source.ShowBox;
  Selectable = Source.Selectable;
  Opacity = Source.Opacity;
  PosX = Source.PosX;
  PosY = Source.PosY;
  ScreenRect = Source.ScreenRect;
  ClipToImage = Source.ClipToImage;
  Locked = Source.Locked;
  MagnifierEnabled = Source.MagnifierEnabled;
  MagnifierRate = Source.MagnifierRate;
  MagnifierShape = Source.MagnifierShape;
  MagnifierSource = Source.MagnifierSource;
  Operation = Source.Operation;
  FreeUserData();
  if (Source.UserDataLen > 0 && Source.UserData) {
    // The copy gets a block of its own: the source frees its block when it goes.
    UserData = std::malloc(static_cast<size_t>(Source.UserDataLen));
    if (UserData) {
      std::memcpy(UserData, Source.UserData, static_cast<size_t>(Source.UserDataLen));
      UserDataLen = Source.UserDataLen;
    }
  } else {
    // With no length, the reference is shared and is never owned, so neither layer frees it.
    UserData = Source.UserData;
  }
  ResampleFilter = Source.ResampleFilter;
  UseResampleFilter = Source.UseResampleFilter;
  Name = Source.Name;
  IsMask = Source.IsMask;
  ShadeOutside = Source.ShadeOutside;
}

int32_t TRVLayer::GetDisplayWidth() {
  // 0 means the bitmap's own size. For example, DisplayWidth 0 and a 640-wide bitmap give 640.
  return DisplayWidth != 0 ? DisplayWidth : (Bitmap ? Bitmap->GetWidth() : 0);
}

int32_t TRVLayer::GetDisplayHeight() {
  return DisplayHeight != 0 ? DisplayHeight : (Bitmap ? Bitmap->GetHeight() : 0);
}

// A layer with no view never refuses changes.
bool TRVLayer::ChangesRefused(const char* At) { return View && View->ChangesRefused(At); }

void TRVLayer::SetRotation(double Angle) {
  if (ChangesRefused()) return;
  // Infinite and NaN angles, and angles with a fraction, are kept as given and never reach the
  // modulo. For example, 720 and -360 become 0, while 360.5 stays 360.5.
  if (std::isfinite(Angle) && Angle == std::trunc(Angle) && common::Trunc(Angle) % 360 == 0)
    Rotation = 0;
  else
    Rotation = Angle;
}

int32_t TRVLayer::ConvXScr2Bmp(int32_t X) {
  const int32_t w = GetDisplayWidth();
  if (w == 0) return 0;
  // The layer's offset is scaled by the zoom and taken off before the view's mapping. The result
  // is then scaled from display width to bitmap width. For example, b=50, display width 200 and
  // bitmap width 100 give 25.
  const int32_t b = View->XScr2Bmp(
      common::SaturateInt32(int64_t(X) - common::TruncInt(static_cast<long double>(PosX) * View->FZoomFactorX)));
  return common::TruncInt(static_cast<long double>(b) / w * Bitmap->GetWidth());
}

int32_t TRVLayer::ConvYScr2Bmp(int32_t Y) {
  const int32_t h = GetDisplayHeight();
  if (h == 0) return 0;
  const int32_t b = View->YScr2Bmp(
      common::SaturateInt32(int64_t(Y) - common::TruncInt(static_cast<long double>(PosY) * View->FZoomFactorY)));
  return common::TruncInt(static_cast<long double>(b) / h * Bitmap->GetHeight());
}

int32_t TRVLayer::ConvXBmp2Scr(int32_t X) {
  const int32_t bw = Bitmap ? Bitmap->GetWidth() : 0;
  // A bitmap with no width maps every X to 0 before the offset is added back.
  const int32_t b = bw == 0 ? 0 : common::TruncInt(static_cast<long double>(X) / bw * GetDisplayWidth());
  return common::SaturateInt32(int64_t(View->XBmp2Scr(b)) +
                               common::TruncInt(static_cast<long double>(PosX) * View->FZoomFactorX));
}

int32_t TRVLayer::ConvYBmp2Scr(int32_t Y) {
  const int32_t bh = Bitmap ? Bitmap->GetHeight() : 0;
  const int32_t b = bh == 0 ? 0 : common::TruncInt(static_cast<long double>(Y) / bh * GetDisplayHeight());
  return common::SaturateInt32(int64_t(View->YBmp2Scr(b)) +
                               common::TruncInt(static_cast<long double>(PosY) * View->FZoomFactorY));
}

platform::TBitmap* TRVLayer::LegacyTBitmap() {
  // Returns nullptr unless the image is held in a platform bitmap.
  if (!Bitmap || Bitmap->GetLocation() != rvTBitmap || !Bitmap->PlatformBitmap()) return nullptr;
  return Bitmap->PlatformBitmap()->Bitmap();
}

}  // namespace rv
