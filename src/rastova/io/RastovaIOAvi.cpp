// TRastovaIO's AVI members: opening a file, loading one frame of its first video stream
// (the reader is TRVAviFile, video/RVAvi.h) and LoadFromFile of an AVI file.
#include <memory>
#include <optional>

#include "common/CodePage.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDefs.h"
#include "rastova/io/RVIOThread.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/video/RVAvi.h"

namespace rv {

int32_t TRastovaIO::OpenAVIFile(const std::string& fileName) {
  // The open file is the input of a frame's load: it stays while one may run.
  if (RefusedNow()) return 0;
  Aborting = false;
  CloseAVIFile();
  Params.AVI_FrameCount = 0;
  Params.FileName = common::Utf8ToUtf16(fileName);
  Params.FileType = 0;
  LoadVerdict = TRVLoadVerdict();
  auto avi = std::make_unique<TRVAviFile>();
  // The stream's picture size is admitted when the file is opened, as every load's is.
  TRVProgressRec admission(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(admission);
  avi->SetAdmission(&admission);
  bool opened = false;
  try {
    opened = avi->Open(fileName);
  } catch (...) {
    // The system's failures to open the file are the outcome, as for a file that is no AVI.
  }
  if (!opened) {
    admission.Fail(avi->FileCut() ? TRVLoadEnd::CutShort : TRVLoadEnd::Damaged);
    return 0;
  }
  avi->SetAdmission(nullptr);
  avi_ = std::move(avi);
  Params.AVI_FrameCount = avi_->FrameCount();
  Params.AVI_FrameDelayTime = avi_->FrameDelay();
  return avi_->FrameCount();
}

void TRastovaIO::LoadAVIFrame(int32_t frame) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartFrame(*this, TRVIOThread::TEntry::LoadAVIFrame, frame,
                            [](TRastovaIO& io, int32_t f) { io.LoadAVIFrame(f); });
    return;
  }
  if (RefusedNow()) return;
  Aborting = false;
  LoadVerdict = TRVLoadVerdict();
  // The frame's record alone decides whether it loaded. A frame that is not there fails: none
  // open, or a negative number, as a damaged one does, one past the last of the file as past the
  // last page, one the file's end cut off as cut short;
  // a failed frame leaves the working picture as it was.
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  const bool open = avi_ && avi_->IsOpen();
  codecs::TPageRows page(progress, open ? avi_->FrameWidth() : 0, open ? avi_->FrameHeight() : 0);
  int32_t bitCount = 0;
  // The frame is decoded into a picture of the load's own, put in place of the working bitmap when
  // it was read whole.
  std::optional<TRVPictureDraft> draft;
  if (!PrepareBitmap(0) || !open) {
    page.Damaged();
  } else if (!progress.AdmitPicture(avi_->PictureWidth(), avi_->PictureHeight())) {
    // A frame past the size policy is refused before its decoder is asked for it.
  } else if (frame >= avi_->FrameCount() && int64_t(frame) >= int64_t(avi_->Length()) && !avi_->FileCut()) {
    // A frame past the last of a whole file (past the frames its header counts too: one it counts
    // whose chunk is not found is damage).
    progress.Fail(TRVLoadEnd::PastLastPage);
    Params.AVI_FrameCount = avi_->FrameCount();
  } else {
    draft.emplace(*bitmap_, TRVPictureDraft::kEmpty);
    bitCount = avi_->GetFrame(frame, draft->Picture(), page);
    Params.AVI_FrameCount = avi_->FrameCount();
    Params.AVI_FrameDelayTime = avi_->FrameDelay();
  }
  // (A whole frame with no picture delivered is one whose memory could not be had.)
  if (!page.Decide() || bitCount == 0 || !draft) {
    Aborting = true;
  } else {
    draft->Picture().RemoveAlphaBitmap(false, 0);
    draft->Commit();
    switch (bitCount) {
      case 1:
      case 4:
      case 8:
        Params.BitsPerSample = bitCount;
        Params.SamplesPerPixel = 1;
        break;
      case 15:
        Params.BitsPerSample = 5;
        Params.SamplesPerPixel = 3;
        break;
      default:
        Params.BitsPerSample = 8;
        Params.SamplesPerPixel = 3;
        break;
    }
    Params.SetDpiX(DefaultDpiX);
    Params.SetDpiY(DefaultDpiY);
    // The frame decoded, reduced where the file was opened for a smaller picture.
    Params.Width = bitmap_->GetWidth();
    Params.Height = bitmap_->GetHeight();
    Params.StoredWidth = avi_->PictureWidth();
    Params.StoredHeight = avi_->PictureHeight();
    Params.FreeColorMap();
    Update();
  }
  DoFinishWork();
}

void TRastovaIO::CloseAVIFile() {
  if (WorkRefused()) return;
  avi_.reset();
}

void TRastovaIO::LoadAVIFromFile(const std::string& fileName) {
  // Opening, loading and closing belong together: a worker takes all three, never the frame
  // alone while the file is closed under it.
  if (AsyncGateOpen()) {
    TRVIOThread::StartFile(*this, TRVIOThread::TEntry::LoadAVIFile, fileName,
                           [](TRastovaIO& io, const std::string& n) { io.LoadFromFile(n); });
    return;
  }
  if (RefusedNow()) return;
  OpenAVIFile(fileName);
  if (Aborting) {
    DoFinishWork();
    return;
  }
  LoadAVIFrame(Params.ImageIndex);
  CloseAVIFile();
  Params.FileName = common::Utf8ToUtf16(fileName);
  Params.FileType = ioAVI;
}

}  // namespace rv
