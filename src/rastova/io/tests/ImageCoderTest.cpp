// The image coder over the I/O component, and how the layer and object streams use the coder
// their caller hands them: a layer stream codes every image with the parameters it began with,
// an object stream carries them from one slot image to the next.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIOImageCoder.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/io/vector/RVVObjStream.h"

namespace rv {
namespace {

// A format registered from outside: one byte, the red level of a 3 x 2 picture. A byte of 0xFF
// makes the reader throw.
constexpr int32_t kOutsideType = 121;

void OutsideRead(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool, TRVProgressRec&) {
  uint8_t level = 0;
  stream.ReadBuffer(&level, 1);
  if (level == 0xFF) throw std::runtime_error("outside reader failed");
  params.Width = 3;
  params.Height = 2;
  bitmap.Allocate(3, 2, rv24RGB);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) bitmap.SetPixels(x, y, uint32_t(level) << 16);
}

void OutsideWrite(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, TRVProgressRec&) {
  const uint8_t level = bitmap.GetPixels(0, 0).r;
  stream.WriteBuffer(&level, 1);
}

class ImageCoder : public ::testing::Test {
 protected:
  void SetUp() override { iotest::RegisterOutsideFormat(kOutsideType, "Outside format", "ZZO", OutsideRead, OutsideWrite); }
  void TearDown() override { UnregisterFileFormat(kOutsideType); }
};

std::unique_ptr<TRVBitmap> Picture(TRVPixelFormat format, uint8_t level) {
  auto b = std::make_unique<TRVBitmap>(3, 2, format);
  b->Fill(level);
  return b;
}

TEST_F(ImageCoder, CodesBuiltInAndOutsideFormatsAndRefusesUnknownOnes) {
  const struct {
    const char* what;
    int32_t type;
    bool codes;
  } cases[] = {
      {"PNG, the component's own", ioPNG, true},
      {"BMP, the component's own", ioBMP, true},
      {"a format registered from outside", kOutsideType, true},
      {"a file type nothing reads or writes", 250, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRastovaIOImageCoder coder;
    auto picture = Picture(rv24RGB, 0x40);
    TMemoryStream stream;
    EXPECT_EQ(coder.Save(stream, c.type, *picture), c.codes);
    if (!c.codes) stream.WriteBuffer("\x89PNG\r\n\x1a\n", 8);
    stream.SetPosition(0);
    TRVBitmap read;
    EXPECT_EQ(coder.Load(stream, c.type, read), c.codes);
    if (c.codes) {
      ASSERT_EQ(read.GetWidth(), 3);
      ASSERT_EQ(read.GetHeight(), 2);
      EXPECT_EQ(read.GetPixels(2, 1).r, 0x40);
      // What the load read stays with the coder.
      EXPECT_EQ(coder.Params().Width, 3);
    } else {
      EXPECT_TRUE(read.IsEmpty());
    }
  }
}

TEST_F(ImageCoder, KeepsNoPointerToAnImageAfterTheCall) {
  // After the call the coder holds none of the caller's image, also after a reader that threw:
  // the image's new size is not what the coder measures (the default parameters take the size of
  // the image it holds), and the image can go before the coder codes the next one.
  const uint8_t good = 0x21, throws = 0xFF;
  for (const uint8_t level : {good, throws}) {
    SCOPED_TRACE(int(level));
    TRastovaIOImageCoder coder;
    auto image = std::make_unique<TRVBitmap>(37, 23, rv24RGB);
    TRVMemStream stream(&level, 1);
    if (level == throws)
      EXPECT_THROW(coder.Load(stream, kOutsideType, *image), std::runtime_error);
    else
      EXPECT_TRUE(coder.Load(stream, kOutsideType, *image));
    image->Allocate(50, 40, rv24RGB);
    coder.Params().SetDefaultParams();
    EXPECT_EQ(coder.Params().Width, 0);
    EXPECT_EQ(coder.Params().Height, 0);
    image.reset();
    auto next = Picture(rv24RGB, 0x30);
    TMemoryStream out;
    EXPECT_TRUE(coder.Save(out, ioPNG, *next));
  }
}

// Codes through the component's coder and notes, for each image, the file type and the
// parameters it was handed; then it changes a setting, as a reader or writer may.
class TNotingCoder : public TRVImageCoder {
 public:
  struct TSeen {
    int32_t type, quality, bits, samples;
    bool native;
    bool operator==(const TSeen&) const = default;
  };
  TIOParamsVals& Params() override { return inner_.Params(); }
  bool Load(TStream& stream, int32_t fileType, TRVBitmap& image) override {
    Note(fileType);
    return Changed(inner_.Load(stream, fileType, image));
  }
  bool Save(TStream& stream, int32_t fileType, TRVBitmap& image) override {
    Note(fileType);
    return Changed(inner_.Save(stream, fileType, image));
  }
  std::vector<TSeen> seen;

 private:
  void Note(int32_t type) {
    const TIOParamsVals& p = Params();
    seen.push_back({type, p.JPEG_Quality, p.BitsPerSample, p.SamplesPerPixel, p.NativePixelFormat});
  }
  bool Changed(bool result) {
    Params().JPEG_Quality = 1;
    return result;
  }
  TRastovaIOImageCoder inner_;
};

void PrintTo(const TNotingCoder::TSeen& s, std::ostream* os) {
  *os << "{type " << s.type << ", quality " << s.quality << ", " << s.bits << " bits x " << s.samples
      << ", native " << s.native << "}";
}

TEST_F(ImageCoder, ALayerStreamCodesEveryImageWithTheParametersItBeganWith) {
  auto colour = Picture(rv24RGB, 0x50), grey = Picture(rv8g, 0x60), mono = Picture(rv1g, 1);
  TRVLayerProps plain, mask;
  mask.IsMask = true;
  TNotingCoder writer;
  writer.Params().JPEG_Quality = 77;
  TMemoryStream stream;
  WriteLayerStream(stream, ioPNG, {{&plain, colour.get()}, {&mask, grey.get()}, {&plain, mono.get()}}, writer);
  // The sample layout of each image's own pixel format; the caller's setting for every image.
  using S = TNotingCoder::TSeen;
  EXPECT_EQ(writer.seen, (std::vector<S>{{ioPNG, 77, 8, 3, false}, {ioPNG, 77, 8, 1, false}, {ioPNG, 77, 1, 1, false}}));

  TNotingCoder reader;
  reader.Params().JPEG_Quality = 77;
  stream.SetPosition(0);
  TRVLayerStreamContent content;
  ASSERT_EQ(ReadLayerStream(stream, content, reader), TLayerStreamRead::Ok);
  ASSERT_EQ(content.Layers.size(), 3u);
  EXPECT_EQ(content.Layers[1].Image->GetWidth(), 3);
  // The layer's mask flag asks for the file's own pixel format.
  ASSERT_EQ(reader.seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.seen[i].type, ioPNG);
    EXPECT_EQ(reader.seen[i].quality, 77);
    EXPECT_EQ(reader.seen[i].native, i == 1);
  }
}

TEST_F(ImageCoder, AnObjectStreamCarriesTheParametersFromSlotToSlot) {
  auto first = Picture(rv24RGB, 0x11), second = Picture(rv24RGB, 0x22);
  TNotingCoder writer;
  writer.Params().JPEG_Quality = 77;
  TMemoryStream stream;
  WriteObjectStream(stream, 1.0, {{first.get(), 1}, {nullptr, 0}, {second.get(), 2}}, {}, writer);
  ASSERT_EQ(writer.seen.size(), 2u);
  EXPECT_EQ(writer.seen[0].type, ioPNG);
  EXPECT_EQ(writer.seen[0].quality, 77);
  EXPECT_EQ(writer.seen[1].type, ioPNG);
  EXPECT_EQ(writer.seen[1].quality, 1);

  TNotingCoder reader;
  reader.Params().JPEG_Quality = 77;
  stream.SetPosition(0);
  TRVVObjStreamContent content;
  ASSERT_TRUE(ReadObjectStream(stream, content, TRVVObjRecord{}, nullptr, reader));
  ASSERT_EQ(content.Slots.size(), 3u);
  ASSERT_NE(content.Slots[2], nullptr);
  EXPECT_EQ(content.Slots[2]->GetPixels(0, 0).r, 0x22);
  ASSERT_EQ(reader.seen.size(), 2u);
  EXPECT_EQ(reader.seen[0].quality, 77);
  EXPECT_EQ(reader.seen[1].quality, 1);
}

}  // namespace
}  // namespace rv
