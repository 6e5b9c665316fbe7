// Compressed AVI frames: files made by the ffmpeg tool from frames of one known colour each
// (MJPEG, MPEG-4 part 2 and H.264 with B-frames and key frames every 4 frames, PNG, raw YUV and
// raw BGR, and MPEG-4 part 2 with packed B-frames), read by number in and out of order, with
// dropped frames, an audio stream before the video, through LoadFromFile, and damaged; and files
// of moving pictures in open and closed GOPs, each frame asked for first and stepping back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AviTools.h"
#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/video/RVAvi.h"
#include "rastova/io/video/RVAviDecoder.h"

namespace rv {
namespace {

using iotest::AviFrameEntries;
using iotest::TAviIndex;
using iotest::TempDir;
using iotest::WithAviIndex;

// Frame i is all kColours[i] (0xRRGGBB).
constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                 0xFF00FF, 0xFFFFFF, 0x000000, 0x808080, 0xFF8000};
constexpr int32_t kFrames = 10;
// Every frame asked for once more, in an order that goes back and skips ahead across key frames.
constexpr int32_t kScrambled[] = {9, 3, 4, 0, 7, 5, 1, 8, 2, 6};

bool HaveFfmpeg() { return std::filesystem::exists("/usr/bin/ffmpeg"); }

struct Clip {
  const char* file;
  const char* what;
  // The ffmpeg tool's options for the file (after "-map 0:v" or maps of their own).
  const char* options;
  int32_t width, height;
  // Largest difference of a channel from the frame's colour: the codecs keep flat colours
  // nearly as they are; YUV 4:2:0 rounds each conversion, the lossy codecs quantise a little.
  int tolerance;
  // A clip whose file is rewritten into this one by the options, its frames copied as they are
  // (the options name a bitstream filter); none: the file is encoded from the inputs.
  const Clip* from = nullptr;
  // A clip of `frames` frames, made by a run of the tool of its own: from the tool's filter
  // source `source`, or without one from that many of the moving pictures. 0: from the inputs.
  int32_t frames = 0;
  const char* source = nullptr;
};

constexpr const char* kH264WithBFrames =
    "-c:v libx264 -preset veryfast -crf 10 -bf 2 -g 4 -x264-params scenecut=0:b-adapt=0 -pix_fmt yuv420p";

// Each codec's file. Widths of a multiple of 16 pixels are converted straight into the bitmap's
// rows, others through rows of the decoder's own; both are here.
const Clip kCodecs[] = {
    {"mjpeg.avi", "MJPEG", "-c:v mjpeg -q:v 2", 40, 24, 6},
    {"mpeg4.avi", "MPEG-4 part 2, B-frames", "-c:v mpeg4 -q:v 2 -bf 2 -g 4 -sc_threshold 1000000000", 64, 32,
     6},
    {"h264.avi", "H.264, B-frames", kH264WithBFrames, 48, 16, 6},
    {"h264-444.avi", "H.264, full range", "-c:v libx264 -preset veryfast -qp 0 -pix_fmt yuvj444p", 40, 24, 2},
    {"png.avi", "PNG", "-c:v png", 21, 7, 0},
    {"yuv.avi", "raw YUV 4:2:0", "-c:v rawvideo -pix_fmt yuv420p", 40, 24, 4},
    {"bgr.avi", "raw BGR", "-c:v rawvideo -pix_fmt bgr24", 21, 7, 0},
};
// Frames 2, 3 and 9 dropped; and a video stream after an audio stream.
const Clip kDropped = {"dropped.avi",
                       "",
                       "-c:v mjpeg -q:v 2 -vf \"select='not(between(n,2,3)+eq(n,9))'\" -fps_mode passthrough",
                       32,
                       16,
                       6};
const Clip kAfterAudio = {
    "after-audio.avi",
    "",
    "-map 1:a -map 0:v -c:a pcm_s16le -shortest -c:v libx264 -preset veryfast -crf 10 -g 3 -pix_fmt yuv420p",
    32,
    16,
    6};
// MPEG-4 part 2 as xvid stores B-frames: each packed into the chunk of the frame before it, with
// empty chunks behind the first frame for the encoder's delay (and the last frames lost to it).
const Clip kPackedBFrames = {"xvid.avi", "", "-c:v libxvid -bf 2 -g 4", 64, 32, 6};

// Pictures that move (kMovingFrames of them, input 2 of the tool): frames stored after a key frame
// but shown before it refer to the pictures before the key frame (open GOPs), or only to those
// after it (closed GOPs). The tolerance is that of the frames read in order against the ffmpeg
// tool's own decoding of the file.
constexpr int32_t kMovingFrames = 40;
constexpr int32_t kMovingWidth = 64, kMovingHeight = 48;
const Clip kGops[] = {
    {"xvid-unpacked.avi", "MPEG-4 part 2 (xvid), B-frames unpacked", "-bsf:v mpeg4_unpack_bframes",
     kMovingWidth, kMovingHeight, 8, &kGops[5]},
    {"h264-open.avi", "H.264, open GOPs",
     "-map 2:v -c:v libx264 -preset veryfast -bf 3 -g 12 -x264-params open-gop=1 -pix_fmt yuv420p",
     kMovingWidth, kMovingHeight, 8},
    {"h264-closed.avi", "H.264, closed GOPs",
     "-map 2:v -c:v libx264 -preset veryfast -bf 3 -g 12 -pix_fmt yuv420p", kMovingWidth, kMovingHeight, 8},
    {"mpeg4-open.avi", "MPEG-4 part 2, open GOPs", "-map 2:v -c:v mpeg4 -bf 2 -g 12", kMovingWidth,
     kMovingHeight, 8},
    {"mpeg4-closed.avi", "MPEG-4 part 2, closed GOPs",
     "-map 2:v -c:v mpeg4 -bf 2 -g 12 -flags +cgop -sc_threshold 1000000000", kMovingWidth, kMovingHeight, 8},
    {"xvid-packed.avi", "MPEG-4 part 2 (xvid), B-frames packed", "-map 2:v -c:v libxvid -bf 2 -g 12",
     kMovingWidth, kMovingHeight, 8},
};

// Files of more frames, whose index the tests also rewrite. x264's intra refresh codes no key
// picture after the first: at each recovery point (which the index calls a key frame) a column of
// intra blocks starts to sweep the picture, one every kRefreshPeriod frames (the -g option).
constexpr int32_t kRefreshPeriod = 16;
const Clip kIntraRefresh = {
    "intra-refresh.avi",
    "H.264, intra refresh",
    "-c:v libx264 -preset veryfast -g 16 -x264-params intra-refresh=1 -pix_fmt yuv420p",
    64,
    48,
    10,
    nullptr,
    64,
    "testsrc2=s=64x48:r=25"};
const Clip kLongGops[] = {
    {"h264-open-90.avi", "H.264, open GOPs",
     "-c:v libx264 -preset veryfast -bf 3 -g 12 -x264-params open-gop=1 -pix_fmt yuv420p", kMovingWidth,
     kMovingHeight, 8, nullptr, 90},
    {"h264-no-b.avi", "H.264 without B-frames", "-c:v libx264 -preset veryfast -bf 0 -g 30 -pix_fmt yuv420p",
     kMovingWidth, kMovingHeight, 8, nullptr, 90},
    {"mpeg4-no-b.avi", "MPEG-4 part 2 without B-frames", "-c:v mpeg4 -bf 0 -g 30", kMovingWidth,
     kMovingHeight, 8, nullptr, 90},
};

// H.264 with B-frames, MPEG-4 part 2 with B-frames and ZMBV (8-bit palettes, a key picture every
// 6 frames), of 40 frames of the tool's test source, whose damaged pictures their decoders tell of.
const Clip kTold[] = {
    {"h264-told.avi", "H.264, B-frames", "-c:v libx264 -preset veryfast -bf 3 -g 12 -pix_fmt yuv420p", 64, 48,
     8, nullptr, kMovingFrames, "testsrc2=s=64x48:r=25"},
    {"mpeg4-told.avi", "MPEG-4 part 2, B-frames", "-c:v mpeg4 -bf 2 -g 12", 64, 48, 8, nullptr, kMovingFrames,
     "testsrc2=s=64x48:r=25"},
    {"zmbv-told.avi", "ZMBV, 8-bit palette", "-c:v zmbv -pix_fmt pal8 -keyint_min 6", 64, 48, 0, nullptr,
     kMovingFrames, "testsrc2=s=64x48:r=25"},
};

// MJPEG of the moving pictures.
const Clip kMovingMjpeg = {"mjpeg-moving.avi", "MJPEG",       "-map 2:v -c:v mjpeg -q:v 2",
                           kMovingWidth,       kMovingHeight, 6};

// MPEG-4 part 2 of open GOPs with MP3 audio chunks between the frames (made with kGops).
const Clip kWithMp3 = {"mpeg4-mp3.avi",
                       "MPEG-4 part 2 with MP3 audio",
                       "-map 2:v -map 1:a -c:v mpeg4 -bf 2 -g 12 -c:a libmp3lame -shortest",
                       kMovingWidth,
                       kMovingHeight,
                       8};

// Files of many frames and short GOPs, for what a frame asked for first costs: xvid's B-frames
// unpacked, 2,000 frames; H.264 with intra refresh every 10 frames and B-frames; MPEG-4 part 2
// of open GOPs.
const Clip kXvidLong = {"xvid-2000.avi",
                        "xvid, B-frames packed",
                        "-c:v libxvid -bf 2 -g 12",
                        kMovingWidth,
                        kMovingHeight,
                        8,
                        nullptr,
                        2000};
const Clip kXvidLongUnpacked = {"xvid-2000-unpacked.avi",
                                "xvid, 2,000 frames, B-frames unpacked",
                                "-bsf:v mpeg4_unpack_bframes",
                                kMovingWidth,
                                kMovingHeight,
                                8,
                                &kXvidLong,
                                2000};
const Clip kIntraRefreshBFrames = {
    "intra-refresh-b.avi",
    "H.264, intra refresh every 10 frames, B-frames",
    "-c:v libx264 -preset veryfast -g 10 -bf 2 -x264-params intra-refresh=1 -pix_fmt yuv420p",
    64,
    48,
    10,
    nullptr,
    120,
    "testsrc2=s=64x48:r=25"};

const Clip kMpeg4Long = {"mpeg4-open-90.avi",
                         "MPEG-4 part 2, open GOPs",
                         "-c:v mpeg4 -bf 2 -g 12",
                         kMovingWidth,
                         kMovingHeight,
                         8,
                         nullptr,
                         90};

struct TIndexCase;

// The files of the tests, made by the ffmpeg tool from the colour frames or the moving pictures
// at 25 frames a second (and a silent audio source): each test asks for those it reads, and one
// run of the tool makes the ones not made yet, one more run each those rewritten from another
// file (the test program runs once per test).
class AviDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(HaveFfmpeg()) << "the ffmpeg tool is not installed"
                              << " (scripts/install-deps.sh installs them)";
  }
  static bool Make(const std::vector<const Clip*>& clips) {
    const int32_t w = 64, h = 32;
    if (!std::filesystem::exists(dir_->File("frames.rgb"))) {
      std::vector<uint8_t> raw;
      for (uint32_t c : kColours)
        for (int32_t i = 0; i < w * h; ++i)
          raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      iotest::WriteFileBytes(dir_->File("frames.rgb"), raw);
    }
    std::string command = "/usr/bin/ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 64x32 -r 25 -i " +
                          dir_->File("frames.rgb") + " -f lavfi -i anullsrc=r=8000:cl=mono " +
                          MovingInput(kMovingFrames);
    bool missing = false;
    std::vector<std::string> rewrites;
    // The clips of their own runs, one run an input.
    std::map<std::string, std::string> ownRuns;
    for (const Clip* c : clips) {
      if (std::filesystem::exists(File(*c))) continue;
      const std::string options = c->options;
      if (c->from) {
        rewrites.push_back("/usr/bin/ffmpeg -v error -y -i " + File(*c->from) + " -map 0:v -c copy " +
                           options + " " + File(*c));
        continue;
      }
      if (c->frames > 0) {
        const std::string input =
            c->source ? std::string("-f lavfi -i ") + c->source : MovingInput(c->frames);
        ownRuns[input] += " -frames:v " + std::to_string(c->frames) + " " + options + " -s " +
                          std::to_string(c->width) + "x" + std::to_string(c->height) + " " + File(*c);
        continue;
      }
      missing = true;
      command += (options.find("-map") == std::string::npos ? " -map 0:v " : " ") + options + " -s " +
                 std::to_string(c->width) + "x" + std::to_string(c->height) + " " + File(*c);
    }
    if (missing) rewrites.insert(rewrites.begin(), command);
    for (const auto& [input, outputs] : ownRuns)
      rewrites.insert(rewrites.begin(), "/usr/bin/ffmpeg -v error -y " + input + outputs);
    for (const std::string& r : rewrites)
      if (std::system((r + " >/dev/null 2>&1").c_str()) != 0) return false;
    return true;
  }
  static std::string File(const Clip& c) { return dir_->File(c.file); }
  // The tool's input of `frames` moving pictures: a background of stripes and steps drifting one
  // way and a bright block crossing it, written the first time it is asked for.
  static std::string MovingInput(int32_t frames) {
    const std::string name = dir_->File("moving-" + std::to_string(frames) + ".rgb");
    if (!std::filesystem::exists(name)) {
      std::vector<uint8_t> raw;
      for (int32_t f = 0; f < frames; ++f)
        for (int32_t y = 0; y < kMovingHeight; ++y)
          for (int32_t x = 0; x < kMovingWidth; ++x) {
            const bool block = x >= f * 2 && x < f * 2 + 14 && y >= 10 && y < 28;
            raw.insert(raw.end(), {uint8_t(block ? 250 : x * 7 + y * 3 + f * 5),
                                   uint8_t(block ? 240 - f * 4 : ((x + f) / 6 % 2) * 120 + y * 2),
                                   uint8_t(block ? 20 : (x ^ y) * 4 + f * 9)});
          }
      iotest::WriteFileBytes(name, raw);
    }
    return "-f rawvideo -pix_fmt rgb24 -s " + std::to_string(kMovingWidth) + "x" +
           std::to_string(kMovingHeight) + " -r 25 -i " + name;
  }
  // The pictures the ffmpeg tool decodes from each clip's file (in one run), in the order they
  // show, as rows of RGB; nothing when the tool fails.
  static std::vector<std::vector<uint8_t>> DecodedByTool(const std::vector<const Clip*>& clips) {
    std::string command = "/usr/bin/ffmpeg -v error -y";
    for (const Clip* c : clips) command += " -i " + File(*c);
    for (size_t i = 0; i < clips.size(); ++i)
      command += " -map " + std::to_string(i) + ":v -f rawvideo -pix_fmt rgb24 " + File(*clips[i]) + ".rgb";
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return {};
    std::vector<std::vector<uint8_t>> decoded;
    for (const Clip* c : clips) decoded.push_back(iotest::ReadFileBytes(File(*c) + ".rgb"));
    return decoded;
  }
  static void ExpectFramesWhateverTheIndexSays(const std::vector<TIndexCase>& cases);
  static TempDir* dir_;
};
TempDir* AviDecode::dir_ = nullptr;

// How many pixels of the bitmap stray more than `tolerance` from the colour in any channel.
int StrayPixels(TRVBitmap& b, uint32_t colour, int tolerance) {
  int stray = 0;
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    for (int32_t x = 0; x < b.GetWidth(); ++x) {
      const TRGB p = b.GetPixels(x, y);
      if (std::abs(p.r - int(colour >> 16)) > tolerance ||
          std::abs(p.g - int((colour >> 8) & 255)) > tolerance ||
          std::abs(p.b - int(colour & 255)) > tolerance)
        ++stray;
    }
  return stray;
}

// How many pixels of `rgb` (rows of RGB, `bytes` long) stray more than `tolerance` in any
// channel from `reference`.
int StrayPixels(const uint8_t* rgb, const uint8_t* reference, size_t bytes, int tolerance) {
  int stray = 0;
  for (size_t i = 0; i < bytes; i += 3)
    for (size_t k = i; k < i + 3; ++k)
      if (std::abs(rgb[k] - reference[k]) > tolerance) {
        ++stray;
        break;
      }
  return stray;
}

// The pixels of a 24-bit bitmap as rows of RGB.
std::vector<uint8_t> RgbRows(TRVBitmap& b) {
  const size_t rowBytes = size_t(b.GetWidth()) * 3;
  std::vector<uint8_t> rgb(rowBytes * size_t(b.GetHeight()));
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* bgr = b.GetScanLine(y);
    uint8_t* row = rgb.data() + rowBytes * size_t(y);
    for (size_t i = 0; i < rowBytes; i += 3) {
      row[i] = bgr[i + 2];
      row[i + 1] = bgr[i + 1];
      row[i + 2] = bgr[i];
    }
  }
  return rgb;
}

// The frames `from` to `to`, counting up or down.
std::vector<int32_t> Frames(int32_t from, int32_t to) {
  std::vector<int32_t> frames;
  for (int32_t f = from;; f += from < to ? 1 : -1) {
    frames.push_back(f);
    if (f == to) return frames;
  }
}

// The frames of an AVI file read one after the other in the order given, right after the file
// is opened, as rows of RGB (none for a frame that fails); nothing when it is not opened.
// Decoded frames come as 24 bits, uncompressed ones of 8 bits and less too.
std::vector<std::vector<uint8_t>> FramesRead(const std::string& file, const std::vector<int32_t>& order) {
  TRVAviFile avi;
  if (!avi.Open(file)) return {};
  std::vector<std::vector<uint8_t>> frames;
  for (int32_t f : order) {
    TRVBitmap bitmap;
    const bool read = avi.GetFrame(f, bitmap) != 0 && bitmap.GetPixelFormat() == rv24RGB;
    frames.push_back(read ? RgbRows(bitmap) : std::vector<uint8_t>{});
  }
  return frames;
}

void ExpectFrame(TRastovaIO& io, int32_t w, int32_t h, uint32_t colour, int tolerance,
                 const std::string& what) {
  ASSERT_FALSE(io.Aborting) << what;
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  ASSERT_EQ(b.GetPixelFormat(), rv24RGB) << what;
  ASSERT_EQ(b.GetWidth(), w) << what;
  ASSERT_EQ(b.GetHeight(), h) << what;
  EXPECT_EQ(StrayPixels(b, colour, tolerance), 0) << what;
}

// The offsets of the video stream's frame chunks ("00dc" or "01dc") in the movie list.
std::vector<size_t> FrameChunks(const std::vector<uint8_t>& avi, const char* id) {
  std::vector<size_t> at;
  const auto le32 = [&](size_t p) {
    return uint32_t(avi[p]) | uint32_t(avi[p + 1]) << 8 | uint32_t(avi[p + 2]) << 16 |
           uint32_t(avi[p + 3]) << 24;
  };
  const std::string bytes(avi.begin(), avi.end());
  size_t p = bytes.find("movi");
  if (p == std::string::npos) return at;
  for (p += 4; p + 8 <= avi.size();) {
    if (std::memcmp(&avi[p], "idx1", 4) == 0) break;
    if (std::memcmp(&avi[p], id, 4) == 0) at.push_back(p);
    p += 8 + le32(p + 4) + (le32(p + 4) & 1);
  }
  return at;
}

// A copy of the file, named `name`, with its index rewritten.
std::string WithIndex(const std::string& file, const std::string& name, TAviIndex how) {
  iotest::WriteFileBytes(name, WithAviIndex(iotest::ReadFileBytes(file), how));
  return name;
}

TEST_F(AviDecode, EveryFrameOfEachCodecByNumber) {
  ASSERT_TRUE(
      Make({&kCodecs[0], &kCodecs[1], &kCodecs[2], &kCodecs[3], &kCodecs[4], &kCodecs[5], &kCodecs[6]}));
  for (const Clip& c : kCodecs) {
    SCOPED_TRACE(c.what);
    TRastovaIO io;
    ASSERT_EQ(io.OpenAVIFile(File(c)), kFrames);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.AVI_FrameDelayTime, 40);
    for (int32_t f = 0; f < kFrames; ++f) {
      io.LoadAVIFrame(f);
      ExpectFrame(io, c.width, c.height, kColours[f], c.tolerance, "in order, frame " + std::to_string(f));
      EXPECT_EQ(io.Params.BitsPerSample, 8);
      EXPECT_EQ(io.Params.SamplesPerPixel, 3);
    }
    for (int32_t f : kScrambled) {
      io.LoadAVIFrame(f);
      ExpectFrame(io, c.width, c.height, kColours[f], c.tolerance,
                  "out of order, frame " + std::to_string(f));
    }
    // A frame asked for twice, and the frame count, which fails and leaves the picture.
    io.LoadAVIFrame(6);
    io.LoadAVIFrame(6);
    ExpectFrame(io, c.width, c.height, kColours[6], c.tolerance, "again");
    io.LoadAVIFrame(kFrames);
    EXPECT_TRUE(io.Aborting);
    io.Aborting = false;
    ExpectFrame(io, c.width, c.height, kColours[6], c.tolerance, "past the end");
  }
}

// A frame whose picture cannot be had (image memory blocks refused above a few bytes) fails and
// leaves the caller's picture as it was, whichever decoder made the frame; given the memory, the
// same frame loads.
TEST_F(AviDecode, AFrameWhosePictureCannotBeHadLeavesThePictureAsItWas) {
  ASSERT_TRUE(
      Make({&kCodecs[0], &kCodecs[1], &kCodecs[2], &kCodecs[3], &kCodecs[4], &kCodecs[5], &kCodecs[6]}));
  const auto bytes = [](TRVBitmap& b) {
    std::vector<uint8_t> all{uint8_t(b.GetWidth()), uint8_t(b.GetHeight()), uint8_t(b.GetPixelFormat())};
    for (int32_t y = 0; y < b.GetHeight(); ++y)
      all.insert(all.end(), b.GetScanLine(y), b.GetScanLine(y) + (b.GetWidth() * b.GetBitCount() + 7) / 8);
    return all;
  };
  for (const Clip& c : kCodecs) {
    SCOPED_TRACE(c.what);
    TRastovaIO io;
    ASSERT_EQ(io.OpenAVIFile(File(c)), kFrames);
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    b.Allocate(3, 2, rv24RGB);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) *b.GetPPixels_rv24RGB(x, y) = TRGB{uint8_t(50 + x), uint8_t(90 + y), 7};
    const std::vector<uint8_t> before = bytes(b);
    rv::testing::MaxBlockSize = 64;
    AllowFileFallback = AllowMemoryChunks = false;
    io.LoadAVIFrame(1);
    rv::testing::MaxBlockSize = -1;
    AllowFileFallback = AllowMemoryChunks = true;
    EXPECT_TRUE(io.Aborting) << "a frame whose picture could not be had loaded";
    EXPECT_TRUE(bytes(b) == before) << "a frame that failed changed the caller's picture";
    io.Aborting = false;
    io.LoadAVIFrame(1);
    ExpectFrame(io, c.width, c.height, kColours[1], c.tolerance, "given the memory");
  }
}

// A dropped frame is an empty chunk: it shows the frame before it. In the second file an audio
// stream comes first, so that the video is stream 1 and its chunks are "01dc"; the third has
// lost its index, so that the chunks and the key frames are found by reading the movie list.
TEST_F(AviDecode, DroppedFramesAnAudioStreamFirstAndNoIndex) {
  ASSERT_TRUE(Make({&kDropped, &kAfterAudio, &kCodecs[2]}));
  TRastovaIO io;
  ASSERT_EQ(io.OpenAVIFile(File(kDropped)), kFrames - 1);  // no chunk follows the last one dropped
  const int32_t shown[] = {0, 1, 1, 1, 4, 5, 6, 7, 8};
  for (int32_t f : {0, 1, 2, 3, 4, 5, 6, 7, 8, 3, 2, 8, 4}) {
    io.LoadAVIFrame(f);
    ExpectFrame(io, 32, 16, kColours[shown[f]], kDropped.tolerance, "dropped, frame " + std::to_string(f));
  }

  ASSERT_EQ(FrameChunks(iotest::ReadFileBytes(File(kAfterAudio)), "01dc").size(), size_t(kFrames));
  TRastovaIO second;
  ASSERT_EQ(second.OpenAVIFile(File(kAfterAudio)), kFrames);
  for (int32_t f : kScrambled) {
    second.LoadAVIFrame(f);
    ExpectFrame(second, 32, 16, kColours[f], kAfterAudio.tolerance,
                "after audio, frame " + std::to_string(f));
  }

  const Clip& c = kCodecs[2];
  TempDir dir;
  TRastovaIO third;
  ASSERT_EQ(third.OpenAVIFile(WithIndex(File(c), dir.File("no-index.avi"), TAviIndex::kNone)), kFrames);
  for (int32_t f : kScrambled) {
    third.LoadAVIFrame(f);
    ExpectFrame(third, c.width, c.height, kColours[f], c.tolerance, "no index, frame " + std::to_string(f));
  }
}

// The frames of the file are the pictures the ffmpeg tool decodes from it, in their order; the
// frames the encoder never stored (its delay ate the last ones) show the last picture, and read in
// order they decode nothing more (before, each of them decoded the last GOP again).
TEST_F(AviDecode, PackedBFramesAfterEmptyDelayChunks) {
  ASSERT_TRUE(Make({&kPackedBFrames}));
  const Clip& c = kPackedBFrames;
  const std::vector<uint8_t> b = iotest::ReadFileBytes(File(c));
  std::vector<size_t> chunks = FrameChunks(b, "00dc");
  ASSERT_EQ(chunks.size(), size_t(kFrames));
  ASSERT_EQ(b[chunks[1] + 4], 0) << "the file has no empty delay chunk";
  const std::vector<std::vector<uint8_t>> decoded = DecodedByTool({&c});
  ASSERT_EQ(decoded.size(), size_t(1));
  const std::vector<uint8_t>& reference = decoded[0];
  const size_t frameBytes = size_t(c.width) * size_t(c.height) * 3;
  const int32_t pictures = int32_t(reference.size() / frameBytes);
  ASSERT_GE(pictures, 2);
  auto expectPicture = [&](TRastovaIO& io, int32_t f) {
    ASSERT_FALSE(io.Aborting) << "frame " << f;
    TRVBitmap& bitmap = *io.GetAttachedRVBitmap();
    ASSERT_EQ(bitmap.GetWidth(), c.width);
    ASSERT_EQ(bitmap.GetHeight(), c.height);
    const uint8_t* r = reference.data() + size_t(std::min(f, pictures - 1)) * frameBytes;
    EXPECT_EQ(StrayPixels(RgbRows(bitmap).data(), r, frameBytes, c.tolerance), 0) << "frame " << f;
  };
  TRastovaIO io;
  ASSERT_EQ(io.OpenAVIFile(File(c)), kFrames);
  const int64_t before = counting::AviPacketsDecoded;
  for (int32_t f = 0; f < kFrames; ++f) {
    io.LoadAVIFrame(f);
    expectPicture(io, f);
  }
  EXPECT_LE(counting::AviPacketsDecoded - before, kFrames) << "packets decoded for the frames in order";
  for (int32_t f : kScrambled) {
    io.LoadAVIFrame(f);
    expectPicture(io, f);
  }
  // The first frame asked for lies beyond the first key frame.
  for (int32_t index : {6, 0}) {
    TRastovaIO byName;
    byName.Params.ImageIndex = index;
    byName.LoadFromFile(File(c));
    expectPicture(byName, index);
  }
}

// Scrubbing: each frame asked for first after the file is opened is the frame read in order, and
// so is each frame stepping back from the last, in files of open GOPs (pictures stored after a key
// frame that show before it refer to pictures before it) and of closed ones, and in some of them
// again with an index that calls every chunk a key frame. The frames read in order are the ffmpeg
// tool's pictures; frames after the last picture of a file whose encoder's delay ate its last
// pictures show that picture.
TEST_F(AviDecode, FramesAskedFirstAreThoseReadInOrder) {
  std::vector<const Clip*> clips;
  for (const Clip& c : kGops) clips.push_back(&c);
  ASSERT_TRUE(Make(clips));
  const std::vector<std::vector<uint8_t>> decoded = DecodedByTool(clips);
  ASSERT_EQ(decoded.size(), clips.size());
  TempDir dir;
  for (const Clip& c : kGops) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t>& reference = decoded[size_t(&c - kGops)];
    const size_t frameBytes = size_t(c.width) * size_t(c.height) * 3;
    const int32_t pictures = int32_t(reference.size() / frameBytes);
    ASSERT_GE(pictures, kMovingFrames - 4);
    const std::vector<std::vector<uint8_t>> frames = FramesRead(File(c), Frames(0, kMovingFrames - 1));
    ASSERT_EQ(frames.size(), size_t(kMovingFrames));
    for (int32_t f = 0; f < kMovingFrames; ++f) {
      const std::vector<uint8_t>& frame = frames[size_t(f)];
      ASSERT_EQ(frame.size(), frameBytes) << "frame " << f;
      const uint8_t* r = reference.data() + size_t(std::min(f, pictures - 1)) * frameBytes;
      EXPECT_EQ(StrayPixels(frame.data(), r, frame.size(), c.tolerance), 0) << "frame " << f;
    }
    std::vector<std::string> files = {File(c)};
    if (&c == &kGops[2] || &c == &kGops[3]) {
      files.push_back(
          WithIndex(File(c), dir.File(std::string("every-key-") + c.file), TAviIndex::kEveryChunkAKeyFrame));
      EXPECT_TRUE(FramesRead(files.back(), Frames(0, kMovingFrames - 1)) == frames)
          << "in order, every chunk a key frame";
    }
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      std::vector<int32_t> wrongFirst, wrongBack;
      const std::vector<std::vector<uint8_t>> back = FramesRead(file, Frames(kMovingFrames - 1, 0));
      for (int32_t f = 0; f < kMovingFrames; ++f) {
        if (FramesRead(file, {f}) != std::vector<std::vector<uint8_t>>{frames[size_t(f)]})
          wrongFirst.push_back(f);
        if (back[size_t(kMovingFrames - 1 - f)] != frames[size_t(f)]) wrongBack.push_back(f);
      }
      EXPECT_EQ(wrongFirst, std::vector<int32_t>{}) << "frames asked for first";
      EXPECT_EQ(wrongBack, std::vector<int32_t>{}) << "frames stepping back";
    }
  }
}

// The frames of a file that do not match the tool's pictures `reference`: read in order, asked for
// first (every `step`-th frame and the last, each right after the file is opened; only the last
// when `step` is 0), and `some` frames in a shuffled order and stepping back from the last after
// the first (in one open each); and the packets decoded for them.
struct TReading {
  std::vector<int32_t> wrongInOrder, wrongFirst, wrongShuffled, wrongBack;
  // The frames asked for first that cost more packets than decoding from the stream's start:
  // the frame's own and those of the pictures a decoder holds back for reordering (at most 16).
  std::vector<int32_t> costlyFirst;
  int64_t inOrder = 0;    // the packets of all frames read in order
  int64_t mostFirst = 0;  // those of the frame asked for first that took most
  int64_t lastFirst = 0;  // those of the last frame asked for first
};

TReading ReadAgainst(const std::string& file, const std::vector<uint8_t>& reference, const Clip& c,
                     int32_t step, int32_t some) {
  const size_t frameBytes = size_t(c.width) * size_t(c.height) * 3;
  // The frames after the last picture (the encoder's delay ate the last ones) show it.
  const size_t pictures = reference.size() / frameBytes;
  const auto wrong = [&](const std::vector<int32_t>& order, const std::vector<std::vector<uint8_t>>& read) {
    std::vector<int32_t> frames;
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t f = std::min(size_t(order[i]), std::max<size_t>(pictures, 1) - 1);
      if (i >= read.size() || read[i].size() != frameBytes || (f + 1) * frameBytes > reference.size() ||
          StrayPixels(read[i].data(), reference.data() + f * frameBytes, frameBytes, c.tolerance) != 0)
        frames.push_back(order[i]);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
  };
  TReading r;
  const std::vector<int32_t> inOrder = Frames(0, c.frames - 1);
  int64_t before = counting::AviPacketsDecoded;
  r.wrongInOrder = wrong(inOrder, FramesRead(file, inOrder));
  r.inOrder = counting::AviPacketsDecoded - before;
  for (int32_t f = step > 0 ? 0 : c.frames - 1; f < c.frames;
       f = f + step < c.frames || f == c.frames - 1 ? f + std::max(step, 1) : c.frames - 1) {
    before = counting::AviPacketsDecoded;
    if (!wrong({f}, FramesRead(file, {f})).empty()) r.wrongFirst.push_back(f);
    r.lastFirst = counting::AviPacketsDecoded - before;
    r.mostFirst = std::max(r.mostFirst, r.lastFirst);
    if (r.lastFirst > f + 1 + 16) r.costlyFirst.push_back(f);
  }
  if (some <= 0) return r;
  std::vector<int32_t> shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(73));
  shuffled.resize(size_t(std::min(some, c.frames)));
  r.wrongShuffled = wrong(shuffled, FramesRead(file, shuffled));
  std::vector<int32_t> back = Frames(c.frames - 1, std::max(c.frames - some, 0));
  back.insert(back.begin(), 0);
  r.wrongBack = wrong(back, FramesRead(file, back));
  return r;
}

// H.264 coded with intra refresh, its index calling the recovery points key frames: decoding
// starts at the recovery point before a frame (or the one before that when the frame comes before
// its recovery point's refresh is through), as it would at a key frame. The frames read in order,
// asked for first, shuffled and stepping back are the tool's pictures (in this file FFmpeg's
// decoder drops the picture of the recovery point at frame 30 when it starts there, and the
// refresh from it never comes through), in order each packet is decoded once, and a frame asked
// for first costs a refresh period and the refresh, the reorder delay and the pictures the
// decoder is given in front of a recovery point: less than two refresh periods and the lookahead.
// Before, pictures after a recovery point counted as guesses: the decoding went back to the first
// frame, and failed beyond some thousand frames.
TEST_F(AviDecode, IntraRefreshDecodesFromTheRecoveryPointBefore) {
  const Clip& c = kIntraRefresh;
  ASSERT_TRUE(Make({&c}));
  const std::vector<uint8_t> bytes = iotest::ReadFileBytes(File(c));
  int32_t keys = 0;
  for (size_t e : AviFrameEntries(bytes)) keys += (bytes[e + 4] & 0x10) != 0;
  ASSERT_GE(keys, c.frames / kRefreshPeriod) << "the index calls the recovery points key frames";
  const std::vector<std::vector<uint8_t>> decoded = DecodedByTool({&c});
  ASSERT_EQ(decoded.size(), size_t(1));
  ASSERT_EQ(decoded[0].size(), size_t(c.frames) * size_t(c.width) * size_t(c.height) * 3);
  // Every third frame asked for first stands at each place after a recovery point (the period is
  // no multiple of 3).
  const TReading r = ReadAgainst(File(c), decoded[0], c, 3, kRefreshPeriod * 2);
  EXPECT_EQ(r.wrongInOrder, std::vector<int32_t>{}) << "in order";
  EXPECT_EQ(r.wrongFirst, std::vector<int32_t>{}) << "asked for first";
  EXPECT_EQ(r.wrongShuffled, std::vector<int32_t>{}) << "shuffled";
  EXPECT_EQ(r.wrongBack, std::vector<int32_t>{}) << "stepping back";
  EXPECT_LE(r.inOrder, c.frames) << "packets decoded for the frames in order";
  EXPECT_LE(r.mostFirst, 2 * kRefreshPeriod + 64) << "packets decoded for a frame asked for first";
}

// How a file is read with its index rewritten: asked for first every `step`-th frame (only the
// last: 0), and `some` frames shuffled and stepping back.
struct TIndexCase {
  const Clip* clip;
  TAviIndex index;
  int32_t step, some;
};

// Files whose index calls every chunk a key frame, has none, or was cut after half its entries:
// every frame is the tool's picture, read in order, asked for first, shuffled and stepping back;
// the frames after a cut index are offered; in order each packet is decoded once, and without an
// index the last frame asked for first costs at most one pass through the file.
void AviDecode::ExpectFramesWhateverTheIndexSays(const std::vector<TIndexCase>& cases) {
  std::vector<const Clip*> clips;
  for (const TIndexCase& k : cases)
    if (std::find(clips.begin(), clips.end(), k.clip) == clips.end()) clips.push_back(k.clip);
  ASSERT_TRUE(Make(clips));
  const std::vector<std::vector<uint8_t>> decoded = DecodedByTool(clips);
  ASSERT_EQ(decoded.size(), clips.size());
  const char* const names[] = {"every chunk a key frame", "no index", "index cut in half"};
  TempDir dir;
  for (const TIndexCase& k : cases) {
    const Clip& c = *k.clip;
    const char* name = names[int(k.index)];
    SCOPED_TRACE(std::string(c.what) + ", " + name);
    const std::string file = WithIndex(File(c), dir.File(std::string(name) + " " + c.file), k.index);
    TRVAviFile avi;
    ASSERT_TRUE(avi.Open(file));
    EXPECT_EQ(avi.FrameCount(), c.frames) << "frames offered";
    const size_t at = size_t(std::find(clips.begin(), clips.end(), k.clip) - clips.begin());
    const TReading r = ReadAgainst(file, decoded[at], c, k.step, k.some);
    EXPECT_EQ(r.wrongInOrder, std::vector<int32_t>{}) << "in order";
    EXPECT_EQ(r.wrongFirst, std::vector<int32_t>{}) << "asked for first";
    EXPECT_EQ(r.wrongShuffled, std::vector<int32_t>{}) << "shuffled";
    EXPECT_EQ(r.wrongBack, std::vector<int32_t>{}) << "stepping back";
    EXPECT_LE(r.inOrder, c.frames) << "packets decoded for the frames in order";
    if (k.index == TAviIndex::kNone) {
      EXPECT_LE(r.lastFirst, c.frames) << "packets for the last frame asked first";
    }
  }
}

// The file of intra refresh with each index rewritten. Before, each frame read in order was
// decoded from the first frame with an index that calls every chunk a key frame or without one,
// the frames after a cut index were not offered, and the last frame without an index cost two
// passes through the file.
TEST_F(AviDecode, IntraRefreshWhateverTheIndexSays) {
  ExpectFramesWhateverTheIndexSays({{&kIntraRefresh, TAviIndex::kEveryChunkAKeyFrame, 7, 12},
                                    {&kIntraRefresh, TAviIndex::kNone, 7, 12},
                                    {&kIntraRefresh, TAviIndex::kCutInHalf, 7, 12}});
}

// H.264 of open GOPs, H.264 and MPEG-4 part 2 without B-frames, with an index that calls every
// chunk a key frame or without one. The last frames of open GOPs come out of the decoder only at
// the stream's end, and it leaves out some of them when it starts at the last key frame: they are
// asked for first, and stepping back from the last after the first frame. Before, each frame read
// in order decoded its GOP again (an index calling every chunk a key frame was believed, and
// looked past only after a try), and the last frames were numbered by their place at the stream's
// end, so that the last frame asked for after another showed the one before it.
TEST_F(AviDecode, FramesWhateverTheIndexSays) {
  ExpectFramesWhateverTheIndexSays({{&kLongGops[0], TAviIndex::kEveryChunkAKeyFrame, 7, 12},
                                    {&kLongGops[0], TAviIndex::kNone, 7, 12},
                                    {&kLongGops[0], TAviIndex::kCutInHalf, 0, 0},
                                    {&kLongGops[1], TAviIndex::kEveryChunkAKeyFrame, 0, 0},
                                    {&kLongGops[1], TAviIndex::kNone, 0, 0},
                                    {&kLongGops[2], TAviIndex::kEveryChunkAKeyFrame, 0, 0},
                                    {&kLongGops[2], TAviIndex::kNone, 0, 0}});
}

// Damaged pictures fail, read in order or asked for first, and every other frame is that of the
// file undamaged: one the decoder marks as damaged (a B-frame's chunk with its second half
// zeroed, which no other picture refers to), and those of the first GOP when its key frame's
// chunk is zeroed (the frames from the next key frame on still load).
TEST_F(AviDecode, DamagedPicturesFail) {
  const Clip& c = kGops[4];
  ASSERT_TRUE(Make({&c}));
  const std::vector<uint8_t> good = iotest::ReadFileBytes(File(c));
  const std::vector<size_t> chunks = FrameChunks(good, "00dc");
  ASSERT_EQ(chunks.size(), size_t(kMovingFrames));
  std::vector<int32_t> keys;
  const std::vector<size_t> entries = AviFrameEntries(good);
  for (size_t i = 0; i < entries.size(); ++i)
    if (good[entries[i] + 4] & 0x10) keys.push_back(int32_t(i));
  ASSERT_GE(keys.size(), size_t(2));
  ASSERT_EQ(keys[0], 0);
  const std::vector<std::vector<uint8_t>> goodFrames = FramesRead(File(c), Frames(0, kMovingFrames - 1));
  struct Case {
    const char* what;
    size_t chunk;
    bool whole;  // else the second half
    std::vector<int32_t> failing;
  } const cases[] = {
      // Stored I P B B P B B ..., shown I B B P B B P ...: chunk 5 is the B-frame shown fifth.
      {"a B-frame marked damaged", 5, false, {4}},
      {"the first key frame zeroed", 0, true, Frames(0, keys[1] - 1)},
  };
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> bytes = good;
    const size_t at = chunks[k.chunk] + 8, end = chunks[k.chunk + 1];
    std::fill(bytes.begin() + std::ptrdiff_t(k.whole ? at : (at + end) / 2),
              bytes.begin() + std::ptrdiff_t(end), 0);
    const std::string damaged = dir.File("damaged.avi");
    iotest::WriteFileBytes(damaged, bytes);
    const std::vector<std::vector<uint8_t>> read = FramesRead(damaged, Frames(0, kMovingFrames - 1));
    ASSERT_EQ(read.size(), size_t(kMovingFrames));
    std::vector<int32_t> failed, failedFirst;
    for (int32_t f = 0; f < kMovingFrames; ++f) {
      if (read[size_t(f)].empty()) failed.push_back(f);
      const std::vector<std::vector<uint8_t>> first = FramesRead(damaged, {f});
      if (first[0].empty()) failedFirst.push_back(f);
      EXPECT_TRUE(read[size_t(f)].empty() || read[size_t(f)] == goodFrames[size_t(f)])
          << "frame " << f << " is not that of the undamaged file";
      EXPECT_TRUE(first[0] == read[size_t(f)]) << "frame " << f << " asked for first";
    }
    EXPECT_EQ(failed, k.failing);
    EXPECT_EQ(failedFirst, k.failing);
  }
}

// The file's bytes with 8 bytes in the middle of the data of frame chunk `chunk` changed (all of
// them in a chunk of fewer; its id, size and index entry as they were).
std::vector<uint8_t> WithChunkDataChanged(std::vector<uint8_t> bytes, size_t chunk) {
  const size_t at = FrameChunks(bytes, "00dc")[chunk];
  const size_t size = size_t(bytes[at + 4]) | size_t(bytes[at + 5]) << 8 | size_t(bytes[at + 6]) << 16;
  const size_t count = std::min<size_t>(8, size), from = at + 8 + (size - count) / 2;
  for (size_t i = from; i < from + count; ++i) bytes[i] ^= 0x5A;
  return bytes;
}

// What the ffmpeg tool makes of a file: the time stamp and a digest of each picture it decodes,
// in the order they show, and what it says of them ("" when nothing).
struct ToolReading {
  std::vector<std::pair<int64_t, std::string>> pictures;
  std::string said;
};
ToolReading ToolReads(const TempDir& dir, const std::string& file) {
  const std::string out = dir.File("tool.md5"), said = dir.File("tool.txt");
  std::system(("/usr/bin/ffmpeg -v error -y -i " + file + " -map 0:v -pix_fmt rgb24 -f framemd5 " + out +
               " 2>" + said + " >/dev/null")
                  .c_str());
  ToolReading r;
  std::istringstream lines(iotest::ReadFileText(out));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, digest
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, ',');) fields.push_back(f.substr(f.find_first_not_of(' ')));
    if (fields.size() == 6) r.pictures.emplace_back(std::stoll(fields[2]), fields[5]);
  }
  r.said = iotest::ReadFileText(said);
  return r;
}

// 8 bytes changed in the middle of the data of a chunk (its id, size and index entry intact), the
// first, the sixth or the thirteenth, of H.264 files with B-frames in open and closed GOPs, an
// MPEG-4 part 2 file with B-frames and a ZMBV file of 8-bit palettes. Wherever ffmpeg tells of the
// damage, every frame whose picture it decodes otherwise than the whole file's fails, read in
// order, asked for first and stepping back; every frame that loads is the whole file's; and the
// frames from the next key frame on load. Before, only the picture the decoder marked as damaged
// failed: the pictures predicted from it loaded as success (from the first chunk of the H.264
// files: frames 1 to 11, some 120 levels off).
TEST_F(AviDecode, FramesRestingOnABrokenPictureFail) {
  const Clip* const clips[] = {&kTold[0], &kTold[1], &kTold[2], &kGops[3]};
  ASSERT_TRUE(Make({std::begin(clips), std::end(clips)}));
  TempDir dir;
  int told = 0;
  for (const Clip* clip : clips) {
    SCOPED_TRACE(clip->what);
    const std::vector<uint8_t> good = iotest::ReadFileBytes(File(*clip));
    const std::vector<std::vector<uint8_t>> whole = FramesRead(File(*clip), Frames(0, kMovingFrames - 1));
    const ToolReading reference = ToolReads(dir, File(*clip));
    ASSERT_EQ(reference.pictures.size(), size_t(kMovingFrames));
    std::vector<int32_t> keys;
    const std::vector<size_t> entries = AviFrameEntries(good);
    for (size_t i = 0; i < entries.size(); ++i)
      if (good[entries[i] + 4] & 0x10) keys.push_back(int32_t(i));
    for (const size_t chunk : {size_t(0), size_t(5), size_t(12)}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      const std::string file = dir.File("damaged.avi");
      iotest::WriteFileBytes(file, WithChunkDataChanged(good, chunk));
      const ToolReading theirs = ToolReads(dir, file);
      // Damage no decoder tells of cannot be told.
      if (theirs.said.empty()) continue;
      ++told;
      // The frames the tool shows otherwise: each picture against the whole file's, in turn, or,
      // where it leaves pictures out, by their time stamps (which it may number from 1, its
      // decoder's delay, differently in the two files when none is left out).
      std::vector<int32_t> shownOtherwise;
      for (int32_t f = 0; f < kMovingFrames; ++f) {
        const auto& whole = reference.pictures[size_t(f)];
        const auto stamp = [&](const auto& p) { return p.first == whole.first; };
        const auto picture = theirs.pictures.size() == reference.pictures.size()
                                 ? theirs.pictures.begin() + f
                                 : std::find_if(theirs.pictures.begin(), theirs.pictures.end(), stamp);
        if (picture == theirs.pictures.end() || picture->second != whole.second) shownOtherwise.push_back(f);
      }
      const std::vector<std::vector<uint8_t>> inOrder = FramesRead(file, Frames(0, kMovingFrames - 1)),
                                              back = FramesRead(file, Frames(kMovingFrames - 1, 0));
      const int32_t nextKey = *std::upper_bound(keys.begin(), keys.end(), int32_t(chunk));
      std::vector<int32_t> loadedOtherwise, failedFar;
      for (int32_t f = 0; f < kMovingFrames; ++f) {
        // Asked for first: the frames up to a little past the next key frame.
        const std::vector<uint8_t> first = f <= nextKey + 6 ? FramesRead(file, {f})[0] : inOrder[size_t(f)];
        const bool expectFail = std::count(shownOtherwise.begin(), shownOtherwise.end(), f) > 0;
        for (const std::vector<uint8_t>* read :
             {&inOrder[size_t(f)], &first, &back[size_t(kMovingFrames - 1 - f)]}) {
          if (!read->empty() && (expectFail || *read != whole[size_t(f)])) loadedOtherwise.push_back(f);
          if (read->empty() && f >= nextKey + 4) failedFar.push_back(f);
        }
      }
      EXPECT_EQ(loadedOtherwise, std::vector<int32_t>{})
          << "frames loaded (in order, first, stepping back) that ffmpeg shows damaged or that are not the "
             "whole "
             "file's; ffmpeg shows damaged: "
          << ::testing::PrintToString(shownOtherwise) << "; ffmpeg said: " << theirs.said;
      EXPECT_EQ(failedFar, std::vector<int32_t>{}) << "frames from the next key frame (" << nextKey << ") on";
    }
  }
  EXPECT_GE(told, 8) << "damaged files ffmpeg tells of";
}

// MJPEG chunks whose picture's data end inside the chunk: its size halved in its header and in
// the index (the rest of it left as a JUNK chunk), or its second half zeroed. ffmpeg tells of an
// overread; the frame fails, and the frames around it load as the whole file's. Before, the frame
// loaded as success, the rows past the data's end made up.
TEST_F(AviDecode, MjpegPicturesCutInsideTheirChunkFail) {
  const Clip& c = kMovingMjpeg;
  ASSERT_TRUE(Make({&c}));
  const std::vector<uint8_t> good = iotest::ReadFileBytes(File(c));
  const std::vector<size_t> chunks = FrameChunks(good, "00dc"), entries = AviFrameEntries(good);
  constexpr int32_t kFrames = kMovingFrames;
  ASSERT_EQ(chunks.size(), size_t(kFrames));
  ASSERT_EQ(entries.size(), size_t(kFrames));
  const std::vector<std::vector<uint8_t>> whole = FramesRead(File(c), Frames(0, kFrames - 1));
  TempDir dir;
  for (const size_t chunk : {size_t(3), size_t(7)}) {
    for (const bool halved : {true, false}) {
      SCOPED_TRACE((halved ? "halved, chunk " : "second half zeroed, chunk ") + std::to_string(chunk));
      std::vector<uint8_t> bytes = good;
      const size_t at = chunks[chunk];
      const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8;
      const uint32_t half = size / 2, rest = size - half - (half & 1);
      ASSERT_GE(rest, 16u);
      if (halved) {
        for (int i = 0; i < 4; ++i)
          bytes[at + 4 + size_t(i)] = bytes[entries[chunk] + 12 + size_t(i)] = uint8_t(half >> (8 * i));
        const size_t junk = at + 8 + half + (half & 1);
        std::memcpy(&bytes[junk], "JUNK", 4);
        for (int i = 0; i < 4; ++i) bytes[junk + 4 + size_t(i)] = uint8_t((rest - 8) >> (8 * i));
      } else {
        std::fill(bytes.begin() + std::ptrdiff_t(at + 8 + half),
                  bytes.begin() + std::ptrdiff_t(at + 8 + size), 0);
      }
      const std::string file = dir.File("cut.avi");
      iotest::WriteFileBytes(file, bytes);
      EXPECT_NE(ToolReads(dir, file).said.find("overread"), std::string::npos) << "ffmpeg's word on it";
      const std::vector<std::vector<uint8_t>> read = FramesRead(file, Frames(0, kFrames - 1));
      for (int32_t f = 0; f < kFrames; ++f) {
        if (f == int32_t(chunk)) {
          EXPECT_TRUE(read[size_t(f)].empty()) << "frame " << f << " loaded";
        } else {
          EXPECT_TRUE(read[size_t(f)] == whole[size_t(f)]) << "frame " << f;
        }
      }
      TRastovaIO io;
      ASSERT_EQ(io.OpenAVIFile(file), kFrames);
      io.LoadAVIFrame(int32_t(chunk));
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(io.LoadVerdict.End, TRVLoadEnd::Damaged);
    }
  }
}

// A frame is whole only when its picture gives every row and column of the stream's frames: an
// MJPEG chunk whose frame header names fewer rows or columns decodes to a smaller picture, which
// leaves the rest of the frame without data, and the frame fails; the frames around it load.
// Before, frame 3 loaded as success, a picture of the smaller size.
TEST_F(AviDecode, APictureSmallerThanTheStreamsFramesFails) {
  const Clip& c = kCodecs[0];
  ASSERT_TRUE(Make({&c}));
  const std::vector<uint8_t> good = iotest::ReadFileBytes(File(c));
  const std::vector<size_t> chunks = FrameChunks(good, "00dc");
  ASSERT_EQ(chunks.size(), size_t(kFrames));
  // Frame 3's baseline frame header (FF C0, length, precision, height, width).
  size_t header = chunks[3] + 8;
  while (header + 9 < chunks[4] && !(good[header] == 0xFF && good[header + 1] == 0xC0)) ++header;
  ASSERT_LT(header + 9, chunks[4]);
  ASSERT_EQ(good[header + 5] << 8 | good[header + 6], c.height);
  ASSERT_EQ(good[header + 7] << 8 | good[header + 8], c.width);
  struct Case {
    const char* what;
    size_t at;  // the byte of the size made smaller
    uint8_t value;
  };
  TempDir dir;
  for (const Case& k : {Case{"8 rows", header + 6, 8}, Case{"16 columns", header + 8, 16}}) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> bytes = good;
    bytes[k.at] = k.value;
    const std::string name = dir.File("smaller.avi");
    iotest::WriteFileBytes(name, bytes);
    for (int32_t f : {2, 3, 4}) {
      TRastovaIO io;
      ASSERT_EQ(io.OpenAVIFile(name), kFrames);
      io.LoadAVIFrame(f);
      if (f == 3) {
        EXPECT_TRUE(io.Aborting) << "frame 3, of a picture smaller than the stream's frames";
      } else {
        ExpectFrame(io, c.width, c.height, kColours[f], c.tolerance, "frame " + std::to_string(f));
      }
    }
    TRVAviFile avi;
    ASSERT_TRUE(avi.Open(name));
    TRVBitmap bitmap;
    EXPECT_EQ(avi.GetFrame(3, bitmap), 0);
    EXPECT_TRUE(bitmap.IsEmpty());
  }
}

// A frame is the picture its decoder makes, and the stream's format must describe it: a format
// naming another size than the pictures (the headers and the data disagree) fails every frame as
// damaged, whether the pictures are larger or smaller than it says. Before, pictures larger than
// the format loaded as success, the headers' size taken for the frame's record and the picture's
// own delivered.
TEST_F(AviDecode, AFormatOfAnotherSizeThanItsPicturesIsDamage) {
  const Clip& c = kCodecs[0];
  ASSERT_TRUE(Make({&c}));
  const std::vector<uint8_t> good = iotest::ReadFileBytes(File(c));
  const std::string text(good.begin(), good.end());
  const size_t strf = text.find("strf");
  ASSERT_NE(strf, std::string::npos);
  struct Case {
    const char* what;
    size_t at;  // of the bitmap header's field
    int32_t value;
  };
  TempDir dir;
  for (const Case& k : {Case{"width halved", strf + 8 + 4, c.width / 2}, Case{"height halved", strf + 8 + 8, c.height / 2},
                        Case{"width doubled", strf + 8 + 4, c.width * 2},
                        Case{"height doubled", strf + 8 + 8, c.height * 2}}) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[k.at + size_t(i)] = uint8_t(uint32_t(k.value) >> (8 * i));
    const std::string name = dir.File("resized.avi");
    iotest::WriteFileBytes(name, bytes);
    for (int32_t f : {0, 3}) {
      TRastovaIO io;
      ASSERT_EQ(io.OpenAVIFile(name), kFrames);
      io.LoadAVIFrame(f);
      EXPECT_TRUE(io.Aborting) << "frame " << f << " loads as success, " << io.GetAttachedRVBitmap()->GetWidth()
                               << " x " << io.GetAttachedRVBitmap()->GetHeight();
      EXPECT_EQ(io.LoadVerdict.End, TRVLoadEnd::Damaged) << "frame " << f;
    }
  }
}

// The whole road: LoadFromFile takes frame Params.ImageIndex of a compressed file.
TEST_F(AviDecode, LoadFromFileTakesTheIndexedFrame) {
  ASSERT_TRUE(Make({&kCodecs[2]}));
  const Clip& c = kCodecs[2];
  TempDir dir;
  const std::string name = dir.File("clip.AVI");
  std::filesystem::copy_file(File(c), name);
  for (int32_t index : {0, 5, 9}) {
    TRastovaIO io;
    int finished = 0;
    io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
    io.Params.ImageIndex = index;
    io.LoadFromFile(name);
    ExpectFrame(io, c.width, c.height, kColours[index], c.tolerance, "index " + std::to_string(index));
    EXPECT_EQ(io.Params.FileType, ioAVI);
    EXPECT_EQ(io.Params.Width, c.width);
    EXPECT_EQ(io.Params.Height, c.height);
    EXPECT_EQ(io.Params.AVI_FrameCount, kFrames);
    EXPECT_EQ(finished, 1);
  }
}

// Damaged compressed files end in their outcome: a file that cannot be read is not opened, a
// damaged or cut frame sets Aborting and leaves the others readable, and no mutation crashes,
// hangs or asks for a block its file cannot justify.
TEST_F(AviDecode, DamagedFilesEndInTheirOutcome) {
  ASSERT_TRUE(Make({&kCodecs[0], &kCodecs[2]}));
  const Clip& mjpeg = kCodecs[0];
  const std::vector<uint8_t> good = iotest::ReadFileBytes(File(mjpeg));
  const std::vector<size_t> chunks = FrameChunks(good, "00dc");
  ASSERT_EQ(chunks.size(), size_t(kFrames));
  const std::string text(good.begin(), good.end());
  const size_t strf = text.find("strf");
  ASSERT_NE(strf, std::string::npos);
  auto patched = [&](size_t at, const std::vector<uint8_t>& with) {
    std::vector<uint8_t> b = good;
    std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
    return b;
  };
  std::vector<uint8_t> frame4Zeroed = good;
  std::fill(frame4Zeroed.begin() + std::ptrdiff_t(chunks[4] + 8),
            frame4Zeroed.begin() + std::ptrdiff_t(chunks[5] - 8), 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t count;  // -1: not opened
    std::vector<int32_t> failing;
  } cases[] = {
      {"a codec nobody knows", patched(strf + 8 + 16, {'Z', 'Z', 'Z', 'Z'}), -1, {}},
      {"40000 x 40000 frames", patched(strf + 8 + 4, {0x40, 0x9C, 0, 0, 0x40, 0x9C, 0, 0}), -1, {}},
      {"frame 4 zeroed", frame4Zeroed, kFrames, {4}},
      {"cut inside frame 6",
       std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(chunks[6] + 40)),
       7,
       {6}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    iotest::WriteFileBytes(dir.File("d.avi"), c.bytes);
    TRastovaIO io;
    const size_t largest = test_support::LargestAllocationDuring([&] { io.OpenAVIFile(dir.File("d.avi")); });
    EXPECT_LT(largest, size_t(8) << 20);
    EXPECT_EQ(io.Aborting.load(), c.count < 0);
    EXPECT_EQ(io.Params.AVI_FrameCount, std::max(c.count, 0));
    for (int32_t f = 0; f < c.count; ++f) {
      io.LoadAVIFrame(f);
      if (std::find(c.failing.begin(), c.failing.end(), f) != c.failing.end()) {
        EXPECT_TRUE(io.Aborting) << "frame " << f;
      } else {
        ExpectFrame(io, mjpeg.width, mjpeg.height, kColours[f], mjpeg.tolerance,
                    "frame " + std::to_string(f));
      }
    }
  }

  // Bytes changed at random in the headers or the movie data of an MJPEG and an H.264 file.
  std::mt19937 random(54);
  for (const Clip* clip : {&kCodecs[0], &kCodecs[2]}) {
    const std::vector<uint8_t> clean = iotest::ReadFileBytes(File(*clip));
    const size_t movie = FrameChunks(clean, "00dc").front();
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> b = clean;
      const size_t from = round % 3 == 0 ? 0 : movie;
      for (int k = 0; k < 6; ++k) b[from + random() % (b.size() - from)] = uint8_t(random());
      SCOPED_TRACE(std::string(clip->what) + ", round " + std::to_string(round));
      TRVBitmap bitmap;
      TRVAviFile avi;
      if (!avi.Open(std::make_unique<TRVMemStream>(b.data(), int64_t(b.size())))) continue;
      for (int32_t f : {0, 9, 3, 4, 5, 1}) {
        if (avi.GetFrame(f, bitmap) != 0) {
          EXPECT_GT(bitmap.GetWidth(), 0);
          EXPECT_EQ(bitmap.GetPixelFormat(), rv24RGB);
        }
      }
    }
  }
}

// A damaged chunk: one whose size field claims 1,000 bytes more than it holds, or 0x7ffffff0,
// with the index right; files without an index cut inside a chunk; and files without an index
// whose chunk claims 1,000 bytes more, each of the chunks 20 to 25 in turn in MPEG-4 part 2,
// H.264 and xvid files with B-frames (the walk through the movie list ends right after that
// chunk: no chunk header lies where its size says it ends). Every frame, read in order or asked
// for first, is the picture of the undamaged file read in order (the tool's, as the tests above
// show) or fails; the frame of the lying chunk fails, and those well before the damage and from
// the key frame after it load. Before, the demuxer read the lying chunk by its size, swallowing
// the next one, and every frame after the next key frame came out as the picture after it; in the
// cut files the B-frames before the cut showed the picture after them; without an index the
// lying chunk was decoded with the bytes after it, and the last frames offered showed pictures
// of frames after them (in 15 of the 24 files).
TEST_F(AviDecode, FramesAfterADamagedChunkAreTheirOwnOrFail) {
  const Clip* const clips[] = {&kLongGops[0], &kWithMp3, &kGops[0], &kGops[5], &kGops[1], &kGops[3]};
  std::vector<const Clip*> made(std::begin(clips), std::end(clips));
  made.push_back(kGops[0].from);
  ASSERT_TRUE(Make(made));
  struct Case {
    std::string what;
    const Clip* clip;
    int32_t chunk;
    int64_t size;  // the size field written; -1: the file cut in the middle of the chunk, its index gone
    bool index;    // whether the file keeps its index
  };
  std::vector<Case> cases = {
      {"H.264 open GOPs, 1,000 bytes more", &kLongGops[0], 36, 1000, true},
      {"H.264 open GOPs, 0x7ffffff0", &kLongGops[0], 36, 0x7ffffff0, true},
      {"MPEG-4 part 2 and MP3, 1,000 bytes more", &kWithMp3, 20, 1000, true},
      {"xvid B-frames unpacked, cut", &kGops[0], 25, -1, false},
      {"xvid B-frames packed, cut", &kGops[5], 25, -1, false},
  };
  for (const Clip* clip : {&kGops[3], &kGops[1], &kGops[5], &kGops[0]})
    for (int32_t chunk = 20; chunk <= 25; ++chunk)
      cases.push_back(
          Case{std::string(clip->what) + ", no index, chunk " + std::to_string(chunk) + " 1,000 bytes more",
               clip, chunk, 1000, false});
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Clip& c = *k.clip;
    const size_t frameBytes = size_t(c.width) * size_t(c.height) * 3;
    std::vector<uint8_t> bytes = iotest::ReadFileBytes(File(c));
    // The tool stretches the video to the audio's end with frames of its own.
    const std::vector<size_t> chunks = FrameChunks(bytes, "00dc");
    const int32_t frames = int32_t(chunks.size());
    ASSERT_GE(frames, c.frames > 0 ? c.frames : kMovingFrames);
    const std::vector<std::vector<uint8_t>> reference = FramesRead(File(c), Frames(0, frames - 1));
    ASSERT_EQ(reference.size(), size_t(frames));
    const size_t at = chunks[size_t(k.chunk)];
    const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 |
                          uint32_t(bytes[at + 6]) << 16 | uint32_t(bytes[at + 7]) << 24;
    // The key frames after the damage, by the index of the undamaged file.
    std::vector<int32_t> keys;
    const std::vector<size_t> entries = AviFrameEntries(bytes);
    for (size_t i = 0; i < entries.size(); ++i)
      if ((bytes[entries[i] + 4] & 0x10) && int32_t(i) > k.chunk) keys.push_back(int32_t(i));
    if (!k.index) bytes = WithAviIndex(bytes, TAviIndex::kNone);
    if (k.size < 0) {
      bytes.resize(at + 8 + size / 2);
    } else {
      const uint32_t claim = k.size == 1000 ? size + 1000 : uint32_t(k.size);
      for (int i = 0; i < 4; ++i) bytes[at + 4 + size_t(i)] = uint8_t(claim >> (8 * i));
    }
    const std::string file = dir.File("damaged.avi");
    iotest::WriteFileBytes(file, bytes);
    TRVAviFile avi;
    ASSERT_TRUE(avi.Open(file));
    const int32_t count = avi.FrameCount();
    EXPECT_EQ(count, k.index ? frames : k.chunk + 1) << "frames offered";
    const std::vector<std::vector<uint8_t>> inOrder = FramesRead(file, Frames(0, count - 1));
    // The pictures well before the damaged chunk, and from the key frame after it on, are whole.
    const int32_t reorder = 4;
    // Without an index the frames asked for first are those the damage may reach.
    const int32_t firstFrom = k.index || k.size < 0 ? 0 : std::max(k.chunk - reorder, 0);
    std::vector<int32_t> wrong, failed, wrongFirst;
    for (int32_t f = 0; f < count; ++f) {
      const std::vector<uint8_t>& read = inOrder[size_t(f)];
      ASSERT_EQ(reference[size_t(f)].size(), frameBytes) << "frame " << f << " of the undamaged file";
      if (read.empty()) {
        failed.push_back(f);
      } else if (read != reference[size_t(f)]) {
        wrong.push_back(f);
      }
      if (f >= firstFrom && FramesRead(file, {f}) != std::vector<std::vector<uint8_t>>{read})
        wrongFirst.push_back(f);
    }
    EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames read in order that are another picture";
    EXPECT_EQ(wrongFirst, std::vector<int32_t>{})
        << "frames asked for first that are not those read in order";
    EXPECT_TRUE(std::find(failed.begin(), failed.end(), k.chunk) != failed.end())
        << "the damaged chunk's frame";
    for (int32_t f : failed) {
      EXPECT_GE(f, k.chunk - reorder) << "frame " << f << " before the damage fails";
      if (k.index) {
        ASSERT_FALSE(keys.empty());
        EXPECT_LT(f, keys.front() + reorder) << "frame " << f << " after the next key frame fails";
      }
    }
  }
}

// One bit of the chunk id of the index entry of the second key frame's chunk damaged ("00dc" to
// "0\x10dc"), each of its 32 bits in turn, in H.264 and MPEG-4 part 2 files with B-frames: the
// entry keeps its place, so that every frame is that of the undamaged file, read in order and
// asked for first after it. Before, the entry was dropped, and every frame after it showed the
// picture of the frame after it.
TEST_F(AviDecode, AnIndexEntryWithADamagedIdKeepsItsPlace) {
  const Clip* const clips[] = {&kGops[1], &kGops[3]};
  ASSERT_TRUE(Make({clips[0], clips[1]}));
  TempDir dir;
  for (const Clip* clip : clips) {
    const Clip& c = *clip;
    const std::vector<uint8_t> good = iotest::ReadFileBytes(File(c));
    const std::vector<size_t> entries = AviFrameEntries(good);
    ASSERT_EQ(entries.size(), size_t(kMovingFrames));
    // The second key frame's entry.
    int32_t damaged = 1;
    while (damaged < kMovingFrames - 6 && !(good[entries[size_t(damaged)] + 4] & 0x10)) ++damaged;
    ASSERT_LT(damaged, kMovingFrames - 6) << c.what << ": no key frame after the first";
    const std::vector<std::vector<uint8_t>> reference = FramesRead(File(c), Frames(0, kMovingFrames - 1));
    ASSERT_EQ(reference.size(), size_t(kMovingFrames));
    for (int32_t bit = 0; bit < 32; ++bit) {
      std::vector<uint8_t> bytes = good;
      bytes[entries[size_t(damaged)] + size_t(bit / 8)] ^= uint8_t(1 << (bit % 8));
      SCOPED_TRACE(std::string(c.what) + ", bit " + std::to_string(bit));
      const std::string file = dir.File("damaged-id.avi");
      iotest::WriteFileBytes(file, bytes);
      const std::vector<std::vector<uint8_t>> inOrder = FramesRead(file, Frames(0, kMovingFrames - 1));
      std::vector<int32_t> wrong, wrongFirst;
      for (int32_t f = 0; f < kMovingFrames; ++f)
        if (size_t(f) >= inOrder.size() || inOrder[size_t(f)] != reference[size_t(f)]) wrong.push_back(f);
      for (int32_t f : {damaged - 2, damaged, damaged + 5, kMovingFrames - 1})
        if (FramesRead(file, {f}) != std::vector<std::vector<uint8_t>>{reference[size_t(f)]})
          wrongFirst.push_back(f);
      EXPECT_EQ(wrong, std::vector<int32_t>{})
          << "frames read in order that are not those of the file undamaged";
      EXPECT_EQ(wrongFirst, std::vector<int32_t>{})
          << "frames asked for first that are not those of the file undamaged";
    }
  }
}

// A chunk of the movie list whose id is damaged, in files without an index: each of the 32 bits
// of one frame chunk's id in turn ("00dc" to "0\x10dc", "00d\xe3"...), in MJPEG, H.264 and MPEG-4
// part 2 files with B-frames, one of them with an MP3 stream ("01wb" chunks); ids that keep
// neither half of any chunk's; and each bit of an audio chunk's id. A frame chunk keeps its place:
// the frames offered are as many, its frame fails unless the id became the stream's other frame
// id ("00db"), those that rest on it fail (with B-frames and without an index, every frame decoded
// after it), the frames well before it and in MJPEG every other frame load, and every frame, read
// in order or asked for first, is the picture of the undamaged file or fails. An id of no kind
// is the last frame offered, which fails (those after it could not be numbered); an audio chunk's
// costs no frame. Before, the walk dropped the chunk, and every frame after it showed the next
// one's picture.
TEST_F(AviDecode, AChunkWithADamagedIdKeepsItsPlace) {
  const Clip* const clips[] = {&kCodecs[0], &kGops[1], &kGops[3], &kWithMp3};
  ASSERT_TRUE(Make({std::begin(clips), std::end(clips)}));
  enum TOutcome { kKeepsItsPlace, kEndsTheFrames, kNoFrameLost };
  struct Case {
    const Clip* clip;
    bool intra;          // every picture is coded on its own: no other frame rests on the damaged one
    const char* chunks;  // the id of the chunks, one of which is damaged
    int32_t chunk;       // which of them
    std::vector<std::string> ids;  // the ids written; none: each bit of the id flipped in turn
    TOutcome outcome;
  };
  const std::vector<std::string> noKind = {{'0', '\x10', 'd', 'g'}, std::string(4, '\0')};
  const Case cases[] = {
      {&kCodecs[0], true, "00dc", 4, {}, kKeepsItsPlace},
      {&kCodecs[0], true, "00dc", 4, noKind, kEndsTheFrames},
      {&kGops[1], false, "00dc", 20, {}, kKeepsItsPlace},
      {&kGops[3], false, "00dc", 20, {}, kKeepsItsPlace},
      {&kGops[3], false, "00dc", 20, noKind, kEndsTheFrames},
      {&kWithMp3, false, "00dc", 20, {}, kKeepsItsPlace},
      {&kWithMp3, false, "01wb", 10, {}, kNoFrameLost},
  };
  constexpr int32_t kReorder = 4;
  TempDir dir;
  for (const Case& k : cases) {
    const Clip& c = *k.clip;
    const std::vector<uint8_t> good = WithAviIndex(iotest::ReadFileBytes(File(c)), TAviIndex::kNone);
    const std::vector<size_t> chunks = FrameChunks(good, k.chunks);
    ASSERT_GT(chunks.size(), size_t(k.chunk)) << c.what;
    const int32_t frames = int32_t(FrameChunks(good, "00dc").size());
    const std::vector<std::vector<uint8_t>> reference = FramesRead(File(c), Frames(0, frames - 1));
    ASSERT_EQ(reference.size(), size_t(frames)) << c.what;
    std::vector<std::string> ids = k.ids;
    for (int32_t bit = 0; k.ids.empty() && bit < 32; ++bit) {
      std::string id(k.chunks, 4);
      id[size_t(bit / 8)] = char(id[size_t(bit / 8)] ^ (1 << (bit % 8)));
      ids.push_back(id);
    }
    for (const std::string& id : ids) {
      SCOPED_TRACE(std::string(c.what) + ", " + k.chunks + " chunk " + std::to_string(k.chunk) + " as \"" +
                   id + "\"");
      std::vector<uint8_t> bytes = good;
      std::memcpy(&bytes[chunks[size_t(k.chunk)]], id.data(), 4);
      const std::string file = dir.File("damaged-chunk-id.avi");
      iotest::WriteFileBytes(file, bytes);
      TRVAviFile avi;
      ASSERT_TRUE(avi.Open(file));
      const int32_t count = avi.FrameCount();
      EXPECT_EQ(count, k.outcome == kEndsTheFrames ? k.chunk + 1 : frames) << "frames offered";
      const std::vector<std::vector<uint8_t>> inOrder = FramesRead(file, Frames(0, count - 1));
      ASSERT_EQ(inOrder.size(), size_t(count));
      std::vector<int32_t> wrong, failed, wrongFirst;
      for (int32_t f = 0; f < count; ++f) {
        if (inOrder[size_t(f)].empty()) {
          failed.push_back(f);
        } else if (inOrder[size_t(f)] != reference[size_t(f)]) {
          wrong.push_back(f);
        }
      }
      for (int32_t f : {k.chunk - 2, k.chunk, k.chunk + 5, count - 1})
        if (f >= 0 && f < count &&
            FramesRead(file, {f}) != std::vector<std::vector<uint8_t>>{inOrder[size_t(f)]})
          wrongFirst.push_back(f);
      EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames read in order that are another picture";
      EXPECT_EQ(wrongFirst, std::vector<int32_t>{})
          << "frames asked for first that are not those read in order";
      // The frames that may fail: none when no frame chunk is damaged (the stream's other frame id
      // leaves the chunk as it was), else from those that may rest on it on.
      const bool unharmed = k.outcome == kNoFrameLost || id == "00db";
      const int32_t firstFailing = unharmed ? count : k.intra ? k.chunk : k.chunk - kReorder;
      const int32_t lastFailing = k.intra ? k.chunk : count - 1;
      for (int32_t f : failed)
        EXPECT_TRUE(f >= firstFailing && f <= lastFailing) << "frame " << f << " fails";
      if (!unharmed) {
        EXPECT_TRUE(std::find(failed.begin(), failed.end(), k.chunk) != failed.end())
            << "the damaged chunk's frame";
      }
    }
  }
}

// What a frame asked for first costs, whatever the index says (as written, every chunk a key
// frame, none): never more packets than decoding from the stream's start, the frame's own and
// the pictures the decoder holds back; and the frame is the tool's picture. Before, each try
// from a key frame further back decoded the frames again: frame 1,999 of the xvid file without
// an index cost 3,700 packets, frame 47 of the intra refresh file 161, and frame 17 of the file
// without B-frames and without an index 134.
TEST_F(AviDecode, AFrameAskedFirstCostsNoMoreThanDecodingFromTheStart) {
  struct Case {
    const Clip* clip;
    int32_t index;  // a TAviIndex, or -1: as the tool wrote it
    int32_t step;   // every step-th frame asked for first; 0: only the last
  } const cases[] = {
      {&kXvidLongUnpacked, -1, 0},
      {&kXvidLongUnpacked, int32_t(TAviIndex::kNone), 0},
      {&kIntraRefreshBFrames, -1, 1},
      {&kIntraRefreshBFrames, int32_t(TAviIndex::kEveryChunkAKeyFrame), 1},
      {&kIntraRefreshBFrames, int32_t(TAviIndex::kNone), 1},
      {&kLongGops[0], -1, 1},
      {&kLongGops[0], int32_t(TAviIndex::kEveryChunkAKeyFrame), 1},
      {&kLongGops[1], int32_t(TAviIndex::kNone), 1},
      {&kLongGops[1], int32_t(TAviIndex::kEveryChunkAKeyFrame), 1},
      {&kLongGops[2], int32_t(TAviIndex::kNone), 1},
      {&kLongGops[2], int32_t(TAviIndex::kEveryChunkAKeyFrame), 1},
      {&kMpeg4Long, -1, 1},
      {&kMpeg4Long, int32_t(TAviIndex::kEveryChunkAKeyFrame), 1},
  };
  const std::vector<const Clip*> clips = {&kXvidLongUnpacked, &kIntraRefreshBFrames, &kLongGops[0],
                                          &kLongGops[1],      &kLongGops[2],         &kMpeg4Long};
  std::vector<const Clip*> made = clips;
  made.push_back(&kXvidLong);
  ASSERT_TRUE(Make(made));
  const std::vector<std::vector<uint8_t>> decoded = DecodedByTool(clips);
  ASSERT_EQ(decoded.size(), clips.size());
  const char* const names[] = {"every chunk a key frame", "no index", "index cut in half"};
  TempDir dir;
  for (const Case& k : cases) {
    const Clip& c = *k.clip;
    const std::string name = k.index < 0 ? "as written" : names[k.index];
    SCOPED_TRACE(std::string(c.what) + ", " + name);
    const std::string file =
        k.index < 0 ? File(c) : WithIndex(File(c), dir.File(name + " " + c.file), TAviIndex(k.index));
    const size_t at = size_t(std::find(clips.begin(), clips.end(), k.clip) - clips.begin());
    const TReading r = ReadAgainst(file, decoded[at], c, k.step, 0);
    EXPECT_EQ(r.wrongInOrder, std::vector<int32_t>{}) << "in order";
    EXPECT_EQ(r.wrongFirst, std::vector<int32_t>{}) << "asked for first";
    EXPECT_EQ(r.costlyFirst, std::vector<int32_t>{})
        << "asked for first, more packets than from the start; the most " << r.mostFirst;
    EXPECT_LE(r.inOrder, c.frames) << "packets decoded for the frames in order";
  }
}

// A file over 1 GB, as the tool writes it: OpenDML, a second RIFF list ("AVIX") with a movie list
// of its own after the first, the stream's chunks named by a super-index. Every frame is offered
// and those of both lists are the tool's pictures. Before, only the first RIFF list's 777 frames
// were offered. The file (1.1 GB, raw YUV 4:2:0 at 1280 x 720) is deleted at the test's end.
TEST_F(AviDecode, FilesOverAGigabyteAreReadWhole) {
  constexpr int32_t kWidth = 1280, kHeight = 720, kCount = 800;
  TempDir dir;
  const std::string file = dir.File("big.avi"), reference = dir.File("big.rgb");
  ASSERT_EQ(
      std::system(("/usr/bin/ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=25 -frames:v " +
                   std::to_string(kCount) + " -c:v rawvideo -pix_fmt yuv420p " + file + " >/dev/null 2>&1")
                      .c_str()),
      0);
  ASSERT_GT(std::filesystem::file_size(file), uintmax_t(1) << 30);
  // The frames looked at: in the first RIFF list, around its end, and in the second.
  const std::vector<int32_t> frames = {0, 400, 776, 777, 778, 790, kCount - 1};
  std::string select;
  for (int32_t f : frames)
    select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(f) + ")";
  ASSERT_EQ(std::system(("/usr/bin/ffmpeg -v error -y -i " + file + " -vf \"select='" + select +
                         "'\" -fps_mode passthrough -sws_flags bilinear -f rawvideo -pix_fmt rgb24 " +
                         reference + " >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::vector<uint8_t> pictures = iotest::ReadFileBytes(reference);
  const size_t frameBytes = size_t(kWidth) * kHeight * 3;
  ASSERT_EQ(pictures.size(), frames.size() * frameBytes);
  TRVAviFile avi;
  ASSERT_TRUE(avi.Open(file));
  EXPECT_EQ(avi.Length(), uint32_t(kCount));
  EXPECT_EQ(avi.FrameCount(), kCount) << "frames offered";
  const int64_t before = counting::AviPacketsDecoded;
  for (size_t i = 0; i < frames.size(); ++i) {
    TRVBitmap bitmap;
    ASSERT_EQ(avi.GetFrame(frames[i], bitmap), 24) << "frame " << frames[i];
    ASSERT_EQ(bitmap.GetWidth(), kWidth);
    ASSERT_EQ(bitmap.GetHeight(), kHeight);
    EXPECT_EQ(StrayPixels(RgbRows(bitmap).data(), pictures.data() + i * frameBytes, frameBytes, 4), 0)
        << "frame " << frames[i];
  }
  // Every picture is a key picture: each frame is its own chunk's.
  EXPECT_EQ(counting::AviPacketsDecoded - before, int64_t(frames.size())) << "packets decoded";
  avi.Close();
  std::filesystem::remove(file);
  std::filesystem::remove(reference);
}

// The OpenDML form on a small file: the H.264 file of open GOPs rewritten with its chunks in two
// RIFF lists, indexed by a super-index and "idx1" as the tool writes them, by the super-index
// alone, by "idx1" alone (the second list's chunks are found in its movie list), or not at all.
// Every frame is offered and is the tool's picture, read in order, asked for first, shuffled and
// stepping back; with the super-index a late frame asked for first decodes from a key frame near
// it, and never costs more than decoding from the start.
TEST_F(AviDecode, OpenDmlListsAndIndexes) {
  const Clip& c = kLongGops[0];
  ASSERT_TRUE(Make({&c}));
  const std::vector<std::vector<uint8_t>> decoded = DecodedByTool({&c});
  ASSERT_EQ(decoded.size(), size_t(1));
  const std::vector<uint8_t> original = iotest::ReadFileBytes(File(c));
  struct Case {
    const char* what;
    iotest::TOpenDmlIndex index;
    int64_t mostForTheLast;  // packets for the last frame asked for first
  } const cases[] = {
      {"super-index and idx1", iotest::TOpenDmlIndex::kSuperIndexAndIdx1, 3 * 12},
      {"super-index", iotest::TOpenDmlIndex::kSuperIndexOnly, 3 * 12},
      {"idx1", iotest::TOpenDmlIndex::kIdx1Only, c.frames + 17},
      {"no index", iotest::TOpenDmlIndex::kNone, c.frames + 17},
  };
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string file = dir.File("odml.avi");
    iotest::WriteFileBytes(file, iotest::AsOpenDml(original, 50, k.index));
    TRVAviFile avi;
    ASSERT_TRUE(avi.Open(file));
    EXPECT_EQ(avi.FrameCount(), c.frames) << "frames offered";
    const TReading r = ReadAgainst(file, decoded[0], c, 7, 12);
    EXPECT_EQ(r.wrongInOrder, std::vector<int32_t>{}) << "in order";
    EXPECT_EQ(r.wrongFirst, std::vector<int32_t>{}) << "asked for first";
    EXPECT_EQ(r.wrongShuffled, std::vector<int32_t>{}) << "shuffled";
    EXPECT_EQ(r.wrongBack, std::vector<int32_t>{}) << "stepping back";
    EXPECT_EQ(r.costlyFirst, std::vector<int32_t>{}) << "asked for first, more packets than from the start";
    EXPECT_LE(r.lastFirst, k.mostForTheLast) << "packets for the last frame asked for first";
    EXPECT_LE(r.inOrder, c.frames) << "packets decoded for the frames in order";
  }
}

// Pictures of a palette each, kPaletteFrames of them, as the ffmpeg tool writes them (pal8
// rawvideo: a palette change chunk, of every entry, before each frame whose palette changes),
// written to `file`; false when the tool fails.
constexpr int32_t kPaletteFrames = 12, kPaletteWidth = 30, kPaletteHeight = 20;
bool MakePaletteFile(const std::string& file) {
  return std::system(("/usr/bin/ffmpeg -v error -y -f lavfi -i \"testsrc2=s=30x20:r=25,hue=H=n*0.5\" "
                      "-frames:v " +
                      std::to_string(kPaletteFrames) +
                      " -vf \"split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1\" "
                      "-c:v rawvideo -pix_fmt pal8 " +
                      file + " >/dev/null 2>&1")
                         .c_str()) == 0;
}

// The pictures the ffmpeg tool decodes from a file, as rows of RGB; none when it fails.
std::vector<uint8_t> PicturesByTool(const std::string& file) {
  if (std::system(("/usr/bin/ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt rgb24 " + file +
                   ".rgb >/dev/null 2>&1")
                      .c_str()) != 0)
    return {};
  return iotest::ReadFileBytes(file + ".rgb");
}

// The frames of `order` (sorted) whose pictures `read` are not those of `reference` (the pictures
// of a file of palette pictures, one after the other).
std::vector<int32_t> WrongPalettePictures(const std::vector<int32_t>& order,
                                          const std::vector<std::vector<uint8_t>>& read,
                                          const std::vector<uint8_t>& reference) {
  const size_t frameBytes = size_t(kPaletteWidth) * kPaletteHeight * 3;
  std::vector<int32_t> frames;
  for (size_t i = 0; i < order.size(); ++i)
    if (i >= read.size() || read[i].size() != frameBytes ||
        std::memcmp(read[i].data(), reference.data() + size_t(order[i]) * frameBytes, frameBytes) != 0)
      frames.push_back(order[i]);
  std::sort(frames.begin(), frames.end());
  return frames;
}

// The file of palette pictures, and the same pictures as MS-RLE8 (decoded by FFmpeg), coded
// whole every 4 frames and as the changed pixels between: every frame is the tool's picture,
// read in order, asked for first (the palette in force at the key frame the decoding starts
// from), shuffled and stepping back. Before, every frame was drawn with the stream format's
// palette, the first frame's.
TEST_F(AviDecode, PaletteChangesApplyFromTheirPlaceOn) {
  TempDir dir;
  const std::string raw = dir.File("pal8.avi"), rle = dir.File("rle8.avi");
  ASSERT_TRUE(MakePaletteFile(raw));
  const std::vector<uint8_t> bytes = iotest::ReadFileBytes(raw);
  ASSERT_GE(FrameChunks(bytes, "00pc").size(), size_t(kPaletteFrames / 2)) << "the file changes its palette";
  iotest::WriteFileBytes(rle, iotest::AsRle8(bytes, 4));
  // The tool's pictures of both files, which are the same.
  const std::vector<uint8_t> reference = PicturesByTool(raw);
  ASSERT_EQ(reference.size(), size_t(kPaletteWidth) * kPaletteHeight * 3 * kPaletteFrames);
  ASSERT_TRUE(PicturesByTool(rle) == reference) << "the MS-RLE8 file is not the same pictures";
  const auto wrong = [&](const std::vector<int32_t>& order, const std::vector<std::vector<uint8_t>>& read) {
    return WrongPalettePictures(order, read, reference);
  };
  std::vector<int32_t> shuffled = Frames(0, kPaletteFrames - 1);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(93));
  for (const std::string& file : {raw, rle}) {
    SCOPED_TRACE(file);
    TRVAviFile avi;
    ASSERT_TRUE(avi.Open(file));
    ASSERT_EQ(avi.FrameCount(), kPaletteFrames);
    EXPECT_EQ(avi.Compressed(), file == rle);
    std::vector<int32_t> wrongFirst;
    for (int32_t f = 0; f < kPaletteFrames; ++f)
      if (!wrong({f}, FramesRead(file, {f})).empty()) wrongFirst.push_back(f);
    EXPECT_EQ(wrong(Frames(0, kPaletteFrames - 1), FramesRead(file, Frames(0, kPaletteFrames - 1))),
              std::vector<int32_t>{})
        << "in order";
    EXPECT_EQ(wrongFirst, std::vector<int32_t>{}) << "asked for first";
    EXPECT_EQ(wrong(shuffled, FramesRead(file, shuffled)), std::vector<int32_t>{}) << "shuffled";
    EXPECT_EQ(wrong(Frames(kPaletteFrames - 1, 0), FramesRead(file, Frames(kPaletteFrames - 1, 0))),
              std::vector<int32_t>{})
        << "stepping back";
  }
}

// The palette change before frame 5 of the file of palette pictures damaged: holding fewer entries
// than it says (20 of its 256, where the pictures use 43; none; not even its count; the rest of
// its bytes a padding chunk), or its id, each of its 32 bits in turn ("00pc" to "00pb"...); in the
// file as the tool wrote it and as MS-RLE8, coded whole every 4 frames. The frames drawn with the
// entries it leaves unknown fail: up to the next change, which sets every entry again (frame 5),
// and in MS-RLE8 up to the next key frame (frames 5 to 7, whose pictures rest on frame 5's); every
// other frame is the tool's picture of the undamaged file, read in order and asked for first.
// Before, the entries the change held were taken and those it did not hold kept as they were, and
// a change of a damaged id was passed over: frame 5 was drawn with a palette half changed, or not
// changed, as success.
TEST_F(AviDecode, ADamagedPaletteChangeFailsTheFramesItReaches) {
  TempDir dir;
  const std::string undamaged = dir.File("pal8.avi");
  ASSERT_TRUE(MakePaletteFile(undamaged));
  const std::vector<uint8_t> good = iotest::ReadFileBytes(undamaged);
  const std::vector<uint8_t> reference = PicturesByTool(undamaged);
  ASSERT_EQ(reference.size(), size_t(kPaletteWidth) * kPaletteHeight * 3 * kPaletteFrames);
  const std::vector<size_t> changes = FrameChunks(good, "00pc");
  ASSERT_EQ(changes.size(), size_t(kPaletteFrames - 1)) << "a change before every frame after the first";
  const size_t at = changes[4];
  const auto le32 = [&](size_t p) {
    return uint32_t(good[p]) | uint32_t(good[p + 1]) << 8 | uint32_t(good[p + 2]) << 16 |
           uint32_t(good[p + 3]) << 24;
  };
  const uint32_t size = le32(at + 4);
  ASSERT_EQ(size, 4u + 256 * 4) << "the change sets every entry";
  ASSERT_EQ(good[at + 9], 0) << "the change says it holds 256 entries";
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The chunk holding `held` bytes, the rest of them a padding chunk.
  for (const uint32_t held : {4u + 20 * 4, 4u, 2u}) {
    std::vector<uint8_t> bytes = good;
    const size_t junk = at + 8 + held;
    const uint32_t sizes[2] = {held, size - held - 8};
    for (int i = 0; i < 4; ++i) {
      bytes[at + 4 + size_t(i)] = uint8_t(sizes[0] >> (8 * i));
      bytes[junk + 4 + size_t(i)] = uint8_t(sizes[1] >> (8 * i));
    }
    std::memcpy(&bytes[junk], "JUNK", 4);
    cases.push_back({"the change holding " + std::to_string(held) + " bytes", bytes});
  }
  for (int32_t bit = 0; bit < 32; ++bit) {
    std::vector<uint8_t> bytes = good;
    bytes[at + size_t(bit / 8)] ^= uint8_t(1 << (bit % 8));
    cases.push_back({"bit " + std::to_string(bit) + " of the change's id", bytes});
  }
  const std::string raw = dir.File("damaged-pal8.avi"), rle = dir.File("damaged-rle8.avi");
  for (const Case& k : cases) {
    iotest::WriteFileBytes(raw, k.bytes);
    iotest::WriteFileBytes(rle, iotest::AsRle8(k.bytes, 4));
    for (const std::string& file : {raw, rle}) {
      SCOPED_TRACE(k.what + ", " + (file == raw ? "as written" : "MS-RLE8"));
      TRVAviFile avi;
      ASSERT_TRUE(avi.Open(file));
      ASSERT_EQ(avi.FrameCount(), kPaletteFrames);
      const std::vector<int32_t> order = Frames(0, kPaletteFrames - 1);
      const std::vector<std::vector<uint8_t>> inOrder = FramesRead(file, order);
      std::vector<int32_t> failed, wrongFirst;
      for (int32_t f = 0; f < kPaletteFrames; ++f) {
        if (inOrder[size_t(f)].empty()) failed.push_back(f);
        const std::vector<std::vector<uint8_t>> first = FramesRead(file, {f});
        if (!first[0].empty() && !WrongPalettePictures({f}, first, reference).empty())
          wrongFirst.push_back(f);
      }
      std::vector<int32_t> wrong = WrongPalettePictures(order, inOrder, reference);
      wrong.erase(
          std::remove_if(wrong.begin(), wrong.end(), [&](int32_t f) { return inOrder[size_t(f)].empty(); }),
          wrong.end());
      EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames read in order that are another picture";
      EXPECT_EQ(wrongFirst, std::vector<int32_t>{}) << "frames asked for first that are another picture";
      EXPECT_EQ(failed, (file == raw ? std::vector<int32_t>{5} : std::vector<int32_t>{5, 6, 7}))
          << "frames that fail";
    }
  }
}

// The lists of an OpenDML file that state a count of entries (the standard indexes, the
// super-index, "idx1"), each in turn claiming 64 MB of entries by its size and its count, in a
// file of a few KB (the MJPEG file in two RIFF lists); and a super-index that names its standard
// indexes 2,000 times over, for a stream of 2^32 - 1 frames: nothing is allocated for entries the
// file does not hold, no more frames are offered than the file holds chunk headers, and every
// frame loads as the tool's picture. Before, a standard index's claim was allocated before the
// file was asked whether it holds it (4.2 GB for a claim of 4 GB), and the super-index named
// 20,000 frames in a file of 67 KB.
TEST_F(AviDecode, IndexClaimsAreBoundedByTheFile) {
  const Clip& c = kCodecs[0];
  ASSERT_TRUE(Make({&c}));
  const std::vector<uint8_t> original = iotest::AsOpenDml(iotest::ReadFileBytes(File(c)), kFrames / 2,
                                                          iotest::TOpenDmlIndex::kSuperIndexAndIdx1);
  const std::string text(original.begin(), original.end());
  const size_t indx = text.find("indx"), idx1 = text.find("idx1");
  const size_t ix[2] = {text.find("ix00"), text.rfind("ix00")};
  ASSERT_NE(indx, std::string::npos);
  ASSERT_NE(idx1, std::string::npos);
  ASSERT_NE(ix[0], ix[1]);
  constexpr uint32_t kClaim = 64u << 20;
  const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (int list = 0; list < 2; ++list) {
    // A standard index's size (the super-index's entry says the same) and its entry count.
    std::vector<uint8_t> b = original;
    put32(b, ix[list] + 4, kClaim);
    put32(b, indx + 8 + 24 + size_t(list) * 16 + 8, kClaim);
    cases.push_back({"standard index " + std::to_string(list) + ", size", b});
    put32(b, ix[list] + 8 + 4, kClaim / 8);
    cases.push_back({"standard index " + std::to_string(list) + ", size and count", b});
    b = original;
    put32(b, ix[list] + 8 + 4, kClaim / 8);
    cases.push_back({"standard index " + std::to_string(list) + ", count", b});
  }
  std::vector<uint8_t> b = original;
  put32(b, indx + 8 + 4, kClaim / 16);
  cases.push_back({"super-index, count", b});
  b = original;
  put32(b, idx1 + 4, kClaim);
  cases.push_back({"idx1, size", b});
  // Standard indexes named over and over by a super-index, for a stream as long as can be: as
  // many frames as there are chunk headers in the file at most.
  b = iotest::AsOpenDml(iotest::ReadFileBytes(File(c)), kFrames / 2, iotest::TOpenDmlIndex::kSuperIndexOnly,
                        2000);
  const size_t strh = std::string(b.begin(), b.end()).find("strh");
  put32(b, strh + 8 + 32, 0xFFFFFFFF);
  cases.push_back({"super-index naming its standard indexes 2,000 times over", b});
  TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string file = dir.File("claims.avi");
    iotest::WriteFileBytes(file, k.bytes);
    std::vector<int32_t> loaded, wrong;
    int32_t count = 0;
    const size_t largest = test_support::LargestAllocationDuring([&] {
      TRVAviFile avi;
      if (!avi.Open(file)) return;
      count = avi.FrameCount();
      for (int32_t f = 0; f < std::min(count, kFrames); ++f) {
        TRVBitmap bitmap;
        if (avi.GetFrame(f, bitmap) == 0) continue;
        loaded.push_back(f);
        if (StrayPixels(bitmap, kColours[f], c.tolerance) != 0) wrong.push_back(f);
      }
    });
    EXPECT_LT(largest, size_t(1) << 20) << "the largest block asked for";
    EXPECT_LE(count, int64_t(k.bytes.size() / 8)) << "frames offered";
    EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames loaded that are not the tool's pictures";
    EXPECT_EQ(loaded, Frames(0, kFrames - 1)) << "frames loaded";
  }
}

// The frames of a file, read in order and each asked for first: every one the picture of the
// undamaged file read in order (`reference`) or a failure. Returns the frames read in order that
// fail; those that are another picture go to `wrong`, and those asked for first that are another
// picture to `wrongFirst`.
std::vector<int32_t> FramesTheirOwnOrFailing(const std::string& file, int32_t count,
                                             const std::vector<std::vector<uint8_t>>& reference,
                                             std::vector<int32_t>& wrong, std::vector<int32_t>& wrongFirst) {
  const std::vector<std::vector<uint8_t>> inOrder = FramesRead(file, Frames(0, count - 1));
  std::vector<int32_t> failed;
  for (int32_t f = 0; f < count && size_t(f) < inOrder.size(); ++f) {
    if (inOrder[size_t(f)].empty())
      failed.push_back(f);
    else if (size_t(f) >= reference.size() || inOrder[size_t(f)] != reference[size_t(f)])
      wrong.push_back(f);
    const std::vector<std::vector<uint8_t>> first = FramesRead(file, {f});
    if (first.size() != 1 ||
        (!first[0].empty() && (size_t(f) >= reference.size() || first[0] != reference[size_t(f)])))
      wrongFirst.push_back(f);
  }
  return failed;
}

// The palette-change id ("00pc") in a stream without a palette is a damaged frame id, in H.264
// and MPEG-4 part 2 files with B-frames: in an index entry only (the chunk names the frame), in
// the frame chunk of a file without an index, and in both. The frame keeps its place: as many
// frames are offered, each (read in order or asked for first) is the undamaged file's picture or
// fails, the damaged chunk's frame
// fails, and the frames well before it load. Before, the id was skipped as a palette change's:
// every frame after it showed the next one's picture, as success.
TEST_F(AviDecode, APaletteChangeIdInAStreamWithoutAPaletteIsDamage) {
  const Clip* const clips[] = {&kCodecs[2], &kGops[1], &kGops[3]};
  ASSERT_TRUE(Make({std::begin(clips), std::end(clips)}));
  enum TWhere { kEntry, kChunk, kBoth };
  constexpr int32_t kReorder = 4;
  TempDir dir;
  for (const Clip* clip : clips) {
    const Clip& c = *clip;
    const std::vector<uint8_t> good = iotest::ReadFileBytes(File(c));
    const std::vector<size_t> chunks = FrameChunks(good, "00dc"), entries = AviFrameEntries(good);
    const int32_t frames = int32_t(chunks.size());
    ASSERT_EQ(entries.size(), chunks.size()) << c.what;
    const std::vector<std::vector<uint8_t>> reference = FramesRead(File(c), Frames(0, frames - 1));
    ASSERT_EQ(reference.size(), size_t(frames)) << c.what;
    const int32_t damaged = frames / 2;
    for (const TWhere where : {kEntry, kChunk, kBoth}) {
      const char* const names[] = {"the index entry", "the chunk, no index", "the entry and the chunk"};
      SCOPED_TRACE(std::string(c.what) + ", " + names[where]);
      std::vector<uint8_t> bytes = good;
      if (where != kChunk) std::memcpy(&bytes[entries[size_t(damaged)]], "00pc", 4);
      if (where != kEntry) std::memcpy(&bytes[chunks[size_t(damaged)]], "00pc", 4);
      if (where == kChunk) bytes = WithAviIndex(bytes, TAviIndex::kNone);
      const std::string file = dir.File("pc.avi");
      iotest::WriteFileBytes(file, bytes);
      TRVAviFile avi;
      ASSERT_TRUE(avi.Open(file));
      const int32_t count = avi.FrameCount();
      EXPECT_EQ(count, frames) << "frames offered";
      std::vector<int32_t> wrong, wrongFirst;
      const std::vector<int32_t> failed = FramesTheirOwnOrFailing(file, count, reference, wrong, wrongFirst);
      EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames read in order that are another picture";
      EXPECT_EQ(wrongFirst, std::vector<int32_t>{}) << "frames asked for first that are another picture";
      if (where == kEntry) {
        EXPECT_EQ(failed, std::vector<int32_t>{}) << "frames of a file whose chunks are whole";
      } else {
        EXPECT_TRUE(std::find(failed.begin(), failed.end(), damaged) != failed.end()) << "the damaged frame";
        for (int32_t f : failed)
          EXPECT_GE(f, damaged - kReorder) << "frame " << f << " well before the damage";
      }
    }
  }
}

// Files without an index cut inside their movie list, right before a frame chunk's header or
// inside it, each of the chunks 20 to 25 in turn, in xvid (B-frames packed and unpacked), H.264
// and MPEG-4 part 2 files with B-frames: the frames before the cut are offered, and each, read in
// order or asked for first, is the undamaged file's picture or fails (the pictures the decoder
// holds at the cut may show after pictures of the chunks lost); those well before the cut load.
// Before, the last chunk was taken for the stream's end, and the decoder's held pictures were
// numbered as the last frames: they showed a neighbouring picture, as success.
TEST_F(AviDecode, PicturesHeldAtACutFail) {
  const Clip* const clips[] = {&kGops[0], &kGops[5], &kGops[1], &kGops[3]};
  std::vector<const Clip*> made(std::begin(clips), std::end(clips));
  made.push_back(kGops[0].from);
  ASSERT_TRUE(Make(made));
  constexpr int32_t kReorder = 4;
  TempDir dir;
  for (const Clip* clip : clips) {
    const Clip& c = *clip;
    const std::vector<uint8_t> good = WithAviIndex(iotest::ReadFileBytes(File(c)), TAviIndex::kNone);
    const std::vector<size_t> chunks = FrameChunks(good, "00dc");
    const int32_t frames = int32_t(chunks.size());
    const std::vector<std::vector<uint8_t>> reference = FramesRead(File(c), Frames(0, frames - 1));
    ASSERT_EQ(reference.size(), size_t(frames)) << c.what;
    for (int32_t chunk = 20; chunk <= 25; ++chunk)
      for (const size_t into : {size_t(0), size_t(4)}) {
        SCOPED_TRACE(std::string(c.what) + ", cut " + std::to_string(into) + " bytes into chunk " +
                     std::to_string(chunk) + "'s header");
        const std::vector<uint8_t> bytes(good.begin(),
                                         good.begin() + std::ptrdiff_t(chunks[size_t(chunk)] + into));
        const std::string file = dir.File("cut.avi");
        iotest::WriteFileBytes(file, bytes);
        TRVAviFile avi;
        ASSERT_TRUE(avi.Open(file));
        const int32_t count = avi.FrameCount();
        // Empty chunks (packed B-frames) count as frames.
        EXPECT_GE(count, chunk - 2) << "frames offered";
        EXPECT_LE(count, chunk) << "frames offered";
        std::vector<int32_t> wrong, wrongFirst;
        const std::vector<int32_t> failed =
            FramesTheirOwnOrFailing(file, count, reference, wrong, wrongFirst);
        EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames read in order that are another picture";
        EXPECT_EQ(wrongFirst, std::vector<int32_t>{}) << "frames asked for first that are another picture";
        for (int32_t f : failed) EXPECT_GE(f, count - kReorder) << "frame " << f << " well before the cut";
      }
  }
}

// The bytes of a file without an index with the pad byte after each chunk of an odd size in its
// movie list taken out, as some writers store chunks (the list's and the file's sizes follow);
// `removed` counts them.
std::vector<uint8_t> WithoutPadBytes(const std::vector<uint8_t>& avi, int32_t& removed) {
  const auto le32 = [&](size_t p) {
    return uint32_t(avi[p]) | uint32_t(avi[p + 1]) << 8 | uint32_t(avi[p + 2]) << 16 |
           uint32_t(avi[p + 3]) << 24;
  };
  const auto put32 = [](std::vector<uint8_t>& b, size_t p, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[p + size_t(i)] = uint8_t(v >> (8 * i));
  };
  removed = 0;
  size_t list = 12;
  while (list + 12 <= avi.size() &&
         !(std::memcmp(&avi[list], "LIST", 4) == 0 && std::memcmp(&avi[list + 8], "movi", 4) == 0))
    list += 8 + le32(list + 4) + (le32(list + 4) & 1);
  if (list + 12 > avi.size()) return {};
  const size_t end = std::min(avi.size(), list + 8 + le32(list + 4));
  std::vector<uint8_t> out(avi.begin(), avi.begin() + std::ptrdiff_t(list + 12));
  for (size_t p = list + 12; p + 8 <= end;) {
    const uint32_t size = le32(p + 4);
    out.insert(out.end(), avi.begin() + std::ptrdiff_t(p), avi.begin() + std::ptrdiff_t(p + 8 + size));
    if (size & 1) ++removed;
    p += 8 + size + (size & 1);
  }
  put32(out, list + 4, uint32_t(out.size() - list - 8));
  out.insert(out.end(), avi.begin() + std::ptrdiff_t(end), avi.end());
  put32(out, 4, uint32_t(out.size() - 8));
  return out;
}

// Chunks of odd sizes without their pad byte, in files without an index (MJPEG, H.264 and MPEG-4
// part 2 with B-frames, MPEG-4 with MP3 audio): every frame is offered, and is the picture of the
// file as written, read in order (and asked for first, the picture or a failure), as the ffmpeg
// tool plays them all. Before,
// the walk through the movie list ended at the first chunk of an odd size.
TEST_F(AviDecode, OddSizedChunksWithoutPadBytes) {
  const Clip* const clips[] = {&kCodecs[0], &kGops[1], &kGops[3], &kWithMp3};
  ASSERT_TRUE(Make({std::begin(clips), std::end(clips)}));
  TempDir dir;
  for (const Clip* clip : clips) {
    const Clip& c = *clip;
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> good = WithAviIndex(iotest::ReadFileBytes(File(c)), TAviIndex::kNone);
    const int32_t frames = int32_t(FrameChunks(good, "00dc").size());
    const std::vector<std::vector<uint8_t>> reference = FramesRead(File(c), Frames(0, frames - 1));
    ASSERT_EQ(reference.size(), size_t(frames));
    int32_t removed = 0;
    const std::vector<uint8_t> bytes = WithoutPadBytes(good, removed);
    ASSERT_GT(removed, 0) << "chunks of odd sizes";
    const std::string file = dir.File("unpadded.avi");
    iotest::WriteFileBytes(file, bytes);
    TRVAviFile avi;
    ASSERT_TRUE(avi.Open(file));
    EXPECT_EQ(avi.FrameCount(), frames) << "frames offered";
    std::vector<int32_t> wrong, wrongFirst;
    const std::vector<int32_t> failed =
        FramesTheirOwnOrFailing(file, avi.FrameCount(), reference, wrong, wrongFirst);
    EXPECT_EQ(failed, std::vector<int32_t>{}) << "frames that fail";
    EXPECT_EQ(wrong, std::vector<int32_t>{}) << "frames that are another picture";
    EXPECT_EQ(wrongFirst, std::vector<int32_t>{}) << "frames asked for first that are another picture";
  }
}

}  // namespace
}  // namespace rv
