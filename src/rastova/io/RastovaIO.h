#pragma once
// TRastovaIO: loads and saves the image of one working bitmap. The bitmap is the component's
// own, one attached by the caller, or an image view's. The format comes from the file name's
// extension, from the content, or from the caller; the parameters `Params` carry what a reader
// found and what a writer needs. Every load and save reports its outcome through `Aborting`
// (false = done, true = failed or cancelled) and ends with the finish event.
//
// A save into a file never leaves an empty or partial file and never destroys the file it would
// replace: it checks that the target can be written, writes a temporary file in the same folder
// and renames it over the target only when the writer succeeded.
//
// The component's members live in the RastovaIO*.cpp files beside this header; the folders
// below (formats/, color/, video/, acquire/, net/, layers/, vector/) do its jobs and never
// include it.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/psd/rvpsd.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVOperationScope.h"
#include "rastova/core/RVProgressRec.h"

namespace platform {
class TBitmap;
class TFont;
}

namespace rv {

class TRVBitmap;
class TRVMask;
class TStream;
class TRVFileFormatInfo;
class TRVTWainParams;
class TRVWia;
class TIOPrintPreviewParams;
class TfIOPreviews;
struct PSDocument;
struct PDFDocument;
class TRVIOThread;
class TRVIOJob;
struct TRVIOWorkerList;
class TRVAviFile;
class TRVMetafile;
class TRVDirectShow;

// What the component needs of an image view attached to it. The view subsystem implements it.
class TRVIOView {
 public:
  virtual ~TRVIOView() = default;
  // Called with destroying false when the view's image changes and with true from the view's
  // destructor.
  using TBitmapChangeHandler = std::function<void(bool destroying)>;
  // Returns the registration; RemoveBitmapChangeHandler ignores nullptr and unknown ones.
  virtual void* AddBitmapChangeHandler(TBitmapChangeHandler handler) = 0;
  virtual void RemoveBitmapChangeHandler(void* registration) = 0;
  // The view's image buffer, or nullptr when it shows a plain platform bitmap.
  virtual TRVBitmap* GetRVBitmap() = 0;
  virtual platform::TBitmap* GetBitmap() = 0;
  virtual TColor GetBackground() = 0;
  virtual int32_t GetDpiX() = 0;
  virtual int32_t GetDpiY() = 0;
  // True for the library's full image view, which can be paint-locked and take a resolution.
  virtual bool IsRastovaView() = 0;
  virtual void LockPaint() = 0;
  // Returns the paint lock count left (the component ignores it).
  virtual int32_t UnlockPaint() = 0;
  virtual void SetDPI(int32_t dpiX, int32_t dpiY) = 0;
  virtual void Update() = 0;
  virtual void ImageChange() = 0;
  // Photoshop layers. A view that keeps layers answers true, takes the layers a load read (and
  // may leave the list empty), and on saving fills `merged` with its flattened layers and
  // `layers` with copies of them. A view without layers keeps these defaults: the working
  // bitmap is loaded and saved alone.
  virtual bool AcceptsPSDLayers() { return false; }
  virtual void TakePSDLayers(TPSDLayerList& /*layers*/, TIOParamsVals& /*params*/) {}
  virtual bool GetPSDLayersForSave(TRVBitmap& /*merged*/, TPSDLayerList& /*layers*/) { return false; }
  // Whether the view sits in a window.
  virtual bool HasParent() { return true; }
  // The view's window handle (made when missing); the video object notifies it.
  virtual uintptr_t GetWindowHandle() { return 0; }
  // The view's operation scope (rastova/core/RVOperationScope.h): held while the component runs a
  // handler. A view without one keeps these defaults. ChangesRefused: no load into the view's
  // picture, nor a save of it, may start now (one of the view's handlers runs).
  virtual void EnterOperation() {}
  virtual void LeaveOperation() {}
  virtual bool InOperation() { return false; }
  // At: the routine that asks (tests tell each call's own refusal by it): the calling function, or
  // the component's own check ("TRastovaIO::WorkRefused").
  virtual bool ChangesRefused(const char* At = __builtin_FUNCTION()) {
    (void)At;
    return false;
  }
  // The identity of the picture a load goes into (for a view of layers, its current layer), and
  // that picture found again by it: nullptr once it is gone. An asynchronous load hands what it
  // read to the picture it was started for, or to none. A view of one picture keeps these.
  virtual uint64_t PictureId() { return 0; }
  virtual TRVBitmap* PictureById(uint64_t id) { return id == 0 ? GetRVBitmap() : nullptr; }
};

// What the component needs of a picture control attached to it.
class TRVIOImage {
 public:
  virtual ~TRVIOImage() = default;
  virtual platform::TBitmap* PictureBitmap() = 0;
  virtual void MarkModified() = 0;
};

// A set of pixel formats for PrepareBitmap: bit n stands for format n.
using TRVPixelFormatSet = uint16_t;
constexpr TRVPixelFormatSet PixelFormatBit(TRVPixelFormat f) {
  return static_cast<TRVPixelFormatSet>(1u << f);
}

// Options of the save-parameters preview dialog, as bits of TIOPreviewsParams.
enum TIOPreviewsParam : uint8_t {
  ioppDefaultLockPreview = 0,
  ioppApplyButton = 1,
};
using TIOPreviewsParams = uint8_t;
constexpr TIOPreviewsParams PreviewsParamBit(TIOPreviewsParam p) {
  return static_cast<TIOPreviewsParams>(1u << p);
}

class TRastovaIO;
// What DoPreviews hands its dialog: the component's settings and copies of its working bitmap
// and parameters. The dialog's event loop runs outside every operation, so a delete asked before
// may free the component while the dialog is open: the dialog works on the copies and reaches the
// component only through the two calls, which do nothing once it has gone.
struct TIOPreviewsRequest {
  // The registry's dialog-page bits.
  uint16_t Pages = 0;
  TRVBitmap* Bitmap = nullptr;
  TIOParamsVals* Params = nullptr;
  TIOPreviewsParams PreviewsParams = 0;
  bool SimplifiedParamsDialogs = false;
  uint8_t MonoConversionMode = 0;
  TMsgLanguage Language = msSystem;
  const platform::TFont* Font = nullptr;
  // The component's own parameters, which OK and Apply write into as well; nullptr once the
  // component has gone.
  std::function<TIOParamsVals*()> ComponentParams;
  // Fires the component's OnIOPreview with the dialog (nothing once the component has gone).
  std::function<void(TfIOPreviews&)> BeforeShow;
};
// The save-parameters preview dialog for DoPreviews: shows the dialog for the request and
// answers true when it closed with OK, false when it has no page for the request or was
// cancelled. The I/O library does not know the dialog; the view library's start-up installs
// it, and without it DoPreviews answers false.
using TIOPreviewsDialogHook = std::function<bool(const TIOPreviewsRequest& request)>;
void SetIOPreviewsDialogHook(TIOPreviewsDialogHook hook);

// The outcome of a component's last load or save, and the stop request of the work it runs (see
// TRastovaIO::Aborting). Read and written like a std::atomic<bool>. A load or save refused while
// an operation is open (a handler asked for it) tells its caller through it without asking the
// work that runs to stop: its refusal reads as true to the run of the handler that asked for it,
// and to nothing else (Tell).
class TRVAbortFlag {
 public:
  TRVAbortFlag& operator=(bool value) {
    store(value);
    return *this;
  }
  void store(bool value) {
    told_ = false;
    value_.store(value);
  }
  bool load() const { return value_.load() || (told_.load() && toldTo_ == common::CurrentHandlerCall); }
  operator bool() const { return load(); }
  // A refused call's report to its caller, the run of a handler that asked for it.
  void Tell() {
    toldTo_ = common::CurrentHandlerCall;
    told_ = true;
  }
  // The flag the work polls and a stop request sets (a refusal does not).
  std::atomic<bool>& Polled() { return value_; }

 private:
  std::atomic<bool> value_{false};
  std::atomic<bool> told_{false};
  uint64_t toldTo_ = 0;
};

class TRastovaIO : public TIOParamsOwner {
  // Declared first: the parameters ask for the bitmap's size while they are constructed.
  TRVBitmap* bitmap_ = nullptr;
  bool ownsBitmap_ = false;
  platform::TBitmap* attachedTBitmap_ = nullptr;
  TRVIOView* view_ = nullptr;
  void* viewRegistration_ = nullptr;
  TRVIOImage* image_ = nullptr;
  TColor background_ = 0;
  uint8_t monoConversionMode_ = 1;

 public:
  using TProgressEvent = TRVHandler<void(TRastovaIO& sender, int32_t per)>;
  using TNotifyEvent = TRVHandler<void(TRastovaIO& sender)>;
  using TAcquireBitmapEvent = TRVHandler<void(TRastovaIO& sender, TRVBitmap& bitmap, bool& handled)>;
  using TDoPreviewsEvent = TRVHandler<void(TRastovaIO& sender, bool& handled)>;
  using TIOPreviewEvent = TRVHandler<void(TRastovaIO& sender, TfIOPreviews& previewForm)>;

  // An own, empty working bitmap.
  TRastovaIO();
  // Works on the caller's bitmap (which stays the caller's).
  explicit TRastovaIO(TRVBitmap* bitmap);
  ~TRastovaIO() override;
  TRastovaIO(const TRastovaIO&) = delete;
  TRastovaIO& operator=(const TRastovaIO&) = delete;

  // ---- attachment
  // What the component works on stays what it is for the life of the work on it: an attachment
  // asked while one of the component's workers runs, or while no work on the picture may start
  // (WorkRefused: a handler runs), is refused with nothing changed (false).
  // nullptr while a view or picture is attached changes nothing; otherwise the bitmap (possibly
  // nullptr) becomes the working bitmap and view and picture are forgotten.
  bool SetAttachedRVBitmap(TRVBitmap* bitmap);
  TRVBitmap* GetAttachedRVBitmap() { return bitmap_; }
  bool OwnsBitmap() const { return ownsBitmap_; }
  // Attaches an image view (nullptr detaches and gives the component a fresh own bitmap).
  bool SetAttachedView(TRVIOView* view);
  TRVIOView* GetAttachedView() { return view_; }
  bool SetAttachedImage(TRVIOImage* image);
  TRVIOImage* GetAttachedImage() { return image_; }
  // The attached picture control is going away.
  void ImageRemoved();
  // The platform bitmap behind the working bitmap, or the attached one.
  platform::TBitmap* GetBitmap();

  // ---- properties
  TColor GetBackground();
  void SetBackground(TColor value);
  bool GetNativePixelFormat() const { return Params.NativePixelFormat; }
  void SetNativePixelFormat(bool value) { Params.NativePixelFormat = value; }
  uint8_t GetMonoConversionMode() const { return monoConversionMode_; }
  void SetMonoConversionMode(uint8_t value);
  // A 12-byte header before JPEG, TIFF and PCX data written to and read from streams.
  bool StreamHeaders = false;
  // After a load, equalise differing horizontal and vertical resolutions.
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  TProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  TIOParamsVals Params;
  // Outcome of the last load or save, and the stop request of the work that runs: a handler that
  // sets it stops the load or save it hears of at that work's next poll (the codecs poll the
  // work's own flag, Aborting.Polled()). A load or save asked while no work on the picture may
  // start (WorkRefused) fails alone: it reads, writes, fires and resets nothing, the work that
  // runs goes on, and Aborting reads true for the caller inside the operation that refused it.
  TRVAbortFlag Aborting;
  // Why the last load failed, as that load's own readers told it (cut short, damaged, too large);
  // Untold when it loaded, was stopped, or failed without a cause. Set by the work, read after it.
  TRVLoadVerdict LoadVerdict;
  // The most pixels a picture this component loads may have (a page, a frame, an animation's
  // canvas); a caller may lower it. A larger one is refused before it is decoded: the load fails
  // and LoadVerdict says SizeRefused, with the sentence that names the size and the limit.
  int64_t MaxPicturePixels = kDefaultMaxPicturePixels;

  // ---- worker threads (RVIOThread.h)
  // With a bitmap or a view of the caller's attached, every load and save runs on a worker
  // thread and the call returns at once (the TIFF and GIF loaders then return -1); with a
  // picture control attached they run in the calling thread. The outcome is known after the
  // finish event or WaitThreads. A load from a buffer or a stream takes a copy of the rest of its
  // input with it (the caller's stream is left at its end, and may go at once). With a bitmap
  // attached, two operations whose work overlaps must not run on one component, and the bitmap
  // (held by the work while its handlers run: a change of it from another thread is refused) and
  // a caller's stream a save writes into stay untouched and alive until the finish event. The
  // component's attachments are refused while a worker of its runs.
  // Work for an attached view leaves the view, its picture and the component alone while it
  // runs: a load reads into a picture of its own, a save writes a copy of the picture, its
  // parameters (and of the view's layers for a layered format) taken when it started, so the
  // caller may go on editing. Progress, the finish event and a loaded picture reach the
  // component, the view and the layer the load was started for on the main thread, through the
  // main thread's call queue (after WaitThreads the calls are queued). A load whose component,
  // view or layer is gone by then is dropped, and one that finds the view in an operation fails;
  // a save whose component goes writes its file whole (the destructor waits for it) and reports
  // to nobody. Each such job stops on its own: a progress handler that sets Aborting stops the
  // job it hears of, not the others; a file save stopped leaves no file behind and the target as
  // it was, and reports failure. The stream a save writes into stays alive until the finish
  // event. A handler's exception fails the job it hears of; it then reaches the application's
  // exception handler (common::ReportHandlerException), as no caller waits for it.
  std::atomic<bool> Asynchronous{false};
  // Whether the calling thread is one of this component's running workers.
  bool IsInsideAsyncThreads();
  // Waits until no worker of this component runs; with setAborting, Aborting (and the stop flag
  // of every load of its own) is set first so that running work stops at its next poll.
  void WaitThreads(bool setAborting);

  // ---- metafiles (RastovaIOMetafile.cpp): drawn at Width x Height (0: nothing; -1 for one side:
  // that side follows the aspect; -1 for both: the metafile's own size), at most
  // MetafileSizeLimit pixels a side; with withAlpha the parts the metafile leaves unpainted
  // become transparent.
  void ImportMetafile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha);
  void ImportMetafileStream(TStream& stream, int32_t width, int32_t height, bool withAlpha);
  void ImportMetafileGraphic(TRVMetafile& metafile, int32_t width, int32_t height, bool withAlpha);
  void ParamsFromMetafileStream(TStream& stream);

  // ---- AVI frames (RastovaIOAvi.cpp, the reader in video/RVAvi.h): the first video stream of an
  // AVI file.
  // Opens the file (closing one still open) and returns its frame count; Aborting tells whether
  // it could be opened.
  int32_t OpenAVIFile(const std::string& fileName);
  // Loads one frame of the open file; a frame number outside the file changes nothing.
  void LoadAVIFrame(int32_t frame);
  void CloseAVIFile();

  // ---- the video object of an attached view
  // Created on first use; an attached view's window receives its notifications.
  TRVDirectShow* GetDShowParams();
  // Binds the video object to the view's current window when that changed.
  void SyncDirectShowWindow();

  // ---- text export (RastovaIOTextExport.cpp): the image saved as fileType, written as text: 0 a
  // byte-array constant, 1 a hexadecimal list, 2 Base64 lines, 3 ASCII art of the pixels.
  virtual void SaveToText(const std::string& fileName, int32_t fileType, int32_t format);

  // ---- common steps
  // False without a working bitmap or when `formats` is not empty and lacks its format, and when
  // no work on the picture may start (WorkRefused).
  bool PrepareBitmap(TRVPixelFormatSet formats);
  // A load, save or import asked from one of the component's handlers, or while the attached
  // view refuses changes (one of its handlers runs, so that the picture may be held by the
  // operation that runs it), is refused: it fails with nothing changed. Work in a worker thread
  // (Asynchronous) is not refused: the view and the handlers belong to the main thread.
  bool WorkRefused();
  void Update();
  void UpdateViewDPI(int32_t dpiX, int32_t dpiY);
  void FixDefaultDPI();
  void AdjustDPI();
  virtual void DoFinishWork();
  virtual void DoProgress(TRastovaIO& sender, int32_t per);

  // ---- load and save by name, stream, buffer and format
  // A failure ends every load and save below the same way, whichever reader or writer ran (the
  // component's own or that of a format registered from outside): Aborting is set and the finish
  // event fires once; when the reader, the writer or the file raised an exception, it reaches
  // the caller after that event. A reader of an outside format passes the resolution it read on
  // to an attached view (adjusted first when AutoAdjustDPI is set) only when it succeeded.
  // The exceptions to the finish event are stated below: a load without a working bitmap, and
  // content or a file type for which no reader is known, change nothing.
  //
  // LoadFromFile takes the format from the extension: content its reader cannot read sets
  // Aborting, as does an extension no format has. Without a working bitmap nothing happens.
  virtual void LoadFromFile(const std::string& fileName);
  // The format from the file's content, else from its extension as LoadFromFile.
  virtual void LoadFromFileAuto(const std::string& fileName);
  // A file type without a registry row changes nothing (no event); a built-in type that the
  // component has no loader for leaves the choice to the extension (LoadFromFile).
  virtual void LoadFromFileFormat(const std::string& fileName, int32_t fileType);
  // The format from the extension. A save that cannot run (an empty name, an extension of no
  // format or of one that cannot be written, a view's format without such a view attached)
  // fails before any file is made, with the finish event.
  virtual void SaveToFile(const std::string& fileName);
  // Takes the format from the content. Content that no reader recognises (text, a TIFF cut
  // before its first directory, data of a format without a signature) is not loaded, and then
  // nothing changes: not the bitmap, not Params, and not Aborting, which keeps the value it had
  // before the call (no finish event fires either). A caller that must know the outcome sets
  // Aborting to true before the call (a load that runs sets it to false when it succeeds) or
  // asks FindStreamFormat first, which gives 0 for such content.
  virtual void LoadFromStream(TStream& stream);
  // fileType 0 is LoadFromStream; a file type without a registry row changes nothing.
  virtual void LoadFromStreamFormat(TStream& stream, int32_t fileType);
  // A file type that cannot be written fails, with the finish event, and nothing is written.
  virtual void SaveToStream(TStream& stream, int32_t fileType);
  // fileType 0 takes the format from the content as LoadFromStream does, with the same outcome
  // for content that no reader recognises: Aborting keeps the value it had. An empty buffer
  // fails: Aborting is set and the finish event fires.
  virtual void LoadFromBuffer(const void* buffer, int64_t bufferSize, int32_t fileType);
  // The parameters-only reads fill Params without keeping pixels, and they are the exception to
  // the failure policy above: no exception of the file, the stream or the reader reaches the
  // caller, who may ask them about any file. Every failure (a file that does not open, a stream
  // that breaks, content the reader refuses or whose type no reader knows) ends the same way:
  // Params.FileType 0, Aborting set and the finish event once. The file variants set
  // Params.FileName in any case.
  // As LoadFromBuffer, with the parameters-only readers of ParamsFromStream(Format).
  virtual void ParamsFromBuffer(const void* buffer, int64_t bufferSize, int32_t fileType);
  // The format from the content, checked against the extension (FindFileFormat).
  virtual void ParamsFromFile(const std::string& fileName);
  virtual void ParamsFromFileFormat(const std::string& fileName, int32_t fileType);
  // The format from the content.
  virtual void ParamsFromStream(TStream& stream);
  virtual void ParamsFromStreamFormat(TStream& stream, int32_t fileType);

  // ---- from HTTP, HTTPS and FTP addresses (RastovaIOURL.cpp, the download in net/RVURLLoad.h):
  // the download's content decides the format; a failed download or unknown content sets Aborting.
  void LoadFromURL(const std::string& URL);
  // An HTTP proxy ("host:port") for LoadFromURL; with it the address's own user and password
  // give way to these.
  std::string ProxyServer;
  std::string ProxyUserName;
  std::string ProxyUserPassword;

  // ---- per format
  void LoadFromFileTGA(const std::string& fileName);
  void LoadFromStreamTGA(TStream& stream);
  void SaveToFileTGA(const std::string& fileName);
  void SaveToStreamTGA(TStream& stream);
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(TStream& stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(TStream& stream);
  void LoadFromFileBMP(const std::string& fileName);
  void LoadFromStreamBMP(TStream& stream);
  void SaveToFileBMP(const std::string& fileName);
  void SaveToStreamBMP(TStream& stream);
  void LoadFromFileJpeg(const std::string& fileName);
  void LoadFromStreamJpeg(TStream& stream);
  void SaveToFileJpeg(const std::string& fileName);
  void SaveToStreamJpeg(TStream& stream);
  // The TIFF loaders return the file's page count.
  int32_t LoadFromFileTIFF(const std::string& fileName);
  int32_t LoadFromStreamTIFF(TStream& stream);
  void SaveToFileTIFF(const std::string& fileName);
  void SaveToStreamTIFF(TStream& stream);
  void LoadFromFileJP2(const std::string& fileName);
  void LoadFromStreamJP2(TStream& stream);
  void SaveToFileJP2(const std::string& fileName);
  void SaveToStreamJP2(TStream& stream);
  void LoadFromFileJ2K(const std::string& fileName);
  void LoadFromStreamJ2K(TStream& stream);
  void SaveToFileJ2K(const std::string& fileName);
  void SaveToStreamJ2K(TStream& stream);
  // DICOM is read only.
  void LoadFromFileDICOM(const std::string& fileName);
  void LoadFromStreamDICOM(TStream& stream);
  // GIF loaders return the number of images in the file.
  int32_t LoadFromFileGIF(const std::string& fileName);
  int32_t LoadFromStreamGIF(TStream& stream);
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(TStream& stream);
  // PCX streams carry a 12-byte "PCX2" header with their length when StreamHeaders is set.
  void LoadFromFilePCX(const std::string& fileName);
  void LoadFromStreamPCX(TStream& stream);
  void SaveToFilePCX(const std::string& fileName);
  void SaveToStreamPCX(TStream& stream);
  void LoadFromFileDCX(const std::string& fileName);
  void LoadFromStreamDCX(TStream& stream);
  void SaveToFileDCX(const std::string& fileName);
  void SaveToStreamDCX(TStream& stream);
  void LoadFromFileICO(const std::string& fileName);
  void LoadFromStreamICO(TStream& stream);
  void SaveToFileICO(const std::string& fileName);
  void SaveToStreamICO(TStream& stream);
  void LoadFromFileCUR(const std::string& fileName);
  void LoadFromStreamCUR(TStream& stream);
  void LoadFromFilePXM(const std::string& fileName);
  void LoadFromStreamPXM(TStream& stream);
  void SaveToFilePXM(const std::string& fileName);
  void SaveToStreamPXM(TStream& stream);
  void LoadFromFileWBMP(const std::string& fileName);
  void LoadFromStreamWBMP(TStream& stream);
  void SaveToFileWBMP(const std::string& fileName);
  void SaveToStreamWBMP(TStream& stream);
  void LoadFromFilePSD(const std::string& fileName);
  void LoadFromStreamPSD(TStream& stream);
  void SaveToFilePSD(const std::string& fileName);
  void SaveToStreamPSD(TStream& stream);
  // Raw pixels fill the working bitmap as the caller allocated it (RAWBMP_* parameters).
  void LoadFromFileRawBitmap(const std::string& fileName);
  void LoadFromStreamRawBitmap(TStream& stream);
  // Camera raw files are read only.
  void LoadFromFileRAW(const std::string& fileName);
  void LoadFromStreamRAW(TStream& stream);
  void LoadFromFileHDP(const std::string& fileName);
  void LoadFromStreamHDP(TStream& stream);
  void SaveToFileHDP(const std::string& fileName);
  void SaveToStreamHDP(TStream& stream);
  // PostScript and PDF are written only, one page per file.
  void SaveToFilePS(const std::string& fileName);
  void SaveToStreamPS(TStream& stream);
  void SaveToFilePDF(const std::string& fileName);
  void SaveToStreamPDF(TStream& stream);
  // End a multi-page PostScript or PDF document under construction (a failed write sets
  // Aborting), free its stream and clear the state; nothing when there is none. The destructor
  // calls both.
  void ClosePSFile();
  void ClosePDFFile();
  // The view's own formats (25 vector objects, 26 layers, 27 layers and objects), through the
  // operations the view library installs (RVViewFormats.h). A file loads into an attached view
  // of the format's kind, else merged into the working bitmap; a stream only into such a view
  // (without one nothing changes and no event fires). Damaged content sets Aborting.
  void LoadFromFileLayered(const std::string& fileName, int32_t fileType);
  void LoadFromStreamLayered(TStream& stream, int32_t fileType);

  // ---- acquisition, scanner and print settings, the save-parameters preview
  // (RastovaIOAcquire.cpp)
  // Font of the preview dialog: the setter copies, the component keeps its own object.
  const platform::TFont& GetPreviewFont() const { return *previewFont_; }
  void SetPreviewFont(const platform::TFont& font);
  TIOPreviewsParams GetPreviewsParams() const { return previewsParams_; }
  void SetPreviewsParams(TIOPreviewsParams value) { previewsParams_ = value; }
  // The compact layout of the preview dialog.
  bool SimplifiedParamsDialogs = true;
  // Language of the dialogs' texts.
  TMsgLanguage MsgLanguage = msSystem;
  // Each acquired image is offered here first; setting handled keeps it from the component.
  TAcquireBitmapEvent OnAcquireBitmap;
  // Replaces the preview dialog when it sets handled.
  TDoPreviewsEvent OnDoPreviews;
  // Just before the preview dialog is shown.
  TIOPreviewEvent OnIOPreview;
  TRVTWainParams& TwainParams() { return *twainParams_; }
  TIOPrintPreviewParams& PrintPreviewSettings() { return *printPreviewSettings_; }

  // The scanner clients hand every acquired image here: offered to OnAcquireBitmap, else
  // taken into the working bitmap, with `params` receiving the component's parameters.
  virtual void ReceiveAcquiredBitmap(TRVBitmap& ABitmap, TIOParamsVals& AParams);
  virtual void DoAcquireBitmap(TRVBitmap& ABitmap, bool& Handled);
  bool GetAutoAdjustDPI() const { return AutoAdjustDPI; }
  // The scanner device list, created on first use with its progress going to WIAProgress.
  TRVWia& GetWIAParams();
  // Progress of a scanner transfer; false asks it to stop.
  bool WIAProgress(int32_t per);
  // Shows the save-parameters preview dialog with the given pages on the working bitmap,
  // which becomes 24-bit RGB unless it is that or 1-bit; true when the dialog closed with OK
  // or OnDoPreviews handled the request. The dialog runs an event loop, which no operation may
  // hold open: asked from inside one (a handler, the handling of a window event such as a double
  // click), only OnDoPreviews runs, and an unhandled request is refused with nothing converted or
  // shown: ERVRefused says why. False when the component went while the dialog was open.
  virtual bool DoPreviews(uint16_t Pages);

  // ---- from the parameters
  bool ParamsOwnerBitmapSize(int32_t& width, int32_t& height) override;
  void ParamsOwnerDpiChanged(bool horizontal, int32_t value) override;

 private:
  friend class TRVIOThread;
  friend class TRVIOJob;
  // Reads built-in formats through LoadOwnStream, which needs no registry row.
  friend class TRastovaIOImageCoder;
  // Whether an operation hands itself to a worker: a bitmap of the caller's, Asynchronous set,
  // and the caller not already one of the workers.
  bool AsyncGateOpen();
  std::shared_ptr<TRVIOWorkerList> workers_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // Counts the attachments of views: a load started for one view is never handed to another.
  uint64_t viewGeneration_ = 0;
  // On the main thread: the latest progress of a job of its own, with a stop set there by the
  // handler passed to that job alone, and the end of a load and of a save.
  void DeliverJobProgress(TRVIOJob& job);
  void TakeLoad(TRVIOJob& load);
  void TakeSave(TRVIOJob& save);
  // The finish events of a job taken, and then its handler's exception, if any.
  void FinishJob(TRVIOJob& job);
  std::unique_ptr<TRVAviFile> avi_;
  std::unique_ptr<TRVDirectShow> dshow_;
  // LoadFromFile of an AVI file: the frame Params.ImageIndex.
  void LoadAVIFromFile(const std::string& fileName);
  void InitProgress(TRVProgressRec& progress, bool withEvent);
  // What the caller asks of every picture a load of this component decodes, given to the load's
  // record, which carries it into each decoder the load runs, nested ones too: the size policy
  // (MaxPicturePixels) and the least size needed (Params.DecodeAtLeastWidth x Height).
  void HoldToCaller(TRVProgressRec& progress) const;
  // The first exception of a handler of the load or save that runs (DoProgress, DoFinishWork):
  // the work stops at its next poll, and DoFinishWork passes it on after the finish event.
  std::exception_ptr handlerFailure_;
  template <class TFire>
  void FireContained(TFire&& Fire);
  // The scope the component's handlers run in (TRVHandler::FireIn), kept by the thread that runs
  // them: an operation of the view attached when it opened, and the working picture held while it
  // is open (rastova/core/RVBitmap.h). A handler of a worker of this component runs on the worker's
  // thread, the caller's handlers on the caller's: each thread reads only its own scopes.
  friend class common::TOperationScope<TRastovaIO>;
  void EnterOperation();
  void LeaveOperation();
  // Whether a handler of this component runs on the calling thread now.
  bool HandlerRunsHere() const;
  void ViewBitmapChanged(bool destroying);
  // Whether an attachment must be refused now (see SetAttachedRVBitmap).
  bool AttachmentRefused();
  // A load or save asked while no work on the picture may start (a handler runs) fails alone: it
  // reads, writes, fires and resets nothing, and so leaves the work that runs (whose handler asked
  // for it, perhaps) to go on; its caller reads the refusal in Aborting. True when refused.
  bool RefusedNow();
  // The start of a load or save on the working bitmap, with Aborting set to `aborting` (true for
  // the work on a file, which counts as failed until the file is open). Refused, or without a
  // working bitmap (the work then ends failed at once): false.
  bool StartOnBitmap(bool aborting);
  void DropViewRegistration();
  void UseExternalBitmap(TRVBitmap* bitmap);
  void MakeOwnBitmap();
  // The component's own reader or writer of a built-in format, chosen in one place for loads
  // and saves, files and streams: the view's formats, the per-format frame, the metafile import
  // (files only). False, doing nothing, when the component has none for the type.
  bool LoadOwnFile(const std::string& fileName, int32_t fileType);
  bool LoadOwnStream(TStream& stream, int32_t fileType);
  bool SaveOwnFile(const std::string& fileName, int32_t fileType);
  bool SaveOwnStream(TStream& stream, int32_t fileType);
  // A load with the reader of one registry row: LoadStreamWithRow takes a built-in row through
  // the component's own reader, and both take an outside format's row through its read routine
  // (LoadFileWithRow is for such rows only).
  void LoadFileWithRow(const std::string& fileName, TRVFileFormatInfo& row);
  void LoadStreamWithRow(TStream& stream, TRVFileFormatInfo& row);
  // The read routine of an outside format's row on the working bitmap, and the end of such a
  // load that did not raise (the resolution only after a successful read, the finish event).
  void ReadWithRow(TStream& stream, TRVFileFormatInfo& row);
  void FinishReadWithRow();
  // The shared frame of the per-format loads and saves.
  void LoadFileFrame(const std::string& fileName, int32_t fileType);
  void LoadStreamFrame(TStream& stream, int32_t fileType);
  void SaveFileFrame(const std::string& fileName, int32_t fileType);
  void SaveStreamFrame(TStream& stream, int32_t fileType);
  // Reads the format's data at the stream's position into the working bitmap: into a picture of
  // the load's own (reading_), put in place when it was read whole (PlaceReading, once).
  void ReadFormat(int32_t fileType, TStream& stream, TRVProgressRec& progress, bool fromFile);
  void PrepareReading(TRVBitmap& work);
  void PlaceReading(TRVProgressRec& progress);
  TRVBitmap* reading_ = nullptr;
  bool readingPlaced_ = false;
  // Runs a reader that fills the working bitmap, holding back from the view the resolutions it
  // sets (the view's update runs handlers while the reader holds its picture) and passing the
  // last of them on once it returns.
  void ReadHoldingDpi(const std::function<void()>& read);
  bool holdDpi_ = false;
  bool heldDpiX_ = false, heldDpiY_ = false;
  int32_t heldDpiXValue_ = 0, heldDpiYValue_ = 0;
  void ReadPSD(TStream& stream, TRVProgressRec& progress);
  // Frame GIF_ImageIndex of a GIF stream, an animation's frames composed up to it
  // (RastovaIOGIFFrames.cpp).
  void ReadGIFFrames(TStream& stream, TRVProgressRec& progress);
  // A stream load whose data may follow a 12-byte header of `tag` giving their length.
  void ReadWithStreamHeader(int32_t fileType, TStream& stream, TRVProgressRec& progress, const char* tag,
                            bool required);
  void WriteWithStreamHeader(int32_t fileType, TStream& stream, TRVProgressRec& progress, const char* tag);
  int32_t pageCount_ = 0;
  // A multi-page PostScript or PDF document under construction and its stream.
  std::unique_ptr<PSDocument> psDocument_;
  std::unique_ptr<TStream> psStream_;
  std::unique_ptr<PDFDocument> pdfDocument_;
  std::unique_ptr<TStream> pdfStream_;
  bool absoluteOffsets_ = false;
  std::unique_ptr<platform::TFont> previewFont_;
  TIOPreviewsParams previewsParams_ = 0;
  std::unique_ptr<TRVTWainParams> twainParams_;
  std::unique_ptr<TIOPrintPreviewParams> printPreviewSettings_;
  std::unique_ptr<TRVWia> wia_;
  void WriteFormat(int32_t fileType, TStream& stream, TRVProgressRec& progress);
  void ConvertForWriter(int32_t fileType, bool toFile);
  // Reads a PCX stream after its optional stream header; false when the header is wrong.
  bool ReadPCXWithHeader(TStream& stream, TRVProgressRec& progress, bool fromFile);
  // Runs `write` into a temporary file beside `fileName`, syncs it to the disk and renames it
  // over the target when it succeeded, then syncs the folder; Aborting tells the outcome.
  // Temporary files that saves of processes no longer running left in the folder go first.
  void WriteFileSafely(const std::string& fileName, const std::function<void(TStream&)>& write);
  // WriteFileSafely, then the finish of a save: on success the name and type are recorded;
  // OnFinishWork runs once either way (an exception passes on after it, with Aborting set).
  void SaveFileAndFinish(const std::string& fileName, int32_t fileType, const std::function<void(TStream&)>& write);
  // The save's last report (100) was told before its file was put in place (WriteFileSafely).
  bool finalProgressTold_ = false;
  // Writes an attached view's content in its own format (file and stream); without a view of
  // the format's kind Aborting is set and nothing is written.
  void SaveLayeredFile(const std::string& fileName, int32_t fileType);
  void SaveLayeredStream(TStream& stream, int32_t fileType);
};

namespace testing {
// The loads and saves every I/O component of the process has started: the decodes a test counts.
extern std::atomic<int64_t> WorksStarted;
// The loads among them (a test that counts a road's decodes while the road also saves).
extern std::atomic<int64_t> LoadsStarted;
}  // namespace testing

}  // namespace rv
