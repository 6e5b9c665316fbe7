/*
 * Holds the TWAIN acquisition settings of an I/O component and its cached list of sources. The
 * constructor creates CustomData before calling SetDefaults, which clears it. The source list is
 * filled lazily on the first GetSourceName. SetDefaults empties the list, so the next
 * GetSourceName lists the sources again.
 */
#include "rastova/io/acquire/RVTWainParams.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "rastova/core/RVStream.h"

namespace rv {

TRVTWainParams::TRVTWainParams(TRastovaIO* Owner)
    : Owner(Owner), CustomData(std::make_unique<TMemoryStream>()) {
  SetDefaults();
}

TRVTWainParams::~TRVTWainParams() {
  // Frees the connection's resources before the settings are reset.
  FreeTWainResources(Connection);
  SetDefaults();
}

void TRVTWainParams::ListSources() {
  SourceList.clear();
  FillTWainSourceList(SourceList, Connection, &LastError);
  // Set even when the listing fails, so GetSourceName does not retry until SetDefaults or an
  // explicit ListSources.
  SourceListed = true;
}

std::string TRVTWainParams::GetSourceName(int32_t Index) {
  if (!SourceListed) ListSources();
  // An index outside the list gives an empty name.
  if (Index < 0 || static_cast<size_t>(Index) >= SourceList.size()) return {};
  const char* name = SourceList[static_cast<size_t>(Index)].ProductName;
  // Bounded by the array's size, so a ProductName with no terminator is still read only within its
  // field.
  return std::string(name, strnlen(name, sizeof(SourceList[0].ProductName)));
}

void TRVTWainParams::SetDefaults() {
  VisibleDialog = true;
  ProgressIndicator = false;
  SourceList.clear();
  SelectedSource = 0;
  SourceListed = false;
  AcquireFrameEnabled = false;
  for (auto* list :
       {&XResolution, &YResolution, &XScaling, &YScaling, &Threshold, &Rotation, &Shadow, &Highlight})
    list->clear();
  for (auto* list : {&PixelType, &BitDepth, &Orientation, &FileTransferFormat}) list->clear();
  Gamma = 2.2;
  Contrast = 0.0;
  Brightness = 0.0;
  FeederEnabled = false;
  BufferedTransfer = true;
  std::fill(std::begin(AcquireFrame), std::end(AcquireFrame), 0);
  AutoFeed = true;
  AutoScroll = true;
  DuplexEnabled = false;
  NativePixelFormat = false;
  UseMemoryHandle = false;
  AutoDeskew = false;
  AutoBorderDetection = false;
  std::fill(std::begin(Reserved), std::end(Reserved), 0);
  TransferCount = -2;
  InvertBits = false;
  PhysicalWidth = -1.0;
  PhysicalHeight = -1.0;
  AppManufacturer.clear();
  AppProductFamily.clear();
  AppProductName.clear();
  AppInfo.clear();
  AppVersion = 0;
  AppLanguage = -1;
  AppCountry = 1;
  CustomData->Clear();
  LastError = TRVTWainLastError();
}

}  // namespace rv
