// TRastovaIO::LoadFromURL: the download (net/RVURLLoad.h) into a stream, whose content then
// decides the format as in LoadFromStream.
#include <string>

#include "rastova/core/RVStream.h"
#include "rastova/io/RVIOThread.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/net/RVURLLoad.h"

namespace rv {

void TRastovaIO::LoadFromURL(const std::string& URL) {
  if (AsyncGateOpen()) {
    TRVIOThread::StartURL(*this, TRVIOThread::TEntry::LoadURL, URL,
                          [](TRastovaIO& io, const std::string& u) { io.LoadFromURL(u); });
    return;
  }
  // Refused before anything is downloaded, as every load is.
  if (RefusedNow()) return;
  // A flag left set by an earlier failure would cancel this download at once.
  Aborting = false;
  TMemoryStream stream;
  std::string kind;
  const TRVURLProgress progress = [this](int32_t per) { DoProgress(*this, per); };
  if (!DownloadURL(URL, stream, ProxyServer, kind, Aborting.Polled(), progress, ProxyUserName,
                   ProxyUserPassword)) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  stream.SetPosition(0);
  // Data that no format recognises are a failed load, not a silent success.
  if (FindStreamFormat(stream) == 0) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  stream.SetPosition(0);
  LoadFromStream(stream);
}

}  // namespace rv
