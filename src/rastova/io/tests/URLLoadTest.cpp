// Pictures from addresses: the splitting of an address, downloads from servers on 127.0.0.1
// (Python's http.server and small scripted servers), and the failures that must end in bounded
// time with Aborting set.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "IoTestTools.h"
#include "LoopbackServer.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/net/RVURLLoad.h"

namespace rv {
namespace {

using iotest::LoopbackServer;
using iotest::TempDir;
using Clock = std::chrono::steady_clock;

double SecondsSinceStart(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ReadServerLog(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int CountMatches(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The server's log once it holds `what` `times` times (the server may write its last line just
// after the client has given up, as after a refused handshake), or as it is after twenty seconds.
std::string ServerLogWith(const std::string& path, const std::string& what, int times) {
  std::string log = ReadServerLog(path);
  for (int i = 0; i < 2000 && CountMatches(log, what) < times; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = ReadServerLog(path);
  }
  return log;
}

// Short time-outs, so that the stalled servers end the tests quickly.
class URLLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    URLConnectTimeout = 3;
    URLStallTimeout = 2;
    std::filesystem::create_directories(dir.Path() / "www");
  }
  void TearDown() override {
    URLConnectTimeout = 30;
    URLStallTimeout = 30;
  }
  // A Pillow picture www/pic.png of the test pixels and its decoded RGB bytes in pic.rgb.
  bool MakePicture(int w, int h) {
    return iotest::RunPython(
        std::string("from PIL import Image\n") + iotest::kPyPixel + "im = Image.new('RGB', (" +
        std::to_string(w) + ", " + std::to_string(h) + "))\n" +
        "im.putdata([px(x, y)[:3] for y in range(im.height) for x in range(im.width)])\n" + "im.save('" +
        dir.File("www/pic.png") + "')\n" + "open('" + dir.File("pic.rgb") + "', 'wb').write(Image.open('" +
        dir.File("www/pic.png") + "').convert('RGB').tobytes())\n");
  }
  TempDir dir;
};

TEST(URLSplit, PartsAndDefaultPorts) {
  struct Case {
    const char* url;
    int32_t service;
    const char* user;
    const char* password;
    const char* server;
    int32_t port;
    const char* path;
  };
  const Case cases[] = {
      {"http://server/pic.png", 1, "", "", "server", 80, "/pic.png"},
      {"HTTPS://Images.Example.org/a/b.png?x=1", 2, "", "", "Images.Example.org", 443, "/a/b.png?x=1"},
      {"ftp://ftp.example.org/pub/f.tif", 3, "", "", "ftp.example.org", 21, "/pub/f.tif"},
      {"http://user:secret@host:8080/x", 1, "user", "secret", "host", 8080, "/x"},
      {"ftp://anonymous:@host:2121/", 3, "anonymous", "", "host", 2121, "/"},
      {"https://u:p:q@127.0.0.1/y/", 2, "u", "p:q", "127.0.0.1", 443, "/y/"},
      {"http://h/a@b:c", 1, "", "", "h", 80, "/a@b:c"},
  };
  for (const Case& c : cases) {
    TRVURLParts p;
    ASSERT_TRUE(SplitURL(c.url, p)) << c.url;
    EXPECT_EQ(p.Service, c.service) << c.url;
    EXPECT_EQ(p.UserName, c.user) << c.url;
    EXPECT_EQ(p.Password, c.password) << c.url;
    EXPECT_EQ(p.Server, c.server) << c.url;
    EXPECT_EQ(p.Port, c.port) << c.url;
    EXPECT_EQ(p.Path, c.path) << c.url;
  }
}

// Addresses refused before any connection is tried: the component reports them as failed
// loads, each with one finish event.
TEST(URLSplit, BadAddressesFailTheLoad) {
  const std::string longName(2000, 'a');
  const std::string bad[] = {
      "http://server",
      "http://user@host/x",
      "http://host:99999/x",
      "http://host:x/x",
      "http://host:/x",
      "ftp://",
      "ftp:///x",
      "https://@/x",
      "http://ho st/x",
      "http://" + longName + "/x",
      "http://" + longName,
      "http://u:p@" + longName + ".org:80/x",
  };
  for (const std::string& url : bad) {
    TRVURLParts p;
    EXPECT_FALSE(SplitURL(url, p)) << url.substr(0, 60);
    TMemoryStream stream;
    std::string kind;
    std::atomic<bool> abort{false};
    EXPECT_FALSE(DownloadURL(url, stream, "", kind, abort, nullptr, "", "")) << url.substr(0, 60);
    EXPECT_EQ(stream.GetSize(), 0);
    TRastovaIO io;
    int finished = 0;
    io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
    io.LoadFromFile(url);
    EXPECT_TRUE(io.Aborting) << url.substr(0, 60);
    EXPECT_EQ(finished, 1) << url.substr(0, 60);
  }
}

TEST_F(URLLoad, PictureFromHttpServerMatchesPillow) {
  if (!iotest::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  const int w = 301, h = 203;
  ASSERT_TRUE(MakePicture(w, h));
  LoopbackServer server("httpserver", dir.Path().string(), 4);
  ASSERT_NE(server.Port(), 0);

  TRastovaIO io;
  int finished = 0;
  int32_t lastProgress = -1;
  io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
  io.OnProgress = [&](TRastovaIO&, int32_t per) { lastProgress = per; };
  io.Aborting = true;  // left from an earlier failure: must not cancel this load
  io.LoadFromFile(server.Url("/pic.png"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(lastProgress, 100);
  EXPECT_EQ(io.Params.FileType, ioPNG);
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  ASSERT_EQ(b.GetWidth(), w);
  ASSERT_EQ(b.GetHeight(), h);
  const std::vector<uint8_t> rgb = iotest::ReadFileBytes(dir.File("pic.rgb"));
  ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const uint8_t* e = &rgb[(size_t(y) * w + x) * 3];
      if (c.r != e[0] || c.g != e[1] || c.b != e[2]) ++bad;
    }
  EXPECT_EQ(bad, 0);

  // The bytes themselves, the content kind and the progress of a bare download.
  TMemoryStream stream;
  std::string kind;
  std::atomic<bool> abort{false};
  std::vector<int32_t> steps;
  ASSERT_TRUE(DownloadURL(
      server.Url("/pic.png"), stream, "", kind, abort, [&](int32_t per) { steps.push_back(per); }, "", ""));
  EXPECT_EQ(kind, "png");
  const std::vector<uint8_t> file = iotest::ReadFileBytes(dir.File("www/pic.png"));
  ASSERT_EQ(stream.GetSize(), int64_t(file.size()));
  EXPECT_EQ(std::memcmp(stream.Memory(), file.data(), file.size()), 0);
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 100);
}

// With Asynchronous on and an attached bitmap, an address is loaded on a worker: the call returns
// at once and the finish event follows there.
TEST_F(URLLoad, AnAsynchronousAddressLoadRunsOnAWorker) {
  ASSERT_TRUE(MakePicture(17, 9));
  LoopbackServer server("httpserver", dir.Path().string(), 2);
  ASSERT_NE(server.Port(), 0);
  TRVBitmap target;
  TRastovaIO io(&target);
  std::atomic<int> finished{0};
  std::thread::id finishedOn;
  io.OnFinishWork = [&](TRastovaIO&) {
    finishedOn = std::this_thread::get_id();
    ++finished;
  };
  io.Asynchronous = true;
  io.LoadFromFile(server.Url("/pic.png"));
  io.WaitThreads(false);
  EXPECT_EQ(finished.load(), 1);
  EXPECT_NE(finishedOn, std::this_thread::get_id());
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(target.GetWidth(), 17);
  EXPECT_EQ(target.GetHeight(), 9);
}

// FTP: binary transfer, the address's user and password, the extension as the content kind.
TEST_F(URLLoad, PictureOverFtp) {
  if (!iotest::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  ASSERT_TRUE(MakePicture(40, 30));
  // Bytes that a text-mode transfer would change.
  std::vector<uint8_t> raw = {'a', '\r', '\n', 'b', '\n', 0, 0xff, '\r'};
  iotest::WriteFileBytes(dir.File("www/Raw.Data12345678901"), raw);
  LoopbackServer server("ftp", dir.Path().string(), 4, 20.0);
  ASSERT_NE(server.Port(), 0);
  const std::string base = "ftp://reader:word@127.0.0.1:" + std::to_string(server.Port());
  TMemoryStream stream;
  std::string kind;
  std::atomic<bool> abort{false};
  ASSERT_TRUE(DownloadURL(base + "/Raw.Data12345678901", stream, "", kind, abort, nullptr, "", ""));
  EXPECT_EQ(kind, "data123456");
  ASSERT_EQ(stream.GetSize(), int64_t(raw.size()));
  EXPECT_EQ(std::memcmp(stream.Memory(), raw.data(), raw.size()), 0);

  TRastovaIO io;
  io.LoadFromFile(base + "/pic.png");
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 40);
  io.LoadFromFile(base + "/missing.png");
  EXPECT_TRUE(io.Aborting);
  const std::string log = ReadServerLog(dir.File("requests.log"));
  EXPECT_NE(log.find("USER reader\nPASS word\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TYPE I\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("TYPE A"), std::string::npos) << log;
}

// Every server that does not deliver a picture ends the load as failed, in bounded time.
TEST_F(URLLoad, FailingServersEndWithAborting) {
  if (!iotest::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  ASSERT_TRUE(MakePicture(64, 48));
  bool ok = false;
  iotest::RunCapture("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                         dir.File("key.pem") + " -out " + dir.File("cert.pem") + " 2>/dev/null",
                     ok);
  ASSERT_TRUE(ok) << "openssl could not make the test certificate";
  iotest::WriteFileBytes(dir.File("www/data.bin"), std::vector<uint8_t>(3000, 0x5a));
  struct Case {
    const char* mode;
    const char* path;
    const char* scheme;
    // What the server must have seen: text in its log and how often.
    const char* logged;
    int times;
  };
  const Case cases[] = {
      {"status404", "/pic.png", "http", "GET /pic.png HTTP/1.1", 1},
      {"status500", "/pic.png", "http", "GET /pic.png HTTP/1.1", 1},
      {"files", "/missing.png", "http", "GET /missing.png", 1},
      {"files", "/data.bin", "http", "GET /data.bin", 1},  // a download no format recognises
      {"loop", "/start", "http", "GET /", 11},             // the first request and ten redirects
      {"tofile", "/pic.png", "http", "GET /pic.png", 1},
      {"silent", "/pic.png", "http", "", 0},
      {"half", "/pic.png", "http", "GET /pic.png", 1},
      {"tls", "/pic.png", "https", "handshake failed", 1},
      {"files", "/n", "http", "GET /nnnn", 1},  // a 2,000-character name that names no file
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File("requests.log"));
    std::string path = c.path;
    if (path == "/n") path += std::string(1999, 'n');
    // The server stops by itself after a minute, far beyond the few seconds of the time-outs.
    LoopbackServer server(c.mode, dir.Path().string(), 20, 60.0);
    ASSERT_NE(server.Port(), 0) << c.mode;
    const std::string url = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.Port()) + path;
    TRastovaIO io;
    int finished = 0;
    io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
    const auto start = Clock::now();
    io.LoadFromFile(url);
    const double took = SecondsSinceStart(start);
    EXPECT_TRUE(io.Aborting) << c.mode << " " << c.path;
    EXPECT_EQ(finished, 1) << c.mode;
    EXPECT_EQ(ReadServerLog(dir.File("requests.log")).find("time is up"), std::string::npos)
        << c.mode << ": the load ended only when the server gave up";
    const std::string log = ServerLogWith(dir.File("requests.log"), c.logged, c.times);
    if (c.times > 0) {
      EXPECT_EQ(CountMatches(log, c.logged), c.times) << c.mode << "\n" << log.substr(0, 400);
    }
    if (std::string(c.mode) == "tls") {
      EXPECT_NE(ServerLogWith(dir.File("requests.log"), "UNKNOWN_CA", 1).find("UNKNOWN_CA"), std::string::npos)
          << log;
    }
    if (std::string(c.mode) == "silent") {
      EXPECT_GE(took, URLStallTimeout - 0.5);
    }
  }
}

// A cancel through Aborting, from another thread while the download is receiving, ends it at
// the next piece that arrives. The server drips a byte every tenth of a second for twenty
// seconds: a load that missed the cancel would take all of them.
TEST_F(URLLoad, CancelEndsTheDownloadQuickly) {
  LoopbackServer server("drip", dir.Path().string(), 1, 20.0);
  ASSERT_NE(server.Port(), 0);
  TRastovaIO io;
  int finished = 0;
  io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
  std::mutex m;
  std::condition_variable arrived;
  int pieces = 0, piecesAtCancel = -1;
  io.OnProgress = [&](TRastovaIO&, int32_t per) {
    if (per == 100) return;  // the finish
    const std::lock_guard<std::mutex> lock(m);
    ++pieces;
    arrived.notify_all();
  };
  std::thread canceller([&] {
    std::unique_lock<std::mutex> lock(m);
    arrived.wait_for(lock, std::chrono::seconds(15), [&] { return pieces >= 3; });
    piecesAtCancel = pieces;
    io.Aborting = true;
  });
  io.LoadFromFile(server.Url("/pic.png"));
  canceller.join();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_GE(piecesAtCancel, 3) << "the download was receiving when cancelled";
  // A piece already past the check when the flag was set may still count; no more.
  EXPECT_LE(pieces - piecesAtCancel, 1);
}

// The address's user and password go to the server; through a proxy the proxy's own
// credentials go to the proxy and the address's are not used.
TEST_F(URLLoad, CredentialsDirectAndThroughProxy) {
  iotest::WriteFileBytes(dir.File("www/pic.png"), std::vector<uint8_t>(10, 1));
  struct Case {
    bool proxy;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // base64("au:ap") = YXU6YXA=, base64("pu:pp") = cHU6cHA=
  const Case cases[] = {
      {false,
       {"GET /pic.png HTTP/1.1", "User-Agent: Mozilla/4.*", "Authorization: Basic YXU6YXA="},
       {"Proxy-Authorization"}},
      {true,
       {"GET http://127.0.0.1:9/pic.png HTTP/1.1", "User-Agent: Mozilla/4.*",
        "Proxy-Authorization: Basic cHU6cHA="},
       {"\nAuthorization", "YXU6YXA="}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir.File("requests.log"));
    LoopbackServer server("files", dir.Path().string(), 2, 20.0);
    ASSERT_NE(server.Port(), 0);
    const std::string port = std::to_string(server.Port());
    TMemoryStream stream;
    std::string kind;
    std::atomic<bool> abort{false};
    // Through the proxy the address names a port where nothing listens: only the proxy is asked.
    const std::string url =
        c.proxy ? "http://au:ap@127.0.0.1:9/pic.png" : "http://au:ap@127.0.0.1:" + port + "/pic.png";
    EXPECT_TRUE(
        DownloadURL(url, stream, c.proxy ? "127.0.0.1:" + port : "", kind, abort, nullptr, "pu", "pp"));
    EXPECT_EQ(stream.GetSize(), 10);
    const std::string log = ReadServerLog(dir.File("requests.log"));
    for (const char* s : c.present) EXPECT_NE(log.find(s), std::string::npos) << s << "\n" << log;
    for (const char* s : c.absent) EXPECT_EQ(log.find(s), std::string::npos) << s << "\n" << log;
  }
  // An FTP address through the proxy is fetched over HTTP, and an error reply is a failure.
  for (const char* mode : {"files", "status404"}) {
    LoopbackServer proxy(mode, dir.Path().string(), 2, 20.0);
    ASSERT_NE(proxy.Port(), 0);
    TMemoryStream stream;
    std::string kind;
    std::atomic<bool> abort{false};
    const bool ok = DownloadURL("ftp://127.0.0.1:9/pic.png", stream,
                                "127.0.0.1:" + std::to_string(proxy.Port()), kind, abort, nullptr, "", "");
    EXPECT_EQ(ok, std::string(mode) == "files") << mode;
    if (ok) {
      EXPECT_EQ(kind, "png");
    }
  }
}

}  // namespace
}  // namespace rv
