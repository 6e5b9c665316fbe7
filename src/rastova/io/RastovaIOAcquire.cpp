// TRastovaIO: the hand-over of acquired images, the scanner progress and the save-parameters
// preview call.
#include <memory>
#include <utility>

#include "platform/gfx/Canvas.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/acquire/RVTWainParams.h"
#include "rastova/io/acquire/RVWia.h"

namespace rv {

namespace {
// Set by the view library's start-up; used on the main thread only.
TIOPreviewsDialogHook& PreviewsDialogHook() {
  static TIOPreviewsDialogHook hook;
  return hook;
}
}  // namespace

void SetIOPreviewsDialogHook(TIOPreviewsDialogHook hook) { PreviewsDialogHook() = std::move(hook); }

void TRastovaIO::SetPreviewFont(const platform::TFont& font) { *previewFont_ = font; }

void TRastovaIO::DoAcquireBitmap(TRVBitmap& ABitmap, bool& Handled) {
  OnAcquireBitmap.FireIn(this, *this, ABitmap, Handled);
}

void TRastovaIO::ReceiveAcquiredBitmap(TRVBitmap& ABitmap, TIOParamsVals& AParams) {
  if (!PrepareBitmap(0)) return;
  bool handled = false;
  DoAcquireBitmap(ABitmap, handled);
  if (handled) return;
  AParams.Assign(Params);
  GetAttachedRVBitmap()->Assign(&ABitmap);
  if (AutoAdjustDPI) AdjustDPI();
  Update();
}

TRVWia& TRastovaIO::GetWIAParams() {
  if (!wia_) {
    wia_ = std::make_unique<TRVWia>(this);
    wia_->OnProgress = [this](int32_t per) { return WIAProgress(per); };
  }
  return *wia_;
}

bool TRastovaIO::WIAProgress(int32_t per) {
  DoProgress(*this, per);
  return !Aborting;
}

bool TRastovaIO::DoPreviews(uint16_t Pages) {
  if (OnDoPreviews) {
    bool handled = false;
    OnDoPreviews.FireIn(this, *this, handled);
    if (handled) return true;
  }
  // The dialog's event loop would hand an open operation's deferred deletes and queued calls
  // over while the operation still works: from inside one the request is refused, with why (an
  // answer false would read as the user's cancel).
  if (OperationOpen()) throw ERVRefused(kDialogInOperation);
  if (!PrepareBitmap(0)) return false;
  TRVBitmap* bitmap = GetAttachedRVBitmap();
  const TRVPixelFormat format = bitmap->GetPixelFormat();
  if (format != rv24RGB && format != rv1g) bitmap->SetPixelFormat(rv24RGB);
  const TIOPreviewsDialogHook dialog = PreviewsDialogHook();
  if (!dialog) {
    Update();
    return false;
  }
  // The dialog works on copies: a delete asked before it opened (by OnDoPreviews, OnIOPreview,
  // or anything its loop runs) may free the component, and with it the bitmap and parameters,
  // while it is open.
  TRVBitmap shown;
  shown.Assign(bitmap);
  TIOParamsVals params(nullptr);
  params.Assign(Params);
  const platform::TFont font = *previewFont_;
  const std::weak_ptr<int> life = life_;
  TIOPreviewsRequest request;
  request.Pages = Pages;
  request.Bitmap = &shown;
  request.Params = &params;
  request.PreviewsParams = previewsParams_;
  request.SimplifiedParamsDialogs = SimplifiedParamsDialogs;
  request.MonoConversionMode = monoConversionMode_;
  request.Language = MsgLanguage;
  request.Font = &font;
  request.ComponentParams = [this, life]() -> TIOParamsVals* { return life.expired() ? nullptr : &Params; };
  request.BeforeShow = [this, life](TfIOPreviews& form) {
    if (!life.expired()) OnIOPreview.FireIn(this, *this, form);
  };
  const bool result = dialog(request);
  // Gone while the dialog ran: nothing of it may be touched, and what the user chose reached
  // no component.
  if (life.expired()) return false;
  Update();
  return result;
}

}  // namespace rv
