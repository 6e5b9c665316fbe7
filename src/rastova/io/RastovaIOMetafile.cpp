#include "rastova/io/RastovaIOMetafile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "common/CodePage.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RVIOThread.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/RVMetafilePlayer.h"

namespace rv {

namespace {

// The key colour of the transparency pass: blue 1, green 2, red 3.
constexpr TColor kKeyColor = 66051;
// That colour as a 32-bit pixel of the canvas, without its fourth byte.
constexpr uint32_t kKeyPixel = 0x030201;
// Rows of the canvas copied into the picture before they are given back.
constexpr int32_t kBandRows = 64;

// Gives the whole pages within [from, to) back to the system; reading them again gives zeros.
void ReleasePages(const uint8_t* from, const uint8_t* to) {
  const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1), end = uintptr_t(to) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

// The blue, green and red bytes of `n` 32-bit pixels into 24-bit ones, four pixels (two 64-bit
// words) at a time.
void CopyRow(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4, s += 16, d += 12) {
    uint64_t p0, p1;
    std::memcpy(&p0, s, 8);
    std::memcpy(&p1, s + 8, 8);
    const uint64_t first = (p0 & 0xFFFFFF) | ((p0 >> 8) & 0xFFFFFF000000) | (p1 << 48);
    const auto second = uint32_t(((p1 >> 16) & 0xFF) | ((p1 >> 24) & 0xFFFFFF00));
    std::memcpy(d, &first, 8);
    std::memcpy(d + 8, &second, 4);
  }
  for (; x < n; ++x, s += 4, d += 3) std::memcpy(d, s, 3);
}

// Reads and checks the metafile at the stream's position; why it was refused (cut short, damaged)
// is the load's verdict, and the load fails there (the drawing's own start would clear the verdict).
// Data the player finds no metafile in were named one (by their extension, or by content that
// chose the format): a damaged one.
bool LoadMetafile(TRVMetafilePlayer& metafile, TStream& stream, TRastovaIO& io) {
  if (metafile.LoadFromStream(stream)) return true;
  TRVLoadEnd fault = metafile.LoadFault();
  if (fault == TRVLoadEnd::Untold) fault = TRVLoadEnd::Damaged;
  TRVProgressRec(&io.Aborting.Polled(), &io.LoadVerdict).Fail(fault);
  return false;
}

}  // namespace

void MetafileParams(TStream& stream, TIOParamsVals& params, TRVProgressRec& progress) {
  TRVMetafilePlayer metafile;
  if (!metafile.LoadFromStream(stream)) {
    progress.Fail(metafile.LoadFault());
    return;
  }
  params.FileName.clear();
  params.FileType = metafile.Enhanced ? ioEMF : ioWMF;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.Width = params.StoredWidth = metafile.Width;
  params.Height = params.StoredHeight = metafile.Height;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.FreeColorMap();
}

// ---------------------------------------------------------------- the component's members

void TRastovaIO::ImportMetafile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartMetafile(*this, TRVIOThread::TEntry::ImportMetafile, fileName, width, height, withAlpha,
                               [](TRastovaIO& io, const std::string& n, int32_t w, int32_t h, bool a) {
                                 io.ImportMetafile(n, w, h, a);
                               });
    return;
  }
  // Refused before the file is read, as every load is.
  if (RefusedNow()) return;
  LoadVerdict = TRVLoadVerdict();
  try {
    TRVMetafilePlayer metafile;
    {
      TRVInputFileStream file(fileName);
      if (!LoadMetafile(metafile, file, *this)) {
        DoFinishWork();
        return;
      }
    }
    ImportMetafileGraphic(metafile, width, height, withAlpha);
    Params.FileName = common::Utf8ToUtf16(fileName);
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TRastovaIO::ImportMetafileStream(TStream& stream, int32_t width, int32_t height, bool withAlpha) {
  if (RefusedNow()) return;
  LoadVerdict = TRVLoadVerdict();
  try {
    TRVMetafilePlayer metafile;
    if (!LoadMetafile(metafile, stream, *this)) {
      DoFinishWork();
      return;
    }
    ImportMetafileGraphic(metafile, width, height, withAlpha);
    Params.FileName.clear();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TRastovaIO::ParamsFromMetafileStream(TStream& stream) {
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  MetafileParams(stream, Params, progress);
}

void TRastovaIO::ImportMetafileGraphic(TRVMetafile& metafile, int32_t width, int32_t height, bool withAlpha) {
  if (RefusedNow()) return;
  Aborting = false;
  LoadVerdict = TRVLoadVerdict();
  if (metafile.Width <= 0 || metafile.Height <= 0) {
    Aborting = true;
    return;
  }
  if (width == 0 || height == 0 || !PrepareBitmap(0)) return;
  // A metafile that cannot be drawn fails before a picture of its size is allocated.
  if (!metafile.Drawable()) {
    Aborting = true;
    return;
  }
  Params.ResetInfo();
  // The size asked for: both sides, one side with the other following the picture's aspect, or
  // the picture's own size.
  const int64_t mw = metafile.Width, mh = metafile.Height;
  int64_t w = mw, h = mh;
  if (width > 0 && height > 0) {
    w = width;
    h = height;
  } else if (height > 0) {
    w = mw * height / mh;
    h = height;
  } else if (width > 0) {
    h = mh * width / mw;
    w = width;
  }
  // The larger side is held to the limit and the other scaled with it.
  const int64_t limit = std::max<int32_t>(1, MetafileSizeLimit);
  if (w > limit || h > limit) {
    if (h > w) {
      w = w * limit / h;
      h = limit;
    } else {
      h = h * limit / w;
      w = limit;
    }
  }
  // A side scaled below one pixel keeps one.
  w = std::max<int64_t>(1, w);
  h = std::max<int64_t>(1, h);
  // The picture drawn is one of the size policy as every picture loaded is.
  TRVProgressRec admission(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(admission);
  if (!admission.AdmitPicture(w, h)) return;
  metafile.Width = static_cast<int32_t>(w);
  metafile.Height = static_cast<int32_t>(h);

  // 32 bits, for the raster operations of the metafile's pens and transfers.
  std::optional<platform::TBitmap> picture(std::in_place, metafile.Width, metafile.Height, platform::pf32bit);
  Params.FileName.clear();
  Params.FileType = metafile.Enhanced ? ioEMF : ioWMF;
  Params.BitsPerSample = 8;
  Params.SamplesPerPixel = 3;
  Params.Width = Params.StoredWidth = picture->Width();
  Params.Height = Params.StoredHeight = picture->Height();
  Params.SetDpiX(DefaultDpiX);
  Params.SetDpiY(DefaultDpiY);
  Params.FreeColorMap();
  UpdateViewDPI(Params.DpiX, Params.DpiY);

  auto paint = [&](TColor background) {
    platform::TCanvas canvas(*picture);
    canvas.Brush.Color = background;
    canvas.Brush.Style = platform::bsSolid;
    canvas.FillRect(platform::TRect{0, 0, picture->Width(), picture->Height()});
    return metafile.Draw(canvas, 0, 0);
  };
  const int32_t pw = picture->Width(), ph = picture->Height();
  // The load's abort flag cancels a playback between its records.
  struct TCancel {
    TRVMetafile& m;
    ~TCancel() { m.Cancel = nullptr; }
  } const cancel{metafile};
  metafile.Cancel = &Aborting.Polled();
  // Drawn first over the key colour: what the picture leaves unpainted becomes transparent. A
  // playback that fails (refused at its budget or its ceiling, damaged, cancelled) fails the load
  // at once: it would fail the same way drawn again. Both playbacks, and the work between them,
  // count against one ceiling of processor time, which the picture's size and the file's length
  // set (a metafile that sets none: its playbacks add their shares).
  const int64_t ceilingWork = metafile.CeilingWork(pw, ph);
  std::optional<TRVDrawCeiling> ceiling;
  if (ceilingWork > 0)
    ceiling.emplace(ceilingWork);
  else
    ceiling.emplace();
  std::unique_ptr<uint8_t[]> opacity;
  if (withAlpha) {
    if (!paint(kKeyColor)) {
      Aborting = true;
      return;
    }
    opacity.reset(new uint8_t[size_t(pw) * size_t(ph)]);
    for (int32_t y = 0; y < ph; ++y) {
      const auto* s = reinterpret_cast<const uint32_t*>(picture->ScanLine(y));
      uint8_t* a = opacity.get() + size_t(pw) * size_t(y);
      for (int32_t x = 0; x < pw; ++x) a[x] = (s[x] & 0xFFFFFF) == kKeyPixel ? 0 : 255;
    }
  }
  if (!paint(GetBackground())) {
    Aborting = true;
    return;
  }
  // The picture is the load's own until it is whole, then put in place of the working bitmap.
  TRVPictureDraft draft(*bitmap_, TRVPictureDraft::kEmpty);
  TRVBitmap& work = draft.Picture();
  work.Allocate(pw, ph, rv24RGB);
  if (work.IsEmpty()) {
    Aborting = true;
    return;
  }
  // Copied a band of rows at a time, the canvas's rows given back to the system once copied: the
  // picture and its canvas are never both whole in memory.
  for (int32_t top = 0; top < ph; top += kBandRows) {
    const int32_t bottom = std::min(ph, top + kBandRows);
    for (int32_t y = top; y < bottom; ++y) CopyRow(picture->ScanLine(y), work.GetScanLine(y), pw);
    ReleasePages(picture->ScanLine(top), picture->ScanLine(bottom - 1) + picture->BytesPerLine());
  }
  picture.reset();

  if (opacity) {
    TRVBitmap* alpha = work.AlphaBitmap();
    for (int32_t y = 0; y < ph; ++y)
      std::memcpy(alpha->GetScanLine(y), opacity.get() + size_t(pw) * size_t(y), size_t(pw));
    alpha->UpdateOpaqueFlag();
  }
  draft.Commit();
  Update();
}

}  // namespace rv
