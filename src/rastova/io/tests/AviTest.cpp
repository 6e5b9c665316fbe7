// Single frames of AVI files: the frame count and delay, frames read by number, and damaged
// files, all written by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AviTools.h"
#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"

namespace rv {
namespace {

using iotest::AviSpec;
using iotest::TempDir;

// Whether the bitmap holds frame `frame` of an AviSpec picture exactly.
void ExpectAviFrame(TRVBitmap& b, const AviSpec& spec, int32_t frame, const std::string& what) {
  ASSERT_EQ(b.GetWidth(), spec.width) << what;
  ASSERT_EQ(b.GetHeight(), spec.height) << what;
  int bad = 0;
  for (int32_t y = 0; y < spec.height; ++y)
    for (int32_t x = 0; x < spec.width; ++x) {
      uint8_t bgr[3];
      iotest::AviPixel(frame, x, y, bgr);
      const TRGB c = b.GetPixels(x, y);
      if (c.b != bgr[0] || c.g != bgr[1] || c.r != bgr[2]) ++bad;
    }
  EXPECT_EQ(bad, 0) << what;
}

struct AviEvents {
  explicit AviEvents(TRastovaIO& io) {
    io.OnFinishWork = [this](TRastovaIO&) { ++finished; };
  }
  int finished = 0;
};

TEST(AviFrames, CountDelayAndFramesByNumber) {
  TempDir dir;
  AviSpec spec;
  spec.width = 7;  // rows padded to 4 bytes
  spec.height = 3;
  spec.rate = 25;
  const std::string name = dir.File("clip.avi");
  iotest::WriteFileBytes(name, iotest::MakeAvi(spec));

  TRastovaIO io;
  AviEvents events(io);
  EXPECT_EQ(io.OpenAVIFile(name), 3);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.AVI_FrameCount, 3);
  EXPECT_EQ(io.Params.AVI_FrameDelayTime, 40);
  for (int32_t f : {1, 0, 2}) {
    io.LoadAVIFrame(f);
    ASSERT_FALSE(io.Aborting) << f;
    ExpectAviFrame(*io.GetAttachedRVBitmap(), spec, f, "frame " + std::to_string(f));
    EXPECT_EQ(io.Params.BitsPerSample, 8);
    EXPECT_EQ(io.Params.SamplesPerPixel, 3);
    EXPECT_EQ(io.Params.Width, 7);
  }
  EXPECT_EQ(events.finished, 3);
  // Frame numbers outside the file fail and change nothing.
  for (int32_t f : {3, -1, 1 << 30}) {
    io.LoadAVIFrame(f);
    EXPECT_TRUE(io.Aborting) << f;
    ExpectAviFrame(*io.GetAttachedRVBitmap(), spec, 2, "after frame " + std::to_string(f));
  }
  EXPECT_EQ(events.finished, 6);
  io.CloseAVIFile();
  io.LoadAVIFrame(0);  // nothing open
  EXPECT_TRUE(io.Aborting);
  ExpectAviFrame(*io.GetAttachedRVBitmap(), spec, 2, "closed");

  // LoadFromFile takes frame Params.ImageIndex and closes the file again.
  TRastovaIO byName;
  AviEvents byNameEvents(byName);
  byName.Params.ImageIndex = 1;
  byName.LoadFromFile(name);
  ASSERT_FALSE(byName.Aborting);
  ExpectAviFrame(*byName.GetAttachedRVBitmap(), spec, 1, "by name");
  EXPECT_EQ(byName.Params.FileType, ioAVI);
  EXPECT_EQ(byNameEvents.finished, 1);
}

TEST(AviFrames, FrameDelayFromRateAndScale) {
  struct Case {
    uint32_t rate, scale;
    int32_t delay;
  } cases[] = {{25, 1, 40}, {30000, 1001, 33}, {15, 2, 133}, {0, 1, 0}, {25, 0, 0}, {0, 0, 0}};
  TempDir dir;
  for (const Case& c : cases) {
    AviSpec spec;
    spec.rate = c.rate;
    spec.scale = c.scale;
    const std::string name = dir.File("r.avi");
    iotest::WriteFileBytes(name, iotest::MakeAvi(spec));
    TRastovaIO io;
    EXPECT_EQ(io.OpenAVIFile(name), 3) << c.rate << "/" << c.scale;
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.AVI_FrameDelayTime, c.delay) << c.rate << "/" << c.scale;
    io.LoadAVIFrame(1);
    EXPECT_FALSE(io.Aborting);
  }
}

// The frame chunks come from the index, whichever place its offsets count from, or, when it is
// missing or does not fit the file, from the chunks themselves: the frames are the same.
TEST(AviFrames, FramesFromTheIndexOrTheChunks) {
  AviSpec plain;
  const std::vector<uint8_t> good = iotest::MakeAvi(plain);
  const size_t index = std::string(good.begin(), good.end()).rfind("idx1");
  ASSERT_NE(index, std::string::npos);
  auto changed = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  AviSpec fromStart;
  fromStart.indexFromFileStart = true;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"offsets from the movie list", good},
      {"offsets from the file's start", iotest::MakeAvi(fromStart)},
      {"offsets pointing nowhere",
       changed([&](std::vector<uint8_t>& b) { put32(b, index + 8 + 8, 0x7FFF0000); })},
      {"sizes that do not match", changed([&](std::vector<uint8_t>& b) { put32(b, index + 8 + 12, 7); })},
      {"entries of another stream only", changed([&](std::vector<uint8_t>& b) {
         for (int32_t f = 0; f < plain.frames; ++f) b[index + 8 + size_t(f) * 16 + 1] = '1';
       })},
      {"no index", changed([&](std::vector<uint8_t>& b) {
         b.resize(index);
         put32(b, 4, uint32_t(index - 8));
       })},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = dir.File("i.avi");
    iotest::WriteFileBytes(name, c.bytes);
    TRastovaIO io;
    EXPECT_EQ(io.OpenAVIFile(name), plain.frames) << c.what;
    for (int32_t f : {2, 0, 1}) {
      io.LoadAVIFrame(f);
      ASSERT_FALSE(io.Aborting) << c.what << " frame " << f;
      ExpectAviFrame(*io.GetAttachedRVBitmap(), plain, f, c.what);
    }
  }
}

TEST(AviFrames, DamagedFilesEndInTheirOutcome) {
  AviSpec plain;
  const std::vector<uint8_t> good = iotest::MakeAvi(plain);
  const int64_t frame2 = iotest::AviFrameChunkOffset(plain, 2);
  auto cut = [&](int64_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
  auto withSpec = [](const std::function<void(AviSpec&)>& change) {
    AviSpec s;
    change(s);
    return iotest::MakeAvi(s);
  };
  std::vector<uint8_t> chunkPastEnd = good;
  // Frame 2's chunk claims a megabyte.
  chunkPastEnd[size_t(frame2 + 4)] = 0;
  chunkPastEnd[size_t(frame2 + 5)] = 0;
  chunkPastEnd[size_t(frame2 + 6)] = 0x10;
  chunkPastEnd[size_t(frame2 + 7)] = 0;
  // Frame 0's chunk made longer by a chunk: it ends where frame 2's begins, and the index no
  // longer matches it (the frames are then found by their headers).
  std::vector<uint8_t> chunkOverNext = good;
  const int64_t frame0 = iotest::AviFrameChunkOffset(plain, 0), frame1 = iotest::AviFrameChunkOffset(plain, 1);
  const uint32_t over = uint32_t(frame2 - frame0 - 8);
  for (int i = 0; i < 4; ++i) chunkOverNext[size_t(frame0 + 4 + i)] = uint8_t(over >> (8 * i));
  ASSERT_EQ(frame2 - frame1, frame1 - frame0);
  std::vector<uint8_t> notRiff = good;
  std::memcpy(notRiff.data(), "RIFX", 4);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
    int32_t count;
    // The outcome of frames 0, 1 and 2: 0 loads, 1 fails on its data, 2 is not in the file. Both
    // failures set Aborting and leave the picture as it was.
    int outcome[3];
  } cases[] = {
      {"cut inside hdrl", cut(iotest::AviHeaderListOffset() + 70), false, 0, {}},
      {"cut inside frame 2", cut(frame2 + 20), true, 3, {0, 0, 1}},
      {"cut before frame 2", cut(frame2), true, 2, {0, 0, 2}},
      {"frame count 2^31", withSpec([](AviSpec& s) { s.length = int64_t(1) << 31; }), true, 3, {0, 0, 0}},
      {"frame count 0", withSpec([](AviSpec& s) { s.length = 0; }), true, 0, {2, 2, 2}},
      {"frame chunk past the end", chunkPastEnd, true, 3, {0, 0, 1}},
      {"bitmap width 2^31",
       withSpec([](AviSpec& s) { s.headerWidth = int64_t(1) << 31; }),
       true,
       3,
       {1, 1, 1}},
      {"bitmap wider than the frame", withSpec([](AviSpec& s) { s.headerWidth = 1000; }), true, 3, {1, 1, 1}},
      // Uncompressed chunks hold the format's rows exactly: rows of another length, or a chunk
      // that swallows the next, are damage, never a picture of other rows or another frame's.
      {"bitmap narrower than the frame", withSpec([](AviSpec& s) { s.headerWidth = 2; }), true, 3, {1, 1, 1}},
      {"frame 0's chunk over frame 1's", chunkOverNext, true, 1, {1, 1, 1}},
      {"compressed frames", withSpec([](AviSpec& s) { s.compression = 0x47504A4D; }), true, 3, {1, 1, 1}},
      {"no RIFF", notRiff, false, 0, {}},
      {"empty", {}, false, 0, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = dir.File("d.avi");
    iotest::WriteFileBytes(name, c.bytes);
    TRastovaIO io;
    AviEvents events(io);
    EXPECT_EQ(io.OpenAVIFile(name), c.count) << c.what;
    EXPECT_EQ(io.Aborting.load(), !c.opens) << c.what;
    EXPECT_EQ(io.Params.AVI_FrameCount, c.count) << c.what;
    if (c.opens) {
      for (int32_t f = 0; f < 3; ++f) {
        TRVBitmap& picture = *io.GetAttachedRVBitmap();
        picture.Allocate(2, 2, rv24RGB);
        picture.SetPixels(1, 1, 0x030201);
        picture.AlphaBitmap();
        const TRGB before = picture.GetPixels(1, 1);
        io.LoadAVIFrame(f);
        EXPECT_EQ(io.Aborting.load(), c.outcome[f] != 0) << c.what << " frame " << f;
        if (c.outcome[f] == 0) {
          ExpectAviFrame(picture, plain, f, c.what);
          EXPECT_FALSE(picture.HasAlphaBitmap()) << c.what;
        } else {
          EXPECT_EQ(picture.GetWidth(), 2) << c.what << " frame " << f;
          EXPECT_EQ(picture.GetHeight(), 2) << c.what << " frame " << f;
          EXPECT_EQ(picture.GetPixelFormat(), rv24RGB) << c.what << " frame " << f;
          EXPECT_TRUE(picture.HasAlphaBitmap()) << c.what << " frame " << f;
          if (picture.GetWidth() == 2) {
            EXPECT_EQ(picture.GetPixels(1, 1), before) << c.what << " frame " << f;
          }
        }
      }
      EXPECT_EQ(events.finished, 3) << c.what;
    }
    // Through LoadFromFile a file that cannot be opened ends with the finish event too.
    TRastovaIO byName;
    AviEvents byNameEvents(byName);
    byName.LoadFromFile(name);
    EXPECT_EQ(byNameEvents.finished, 1) << c.what;
    if (!c.opens) {
      EXPECT_TRUE(byName.Aborting) << c.what;
    }
  }
  // A missing file is an outcome, not an error.
  TRastovaIO io;
  AviEvents events(io);
  EXPECT_EQ(io.OpenAVIFile(dir.File("missing.avi")), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_NO_THROW(io.LoadFromFile(dir.File("missing.avi")));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(events.finished, 1);
}

// A file that yields no picture never reports one as loaded: LoadFromFile of a frame the file
// does not hold, or of a file whose frames cannot be found, fails.
TEST(AviFrames, LoadFromFileWithoutAPictureFails) {
  AviSpec plain;
  const std::vector<uint8_t> good = iotest::MakeAvi(plain);
  const size_t movie = size_t(iotest::AviFrameChunkOffset(plain, 0)) - 12;
  ASSERT_EQ(std::string(good.begin() + std::ptrdiff_t(movie) + 8, good.begin() + std::ptrdiff_t(movie) + 12),
            "movi");
  auto changed = [&](size_t at, uint8_t delta) {
    std::vector<uint8_t> b = good;
    b[at] = uint8_t(b[at] + delta);
    return b;
  };
  auto cut = [&](int64_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
  AviSpec noLength;
  noLength.length = 0;
  // The header list's size sits at byte 16.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t index;
    bool loads;
  } cases[] = {
      {"the last frame", good, 2, true},
      {"a frame of a file cut in the frame after it", cut(iotest::AviFrameChunkOffset(plain, 2) + 20), 1,
       true},
      {"the frame after the last", good, 3, false},
      {"a frame far past the last", good, 1 << 30, false},
      {"a negative frame", good, -1, false},
      {"a file cut before its first frame", cut(iotest::AviFrameChunkOffset(plain, 0)), 0, false},
      {"a file of length 0", iotest::MakeAvi(noLength), 0, false},
      {"a header list 256 bytes longer", changed(17, 1), 0, false},
      {"a header list 64 KB longer", changed(18, 1), 0, false},
      {"a movie list of another kind", changed(movie + 11, 1), 0, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = dir.File("n.avi");
    iotest::WriteFileBytes(name, c.bytes);
    TRastovaIO io;
    io.Params.ImageIndex = c.index;
    io.LoadFromFile(name);
    TRVBitmap& picture = *io.GetAttachedRVBitmap();
    EXPECT_EQ(io.Aborting.load(), !c.loads) << c.what;
    if (c.loads) {
      ExpectAviFrame(picture, plain, c.index, c.what);
    } else {
      EXPECT_TRUE(picture.IsEmpty()) << c.what;
    }
  }
}

// FFmpeg's demuxer allocates what a file's text lists claim to hold before it reads them: a
// compressed file whose claims pass its end is not handed to it (a 522-byte file cost 1.9 GB and
// 12 s). Claims that fit are read, and uncompressed frames never reach it.
TEST(AviFrames, ClaimsBeyondTheFileAreNotHandedToTheDemuxer) {
  auto put32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto chunk = [&](const char* id, uint32_t claimed, const std::string& data) {
    std::vector<uint8_t> b(id, id + 4);
    put32(b, claimed);
    b.insert(b.end(), data.begin(), data.end());
    if (b.size() & 1) b.push_back(0);
    return b;
  };
  // A list of one text field; a size of 0 is the true one.
  auto textList = [&](uint32_t claimed, uint32_t fieldClaimed, const std::string& text) {
    const std::vector<uint8_t> field =
        chunk("ISFT", fieldClaimed == 0 ? uint32_t(text.size()) : fieldClaimed, text);
    return chunk("LIST", claimed == 0 ? uint32_t(4 + field.size()) : claimed,
                 "INFO" + std::string(field.begin(), field.end()));
  };
  // The chunk put in front of the movie list, either at the end of the stream's list (inside the
  // header list) or between the lists, or behind the index.
  enum Where { kInStreamList, kInFront, kBehind };
  auto with = [](const AviSpec& spec, const std::vector<uint8_t>& extra, Where where) {
    std::vector<uint8_t> b = iotest::MakeAvi(spec);
    const size_t streamList = size_t(iotest::AviHeaderListOffset()) + 64;
    EXPECT_EQ(
        std::string(b.begin() + std::ptrdiff_t(streamList) + 8, b.begin() + std::ptrdiff_t(streamList) + 12),
        "strl");
    const size_t at = where == kBehind ? b.size() : size_t(iotest::AviFrameChunkOffset(spec, 0) - 12);
    b.insert(b.begin() + std::ptrdiff_t(at), extra.begin(), extra.end());
    // The sizes of the file, of the header list and of the stream's list grow by the chunk.
    for (const size_t size : {size_t(4), size_t(16), streamList + 4}) {
      if (size != 4 && where != kInStreamList) continue;
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t(b[size + size_t(i)]) << (8 * i);
      v += uint32_t(extra.size());
      for (int i = 0; i < 4; ++i) b[size + size_t(i)] = uint8_t(v >> (8 * i));
    }
    return b;
  };
  AviSpec mjpeg;
  mjpeg.compression = 0x47504A4D;
  const AviSpec plain;
  const std::vector<uint8_t> bomb = textList(0x7FFFFFF0, 0x70000000, "zephor");
  // A chunk at the end of the stream's list, 12 bytes long, that claims to end where frame 0's
  // data begins, which holds the text list: the demuxer walks on from there.
  auto leadingIntoFrame = [&](const char* id, const std::string& data) {
    std::vector<uint8_t> b = with(mjpeg, chunk(id, 24, data), kInStreamList);
    std::copy(bomb.begin(), bomb.begin() + 20,
              b.begin() + std::ptrdiff_t(iotest::AviFrameChunkOffset(mjpeg, 0) + 12 + 8));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t count;  // -1: not opened
  } cases[] = {
      {"a text list claiming 1.9 GB in the stream's list", with(mjpeg, bomb, kInStreamList), -1},
      // The list hides the movie list from this reader too: no frames, nothing to decode.
      {"a text list claiming 1.9 GB in front of the movie list", with(mjpeg, bomb, kInFront), 0},
      {"a text list claiming 1.9 GB behind the index", with(mjpeg, bomb, kBehind), -1},
      // The demuxer takes the first movie list and looks behind it.
      {"a movie list in front leading to a text list claiming 1.9 GB", leadingIntoFrame("LIST", "movi"), -1},
      {"a chunk passing its list's end into a text list claiming 1.9 GB", leadingIntoFrame("JUNK", "junk"),
       -1},
      {"a text list that fits", with(mjpeg, textList(0, 0, "PLAYLIST 2024"), kInStreamList), 3},
      {"uncompressed frames and a text list claiming 1.9 GB", with(plain, bomb, kInStreamList), 3},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = dir.File("c.avi");
    iotest::WriteFileBytes(name, c.bytes);
    TRastovaIO io;
    const size_t largest = test_support::LargestAllocationDuring([&] { io.OpenAVIFile(name); });
    EXPECT_LT(largest, size_t(8) << 20) << c.what;
    EXPECT_EQ(io.Aborting.load(), c.count < 0) << c.what;
    EXPECT_EQ(io.Params.AVI_FrameCount, std::max(c.count, 0)) << c.what;
  }
  TRastovaIO io;
  iotest::WriteFileBytes(dir.File("u.avi"), std::end(cases)[-1].bytes);
  io.Params.ImageIndex = 1;
  io.LoadFromFile(dir.File("u.avi"));
  ASSERT_FALSE(io.Aborting);
  ExpectAviFrame(*io.GetAttachedRVBitmap(), plain, 1, "uncompressed");
}

}  // namespace
}  // namespace rv
