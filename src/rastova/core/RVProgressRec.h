#pragma once
// The progress record that every reader and writer of the image library receives by reference.
//
// The I/O component fills one afresh for each load and save: its progress method, the sender,
// and the address of its abort flag. A codec sets the counter and the step, reports the
// truncated product of counter and step as a percentage, stops early when the flag is set, and
// sets the flag itself to report a failure or a short write. A record whose method is empty asks
// for no progress calls. A record made without a flag of the caller uses a flag of its own, so
// failures are never lost.
//
// A load that fails tells why in its verdict (Fail): its data ran dry, they are damaged, or the
// picture is larger than the caller opens. The first cause told stands. Like the flag, the verdict
// is the caller's when the record is made with the caller's, else the record's own, so that the
// reason a load failed is always read from that load itself, never found again by a second decode.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "common/PicturePolicy.h"
#include "rastova/core/RVProgress.h"

namespace rv {

namespace codecs {
class TPageRows;
}  // namespace codecs

// Why a load ended as it did, as the load itself found it.
enum class TRVLoadEnd : uint8_t {
  Untold,        // no cause told: the load succeeded, was stopped, or failed without saying why
  CutShort,      // its data ran dry before the picture was done
  Damaged,       // its data hold what cannot be decoded, or a wrong length, offset or id
  SizeRefused,   // the picture is larger than the caller opens (Refusal says so in words)
  PastLastPage,  // the page, frame or entry asked is past the last one the file holds
};

// The most pixels a picture the library decodes may have (each page, frame, layer, preview,
// thumbnail and animation canvas) unless its caller sets another limit: the program's one policy
// (common/PicturePolicy.h), which the 3D library's picture files keep too. A larger picture is
// refused before anything of it is decoded.
using common::kDefaultMaxPicturePixels;
// What no caller's limit goes past: the pixels (and the side) a bitmap can hold at all.
using common::kMostPicturePixels;
// Whether a picture of width x height (each positive) has at most `limit` pixels (and at most
// kMostPicturePixels, each side within a bitmap's).
using common::PictureWithin;

namespace counting {
// Records made with a verdict of their own (TRVProgressRec's first two constructors without the
// caller's verdict), on this thread: a load's own record. A reader makes none while it reads:
// whatever picture it decodes inside the load goes through TRVNestedDecode.
extern thread_local int64_t LoadRecordsMade;
}  // namespace counting

struct TRVLoadVerdict {
  TRVLoadEnd End = TRVLoadEnd::Untold;
  std::string Refusal;  // for SizeRefused: the sentence that names the size and the limit
  int64_t Width = 0, Height = 0;  // for SizeRefused: the size refused
  // The reader met, with bytes of the file still left, what its format does not allow
  // (TRVProgressRec::MetDamage): a failure of this load is damage.
  bool DamageMet = false;
};

struct TRVProgressRec {
  // A record of a load of its own (the I/O component's, a test's, a reader over memory): with the
  // caller's flag and verdict when given, else its own.
  TRVProgressRec() : Aborting(&ownFlag_), Verdict(&ownVerdict_) { ++counting::LoadRecordsMade; }
  explicit TRVProgressRec(std::atomic<bool>* aborting, TRVLoadVerdict* verdict = nullptr)
      : Aborting(aborting ? aborting : &ownFlag_), Verdict(verdict ? verdict : &ownVerdict_) {
    if (!verdict) ++counting::LoadRecordsMade;
  }
  // A record for work inside the load `load` (a frame, a layer) that reports no progress: the
  // same flag, verdict, limit and least size.
  struct TSameLoad {};
  TRVProgressRec(TSameLoad, const TRVProgressRec& load)
      : Aborting(load.Aborting),
        Verdict(load.Verdict),
        MaxPicturePixels(load.MaxPicturePixels),
        DecodeAtLeastWidth(load.DecodeAtLeastWidth),
        DecodeAtLeastHeight(load.DecodeAtLeastHeight) {}
  TRVProgressRec(const TRVProgressRec&) = delete;
  TRVProgressRec& operator=(const TRVProgressRec&) = delete;

  TRVProgressEvent fnc;            // progress method; empty: no progress calls
  void* Sender = nullptr;          // passed to the method
  int32_t val = 0;                 // the codec's counter
  int32_t tot = 0;                 // the codec's total
  double per1 = 0;                 // percentage step per row (entry, strip)
  double per2 = 0;                 // second step (per strip)
  std::atomic<bool>* Aborting;     // never null
  TRVLoadVerdict* Verdict;         // never null
  int32_t Extra = 0;
  // The size policy: the most pixels a picture of this load may have (see AdmitPicture).
  int64_t MaxPicturePixels = kDefaultMaxPicturePixels;
  // The least size the caller needs of the pictures this load decodes (the I/O component's
  // TIOParamsVals::DecodeAtLeastWidth x DecodeAtLeastHeight; 0 x 0, or either 0 or less: their
  // own size). A decoder that decodes reduced (JPEG at 1/2, 1/4, 1/8; JPEG 2000 by whole
  // resolution levels) decodes at the most reduced size still at least this in both directions.
  // The record carries it, with the limit, into every decode of the load, those nested in a
  // container's (a DICOM frame, a TIFF strip or tile, a preview or thumbnail, an AVI frame) too:
  // a container that needs a decoded part at another size (a strip of a page decoded reduced)
  // sets the size it needs on the part's record.
  int32_t DecodeAtLeastWidth = 0, DecodeAtLeastHeight = 0;

  // Set when this load failed or its caller stopped it; a nested decode's record also when the
  // load it is part of was (TRVNestedDecode).
  bool IsAborting() const {
    return Aborting->load(std::memory_order_relaxed) || (outer_ && outer_->IsAborting());
  }
  void SetAborting() { Aborting->store(true, std::memory_order_relaxed); }
  // The load fails for `end`: recorded unless a cause was told before, and the flag set. Data
  // that ran out after the reader met damage (MetDamage) are damage too.
  void Fail(TRVLoadEnd end, std::string refusal = {}) {
    if (end == TRVLoadEnd::CutShort && Verdict->DamageMet) end = TRVLoadEnd::Damaged;
    if (Verdict->End == TRVLoadEnd::Untold && end != TRVLoadEnd::Untold) {
      Verdict->End = end;
      Verdict->Refusal = std::move(refusal);
    }
    SetAborting();
  }
  // The reader met, while bytes of the file were still left, what its format does not allow there
  // (a byte that begins no block, a magic number of no kind, no item where one must stand): should
  // the load fail, it fails as damaged, whatever the reader ran out of after it (structure followed
  // on from damaged bytes to the file's end tells nothing of a cut). The load goes on: a reader
  // that passes over the damage may still find its picture whole.
  void MetDamage() { Verdict->DamageMet = true; }
  // The one gate of the size policy. Every reader asks it with the size its header gives, for
  // each page, frame, layer, entry or canvas it decodes, before it or the decoder it calls
  // allocates anything of that picture: true when the picture is within MaxPicturePixels (and
  // kMostPicturePixels); else the load fails as SizeRefused, with the sentence that names the
  // size and the limit ("30000 x 30000 pixels, more than the 178,956,970 this program opens").
  // A size of no pixels is not the policy's to judge: true.
  bool AdmitPicture(int64_t width, int64_t height);
  // Pictures a load keeps together (a view's layers and its objects' bitmaps, read one after the
  // other and all held when it ends) are bounded together by the same limit, on the load's own
  // record (the one its nested decodes were made from, whichever of them reads): RoomToHold is
  // what the next may have beside those it holds, HoldPicture charges one once read. A load held
  // only to what a bitmap can hold (kMostPicturePixels, no caller's limit: the streams the process
  // wrote for itself) holds any number of them.
  int64_t RoomToHold() const;
  void HoldPicture(int64_t width, int64_t height);
  // What the load holds already (HoldPicture).
  int64_t PixelsHeld() const { return Holder().heldPixels_; }
  // Pages (or frames) of this load that their page record decided whole (codecs::TPageRows): the
  // one way a reader says it made its picture. A load none of whose pages was decided whole made
  // no picture, whatever else its reader did.
  int32_t PagesWhole() const { return pagesWhole_; }
  bool HasEvent() const { return static_cast<bool>(fnc); }
  void Report(int32_t per) const {
    if (fnc) fnc(Sender, per);
  }

 protected:
  struct TNested {};
  // The record of a picture decoded inside `load` (TRVNestedDecode).
  TRVProgressRec(TNested, const TRVProgressRec& load)
      : Aborting(&ownFlag_),
        Verdict(&ownVerdict_),
        MaxPicturePixels(load.MaxPicturePixels),
        DecodeAtLeastWidth(load.DecodeAtLeastWidth),
        DecodeAtLeastHeight(load.DecodeAtLeastHeight),
        outer_(&load) {}

 private:
  friend class codecs::TPageRows;
  // The load's own record, which keeps the count of the pictures it holds (HoldPicture).
  const TRVProgressRec& Holder() const { return outer_ ? outer_->Holder() : *this; }
  const TRVProgressRec* outer_ = nullptr;  // the load a nested decode is part of
  // The pixels of the pictures this load holds (HoldPicture): kept on the load's own record, which
  // its nested decodes reach only as const.
  mutable int64_t heldPixels_ = 0;
  std::atomic<bool> ownFlag_{false};
  TRVLoadVerdict ownVerdict_;
  int32_t pagesWhole_ = 0;
};

// The record of a picture a reader decodes inside a load apart from the load's own pictures: a
// preview, a thumbnail, an embedded block decided on its own. It can only be made from the load's
// record, whose size limit and least size it takes and whose stop it obeys, so every picture
// decoded anywhere in a load is held to the caller's limit (AdmitPicture) and decoded no larger
// than the caller needs, by construction. Its flag and verdict are its own: the reader that asked
// for the nested picture decides what its failure means for the load (a thumbnail kept as
// metadata is left empty; one delivered as the load's picture fails the load with its cause,
// TellLoad).
struct TRVNestedDecode : TRVProgressRec {
  explicit TRVNestedDecode(const TRVProgressRec& load) : TRVProgressRec(TNested{}, load) {}
  // Whether the nested picture was refused by the size policy.
  bool SizeRefused() const { return Verdict->End == TRVLoadEnd::SizeRefused; }
  // The nested decode's failure told as the load's (its cause and sentence), when it failed.
  void TellLoad(TRVProgressRec& load) const {
    if (!Aborting->load(std::memory_order_relaxed)) return;
    if (load.Verdict->End == TRVLoadEnd::Untold && SizeRefused())
      load.Verdict->Width = Verdict->Width, load.Verdict->Height = Verdict->Height;
    load.Fail(Verdict->End, Verdict->Refusal);
  }
};

// Several Parts of the library name the same record TRVProgressRecord.
using TRVProgressRecord = TRVProgressRec;

}  // namespace rv
