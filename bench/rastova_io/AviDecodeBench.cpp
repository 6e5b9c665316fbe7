// Frame 100 of a 1920 x 1080 MJPEG AVI file (101 frames of ffmpeg's test pattern, made by the
// ffmpeg tool in a temporary folder at start): opened, decoded to 24-bit pixels and closed
// through OpenAVIFile, LoadAVIFrame and CloseAVIFile, against the same work done with FFmpeg's
// libraries directly (AVI demuxer on the file, seek to the frame, one decoding thread, BGR24
// conversion by libswscale). The first should take at most 1.2 times the second.
//
// And H.264 files of 320 x 240 (600 frames of the test pattern): frames of one coded with intra
// refresh (a recovery point every 60 frames) asked for first, each after the file is opened; and
// the first 90 frames of one without B-frames (a key frame every 30) read in order, with the
// file's own index and with one that calls every chunk a key frame, which should cost about the
// same.
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStartup.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/tests/AviTools.h"

namespace {

using namespace rv;

constexpr int64_t kFrame = 100;

// The folder goes when the program ends.
struct TClipFolder {
  TClipFolder() : path("/tmp/rvio-avi-decode-bench-" + std::to_string(::getpid())) {
    std::filesystem::create_directories(path);
  }
  ~TClipFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// The clip's name, or empty when the ffmpeg tool could not make it.
const std::string& Clip() {
  static TClipFolder folder;
  static const std::string name = [] {
    RegisterRastovaIOStartup();
    RastovaLibraryStartup();
    const std::string n = folder.path + "/clip.avi";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v " +
                                std::to_string(kFrame + 1) + " -c:v mjpeg -q:v 3 " + n + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? n : std::string();
  }();
  return name;
}

void BM_LoadAVIFrame100(benchmark::State& state) {
  if (Clip().empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  TRVBitmap bitmap;
  TRastovaIO io(&bitmap);
  for (auto _ : state) {
    io.OpenAVIFile(Clip());
    io.LoadAVIFrame(int32_t(kFrame));
    io.CloseAVIFile();
    if (io.Aborting) return state.SkipWithError("the frame did not load");
  }
}
BENCHMARK(BM_LoadAVIFrame100)->Unit(benchmark::kMillisecond)->UseRealTime();

// FFmpeg alone: the frame with chunk number 100 (every MJPEG frame is a key frame).
bool DecodeWithFFmpeg(const std::string& file, std::vector<uint8_t>& bgr) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), av_find_input_format("avi"), nullptr) < 0) return false;
  const AVStream* stream = format->streams[0];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, stream->codecpar);
  codec->thread_count = 1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool done = avcodec_open2(codec, decoder, nullptr) >= 0 &&
              av_seek_frame(format, 0, kFrame, AVSEEK_FLAG_BACKWARD) >= 0;
  bool got = false;
  while (done && !got && av_read_frame(format, packet) >= 0) {
    if (avcodec_send_packet(codec, packet) >= 0 && avcodec_receive_frame(codec, frame) >= 0)
      got = frame->pkt_dts == kFrame;
    av_packet_unref(packet);
  }
  if (got) {
    SwsContext* scaler =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                       AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int stride = frame->width * 3;
    bgr.resize(size_t(stride) * size_t(frame->height));
    uint8_t* const dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    got = scaler && sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
    sws_freeContext(scaler);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return got;
}

void BM_FFmpegFrame100(benchmark::State& state) {
  if (Clip().empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  av_log_set_level(AV_LOG_QUIET);
  std::vector<uint8_t> bgr;
  for (auto _ : state) {
    if (!DecodeWithFFmpeg(Clip(), bgr)) return state.SkipWithError("FFmpeg could not decode the frame");
    benchmark::DoNotOptimize(bgr.data());
  }
}
BENCHMARK(BM_FFmpegFrame100)->Unit(benchmark::kMillisecond)->UseRealTime();

// An H.264 file of 600 frames of 320 x 240 made by the ffmpeg tool with `options`, in the folder
// of the MJPEG clip; empty when the tool could not make it.
std::string H264Clip(const std::string& name, const std::string& options) {
  if (Clip().empty()) return {};
  const std::string n = std::filesystem::path(Clip()).parent_path().string() + "/" + name;
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -frames:v 600 -c:v libx264 "
      "-preset veryfast -pix_fmt yuv420p " +
      options + " " + n + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? n : std::string();
}

void BM_IntraRefreshFramesAskedFirst(benchmark::State& state) {
  static const std::string clip = H264Clip("intra-refresh.avi", "-g 60 -x264-params intra-refresh=1");
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  TRVBitmap bitmap;
  TRastovaIO io(&bitmap);
  for (auto _ : state) {
    for (int32_t frame : {100, 250, 400, 550}) {
      io.OpenAVIFile(clip);
      io.LoadAVIFrame(frame);
      io.CloseAVIFile();
      if (io.Aborting) return state.SkipWithError("the frame did not load");
    }
  }
}
BENCHMARK(BM_IntraRefreshFramesAskedFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clip without B-frames, with its own index (0) or one calling every chunk a key frame (1).
void BM_FramesInOrder(benchmark::State& state) {
  static const std::string own = H264Clip("no-b-frames.avi", "-bf 0 -g 30");
  static const std::string everyKey = [] {
    if (own.empty()) return std::string();
    std::ifstream in(own, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<uint8_t> rewritten =
        iotest::WithAviIndex(bytes, iotest::TAviIndex::kEveryChunkAKeyFrame);
    const std::string n = own + ".every-key.avi";
    std::ofstream(n, std::ios::binary)
        .write(reinterpret_cast<const char*>(rewritten.data()), std::streamsize(rewritten.size()));
    return n;
  }();
  const std::string& clip = state.range(0) ? everyKey : own;
  if (clip.empty()) return state.SkipWithError("the ffmpeg tool could not make the clip");
  TRVBitmap bitmap;
  TRastovaIO io(&bitmap);
  for (auto _ : state) {
    io.OpenAVIFile(clip);
    for (int32_t frame = 0; frame < 90; ++frame) io.LoadAVIFrame(frame);
    io.CloseAVIFile();
    if (io.Aborting) return state.SkipWithError("a frame did not load");
  }
}
BENCHMARK(BM_FramesInOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
