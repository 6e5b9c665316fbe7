/*
 * Implements the part every view shares: a registry of bitmap-change callbacks, an operation depth
 * with a stack of picture holds, and setters for background, frame, 3D look and resolution.
 * Callbacks are stored as owned registrations in registration order and handed out as opaque
 * pointers. They fire inside a TOperationScope, and every setter returns early while an operation
 * is open, so a handler cannot change these properties under its caller. The destructor drains the
 * registry, firing each remaining callback once with Destroying true.
 */
#include "rastova/view/core/RVView.h"

#include <QPointer>
#include <algorithm>

namespace rv {

// No operation is open yet, so the frame writes below are not refused; each changes the control
// only when its value differs.
TRVView::TRVView(QWidget* AOwner) : platform::TCustomControl(AOwner) {
  OnMouseEnter = nullptr;
  OnMouseLeave = nullptr;
  FBackground = platform::clBtnFace;
  WriteBorderStyle(platform::bsSingle);
  WriteCtl3D(true);
}

TRVView::~TRVView() {
  // Each handler is told once and must then only forget the view; the registration is freed here.
  while (!FBitmapChangeHandlers.empty()) {
    // Moved out and erased before firing, so a handler that removes registrations never meets this
    // one; the loop rereads the front on each pass.
    std::unique_ptr<TBitmapChangeRegistration> first = std::move(FBitmapChangeHandlers.front());
    FBitmapChangeHandlers.erase(FBitmapChangeHandlers.begin());
    first->Handler.FireIn(this, true);
  }
}

// The token is the registration's heap address, which stays valid after the unique_ptr moves into
// the vector, until removal or destruction.
void* TRVView::AddRegistration(std::function<void(bool)> Handler) {
  auto registration = std::make_unique<TBitmapChangeRegistration>();
  registration->Handler = std::move(Handler);
  void* result = registration.get();
  FBitmapChangeHandlers.push_back(std::move(registration));
  return result;
}

void* TRVView::AddBitmapChangeHandler(IRVProcView::TBitmapChangeHandler Handler) {
  IRVProcView* self = this;
  return AddRegistration([self, Handler](bool destroying) {
    if (Handler) Handler(self, destroying);
  });
}

void* TRVView::AddBitmapChangeHandler(TRVIOView::TBitmapChangeHandler Handler) {
  return AddRegistration([Handler](bool destroying) {
    if (Handler) Handler(destroying);
  });
}

// A null or unknown token changes nothing; a found one is destroyed, so its token must not be used
// again.
void TRVView::RemoveBitmapChangeHandler(void* Registration) {
  if (!Registration) return;
  auto it = std::find_if(FBitmapChangeHandlers.begin(), FBitmapChangeHandlers.end(),
                         [Registration](const auto& r) { return r.get() == Registration; });
  if (it != FBitmapChangeHandlers.end()) FBitmapChangeHandlers.erase(it);
}

// Each level gets its own frame of holds, built from the virtual HeldPictures when the level is
// entered.
void TRVView::EnterOperation() {
  ++FOperationDepth;
  std::vector<TRVBitmap*> pictures;
  HeldPictures(pictures);
  std::vector<TRVPictureHold> holds;
  holds.reserve(pictures.size());
  for (TRVBitmap* p : pictures) holds.emplace_back(p);
  FHolds.push_back(std::move(holds));
}

// Popping the innermost frame releases its holds; each call must pair with an earlier
// EnterOperation.
void TRVView::LeaveOperation() {
  FHolds.pop_back();
  --FOperationDepth;
}

void TRVView::HeldPictures(std::vector<TRVBitmap*>& Pictures) {
  if (TRVBitmap* b = GetRVBitmap()) Pictures.push_back(b);
}

bool TRVView::CallBitmapChangeHandlers() {
  // A handler may add or remove registrations: walk by index over those present at the start.
  std::vector<TBitmapChangeRegistration*> current;
  for (const auto& r : FBitmapChangeHandlers) current.push_back(r.get());
  const TOperationScope scope(this);
  for (TBitmapChangeRegistration* r : current) {
    const bool stillThere = std::any_of(FBitmapChangeHandlers.begin(), FBitmapChangeHandlers.end(),
                                        [r](const auto& x) { return x.get() == r; });
    if (!stillThere || !r->Handler) continue;
    // A copy runs: the handler may remove its own registration (or free the view with it).
    r->Handler.FireIn(this, false);
  }
  return true;
}

void TRVView::WriteBackground(TColor Value) {
  if (ChangesRefused()) return;
  FBackground = Value;
}

void TRVView::WriteBorderStyle(platform::TBorderStyle Value) {
  if (ChangesRefused()) return;
  if (Value != BorderStyle()) SetBorderStyle(Value);
}

void TRVView::WriteCtl3D(bool Value) {
  if (ChangesRefused()) return;
  if (Value != Ctl3D()) SetCtl3D(Value);
}

void TRVView::SetDpiX(int32_t Value) {
  if (ChangesRefused()) return;
  if (Value != 0) FDpiX = Value;
}

void TRVView::SetDpiY(int32_t Value) {
  if (ChangesRefused()) return;
  if (Value != 0) FDpiY = Value;
}

// Zero is skipped per axis: SetDPI(300, 0) sets X to 300 and keeps the old Y.
void TRVView::SetDPI(int32_t DpiX, int32_t DpiY) {
  if (ChangesRefused()) return;
  SetDpiX(DpiX);
  SetDpiY(DpiY);
}

}  // namespace rv
