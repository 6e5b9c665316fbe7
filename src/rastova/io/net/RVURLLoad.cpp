/*
 * Fetches the bytes behind an HTTP, HTTPS or FTP address with libcurl. SplitURL checks and splits
 * the address. DownloadURL rebuilds a normalised address from those parts, configures one easy
 * handle and runs it synchronously. During the run, WriteChunk and PollAbort share a TransferState
 * on the caller's stack: they append each chunk to the stream, report progress, and end the
 * transfer on an abort or on an HTTP status outside 200-299. StartURLLibrary must have succeeded
 * first, because DownloadURL answers false while the process-wide flag is unset.
 */
#include "rastova/io/net/RVURLLoad.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

// Read by each DownloadURL call when it sets up its handle, so a change affects only downloads
// started afterwards.
int32_t URLConnectTimeout = 30;
int32_t URLStallTimeout = 30;

namespace {

// Set only by a successful global init, so after a failed StartURLLibrary a later call tries
// again.
bool urlLibraryLoaded = false;

// The user agent the program has always sent.
constexpr const char* kUserAgent = "Mozilla/4.*";
// Redirects are followed as far as a browser would go, to HTTP and HTTPS only.
constexpr long kMaxRedirects = 10;
constexpr size_t kMaxHostName = 253;

bool HostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// A decimal port from 1 to 65535.
bool ParsePort(std::string_view text, int32_t& port) {
  // Five digits at most keeps the value far from overflow. A leading zero still counts, so "08080"
  // gives 8080, while "065535" (six characters) is refused.
  if (text.empty() || text.size() > 5) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// What one transfer's callbacks share.
struct TransferState {
  TStream* stream = nullptr;
  std::atomic<bool>* abort = nullptr;
  const TRVURLProgress* progress = nullptr;
  CURL* handle = nullptr;
  bool http = false;
  int64_t received = 0;
  int64_t expected = -1;  // -1 until asked, 0 when the server did not say
};

size_t WriteChunk(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<TransferState*>(user);
  const size_t n = size * count;
  // Returning anything but n makes libcurl end the transfer with a write error; every refusal in
  // this callback stops the download that way.
  if (*s.abort) return 0;
  if (s.http) {
    // An error page is not the picture: end the transfer at its first byte.
    long status = 0;
    curl_easy_getinfo(s.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;
  }
  if (n == 0) return 0;
  if (s.stream->Write(data, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) return 0;
  s.received += static_cast<int64_t>(n);
  // Asked once, at the first chunk, when the headers are in. An absent or zero declared length
  // becomes 0, which turns progress reports off for the rest of the transfer.
  if (s.http && s.expected < 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(s.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    s.expected = length > 0 ? static_cast<int64_t>(length) : 0;
  }
  if (s.expected > 0 && *s.progress) {
    // Example: 512 of 2048 bytes gives 25. More bytes than declared are clamped to 100.
    const double per = static_cast<double>(s.received) * (100.0 / static_cast<double>(s.expected));
    (*s.progress)(static_cast<int32_t>(std::min(per, 100.0)));
  }
  return n;
}

// libcurl calls this at least once a second, also while nothing arrives.
int PollAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero answer makes libcurl stop with an abort error, so an abort is noticed even while no
  // chunk arrives.
  return *static_cast<TransferState*>(user)->abort ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

}  // namespace

void StartURLLibrary() {
  if (!urlLibraryLoaded) urlLibraryLoaded = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void StopURLLibrary() {
  if (urlLibraryLoaded) curl_global_cleanup();
  urlLibraryLoaded = false;
}

bool URLLibraryLoaded() { return urlLibraryLoaded; }

bool SplitURL(std::string_view url, TRVURLParts& parts) {
  parts = TRVURLParts{};
  const int32_t kind = GetURLKind(url);
  if (kind == 0) return false;
  std::string_view rest = url.substr(kind == 1 ? 7 : kind == 2 ? 8 : 6);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view server = rest.substr(0, slash);
  parts.Path = std::string(rest.substr(slash));
  const size_t at = server.find('@');
  if (at != std::string_view::npos) {
    // The first colon must come before the "@", so a user part without a password, as in
    // "bob@host", is refused.
    const size_t colon = server.find(':');
    if (colon == std::string_view::npos || colon > at) return false;
    parts.UserName = std::string(server.substr(0, colon));
    parts.Password = std::string(server.substr(colon + 1, at - colon - 1));
    server = server.substr(at + 1);
  }
  // Searched only after the user part is cut off, so a colon in the password is never taken for
  // the port separator.
  const size_t colon = server.find(':');
  if (colon != std::string_view::npos) {
    if (!ParsePort(server.substr(colon + 1), parts.Port)) return false;
    server = server.substr(0, colon);
  } else {
    parts.Port = kind == 1 ? 80 : kind == 2 ? 443 : 21;
  }
  if (server.empty() || server.size() > kMaxHostName ||
      !std::all_of(server.begin(), server.end(), HostCharacter))
    return false;
  parts.Server = std::string(server);
  parts.Service = kind;
  return true;
}

bool DownloadURL(const std::string& URL, TStream& Stream, const std::string& ProxyServer,
                 std::string& ContentKind, std::atomic<bool>& Abort, const TRVURLProgress& progress,
                 const std::string& ProxyUserName, const std::string& ProxyUserPassword) {
  TRVURLParts parts;
  if (!URLLibraryLoaded() || !SplitURL(URL, parts) || Abort) return false;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return false;
  CURL* h = easy.get();
  // The address is rebuilt with a lower-case scheme and an explicit port, and without the user
  // part, which reaches libcurl through its user name options instead.
  const char* scheme = parts.Service == 1 ? "http" : parts.Service == 2 ? "https" : "ftp";
  const std::string address =
      std::string(scheme) + "://" + parts.Server + ":" + std::to_string(parts.Port) + parts.Path;

  // libcurl keeps pointers to this only during curl_easy_perform, which returns before this
  // function does.
  TransferState state;
  state.stream = &Stream;
  state.abort = &Abort;
  state.progress = &progress;
  state.handle = h;
  // Through a proxy an FTP address is fetched over HTTP too, and its reply has an HTTP status.
  state.http = parts.Service != 3 || !ProxyServer.empty();
  // FTP without a proxy starts at 0, so no length is asked and no progress is reported. HTTP
  // starts at -1, so the first chunk asks.
  state.expected = parts.Service != 3 ? -1 : 0;

  bool ok = curl_easy_setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // FTP in binary mode
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);      // downloads may run on workers
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(URLConnectTimeout));
  // Together with the next option: a transfer averaging under one byte per second for
  // URLStallTimeout seconds is ended.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(URLStallTimeout));
  // Certificate and host-name checks stay as libcurl has them: on.
  if (ProxyServer.empty()) {
    // An empty proxy also keeps the proxy variables of the environment out: a direct transfer.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (!parts.UserName.empty() || !parts.Password.empty()) {
      curl_easy_setopt(h, CURLOPT_USERNAME, parts.UserName.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, parts.Password.c_str());
    }
  } else {
    curl_easy_setopt(h, CURLOPT_PROXY, ProxyServer.c_str());
    if (!ProxyUserName.empty() || !ProxyUserPassword.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, ProxyUserName.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, ProxyUserPassword.c_str());
    }
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteChunk);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, PollAbort);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (!ok) return false;

  // Abort is read again, because it may have been set after the last chunk was written.
  if (curl_easy_perform(h) != CURLE_OK || Abort) return false;
  // Checked again, because a reply without a body never reaches WriteChunk, so its status was not
  // seen there.
  if (state.http) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return false;
  }
  if (parts.Service != 3) {
    const char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    const std::string_view text = type ? type : "";
    const size_t slash = text.find('/');
    // Example: "image/jpeg" gives "jpeg". A missing content type, or one without a slash, gives an
    // empty string.
    ContentKind = slash == std::string_view::npos ? std::string() : std::string(text.substr(slash + 1));
  } else {
    // FTP has no content type, so the path's extension stands in, cut to 10 characters.
    ContentKind = ExtractFileExtLower(parts.Path, false).substr(0, 10);
  }
  return true;
}

}  // namespace rv
