#include "rastova/io/RastovaIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/CodePage.h"
#include "common/FatalAssertion.h"
#include "common/FileReplace.h"
#include "common/MainThreadQueue.h"
#include "common/Round.h"
#include "platform/gfx/Canvas.h"
#include "rastova/codecs/RVEXIF.h"
#include "rastova/codecs/bitmaps/icofilt.h"
#include "rastova/codecs/bitmaps/pcxfilter.h"
#include "rastova/codecs/bitmaps/pxmfilter.h"
#include "rastova/codecs/bitmaps/rawbmpfilt.h"
#include "rastova/codecs/gif/giffilter.h"
#include "rastova/codecs/pages/pdffilt.h"
#include "rastova/codecs/pages/psfilt.h"
#include "rastova/codecs/psd/rvpsd.h"
#include "rastova/codecs/tga/rvtgafil.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVOperationScope.h"
#include "rastova/core/RVRectCopy.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/io/RVIOJob.h"
#include "rastova/io/RVIOThread.h"
#include "rastova/io/RastovaIOMetafile.h"
#include "rastova/io/acquire/RVTWainParams.h"
#include "rastova/io/acquire/RVWia.h"
#include "rastova/io/formats/RVCodecBindings.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/formats/RVViewFormats.h"
#include "rastova/io/video/RVAvi.h"
#include "rastova/io/video/RVDirectShow.h"

namespace rv {

namespace {

// The stream a reader reads a load from, which notes whether the reader ever asked for bytes past
// the end of the data: a read of more than is left, or a move beyond the end. A reader of a whole
// file never needs to (the buffers below the readers ask for no more than is left), so a load
// that failed after it did failed because its data ran out, whatever the reader took the bytes
// it had for: the file is cut short. The sizes of compression streams cannot be trusted, so over
// one nothing is noted.
class TDataEndWatch : public TStream {
 public:
  explicit TDataEndWatch(TStream& source)
      : source_(source),
        trusted_(!source.IsCompressionStream()),
        size_(source.GetSize()),
        position_(source.GetPosition()) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (count > size_ - position_) ranOut_ = trusted_;
    const int64_t got = source_.Read(buffer, count);
    if (got > 0) position_ += got;
    return got;
  }
  int64_t Write(const void* buffer, int64_t count) override { return source_.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t target = origin == soBeginning ? offset
                           : origin == soCurrent ? position_ + offset
                                                 : size_ + offset;
    if (target > size_) ranOut_ = trusted_;
    position_ = source_.Seek(offset, origin);
    return position_;
  }
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t size) override { source_.SetSize(size); }
  bool IsCompressionStream() const override { return source_.IsCompressionStream(); }
  bool RanOut() const { return ranOut_; }

 private:
  TStream& source_;
  const bool trusted_;
  const int64_t size_;
  int64_t position_;
  bool ranOut_ = false;
};

// Whether the component has its own operations for a built-in format (its codec is built).
bool HasFormatOps(int32_t fileType) {
  switch (fileType) {
    case ioTGA:
      return true;
    case ioPNG:
      return kHavePngCodec;
    case ioBMP:
      return kHaveBmpCodec;
    case ioJPEG:
      return kHaveJpegCodec;
    case ioTIFF:
      return kHaveTiffCodec;
    case ioJP2:
    case ioJ2K:
      return kHaveJ2000Codec;
    case ioDICOM:
      return kHaveDicomCodec;
    case ioGIF:
    case ioPCX:
    case ioICO:
    case ioCUR:
    case ioPXM:
    case ioWBMP:
    case ioDCX:
    case ioPSD:
    case ioBMPRAW:
      return true;
    case ioRAW:
      return kHaveRawCodec;
    case ioHDP:
      return kHaveHDPCodec;
    case ioPS:
      return kHavePsCodec;
    case ioPDF:
      return kHavePdfCodec;
    default:
      return false;
  }
}

// The view's own formats, served by the operations the view library installed.
bool IsViewFormat(int32_t fileType) { return GetViewFormatOps(fileType) != nullptr; }

// Whether the component has a saver of its own for a built-in format.
bool HasSaverOps(int32_t fileType) {
  switch (fileType) {
    case ioCUR:
    case ioDICOM:
    case ioBMPRAW:
      return false;
    default:
      return HasFormatOps(fileType);
  }
}

// How the component itself reads (save false) or writes (save true) a built-in format: the
// view's own formats through the operations the view library installed, the others through the
// per-format frame when their codec is built, metafiles (read only) through the import. None:
// the component has no reader or writer of its own for the type.
enum class TOwnRoute { None, Layered, Frame, Metafile };
TOwnRoute OwnRoute(int32_t fileType, bool save) {
  if (IsViewFormat(fileType)) return TOwnRoute::Layered;
  if (save ? HasSaverOps(fileType) : HasFormatOps(fileType)) return TOwnRoute::Frame;
  if (!save && (fileType == ioWMF || fileType == ioEMF)) return TOwnRoute::Metafile;
  return TOwnRoute::None;
}

// Writers that take 24-bit colour or 1-bit pixels only (the outside formats' among them) get
// any other picture as 24-bit colour.
void ConvertToRGBUnlessMono(TRVBitmap& bitmap) {
  const TRVPixelFormat f = bitmap.GetPixelFormat();
  if (f != rv24RGB && f != rv1g) bitmap.SetPixelFormat(rv24RGB);
}

// What a loader does after its reader: fix a missing resolution, adjust differing resolutions
// (when AutoAdjustDPI), pass the resolution to the view (stream and file loads).
struct TLoadSteps {
  bool fix, adjust, viewFromFile, viewFromStream;
};
TLoadSteps LoadStepsOf(int32_t fileType) {
  switch (fileType) {
    case ioTGA:
      return {true, true, true, false};
    case ioGIF:
    case ioPXM:
      return {true, true, false, false};
    case ioWBMP:
      return {true, false, false, false};
    case ioBMPRAW:
    case ioDICOM:  // keeps the resolution its reader gives
      return {false, false, false, false};
    default:
      return {true, true, true, true};
  }
}

// The leading icon sizes with a width above 0 (at most 16) and as many bit counts.
void IconEntries(const TIOParamsVals& params, std::vector<int32_t>& bitCounts,
                 std::vector<TIOParamsFields::TIcoSize>& sizes) {
  for (int i = 0; i < 16 && params.ICO_Sizes[i].cx > 0; ++i) {
    sizes.push_back(params.ICO_Sizes[i]);
    bitCounts.push_back(params.ICO_BitCount[i]);
  }
}

// The file type the save table gives an extension (lower case, with its dot); 0 for the
// extensions the table does not list.
int32_t SaverOfExtension(const std::string& ext) {
  static const struct {
    const char* ext;
    int32_t type;
  } kTable[] = {
      {".jpg", ioJPEG}, {".jpeg", ioJPEG}, {".jpe", ioJPEG},  {".jif", ioJPEG}, {".jp2", ioJP2},
      {".j2k", ioJ2K},  {".jpc", ioJ2K},   {".j2c", ioJ2K},   {".pcx", ioPCX},  {".dcx", ioDCX},
      {".gif", ioGIF},  {".tif", ioTIFF},  {".tiff", ioTIFF}, {".fax", ioTIFF}, {".g3f", ioTIFF},
      {".g3n", ioTIFF}, {".png", ioPNG},   {".bmp", ioBMP},   {".dib", ioBMP},  {".rle", ioBMP},
      {".tga", ioTGA},  {".targa", ioTGA}, {".vda", ioTGA},   {".icb", ioTGA},  {".vst", ioTGA},
      {".win", ioTGA},  {".pxm", ioPXM},   {".pbm", ioPXM},   {".pgm", ioPXM},  {".ppm", ioPXM},
      {".ico", ioICO},  {".wbmp", ioWBMP}, {".ps", ioPS},     {".eps", ioPS},   {".pdf", ioPDF},
      {".psd", ioPSD},  {".hdp", ioHDP},   {".wdp", ioHDP},
  };
  for (const auto& e : kTable)
    if (ext == e.ext) return e.type;
  return 0;
}

// A stream on a descriptor that it does not close: the routine that opened the file closes it,
// and sees the result of close().
class TBorrowedFdStream : public THandleStream {
 public:
  explicit TBorrowedFdStream(int fd) : THandleStream(fd) {}
  ~TBorrowedFdStream() override { fd_ = -1; }
};

int64_t BytesLeftInStream(TStream& stream) {
  return std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
}

std::string SystemText(int err) { return std::strerror(err); }

[[noreturn]] void RaiseCreateError(const std::string& name, int err) {
  throw EFCreateError("Cannot create file \"" + name + "\". " + SystemText(err));
}

// The alpha channel as the writers take it: its 8-bit rows and its Full flag. The writers read
// no bounding box, so the mask's box (a scan of every pixel) is not computed.
void AlphaToWriterMask(TRVBitmap& alpha, TRVMask& mask) {
  if (alpha.GetPixelFormat() != rv8g || alpha.IsEmpty()) {
    alpha.CopyToTRVMask(mask);
    return;
  }
  const int32_t w = alpha.GetWidth(), h = alpha.GetHeight();
  mask.AllocateBits(w, h, 8);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = alpha.GetScanLine(y);
    uint8_t* d = mask.GetScanLine(y);
    if (s && d) std::memcpy(d, s, static_cast<size_t>(w));
  }
  alpha.ReleaseFileRows();
  mask.Full = alpha.Full;
}

// The resolution block (Photoshop resource 1005) inside an APP13 marker gets the resolution
// of the parameters; every offset is checked against the marker's length.
void RewriteResolutionBlock(TIOParamsVals& params) {
  TRVMarkerList& markers = params.JPEG_MarkerList;
  const int32_t index = markers.IndexOf(0xED);
  if (index < 0) return;
  const int32_t len = markers.GetMarkerLength(index);
  const uint8_t* data = markers.GetMarkerData(index);
  if (!data || len < 6) return;
  std::vector<uint8_t> copy(data, data + len);
  for (int32_t i = 0; i + 6 <= len; ++i) {
    if (std::memcmp(&copy[static_cast<size_t>(i)], "8BIM\x03\xED", 6) != 0) continue;
    int64_t p = int64_t(i) + 6;
    if (p >= len) return;
    const int64_t nameLen = copy[static_cast<size_t>(p)];
    int64_t nameTotal = 1 + nameLen;
    if (nameTotal & 1) ++nameTotal;
    p += nameTotal;
    if (p + 4 > len) return;
    const uint32_t size = (uint32_t(copy[size_t(p)]) << 24) | (uint32_t(copy[size_t(p + 1)]) << 16) |
                          (uint32_t(copy[size_t(p + 2)]) << 8) | copy[size_t(p + 3)];
    p += 4;
    if (size < 16 || p + 16 > len) return;
    auto put32 = [&](int64_t at, uint32_t v) {
      copy[size_t(at)] = uint8_t(v >> 24);
      copy[size_t(at + 1)] = uint8_t(v >> 16);
      copy[size_t(at + 2)] = uint8_t(v >> 8);
      copy[size_t(at + 3)] = uint8_t(v);
    };
    auto put16 = [&](int64_t at, uint16_t v) {
      copy[size_t(at)] = uint8_t(v >> 8);
      copy[size_t(at + 1)] = uint8_t(v);
    };
    put32(p, static_cast<uint32_t>(params.DpiX) << 16);
    put16(p + 4, 1);
    put16(p + 6, 1);
    put32(p + 8, static_cast<uint32_t>(params.DpiY) << 16);
    put16(p + 12, 1);
    put16(p + 14, 1);
    markers.SetMarker(index, 0xED, copy.data(), len);
    return;
  }
}

// The metadata blocks a JPEG save writes with the image.
void PrepareJpegMarkers(TIOParamsVals& params) {
  RewriteResolutionBlock(params);
  TRVMarkerList& markers = params.JPEG_MarkerList;
  if (params.IPTC_Info.Changed || (params.IPTC_Info.Count() > 0 && markers.Count() == 0)) {
    const std::vector<uint8_t> block = params.IPTC_Info.SaveToBuffer(true);
    const int32_t index = markers.IndexOf(0xED);
    if (!block.empty()) {
      if (index >= 0)
        markers.SetMarker(index, 0xED, block.data(), static_cast<int32_t>(block.size()));
      else
        markers.AddMarker(0xED, block.data(), static_cast<int32_t>(block.size()));
    } else if (index >= 0) {
      markers.DeleteMarker(index);
    }
  }
  if (params.EXIF_HasEXIFData) {
    const std::vector<uint8_t> exif = BuildEXIFBlock(params, true);
    for (int32_t i = 0; i < markers.Count(); ++i) {
      if (markers.GetMarkerType(i) == 0xE1 &&
          IsEXIFMarker(markers.GetMarkerData(i), markers.GetMarkerLength(i))) {
        markers.DeleteMarker(i);
        break;
      }
    }
    markers.AddMarker(0xE1, exif.data(), static_cast<int32_t>(exif.size()));
  }
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) == 0xE1 &&
        FindXMPPacket(markers.GetMarkerData(i), markers.GetMarkerLength(i))) {
      markers.DeleteMarker(i);
      break;
    }
  }
  if (!params.XMP_Info.empty()) {
    const std::vector<uint8_t> xmp = BuildXMPMarker(params.XMP_Info);
    markers.AddMarker(0xE1, xmp.data(), static_cast<int32_t>(xmp.size()));
  }
}

}  // namespace

// ---------------------------------------------------------------- object and attachment

TRastovaIO::TRastovaIO()
    : Params(this),
      workers_(std::make_shared<TRVIOWorkerList>()),
      previewFont_(std::make_unique<platform::TFont>()),
      twainParams_(std::make_unique<TRVTWainParams>(this)),
      printPreviewSettings_(std::make_unique<TIOPrintPreviewParams>()) {
  MakeOwnBitmap();
}

TRastovaIO::TRastovaIO(TRVBitmap* bitmap) : TRastovaIO() { SetAttachedRVBitmap(bitmap); }

TRastovaIO::~TRastovaIO() {
  // Freed from one of its own handlers, or from a handler of the view it works for, the
  // component would leave the running load or save with nothing under it. A handler of one of its
  // workers runs on the worker's thread: the component waits below for that worker to end.
  ZASSERT_FATAL(!HandlerRunsHere() && !(view_ && view_->InOperation()), kViewOwnershipRule);
  // Loads of their own would be dropped: they stop at their next poll. Saves write their file
  // whole: what they write is theirs, and the caller asked for the file.
  {
    std::lock_guard lock(workers_->Lock);
    for (TRVIOThread* t : workers_->Items)
      if (t->job_ && !t->job_->IsSave()) t->Abort();
  }
  WaitThreads(false);
  // Notifications of the workers still queued for the main thread find the component gone.
  life_.reset();
  CloseAVIFile();
  ClosePSFile();
  ClosePDFFile();
  DropViewRegistration();
  if (ownsBitmap_) delete bitmap_;
}

void TRastovaIO::MakeOwnBitmap() {
  if (ownsBitmap_) delete bitmap_;
  bitmap_ = new TRVBitmap();
  ownsBitmap_ = true;
  bitmap_->BWConversion = monoConversionMode_;
}

void TRastovaIO::DropViewRegistration() {
  if (view_ && viewRegistration_) view_->RemoveBitmapChangeHandler(viewRegistration_);
  viewRegistration_ = nullptr;
}

void TRastovaIO::UseExternalBitmap(TRVBitmap* bitmap) {
  attachedTBitmap_ = nullptr;
  if (ownsBitmap_) delete bitmap_;
  ownsBitmap_ = false;
  bitmap_ = bitmap;
}

bool TRastovaIO::AttachmentRefused() {
  if (WorkRefused()) return true;
  std::lock_guard lock(workers_->Lock);
  return !workers_->Items.empty();
}

bool TRastovaIO::SetAttachedRVBitmap(TRVBitmap* bitmap) {
  if (AttachmentRefused()) return false;
  if (!bitmap && (view_ || image_)) return true;
  ++viewGeneration_;
  DropViewRegistration();
  UseExternalBitmap(bitmap);
  if (bitmap) {
    view_ = nullptr;
    image_ = nullptr;
  }
  return true;
}

bool TRastovaIO::SetAttachedView(TRVIOView* view) {
  if (AttachmentRefused()) return false;
  ++viewGeneration_;
  DropViewRegistration();
  view_ = view;
  if (!view) {
    attachedTBitmap_ = nullptr;
    MakeOwnBitmap();
    return true;
  }
  if (ownsBitmap_) delete bitmap_;
  ownsBitmap_ = false;
  attachedTBitmap_ = view->GetBitmap();
  bitmap_ = view->GetRVBitmap();
  if (bitmap_) {
    attachedTBitmap_ = nullptr;
  } else {
    bitmap_ = new TRVBitmap();
    ownsBitmap_ = true;
    bitmap_->EncapsulateTBitmap(attachedTBitmap_, false);
  }
  image_ = nullptr;
  viewRegistration_ =
      view->AddBitmapChangeHandler([this](bool destroying) { ViewBitmapChanged(destroying); });
  return true;
}

void TRastovaIO::ViewBitmapChanged(bool destroying) {
  if (!view_) return;
  if (destroying) {
    // The view's image goes with the view: never touch it again.
    ++viewGeneration_;
    viewRegistration_ = nullptr;
    view_ = nullptr;
    attachedTBitmap_ = nullptr;
    if (ownsBitmap_) delete bitmap_;
    bitmap_ = nullptr;
    ownsBitmap_ = false;
    return;
  }
  if (bitmap_ && !attachedTBitmap_) {
    if (ownsBitmap_) delete bitmap_;
    ownsBitmap_ = false;
    bitmap_ = view_->GetRVBitmap();
    attachedTBitmap_ = nullptr;
  } else if (attachedTBitmap_) {
    attachedTBitmap_ = view_->GetBitmap();
    if (ownsBitmap_ && bitmap_) bitmap_->EncapsulateTBitmap(attachedTBitmap_, false);
  }
  // While a reader runs, the parameters hold the file's resolution, which the view takes after it.
  if (holdDpi_) return;
  Params.SetDpiX(view_->GetDpiX());
  Params.SetDpiY(view_->GetDpiY());
}

bool TRastovaIO::SetAttachedImage(TRVIOImage* image) {
  if (AttachmentRefused()) return false;
  ++viewGeneration_;
  DropViewRegistration();
  image_ = image;
  if (image) {
    attachedTBitmap_ = image->PictureBitmap();
    if (!bitmap_ || !ownsBitmap_) {
      bitmap_ = new TRVBitmap();
      ownsBitmap_ = true;
    }
    bitmap_->EncapsulateTBitmap(attachedTBitmap_, true);
    view_ = nullptr;
  } else if (bitmap_) {
    bitmap_->FreeImage(true);
  }
  return true;
}

void TRastovaIO::ImageRemoved() {
  if (!image_) return;
  image_ = nullptr;
  attachedTBitmap_ = nullptr;
  if (bitmap_ && ownsBitmap_) bitmap_->FreeImage(true);
}

platform::TBitmap* TRastovaIO::GetBitmap() {
  if (bitmap_ && bitmap_->GetLocation() == rvTBitmap && bitmap_->PlatformBitmap())
    return bitmap_->PlatformBitmap()->Bitmap();
  return attachedTBitmap_;
}

TColor TRastovaIO::GetBackground() { return view_ ? view_->GetBackground() : background_; }

void TRastovaIO::SetBackground(TColor value) {
  if (!view_) background_ = value;
}

void TRastovaIO::SetMonoConversionMode(uint8_t value) {
  if (bitmap_) bitmap_->BWConversion = value;
  monoConversionMode_ = value;
}

bool TRastovaIO::ParamsOwnerBitmapSize(int32_t& width, int32_t& height) {
  if (!bitmap_) return false;
  width = bitmap_->GetWidth();
  height = bitmap_->GetHeight();
  return true;
}

void TRastovaIO::ParamsOwnerDpiChanged(bool horizontal, int32_t value) {
  if (!view_ || !view_->IsRastovaView()) return;
  if (holdDpi_) {
    (horizontal ? heldDpiX_ : heldDpiY_) = true;
    (horizontal ? heldDpiXValue_ : heldDpiYValue_) = value;
    return;
  }
  // The view's own resolution coming back (a change of its picture passes it on) changes nothing.
  if (value == (horizontal ? view_->GetDpiX() : view_->GetDpiY()) || WorkRefused()) return;
  view_->LockPaint();
  view_->SetDPI(horizontal ? value : view_->GetDpiX(), horizontal ? view_->GetDpiY() : value);
  view_->UnlockPaint();
}

// ---------------------------------------------------------------- common steps

bool TRastovaIO::WorkRefused() {
  // A handler of the component runs on this thread (on a worker, with a bitmap of the caller's
  // attached, or on the caller's), or one of the view's on the main thread.
  return HandlerRunsHere() ||
         (!IsInsideAsyncThreads() && view_ && view_->ChangesRefused("TRastovaIO::WorkRefused"));
}

bool TRastovaIO::PrepareBitmap(TRVPixelFormatSet formats) {
  if (!bitmap_ || WorkRefused()) return false;
  if (attachedTBitmap_) bitmap_->EncapsulateTBitmap(attachedTBitmap_, false);
  if (formats == 0) return true;
  const int f = bitmap_->GetPixelFormat();
  return f < 16 && (formats & (1u << f)) != 0;
}

void TRastovaIO::Update() {
  if (attachedTBitmap_ && bitmap_) bitmap_->RemoveAlphaBitmap(false, 0);
  if (view_) {
    view_->Update();
    view_->ImageChange();
  } else if (image_) {
    image_->MarkModified();
  }
}

void TRastovaIO::ReadHoldingDpi(const std::function<void()>& read) {
  // A load started by a handler while another reads: the outer one passes the resolution on.
  if (holdDpi_) {
    read();
    return;
  }
  holdDpi_ = true;
  heldDpiX_ = heldDpiY_ = false;
  try {
    read();
  } catch (...) {
    holdDpi_ = false;
    throw;
  }
  holdDpi_ = false;
  if (!view_ || !view_->IsRastovaView() || !(heldDpiX_ || heldDpiY_)) return;
  view_->LockPaint();
  view_->SetDPI(heldDpiX_ ? heldDpiXValue_ : view_->GetDpiX(), heldDpiY_ ? heldDpiYValue_ : view_->GetDpiY());
  view_->UnlockPaint();
}

void TRastovaIO::UpdateViewDPI(int32_t dpiX, int32_t dpiY) {
  if (!view_ || !view_->IsRastovaView() || WorkRefused()) return;
  view_->LockPaint();
  view_->SetDPI(dpiX, dpiY);
  view_->UnlockPaint();
}

void TRastovaIO::FixDefaultDPI() {
  if (WorkRefused()) return;
  if (Params.DpiX < 2) Params.SetDpiX(DefaultDpiX);
  if (Params.DpiY < 2) Params.SetDpiY(DefaultDpiY);
}

void TRastovaIO::AdjustDPI() {
  if (!PrepareBitmap(0)) return;
  const int32_t dx = Params.DpiX, dy = Params.DpiY;
  if (dx <= 0 || dy <= 0 || dx == dy) return;
  if (bitmap_->GetWidth() <= 0 || bitmap_->GetHeight() <= 0 || Params.Width <= 0 || Params.Height <= 0)
    return;
  if (Params.Height < Params.Width) {
    Params.Height = common::Trunc(static_cast<double>(Params.Height) / dy * dx);
    Params.DpiY = dx;
  } else {
    Params.Width = common::Trunc(static_cast<double>(Params.Width) / dx * dy);
    Params.DpiX = dy;
  }
  if (Params.Width <= 0 || Params.Height <= 0) return;
  std::unique_ptr<TRVBitmap> alpha;
  if (bitmap_->HasAlphaBitmap()) {
    alpha = std::make_unique<TRVBitmap>();
    alpha->Assign(bitmap_->AlphaBitmap());
  }
  TRVBitmap scaled;
  if (FilteredAdjustDPI) {
    // The fast linear pass works on 24-bit colour: other formats are converted first.
    scaled.Allocate(Params.Width, Params.Height, rv24RGB);
    if (scaled.IsEmpty()) return;
    if (bitmap_->GetPixelFormat() != rv24RGB) bitmap_->SetPixelFormat(rv24RGB);
    ResampleFiltered(*bitmap_, scaled, rfFastLinear, nullptr, TRVProgressEvent());
  } else {
    scaled.Allocate(Params.Width, Params.Height, bitmap_->GetPixelFormat());
    if (scaled.IsEmpty()) return;
    StretchBitmapNearest(*bitmap_, scaled, nullptr, TRVProgressEvent());
  }
  bitmap_->TakeImage(scaled);
  if (alpha) {
    TRVBitmap* target = bitmap_->AlphaBitmap();
    if (target) StretchBitmapNearest(*alpha, *target, nullptr, TRVProgressEvent());
  }
}

// A handler runs inside an operation of the attached view: it may not free the view, its layers
// or this component.
namespace {
// The handler scopes of components open on this thread, the innermost last (the scopes are made
// and ended in turn, one inside another, on the thread that runs the handler).
struct TIOScope {
  const TRastovaIO* Component;
  TRVIOView* View;
  TRVPictureHold Hold;
};
thread_local std::vector<TIOScope> ioScopes;
}  // namespace

void TRastovaIO::EnterOperation() {
  ioScopes.push_back(TIOScope{this, view_, TRVPictureHold(bitmap_)});
  if (view_) view_->EnterOperation();
}

void TRastovaIO::LeaveOperation() {
  ZASSERT_FATAL(!ioScopes.empty() && ioScopes.back().Component == this,
                "a component's handler scope ended on another thread or out of turn");
  TRVIOView* view = ioScopes.back().View;
  ioScopes.pop_back();
  if (view) view->LeaveOperation();
}

bool TRastovaIO::HandlerRunsHere() const {
  for (const TIOScope& scope : ioScopes)
    if (scope.Component == this) return true;
  return false;
}

template <class TFire>
void TRastovaIO::FireContained(TFire&& Fire) {
  // The work hears of a handler's exception as of a stop: at its next poll.
  common::THandlerWork work(&Aborting.Polled());
  Fire();
  std::exception_ptr error = work.TakeError();
  if (error && !handlerFailure_) handlerFailure_ = error;
}

void TRastovaIO::DoProgress(TRastovaIO& sender, int32_t per) {
  if (!OnProgress) return;
  FireContained([&] { OnProgress.FireIn(this, sender, per); });
}

void TRastovaIO::DoFinishWork() {
  if (!std::exchange(finalProgressTold_, false)) DoProgress(*this, 100);
  if (OnFinishWork) FireContained([&] { OnFinishWork.FireIn(this, *this); });
  // A handler's exception is the work's failure: told by Aborting at the finish, then passed on.
  if (!handlerFailure_) return;
  Aborting = true;
  std::exception_ptr error = std::exchange(handlerFailure_, nullptr);
  if (IsInsideAsyncThreads()) {
    // Work on a caller's bitmap on a worker of this component: nobody waits for its end to be told,
    // the program's handler of such exceptions is, on the main thread.
    common::TMainThreadQueue::Instance().Post([error] { common::ReportHandlerException(error); });
    return;
  }
  std::rethrow_exception(error);
}

// ---------------------------------------------------------------- worker threads

bool TRastovaIO::IsInsideAsyncThreads() {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(workers_->Lock);
  for (const TRVIOThread* t : workers_->Items)
    if (t->ThreadID() == self) return true;
  return false;
}

// A view without a picture of its own lends the component a wrapper of its platform bitmap,
// which the component owns: its work goes to a worker as every view's does.
bool TRastovaIO::AsyncGateOpen() {
  return (!ownsBitmap_ || view_) && Asynchronous && !IsInsideAsyncThreads();
}

void TRastovaIO::WaitThreads(bool setAborting) {
  std::unique_lock lock(workers_->Lock);
  for (;;) {
    if (setAborting) {
      Aborting = true;
      for (TRVIOThread* t : workers_->Items) t->Abort();
    }
    if (workers_->Items.empty()) return;
    workers_->IdleEvent.wait(lock, [&] { return workers_->IdleSignalled; });
    workers_->IdleSignalled = false;
  }
}

void TRastovaIO::DeliverJobProgress(TRVIOJob& job) {
  job.ProgressQueued = false;
  const int32_t per = job.Percent;
  // The handler's stop (Aborting set) and its exception are this job's; the flag keeps the last
  // outcome. A call the handler made and that was refused told only the handler.
  const bool outcome = Aborting.Polled().load();
  Aborting = false;
  DoProgress(*this, per);
  if (Aborting.Polled().load()) job.Abort = true;
  if (handlerFailure_ && !job.HandlerFailure) job.HandlerFailure = std::exchange(handlerFailure_, nullptr);
  Aborting = outcome;
}

void TRastovaIO::FinishJob(TRVIOJob& job) {
  // Nobody waits for the job's end to be told a handler's exception (of its progress, or of its
  // finish): the program's handler of such exceptions is.
  for (int32_t i = 0; i < job.Finishes; ++i) {
    try {
      DoFinishWork();
    } catch (...) {
      if (!job.HandlerFailure) job.HandlerFailure = std::current_exception();
    }
  }
  if (job.HandlerFailure) common::ReportHandlerException(std::exchange(job.HandlerFailure, nullptr));
}

void TRastovaIO::TakeLoad(TRVIOJob& load) {
  if (load.avi_ && !avi_) avi_ = std::move(load.avi_);
  LoadVerdict = load.LoadVerdict;
  if (load.Finishes == 0 && !load.View.Updated) {
    // Nothing was loaded (content no reader knows, or a reader that raised before it began).
    Aborting = load.Raised || load.Aborting;
    FinishJob(load);
    return;
  }
  // The view's picture is written only between operations, into the layer the load was started
  // for, and only with a picture that was read whole: a load that failed, was stopped, or finds
  // its layer gone or an operation running leaves the view as it was.
  TRVBitmap* target = nullptr;
  bool failed = load.Raised || load.Aborting;
  if (!failed && !WorkRefused() && view_ && load.ViewGeneration == viewGeneration_) {
    if (!load.PlatformPicture)
      target = view_->PictureById(load.PictureId);
    else if (!view_->GetRVBitmap() && view_->GetBitmap() == attachedTBitmap_ && PrepareBitmap(0))
      // The view's platform bitmap, through the component's wrapper of it (converted to a
      // format the platform bitmap holds).
      target = bitmap_;
  }
  if (target) {
    // The resolution reaches the view as the reader gave it, not from the parameters' copy.
    holdDpi_ = true;
    Params.Assign(load.Params);
    holdDpi_ = false;
    // The load's picture is finished and not read again: it changes hands.
    target->TakeImage(load.View.Picture);
    if (load.View.DpiSet) UpdateViewDPI(load.View.DpiX, load.View.DpiY);
    if (load.View.LayersTaken) view_->TakePSDLayers(load.View.Layers, Params);
    if (load.View.Updated) Update();
  } else {
    failed = true;
  }
  Aborting = failed || load.HandlerFailure;
  FinishJob(load);
}

void TRastovaIO::TakeSave(TRVIOJob& save) {
  // The file is written (or not) already: the component learns the outcome and the name.
  Params.FileName = save.Params.FileName;
  Params.FileType = save.Params.FileType;
  LoadVerdict = save.LoadVerdict;
  Aborting = save.Raised || save.Aborting || save.HandlerFailure;
  FinishJob(save);
}

// ---------------------------------------------------------------- the video object

// The notifications of the video object: a new frame and a graph event.
constexpr uint32_t kVideoFrameMessage = 8025, kVideoEventMessage = 8026;

TRVDirectShow* TRastovaIO::GetDShowParams() {
  if (!dshow_) dshow_ = std::make_unique<TRVDirectShow>();
  if (view_) dshow_->SetNotifyWindow(view_->GetWindowHandle(), kVideoFrameMessage, kVideoEventMessage);
  return dshow_.get();
}

void TRastovaIO::SyncDirectShowWindow() {
  if (!view_ || !dshow_) return;
  const uintptr_t window = view_->GetWindowHandle();
  if (window != dshow_->NotifyWindow()) dshow_->SetNotifyWindow(window, kVideoFrameMessage, kVideoEventMessage);
}

void TRastovaIO::HoldToCaller(TRVProgressRec& progress) const {
  progress.MaxPicturePixels = MaxPicturePixels;
  progress.DecodeAtLeastWidth = Params.DecodeAtLeastWidth;
  progress.DecodeAtLeastHeight = Params.DecodeAtLeastHeight;
}

void TRastovaIO::InitProgress(TRVProgressRec& progress, bool withEvent) {
  if (withEvent) {
    progress.fnc = [this](void* sender, int32_t per) { DoProgress(*static_cast<TRastovaIO*>(sender), per); };
  } else {
    progress.fnc = nullptr;
  }
  progress.Sender = this;
}

// ---------------------------------------------------------------- the steps every load and save shares

namespace testing {
std::atomic<int64_t> WorksStarted{0};
std::atomic<int64_t> LoadsStarted{0};
}  // namespace testing

namespace {

// The end of a load or save that failed: Aborting tells it, the finish event reports it.
void FinishFailed(TRastovaIO& io) {
  io.Aborting = true;
  io.DoFinishWork();
}

// Runs a step of a load or save. A step that throws ends the work failed, and the exception passes
// on after the finish event.
template <class Step>
void FinishFailedOnThrow(TRastovaIO& io, Step&& step) {
  try {
    step();
  } catch (...) {
    FinishFailed(io);
    throw;
  }
}

}  // namespace

bool TRastovaIO::RefusedNow() {
  if (!WorkRefused()) return false;
  Aborting.Tell();
  return true;
}

bool TRastovaIO::StartOnBitmap(bool aborting) {
  testing::WorksStarted.fetch_add(1, std::memory_order_relaxed);
  if (RefusedNow()) return false;
  Aborting = aborting;
  LoadVerdict = TRVLoadVerdict();
  if (PrepareBitmap(0)) return true;
  FinishFailed(*this);
  return false;
}

// ---------------------------------------------------------------- the per-format frame

void TRastovaIO::PrepareReading(TRVBitmap& work) { TRVPictureDraft::StoreLike(work, *bitmap_); }

void TRastovaIO::PlaceReading(TRVProgressRec& progress) {
  if (readingPlaced_ || progress.IsAborting()) return;
  readingPlaced_ = true;
  bitmap_->TakeImage(*reading_);
}

void TRastovaIO::ReadFormat(int32_t fileType, TStream& source, TRVProgressRec& progress, bool fromFile) {
  TDataEndWatch stream(source);
  // The reader writes a picture of the load's own, which no handler and no other call reaches (the
  // handlers see the working bitmap as it was); it is put in place when it was read whole, and a
  // load that fails leaves the working bitmap whole.
  TRVBitmap work;
  PrepareReading(work);
  // Raw pixels are read into the picture's own size and format, which the caller set (admitted by
  // the size policy before the load's picture is allocated).
  if (fileType == ioBMPRAW && !bitmap_->IsEmpty() &&
      progress.AdmitPicture(bitmap_->GetWidth(), bitmap_->GetHeight())) {
    work.Allocate(bitmap_->GetWidth(), bitmap_->GetHeight(), bitmap_->GetPixelFormat());
    bitmap_->CopyPaletteTo(&work);
  }
  struct TRestore {
    TRastovaIO& io;
    TRVBitmap* reading;
    bool placed;
    ~TRestore() {
      io.reading_ = reading;
      io.readingPlaced_ = placed;
    }
  } restore{*this, std::exchange(reading_, &work), std::exchange(readingPlaced_, false)};
  std::unique_ptr<TRVMask> mask;
  // Whether the format's steps after the read (resolution, alpha, background) apply.
  bool steps = true;
  switch (fileType) {
    case ioTGA:
      ReadTGAStream(stream, *reading_, Params, false, mask, false, progress);
      break;
    case ioPNG:
      if (fromFile) Params.PNG_Background = ColorToTRGB(GetBackground());
      CodecReadPNG(stream, *reading_, Params, false, progress);
      SetBackground(RGBToColor(Params.PNG_Background));
      break;
    case ioBMP:
      CodecReadBMP(stream, *reading_, BytesLeftInStream(stream), Params, false, mask, !Params.BMP_KeepAlpha,
                   progress);
      break;
    case ioJPEG:
      CodecReadJpeg(stream, *reading_, Params.NativePixelFormat, false, Params, progress);
      break;
    case ioTIFF: {
      TRVBufferedReadStream buffered(stream, 8192, false);
      pageCount_ = CodecReadTIFF(buffered, *reading_, Params, false, absoluteOffsets_, mask, progress);
      break;
    }
    case ioJP2:
    case ioJ2K:
      CodecReadJ2000(stream, *reading_, Params, false, progress);
      break;
    case ioDICOM:
      // DICOM pictures keep the resolution the reader gives them.
      CodecReadDICOM(stream, *reading_, Params, false, progress);
      steps = false;
      break;
    case ioGIF:
      ReadGIFFrames(stream, progress);
      break;
    case ioPCX:
      steps = ReadPCXWithHeader(stream, progress, fromFile);
      break;
    case ioDCX:
      ReadDCXStream(stream, *reading_, Params, progress, false);
      break;
    case ioICO:
      ReadICOStream(stream, *reading_, Params, false, progress, mask, false);
      break;
    case ioCUR:
      ReadCURStream(stream, *reading_, Params, false, progress, mask, false);
      break;
    case ioPXM:
      ReadPXMStream(stream, *reading_, Params, false, progress);
      break;
    case ioWBMP:
      ReadWBMPStream(stream, *reading_, Params, false, progress);
      break;
    case ioPSD:
      ReadPSD(stream, progress);
      break;
    case ioBMPRAW:
      if (progress.IsAborting()) break;  // refused by its size above
      try {
        ReadRawBitmapStream(stream, *reading_, Params, progress);
      } catch (const common::Exception&) {
        // "Format unsupported": a coding the bitmap's samples cannot take.
        progress.SetAborting();
      }
      break;
    case ioRAW:
      CodecReadRAW(stream, *reading_, Params, false, progress);
      break;
    case ioHDP:
      CodecReadHDP(stream, *reading_, Params, progress);
      break;
    default:
      progress.SetAborting();
      return;
  }
  // A reader says it made its picture only through its page record: a load none of whose pages
  // the record decided whole made none, whatever the reader left in the bitmap.
  if (!progress.IsAborting() && progress.PagesWhole() == 0) progress.Fail(TRVLoadEnd::Damaged);
  // Data that ran out are cut short wherever they ran out (in a signature, a header, a directory,
  // a table): the reader found what it had wrong because the rest was not there; unless it met
  // damage while bytes were left, and ran out only following damaged structure.
  if (progress.IsAborting() && progress.Verdict->End == TRVLoadEnd::Damaged && stream.RanOut() &&
      !progress.Verdict->DamageMet)
    progress.Verdict->End = TRVLoadEnd::CutShort;
  if (mask && !progress.IsAborting()) work.AlphaBitmap()->CopyFromTRVMask(mask.get());
  PlaceReading(progress);
  if (!steps) return;
  const TLoadSteps after = LoadStepsOf(fileType);
  if (after.fix) FixDefaultDPI();
  if (readingPlaced_ && after.adjust && AutoAdjustDPI) AdjustDPI();
  if (fileType == ioGIF)
    SetBackground(RGBToColor(Params.GIF_FlagTranspColor ? Params.GIF_TranspColor : Params.GIF_Background));
}

void TRastovaIO::ReadPSD(TStream& stream, TRVProgressRec& progress) {
  // Layers go to a view that keeps them; without one the merged image is the picture.
  const bool viewLayers = view_ && view_->AcceptsPSDLayers();
  TPSDLayerList layers;
  ReadPSDStream(stream, reading_, Params, &layers, viewLayers && Params.PSD_ReadLayers, progress);
  if (viewLayers) {
    // The merged picture is in place before the layers are.
    PlaceReading(progress);
    view_->TakePSDLayers(layers, Params);
    return;
  }
  // A single layer's transparency becomes the picture's, placed at the layer's position.
  if (layers.size() != 1 || Params.GetThumbnail || progress.IsAborting() || reading_->IsEmpty()) return;
  TPSDLayer& layer = *layers[0];
  if (!layer.Bitmap->HasAlphaBitmap()) return;
  TRVBitmap* alpha = reading_->AlphaBitmap();
  alpha->Fill(0);
  CopyRectTo(*layer.Bitmap->AlphaBitmap(), *alpha, std::max(0, -layer.Left), std::max(0, -layer.Top),
             std::max(0, layer.Left), std::max(0, layer.Top), layer.Width() - std::max(0, -layer.Left),
             layer.Height() - std::max(0, -layer.Top));
  alpha->UpdateOpaqueFlag();
}

bool TRastovaIO::ReadPCXWithHeader(TStream& stream, TRVProgressRec& progress, bool fromFile) {
  const int64_t start = stream.GetPosition();
  if (!StreamHeaders || fromFile) {
    ReadPCXStream(stream, *reading_, Params, BytesLeftInStream(stream), progress, false);
    return true;
  }
  uint8_t header[12] = {};
  if (stream.Read(header, 12) != 12 || std::memcmp(header, "PCX", 3) != 0) {
    progress.Fail(TRVLoadEnd::Damaged);
    return false;
  }
  if (header[3] == '2' && header[4] == 0) {
    const uint32_t length = uint32_t(header[8]) | (uint32_t(header[9]) << 8) | (uint32_t(header[10]) << 16) |
                            (uint32_t(header[11]) << 24);
    const int64_t end = start + 12 + std::min<int64_t>(length, std::max<int64_t>(0, stream.GetSize() - start - 12));
    ReadPCXStream(stream, *reading_, Params, end - start - 12, progress, false);
    stream.SetPosition(end);
  } else {
    // The older four-byte header: the data follow it up to the end of the stream.
    stream.SetPosition(start + 4);
    ReadPCXStream(stream, *reading_, Params, BytesLeftInStream(stream), progress, false);
  }
  return true;
}

void TRastovaIO::LoadFileFrame(const std::string& fileName, int32_t fileType) {
  if (fileType == ioBMPRAW && fileName.empty()) return;
  if (AsyncGateOpen()) {
    TRVIOThread::StartFile(
        *this, TRVIOThread::TEntry::LoadFile, fileName,
        [fileType](TRastovaIO& io, const std::string& n) { io.LoadFileFrame(n, fileType); });
    return;
  }
  testing::LoadsStarted.fetch_add(1, std::memory_order_relaxed);
  if (!StartOnBitmap(true)) return;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  Params.ResetInfo();
  // The file closes before the finish event, whatever the outcome.
  FinishFailedOnThrow(*this, [&] {
    TRVInputFileStream file(fileName);
    Aborting = false;
    InitProgress(progress, true);
    ReadHoldingDpi([&] {
      if (fileType == ioJPEG) {
        TRVBufferedReadStream buffered(file, 8192, BufferedReaderRelative);
        ReadFormat(fileType, buffered, progress, true);
      } else {
        ReadFormat(fileType, file, progress, true);
      }
    });
    Params.FileName = common::Utf8ToUtf16(fileName);
    Params.FileType = fileType;
    if (LoadStepsOf(fileType).viewFromFile) UpdateViewDPI(Params.DpiX, Params.DpiY);
    Update();
  });
  DoFinishWork();
}

// A 12-byte header may give the length of the data, so that several images can follow each
// other in one stream. JPEG data may come without it; TIFF data must have it when stream headers
// are on, and its offsets then count from the stream's start.
void TRastovaIO::ReadWithStreamHeader(int32_t fileType, TStream& stream, TRVProgressRec& progress, const char* tag,
                                      bool required) {
  const int64_t start = stream.GetPosition();
  uint8_t header[12];
  const int64_t got = stream.Read(header, 12);
  if (got == 12 && std::memcmp(header, tag, 4) == 0 && header[4] == 0) {
    const uint32_t length = uint32_t(header[8]) | (uint32_t(header[9]) << 8) | (uint32_t(header[10]) << 16) |
                            (uint32_t(header[11]) << 24);
    const int64_t dataStart = start + 12;
    const int64_t end = dataStart + std::min<int64_t>(length, std::max<int64_t>(0, stream.GetSize() - dataStart));
    absoluteOffsets_ = true;
    ReadFormat(fileType, stream, progress, false);
    absoluteOffsets_ = false;
    stream.SetPosition(end);
  } else if (required) {
    progress.Fail(TRVLoadEnd::Damaged);
  } else {
    stream.SetPosition(start);
    ReadFormat(fileType, stream, progress, false);
  }
}

void TRastovaIO::LoadStreamFrame(TStream& stream, int32_t fileType) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartStream(*this, TRVIOThread::TEntry::LoadStream, stream,
                             [fileType](TRastovaIO& io, TStream& s) { io.LoadStreamFrame(s, fileType); });
    return;
  }
  testing::LoadsStarted.fetch_add(1, std::memory_order_relaxed);
  if (!StartOnBitmap(false)) return;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  Params.ResetInfo();
  InitProgress(progress, true);
  FinishFailedOnThrow(*this, [&] {
    ReadHoldingDpi([&] {
      if (fileType == ioJPEG) {
        ReadWithStreamHeader(fileType, stream, progress, "JFIF", false);
      } else if (fileType == ioTIFF && StreamHeaders) {
        ReadWithStreamHeader(fileType, stream, progress, "TIFF", true);
      } else {
        ReadFormat(fileType, stream, progress, false);
      }
    });
    Params.FileName.clear();
    Params.FileType = fileType;
    if (LoadStepsOf(fileType).viewFromStream) UpdateViewDPI(Params.DpiX, Params.DpiY);
    Update();
  });
  DoFinishWork();
}

void TRastovaIO::ConvertForWriter(int32_t fileType, bool toFile) {
  const TRVPixelFormat f = bitmap_->GetPixelFormat();
  switch (fileType) {
    case ioTGA:
    case ioJPEG:
    case ioJP2:
    case ioJ2K:
    case ioPCX:
    case ioICO:
    case ioWBMP:
    case ioPS:
    case ioPDF:
      ConvertToRGBUnlessMono(*bitmap_);
      break;
    case ioPXM:
      // The file saver keeps 16-bit colour; the stream saver writes 8 bits.
      if (f != rv24RGB && f != rv1g && !(toFile && f == rv48RGB)) bitmap_->SetPixelFormat(rv24RGB);
      break;
    default:
      break;
  }
  if (fileType == ioJPEG) PrepareJpegMarkers(Params);
}

void TRastovaIO::WriteFormat(int32_t fileType, TStream& stream, TRVProgressRec& progress) {
  std::unique_ptr<TRVMask> mask;
  if ((fileType == ioTGA || fileType == ioPNG || fileType == ioTIFF) && bitmap_->HasAlphaBitmap()) {
    mask = std::make_unique<TRVMask>();
    AlphaToWriterMask(*bitmap_->AlphaBitmap(), *mask);
  }
  switch (fileType) {
    case ioTGA:
      WriteTGAStream(stream, *bitmap_, Params, mask.get(), progress);
      break;
    case ioPNG:
      CodecWritePNG(stream, *bitmap_, Params, mask.get(), progress);
      break;
    case ioBMP:
      CodecWriteBMP(stream, *bitmap_, Params, Params.BMP_KeepAlpha, progress);
      break;
    case ioJPEG:
      CodecWriteJpeg(stream, *bitmap_, Params, progress);
      break;
    case ioTIFF:
      CodecWriteTIFF(stream, *bitmap_, Params, mask.get(), progress);
      break;
    case ioJP2:
      CodecWriteJ2000(stream, *bitmap_, Params, 0, progress);
      break;
    case ioJ2K:
      CodecWriteJ2000(stream, *bitmap_, Params, 1, progress);
      break;
    case ioGIF:
      WriteGIFStream(stream, *bitmap_, Params, progress);
      break;
    case ioPCX:
      WritePCXStream(stream, *bitmap_, Params, progress);
      break;
    case ioDCX: {
      // Both savers write a new one-page file.
      stream.SetSize(0);
      stream.SetPosition(0);
      const int32_t index = Params.DCX_ImageIndex;
      Params.DCX_ImageIndex = 0;
      WriteDCXStream(stream, *bitmap_, Params, progress);
      Params.DCX_ImageIndex = index;
      break;
    }
    case ioICO: {
      std::vector<int32_t> bitCounts;
      std::vector<TIOParamsFields::TIcoSize> sizes;
      IconEntries(Params, bitCounts, sizes);
      WriteICOStream(stream, *bitmap_, Params, bitCounts, sizes, progress);
      break;
    }
    case ioPXM:
      WritePXMStream(stream, *bitmap_, Params, progress);
      break;
    case ioWBMP:
      WriteWBMPStream(stream, *bitmap_, progress);
      break;
    case ioPSD: {
      TPSDLayerList layers;
      TRVBitmap merged;
      const bool layered = view_ && view_->AcceptsPSDLayers() && view_->GetPSDLayersForSave(merged, layers);
      WritePSDStream(stream, Params, progress, layers, layered ? merged : *bitmap_);
      break;
    }
    case ioHDP:
      CodecWriteHDP(stream, *bitmap_, Params, progress);
      break;
    case ioPS:
      CodecWritePS(stream, *bitmap_, Params, progress);
      break;
    case ioPDF:
      CodecWritePDF(stream, *bitmap_, Params, progress);
      break;
    default:
      progress.SetAborting();
      break;
  }
}

void TRastovaIO::WriteWithStreamHeader(int32_t fileType, TStream& stream, TRVProgressRec& progress, const char* tag) {
  const int64_t start = stream.GetPosition();
  uint8_t header[12] = {uint8_t(tag[0]), uint8_t(tag[1]), uint8_t(tag[2]), uint8_t(tag[3]), 0, 0, 0, 0, 0, 0, 0, 0};
  stream.WriteBuffer(header, 12);
  WriteFormat(fileType, stream, progress);
  // A PCX header is written only over data written whole.
  if (fileType == ioPCX && Aborting) return;
  const int64_t end = stream.GetPosition();
  const int64_t length = end - start - 12;
  if (length < 0 || length > int64_t(UINT32_MAX)) {
    Aborting = true;
    return;
  }
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(uint64_t(length) >> (8 * i));
  stream.SetPosition(start);
  stream.WriteBuffer(header, 12);
  stream.SetPosition(end);
}

void TRastovaIO::SaveFileAndFinish(const std::string& fileName, int32_t fileType,
                                   const std::function<void(TStream&)>& write) {
  FinishFailedOnThrow(*this, [&] { WriteFileSafely(fileName, write); });
  if (!Aborting) {
    Params.FileName = common::Utf8ToUtf16(fileName);
    Params.FileType = fileType;
  }
  DoFinishWork();
}

void TRastovaIO::WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write) {
  const common::TReplaceResult result = common::ReplaceFile(fileName, [&](int fd) {
    // Read and write: the HD Photo writer reads back what it wrote to add the EXIF tags, the
    // PostScript writer the page count of its header.
    TBorrowedFdStream stream(fd);
    write(stream);
    // The last report (100) of a save that wrote its file comes before the file is put in place,
    // and a handler's exception fails the save there (some writers report nothing before it): the
    // old file stays.
    if (!Aborting) {
      DoProgress(*this, 100);
      finalProgressTold_ = true;
    }
    return Aborting || handlerFailure_ ? common::kWriteFailed : 0;
  });
  if (result.Replaced) return;
  // A writer that failed has said so; any other step that failed is raised with its reason.
  const bool writerFailed = result.Written && Aborting;
  if (!writerFailed && result.NotAFile != common::TOpenRefusal::None) RaiseReplaceFailure(fileName, result);
  if (!writerFailed && result.Error != 0) RaiseCreateError(fileName, result.Error);
  Aborting = true;
}

void TRastovaIO::SaveFileFrame(const std::string& fileName, int32_t fileType) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartFile(
        *this, fileType == ioPSD ? TRVIOThread::TEntry::SaveFileLayers : TRVIOThread::TEntry::SaveFile,
        fileName, [fileType](TRastovaIO& io, const std::string& n) { io.SaveFileFrame(n, fileType); });
    return;
  }
  if (!StartOnBitmap(true)) return;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  FinishFailedOnThrow(*this, [&] { ConvertForWriter(fileType, true); });
  SaveFileAndFinish(fileName, fileType, [&](TStream& stream) {
    Aborting = false;
    InitProgress(progress, true);
    WriteFormat(fileType, stream, progress);
  });
}

void TRastovaIO::SaveStreamFrame(TStream& stream, int32_t fileType) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartStream(
        *this, fileType == ioPSD ? TRVIOThread::TEntry::SaveStreamLayers : TRVIOThread::TEntry::SaveStream,
        stream, [fileType](TRastovaIO& io, TStream& s) { io.SaveStreamFrame(s, fileType); });
    return;
  }
  if (!StartOnBitmap(false)) return;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  FinishFailedOnThrow(*this, [&] {
    ConvertForWriter(fileType, false);
    InitProgress(progress, true);
    if ((fileType == ioJPEG || fileType == ioTIFF || fileType == ioPCX) && StreamHeaders) {
      WriteWithStreamHeader(fileType, stream, progress,
                            fileType == ioJPEG ? "JFIF" : fileType == ioTIFF ? "TIFF" : "PCX2");
    } else {
      WriteFormat(fileType, stream, progress);
    }
  });
  DoFinishWork();
}

void TRastovaIO::LoadFromFileTGA(const std::string& fileName) { LoadFileFrame(fileName, ioTGA); }
void TRastovaIO::LoadFromStreamTGA(TStream& stream) { LoadStreamFrame(stream, ioTGA); }
void TRastovaIO::SaveToFileTGA(const std::string& fileName) { SaveFileFrame(fileName, ioTGA); }
void TRastovaIO::SaveToStreamTGA(TStream& stream) { SaveStreamFrame(stream, ioTGA); }
void TRastovaIO::LoadFromFilePNG(const std::string& fileName) { LoadFileFrame(fileName, ioPNG); }
void TRastovaIO::LoadFromStreamPNG(TStream& stream) { LoadStreamFrame(stream, ioPNG); }
void TRastovaIO::SaveToFilePNG(const std::string& fileName) { SaveFileFrame(fileName, ioPNG); }
void TRastovaIO::SaveToStreamPNG(TStream& stream) { SaveStreamFrame(stream, ioPNG); }
void TRastovaIO::LoadFromFileBMP(const std::string& fileName) { LoadFileFrame(fileName, ioBMP); }
void TRastovaIO::LoadFromStreamBMP(TStream& stream) { LoadStreamFrame(stream, ioBMP); }
void TRastovaIO::SaveToFileBMP(const std::string& fileName) { SaveFileFrame(fileName, ioBMP); }
void TRastovaIO::SaveToStreamBMP(TStream& stream) { SaveStreamFrame(stream, ioBMP); }
void TRastovaIO::LoadFromFileJpeg(const std::string& fileName) { LoadFileFrame(fileName, ioJPEG); }
void TRastovaIO::LoadFromStreamJpeg(TStream& stream) { LoadStreamFrame(stream, ioJPEG); }
void TRastovaIO::SaveToFileJpeg(const std::string& fileName) { SaveFileFrame(fileName, ioJPEG); }
void TRastovaIO::SaveToStreamJpeg(TStream& stream) { SaveStreamFrame(stream, ioJPEG); }
int32_t TRastovaIO::LoadFromFileTIFF(const std::string& fileName) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartFileInt(*this, TRVIOThread::TEntry::LoadFileTIFF, fileName,
                              [](TRastovaIO& io, const std::string& n) { return io.LoadFromFileTIFF(n); });
    return -1;
  }
  pageCount_ = 0;
  LoadFileFrame(fileName, ioTIFF);
  return pageCount_;
}
int32_t TRastovaIO::LoadFromStreamTIFF(TStream& stream) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartStreamInt(*this, TRVIOThread::TEntry::LoadStreamTIFF, stream,
                                [](TRastovaIO& io, TStream& s) { return io.LoadFromStreamTIFF(s); });
    return -1;
  }
  pageCount_ = 0;
  LoadStreamFrame(stream, ioTIFF);
  return pageCount_;
}
void TRastovaIO::SaveToFileTIFF(const std::string& fileName) { SaveFileFrame(fileName, ioTIFF); }
void TRastovaIO::SaveToStreamTIFF(TStream& stream) { SaveStreamFrame(stream, ioTIFF); }
void TRastovaIO::LoadFromFileJP2(const std::string& fileName) { LoadFileFrame(fileName, ioJP2); }
void TRastovaIO::LoadFromStreamJP2(TStream& stream) { LoadStreamFrame(stream, ioJP2); }
void TRastovaIO::SaveToFileJP2(const std::string& fileName) { SaveFileFrame(fileName, ioJP2); }
void TRastovaIO::SaveToStreamJP2(TStream& stream) { SaveStreamFrame(stream, ioJP2); }
void TRastovaIO::LoadFromFileJ2K(const std::string& fileName) { LoadFileFrame(fileName, ioJ2K); }
void TRastovaIO::LoadFromStreamJ2K(TStream& stream) { LoadStreamFrame(stream, ioJ2K); }
void TRastovaIO::SaveToFileJ2K(const std::string& fileName) { SaveFileFrame(fileName, ioJ2K); }
void TRastovaIO::SaveToStreamJ2K(TStream& stream) { SaveStreamFrame(stream, ioJ2K); }
void TRastovaIO::LoadFromFileDICOM(const std::string& fileName) { LoadFileFrame(fileName, ioDICOM); }
void TRastovaIO::LoadFromStreamDICOM(TStream& stream) { LoadStreamFrame(stream, ioDICOM); }
int32_t TRastovaIO::LoadFromFileGIF(const std::string& fileName) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartFileInt(*this, TRVIOThread::TEntry::LoadFileGIF, fileName,
                              [](TRastovaIO& io, const std::string& n) { return io.LoadFromFileGIF(n); });
    return -1;
  }
  LoadFileFrame(fileName, ioGIF);
  return Params.ImageCount;
}
int32_t TRastovaIO::LoadFromStreamGIF(TStream& stream) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartStreamInt(*this, TRVIOThread::TEntry::LoadStreamGIF, stream,
                                [](TRastovaIO& io, TStream& s) { return io.LoadFromStreamGIF(s); });
    return -1;
  }
  LoadStreamFrame(stream, ioGIF);
  return Params.ImageCount;
}
void TRastovaIO::SaveToFileGIF(const std::string& fileName) { SaveFileFrame(fileName, ioGIF); }
void TRastovaIO::SaveToStreamGIF(TStream& stream) { SaveStreamFrame(stream, ioGIF); }
void TRastovaIO::LoadFromFilePCX(const std::string& fileName) { LoadFileFrame(fileName, ioPCX); }
void TRastovaIO::LoadFromStreamPCX(TStream& stream) { LoadStreamFrame(stream, ioPCX); }
void TRastovaIO::SaveToFilePCX(const std::string& fileName) { SaveFileFrame(fileName, ioPCX); }
void TRastovaIO::SaveToStreamPCX(TStream& stream) { SaveStreamFrame(stream, ioPCX); }
void TRastovaIO::LoadFromFileDCX(const std::string& fileName) { LoadFileFrame(fileName, ioDCX); }
void TRastovaIO::LoadFromStreamDCX(TStream& stream) { LoadStreamFrame(stream, ioDCX); }
void TRastovaIO::SaveToFileDCX(const std::string& fileName) { SaveFileFrame(fileName, ioDCX); }
void TRastovaIO::SaveToStreamDCX(TStream& stream) { SaveStreamFrame(stream, ioDCX); }
void TRastovaIO::LoadFromFileICO(const std::string& fileName) { LoadFileFrame(fileName, ioICO); }
void TRastovaIO::LoadFromStreamICO(TStream& stream) { LoadStreamFrame(stream, ioICO); }
void TRastovaIO::SaveToFileICO(const std::string& fileName) { SaveFileFrame(fileName, ioICO); }
void TRastovaIO::SaveToStreamICO(TStream& stream) { SaveStreamFrame(stream, ioICO); }
void TRastovaIO::LoadFromFileCUR(const std::string& fileName) { LoadFileFrame(fileName, ioCUR); }
void TRastovaIO::LoadFromStreamCUR(TStream& stream) { LoadStreamFrame(stream, ioCUR); }
void TRastovaIO::LoadFromFilePXM(const std::string& fileName) { LoadFileFrame(fileName, ioPXM); }
void TRastovaIO::LoadFromStreamPXM(TStream& stream) { LoadStreamFrame(stream, ioPXM); }
void TRastovaIO::SaveToFilePXM(const std::string& fileName) { SaveFileFrame(fileName, ioPXM); }
void TRastovaIO::SaveToStreamPXM(TStream& stream) { SaveStreamFrame(stream, ioPXM); }
void TRastovaIO::LoadFromFileWBMP(const std::string& fileName) { LoadFileFrame(fileName, ioWBMP); }
void TRastovaIO::LoadFromStreamWBMP(TStream& stream) { LoadStreamFrame(stream, ioWBMP); }
void TRastovaIO::SaveToFileWBMP(const std::string& fileName) { SaveFileFrame(fileName, ioWBMP); }
void TRastovaIO::SaveToStreamWBMP(TStream& stream) { SaveStreamFrame(stream, ioWBMP); }
void TRastovaIO::LoadFromFilePSD(const std::string& fileName) { LoadFileFrame(fileName, ioPSD); }
void TRastovaIO::LoadFromStreamPSD(TStream& stream) { LoadStreamFrame(stream, ioPSD); }
void TRastovaIO::SaveToFilePSD(const std::string& fileName) { SaveFileFrame(fileName, ioPSD); }
void TRastovaIO::SaveToStreamPSD(TStream& stream) { SaveStreamFrame(stream, ioPSD); }
void TRastovaIO::LoadFromFileRawBitmap(const std::string& fileName) { LoadFileFrame(fileName, ioBMPRAW); }
void TRastovaIO::LoadFromStreamRawBitmap(TStream& stream) { LoadStreamFrame(stream, ioBMPRAW); }
void TRastovaIO::LoadFromFileRAW(const std::string& fileName) { LoadFileFrame(fileName, ioRAW); }
void TRastovaIO::LoadFromStreamRAW(TStream& stream) { LoadStreamFrame(stream, ioRAW); }
void TRastovaIO::LoadFromFileHDP(const std::string& fileName) { LoadFileFrame(fileName, ioHDP); }
void TRastovaIO::LoadFromStreamHDP(TStream& stream) { LoadStreamFrame(stream, ioHDP); }
void TRastovaIO::SaveToFileHDP(const std::string& fileName) { SaveFileFrame(fileName, ioHDP); }
void TRastovaIO::SaveToStreamHDP(TStream& stream) { SaveStreamFrame(stream, ioHDP); }
void TRastovaIO::SaveToFilePS(const std::string& fileName) { SaveFileFrame(fileName, ioPS); }
void TRastovaIO::SaveToStreamPS(TStream& stream) { SaveStreamFrame(stream, ioPS); }
void TRastovaIO::SaveToFilePDF(const std::string& fileName) { SaveFileFrame(fileName, ioPDF); }
void TRastovaIO::SaveToStreamPDF(TStream& stream) { SaveStreamFrame(stream, ioPDF); }

void TRastovaIO::ClosePSFile() {
  if (psDocument_ && psStream_ && !PSEndDocument(std::move(psDocument_), *psStream_)) Aborting = true;
  psDocument_.reset();
  psStream_.reset();
}

void TRastovaIO::ClosePDFFile() {
  if (pdfDocument_ && pdfStream_ && !PDFEndDocument(std::move(pdfDocument_), *pdfStream_, Params)) Aborting = true;
  pdfDocument_.reset();
  pdfStream_.reset();
}

// ---------------------------------------------------------------- dispatch

bool TRastovaIO::LoadOwnFile(const std::string& fileName, int32_t fileType) {
  const TOwnRoute route = OwnRoute(fileType, false);
  if (route == TOwnRoute::Layered) LoadFromFileLayered(fileName, fileType);
  if (route == TOwnRoute::Frame) LoadFileFrame(fileName, fileType);
  if (route == TOwnRoute::Metafile) ImportMetafile(fileName, -1, -1, true);
  return route != TOwnRoute::None;
}

bool TRastovaIO::LoadOwnStream(TStream& stream, int32_t fileType) {
  // A metafile is imported only when the content chose the format (LoadFromStream).
  const TOwnRoute route = OwnRoute(fileType, false);
  if (route == TOwnRoute::Layered) LoadFromStreamLayered(stream, fileType);
  if (route == TOwnRoute::Frame) LoadStreamFrame(stream, fileType);
  return route == TOwnRoute::Layered || route == TOwnRoute::Frame;
}

bool TRastovaIO::SaveOwnFile(const std::string& fileName, int32_t fileType) {
  const TOwnRoute route = OwnRoute(fileType, true);
  if (route == TOwnRoute::Layered) SaveLayeredFile(fileName, fileType);
  if (route == TOwnRoute::Frame) SaveFileFrame(fileName, fileType);
  return route != TOwnRoute::None;
}

bool TRastovaIO::SaveOwnStream(TStream& stream, int32_t fileType) {
  const TOwnRoute route = OwnRoute(fileType, true);
  if (route == TOwnRoute::Layered) SaveLayeredStream(stream, fileType);
  if (route == TOwnRoute::Frame) SaveStreamFrame(stream, fileType);
  return route != TOwnRoute::None;
}

void TRastovaIO::LoadFromFile(const std::string& fileName) {
  if (!bitmap_) return;
  if (fileName.empty()) {
    FinishFailed(*this);
    return;
  }
  if (GetURLKind(fileName) != 0) {
    LoadFromURL(fileName);
    return;
  }
  const std::string ext = ExtractFileExtLower(fileName, true);
  if (ext == ".avi") {
    LoadAVIFromFile(fileName);
    return;
  }
  TRVFileFormatInfo* row = FindFileFormatInfo(ext);
  if (!row) {
    FinishFailed(*this);
    return;
  }
  if (!row->BuiltIn)
    LoadFileWithRow(fileName, *row);
  else if (!LoadOwnFile(fileName, row->FileType))
    FinishFailed(*this);
}

void TRastovaIO::LoadFromFileAuto(const std::string& fileName) {
  const int32_t type = FindFileFormat(fileName, false);
  if (type != 0)
    LoadFromFileFormat(fileName, type);
  else
    LoadFromFile(fileName);
}

void TRastovaIO::LoadFromFileFormat(const std::string& fileName, int32_t fileType) {
  TRVFileFormatInfo* row = GetFileFormatInfo(fileType);
  if (!row) return;
  if (!row->BuiltIn)
    LoadFileWithRow(fileName, *row);
  else if (!LoadOwnFile(fileName, fileType))
    LoadFromFile(fileName);  // the extension decides
}

// Reads a file with the reader of a format registered from outside.
void TRastovaIO::LoadFileWithRow(const std::string& fileName, TRVFileFormatInfo& row) {
  if (RefusedNow()) return;
  Params.ResetInfo();
  Params.FileName.clear();
  Params.FileType = 0;
  if (!row.ReadRoutine) {
    FinishFailed(*this);
    return;
  }
  if (AsyncGateOpen()) {
    TRVIOThread::StartFileType(
        *this, TRVIOThread::TEntry::LoadFileOutside, fileName, row.FileType,
        [](TRastovaIO& io, const std::string& n, int32_t t) { io.LoadFromFileFormat(n, t); });
    return;
  }
  testing::LoadsStarted.fetch_add(1, std::memory_order_relaxed);
  if (!StartOnBitmap(true)) return;
  // The file closes before the finish event, whatever the outcome.
  FinishFailedOnThrow(*this, [&] {
    TRVInputFileStream file(fileName);
    Params.FileName = common::Utf8ToUtf16(fileName);
    ReadWithRow(file, row);
  });
  FinishReadWithRow();
}

void TRastovaIO::LoadFromStream(TStream& stream) {
  const int64_t start = stream.GetPosition();
  const int32_t type = FindStreamFormat(stream);
  TRVFileFormatInfo* row = GetFileFormatInfo(type);
  if (!row) return;
  stream.SetPosition(start);
  if (type == ioWMF || type == ioEMF) {
    ImportMetafileStream(stream, -1, -1, true);
    return;
  }
  if (!row->BuiltIn && AsyncGateOpen()) {
    TRVIOThread::StartStream(*this, TRVIOThread::TEntry::LoadStreamOutside, stream,
                             [](TRastovaIO& io, TStream& s) { io.LoadFromStream(s); });
    return;
  }
  LoadStreamWithRow(stream, *row);
}

void TRastovaIO::LoadFromStreamFormat(TStream& stream, int32_t fileType) {
  if (fileType == 0) {
    LoadFromStream(stream);
    return;
  }
  TRVFileFormatInfo* row = GetFileFormatInfo(fileType);
  if (!row) return;
  if (!row->BuiltIn && AsyncGateOpen()) {
    TRVIOThread::StartStreamType(
        *this, TRVIOThread::TEntry::LoadStreamFormatOutside, stream, fileType,
        [](TRastovaIO& io, TStream& s, int32_t t) { io.LoadFromStreamFormat(s, t); });
    return;
  }
  LoadStreamWithRow(stream, *row);
}

// Reads the stream with the reader of one registry row: the component's own formats through
// their per-format frame, the others through the row's read routine.
void TRastovaIO::LoadStreamWithRow(TStream& stream, TRVFileFormatInfo& row) {
  if (row.BuiltIn) {
    LoadOwnStream(stream, row.FileType);
    return;
  }
  if (RefusedNow()) return;
  Params.ResetInfo();
  Params.FileName.clear();
  Params.FileType = 0;
  if (!row.ReadRoutine) {
    FinishFailed(*this);
    return;
  }
  testing::LoadsStarted.fetch_add(1, std::memory_order_relaxed);
  if (!StartOnBitmap(false)) return;
  FinishFailedOnThrow(*this, [&] { ReadWithRow(stream, row); });
  FinishReadWithRow();
}

void TRastovaIO::ReadWithRow(TStream& stream, TRVFileFormatInfo& row) {
  Aborting = false;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  InitProgress(progress, true);
  Params.FileType = row.FileType;
  // Into a picture of the load's own, as the built-in readers read (ReadFormat).
  TRVBitmap work;
  PrepareReading(work);
  ReadHoldingDpi([&] { row.ReadRoutine(stream, work, Params, false, progress); });
  // A reader registered from outside is held to the size policy as the built-in ones are (their
  // generated test sees that they admit every picture before it is allocated); one that did not
  // ask at least does not load a picture past the limit.
  if (!progress.IsAborting()) progress.AdmitPicture(work.GetWidth(), work.GetHeight());
  if (!progress.IsAborting()) bitmap_->TakeImage(work);
}

void TRastovaIO::FinishReadWithRow() {
  if (!Aborting) {
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI(Params.DpiX, Params.DpiY);
  }
  Update();
  DoFinishWork();
}

void TRastovaIO::SaveToFile(const std::string& fileName) {
  if (fileName.empty()) {
    FinishFailed(*this);
    return;
  }
  const std::string ext = ExtractFileExtLower(fileName, true);
  const int32_t type = SaverOfExtension(ext);
  if (type != 0 && SaveOwnFile(fileName, type)) return;
  TRVFileFormatInfo* row = FindFileFormatInfo(ext);
  if (!row || !row->WriteRoutine) {
    FinishFailed(*this);
    return;
  }
  if (row->BuiltIn) {
    // A built-in row the save table does not list (such as pix) is saved by its format's own
    // writer; a format without one is refused before any file is made.
    if (!SaveOwnFile(fileName, row->FileType)) FinishFailed(*this);
    return;
  }
  if (AsyncGateOpen()) {
    TRVIOThread::StartFile(*this, TRVIOThread::TEntry::SaveFileOutside, fileName,
                           [](TRastovaIO& io, const std::string& n) { io.SaveToFile(n); });
    return;
  }
  if (!StartOnBitmap(true)) return;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  FinishFailedOnThrow(*this, [&] { ConvertToRGBUnlessMono(*bitmap_); });
  SaveFileAndFinish(fileName, row->FileType, [&](TStream& stream) {
    Aborting = false;
    InitProgress(progress, true);
    Params.FileName = common::Utf8ToUtf16(fileName);
    Params.FileType = row->FileType;
    row->WriteRoutine(stream, *bitmap_, Params, progress);
  });
}

void TRastovaIO::SaveToStream(TStream& stream, int32_t fileType) {
  if (SaveOwnStream(stream, fileType)) return;
  if (AsyncGateOpen()) {
    TRVIOThread::StartStreamType(*this, TRVIOThread::TEntry::SaveStreamOutside, stream, fileType,
                                 [](TRastovaIO& io, TStream& s, int32_t t) { io.SaveToStream(s, t); });
    return;
  }
  TRVFileFormatInfo* row = GetFileFormatInfo(fileType);
  // Built-in rows without a writer of their own write nothing rather than report success.
  if (!row || !row->WriteRoutine || row->BuiltIn) {
    FinishFailed(*this);
    return;
  }
  if (!StartOnBitmap(false)) return;
  TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
  HoldToCaller(progress);
  InitProgress(progress, true);
  FinishFailedOnThrow(*this, [&] {
    ConvertToRGBUnlessMono(*bitmap_);
    Params.FileType = row->FileType;
    row->WriteRoutine(stream, *bitmap_, Params, progress);
  });
  DoFinishWork();
}

void TRastovaIO::LoadFromFileLayered(const std::string& fileName, int32_t fileType) {
  if (RefusedNow()) return;
  const TRVViewFormatOps* ops = GetViewFormatOps(fileType);
  Params.FileType = fileType;
  LoadVerdict = TRVLoadVerdict();
  if (!ops || !ops->LoadFile) {
    FinishFailed(*this);
    return;
  }
  Aborting = false;
  bool ok = false;
  try {
    ok = ops->LoadFile(*this, fileName);
  } catch (...) {
    Params.FileType = fileType;
    FinishFailed(*this);
    throw;
  }
  Aborting = !ok;
  if (ok) Params.FileName = common::Utf8ToUtf16(fileName);
  Params.FileType = fileType;
  DoFinishWork();
}

void TRastovaIO::LoadFromStreamLayered(TStream& stream, int32_t fileType) {
  if (RefusedNow()) return;
  LoadVerdict = TRVLoadVerdict();
  const TRVViewFormatOps* ops = GetViewFormatOps(fileType);
  const TRVViewLoad result = ops && ops->LoadStream ? ops->LoadStream(*this, stream) : TRVViewLoad::NoView;
  if (result == TRVViewLoad::Damaged) Aborting = true;
  if (result == TRVViewLoad::Loaded) Aborting = false;
  Params.FileType = fileType;
}

void TRastovaIO::SaveLayeredFile(const std::string& fileName, int32_t fileType) {
  if (RefusedNow()) return;
  const TRVViewFormatOps* ops = GetViewFormatOps(fileType);
  // Refused before any file is made when there is nothing to write.
  if (!ops || !ops->SaveStream || !view_) {
    FinishFailed(*this);
    return;
  }
  SaveFileAndFinish(fileName, fileType, [&](TStream& stream) {
    Aborting = false;
    if (!ops->SaveStream(*this, stream)) Aborting = true;
  });
}

void TRastovaIO::SaveLayeredStream(TStream& stream, int32_t fileType) {
  if (RefusedNow()) return;
  const TRVViewFormatOps* ops = GetViewFormatOps(fileType);
  if (!ops || !ops->SaveStream || !view_) {
    FinishFailed(*this);
    return;
  }
  Aborting = false;
  FinishFailedOnThrow(*this, [&] {
    if (!ops->SaveStream(*this, stream)) Aborting = true;
  });
  DoFinishWork();
}

void TRastovaIO::LoadFromBuffer(const void* buffer, int64_t bufferSize, int32_t fileType) {
  if (!buffer || bufferSize <= 0) {
    FinishFailed(*this);
    return;
  }
  TRVMemStream stream(buffer, bufferSize);
  if (fileType != 0)
    LoadFromStreamFormat(stream, fileType);
  else
    LoadFromStream(stream);
}

void TRastovaIO::ParamsFromBuffer(const void* buffer, int64_t bufferSize, int32_t fileType) {
  if (!buffer || bufferSize <= 0) {
    FinishFailed(*this);
    return;
  }
  TRVMemStream stream(buffer, bufferSize);
  if (fileType != 0)
    ParamsFromStreamFormat(stream, fileType);
  else
    ParamsFromStream(stream);
}

void TRastovaIO::ParamsFromFile(const std::string& fileName) {
  try {
    ParamsFromFileFormat(fileName, FindFileFormat(fileName, true));
  } catch (...) {
    Params.FileType = 0;
  }
}

void TRastovaIO::ParamsFromStream(TStream& stream) {
  try {
    ParamsFromStreamFormat(stream, FindStreamFormat(stream));
  } catch (...) {
    Params.FileType = 0;
  }
}

namespace {

// Reads only the parameters of a format from `source`; the abort flag tells the outcome.
void ReadParamsOnly(int32_t fileType, TStream& source, TIOParamsVals& params, TRVProgressRec& progress) {
  TRVBitmap scratch;
  std::unique_ptr<TRVMask> mask;
  switch (fileType) {
    case ioTGA:
      ReadTGAStream(source, scratch, params, false, mask, true, progress);
      return;
    case ioPNG:
      if (kHavePngCodec)
        CodecReadPNG(source, scratch, params, true, progress);
      else
        progress.SetAborting();
      return;
    case ioBMP:
      if (kHaveBmpCodec)
        CodecReadBMP(source, scratch, source.GetSize(), params, true, mask, false, progress);
      else
        progress.SetAborting();
      return;
    case ioJPEG:
      if (kHaveJpegCodec)
        CodecReadJpeg(source, scratch, false, true, params, progress);
      else
        progress.SetAborting();
      return;
    case ioTIFF:
      if (kHaveTiffCodec)
        CodecReadTIFF(source, scratch, params, true, false, mask, progress);
      else
        progress.SetAborting();
      return;
    case ioJP2:
    case ioJ2K:
      if (kHaveJ2000Codec)
        CodecReadJ2000(source, scratch, params, true, progress);
      else
        progress.SetAborting();
      return;
    case ioDICOM:
      if (kHaveDicomCodec)
        CodecReadDICOM(source, scratch, params, true, progress);
      else
        progress.SetAborting();
      return;
    case ioGIF: {
      int32_t count = 0;
      ReadGIFStream(source, scratch, count, params, progress, true, mask, true);
      return;
    }
    case ioPCX:
      ReadPCXStream(source, scratch, params, source.GetSize(), progress, true);
      return;
    case ioDCX:
      ReadDCXStream(source, scratch, params, progress, true);
      return;
    case ioICO:
      ReadICOStream(source, scratch, params, true, progress, mask, true);
      return;
    case ioCUR:
      ReadCURStream(source, scratch, params, true, progress, mask, true);
      return;
    case ioPXM:
      ReadPXMStream(source, scratch, params, true, progress);
      return;
    case ioWBMP:
      ReadWBMPStream(source, scratch, params, true, progress);
      return;
    case ioPSD:
      ReadPSDStream(source, nullptr, params, nullptr, false, progress);
      return;
    case ioRAW:
      CodecReadRAW(source, scratch, params, true, progress);
      return;
    case ioHDP:
      // The HD Photo reader has no parameters-only mode: it reads the pixels as well.
      CodecReadHDP(source, scratch, params, progress);
      return;
    case ioWMF:
    case ioEMF:
      MetafileParams(source, params, progress);
      return;
    default: {
      TRVFileFormatInfo* row = GetFileFormatInfo(fileType);
      if (row && !row->BuiltIn && row->ReadRoutine)
        row->ReadRoutine(source, scratch, params, true, progress);
      else
        progress.SetAborting();
      return;
    }
  }
}

}  // namespace

void TRastovaIO::ParamsFromFileFormat(const std::string& fileName, int32_t fileType) {
  Params.FileType = fileType;
  try {
    Params.ResetInfo();
    Aborting = true;
    TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
    HoldToCaller(progress);
    TRVInputFileStream file(fileName);
    Aborting = false;
    TRVBufferedReadStream buffered(file, 8192, BufferedReaderRelative);
    ReadParamsOnly(fileType, buffered, Params, progress);
  } catch (...) {
    Params.FileType = 0;
    Aborting = true;
  }
  if (Aborting) Params.FileType = 0;
  Params.FileName = common::Utf8ToUtf16(fileName);
  DoFinishWork();
}

void TRastovaIO::ParamsFromStreamFormat(TStream& stream, int32_t fileType) {
  Params.FileType = fileType;
  try {
    Params.ResetInfo();
    Aborting = false;
    TRVProgressRec progress(&Aborting.Polled(), &LoadVerdict);
    HoldToCaller(progress);
    TRVBufferedReadStream buffered(stream, 8192, BufferedReaderRelative);
    ReadParamsOnly(fileType, buffered, Params, progress);
  } catch (...) {
    Params.FileType = 0;
    Aborting = true;
  }
  if (Aborting) Params.FileType = 0;
  DoFinishWork();
}

}  // namespace rv
