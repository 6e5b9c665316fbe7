#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/support/AllocationWatch.h"
#include "platform/gfx/Bitmap.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "shape/PictureFiles.h"
#include "shape/SculptCodec.h"
#include "shape/SculptImage.h"
#include "shape/ShapeText.h"
#include "shape/TextureBitmaps.h"
#include "shape/tests/MeshCheckUtil.h"
#include "shape/tests/PictureTestUtil.h"
#include "shape/tests/ShapeIoTestUtil.h"
#include "shape/tests/TextureTestUtil.h"
#include "ZephorTestPaths.h"

using namespace shape;
using platform::TBitmap;
using shape_test::NewShape;
using shape_test::ScratchDir;
using shape_test::SettingsGuard;
using shape_test::TextureFixture;

namespace {

std::string ReadAll(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A colour and alpha pair with a pattern that shows every channel.
void MakePair(TBitmap& color, TBitmap& alpha, int w, int h) {
  color.SetPixelFormat(platform::pf32bit);
  color.SetSize(w, h);
  alpha.SetPixelFormat(platform::pf8bit);
  alpha.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = color.ScanLine(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * 7 + y);       // blue
      p[1] = static_cast<uint8_t>(x + y * 5);       // green
      p[2] = static_cast<uint8_t>(x * 3 + y * 11);  // red
      alpha.ScanLine(y)[x] = static_cast<uint8_t>(x * 13 + y * 3);
    }
}

// Why the picture file does not load, as its load tells it; "(it loads)" when it loads.
std::string ReasonOf(const common::TInputFile& file, const TPictureBounds& bounds = kPictureBounds) {
  rv::TRVBitmap picture;
  try {
    LoadPictureFile(file, picture, bounds);
  } catch (const EPictureLoadError& error) {
    return error.Reason;
  }
  return "(it loads)";
}
std::string ReasonOf(const std::string& fileName) { return ReasonOf(common::OpenInputFile(fileName)); }

}  // namespace

TEST(PictureFiles, SaveChoosesTheFormatByExtensionAndNamesOnce) {
  SettingsGuard guard;
  ScratchDir dir;
  TBitmap color, alpha(0, 0, platform::pf8bit);
  MakePair(color, alpha, 20, 10);
  struct Case {
    const char* asked;
    const char* written;
    bool png;
  };
  for (const Case& c :
       {Case{"a.Png", "a.png", true}, Case{"b.PNG", "b.png", true}, Case{"c.jpg", "c.tga", false},
        Case{"d", "d.tga", false}, Case{"my.shape.tga", "my.shape.tga", false},
        Case{"my.shape.png", "my.shape.png", true}}) {
    std::string name = dir / c.asked;
    EXPECT_EQ(SaveImageWithAlpha(name, color, alpha), 0) << c.asked;
    EXPECT_EQ(name, dir / c.written) << c.asked;
    const std::string bytes = ReadAll(name);
    EXPECT_EQ(bytes.substr(1, 3) == "PNG", c.png) << c.asked;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "my.tga"));
  EXPECT_FALSE(std::filesystem::exists(dir / "my.png"));

  // A failed save is reported.
  std::string missing = dir / "no/such/folder/x.tga";
  EXPECT_EQ(SaveImageWithAlpha(missing, color, alpha), -1);
  TBitmap empty;
  std::string name = dir / "empty.png";
  EXPECT_EQ(SaveImageWithAlpha(name, empty, alpha), -1);
}

TEST(PictureFiles, PillowReadsOurTargaAndPngAsRgbaWithTheAuthorMarks) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is not installed"
                                        << " (scripts/install-deps.sh installs them)";
  SettingsGuard guard;
  ScratchDir dir;
  TBitmap color, alpha(0, 0, platform::pf8bit);
  MakePair(color, alpha, 37, 23);
  std::string tga = dir / "my.shape.tga";
  std::string png = dir / "my.shape.png";
  ASSERT_EQ(SaveImageWithAlpha(tga, color, alpha), 0);
  ASSERT_EQ(SaveImageWithAlpha(png, color, alpha), 0);
  std::string script = "from PIL import Image\nbad = 0\n";
  for (const std::string& f : {tga, png}) {
    script += "im = Image.open('" + f + "')\n";
    script += "assert im.size == (37, 23), im.size\n";
    script += "im = im.convert('RGBA') if im.mode != 'RGBA' else im\n";
    script +=
        "for y in range(23):\n"
        "  for x in range(37):\n"
        "    e = ((x * 3 + y * 11) % 256, (x + y * 5) % 256, (x * 7 + y) % 256, (x * 13 + y * 3) % 256)\n"
        "    bad += im.getpixel((x, y)) != e\n";
  }
  script += "print('bad', bad)\n";
  script += "info = Image.open('" + png + "').info\n";
  script += "print('author', info.get('Author'))\nprint('name', info.get('ImageName'))\n";
  script += "print('mode', Image.open('" + tga + "').mode, Image.open('" + png + "').mode)\n";
  std::string out;
  ASSERT_TRUE(shape_test::RunPython(script, &out)) << out;
  EXPECT_NE(out.find("bad 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("author DURIM PROJECT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("name my.shape\n"), std::string::npos) << out;
  EXPECT_NE(out.find("mode RGBA RGBA"), std::string::npos) << out;
  // The Targa extension area carries the author and the image name.
  const std::string bytes = ReadAll(tga);
  EXPECT_NE(bytes.find(std::string("DURIM PROJECT Ver.3.0")), std::string::npos);
  EXPECT_NE(bytes.find(std::string("my.shape")), std::string::npos);
}

TEST(PictureFiles, TextureLoadsAtTheTextureSize) {
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  TTextureBitmaps& t = fx.T();
  // With alpha: a half-transparent picture of another size and aspect.
  ASSERT_TRUE(shape_test::WritePicture(
      dir / "tex.png", 100, 37, [](int, int) { return 0x3060C0u; }, "",
      [](int, int) { return uint8_t{128}; }));
  LoadTextureFile(dir / "tex.png");
  ASSERT_EQ(t.LoadedColor.Width(), 512);
  ASSERT_EQ(t.LoadedColor.Height(), 512);
  EXPECT_EQ(t.LoadedColor.PixelColor(200, 300), 0x3060C0);
  EXPECT_EQ(t.LoadedAlpha.ScanLine(300)[200], 128);
  EXPECT_EQ(t.BaseColor.PixelColor(511, 0), 0x3060C0);
  EXPECT_EQ(t.BaseAlpha.ScanLine(0)[511], 128);

  // Without alpha the texture becomes opaque, whatever the previous texture's alpha was.
  ASSERT_TRUE(shape_test::WritePicture(dir / "plain.tga", 64, 64,
                                       [](int x, int) { return x < 32 ? 0xFFu : 0xFF00u; }));
  LoadTextureFile(dir / "plain.tga");
  int opaque = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      opaque += t.LoadedAlpha.ScanLine(y)[x] == 255 && t.BaseAlpha.ScanLine(y)[x] == 255;
  EXPECT_EQ(opaque, 512 * 512);
  EXPECT_EQ(t.BaseColor.PixelColor(10, 10), 0xFF);
  EXPECT_EQ(t.BaseColor.PixelColor(500, 10), 0xFF00);

  // A failing load raises and leaves the texture as it was.
  std::ofstream(dir / "junk.png") << "not a picture";
  EXPECT_THROW(LoadTextureFile(dir / "junk.png"), std::exception);
  EXPECT_THROW(LoadTextureFile(dir / "missing.png"), std::exception);
  EXPECT_EQ(t.BaseColor.PixelColor(10, 10), 0xFF);
  EXPECT_EQ(t.LoadedColor.Width(), 512);
}

namespace {
// The 11 x 7 picture of texture_lanczos_reference.py: sharp edges in red (across x), green
// (across y) and alpha (across x), a pattern in blue.
uint32_t TexturePicture(int x, int y) {
  const uint32_t red = x < 5 ? 40 : 210, green = y < 3 ? 200 : 30, blue = (x * 23 + y * 41) % 256;
  return red | (green << 8) | (blue << 16);
}
uint8_t TexturePictureAlpha(int x, int) { return x < 6 ? 255 : 20; }

struct TextureRow {
  int y;
  std::vector<std::array<int, 4>> pixels;  // blue, green, red, alpha
};
std::vector<TextureRow> TextureReference() {
  std::ifstream in(std::string(ZEPHOR_TEST_DATA_DIR) + "/texture_lanczos_reference.txt");
  std::vector<TextureRow> rows;
  std::string word;
  while (in >> word) {
    if (word != "row") return {};
    TextureRow r;
    in >> r.y;
    r.pixels.resize(512);
    for (auto& p : r.pixels) in >> p[0] >> p[1] >> p[2] >> p[3];
    rows.push_back(r);
  }
  return rows;
}
}  // namespace

// A picture with sharp edges becomes the texture resampled with the Lanczos filter of radius 3:
// every pixel of the reference rows matches the resampler's reference, and beside the edges the
// filter rings (values beyond the colours on either side), which no smoothing filter does.
TEST(PictureFiles, TextureIsThePictureResampledWithLanczos3) {
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  TTextureBitmaps& t = fx.T();
  ASSERT_TRUE(shape_test::WritePicture(dir / "edges.png", 11, 7, TexturePicture, "", TexturePictureAlpha));
  LoadTextureFile(dir / "edges.png");
  ASSERT_EQ(t.LoadedColor.Width(), 512);
  ASSERT_EQ(t.LoadedColor.Height(), 512);
  const std::vector<TextureRow> reference = TextureReference();
  ASSERT_EQ(reference.size(), 5u) << "texture_lanczos_reference.txt is missing or damaged";
  int bad = 0, below = 0, above = 0;
  for (const TextureRow& r : reference) {
    const uint8_t* color = t.LoadedColor.ScanLine(r.y);
    const uint8_t* alpha = t.LoadedAlpha.ScanLine(r.y);
    const uint8_t* base = t.BaseColor.ScanLine(r.y);
    for (int x = 0; x < 512; ++x) {
      const auto& want = r.pixels[static_cast<size_t>(x)];
      const std::array<int, 4> got{color[4 * x], color[4 * x + 1], color[4 * x + 2], alpha[x]};
      if (got != want && ++bad <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << r.y << "): " << got[0] << " " << got[1] << " " << got[2]
                      << " " << got[3] << ", reference " << want[0] << " " << want[1] << " " << want[2] << " "
                      << want[3];
      bad += std::memcmp(base + 4 * x, color + 4 * x, 3) != 0;
      below += got[2] < 40;
      above += got[2] > 210;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(below, 0);
  EXPECT_GT(above, 0);
}

TEST(PictureFiles, BackgroundIsFadedAt511) {
  ScratchDir dir;
  rv::TRVBitmap b(3, 1, rv::rv24RGB);
  uint8_t* row = b.GetScanLine(0);
  const uint8_t in[9] = {0, 100, 255, 1, 2, 3, 128, 129, 254};
  std::memcpy(row, in, 9);
  FadeBitmap(b);
  row = b.GetScanLine(0);
  EXPECT_EQ(row[0], 153);
  EXPECT_EQ(row[1], 193);
  EXPECT_EQ(row[2], 255);
  EXPECT_EQ(row[3], 153);  // 153.4
  EXPECT_EQ(row[5], 154);  // 154.2
  EXPECT_EQ(row[6], 204);  // 204.2
  EXPECT_EQ(row[8], 255);  // 254.6

  ASSERT_TRUE(shape_test::WritePicture(dir / "bk.png", 40, 30, [](int, int) { return 0u; }));
  TBitmap bmp(0, 0, platform::pf24bit);
  EXPECT_EQ(LoadBackgroundPicture(common::OpenInputFile(dir / "bk.png"), bmp), 0);
  ASSERT_EQ(bmp.Width(), 511);
  ASSERT_EQ(bmp.Height(), 511);
  EXPECT_EQ(bmp.PixelFormat(), platform::pf24bit);
  EXPECT_EQ(bmp.PixelColor(0, 0), 0x999999);
  EXPECT_EQ(bmp.PixelColor(510, 510), 0x999999);
  TBitmap other(0, 0, platform::pf32bit);
  EXPECT_EQ(LoadBackgroundPicture(common::OpenInputFile(dir / "missing.png"), other), -1);
  EXPECT_TRUE(other.Empty());
}

// A picture file loads at its own size when no size is asked, without an alpha channel when the
// file has none; a missing one is told.
TEST(PictureFiles, APictureLoadsAtItsOwnSize) {
  ScratchDir dir;
  ASSERT_TRUE(
      shape_test::WritePicture(dir / "p.tga", 13, 7, [](int x, int y) { return uint32_t(x + 16 * y); }));
  rv::TRVBitmap picture;
  LoadPictureFile(dir / "p.tga", picture);
  EXPECT_EQ(picture.GetWidth(), 13);
  EXPECT_EQ(picture.GetHeight(), 7);
  EXPECT_TRUE(!picture.HasAlphaBitmap() || picture.AlphaBitmap()->Full);
  EXPECT_EQ(picture.GetPixels(12, 6).r, 12 + 96);
  rv::TRVBitmap none;
  EXPECT_THROW(LoadPictureFile(dir / "missing.tga", none), EPictureLoadError);
}

TEST(PictureFiles, DividedTextureTilesTheSourceFromTheTop) {
  TextureFixture fx;
  ScratchDir dir;
  settings::AppSettings.DividedHorizontal = true;
  auto cs = NewShape(SCTYPE_PLANE, 33, 129);
  TTextureBitmaps& t = fx.T();
  ASSERT_EQ(t.BaseColor.Height(), 2048);
  for (int y = 0; y < 2048; ++y)
    for (int x = 0; x < 512; ++x) t.BaseColor.SetPixelColor(x, y, y / 512 * 40);
  std::memset(t.BaseAlpha.Bits(), 77, static_cast<size_t>(t.BaseAlpha.BytesPerLine()) * 2048);
  EXPECT_TRUE(SaveDividedImage(dir / "tex.shape", ".png", dir / "missing.png", 32, 128));
  for (int n = 1; n <= 4; ++n) {
    TBitmap color, alpha(0, 0, platform::pf8bit);
    ASSERT_TRUE(shape_test::ReadBackPicture(dir / ("tex.shape-0" + std::to_string(n) + ".png"), color, alpha)) << n;
    EXPECT_EQ(color.Width(), 512);
    EXPECT_EQ(color.Height(), 512);
    EXPECT_EQ(color.PixelColor(100, 100), (n - 1) * 40) << n;  // part 01 is the top
    EXPECT_EQ(alpha.ScanLine(511)[511], 77);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "tex.shape-05.png"));

  // From a texture file at its own size, side by side: 100 x 30 in 4 parts of 25 columns.
  settings::AppSettings.DividedHorizontal = false;
  ASSERT_TRUE(shape_test::WritePicture(dir / "src.tga", 100, 30, [](int x, int) { return uint32_t(x); }));
  EXPECT_TRUE(SaveDividedImage(dir / "side", ".tga", dir / "src.tga", 128, 32));
  for (int n = 1; n <= 4; ++n) {
    TBitmap color, alpha(0, 0, platform::pf8bit);
    ASSERT_TRUE(shape_test::ReadBackPicture(dir / ("side-0" + std::to_string(n) + ".tga"), color, alpha)) << n;
    EXPECT_EQ(color.Width(), 25);
    EXPECT_EQ(color.Height(), 30);
    EXPECT_EQ(color.PixelColor(0, 0), (n - 1) * 25);
    EXPECT_EQ(alpha.ScanLine(0)[0], 255);
  }
  // Parts that cannot be written, and a grid with nothing to divide, report a failure.
  EXPECT_FALSE(SaveDividedImage(dir / "no-such-folder/side", ".tga", dir / "src.tga", 128, 32));
  EXPECT_FALSE(SaveDividedImage(dir / "zero", ".tga", dir / "src.tga", 0, 32));
}

// ---- why a picture could not be read ----

TEST(PictureFiles, OpenFailuresAreToldByTheirCause) {
  const struct {
    int error;
    const char* sentence;
  } errors[] = {{EACCES, "You have no permission to read it."},
                {EPERM, "You have no permission to read it."},
                {ENOENT, "It does not exist."},
                {ENOTDIR, "It does not exist."},
                {EISDIR, "It is a folder, not a file."},
                {EIO, ""},
                {0, ""}};
  for (const auto& e : errors) EXPECT_EQ(OpenErrorSentence(e.error), e.sentence) << e.error;

  ScratchDir dir;
  std::ofstream(dir / "plain.png") << "x";
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  const std::string locked = shape_test::UnreadableFile(dir / "locked.png");
  shape_test::NoReadOverride asUser;
  const struct {
    std::string name;
    const char* sentence;
  } files[] = {
      {dir / "plain.png", ""},
      {dir.Path(), "It is a folder, not a file."},
      {dir / "missing.png", "It does not exist."},
      {dir / "plain.png/below.png", "It does not exist."},
      // A named pipe without a writer is refused at once, and so is a device that never ends.
      {dir / "pipe.png", "It is a named pipe, not a file."},
      {"/dev/zero", "It is a device, not a file."},
      {locked, "You have no permission to read it."},
  };
  for (const auto& f : files) {
    const common::TInputFile file = common::OpenInputFile(f.name);
    EXPECT_EQ(OpenFailureSentence(file), f.sentence) << f.name;
    if (!file.IsOpen()) {
      EXPECT_EQ(ReasonOf(file), f.sentence) << f.name;
    }
  }
}

// Why a file could not be written, in the words of the reads, from what its writer found: the
// system's error of the step that failed, or the file kept as read-only. Through the text writer,
// which notes each file it stores, and the picture writer, whose write that fails part-way (a file
// larger than the process may write, here) is told by its error.
TEST(PictureFiles, SaveFailuresAreToldByTheirCause) {
  const struct {
    int error;
    const char* sentence;
  } errors[] = {{EACCES, "You have no permission to write in its folder."},
                {EPERM, "You have no permission to write in its folder."},
                {ENOENT, "Its folder does not exist."},
                {ENOTDIR, "Its folder does not exist."},
                {EISDIR, "It is a folder, not a file."},
                {ENOSPC, "The disk is full."},
                {EDQUOT, "The disk is full."},
                {EFBIG, "It would be larger than the system allows a file to be."},
                {ENAMETOOLONG, "Its name is too long for its folder."},
                {EROFS, "The disk is read-only."},
                {EIO, ""},
                {0, ""}};
  for (const auto& e : errors) EXPECT_EQ(SaveErrorSentence(e.error), e.sentence) << e.error;

  SettingsGuard guard;
  settings::AppSettings.FileOverWrite = true;
  ScratchDir dir;
  std::ofstream(dir / "plain.xml") << "x";
  std::ofstream(dir / "kept.xml") << "x";
  std::filesystem::permissions(dir / "kept.xml", std::filesystem::perms::owner_read);
  std::filesystem::create_directories(dir / "folder.xml");
  std::filesystem::create_directories(dir / "closed");
  std::filesystem::permissions(dir / "closed",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const long limit = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 8);
  // The superuser's right to write anywhere is put aside, as for a user.
  shape_test::NoReadOverride asUser;
  const struct {
    std::string name;
    const char* sentence;  // nullptr: written
  } places[] = {
      {dir / "plain.xml", nullptr},
      {dir / "new.xml", nullptr},
      {dir / "folder.xml", "It is a folder, not a file."},
      {dir / "kept.xml", "It is read-only."},
      {dir / "missing/x.xml", "Its folder does not exist."},
      {dir / "plain.xml/x.xml", "Its folder does not exist."},
      {dir / (std::string(static_cast<size_t>(limit) + 1, 'n')), "Its name is too long for its folder."},
      {dir / "closed/x.xml", "You have no permission to write in its folder."},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name.substr(dir.Path().size()).substr(0, 30));
    TSavedFiles saved;
    if (p.sentence) {
      EXPECT_THROW(StoreTextFile(p.name, "text"), rv::EFCreateError);
    } else {
      EXPECT_NO_THROW(StoreTextFile(p.name, "text"));
    }
    ASSERT_EQ(saved.Files.size(), 1u);
    EXPECT_EQ(saved.Files[0].Name, p.name);
    EXPECT_EQ(saved.Files[0].Written, p.sentence == nullptr);
    EXPECT_EQ(SaveFailureSentence(saved.Files[0]), p.sentence ? p.sentence : "");
  }
  std::ifstream kept(dir / "kept.xml");
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "x");
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::owner_all);

  // A picture whose write fails part-way: the writer's own error, not the disk looked at after.
  rv::TRVBitmap picture(512, 512, rv::rv24RGB);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) picture.SetPixels(x, y, uint32_t(x * 7919 + y * 104729) * 2654435761u);
  shape_test::FileSizeLimit small(4096);
  for (const char* name : {"noise.png", "noise.tga"}) {
    SCOPED_TRACE(name);
    TSavedFiles saved;
    std::string written = dir / name;
    EXPECT_EQ(SaveImageWithAlpha(written, picture), -1);
    ASSERT_EQ(saved.Files.size(), 1u);
    EXPECT_EQ(saved.Files[0].Error, EFBIG);
    EXPECT_EQ(SaveFailureSentence(saved.Files[0]), "It would be larger than the system allows a file to be.");
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"closed", "folder.xml", "kept.xml", "new.xml", "plain.xml"}));
}

// Pictures made by Pillow, cut or with a byte changed, and why each could not be read: a cut is
// told from damage by what the reader needed, also in the header of a file smaller than the
// buffer its header is read through, and a JPEG, whose reader takes a stream that stops early as
// whole, by its end marker. A whole JPEG that the reader warns of still loads.
TEST(PictureFiles, APictureThatCannotBeReadIsToldWhy) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is missing: run scripts/install-deps.sh";
  SettingsGuard guard;
  ScratchDir dir;
  const std::string png = dir / "photo.png", jpg = dir / "photo.jpg";
  std::string out;
  ASSERT_TRUE(
      shape_test::RunPython("from PIL import Image\n"
                            "im = Image.radial_gradient('L').resize((80, 60)).convert('RGB')\n"
                            "im.save('" +
                                png + "')\nim.save('" + jpg + "', quality=90)\n",
                            &out))
      << out;
  const std::string pngBytes = ReadAll(png), jpgBytes = ReadAll(jpg);
  ASSERT_EQ(pngBytes.compare(12, 4, "IHDR"), 0);
  // A JPEG of 12-bit samples, which the reader does not take, whole; and one with bytes the
  // reader passes over, with a warning, before its end marker.
  const size_t frame = jpgBytes.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  std::string precision = jpgBytes;
  precision[frame + 4] = 12;
  std::string extraneous = jpgBytes;
  extraneous.insert(extraneous.size() - 2, std::string(5, '\x00'));
  const std::string cut = "The file is cut short.", damaged = "A part of it is damaged.";
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // nullptr: it loads
  } cases[] = {
      {"ihdr-crc.png", shape_test::DamagedPngHeader(pngBytes, false), damaged.c_str()},
      {"depth7.png", shape_test::DamagedPngHeader(pngBytes, true), damaged.c_str()},
      {"header.png", pngBytes.substr(0, 20), cut.c_str()},
      {"half.png", pngBytes.substr(0, pngBytes.size() / 2), cut.c_str()},
      {"half.jpg", jpgBytes.substr(0, jpgBytes.size() / 2), cut.c_str()},
      {"most.jpg", jpgBytes.substr(0, jpgBytes.size() * 9 / 10), cut.c_str()},
      {"header.jpg", jpgBytes.substr(0, frame + 6), cut.c_str()},
      {"precision.jpg", precision, damaged.c_str()},
      {"text.jpg", "just some text", "It is not a JPG picture."},
      {"text.dng", "just some text", "It is not a DNG picture."},
      {"text.nef", "just some text", "It is not a NEF picture."},
      {"picture.dng", pngBytes, "It is not a DNG picture."},
      {"extraneous.jpg", extraneous, nullptr},
      {"whole.jpg", jpgBytes, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    rv::TRVBitmap picture;
    if (!c.reason) {
      EXPECT_NO_THROW(LoadPictureFile(dir / c.name, picture));
      EXPECT_EQ(picture.GetWidth(), 80);
      continue;
    }
    EXPECT_THROW(LoadPictureFile(dir / c.name, picture), EPictureLoadError);
    EXPECT_EQ(ReasonOf(dir / c.name), c.reason);
  }
  // A load that fails tells the size its header gave, for a caller that cannot use that size.
  std::ofstream(dir / "cut.png", std::ios::binary) << pngBytes.substr(0, pngBytes.size() / 2);
  rv::TRVBitmap picture;
  try {
    LoadPictureFile(dir / "cut.png", picture);
    ADD_FAILURE() << "cut.png loaded";
  } catch (const EPictureLoadError& error) {
    EXPECT_EQ(error.Width, 80);
    EXPECT_EQ(error.Height, 60);
  }
}

// An HD Photo cut in its image plane is told cut short (it was told damaged).
TEST(PictureFiles, AnHdPhotoCutInItsPlaneIsCutShort) {
  SettingsGuard guard;
  ScratchDir dir;
  int status = 0;
  const std::string made = shape_test::RunCommand(
      "/usr/bin/convert -size 640x480 -seed 3 plasma: -depth 8 BMP3:'" + (dir / "source.bmp") +
          "' && JxrEncApp -i '" + (dir / "source.bmp") + "' -o '" + (dir / "photo.wdp") + "' -q 1 >/dev/null",
      status);
  ASSERT_EQ(status, 0) << made;
  const std::string whole = ReadAll(dir / "photo.wdp");
  ASSERT_GT(whole.size(), size_t(256) << 10);  // far beyond the 64 KiB of zeros a header read takes
  rv::TRVBitmap picture;
  ASSERT_NO_THROW(LoadPictureFile(dir / "photo.wdp", picture));
  for (const size_t length : {whole.size() * 3 / 10, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(length);
    std::ofstream(dir / "cut.wdp", std::ios::binary) << whole.substr(0, length);
    EXPECT_THROW(LoadPictureFile(dir / "cut.wdp", picture), EPictureLoadError);
    EXPECT_EQ(ReasonOf(dir / "cut.wdp"), "The file is cut short.");
  }
}

// Every format the picture reader takes, in the forms the field's tools write it, cut at ten
// points from the header to the last bytes of the data: no cut loads (the I/O component reports
// the failure), and each is told as cut short. The files come from one 96 x 64 picture: $S (PNG),
// $Q (the same reduced to 200 colours), $P (binary PPM) and $B (BMP). ImageMagick's forms are
// rows of a file name, whose extension chooses the reader, the source (0 $S, 1 $Q), the settings
// and operators of the form, and the coder when the extension does not name it; one run of
// convert makes them all. The other tools' forms (OpenJPEG, libjxr, DCMTK, Netpbm) are shell
// commands that make $O after that run, from its files too. A format or form is added by its
// row in one of the two lists. TIFF writers put the directory after the pixels, so its cuts take
// the directory; a TIFF cut in its pixels is told in ATiffCutShortIsToldSo.
TEST(PictureFiles, EveryFormatCutShortFailsAsCutShort) {
  SettingsGuard guard;
  ScratchDir dir;
  const struct {
    const char* name;
    int source;
    const char* settings;
    const char* coder;
  } magick[] = {
      {"rgb.png", 0, "", "PNG24:"},
      {"interlaced.png", 0, "-interlace PNG", "PNG24:"},
      {"palette.gif", 1, "", ""},
      {"interlaced.gif", 1, "-interlace GIF", ""},
      {"baseline.jpg", 0, "-quality 90", ""},
      {"progressive.jpg", 0, "-quality 90 -interlace JPEG", ""},
      {"grey-progressive.jpg", 0, "-colorspace Gray -quality 90 -interlace JPEG", ""},
      {"raw.tga", 0, "-compress None", ""},
      {"rle.tga", 0, "-compress RLE", ""},
      {"rgb.pcx", 0, "", ""},
      {"palette.pcx", 1, "", ""},
      {"rgb.bmp", 0, "-compress None", "BMP3:"},
      {"rle8.bmp", 1, "-compress RLE", "BMP3:"},
      {"raw.psd", 0, "-compress None", ""},
      {"rle.psd", 0, "-compress RLE", ""},
      {"rle16.psd", 0, "-depth 16 -compress RLE", ""},
      {"binary.ppm", 0, "", ""},
      {"grey.pgm", 0, "-colorspace Gray", ""},
      {"text.ppm", 0, "-compress None", ""},
      {"icon.ico", 0, "-resize 32x32!", ""},
      {"cursor.cur", 0, "-resize 32x32!", ""},
      {"pages.dcx", 0, "", ""},
      {"lzw.tif", 0, "-compress LZW", ""},
      {"zip.tif", 0, "-compress Zip", ""},
  };
  const struct {
    const char* name;
    const char* command;
  } tools[] = {
      {"file.jp2", "opj_compress -i \"$P\" -o \"$O\" >/dev/null"},
      {"codestream.j2k", "opj_compress -i \"$P\" -o \"$O\" >/dev/null"},
      // One reader reads both kinds of JPEG 2000, whichever the extension names.
      {"file-named.j2k", "cp \"$D/file.jp2\" \"$O\""},
      {"codestream-named.jp2", "cp \"$D/codestream.j2k\" \"$O\""},
      {"photo.wdp", "JxrEncApp -i \"$B\" -o \"$O\" -q 1 >/dev/null"},
      {"bilevel.pbm", "pgmtopbm -threshold \"$D/grey.pgm\" > \"$O\""},
      {"text.pbm", "pnmtoplainpnm \"$D/bilevel.pbm\" > \"$O\""},
      {"bilevel.wbmp", "pbmtowbmp \"$D/bilevel.pbm\" > \"$O\""},
      {"rgb.dcm", "img2dcm -i BMP \"$B\" \"$O\""},
      {"jpeg.dcm", "img2dcm \"$D/baseline.jpg\" \"$O\""},
      {"planes.tif", "tiffcp -p separate -c lzw \"$D/lzw.tif\" \"$O\""},
      {"tiles.tif", "tiffcp -t -w 32 -l 16 -c zip \"$D/lzw.tif\" \"$O\""},
      {"jpeg.tif", "tiffcp -c jpeg \"$D/lzw.tif\" \"$O\""},
  };
  std::string script =
      "set -e\nD='" + dir.Path() + "'\nS=\"$D/source.png\" Q=\"$D/palette.png\" P=\"$D/source.ppm\" " +
      "B=\"$D/source.bmp\"\n/usr/bin/convert -size 96x64 -seed 7 plasma: -depth 8 -write \"$S\" " +
      "-write \"$P\" -write BMP3:\"$B\" +dither -colors 200 PNG8:\"$Q\"\n" +
      "/usr/bin/convert -respect-parentheses \"$S\" \"$Q\"";
  std::vector<std::string> names;
  for (const auto& f : magick) {
    script += " \\( -clone " + std::to_string(f.source) + " " + f.settings + " -write " + f.coder + "\"$D/" +
              f.name + "\" +delete \\)";
    names.push_back(f.name);
  }
  script += " null:\n";
  for (const auto& t : tools) {
    script += "O=\"$D/" + std::string(t.name) + "\"\n" + t.command + "\n";
    names.push_back(t.name);
  }
  std::ofstream(dir / "make.sh") << script;
  int status = 0;
  const std::string made = shape_test::RunCommand("sh '" + (dir / "make.sh") + "'", status);
  ASSERT_EQ(status, 0) << made;
  // RLE4, which none of the tools writes, comes from the library's own writer.
  {
    rv::TRVBitmap picture;
    LoadPictureFile(dir / "source.png", picture);
    rv::TRastovaIO io(&picture);
    io.Params.BitsPerSample = 4;
    io.Params.SamplesPerPixel = 1;
    io.Params.BMP_Compression = 1;
    io.SaveToFile(dir / "rle4.bmp");
    ASSERT_FALSE(io.Aborting);
    names.push_back("rle4.bmp");
  }
  const std::string cutShort = "The file is cut short.";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string whole = ReadAll(dir / name);
    rv::TRVBitmap picture;
    ASSERT_NO_THROW(LoadPictureFile(dir / name, picture));
    ASSERT_GT(picture.GetWidth(), 0);
    // Ten cuts from the header (past the 132 bytes that make a file DICOM) to a few bytes before
    // the end.
    const size_t size = whole.size();
    for (const size_t length :
         {size_t(140), size / 10, size / 5, size * 3 / 10, size * 2 / 5, size / 2, size * 3 / 5,
          size * 7 / 10, size * 9 / 10, size - std::min<size_t>(size / 50, 64)}) {
      SCOPED_TRACE(length);
      const std::string cut = dir / ("cut-" + name);
      std::ofstream(cut, std::ios::binary) << whole.substr(0, length);
      rv::TRastovaIO io(&picture);
      io.LoadFromFile(cut);
      EXPECT_TRUE(io.Aborting);
      EXPECT_EQ(ReasonOf(cut), cutShort);
    }
  }
}

// TIFF pictures cut short, as Pillow writes them: with the directory before the pixels (its own
// writer, uncompressed) the reader runs out of pixels; with it after them (libtiff's, LZW and
// Deflate) a cut takes the directory, or part of it. Each is told cut short; the whole files load.
TEST(PictureFiles, ATiffCutShortIsToldSo) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is missing: run scripts/install-deps.sh";
  SettingsGuard guard;
  ScratchDir dir;
  std::string out;
  ASSERT_TRUE(
      shape_test::RunPython("from PIL import Image\n"
                            "im = Image.radial_gradient('L').resize((80, 60)).convert('RGB')\n"
                            "for c in ['raw', 'tiff_lzw', 'tiff_adobe_deflate']:\n"
                            "    im.save('" +
                                dir / "" + "' + c + '.tif', compression=c)\n",
                            &out))
      << out;
  const std::string cut = "The file is cut short.";
  int cases = 0;
  for (const char* kind : {"raw", "tiff_lzw", "tiff_adobe_deflate"}) {
    const std::string bytes = ReadAll(dir / (std::string(kind) + ".tif"));
    ASSERT_GT(bytes.size(), 400u) << kind;
    rv::TRVBitmap whole;
    EXPECT_NO_THROW(LoadPictureFile(dir / (std::string(kind) + ".tif"), whole)) << kind;
    for (const size_t size : {bytes.size() / 4, bytes.size() / 2, bytes.size() * 9 / 10, bytes.size() - 30,
                              bytes.size() - 1, size_t(5)}) {
      const std::string name = dir / (std::string("cut-") + kind + "-" + std::to_string(size) + ".tif");
      std::ofstream(name, std::ios::binary) << bytes.substr(0, size);
      rv::TRVBitmap picture;
      EXPECT_THROW(LoadPictureFile(name, picture), EPictureLoadError) << name;
      EXPECT_EQ(ReasonOf(name), cut) << name;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 3 * 6);
}

// ---- the reason a load failed is that load's own, and a failed load costs only itself

namespace {

constexpr char kLoaded[] = "(it loads)";

// The roads that load a picture file and tell why one did not load: the load itself, a texture, a
// background picture and a sculpt map. Each gives what its box would tell after the file's name
// (kLoaded when the picture loaded).
struct PictureRoad {
  const char* name;
  std::function<std::string(const std::string& file)> run;
};

std::vector<PictureRoad> PictureRoads() {
  return {
      {"load", [](const std::string& file) { return ReasonOf(file); }},
      {"texture",
       [](const std::string& file) {
         try {
           LoadTextureFile(file);
         } catch (const EPictureLoadError& error) {
           return error.Reason;
         }
         return std::string(kLoaded);
       }},
      {"background",
       [](const std::string& file) {
         TBitmap background(0, 0, platform::pf32bit);
         std::string reason;
         const bool loaded = LoadBackgroundPicture(common::OpenInputFile(file), background, &reason) == 0;
         return loaded ? std::string(kLoaded) : reason;
       }},
      {"sculpt map",
       [](const std::string& file) {
         auto cs = NewShape(SCTYPE_PLANE, 17, 9);
         std::string problem, reason;
         if (ReadSculptImage(*cs, file, -1, &problem, &reason)) return std::string(kLoaded);
         return problem.empty() ? reason : "The picture " + problem;
       }},
  };
}

std::string Claimed(const shape_test::HugeClaim& claim) {
  return claim.name + " (" + std::to_string(claim.bytes.size()) + " bytes claiming " +
         std::to_string(claim.width) + " x " + std::to_string(claim.height) + " pixels)";
}

}  // namespace

// Files of a few hundred bytes to a few kilobytes whose headers claim pictures of hundreds of
// millions of pixels and more, on every road that loads a picture and tells why it did not: each
// fails at the cost of its own load. Counted independently of the readers: the loads the I/O
// components ran, the largest block of memory asked for, the pixels every reader's page record was
// given, and the bytes read. The reason once came from a second decode of what the header claims,
// with zeros for the data: 80 s for the GIF, 860 MB for the PSD, 2.5 GB for the TIFF and 11 GB for
// the DICOM file.
TEST(PictureFiles, AHugeClaimCostsOnlyItsOwnLoadOnEveryRoad) {
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  for (const shape_test::HugeClaim& claim : shape_test::HugeClaims(dir / "noise.gif")) {
    ASSERT_FALSE(claim.bytes.empty()) << claim.name;
    std::ofstream(dir / claim.name, std::ios::binary) << claim.bytes;
    for (const PictureRoad& road : PictureRoads()) {
      SCOPED_TRACE(Claimed(claim) + " on the road " + road.name);
      const int64_t read = shape_test::BytesReadSoFar();
      const int64_t given = rv::codecs::testing::PixelsGiven, loads = rv::testing::WorksStarted;
      std::string told;
      const size_t largest =
          test_support::LargestAllocationDuring([&] { told = road.run(dir / claim.name); });
      EXPECT_NE(told, kLoaded);
      EXPECT_EQ(rv::testing::WorksStarted - loads, 1) << "loads run";
      EXPECT_LE(largest, size_t{16} << 20) << "bytes of the largest block of memory";
      EXPECT_LE(rv::codecs::testing::PixelsGiven - given, int64_t{1} << 22) << "pixels decoded";
      EXPECT_LE(shape_test::BytesReadSoFar() - read, int64_t(claim.bytes.size()) * 2 + 65536) << "bytes read";
    }
  }
}

// The same files are refused by their size before anything of them is decoded: a texture, a
// background and the load itself say the picture is too large, with its size and the limit, a
// sculpt map names its size (or says it is too large, with the limit of sculpt maps, when its
// header is not read).
TEST(PictureFiles, AHugeClaimIsRefusedByItsSizeOnEveryRoad) {
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  for (const shape_test::HugeClaim& claim : shape_test::HugeClaims(dir / "noise.gif")) {
    std::ofstream(dir / claim.name, std::ios::binary) << claim.bytes;
    const std::string size = std::to_string(claim.width) + " x " + std::to_string(claim.height) + " pixels, ";
    auto tooLarge = [&](const char* limit) {
      return "The picture is too large: " + size + "more than the " + limit + " this program opens.";
    };
    for (const PictureRoad& road : PictureRoads()) {
      SCOPED_TRACE(Claimed(claim) + " on the road " + road.name);
      const std::string told = road.run(dir / claim.name);
      if (std::string(road.name) != "sculpt map") {
        EXPECT_EQ(told, tooLarge("178,956,970"));
        continue;
      }
      EXPECT_TRUE(told == tooLarge("262,144") || told == "The picture is " + size.substr(0, size.size() - 2) +
                                                             ", which is not the size of a sculpt map.\r\n" +
                                                             "Sculpt maps are (width x height):\r\n" +
                                                             SculptMapSizesText())
          << told;
    }
  }
}

// A picture larger than any sculpt map is told by its size on the sculpt-map road before anything
// of it is converted: a 1-bit picture of 8,000 x 8,000 pixels (8 MB) costs no 24-bit copy (a block
// of 192 MB).
TEST(PictureFiles, ASculptMapIsWeighedBeforeItIsConverted) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is missing: run scripts/install-deps.sh";
  SettingsGuard guard;
  ScratchDir dir;
  std::string out;
  ASSERT_TRUE(shape_test::RunPython(
      "from PIL import Image\nImage.new('1', (8000, 8000), 1).save('" + dir / "page.png" + "')\n", &out))
      << out;
  auto cs = NewShape(SCTYPE_PLANE, 17, 9);
  std::string problem, reason;
  const size_t largest = test_support::LargestAllocationDuring(
      [&] { EXPECT_FALSE(ReadSculptImage(*cs, dir / "page.png", -1, &problem, &reason)); });
  EXPECT_EQ(problem.rfind("is 8000 x 8000 pixels, which is not the size of a sculpt map.", 0), 0u) << problem;
  EXPECT_LE(largest, size_t{16} << 20) << "bytes of the largest block of memory";
}

// The largest sculpt map and the limit its loads hold pictures to are one: every size the reader
// takes is within it, and one of them reaches it.
TEST(PictureFiles, TheSculptMapLimitIsTheLargestSculptMap) {
  std::istringstream sizes(SculptMapSizesText());
  int64_t largest = 0, width = 0, height = 0;
  int counted = 0;
  std::string by;
  while (sizes >> width >> by >> height) {
    int32_t columns = 0, rows = 0, step = 0;
    EXPECT_TRUE(SculptGridOfPicture(int32_t(width), int32_t(height), columns, rows, step))
        << width << "x" << height;
    largest = std::max(largest, width * height);
    ++counted;
    sizes.ignore(2);  // ", " or the line's end
  }
  EXPECT_EQ(counted, 28);
  EXPECT_EQ(largest, kSculptMapMaxPixels);
  EXPECT_EQ(kSculptMapBounds.MaxPixels, kSculptMapMaxPixels);
}

// A texture and a background are reduced before they are widened: a 1-bit picture of 12,000 x
// 12,000 pixels (18 MB as it loads; a page drawn black on its left third) becomes the texture and
// the background without ever being held at 24 bits (a block of 432 MB), and they show its thirds.
TEST(PictureFiles, ATextureIsReducedBeforeItIsWidened) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is missing: run scripts/install-deps.sh";
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  std::string out;
  ASSERT_TRUE(
      shape_test::RunPython("from PIL import Image, ImageDraw\n"
                            "im = Image.new('1', (12000, 12000), 1)\n"
                            "ImageDraw.Draw(im).rectangle((0, 0, 3999, 11999), fill=0)\n"
                            "im.save('" +
                                dir / "page.png" + "')\n",
                            &out))
      << out;
  const size_t widened = size_t{12000} * 12000 * 3;
  EXPECT_LE(test_support::LargestAllocationDuring([&] { LoadTextureFile(dir / "page.png"); }), widened / 8)
      << "bytes of the largest block of memory the texture took";
  const TTextureBitmaps& t = fx.T();
  ASSERT_EQ(t.LoadedColor.Width(), 512);
  EXPECT_EQ(t.LoadedColor.PixelColor(100, 256), 0x000000);
  EXPECT_EQ(t.LoadedColor.PixelColor(400, 256), 0xFFFFFF);
  TBitmap background(0, 0, platform::pf24bit);
  int loaded = -1;
  EXPECT_LE(test_support::LargestAllocationDuring(
                [&] { loaded = LoadBackgroundPicture(common::OpenInputFile(dir / "page.png"), background); }),
            widened / 8)
      << "bytes of the largest block of memory the background took";
  ASSERT_EQ(loaded, 0);
  EXPECT_EQ(background.PixelColor(100, 255), 0x999999);  // black faded
  EXPECT_EQ(background.PixelColor(400, 255), 0xFFFFFF);
}

namespace {

// A flat grey picture of 13,000 x 13,000 pixels in a JPEG 2000 code stream of 147 bytes:
// opj_compress of a flat 64 x 64 picture, its SIZ made 13,000 x 13,000 in one tile.
std::string FlatJ2000Picture(const ScratchDir& dir) {
  std::string out;
  EXPECT_TRUE(shape_test::RunPython(
      "from PIL import Image\nImage.new('L', (64, 64), 90).save('" + dir / "flat.pgm" + "')\n", &out))
      << out;
  int status = 0;
  out = shape_test::RunCommand("opj_compress -i '" + dir / "flat.pgm" + "' -o '" + dir / "flat64.j2k" + "' 2>&1",
                               status);
  EXPECT_EQ(status, 0) << out;
  std::string bytes = ReadAll(dir / "flat64.j2k");
  const size_t siz = bytes.find("\xFF\x51");
  EXPECT_NE(siz, std::string::npos);
  if (siz == std::string::npos) return {};
  for (const size_t at : {6, 10, 22, 26}) bytes.replace(siz + at, 4, shape_test::BE(13000, 4));
  std::ofstream(dir / "flat.j2k", std::ios::binary) << bytes;
  return dir / "flat.j2k";
}

// A photo-like picture (smooth colours with fine detail) as a JPEG of quality 90.
std::string PhotoJpeg(const ScratchDir& dir, int w, int h) {
  std::string out;
  EXPECT_TRUE(shape_test::RunPython("import numpy as np\nfrom PIL import Image\n"
                                    "w, h = " + std::to_string(w) + ", " + std::to_string(h) + "\n"
                                    "y, x = np.mgrid[0:h, 0:w].astype(np.float32)\n"
                                    "r = 128 + 100 * np.sin(x / 310) * np.cos(y / 190) + 20 * np.sin(x * y / 900)\n"
                                    "g = 128 + 90 * np.cos((x + y) / 420) + 25 * np.sin(x / 3.7)\n"
                                    "b = 128 + 110 * np.sin(y / 250 + 1) + 15 * np.cos(y / 2.9)\n"
                                    "a = np.stack([r, g, b], -1).clip(0, 255).astype(np.uint8)\n"
                                    "Image.fromarray(a).save('" + dir / "photo.jpg" + "', quality=90)\n",
                                    &out))
      << out;
  return dir / "photo.jpg";
}

}  // namespace

// The texture and background roads need no more of a picture than their own size: a JPEG is
// decoded at the most reduced of libjpeg's scales, a JPEG 2000 picture as many resolution levels
// down, as keep it at least that size. Counted apart from the roads: the pixels the readers decoded
// (at most those of the reduced picture: the road's side doubled, times the picture's proportions)
// and the memory held at once. Decoded whole, the flat picture took 41 s and 1.8 GB, and the photo
// (6,000 x 4,500) 27 million pixels and 81 MB.
TEST(PictureFiles, TexturesAndBackgroundsAreDecodedNoLargerThanTheyNeed) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is missing: run scripts/install-deps.sh";
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  ASSERT_EQ(TextureWidth, 512);
  const struct {
    std::string file;
    int width, height;
  } pictures[] = {{FlatJ2000Picture(dir), 13000, 13000}, {PhotoJpeg(dir, 6000, 4500), 6000, 4500}};
  for (const auto& p : pictures) {
    ASSERT_FALSE(p.file.empty());
    const double proportions = double(std::max(p.width, p.height)) / std::min(p.width, p.height);
    for (const int side : {512, 511}) {
      const bool texture = side == 512;
      SCOPED_TRACE(p.file + (texture ? " as a texture" : " as a background"));
      const int64_t given = rv::codecs::testing::PixelsGiven;
      int loaded = -1;
      TBitmap background(0, 0, platform::pf24bit);
      const size_t peak = test_support::PeakAllocationDuring([&] {
        if (texture) {
          LoadTextureFile(p.file);
          loaded = 0;
        } else {
          loaded = LoadBackgroundPicture(common::OpenInputFile(p.file), background);
        }
      });
      ASSERT_EQ(loaded, 0);
      EXPECT_LE(rv::codecs::testing::PixelsGiven - given, int64_t(4 * side * side * proportions) + 8 * side)
          << "pixels decoded";
      EXPECT_LE(peak, size_t{32} << 20) << "bytes held at once";
    }
  }
}

// A texture decoded reduced is, within a level or two, the texture of the picture decoded whole:
// photo-like pictures (ImageMagick's plasma) as a JPEG of quality 90 and as a JPEG 2000 file of
// one twentieth of its bytes. The mean absolute difference of the samples stays under 2 of 255,
// and the reduced decode decoded less than a third of the pixels.
TEST(PictureFiles, AReducedDecodeGivesTheTextureOfTheWholeDecode) {
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  int status = 0;
  const std::string made = shape_test::RunCommand(
      "cd '" + dir.Path() + "' && /usr/bin/convert -size 2400x1800 -seed 5 plasma: -quality 90 photo.jpg && " +
          "/usr/bin/convert photo.jpg photo.ppm && opj_compress -i photo.ppm -o photo.jp2 -r 20 >/dev/null 2>&1",
      status);
  ASSERT_EQ(status, 0) << made;
  for (const char* name : {"photo.jpg", "photo.jp2"}) {
    SCOPED_TRACE(name);
    rv::TRVBitmap whole;
    int64_t given = rv::codecs::testing::PixelsGiven;
    LoadPictureFile(dir / name, whole);
    const int64_t wholePixels = rv::codecs::testing::PixelsGiven - given;
    ASSERT_EQ(whole.GetWidth(), 2400);
    ReducePictureTo24Bit(whole, TextureWidth, TextureHeight);
    given = rv::codecs::testing::PixelsGiven;
    LoadTextureFile(dir / name);
    EXPECT_LT((rv::codecs::testing::PixelsGiven - given) * 3, wholePixels) << "pixels of the reduced decode";
    const TBitmap& texture = fx.T().LoadedColor;
    ASSERT_EQ(texture.Width(), TextureWidth);
    ASSERT_EQ(texture.Height(), TextureHeight);
    int64_t sum = 0;
    for (int y = 0; y < TextureHeight; ++y) {
      const uint8_t* a = texture.ScanLine(y);
      const uint8_t* b = whole.GetScanLine(y);
      for (int x = 0; x < TextureWidth; ++x)
        for (int k = 0; k < 3; ++k) sum += std::abs(int(a[4 * x + k]) - int(b[3 * x + k]));
    }
    EXPECT_LT(double(sum) / (3.0 * TextureWidth * TextureHeight), 2.0) << "mean absolute difference";
  }
}

// Divided Save holds the texture file's picture in its own pixel format and widens one part at a
// time, row by row: a 1-bit 6000 x 6000 G4 TIFF in four parts of 1500 x 6000 holds at once no more
// than the picture (4.5 MB) and one part wide with its alpha (36 MB) and what the Targa writer
// keeps of it. Widened whole, with the 32-bit colour and 8-bit alpha copies, it held 288 MB at once
// (the 13,000^2 picture 1.34 GB).
TEST(PictureFiles, ADividedSaveHoldsOnePartWideAtATime) {
  ASSERT_TRUE(shape_test::HavePillow()) << "Pillow (python3-pil) is missing: run scripts/install-deps.sh";
  TextureFixture fx;
  ScratchDir dir;
  std::string out;
  ASSERT_TRUE(shape_test::RunPython("from PIL import Image, ImageDraw\n"
                                    "im = Image.new('1', (6000, 6000), 1)\n"
                                    "ImageDraw.Draw(im).rectangle((0, 0, 1999, 5999), fill=0)\n"
                                    "ImageDraw.Draw(im).rectangle((3000, 4000, 5999, 5999), fill=0)\n"
                                    "im.save('" + dir / "page.tif" + "', compression='group4')\n",
                                    &out))
      << out;
  settings::AppSettings.DividedHorizontal = false;
  bool written = false;
  const size_t part = size_t{1500} * 6000 * 4;
  const size_t peak = test_support::PeakAllocationDuring(
      [&] { written = SaveDividedImage(dir / "page", ".tga", dir / "page.tif", 128, 32); });
  EXPECT_TRUE(written);
  EXPECT_LE(peak, part * 2 + (size_t{8} << 20)) << "bytes held at once";
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("part " + std::to_string(n));
    rv::TRVBitmap picture;
    ASSERT_NO_THROW(LoadPictureFile(dir / ("page-0" + std::to_string(n) + ".tga"), picture));
    ASSERT_EQ(picture.GetWidth(), 1500);
    ASSERT_EQ(picture.GetHeight(), 6000);
    ASSERT_TRUE(picture.HasAlphaBitmap());
    for (const int y : {0, 3999, 4000, 5999})
      for (const int x : {0, 1499}) {
        const int sx = (n - 1) * 1500 + x;
        const bool black = sx < 2000 || (sx >= 3000 && y >= 4000);
        EXPECT_EQ(picture.GetPixels(x, y).r, black ? 0 : 255) << sx << ", " << y;
        EXPECT_EQ(picture.AlphaBitmap()->GetScanLine(y)[x], 255);
      }
  }
}

// The picture reduced and then widened is the picture widened and then reduced, exactly, colour and
// alpha: pictures of the field's tools in the pixel formats the library loads them in (24 and
// 48-bit colour, bilevel, grey, 16-bit grey, with and without alpha), made larger and smaller.
TEST(PictureFiles, AReducedPictureIsThePictureWidenedThenResampled) {
  SettingsGuard guard;
  ScratchDir dir;
  const struct {
    const char* name;
    const char* size;
    const char* settings;  // ImageMagick's, on a plasma picture of that size
    const char* coder;
  } pictures[] = {
      {"rgb.png", "300x200", "", "PNG24:"},
      {"rgba.png", "300x200", "-alpha set -channel A -fx i/w +channel", "PNG32:"},
      {"palette.gif", "700x90", "-colors 40", ""},
      {"grey.png", "90x700", "-colorspace Gray", ""},
      {"grey16.png", "640x480", "-colorspace Gray -depth 16", ""},
      {"rgb48.png", "600x500", "-depth 16", "PNG48:"},
      {"bilevel.png", "800x600", "-monochrome", ""},
      {"small.bmp", "40x30", "", "BMP3:"},
      {"grey16.pgm", "512x384", "-colorspace Gray -depth 16", ""},
      {"grey16.dcm", "", "", ""},  // the PGM's samples
  };
  std::string script = "set -e\ncd '" + dir.Path() + "'\n";
  for (const auto& p : pictures)
    if (*p.size)
      script += "/usr/bin/convert -size " + std::string(p.size) + " -seed 5 plasma: " + p.settings + " " +
                p.coder + p.name + "\n";
  std::ofstream(dir / "make.sh") << script;
  int status = 0;
  const std::string made = shape_test::RunCommand("sh '" + (dir / "make.sh") + "'", status);
  ASSERT_EQ(status, 0) << made;
  {
    const std::string pgm = ReadAll(dir / "grey16.pgm"), header = "P5\n512 384\n65535\n";
    ASSERT_EQ(pgm.compare(0, header.size(), header), 0);
    std::string samples = pgm.substr(header.size());
    for (size_t k = 0; k + 1 < samples.size(); k += 2) std::swap(samples[k], samples[k + 1]);
    std::ofstream(dir / "grey16.dcm", std::ios::binary) << shape_test::DicomPicture(512, 384, 16, samples);
  }
  std::set<int> formats;
  for (const auto& p : pictures) {
    rv::TRVBitmap loaded;
    ASSERT_NO_THROW(LoadPictureFile(dir / p.name, loaded)) << p.name;
    formats.insert(loaded.GetPixelFormat());
    for (const auto& size : {std::array<int, 2>{512, 512}, std::array<int, 2>{1533, 1022}}) {
      SCOPED_TRACE(std::string(p.name) + " to " + std::to_string(size[0]) + " x " + std::to_string(size[1]));
      rv::TRVBitmap widenedFirst, reducedFirst;
      widenedFirst.Assign(&loaded);
      reducedFirst.Assign(&loaded);
      LoadedPictureTo24Bit(widenedFirst);
      ResamplePictureLanczos3(widenedFirst, size[0], size[1]);
      ReducePictureTo24Bit(reducedFirst, size[0], size[1]);
      ASSERT_EQ(reducedFirst.GetPixelFormat(), rv::rv24RGB);
      ASSERT_EQ(reducedFirst.HasAlphaBitmap(), widenedFirst.HasAlphaBitmap());
      int64_t differing = 0;
      for (int y = 0; y < size[1]; ++y) {
        differing +=
            std::memcmp(reducedFirst.GetScanLine(y), widenedFirst.GetScanLine(y), size_t(size[0]) * 3) != 0;
        if (widenedFirst.HasAlphaBitmap())
          differing += std::memcmp(reducedFirst.AlphaBitmap()->GetScanLine(y),
                                   widenedFirst.AlphaBitmap()->GetScanLine(y), size_t(size[0])) != 0;
      }
      EXPECT_EQ(differing, 0) << "rows differing";
    }
  }
  EXPECT_GE(formats.size(), 3u) << "pixel formats the pictures loaded in";
}

namespace {

struct ReasonCase {
  std::string name;
  std::string reason;
};

// The pictures of the reason tables, made by the field's tools from one 96 x 64 picture, whole, cut
// at 60 % or with 16 bytes in their middle changed, and files whose content or name is no
// picture's, and a picture larger than the program opens: for each, the reason the box tells (cut
// RLE bitmaps and Photoshop files claim more than their reader takes: they are cut short all the
// same).
std::vector<ReasonCase> ReasonCases(const ScratchDir& dir) {
  int status = 0;
  const std::string made = shape_test::RunCommand(
      "set -e; cd '" + dir.Path() +
          "'; C=/usr/bin/convert; $C -size 96x64 -seed 7 plasma: -depth 8 src.png; $C src.png src.ppm; "
          "$C src.png -colors 200 pal.gif; $C src.png -quality 90 photo.jpg; "
          "opj_compress -i src.ppm -o code.j2k >/dev/null; $C src.png +dither -colors 200 -compress RLE "
          "BMP3:rle8.bmp; "
          "$C src.png -compress RLE rle.psd; $C src.png -compress RLE rle.tga",
      status);
  EXPECT_EQ(status, 0) << made;
  auto cut = [&](const std::string& name) {
    const std::string bytes = ReadAll(dir / name);
    std::ofstream(dir / ("cut-" + name), std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
    return "cut-" + name;
  };
  auto damage = [&](const std::string& name) {
    std::string bytes = ReadAll(dir / name);
    for (size_t k = bytes.size() / 2; k < bytes.size() / 2 + 16; ++k)
      bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);
    std::ofstream(dir / ("damaged-" + name), std::ios::binary) << bytes;
    return "damaged-" + name;
  };
  auto copy = [&](const std::string& from, const std::string& to) {
    std::ofstream(dir / to, std::ios::binary) << ReadAll(dir / from);
    return to;
  };
  const std::string cutShort = "The file is cut short.", damaged = "A part of it is damaged.";
  // A blank page of 200,000,000 pixels, as Pillow writes it.
  std::string out;
  EXPECT_TRUE(shape_test::RunPython(
      "from PIL import Image\nImage.new('1', (20000, 10000), 1).save('" + dir / "large.png" + "')\n", &out))
      << out;
  std::ofstream(dir / "text.png") << "just some text";
  return {{cut("src.png"), cutShort},
          {cut("rle8.bmp"), cutShort},
          {cut("rle.psd"), cutShort},
          {cut("rle.tga"), cutShort},
          {damage("src.png"), damaged},
          {"large.png",
           "The picture is too large: 20000 x 10000 pixels, more than the 178,956,970 this program opens."},
          {cut("pal.gif"), cutShort},
          {cut("photo.jpg"), cutShort},
          {cut("code.j2k"), cutShort},
          {damage("pal.gif"), damaged},
          {"text.png", "It is not a PNG picture."},
          {copy("src.png", "png.gif"), "It is not a GIF picture."},
          {copy("src.png", "png.notes"), "Its name does not end in a picture's extension."},
          {"pal.gif", kLoaded},
          {"photo.jpg", kLoaded}};
}

void ExpectReasons(const std::vector<ReasonCase>& cases, const ScratchDir& dir) {
  for (const ReasonCase& c : cases) {
    for (const PictureRoad& road : PictureRoads()) {
      if (std::string(road.name) == "sculpt map") continue;  // told by its size
      EXPECT_EQ(road.run(dir / c.name), c.reason) << c.name << " on the road " << road.name;
    }
  }
}

}  // namespace

// Why a picture did not load is what its load found, on every road: its data ran dry, a part is
// damaged, its content is no picture of the kind its extension names, its name names no picture,
// or the file is too large for the road.
TEST(PictureFiles, TheReasonIsTheLoadsOwnVerdict) {
  TextureFixture fx;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  ExpectReasons(ReasonCases(dir), dir);
  EXPECT_EQ(ReasonOf(common::OpenInputFile(dir / "pal.gif"), {100, kPictureBounds.MaxPixels}), kFileTooLarge);
}

