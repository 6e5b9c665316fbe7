/*
 * Implements a TWAIN-shaped client over the scanner library: it translates library statuses and
 * logs them, steps the manager through its states, lists sources, and performs the window-free
 * transfer steps. Every manager step goes through TWainDSMCall. That call turns a library status
 * into the context's return and condition codes, and records a failure in the context's LastError
 * and in the log. A listing runs load, open, list, close and a non-forced unload in that order, so
 * the library session stays in the kept handles for the next listing; only FreeTWainResources ends
 * it. XferReadyImageInfo sizes the bitmap that CopyBuffer then fills strip by strip.
 */
#include "rastova/io/acquire/RVTwain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "common/FileReplace.h"
#include "common/Round.h"
#include "rastova/codecs/IOParamsVals.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

std::string TWainLogFileName;

namespace {

// Writes text into a fixed 34-byte identity field. The field is zero-filled first and the text is
// cut to 33 characters, so the last byte is always zero; a 40-character model name keeps its first
// 33.
void CopyField(char (&field)[34], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Logs a step's outcome as an indented line under the step's name, ending in " : Ok" or " :
// FAILED!".
void LogResult(const char* name, bool ok) {
  TWainLog(std::string("  ") + name + (ok ? " : Ok" : " : FAILED!"));
}

// A call of the manager: the library's status becomes the return code and, for a failure, the
// condition, which with its text goes to the scanner parameters and the log.
bool TWainDSMCall(TRVTWainContext& context, SANE_Status status) {
  // Failure is the default, so a context without a library entry fails with no condition, no
  // LastError update and no log line.
  context.ReturnCode = TWRC_FAILURE;
  context.ConditionCode = TWCC_SUCCESS;
  if (!context.Entry) return false;
  if (status == SANE_STATUS_GOOD) {
    context.ReturnCode = TWRC_SUCCESS;
    return true;
  }
  // Example: SANE_STATUS_INVAL becomes TWCC_BADVALUE (10), whose text "Data parameter out of
  // supported range." is stored and logged.
  context.ConditionCode = SaneStatusCondition(status);
  const std::string text = TWainConditionText(context.ConditionCode);
  // Only a context given a LastError record keeps the failure; the log line is written either way.
  if (context.LastError) {
    context.LastError->Code = context.ConditionCode;
    context.LastError->Text = text;
  }
  TWainLog("RVTW_Mgr : " + text);
  return false;
}

}  // namespace

std::string TWainConditionText(int32_t code) {
  // By condition code; 7 and 8 have no text.
  static const char* const kTexts[] = {
      "Operation worked.",
      "General failure. Unload Source immediately.",
      "Not enough memory to complete operation.",
      "Source Manager unable to find the specified Source.",
      "Source is connected to maximum supported number of applications.",
      "Source or Source Manager reported an error to the user and handled the error; no application action "
      "required.",
      "Capability not supported by Source or operation (get,set) is not supported on capability, or "
      "capability "
      "had dependencies on other capabilities and cannot be operated upon at this time",
      nullptr,
      nullptr,
      "Unrecognized operation triplet.",
      "Data parameter out of supported range.",
      "Illegal operation for current Source Manager Source state.",
      "Unknown destination in DSM_Entry.",
      "Capability not supported by Source.",
      "Operation not supported on capability.",
      "Capability has dependencies on other capabilities and cannot be operated upon at this time.",
      "File System operation is denied (file is protected).",
      "Operation failed because file already exists.",
      "File not found.",
      "Operation failed because directory is not empty.",
      "Transfer failed because of a feeder error",
      "Transfer failed because of a feeder error",
  };
  // Codes index the table directly. Negative codes, codes past the end and the two empty slots get
  // the numbered text; 7 gives "Unknown Condition 7".
  if (code >= 0 && code < static_cast<int32_t>(std::size(kTexts)) && kTexts[code]) return kTexts[code];
  return "Unknown Condition " + std::to_string(code);
}

uint16_t SaneStatusCondition(SANE_Status status) {
  // Linear lookup of the statuses that have a matching condition; any status not listed becomes
  // TWCC_BUMMER.
  static const std::pair<SANE_Status, uint16_t> kConditions[] = {
      {SANE_STATUS_GOOD, TWCC_SUCCESS},
      {SANE_STATUS_UNSUPPORTED, TWCC_BADPROTOCOL},
      {SANE_STATUS_CANCELLED, TWCC_OPERATIONERROR},
      {SANE_STATUS_DEVICE_BUSY, TWCC_MAXCONNECTIONS},
      {SANE_STATUS_INVAL, TWCC_BADVALUE},
      {SANE_STATUS_JAMMED, TWCC_PAPERJAM},
      {SANE_STATUS_NO_MEM, TWCC_LOWMEMORY},
      {SANE_STATUS_ACCESS_DENIED, TWCC_DENIED},
  };
  for (const auto& [from, to] : kConditions)
    if (from == status) return to;
  return TWCC_BUMMER;
}

void TWainLog(const std::string& Text) {
  // While no file is named, no time is read and nothing can throw.
  if (TWainLogFileName.empty()) return;
  char stamp[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r avoids the shared buffer of localtime; the stamp uses the locale's date and time
  // forms.
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%x %X", &local);
  const std::string line = std::string(stamp) + " : " + Text + "\n";
  // AppendToFile reports an errno value, 0 on success.
  const int error = common::AppendToFile(TWainLogFileName, line.data(), line.size());
  // Errors about the path itself (missing, a directory, read-only, no permission, bad argument)
  // get the "append" message; any other nonzero error gets the "write" message.
  if (error == EISDIR || error == EINVAL || error == EACCES || error == ENOENT || error == ENOTDIR ||
      error == EROFS)
    throw EInOutError("Unable to append to " + TWainLogFileName);
  if (error != 0) throw EInOutError("Unable to write to " + TWainLogFileName);
}

void InitTWainContext(TRVTWainContext& context) {
  // Resetting the whole context first gives state 1, no entry, failure codes and a zeroed SourceId
  // before the application identity is filled.
  context = TRVTWainContext{};
  TW_IDENTITY& a = context.AppId;
  a.Id = 0;
  a.Version.MajorNum = 1;
  a.Version.MinorNum = 0;
  a.Version.Language = 0xFFFF;  // the user's locale
  a.Version.Country = 1;
  // The text fields get a single space rather than staying empty.
  CopyField(a.Version.Info, " ");
  a.ProtocolMajor = 1;
  a.ProtocolMinor = 9;
  a.SupportedGroups = 3;  // control and image
  CopyField(a.Manufacturer, " ");
  CopyField(a.ProductFamily, " ");
  CopyField(a.ProductName, " ");
}

bool RVTW_LoadSourceManager(TRVTWainContext& context, TRVTWainKeptHandles& kept) {
  TWainLog("RVTW_LoadSourceManager");
  // The library is opened only when neither the context nor the kept handles have it; a failed
  // open leaves the context at state 1 with no entry.
  if (context.State < 2 && !kept.Loaded) {
    const TRVSaneEntryPoints& library = kept.Library ? *kept.Library : SaneLibrary();
    context.Entry = &library;
    SANE_Int version = 0;
    // SaneOpen fills in the library's version, which is kept for later listings.
    if (TWainDSMCall(context, SaneOpen(library, version))) {
      TWainLog("  RVTW_LoadSourceManager : Load OK");
      kept.Loaded = true;
      kept.Entry = &library;
      kept.Version = version;
      context.State = 2;
    } else {
      context.Entry = nullptr;
    }
    LogResult("RVTW_LoadSourceManager", context.State > 1);
    return context.State > 1;
  }
  // Later calls reuse the kept entry and raise the context to at least state 2. This path reports
  // success even when nothing is kept and the context was already past state 1.
  if (kept.Loaded) {
    context.Entry = kept.Entry;
    context.State = std::max(context.State, 2);
  }
  TWainLog("  RVTW_LoadSourceManager : already loaded");
  return true;
}

bool RVTW_UnloadSourceManager(TRVTWainContext& context, TRVTWainKeptHandles& kept, bool force) {
  TWainLog("RVTW_UnloadSourceManager");
  // A forced unload closes the kept session whatever the context's state, and returns everything
  // to state 1.
  if (force && kept.Loaded) {
    SaneClose(*kept.Entry);
    kept.Loaded = false;
    kept.Entry = nullptr;
    kept.Version = 0;
    context.Entry = nullptr;
    context.State = 1;
    TWainLog("  RVTW_UnloadSourceManager : Unload OK");
  } else if (!force && context.State == 2) {
    context.Entry = nullptr;
    context.State = 1;
    TWainLog("  RVTW_UnloadSourceManager not Unloaded, for future uses");
  }
  return context.State == 1;
}

bool RVTW_OpenSourceManager(TRVTWainContext& context) {
  TWainLog("RVTW_OpenSourceManager");
  // The library has no separate open step: a loaded library is open.
  const bool ok = context.State == 2 && TWainDSMCall(context, SANE_STATUS_GOOD);
  if (ok) context.State = 3;
  LogResult("RVTW_OpenSourceManager", ok);
  return ok;
}

bool RVTW_CloseSourceManager(TRVTWainContext& context) {
  TWainLog("RVTW_CloseSourceManager");
  // Close mirrors open: only state 3 returns to state 2.
  const bool ok = context.State == 3 && TWainDSMCall(context, SANE_STATUS_GOOD);
  if (ok) context.State = 2;
  LogResult("RVTW_CloseSourceManager", ok);
  return ok;
}

void FillTWainSourceList(std::vector<TW_IDENTITY>& List, TRVTWainKeptHandles& kept,
                         TRVTWainLastError* lastError) {
  TWainLog("FillTWainSourceList");
  // The list is cleared first, so a failing step leaves it empty; devices are copied only after
  // the whole listing succeeds.
  List.clear();
  // A fresh context is used for each listing; only the kept handles carry the library across
  // calls.
  TRVTWainContext context;
  InitTWainContext(context);
  context.LastError = lastError;
  if (RVTW_LoadSourceManager(context, kept) && RVTW_OpenSourceManager(context)) {
    std::vector<TRVSaneDevice> devices;
    if (TWainDSMCall(context, SaneListDevices(*context.Entry, devices))) {
      for (const TRVSaneDevice& d : devices) {
        // A source without a product name cannot be shown or chosen.
        if (d.Model.empty()) continue;
        TW_IDENTITY id{};
        // Ids count the kept sources from 1, so skipped devices leave no gaps: devices with models
        // A, (none), B get ids 1 and 2.
        id.Id = static_cast<uint32_t>(List.size() + 1);
        id.ProtocolMajor = 1;
        id.ProtocolMinor = 9;
        id.SupportedGroups = 3;
        // The library's device name goes in the version's Info text; all four texts are cut to 33
        // characters.
        CopyField(id.Version.Info, d.Name);
        CopyField(id.Manufacturer, d.Vendor);
        CopyField(id.ProductFamily, d.Type);
        CopyField(id.ProductName, d.Model);
        List.push_back(id);
      }
      context.ReturnCode = TWRC_ENDOFLIST;
    }
    // Close and unload also run when the listing failed, bringing the context back to state 1.
    RVTW_CloseSourceManager(context);
    RVTW_UnloadSourceManager(context, kept, false);
  }
  TWainLog("  FillTWainSourceList : " + std::to_string(List.size()) + " sources");
}

void FreeTWainResources(TRVTWainKeptHandles& kept) {
  TWainLog("FreeTWainResources");
  // A fresh context at state 1 is enough: the forced unload acts only on the kept handles, and
  // does nothing when none are loaded.
  TRVTWainContext context;
  InitTWainContext(context);
  RVTW_UnloadSourceManager(context, kept, true);
}

// ---------------------------------------------------------------- transfer steps

TRVTWainImageInfoResult XferReadyImageInfo(const TW_IMAGEINFO& info, int32_t& transferMode,
                                           bool nativePixelFormat, TIOParamsVals& params, TRVBitmap& bitmap) {
  // A file transfer keeps its mode; any other transfer of planar, compressed or beyond-RGB data
  // drops to native mode 0.
  if (transferMode != 2 && (info.Planar != 0 || info.Compression != TWCP_NONE || info.PixelType > TWPT_RGB))
    transferMode = 0;
  // Bit depths other than 1 to 8, 16, 24 and 48 leave the sample fields as they were.
  const int32_t bpp = info.BitsPerPixel;
  if (bpp >= 1 && bpp <= 8) {
    params.BitsPerSample = bpp;
    params.SamplesPerPixel = 1;
  } else if (bpp == 16) {
    params.BitsPerSample = 16;
    params.SamplesPerPixel = 1;
  } else if (bpp == 24) {
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
  } else if (bpp == 48) {
    params.BitsPerSample = 16;
    params.SamplesPerPixel = 3;
  }
  // A fixed-point value is Whole plus Frac/65536, rounded to whole dots per inch: Whole 300 with
  // Frac 16384 gives 300.25, so 300.
  auto resolution = [](const TW_FIX32& f) {
    return common::RoundInt(static_cast<long double>(f.Whole) + static_cast<long double>(f.Frac) / 65536.0L);
  };
  params.SetDpiX(resolution(info.XResolution));
  params.SetDpiY(resolution(info.YResolution));
  // Sizes go into the parameters before they are checked, so an aborted or unknown-size image
  // still leaves them there.
  params.Width = info.ImageWidth;
  params.Height = info.ImageLength;
  params.StoredWidth = info.ImageWidth;
  params.StoredHeight = info.ImageLength;
  params.FreeColorMap();
  if (info.ImageWidth == 0 || info.ImageLength == 0) return TRVTWainImageInfoResult::Abort;
  if (info.ImageWidth < 0 || info.ImageLength < 0) return TRVTWainImageInfoResult::UnknownSize;
  TRVPixelFormat format = rv24RGB;
  // In native mode the format follows the depth for 1, 8, 16 and 48 bits, while 24 and every other
  // depth become 24-bit RGB. Otherwise only 1-bit black-and-white stays 1-bit and everything else
  // is expanded to 24-bit RGB.
  if (nativePixelFormat) {
    switch (bpp) {
      case 1:
        format = rv1g;
        break;
      case 8:
        format = rv8g;
        break;
      case 16:
        format = rv16g;
        break;
      case 48:
        format = rv48RGB;
        break;
      default:
        format = rv24RGB;
        break;
    }
  } else if (bpp == 1 && info.PixelType == TWPT_BW) {
    format = rv1g;
  }
  // A bitmap already of the right size and format is kept as is, contents included. Only a
  // mismatch reallocates, and a failed allocation aborts.
  if (bitmap.GetWidth() != info.ImageWidth || bitmap.GetHeight() != info.ImageLength ||
      bitmap.GetPixelFormat() != format) {
    if (!bitmap.Allocate(info.ImageWidth, info.ImageLength, format)) return TRVTWainImageInfoResult::Abort;
  }
  return TRVTWainImageInfoResult::Ready;
}

void CopyBuffer(const TW_IMAGEMEMXFER& strip, int32_t bitsPerPixel, bool nativePixelFormat,
                TRVBitmap& bitmap) {
  TWainLog("CopyBuffer compression=" + std::to_string(strip.Compression) +
           " BytesPerRow=" + std::to_string(strip.BytesPerRow) + " Columns=" + std::to_string(strip.Columns) +
           " Rows=" + std::to_string(strip.Rows) + " XOffset=" + std::to_string(strip.XOffset) + " YOffset=" +
           std::to_string(strip.YOffset) + " BytesWritten=" + std::to_string(strip.BytesWritten));
  // Strips without memory, with zero-byte rows or of an unhandled depth are ignored without any
  // report.
  const auto* memory = static_cast<const uint8_t*>(strip.Memory.TheMem);
  const int64_t bpp = bitsPerPixel;
  if (!memory || strip.BytesPerRow == 0 || (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48))
    return;
  const int64_t width = bitmap.GetWidth();
  const int64_t height = bitmap.GetHeight();
  const int64_t x0 = strip.XOffset;
  const int64_t y0 = strip.YOffset;
  // A strip starting past the bitmap's right or bottom edge copies nothing.
  if (x0 >= width || y0 >= height) return;
  // Rows: those the strip holds, within the memory it came in, and within the bitmap.
  int64_t rows = strip.Rows;
  // A Memory.Length of 0 gives no length, so only Rows limits the rows.
  if (strip.Memory.Length != 0) rows = std::min<int64_t>(rows, strip.Memory.Length / strip.BytesPerRow);
  rows = std::min(rows, height - y0);
  // Columns: those a row of the strip holds, and within the bitmap.
  int64_t columns = std::min<int64_t>(strip.Columns, int64_t(strip.BytesPerRow) * 8 / bpp);
  columns = std::min(columns, width - x0);
  if (rows <= 0 || columns <= 0) return;
  const TRVPixelFormat format = bitmap.GetPixelFormat();
  for (int64_t r = 0; r < rows; ++r) {
    // Source rows are BytesPerRow apart, which may be more than a row's pixel data.
    const uint8_t* src = memory + r * int64_t(strip.BytesPerRow);
    uint8_t* dst = bitmap.GetScanLine(static_cast<int32_t>(y0 + r));
    if (bpp == 1) {
      // 1-bit data is copied bit by bit from the row's first bit to bit x0 of the scan line, and
      // only into a 1-bit bitmap.
      if (format == rv1g) CopyBitBlock(src, dst, 0, x0, columns);
      continue;
    }
    for (int64_t c = 0; c < columns; ++c) {
      const int64_t x = x0 + c;
      // When the bitmap's format matches none of the targets for the depth, those pixels are left
      // untouched.
      if (bpp == 8) {
        if (nativePixelFormat && format == rv8g)
          dst[x] = src[c];
        else if (format == rv24RGB)
          std::memset(dst + x * 3, src[c], 3);
      } else if (bpp == 16) {
        // 16-bit grey is kept whole in a native 16-bit bitmap. For 24-bit RGB its high byte is
        // repeated in all three channels: 0x8040 gives 0x80.
        uint16_t v;
        std::memcpy(&v, src + c * 2, 2);
        if (nativePixelFormat && format == rv16g)
          std::memcpy(dst + x * 2, &v, 2);
        else if (format == rv24RGB)
          std::memset(dst + x * 3, v >> 8, 3);
      } else if (bpp == 24) {
        // 24-bit pixels are stored with their byte order reversed: source byte 0 lands in
        // destination byte 2.
        if (format != rv24RGB) continue;
        dst[x * 3] = src[c * 3 + 2];
        dst[x * 3 + 1] = src[c * 3 + 1];
        dst[x * 3 + 2] = src[c * 3];
      } else {  // 48: three 16-bit samples, red, green and blue
        uint16_t s[3];
        std::memcpy(s, src + c * 6, 6);
        // 48-bit pixels are copied whole into a native 48-bit bitmap. For 24-bit RGB each sample
        // keeps its high byte, with blue written first.
        if (nativePixelFormat && format == rv48RGB) {
          std::memcpy(dst + x * 6, s, 6);
        } else if (format == rv24RGB) {
          dst[x * 3] = static_cast<uint8_t>(s[2] >> 8);
          dst[x * 3 + 1] = static_cast<uint8_t>(s[1] >> 8);
          dst[x * 3 + 2] = static_cast<uint8_t>(s[0] >> 8);
        }
      }
    }
  }
}

std::string TWainTempFileName() {
  // The name is capped at 254 characters: first a fresh temporary name, then a fixed name in the
  // temporary directory, then the bare fixed name.
  constexpr size_t kLimit = 254;
  std::string name = MakeTempFileName() + ".bmp";
  if (name.size() > kLimit) name = TemporaryDirectory() + "rastovatwain03.bmp";
  if (name.size() > kLimit) name = "rastovatwain03.bmp";
  return name;
}

}  // namespace rv
