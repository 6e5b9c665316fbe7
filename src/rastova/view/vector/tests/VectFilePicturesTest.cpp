// The pictures the view's own files keep among their records (a layers file's layer, a "layers
// and objects" file's layer and object bitmap, an objects file's object bitmap), generated over
// every kind: each is held to the caller's limit before anything of it is inflated, and a file cut
// or damaged in a picture's bytes fails with that cause told, on every road of the I/O component.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVRawStream.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVZLib.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOImageCoder.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/formats/RVViewFormats.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/vector/RVVectStreams.h"
#include "rastova/view/vector/tests/VectTestTools.h"

using namespace rv;
using namespace rv::vecttest;

namespace {

using TBytes = std::vector<uint8_t>;

class VectFilePictures : public viewtest::ViewLibraryTest {};

int32_t I32At(const TBytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void AddToI32(TBytes& b, size_t at, int64_t delta) {
  const int32_t v = int32_t(I32At(b, at) + delta);
  std::memcpy(b.data() + at, &v, 4);
}
void AppendBE32(TBytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A picture of distinct pixels.
std::unique_ptr<TRVBitmap> Picture(int32_t w, int32_t h, uint8_t seed) {
  auto b = std::make_unique<TRVBitmap>(w, h, rv24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      *b->GetPPixels_rv24RGB(x, y) = TRGB{uint8_t(seed + 7 * x), uint8_t(x * 40 + y), uint8_t(y * 50)};
  return b;
}

// Where the first differing pixel lies, "" when the two pictures hold the same pixels.
std::string FirstDifference(TRVBitmap& got, TRVBitmap& want) {
  if (got.GetWidth() != want.GetWidth() || got.GetHeight() != want.GetHeight())
    return std::to_string(got.GetWidth()) + " x " + std::to_string(got.GetHeight()) + " instead of " +
           std::to_string(want.GetWidth()) + " x " + std::to_string(want.GetHeight());
  for (int32_t y = 0; y < want.GetHeight(); ++y)
    for (int32_t x = 0; x < want.GetWidth(); ++x) {
      const TRGB a = got.GetPixels(x, y), b = want.GetPixels(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) return "pixel " + std::to_string(x) + ", " + std::to_string(y);
    }
  return "";
}

// Deflated into a zlib stream, in pieces: `pieces` writes each in turn.
TBytes Deflated(const std::function<void(TStream&)>& pieces) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, zcDefault);
    pieces(z);
    z.Finish();
  }
  return out.Data();
}

// The bytes of a 24-bit picture in the raw bitmap format of a layer, deflated behind its int32
// count as a layer stream keeps it: `width` x `height` pixels, all black, every row there.
TBytes DeflatedRawLayer(int32_t width, int32_t height) {
  TRVBitmap one(1, 1, rv24RGB);
  TMemoryStream head;
  SaveRawToStream(one, head);
  TBytes header(head.Data().begin(), head.Data().begin() + 75);  // up to the rows (no palette)
  std::memcpy(header.data() + 20, &width, 4);
  std::memcpy(header.data() + 24, &height, 4);
  const int32_t alignment = I32At(header, 71);
  const int64_t rowLen = (int64_t(width) * 24 + alignment - 1) / alignment * alignment / 8;
  const TBytes data = Deflated([&](TStream& z) {
    z.WriteBuffer(header.data(), int64_t(header.size()));
    const TBytes row(size_t(rowLen), 0);
    for (int32_t y = 0; y < height; ++y) z.WriteBuffer(row.data(), rowLen);
    const uint8_t noAlpha = 0;
    z.WriteBuffer(&noAlpha, 1);
  });
  TBytes b(4);
  const int32_t count = int32_t(data.size());
  std::memcpy(b.data(), &count, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void AppendChunk(TBytes& png, const char* type, const TBytes& data) {
  AppendBE32(png, uint32_t(data.size()));
  const size_t at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  AppendBE32(png, Crc32(png.data() + at, png.size() - at));
}

// A black 24-bit PNG of `width` x `height` with every row there, as an object's bitmap is kept.
TBytes BlackPng(int32_t width, int32_t height) {
  TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  TBytes ihdr;
  AppendBE32(ihdr, uint32_t(width));
  AppendBE32(ihdr, uint32_t(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  AppendChunk(png, "IHDR", ihdr);
  AppendChunk(png, "IDAT", Deflated([&](TStream& z) {
                const TBytes row(size_t(width) * 3 + 1, 0);  // filter byte 0, then the pixels
                for (int32_t y = 0; y < height; ++y) z.WriteBuffer(row.data(), int64_t(row.size()));
              }));
  AppendChunk(png, "IEND", {});
  return png;
}

// A file of one kind as the project's writers make it, and where its one picture lies: its bytes
// [at, end), its own data from dataAt (past the length the stream keeps in front of it), the
// int32 lengths and positions that count past it, and whether it is a layer's raw image
// (deflated) or an object's PNG.
struct TFile {
  TBytes bytes;
  size_t at = 0, dataAt = 0, end = 0;
  std::vector<size_t> counts;
  bool deflatedLayer = true;
};

// The end of the PNG at `at`: past its IEND chunk.
size_t PngEnd(const TBytes& b, size_t at) {
  const char iend[] = "IEND";
  const auto it = std::search(b.begin() + std::ptrdiff_t(at), b.end(), iend, iend + 4);
  return size_t(it - b.begin()) + 8;
}

// Where the images of the layer stream at `start` begin: the reader leaves the stream there.
size_t FirstLayerImage(const TBytes& b, size_t start) {
  TRVMemStream s(b.data(), int64_t(b.size()));
  s.SetPosition(int64_t(start));
  TRVLayerStreamContent content;
  TRastovaIOImageCoder coder;
  EXPECT_EQ(ReadLayerStream(s, content, coder), TLayerStreamRead::Ok);
  return size_t(s.GetPosition());
}

// The layer's picture as its base, with a bitmap object of the picture or a box.
void Fill(TRastovaVect& v, TRVBitmap& layer, TRVBitmap* objectBitmap) {
  v.GetRVBitmap()->Assign(&layer);
  if (objectBitmap) {
    TRVVObjRecord o = Obj(v, rvkBITMAP, 1, 1, objectBitmap->GetWidth(), objectBitmap->GetHeight());
    o.Style = rvvsVisible;
    v.AttachObjBitmap(v.AddNewObject(o), objectBitmap);
  } else {
    TRVVObjRecord box = Obj(v, rvkBOX, 1, 1, 3, 2);
    box.Style = rvvsVisible;
    v.AddNewObject(box);
  }
  v.Update();
}

// Every kind of the view's files and the picture of it the tests follow.
struct TKind {
  const char* what;
  int32_t fileType;
  const char* name;
  // The file written by the view, its picture `picture`.
  std::function<TFile(TRVBitmap& picture)> write;
  // That picture as a view holds it after a load: its layer's image or its object's bitmap.
  std::function<TRVBitmap*(TRastovaVect&)> held;
};

TRVBitmap* LayerImage(TRastovaVect& v) { return v.GetLayersCount() > 0 ? v.GetLayer(0)->Bitmap : nullptr; }
TRVBitmap* ObjectBitmap(TRastovaVect& v) {
  return v.ObjectsCount() > 0 ? v.GetSharedBitmap(v.GetObj(0)->BitmapIdx) : nullptr;
}

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> kinds = {
      {"a layers file's layer", ioLYR, "a.lyr",
       [](TRVBitmap& picture) {
         TVectInWindow w(40, 30, 2, 2);
         Fill(*w.vect, picture, nullptr);
         TMemoryStream s;
         w.vect->SaveLayersToStream(s, kLayerImageZlib);
         TFile f;
         f.bytes = s.Data();
         f.at = FirstLayerImage(f.bytes, 0);
         f.dataAt = f.at + 4;
         f.end = f.bytes.size();
         return f;
       },
       LayerImage},
      {"a layers and objects file's layer", ioALL, "a.all",
       [](TRVBitmap& picture) {
         TVectInWindow w(40, 30, 2, 2);
         Fill(*w.vect, picture, nullptr);
         TMemoryStream s;
         w.vect->SaveAllToStream(s, kLayerImageZlib);
         TFile f;
         f.bytes = s.Data();
         f.at = FirstLayerImage(f.bytes, 4);
         f.dataAt = f.at + 4;
         f.end = size_t(I32At(f.bytes, 0));  // the objects follow the layers
         f.counts = {0};
         return f;
       },
       LayerImage},
      {"a layers and objects file's object bitmap", ioALL, "b.all",
       [](TRVBitmap& picture) {
         TVectInWindow w(40, 30, 2, 2);
         auto base = Picture(3, 2, 9);
         Fill(*w.vect, *base, &picture);
         TMemoryStream s;
         w.vect->SaveAllToStream(s, kLayerImageZlib);
         TFile f;
         f.bytes = s.Data();
         const size_t objects = size_t(I32At(f.bytes, 0));
         // Past the signature, length, scale, slot count and the slot's count of objects.
         f.at = f.dataAt = objects + 28;
         f.end = PngEnd(f.bytes, f.at);
         f.counts = {objects + 4};
         f.deflatedLayer = false;
         return f;
       },
       ObjectBitmap},
      {"an objects file's object bitmap", ioRVV, "a.rvv",
       [](TRVBitmap& picture) {
         TVectInWindow w(40, 30, 2, 2);
         auto base = Picture(3, 2, 9);
         Fill(*w.vect, *base, &picture);
         TFile f;
         f.bytes = SaveRVV(*w.vect);
         f.at = f.dataAt = 28;
         f.end = PngEnd(f.bytes, f.at);
         f.counts = {4};
         f.deflatedLayer = false;
         return f;
       },
       ObjectBitmap},
  };
  return kinds;
}

// How a file reaches the I/O component: from its file merged (drawn) into the component's picture
// without a view, from its file into a view, from a stream into a view.
enum class TRoad { FileWithoutView, FileIntoView, StreamIntoView };
constexpr TRoad kRoads[] = {TRoad::FileWithoutView, TRoad::FileIntoView, TRoad::StreamIntoView};
const char* RoadName(TRoad r) {
  return r == TRoad::FileWithoutView ? "its file without a view"
         : r == TRoad::FileIntoView  ? "its file into a view"
                                     : "a stream into a view";
}

class TLoads {
 public:
  TLoads() : dir_(std::filesystem::temp_directory_path() / ("vectpics" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~TLoads() { std::filesystem::remove_all(dir_); }
  TLoads(const TLoads&) = delete;
  TLoads& operator=(const TLoads&) = delete;

  // Loads `bytes` as a file of `kind` on `road` under `limit` pixels: the component (its verdict),
  // the view (for the roads into one) and what the load allocated in all.
  struct TResult {
    bool aborted = false;
    TRVLoadVerdict verdict;
    size_t allocated = 0;
    TRVBitmap* held = nullptr;  // the kind's picture in the view, for the roads into one
    std::unique_ptr<TRVBitmap> merged;  // the component's picture, for the road without a view
  };
  TResult Load(const TKind& kind, const TBytes& bytes, TRoad road, int64_t limit = kDefaultMaxPicturePixels) {
    const std::string file = (dir_ / kind.name).string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    TResult r;
    // One view for every load: a load that fails leaves it as it was.
    if (!view_) view_ = std::make_unique<TVectInWindow>(40, 30, 4, 4);
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO own(&picture);
    TRastovaIO& io = road == TRoad::FileWithoutView ? own : *view_->vect->GetIO();
    io.MaxPicturePixels = limit;
    r.allocated = test_support::TotalAllocationDuring([&] {
      if (road == TRoad::StreamIntoView) {
        TRVMemStream s(bytes.data(), int64_t(bytes.size()));
        io.LoadFromStreamFormat(s, kind.fileType);
      } else {
        io.LoadFromFile(file);
      }
    });
    r.aborted = io.Aborting;
    r.verdict = io.LoadVerdict;
    if (road == TRoad::FileWithoutView) {
      r.merged = std::make_unique<TRVBitmap>();
      r.merged->Assign(&picture);
    } else {
      r.held = kind.held(*view_->vect);
    }
    return r;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<TVectInWindow> view_;
};

const char* EndName(TRVLoadEnd e) {
  switch (e) {
    case TRVLoadEnd::Untold: return "no cause";
    case TRVLoadEnd::CutShort: return "cut short";
    case TRVLoadEnd::Damaged: return "damaged";
    case TRVLoadEnd::SizeRefused: return "the size refused";
    case TRVLoadEnd::PastLastPage: return "past the last page";
  }
  return "?";
}

}  // namespace

// The table follows every file type whose operations the view installs: a kind added later is
// asked for here at once.
TEST_F(VectFilePictures, EveryViewFileTypeHasItsPicturesFollowed) {
  for (int32_t i = 0; i < FileFormatCount(); ++i) {
    const int32_t type = FileFormatAt(i)->FileType;
    if (!GetViewFormatOps(type)) continue;
    EXPECT_TRUE(std::any_of(Kinds().begin(), Kinds().end(), [&](const TKind& k) { return k.fileType == type; }))
        << "file type " << type << " of the view is not in the table";
  }
}

// Files the view writes load back on every road: the picture pixel for pixel into a view, and
// merged or drawn without one.
TEST_F(VectFilePictures, WrittenFilesLoadBackPixelForPixel) {
  TLoads loads;
  for (const TKind& kind : Kinds()) {
    auto picture = Picture(6, 5, 3);
    const TFile f = kind.write(*picture);
    for (const TRoad road : kRoads) {
      SCOPED_TRACE(std::string(kind.what) + ", " + RoadName(road));
      TLoads::TResult r = loads.Load(kind, f.bytes, road);
      EXPECT_FALSE(r.aborted) << "failed as " << EndName(r.verdict.End);
      if (road == TRoad::FileWithoutView) {
        // A layers file's one layer merges into its own picture.
        if (kind.fileType == ioLYR) {
          EXPECT_EQ(FirstDifference(*r.merged, *picture), "");
        }
        continue;
      }
      ASSERT_NE(r.held, nullptr);
      EXPECT_EQ(FirstDifference(*r.held, *picture), "");
    }
  }
}

// A 12,000 x 10,000 picture (its rows all there: a file of some 350 KB) under a limit of
// 1,000,000 pixels is refused for its size, with the sentence, at the memory a small file of the
// kind costs: before anything of it is allocated or inflated. Before, the layers and objects
// file's layer and both files' object bitmaps were read with no limit but the library's own:
// inflated whole (360 MB), then loaded into the view past the caller's limit, or drawn small
// without one, and told no cause.
TEST_F(VectFilePictures, APictureLargerThanTheLimitIsRefusedBeforeItIsInflated) {
  TLoads loads;
  const TBytes layer = DeflatedRawLayer(12000, 10000);
  const TBytes png = BlackPng(12000, 10000);
  for (const TKind& kind : Kinds()) {
    auto picture = Picture(6, 5, 3);
    const TFile f = kind.write(*picture);
    const TBytes& huge = f.deflatedLayer ? layer : png;
    TBytes bytes(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(f.at));
    bytes.insert(bytes.end(), huge.begin(), huge.end());
    bytes.insert(bytes.end(), f.bytes.begin() + std::ptrdiff_t(f.end), f.bytes.end());
    for (const size_t c : f.counts) AddToI32(bytes, c, int64_t(huge.size()) - int64_t(f.end - f.at));
    for (const TRoad road : kRoads) {
      SCOPED_TRACE(std::string(kind.what) + ", " + RoadName(road));
      const size_t small = loads.Load(kind, f.bytes, road, 1000000).allocated;
      const TLoads::TResult r = loads.Load(kind, bytes, road, 1000000);
      EXPECT_TRUE(r.aborted);
      EXPECT_EQ(int(r.verdict.End), int(TRVLoadEnd::SizeRefused)) << "told " << EndName(r.verdict.End);
      EXPECT_EQ(r.verdict.Refusal, "12000 x 10000 pixels, more than the 1,000,000 this program opens");
      EXPECT_LT(r.allocated, small + (size_t(1) << 20))
          << "bytes allocated by the refused load, against " << small << " by the small file's";
    }
  }
}

// A file of `count` pictures of 300 x 250 pixels, each of its own pixels, of the kind's file type,
// as the view writes it: a layers file's layers; a layers and objects file's layers (the first
// half, the base layer among them) and object bitmaps (the rest); an objects file's object bitmaps.
TBytes ManyPictures(const TKind& kind, int32_t count) {
  TVectInWindow w(40, 30, 2, 2);
  TRastovaVect& v = *w.vect;
  const int32_t layers = kind.fileType == ioRVV ? 0 : kind.fileType == ioLYR ? count : (count + 1) / 2;
  for (int32_t i = 0; i < layers; ++i) {
    if (i > 0) v.LayersAdd();
    v.GetRVBitmap()->Assign(Picture(300, 250, uint8_t(i)).get());
  }
  if (layers > 0) v.SetCurrentLayer(0);
  for (int32_t i = layers; i < count; ++i) {
    auto bitmap = Picture(300, 250, uint8_t(i));
    TRVVObjRecord o = Obj(v, rvkBITMAP, 1 + i, 1, 300 + i, 250);
    o.Style = rvvsVisible;
    v.AttachObjBitmap(v.AddNewObject(o), bitmap.get());
  }
  TMemoryStream s;
  if (kind.fileType == ioLYR) v.SaveLayersToStream(s, kLayerImageZlib);
  if (kind.fileType == ioALL) v.SaveAllToStream(s, kLayerImageZlib);
  if (kind.fileType == ioRVV) return SaveRVV(v);
  return s.Data();
}

// The pictures one load holds together (a layers file's layers, an objects file's object bitmaps,
// both of a layers and objects file) are admitted together, each before anything of it is
// allocated: under a limit of 1,000,000 pixels a file of 13 pictures of 300 x 250 (975,000 in all)
// loads on every road, and one of 80 (6,000,000) is refused for its size at its 14th picture, with
// the sentence, holding no more than the limit's pixels on the way. Before, each picture was
// admitted alone, and the 80 loaded.
TEST_F(VectFilePictures, ThePicturesOneLoadHoldsAreAdmittedTogether) {
  TLoads loads;
  constexpr int64_t kLimit = 1000000;
  for (const TKind& kind : Kinds()) {
    // One file of each type: the layers and objects file's layers and bitmaps are both in it.
    if (&kind != &*std::find_if(Kinds().begin(), Kinds().end(), [&](const TKind& k) { return k.fileType == kind.fileType; }))
      continue;
    const TBytes fits = ManyPictures(kind, 13), past = ManyPictures(kind, 80);
    for (const TRoad road : kRoads) {
      SCOPED_TRACE(std::string(kind.name) + ", " + RoadName(road));
      const TLoads::TResult small = loads.Load(kind, fits, road, kLimit);
      EXPECT_FALSE(small.aborted) << "13 pictures within the limit failed as " << EndName(small.verdict.End);
      TLoads::TResult r;
      const size_t peak = test_support::PeakAllocationDuring([&] { r = loads.Load(kind, past, road, kLimit); });
      EXPECT_TRUE(r.aborted) << "80 pictures of 6,000,000 pixels in all loaded under a limit of 1,000,000";
      EXPECT_EQ(int(r.verdict.End), int(TRVLoadEnd::SizeRefused)) << "told " << EndName(r.verdict.End);
      EXPECT_EQ(r.verdict.Refusal,
                "300 x 250 pixels beside the 975,000 read before them, 1,050,000 together, more than the "
                "1,000,000 this program opens");
      // The pictures held (three bytes a pixel), and what a load of a few small pictures holds besides.
      EXPECT_LT(peak, size_t(kLimit) * 3 + (size_t(4) << 20)) << "bytes held at once by the refused load";
    }
  }
}

// A file cut at any byte of its picture fails as cut short, told, on every road; one whose picture
// has any byte of its data damaged fails as damaged, told, but for a byte no pixel depends on,
// which only a PNG has (its ancillary chunks, dropped as the field's PNG readers drop them): such
// a file loads the whole file's pixels. Before, the layers and objects file and the objects file
// told no cause.
TEST_F(VectFilePictures, APictureCutOrDamagedFailsWithItsCause) {
  TLoads loads;
  for (const TKind& kind : Kinds()) {
    auto picture = Picture(6, 5, 3);
    const TFile f = kind.write(*picture);
    for (const TRoad road : kRoads) {
      // Without a view each load makes a view of its own (some 30 ms): that road, which reads the
      // stream as the others do, takes every fifth byte and the last.
      const size_t step = road == TRoad::FileWithoutView ? 5 : 1;
      const auto next = [&](size_t at) { return at + step < f.end || at + 1 == f.end ? at + step : f.end - 1; };
      for (size_t cut = f.at; cut < f.end; cut = next(cut)) {
        SCOPED_TRACE(std::string(kind.what) + ", " + RoadName(road) + ", cut at " + std::to_string(cut) + " of " +
                     std::to_string(f.bytes.size()) + " (its picture at " + std::to_string(f.at) + ")");
        const TLoads::TResult r =
            loads.Load(kind, TBytes(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(cut)), road);
        EXPECT_TRUE(r.aborted);
        ASSERT_EQ(int(r.verdict.End), int(TRVLoadEnd::CutShort)) << "told " << EndName(r.verdict.End);
      }
      TLoads::TResult whole = loads.Load(kind, f.bytes, road);
      ASSERT_FALSE(whole.aborted);
      for (size_t at = f.dataAt; at < f.end; at = next(at)) {
        SCOPED_TRACE(std::string(kind.what) + ", " + RoadName(road) + ", byte " + std::to_string(at) + " of " +
                     std::to_string(f.bytes.size()) + " damaged (its picture at " + std::to_string(f.at) + ")");
        TBytes damaged = f.bytes;
        damaged[at] ^= 0x55;
        const TLoads::TResult r = loads.Load(kind, damaged, road);
        if (!r.aborted && !f.deflatedLayer) {
          EXPECT_EQ(road == TRoad::FileWithoutView ? FirstDifference(*r.merged, *whole.merged)
                                                   : FirstDifference(*r.held, *picture),
                    "")
              << "loaded as a success with other pixels";
          continue;
        }
        EXPECT_TRUE(r.aborted);
        ASSERT_EQ(int(r.verdict.End), int(TRVLoadEnd::Damaged)) << "told " << EndName(r.verdict.End);
      }
    }
  }
}
