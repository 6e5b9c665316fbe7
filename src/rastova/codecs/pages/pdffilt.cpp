/*
 * Writes bitmaps as PDF pages, one image per page. PDFBeginDocument sets up the catalog and a
 * resources dictionary that every page shares. Each PDFAddImagePage call codes a bitmap into an
 * image XObject, adds a content stream that draws it, and adds a page that uses both.
 * PDFEndDocument builds the page tree and the info dictionary, then writes the header, the
 * objects, the cross-reference table and the trailer. The coding is chosen from
 * params.PDF_Compression and from whether the page image is 1-bit, and failures are reported
 * through the progress record's aborting flag.
 */
#include "rastova/codecs/pages/pdffilt.h"

#include <algorithm>

#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/pages/PageImage.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace {

// Each call allocates a new object, which the callers here pass straight to Add.
TRVPDFNameObject* Name(const char* name) { return new TRVPDFNameObject(name); }
TRVPDFNumericObject* Number(double value) { return new TRVPDFNumericObject(value); }

// The coded samples of an image and the dictionary keys that describe them.
struct TImageData {
  std::vector<uint8_t> bytes;
  // Left null when the samples are stored unfiltered (the default cases); otherwise a name, or a
  // one-element array for run length.
  TRVPDFObject* filter = nullptr;
  // Set only by the fax coding.
  TRVPDFDictionaryObject* decodeParms = nullptr;
  // Points at string literals, so the struct never owns its colour-space text.
  const char* colorSpace = "DeviceRGB";
  int32_t bitsPerComponent = 8;
};

// Rows in red, green, blue order (the bitmap holds blue, green, red), one row at a time.
template <class F>
void ForEachRGBRow(TRVBitmap& bitmap, F&& use) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // One buffer is reused for every row, so use must consume a row before the next iteration
  // overwrites it.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    CopyBGRToRGB(rgb.data(), bitmap.GetScanLine(y), w);
    use(rgb.data(), static_cast<int32_t>(rgb.size()));
  }
}

// Copies the stream's whole contents from its first byte, whatever its current position.
std::vector<uint8_t> TakeData(TMemoryStream& stream) {
  const uint8_t* p = stream.Memory();
  return std::vector<uint8_t>(p, p + stream.GetSize());
}

// Fax coded rows; the /DecodeParms of the coding.
bool CodeFax(TRVBitmap& bitmap, bool group4, TImageData& out) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TMemoryStream coded;
  if (!FaxCodeRows(bitmap, group4, coded)) return false;
  out.bytes = TakeData(coded);
  out.filter = Name("CCITTFaxDecode");
  auto* parms = new TRVPDFDictionaryObject();
  // K is -1 for Group 4 (two-dimensional coding only) and 1 for Group 3 with mixed one- and
  // two-dimensional rows; BlackIs1 says a set bit is black.
  parms->Add("K", Number(group4 ? -1 : 1));
  parms->Add("BlackIs1", new TRVPDFBooleanObject(true));
  parms->Add("Columns", Number(w));
  parms->Add("Rows", Number(h));
  parms->Add("EndOfLine", new TRVPDFBooleanObject(false));
  parms->Add("Uncompressed", new TRVPDFBooleanObject(true));
  parms->Add("EncodedByteAlign", new TRVPDFBooleanObject(false));
  parms->Add("EndOfBlock", new TRVPDFBooleanObject(false));
  out.decodeParms = parms;
  return true;
}

// LZW coded rows through the parameters' encoder (a final call ends the data).
template <class Rows>
bool CodeLZW(TIOParamsVals& params, Rows&& rows, TImageData& out) {
  // A hook supplied in params wins over the library-wide TIFF encoder; with neither there is no
  // LZW coder, and the page fails.
  TTIFFLZWCompressProc lzw = params.TIFF_LZWCompress ? params.TIFF_LZWCompress : TIFFLZWEncoderHook;
  if (!lzw) return false;
  TMemoryStream coded;
  // state starts null and is passed by the same variable to every call, so the encoder can keep
  // its context across rows.
  void* state = nullptr;
  rows([&](const uint8_t* row, int32_t n) { lzw(row, n, coded, state); });
  lzw(nullptr, 0, coded, state);
  out.bytes = TakeData(coded);
  out.filter = Name("LZWDecode");
  return true;
}

bool CodeBilevel(TRVBitmap& bitmap, TIOParamsVals& params, TImageData& out) {
  out.colorSpace = "DeviceGray";
  out.bitsPerComponent = 1;
  switch (params.PDF_Compression) {
    case 1: {
      const std::vector<uint8_t> rows = BilevelRows(bitmap);
      // Sized to the worst case first, then shrunk to the byte count RunLengthEncode returns.
      out.bytes.resize(static_cast<size_t>(RunLengthEncodeBound(static_cast<int64_t>(rows.size()))));
      out.bytes.resize(static_cast<size_t>(
          RunLengthEncode(rows.data(), static_cast<int64_t>(rows.size()), out.bytes.data())));
      auto* filter = new TRVPDFArrayObject();
      filter->Add(Name("RunLengthDecode"));
      out.filter = filter;
      return true;
    }
    case 2:
    case 3:
      // Code 2 selects Group 4 and code 3 selects Group 3.
      return CodeFax(bitmap, params.PDF_Compression == 2, out);
    case 5: {
      // Each row is packed to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes.
      const int64_t rowBytes = (int64_t(bitmap.GetWidth()) + 7) / 8;
      std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
      return CodeLZW(
          params,
          [&](auto&& put) {
            for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
              codecs::CopyBitRow(row.data(), bitmap.GetScanLine(y), bitmap.GetWidth());
              put(row.data(), static_cast<int32_t>(rowBytes));
            }
          },
          out);
    }
    default:
      // 0, and the values without a coding of their own for 1-bit images.
      out.bytes = BilevelRows(bitmap);
      return true;
  }
}

bool CodeColor(TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress, TImageData& out) {
  switch (params.PDF_Compression) {
    case 4: {
      TMemoryStream jpeg;
      // Success is judged only by the progress record's aborting flag.
      WritePageJpeg(jpeg, bitmap, params, progress);
      if (progress.IsAborting()) return false;
      out.bytes = TakeData(jpeg);
      out.filter = Name("DCTDecode");
      // A JPEG_ColorSpace of 1 gives grey JPEG data, so the colour space must match it; otherwise
      // DeviceRGB stays.
      if (params.JPEG_ColorSpace == 1) out.colorSpace = "DeviceGray";
      return true;
    }
    case 5:
      return CodeLZW(
          params, [&](auto&& put) { ForEachRGBRow(bitmap, put); }, out);
    default: {
      // Uncompressed output takes w * 3 bytes a row; a 100 x 50 page takes 15000 bytes, filled row
      // by row in RGB order.
      const int64_t rowBytes = int64_t(bitmap.GetWidth()) * 3;
      out.bytes.resize(static_cast<size_t>(rowBytes * bitmap.GetHeight()));
      uint8_t* p = out.bytes.data();
      ForEachRGBRow(bitmap, [&](const uint8_t* row, int32_t n) {
        std::copy_n(row, n, p);
        p += n;
      });
      return true;
    }
  }
}

// The image XObject: /Type and /Subtype first, then /Length, the size and the coding's keys.
std::unique_ptr<TRVPDFStreamObject> ImageObject(TImageData& data, int32_t w, int32_t h) {
  // The samples move into the stream, leaving data.bytes empty.
  auto image = std::make_unique<TRVPDFStreamObject>(std::move(data.bytes));
  auto& entries = image->Dictionary->Entries;
  // Inserted at the front so that these keys precede the /Length entry the stream's dictionary
  // already holds.
  entries.insert(entries.begin(), {{"Type", Name("XObject")}, {"Subtype", Name("Image")}});
  TRVPDFDictionaryObject& d = *image->Dictionary;
  d.Add("Width", Number(w));
  d.Add("Height", Number(h));
  if (data.filter) d.Add("Filter", data.filter);
  if (data.decodeParms) d.Add("DecodeParms", data.decodeParms);
  d.Add("ColorSpace", Name(data.colorSpace));
  d.Add("BitsPerComponent", Number(data.bitsPerComponent));
  // The dictionary now refers to these objects; clearing the pointers keeps the caller's failure
  // path from deleting them.
  data.filter = nullptr;
  data.decodeParms = nullptr;
  return image;
}

std::string Num(int64_t v) { return IntToStrA(v); }

// Only non-empty texts are written, while CreationDate is always added from the local clock.
TRVPDFDictionaryObject* InfoDictionary(const TIOParamsVals& params) {
  auto* info = new TRVPDFDictionaryObject();
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &params.PDF_Title},     {"Author", &params.PDF_Author},
      {"Subject", &params.PDF_Subject}, {"Keywords", &params.PDF_Keywords},
      {"Creator", &params.PDF_Creator}, {"Producer", &params.PDF_Producer},
  };
  for (const auto& t : texts)
    if (!t.second->empty()) info->Add(t.first, new TRVPDFStringObject(*t.second));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form, which fills local instead of returning shared static
  // storage.
  localtime_r(&now, &local);
  info->Add("CreationDate", new TRVPDFStringObject(PDFFormatDate(local)));
  return info;
}

}  // namespace

// Builds a D:YYYYMMDDHHmmSS string with no time-zone part; two pads single digits, so month index
// 2 becomes "03" and 5 seconds becomes "05".
std::string PDFFormatDate(const std::tm& t) {
  auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return "D:" + std::to_string(t.tm_year + 1900) + two(t.tm_mon + 1) + two(t.tm_mday) + two(t.tm_hour) +
         two(t.tm_min) + two(t.tm_sec);
}

std::unique_ptr<PDFDocument> PDFBeginDocument() {
  auto doc = std::make_unique<PDFDocument>();
  // The catalog is registered first among the document's objects.
  doc->Catalog.reset(PDFAddCatalog(doc->Objects));
  doc->Resources = std::make_unique<TRVPDFDictionaryObject>();
  doc->Resources->Shared = true;
  auto* procSet = new TRVPDFArrayObject();
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  doc->Resources->Add("ProcSet", procSet);
  // A raw pointer is kept so that each page can add its image name after the dictionary has been
  // placed in Resources.
  doc->XObjects = new TRVPDFDictionaryObject();
  doc->Resources->Add("XObject", doc->XObjects);
  // Resources becomes one object, passed to PDFAddPage by pointer for every page.
  PDFAddObject(doc->Objects, doc->Resources.get());
  return doc;
}

void PDFAddImagePage(PDFDocument& document, TRVBitmap& bitmap, TIOParamsVals& params,
                     TRVProgressRec& progress) {
  std::unique_ptr<TRVBitmap> copy;
  // PageImage returns either the bitmap itself or a converted copy owned by copy; null means there
  // is no usable page image.
  TRVBitmap* image = PageImage(bitmap, copy);
  if (!image) {
    progress.SetAborting();
    return;
  }
  const bool bilevel = image->GetPixelFormat() == rv1g;
  // Overwritten for each page to describe the samples the coders produce.
  params.BitsPerSample = bilevel ? 1 : 8;
  params.SamplesPerPixel = bilevel ? 1 : 3;
  // Bilevel images have no JPEG coding, so a request for JPEG falls back to Group 3 fax.
  if (bilevel && params.PDF_Compression == 4) params.PDF_Compression = 3;

  TImageData data;
  const bool coded = bilevel ? CodeBilevel(*image, params, data) : CodeColor(*image, params, progress, data);
  if (!coded) {
    // Nothing has been attached to a dictionary yet, so these pieces are freed here.
    delete data.filter;
    delete data.decodeParms;
    progress.SetAborting();
    return;
  }
  const int32_t w = image->GetWidth(), h = image->GetHeight();
  std::unique_ptr<TRVPDFStreamObject> xobject = ImageObject(data, w, h);
  PDFAddObject(document.Objects, xobject.get());
  document.Images.push_back(std::move(xobject));
  // This 1-based image count names the XObject lm1, lm2, and so on in the shared XObject
  // dictionary.
  const size_t imageNumber = document.Images.size();

  int32_t fitW = 0, fitH = 0;
  FitSizeKeepingAspect(w, h, params.PDF_PaperWidth, params.PDF_PaperHeight, fitW, fitH);
  // The cm matrix scales the unit square to fitW by fitH and lifts it by PaperHeight - fitH, which
  // pins the image to the top-left corner because PDF's origin is at the bottom left. A 595 x 842
  // paper with a fit of 595 x 446 puts the image's base at y = 396.
  const std::string text = "q\n" + Num(fitW) + " 0 0 " + Num(fitH) + " 0 " +
                           Num(int64_t(params.PDF_PaperHeight) - fitH) + " cm\n/lm" +
                           Num(int64_t(imageNumber)) + " Do\nQ";
  auto contents = std::make_unique<TRVPDFStreamObject>(text.data(), static_cast<int64_t>(text.size()));
  PDFAddObject(document.Objects, contents.get());
  // Read after PDFAddObject, which gives the stream its object number.
  const int32_t contentsNumber = contents->ObjectNumber;
  document.Contents.push_back(std::move(contents));

  document.XObjects->Add("lm" + Num(int64_t(imageNumber)),
                         new TRVPDFRefObject(document.Images.back()->ObjectNumber, 0));
  auto* mediaBox = new TRVPDFArrayObject();
  // MediaBox is [0 0 PaperWidth PaperHeight], in the same units as the content matrix.
  for (const int32_t v : {0, 0, params.PDF_PaperWidth, params.PDF_PaperHeight}) mediaBox->Add(Number(v));
  PDFAddPage(document.Objects, document.Pages, document.Resources.get(), contentsNumber, mediaBox);
}

bool PDFEndDocument(std::unique_ptr<PDFDocument> document, TStream& stream, TIOParamsVals& params) {
  // A null document writes nothing and counts as success.
  if (!document) return true;
  // The page tree is built only now, once every page is known.
  std::unique_ptr<TRVPDFDictionaryObject> tree(PDFAddPages(document->Objects, document->Pages));
  std::unique_ptr<TRVPDFDictionaryObject> info(InfoDictionary(params));
  PDFAddObject(document->Objects, info.get());
  // The cross-reference offsets count from the document's first byte.
  TRVOffsetStream out(stream, stream.GetPosition(), true);
  // Each writer sets error on failure, and the later writers are still called, so the result
  // covers all three steps.
  bool error = false;
  PDFWriteHeader(out, error);
  PDFWriteObjects(out, document->Objects, error);
  PDFWriteXRefAndTrailer(out, document->Objects, *info, error);
  return !error;
}

void WritePDFStream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  std::unique_ptr<PDFDocument> doc = PDFBeginDocument();
  PDFAddImagePage(*doc, bitmap, params, progress);
  // After an abort nothing reaches the stream, because all writing happens in PDFEndDocument.
  if (progress.IsAborting()) return;
  if (!PDFEndDocument(std::move(doc), stream, params)) progress.SetAborting();
}

}  // namespace rv
