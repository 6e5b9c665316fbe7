// The processing component: attachment, undo and redo, the processing machinery, the
// resampling front with the canvas operations, the dialogs' parameter block and the module's
// start-up.
#include "rastova/core/RastovaProc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "common/FatalAssertion.h"
#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVOperationScope.h"
#include "rastova/core/RVRectCopy.h"
#include "rastova/core/RVResampleInternal.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/filter/RVFilterPresets.h"

namespace rv {

using resample_detail::AccessScope;

// One undo or redo entry.
struct TRastovaProc::State {
  // Chooses what Restore reads back: BuildState fills `image` and `layerTag` only for rvuImage,
  // and `stream` for every other source it accepts.
  TRVUndoSource source = rvuUnknown;
  // Empty unless SaveUndoCaptioned, SaveRedoCaptioned or SetUndoCaptions sets it; the caption
  // getters return it counted from the newest entry.
  std::string caption;
  std::unique_ptr<TRVBitmap> image;  // rvuImage
  int32_t layerTag = -1;             // the view's current layer when the image was saved
  std::unique_ptr<TMemoryStream> stream;
};

namespace {

// Bits of one pixel of each format, and the pixel's bytes for the byte-sized formats.
int32_t BytesPerPixel(TRVPixelFormat f) { return kRVBitCount[f < kRVPixelFormatCount ? f : 0] / 8; }

// Preferred conversions of each format, in order (zeros skipped).
constexpr TRVPixelFormat kConversions[kRVPixelFormatCount][7] = {
    {},
    {rv8g, rv16g, rv32f, rv24RGB},
    {rv24RGB, rvCMYK, rv48RGB, rvCIELab},
    {rv16g, rv32f, rv24RGB, rvCMYK, rv48RGB},
    {rv32f, rv8g, rv48RGB, rv24RGB, rvCMYK},
    {rvCMYK, rvCIELab, rv48RGB, rv8p, rv16g, rv8g},
    {rv16g, rv8g, rv24RGB, rv48RGB, rvCIELab},
    {rv24RGB, rv48RGB, rvCIELab, rv8g},
    {rv24RGB, rvCMYK, rvCIELab, rv16g},
    {rv24RGB, rvCMYK, rv48RGB, rv8g},
    {rv24RGB, rvCMYK, rv48RGB, rv8g},
};

// Formats two integers into a 64-byte buffer; snprintf truncates longer text, so a caption keeps
// at most 63 characters. For example "Resample %d, %d" with 800 and 600 gives "Resample 800, 600".
std::string FormatCaption(const char* format, int32_t a, int32_t b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- life and attachment

TRastovaProc::TRastovaProc(const void* owner)
    : AutoUndo(owner != nullptr), dialogParams_(std::make_unique<TIPDialogParams>()) {
  // AutoUndo starts on only when an owner is passed, and the component starts with a blank bitmap
  // so buffer_ is set before any attachment is made.
  buffer_ = new TRVBitmap();
}

TRastovaProc::~TRastovaProc() {
  // Freed from one of its handlers, or from a handler of the view it works for, the component
  // would leave the running processing with nothing under it.
  ZASSERT_FATAL(handlerDepth_ == 0 && !(view_ && view_->InOperation()), kViewOwnershipRule);
  // Order matters: the view's change handler is dropped first so the view stops calling back, then
  // both histories are freed, and the buffer goes last. The qualified calls bind to this class's
  // own versions.
  RemoveRegistration();
  TRastovaProc::ClearAllUndo();
  TRastovaProc::ClearAllRedo();
  FreeOwnedBuffer();
}

// Clears registration_ whether or not a view was there to remove it from, so a second call does
// nothing.
void TRastovaProc::RemoveRegistration() {
  if (view_ && registration_) view_->RemoveBitmapChangeHandler(registration_);
  registration_ = nullptr;
}

// A borrowed bitmap (the view's or a caller's) is only forgotten, never deleted; afterwards
// buffer_ is null and ownsBuffer_ false, so every caller sets a new buffer right after.
void TRastovaProc::FreeOwnedBuffer() {
  if (ownsBuffer_) delete buffer_;
  buffer_ = nullptr;
  ownsBuffer_ = false;
}

// Replaces whatever buffer was there with a fresh empty one that the component deletes itself.
void TRastovaProc::OwnNewBuffer() {
  FreeOwnedBuffer();
  buffer_ = new TRVBitmap();
  ownsBuffer_ = true;
}

// Refused while a handler runs or the view refuses changes. Returns true in every other case, even
// when nothing was attached.
bool TRastovaProc::SetAttachedRVBitmap(TRVBitmap* bitmap) {
  if (ProcessingRefused()) return false;
  RemoveRegistration();
  // A null bitmap does not detach a view or picture: the call returns at once.
  if (!bitmap && (view_ || picture_)) return true;
  platformBitmap_ = nullptr;
  FreeOwnedBuffer();
  // The caller keeps the bitmap; with ownsBuffer_ false, FreeOwnedBuffer and OwnNewBuffer drop the
  // pointer without deleting it.
  buffer_ = bitmap;
  ownsBuffer_ = false;
  // Attaching a bitmap directly detaches any view and picture, so Attachment() then reports the
  // bitmap itself.
  if (bitmap) {
    view_ = nullptr;
    picture_ = nullptr;
  }
  return true;
}

// Attaches a view: its own TRVBitmap is borrowed when it has one, otherwise its platform bitmap is
// wrapped in an owned buffer.
bool TRastovaProc::SetAttachedRastova(IRVProcView* view) {
  if (ProcessingRefused()) return false;
  RemoveRegistration();
  view_ = view;
  // Detaching the view leaves the component with an empty buffer of its own, so later calls still
  // find a buffer.
  if (!view) {
    platformBitmap_ = nullptr;
    OwnNewBuffer();
    return true;
  }
  FreeOwnedBuffer();
  platformBitmap_ = nullptr;
  if (TRVBitmap* b = view->GetRVBitmap()) {
    buffer_ = b;
  } else {
    // A view without an image of its own: wrap its platform bitmap.
    OwnNewBuffer();
    // platformBitmap_ is kept so HasPicture rewraps it before each processing and Update strips
    // the alpha layer after one.
    platformBitmap_ = view->GetBitmap();
    buffer_->EncapsulateTBitmap(platformBitmap_, true);
  }
  // Lets the view report its removal through HandleNotification, which then drops view_ and its
  // image.
  view->FreeNotification(this);
  picture_ = nullptr;
  // The lambda captures `this`; it stays valid because the destructor and every re-attachment call
  // RemoveRegistration first.
  registration_ = view->AddBitmapChangeHandler(
      [this](IRVProcView* sender, bool destroying) { ViewBitmapChanged(sender, destroying); });
  return true;
}

// Attaches a picture: a view's borrowed image is dropped first, and the picture's bitmap is
// wrapped in a buffer the component owns.
bool TRastovaProc::SetAttachedTImage(IRVProcPicture* picture) {
  if (ProcessingRefused()) return false;
  RemoveRegistration();
  if (view_) {
    // The current image belongs to the view: the picture gets a buffer of the component's own.
    view_ = nullptr;
    OwnNewBuffer();
  }
  picture_ = picture;
  if (picture) {
    // Encapsulation writes into buffer_, so a borrowed bitmap (a caller's) is replaced by an owned
    // one before it is wrapped.
    if (!ownsBuffer_ || !buffer_) OwnNewBuffer();
    platformBitmap_ = picture->PictureBitmap();
    buffer_->EncapsulateTBitmap(platformBitmap_, true);
    picture->FreeNotification(this);
  } else {
    platformBitmap_ = nullptr;
    // With no picture the owned buffer is emptied rather than freed, so buffer_ stays non-null.
    if (buffer_) buffer_->FreeImage(true);
  }
  return true;
}

// Only opRemove of the attached view or picture matters, matched by address; any other component
// or operation is ignored.
void TRastovaProc::HandleNotification(const void* component, TOperation operation) {
  if (operation != TOperation::opRemove || !component) return;
  if (view_ && component == static_cast<const void*>(view_)) {
    RemoveRegistration();
    view_ = nullptr;
    // The view's image goes with the view.
    platformBitmap_ = nullptr;
    OwnNewBuffer();
  } else if (picture_ && component == static_cast<const void*>(picture_)) {
    picture_ = nullptr;
    // The wrapper must not outlive the picture's bitmap.
    platformBitmap_ = nullptr;
    OwnNewBuffer();
  }
}

// Called by the view on image changes and on its destruction. A destroying call for another view
// is ignored.
void TRastovaProc::ViewBitmapChanged(IRVProcView* sender, bool destroying) {
  if (destroying) {
    if (sender == view_) {
      registration_ = nullptr;  // the view drops its registrations itself
      view_ = nullptr;
      platformBitmap_ = nullptr;
      OwnNewBuffer();
    }
    return;
  }
  if (!view_) return;
  // Borrowed case (no platform bitmap): rebind to the view's current TRVBitmap; if the view now
  // has none, the old pointer is kept.
  if (buffer_ && !platformBitmap_) {
    if (TRVBitmap* b = view_->GetRVBitmap()) {
      FreeOwnedBuffer();
      buffer_ = b;
    }
    platformBitmap_ = nullptr;
  } else if (platformBitmap_) {
    // Wrapped case: make sure the buffer is owned, then rewrap the view's current platform bitmap
    // so the buffer follows the new image.
    if (!ownsBuffer_ || !buffer_) OwnNewBuffer();
    platformBitmap_ = view_->GetBitmap();
    buffer_->EncapsulateTBitmap(platformBitmap_, true);
  }
}

// With a view attached the view's background is used and stored; background_ only serves an
// unattached component.
TColor TRastovaProc::GetBackground() const { return view_ ? view_->GetBackground() : background_; }

void TRastovaProc::SetBackground(TColor value) {
  if (ProcessingRefused()) return;
  if (view_) view_->SetBackground(value);
  else background_ = value;
}

// ---------------------------------------------------------------- undo and redo

void TRastovaProc::SetUndoLimit(int32_t value) {
  // Negative limits are ignored. Zero is accepted and turns saving off, because SaveEntry and
  // SaveUndo return early when the limit is not positive.
  if (value >= 0) undoLimit_ = value;
}

// Returns null when the source cannot be captured: an image below 2x2 pixels, a layer or selection
// source without a layer view, objects without a vector view, or an unknown source.
std::unique_ptr<TRastovaProc::State> TRastovaProc::BuildState(TRVUndoSource source) {
  auto state = std::make_unique<State>();
  state->source = source;
  IRVProcLayerView* layers = view_ ? view_->AsLayerView() : nullptr;
  IRVProcVectView* vect = view_ ? view_->AsVectView() : nullptr;
  switch (source) {
    case rvuImage: {
      if (!buffer_ || buffer_->GetWidth() < 2 || buffer_->GetHeight() < 2) return nullptr;
      auto copy = std::make_unique<TRVBitmap>();
      copy->MemoryThreshold = 0;
      copy->SetLocation(UndoLocation);
      copy->Assign(buffer_);
      state->image = std::move(copy);
      // Kept so Restore writes the image back into the layer that was current, not whichever layer
      // is current at undo time.
      state->layerTag = layers ? layers->CurrentLayerIndex() : -1;
      return state;
    }
    case rvuSelection:
      if (!layers) return nullptr;
      state->stream = std::make_unique<TMemoryStream>();
      layers->SaveSelectionToStream(*state->stream);
      return state;
    case rvuObject:
      if (!vect) return nullptr;
      state->stream = std::make_unique<TMemoryStream>();
      vect->SaveObjectsToStream(*state->stream);
      return state;
    case rvuLayer:
    case rvuFullLayer: {
      if (!layers) return nullptr;
      state->stream = std::make_unique<TMemoryStream>();
      const int32_t current = layers->CurrentLayerIndex();
      for (int32_t i = 0; i < layers->GetLayersCount(); ++i)
        layers->SaveLayerToStream(i, *state->stream, source == rvuFullLayer && i == current);
      return state;
    }
    case rvuObjectsAndLayers:
      if (vect) {
        state->stream = std::make_unique<TMemoryStream>();
        vect->SaveAllToStream(*state->stream, -1);
      } else if (layers) {
        state->stream = std::make_unique<TMemoryStream>();
        layers->SaveLayersToStream(*state->stream, -2);
      } else {
        return nullptr;
      }
      return state;
    default:
      return nullptr;
  }
}

// Drops the oldest entries (at the front) until fewer than undoLimit_ remain, then appends. With
// limit 3 and 3 entries one is erased and the list is 3 again; after the limit falls from 5 to 2,
// four are erased, leaving 2 after the push.
void TRastovaProc::Push(std::vector<TEntry>& list, std::unique_ptr<State> state) {
  while (!list.empty() && static_cast<int32_t>(list.size()) >= undoLimit_) list.erase(list.begin());
  list.push_back(std::move(state));
}

// Reports whether an entry was actually added, which SaveRedoCaptioned relies on before writing
// the caption.
bool TRastovaProc::SaveEntry(std::vector<TEntry>& list, TRVUndoSource source) {
  if (undoLimit_ <= 0) return false;
  if (source == rvuImage && !HasPicture()) return false;
  std::unique_ptr<State> state = BuildState(source);
  if (!state) return false;
  Push(list, std::move(state));
  return true;
}

// OnSaveUndo fires once the limit and picture checks pass, even when BuildState could capture
// nothing for this source.
void TRastovaProc::SaveUndo(TRVUndoSource source) {
  if (undoLimit_ <= 0) return;
  if (source == rvuImage && !HasPicture()) return;
  SaveEntry(undo_, source);
  OnSaveUndo.FireIn(this, this, source);
}

// The view and a hold on the buffer are stacked per scope so nested operations unwind in order;
// handlerDepth_ makes ProcessingRefused refuse changes until the matching Leave.
void TRastovaProc::EnterOperation() {
  scopeViews_.push_back(view_);
  scopeHolds_.emplace_back(buffer_);
  ++handlerDepth_;
  if (view_) view_->EnterOperation();
}

// Leaves the view recorded at entry, not the current view_, so each Leave pairs with the view that
// got the Enter.
void TRastovaProc::LeaveOperation() {
  IRVProcView* view = scopeViews_.back();
  scopeViews_.pop_back();
  scopeHolds_.pop_back();
  --handlerDepth_;
  if (view) view->LeaveOperation();
}

// Runs a handler with THandlerWork collecting its exception instead of letting it escape
// mid-processing. Only the first failure is kept; DoFinishWork rethrows it.
template <class TFire>
void TRastovaProc::FireContained(TFire&& Fire) {
  common::THandlerWork work;
  Fire();
  std::exception_ptr error = work.TakeError();
  if (error && !handlerFailure_) handlerFailure_ = error;
}

// Returns an empty event when no handler is set, so callers can test it. The handler is copied at
// call time; each call goes through FireContained.
TRVProgressEvent TRastovaProc::ProgressEvent() {
  if (!OnProgress) return TRVProgressEvent();
  return [this, handler = OnProgress](void* sender, int32_t per) {
    FireContained([&] { handler.FireIn(this, sender, per); });
  };
}

void TRastovaProc::SaveRedo(TRVUndoSource source) { SaveEntry(redo_, source); }

// Detects a new entry by size or by a changed newest entry: at the limit, with 3 of 3 entries, the
// push trims one and the size stays 3 but back() is the new entry.
void TRastovaProc::SaveUndoCaptioned(const std::string& caption, TRVUndoSource source) {
  if (!HasPicture() || buffer_->GetWidth() < 2 || buffer_->GetHeight() < 2) return;
  const size_t before = undo_.size();
  const State* newest = undo_.empty() ? nullptr : undo_.back().get();
  SaveUndo(source);
  if (!undo_.empty() && (undo_.size() != before || undo_.back().get() != newest)) undo_.back()->caption = caption;
}

void TRastovaProc::SaveRedoCaptioned(const std::string& caption, TRVUndoSource source) {
  if (!HasPicture() || buffer_->GetWidth() < 2 || buffer_->GetHeight() < 2) return;
  // Unlike SaveUndo, saving a redo entry fires no OnSaveUndo event.
  if (SaveEntry(redo_, source)) redo_.back()->caption = caption;
}

void TRastovaProc::Restore(const TEntry entry) {
  // The entry is the restore's (`entry` shares it with its list) until the restore returns.
  State& state = *entry;
  IRVProcLayerView* layers = view_ ? view_->AsLayerView() : nullptr;
  IRVProcVectView* vect = view_ ? view_->AsVectView() : nullptr;
  // Rewound so an entry can be restored more than once.
  if (state.stream) state.stream->SetPosition(0);
  switch (state.source) {
    case rvuImage: {
      if (!state.image) return;
      TRVBitmap* target = buffer_;
      // The saved layer index is clamped to the layers that exist now; a tag of 5 with 3 layers
      // restores into layer 2.
      if (layers && state.layerTag >= 0 && layers->GetLayersCount() > 0) {
        int32_t index = std::clamp(state.layerTag, 0, layers->GetLayersCount() - 1);
        target = layers->GetLayerBitmap(index);
      }
      if (target) target->Assign(state.image.get());
      Update();
      return;
    }
    case rvuSelection:
      if (layers) layers->LoadSelectionFromStream(*state.stream, 1);
      return;
    case rvuObject:
      if (vect) vect->LoadObjectsFromStream(*state.stream);
      return;
    case rvuLayer:
    case rvuFullLayer: {
      if (!layers) return;
      TStream& s = *state.stream;
      const int64_t size = s.GetSize();
      // Each record starts with a 20-byte head: a little-endian length in the first 4 bytes and
      // the layer identity in the next 16. Head bytes 64,0,0,0 give length 64, so a record for no
      // current layer is skipped to start+64.
      while (s.GetPosition() < size) {
        const int64_t start = s.GetPosition();
        uint8_t head[20];
        s.ReadBuffer(head, 20);
        const uint32_t length = uint32_t(head[0]) | (uint32_t(head[1]) << 8) | (uint32_t(head[2]) << 16) |
                                (uint32_t(head[3]) << 24);
        int32_t found = -1;
        for (int32_t i = 0; i < layers->GetLayersCount() && found < 0; ++i) {
          uint8_t id[16];
          layers->GetLayerIdentity(i, id);
          if (std::memcmp(id, head + 4, 16) == 0) found = i;
        }
        if (found >= 0) {
          // Rewound to the record's start because LoadLayerFromStream reads the whole record, head
          // included.
          s.SetPosition(start);
          layers->LoadLayerFromStream(found, s);
          if (s.GetPosition() <= start) break;  // a record that reads nothing would loop
        } else {
          if (length < 20) break;  // a record shorter than its own head cannot be skipped
          s.SetPosition(start + length);
        }
      }
      // Only the view is repainted here; no ImageChange notice is sent, unlike Update().
      view_->Update();
      return;
    }
    case rvuObjectsAndLayers:
      if (vect) vect->LoadAllFromStream(*state.stream);
      else if (layers) layers->LoadLayersFromStream(*state.stream);
      return;
    default:
      return;
  }
}

void TRastovaProc::Undo(bool saveRedo) { UndoAt(0, saveRedo); }

// Position 0 is the newest entry: with 4 entries, position 1 reads index 2. The entry stays in the
// undo list; with saveRedo the current state of the same source is saved to redo before the
// restore.
void TRastovaProc::UndoAt(int32_t position, bool saveRedo) {
  if (!CanProcess(0) || position < 0 || position >= GetUndoCount()) return;
  const TEntry entry = undo_[undo_.size() - 1 - static_cast<size_t>(position)];
  if (saveRedo) SaveRedo(entry->source);
  Restore(entry);
}

void TRastovaProc::Redo() { RedoAt(0); }

void TRastovaProc::RedoAt(int32_t position) {
  if (!CanProcess(0) || position < 0 || position >= GetRedoCount()) return;
  // Same newest-first indexing as UndoAt; redo entries also stay in their list and no undo entry
  // is saved.
  Restore(redo_[redo_.size() - 1 - static_cast<size_t>(position)]);
}

void TRastovaProc::ClearOneUndo() {
  if (!undo_.empty()) undo_.pop_back();
}

void TRastovaProc::ClearOneRedo() {
  if (!redo_.empty()) redo_.pop_back();
}

void TRastovaProc::ClearUndoAt(int32_t position) {
  if (position < 0 || position >= GetUndoCount()) return;
  // Counts from the newest: position 0 erases the last element.
  undo_.erase(undo_.end() - 1 - position);
}

void TRastovaProc::ClearAllUndo() { undo_.clear(); }
void TRastovaProc::ClearAllRedo() { redo_.clear(); }

TRVUndoSource TRastovaProc::GetUndoSourceAt(int32_t index) const {
  if (index < 0 || index >= GetUndoCount()) return rvuUnknown;
  // Here index 0 is the oldest entry, while the caption accessors count from the newest.
  return undo_[static_cast<size_t>(index)]->source;
}

std::string TRastovaProc::GetUndoCaptions(int32_t index) const {
  if (index < 0 || index >= GetUndoCount()) return "";
  return undo_[undo_.size() - 1 - static_cast<size_t>(index)]->caption;
}

std::string TRastovaProc::GetRedoCaptions(int32_t index) const {
  if (index < 0 || index >= GetRedoCount()) return "";
  return redo_[redo_.size() - 1 - static_cast<size_t>(index)]->caption;
}

void TRastovaProc::SetUndoCaptions(int32_t index, const std::string& caption) {
  if (index < 0 || index >= GetUndoCount()) return;
  undo_[undo_.size() - 1 - static_cast<size_t>(index)]->caption = caption;
}

// ---------------------------------------------------------------- processing machinery

bool TRastovaProc::ProcessingRefused() {
  // True while any handler of this component runs (handlerDepth_ > 0) or when the view refuses
  // changes; the string names the caller to the view.
  return handlerDepth_ > 0 || (view_ && view_->ChangesRefused("TRastovaProc::ProcessingRefused"));
}

bool TRastovaProc::HasPicture() {
  if (!buffer_) return false;
  // A wrapped platform bitmap is rewrapped on each check so processing sees its current contents.
  if (platformBitmap_) buffer_->EncapsulateTBitmap(platformBitmap_, false);
  return true;
}

bool TRastovaProc::CanProcess(TRVPixelFormatSet allowed) {
  return !ProcessingRefused() && HasPicture() && EnsurePixelFormat(allowed);
}

// Converts buffer_ in place when its format is not allowed.
bool TRastovaProc::EnsurePixelFormat(TRVPixelFormatSet allowed) {
  if (ProcessingRefused() || !buffer_) return false;
  return MakeFormat(*buffer_, allowed);
}

bool TRastovaProc::MakeFormat(TRVBitmap& picture, TRVPixelFormatSet allowed) {
  const TRVPixelFormat current = picture.GetPixelFormat();
  // allowed 0 accepts any format. Only formats below 16 can be tested against the set.
  if (allowed == 0 || (current < 16 && (allowed & FormatSetOf(current)))) return true;
  // With AutoConvertFormat off, a disallowed format fails the processing rather than being
  // changed.
  if (!AutoConvertFormat) return false;
  if (current < kRVPixelFormatCount) {
    // Tries the current format's preferred conversions in table order, skipping zero entries, and
    // takes the first one allowed.
    for (TRVPixelFormat f : kConversions[current]) {
      if (f != rvNone && (allowed & FormatSetOf(f))) {
        picture.SetPixelFormat(f);
        return true;
      }
    }
  }
  // Falls back to the highest allowed format from rv32RGB down to rv1g; false only when none of
  // them is in the set.
  for (int f = rv32RGB; f >= rv1g; --f) {
    if (allowed & FormatSetOf(static_cast<TRVPixelFormat>(f))) {
      picture.SetPixelFormat(static_cast<TRVPixelFormat>(f));
      return true;
    }
  }
  return false;
}

TRVProcWork TRastovaProc::BeginWork(TRVPixelFormatSet allowed, TRVPictureDraft::TStart start) {
  TRVProcWork work;
  // An empty work tests false; callers return on it, leaving the picture untouched.
  if (ProcessingRefused() || !HasPicture()) return work;
  auto draft = std::make_unique<TRVPictureDraft>(*buffer_, start);
  // Only a copied draft of a non-empty picture is converted; an empty draft gets its format from
  // what is later built into it.
  if (start == TRVPictureDraft::kCopy && !buffer_->IsEmpty() && !MakeFormat(draft->Picture(), allowed))
    return work;
  work.proc_ = this;
  work.draft_ = std::move(draft);
  return work;
}

void TRVProcWork::Commit() {
  // A missing, already committed or handler-failed work commits nothing, so the picture keeps its
  // old pixels.
  if (!draft_ || draft_->Committed()) return;
  // A handler's exception fails the work (DoFinishWork passes it on): the picture stays as it was.
  if (proc_->handlerFailure_) return;
  draft_->Commit();
  proc_->Update();
}

bool TRastovaProc::GetWorkArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TRVPoint*& polygon,
                               int32_t& polygonCount, TRVMask*& mask) {
  // Defaults describe the whole picture with no selection; the mask pointer is reported even when
  // the view has no selection.
  x1 = y1 = 0;
  x2 = buffer_ ? buffer_->GetWidth() : 0;
  y2 = buffer_ ? buffer_->GetHeight() : 0;
  polygon = nullptr;
  polygonCount = 0;
  mask = nullptr;
  IRVProcLayerView* layers = view_ ? view_->AsLayerView() : nullptr;
  if (!layers) return false;
  mask = layers->SelectionMask();
  if (!layers->HasSelection()) return false;
  polygon = layers->PolygonPoints();
  polygonCount = layers->PolygonPointCount();
  // The mask box is inclusive, so one is added to make the end exclusive: Left 10, Right 19 gives
  // x1 10, x2 20.
  if (mask && !mask->IsEmpty()) {
    x1 = mask->Left;
    y1 = mask->Top;
    x2 = mask->Right + 1;
    y2 = mask->Bottom + 1;
  }
  return true;
}

namespace {

// A copy of `mask` (bits, box and full flag) that the work owns.
std::unique_ptr<TRVMask> CopyOfMask(TRVMask& mask) {
  // A deep copy, row by row, so the work keeps its shape even if the view's selection changes
  // before EndImageProcessing.
  auto copy = std::make_unique<TRVMask>();
  if (mask.HasBits()) {
    copy->AllocateBits(mask.Width(), mask.Height(), mask.BitsPerPixel());
    for (int32_t y = 0; y < mask.Height(); ++y)
      std::memcpy(copy->GetScanLine(y), mask.GetScanLine(y), static_cast<size_t>(mask.RowLen()));
  }
  copy->Left = mask.Left;
  copy->Top = mask.Top;
  copy->Right = mask.Right;
  copy->Bottom = mask.Bottom;
  copy->Full = mask.Full;
  return copy;
}

}  // namespace

// Identifies the current attachment for EndImageProcessing's check; an owned buffer gives null, a
// caller's bitmap gives the bitmap itself.
const void* TRastovaProc::Attachment() const {
  if (view_) return view_;
  if (picture_) return picture_;
  return ownsBuffer_ ? nullptr : buffer_;
}

bool TRastovaProc::BeginImageProcessing(TRVPixelFormatSet allowed, int32_t& x1, int32_t& y1, int32_t& x2,
                                        int32_t& y2, const std::string& caption, TRVBitmap*& work, TRVMask*& mask) {
  work = nullptr;
  mask = nullptr;
  // A refused processing saves no undo entry either, and leaves the work that runs it alone.
  if (ProcessingRefused()) return false;
  // A work left open goes with its box and mask.
  imageWork_ = TRVProcWork();
  imageBox_.reset();
  imageMask_.reset();
  imageTarget_ = TRVPictureWatch();
  // Saved before the draft opens, so the entry holds the picture as it was before this work.
  if (AutoUndo) SaveUndoCaptioned(caption, rvuImage);
  TRVProcWork opened = BeginWork(allowed, TRVPictureDraft::kCopy);
  if (!opened) return false;
  TRVBitmap& picture = opened.Picture();
  const TRVPoint* polygon = nullptr;
  int32_t polygonCount = 0;
  TRVMask* selection = nullptr;
  GetWorkArea(x1, y1, x2, y2, polygon, polygonCount, selection);
  std::unique_ptr<TRVMask> shape = selection ? CopyOfMask(*selection) : nullptr;
  std::unique_ptr<TRVBitmap> box;
  if (shape && !shape->IsEmpty()) {
    const int32_t bx1 = shape->Left, by1 = shape->Top, bx2 = shape->Right, by2 = shape->Bottom;
    // The box spans the inclusive mask bounds: Left 10 to Right 19 makes it 10 pixels wide; x1..y2
    // then describe the box itself, starting at 0.
    box = std::make_unique<TRVBitmap>(bx2 - bx1 + 1, by2 - by1 + 1, picture.GetPixelFormat());
    if (box->IsEmpty()) throw std::bad_alloc();
    picture.CopyPaletteTo(box.get());
    CopyRectTo(picture, *box, bx1, by1, 0, 0, box->GetWidth(), box->GetHeight());
    if (picture.HasAlphaBitmap()) {
      TRVBitmap* a = box->AlphaBitmap();
      CopyRectTo(*picture.AlphaBitmap(), *a, bx1, by1, 0, 0, a->GetWidth(), a->GetHeight());
      a->Full = picture.AlphaBitmap()->Full;
    }
    x1 = y1 = 0;
    x2 = box->GetWidth();
    y2 = box->GetHeight();
  }
  // The picture the work will be put into, as it is now (the draft's copy of it).
  imageTarget_ = TRVPictureWatch(opened.draft_->Target());
  imageAttachment_ = Attachment();
  imageWork_ = std::move(opened);
  imageBox_ = std::move(box);
  imageMask_ = std::move(shape);
  // Callers process the box when there is a selection, else the draft's whole picture;
  // EndImageProcessing accepts only these two pointers.
  work = imageBox_ ? imageBox_.get() : &imageWork_.Picture();
  mask = imageMask_.get();
  return true;
}

void TRastovaProc::EndImageProcessing(TRVBitmap* work, TRVMask* mask) {
  // Asked from a handler, the call is refused with nothing changed: it would put a picture in place
  // under the work that runs the handler. The work stays open for its caller's End.
  if (ProcessingRefused()) return;
  // Only the work BeginImageProcessing handed out ends here: a picture of another's, or a call
  // with no work open (its processing left with an exception), changes and frees nothing.
  if (!work || !imageWork_ || (work != &imageWork_.Picture() && work != imageBox_.get())) return;
  // Everything is taken out of the members before the checks, so a throw below still leaves no
  // work open and frees box, mask and draft.
  TRVProcWork done = std::move(imageWork_);
  const std::unique_ptr<TRVBitmap> box = std::move(imageBox_);
  const std::unique_ptr<TRVMask> shape = std::move(imageMask_);
  const TRVPictureWatch target = std::exchange(imageTarget_, TRVPictureWatch());
  // The draft refers to its target: it is neither committed nor asked about it once the target
  // is gone.
  if (target.Gone()) throw ERVWorkLost(kWorkPictureGone);
  if (Attachment() != imageAttachment_) throw ERVWorkLost(kWorkAttachmentChanged);
  if (target.Changed()) throw ERVWorkLost(kWorkPictureChanged);
  TRVBitmap& picture = done.Picture();
  // With a selection the box is written back through the shape, and the alpha layer too when the
  // box's is not Full.
  if (box && mask && shape) {
    shape->CopyBitmap(picture, *box, false, true, false);
    if (box->HasAlphaBitmap() && !box->AlphaBitmap()->Full) {
      shape->CopyBitmap(*picture.AlphaBitmap(), *box->AlphaBitmap(), false, true, false);
      picture.AlphaBitmap()->Full = false;
    }
  }
  done.Commit();
}

void TRastovaProc::Update() {
  // A wrapped platform bitmap gets its alpha layer removed after each processing.
  if (platformBitmap_ && buffer_) buffer_->RemoveAlphaBitmap(false, 0xFFFFFF);
  // A view is repainted and told of the change; an unviewed picture is only marked modified.
  if (view_) {
    view_->Update();
    view_->ImageChange();
  } else if (platformBitmap_ && picture_) {
    picture_->SetModified();
  }
}

void TRastovaProc::DoFinishWork() {
  // Reports 100 percent, fires OnFinishWork, then rethrows the first handler failure and clears it
  // so the next work starts clean.
  if (const TRVProgressEvent progress = ProgressEvent()) progress(this, 100);
  FireContained([&] { OnFinishWork.FireIn(this, this); });
  if (handlerFailure_) std::rethrow_exception(std::exchange(handlerFailure_, nullptr));
}

// ---------------------------------------------------------------- size operations

void TRastovaProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
  if (!CanProcess(0)) return;
  const int32_t w = buffer_->GetWidth(), h = buffer_->GetHeight();
  // Nothing happens for an empty picture, an unchanged size, or both sizes negative.
  if (w == 0 || h == 0 || (newWidth == w && newHeight == h) || (newWidth < 0 && newHeight < 0)) return;
  if (AutoUndo) SaveUndoCaptioned(FormatCaption("Resample %d, %d", newWidth, newHeight), rvuImage);
  TRVProcWork work = BeginWork(0, TRVPictureDraft::kEmpty);
  if (!work) return;
  ResampleTo(work.Picture(), newWidth, newHeight, filter);
  // An empty result means ResampleTo refused or failed: nothing is committed and no finish is
  // reported.
  if (work.Picture().IsEmpty()) return;
  work.Commit();
  DoFinishWork();
}

void TRastovaProc::ResampleTo(TRVBitmap& dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
  if (!CanProcess(0)) return;
  const int64_t w = buffer_->GetWidth(), h = buffer_->GetHeight();
  if (w == 0 || h == 0 || (newWidth < 0 && newHeight < 0)) return;
  auto magnitude = [](int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v); };
  // -1 keeps the aspect ratio from the other side, 0 keeps the current size, other negatives use
  // their magnitude. For 800x600, (-1, 300) gives 400x300 and (200, -1) gives 200x150; (-1, 0)
  // computes 0 and is raised to 1.
  int64_t nw = newWidth == -1 ? static_cast<int64_t>(newHeight) * w / h : newWidth == 0 ? w : magnitude(newWidth);
  nw = std::clamp<int64_t>(nw, 1, std::numeric_limits<int32_t>::max());
  int64_t nh = newHeight == -1 ? nw * h / w : newHeight == 0 ? h : magnitude(newHeight);
  nh = std::clamp<int64_t>(nh, 1, std::numeric_limits<int32_t>::max());
  // The picture is built apart, where no handler reaches it, and put into `dest` when it is whole;
  // `dest` is the work's from here to its end: its handlers may not change it.
  const TRVPictureHold held(&dest);
  TRVPictureDraft draft(dest, TRVPictureDraft::kEmpty);
  TRVBitmap& work = draft.Picture();
  // A failed or empty allocation throws before anything is drawn, so `dest` is unchanged.
  if (!work.Allocate(static_cast<int32_t>(nw), static_cast<int32_t>(nh), buffer_->GetPixelFormat()) || work.IsEmpty())
    throw std::bad_alloc();
  ResampleBitmap(*buffer_, work, filter, ProgressEvent(), this);
  // A handler's exception fails the work (DoFinishWork passes it on): `dest` stays as it was.
  if (!handlerFailure_) draft.Commit();
  DoFinishWork();
}

void TRastovaProc::ImageResize(int32_t newWidth, int32_t newHeight, uint8_t horizAlign, uint8_t vertAlign,
                               int32_t alpha) {
  // Sizes must be positive; the same size is a no-op.
  if (!CanProcess(0) || newWidth <= 0 || newHeight <= 0) return;
  if (newWidth == buffer_->GetWidth() && newHeight == buffer_->GetHeight()) return;
  if (AutoUndo) SaveUndoCaptioned(FormatCaption("ImageResize %d,%d", newWidth, newHeight), rvuImage);
  // A picture below 2x2 in both sides is first filled with the background.
  if (buffer_->GetWidth() < 2 && buffer_->GetHeight() < 2) Clear();
  TRVProcWork work = BeginWork(0, TRVPictureDraft::kCopy);
  if (!work) return;
  TRVBitmap& picture = work.Picture();
  if (alpha < 255) picture.AlphaBitmap();
  // A canvas whose memory could not be had leaves the picture as it was.
  if (!Resize(picture, newWidth, newHeight, static_cast<double>(GetBackground()), alpha, horizAlign, vertAlign))
    throw std::bad_alloc();
  work.Commit();
  DoFinishWork();
}

void TRastovaProc::Clear() {
  if (!CanProcess(0)) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", rvuImage);
  TRVProcWork work = BeginWork(0, TRVPictureDraft::kCopy);
  if (!work) return;
  // Clear fills every pixel with the background colour, taken from the view when one is attached.
  work.Picture().Fill(static_cast<double>(GetBackground()));
  work.Commit();
  DoFinishWork();
}

// ---------------------------------------------------------------- free routines

void ResampleBitmap(TRVBitmap& source, TRVBitmap& dest, TResampleFilter filter, const TRVProgressEvent& onProgress,
                    TRastovaProc* sender) {
  // Same size copies the picture as it is, with no filter and no progress reports.
  if (source.GetWidth() == dest.GetWidth() && source.GetHeight() == dest.GetHeight()) {
    dest.Assign(&source);
    return;
  }
  if (filter == rfNone) {
    StretchBitmapNearest(source, dest, sender, onProgress);
  } else if (source.GetPixelFormat() == rv1g) {
    // A 1-bit source stays 1-bit only for the two projection filters; other filters give rv24RGB.
    dest.SetPixelFormat(filter == rfProjectBW || filter == rfProjectWB ? rv1g : rv24RGB);
    ResampleBWFiltered(source, dest, filter);
  } else {
    ResampleFiltered(source, dest, filter, sender, onProgress);
  }
  // The alpha layer is resampled separately into an rv8g alpha of the destination's size, with the
  // same filter choice.
  if (!source.HasAlphaBitmap() || dest.IsEmpty()) return;
  TRVBitmap* sa = source.AlphaBitmap();
  TRVBitmap* da = dest.AlphaBitmap();
  if (!sa || !da) return;
  if (da->GetWidth() != dest.GetWidth() || da->GetHeight() != dest.GetHeight() || da->GetPixelFormat() != rv8g)
    da->Allocate(dest.GetWidth(), dest.GetHeight(), rv8g);
  if (filter != rfNone) ResampleGrayFiltered(*sa, *da, filter);
  else StretchBitmapNearest(*sa, *da, nullptr, TRVProgressEvent());
  da->Full = sa->Full;
}

TRVBitmap& StretchBitmapNearest(TRVBitmap& source, TRVBitmap& dest, TRastovaProc* sender,
                                const TRVProgressEvent& onProgress) {
  // Nearest-neighbour stretch; any zero size or rvNone leaves `dest` as it was.
  const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  const TRVPixelFormat format = source.GetPixelFormat();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || format == rvNone) return dest;
  if (dest.GetPixelFormat() != format) dest.SetPixelFormat(format);
  // A failed format change leaves `dest` unchanged.
  if (dest.GetPixelFormat() != format) return dest;
  AccessScope readOnly(source, 1);
  AccessScope writeOnly(dest, 2);
  const double rx = static_cast<double>(sw) / dw, ry = static_cast<double>(sh) / dh;
  std::vector<int32_t> column(static_cast<size_t>(dw));
  // Source column for each destination column: 4 wide to 8 wide gives rx 0.5 and columns
  // 0,0,1,1,2,2,3,3.
  for (int32_t x = 0; x < dw; ++x) column[static_cast<size_t>(x)] = std::clamp(common::TruncInt(x * rx), 0, sw - 1);
  const int32_t bytes = BytesPerPixel(format);
  std::vector<uint8_t> srcRow(static_cast<size_t>(source.GetRowLen()));
  int32_t lastRow = -1;
  resample_detail::ProgressReporter progress(sender, onProgress);
  // With dh 100 the step is about 0.995, so the last row reports 98; DoFinishWork reports the
  // final 100.
  const double step = 100.0 / (dh + 0.5);
  // The whole stretch is charged to the draw budget before drawing starts.
  TRVDrawBudget::Done(DrawUnits(double(dw) * double(dh) * kStretchPixelWork), "a picture stretched");
  for (int32_t y = 0; y < dh && !DrawingStopped(); ++y) {
    const int32_t sy = std::clamp(common::TruncInt(y * ry), 0, sh - 1);
    // The source row is copied only when it changes, so enlarging reads each source row once.
    if (sy != lastRow) {
      // Copied, so that source and destination rows may both live in temporary files.
      const uint8_t* s = source.GetScanLine(sy);
      if (s) std::memcpy(srcRow.data(), s, srcRow.size());
      lastRow = sy;
    }
    uint8_t* d = dest.GetScanLine(y);
    if (d) {
      if (format == rv1g) {
        // 1-bit rows are cleared before the bits are written.
        std::memset(d, 0, static_cast<size_t>(dest.GetRowLen()));
        for (int32_t x = 0; x < dw; ++x) SetBufferBit(d, x, GetBufferBit(srcRow.data(), column[static_cast<size_t>(x)]));
      } else {
        for (int32_t x = 0; x < dw; ++x)
          std::memcpy(d + static_cast<int64_t>(x) * bytes, srcRow.data() + static_cast<int64_t>(column[static_cast<size_t>(x)]) * bytes,
                      static_cast<size_t>(bytes));
      }
    }
    progress.Changed(common::TruncInt(y * step));
  }
  // An 8-bit paletted result needs the source's palette to keep its colours.
  if (format == rv8p) source.CopyPaletteTo(&dest);
  return dest;
}

// ---------------------------------------------------------------- the dialogs' parameters

TIPDialogParams::TIPDialogParams() : stream_(std::make_unique<TMemoryStream>()) { Reset(); }

TIPDialogParams::~TIPDialogParams() = default;

void TIPDialogParams::Reset() {
  constexpr TRGB black{0, 0, 0}, white{255, 255, 255};
  // The four keys return to -1, and the stored stream is emptied with them.
  value1_ = value2_ = value3_ = value4_ = -1;
  std::fill(std::begin(Integers), std::end(Integers), 0);
  Filter = kFilterPresetTable[kFilterPresetNone];
  Colors[0] = black;
  Colors[1] = white;
  Colors[2] = black;
  Colors[3] = white;
  Flag1 = 0;
  Integer12 = Integer13 = 0;
  Integer14 = Integer15 = 150;
  Color5 = white;
  Integer16 = 0;
  Flag2 = 1;
  Integer17 = Integer18 = 0;
  Integer19 = Integer20 = 150;
  Double1 = 1.7;
  Flag3 = 1;
  Integer21 = Integer22 = 10;
  Integer23 = 0;
  Flag4 = 0;
  Integer24 = 0;
  Integer25 = 1;
  Double2 = 0;
  Double3 = 1.0;
  Integer26 = 1;
  Integer27 = 4;
  Flag5 = 1;
  stream_->Clear();
}

// Changing any key empties the stored stream, so data saved under old keys is not kept.
void TIPDialogParams::SetKey(int32_t& field, int32_t value) {
  field = value;
  stream_->Clear();
}

void TIPDialogParams::SetValue1(int32_t value) { SetKey(value1_, value); }

void TIPDialogParams::SetValue2(int32_t value) { SetKey(value2_, value); }

void TIPDialogParams::SetValue3(int32_t value) { SetKey(value3_, value); }

void TIPDialogParams::SetValue4(int32_t value) { SetKey(value4_, value); }

// ---------------------------------------------------------------- the module's start-up

uint32_t RastovaRawClipboardFormat = 0;

namespace {

// Function-local statics are built on first use, and C++ makes that first construction
// thread-safe.
std::mutex& ClipboardNamesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& ClipboardNames() {
  static std::vector<std::string> names;
  return names;
}

constexpr uint32_t kFirstRegisteredFormat = 0xC000;

}  // namespace

// Ids are handed out from 0xC000 in registration order: the first name gets 0xC000, the second
// 0xC001. A name already registered gets its old id back.
uint32_t RegisterClipboardFormatName(const std::string& name) {
  std::lock_guard<std::mutex> guard(ClipboardNamesLock());
  std::vector<std::string>& names = ClipboardNames();
  const auto it = std::find(names.begin(), names.end(), name);
  if (it != names.end()) return kFirstRegisteredFormat + static_cast<uint32_t>(it - names.begin());
  names.push_back(name);
  return kFirstRegisteredFormat + static_cast<uint32_t>(names.size() - 1);
}

std::string ClipboardFormatName(uint32_t format) {
  std::lock_guard<std::mutex> guard(ClipboardNamesLock());
  const std::vector<std::string>& names = ClipboardNames();
  // Ids below the base or past the last registration give an empty name.
  if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= names.size()) return {};
  return names[format - kFirstRegisteredFormat];
}

void RastovaProcStartup() {
  BWExpandTable();  // built on first use; the start-up makes that use
  CreateFilterPresets();
  // Presets are created before the raw format is registered; RastovaProcShutdown frees only the
  // presets.
  RastovaRawClipboardFormat = RegisterClipboardFormatName(kRastovaRawFormatName);
}

// The clipboard format stays registered, as registered formats do for the whole run.
void RastovaProcShutdown() { FreeFilterPresets(); }

}  // namespace rv
