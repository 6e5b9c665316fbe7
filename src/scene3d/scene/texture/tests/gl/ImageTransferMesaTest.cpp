// Upload and read-back on Mesa through EGL. The live path is direct state access, non-power-of-two
// sizes and GPU mipmaps; the other branches are reached by switching the extension flags off. A
// bare glGetTexImage checks what OpenGL holds.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene3d/gl/GLEGLContext.h"
#include "scene3d/gl/GLStateCache.h"
#include "scene3d/scene/texture/GLGraphics.h"
#include "scene3d/scene/texture/TextureStartup.h"
#include "scene3d/scene/texture/picture/Bitmap.h"
#include "scene3d/scene/texture/tests/ImageProbe.h"

using namespace gl3d;

namespace {

using Bytes = std::vector<uint8_t>;

// The four switches Set writes over the context's detected extension flags, in the order direct
// state access, non-power-of-two textures, mipmap generation, level limits.
struct Flags {
  bool dsa, npot, generate, lod;
};

// Each test gets a fresh EGL context. SetUp insists that every extension of the live path is
// present, so the other branches are reached only by switching flags off with Set or by writing
// EXT_bgra directly.
class Mesa : public ::testing::Test {
 protected:
  void SetUp() override {
    TextureStartup();
    ctx = std::make_unique<TGLEGLContext>();
    ctx->CreateContext(nullptr);
    ctx->Activate();
    ASSERT_TRUE(G().EXT_direct_state_access && G().ARB_texture_non_power_of_two && G().SGIS_generate_mipmap &&
                G().SGIS_texture_lod && G().EXT_bgra)
        << "the live path of Mesa";
  }
  void TearDown() override {
    // The texture handles are destroyed before the context is deactivated and released, so they go
    // while it is still active.
    handles.clear();
    ctx->Deactivate();
    ctx.reset();
  }
  TGLExtensionsAndEntryPoints& G() { return ctx->GL(); }
  // EXT_bgra is left as detected here; the bitmap test sets it on its own.
  void Set(const Flags& f) {
    G().EXT_direct_state_access = f.dsa;
    G().ARB_texture_non_power_of_two = f.npot;
    G().SGIS_generate_mipmap = f.generate;
    G().SGIS_texture_lod = f.lod;
  }
  // A new texture of `target` holding the image; left bound on unit 0.
  GLenum Upload(TGLBaseImage& image, TGLTextureTarget target, bool mipmaps,
                GLenum internalFormat = GL_RGBA8) {
    // UploadToTexture writes the extents it chose into w, h and d, which the tests then check
    // (1024 after resampling 1021, for example).
    auto handle = std::make_unique<TGLTextureHandle>();
    const GLuint name = handle->AllocateHandle();  // clears the recorded target
    handle->SetTarget(target);
    // Only the path without direct state access gets the texture bound before the upload. With it,
    // the texture is named directly and is bound only afterwards.
    if (!G().EXT_direct_state_access) ctx->GLStates().SetTextureBinding(0, target, name);
    // Clears earlier errors so the check after the upload sees only what the upload raised.
    G().ClearError();
    image.UploadToTexture(*handle, mipmaps, internalFormat, w, h, d);
    EXPECT_EQ(G().GetError(), GLenum(GL_NO_ERROR));
    // Bound in both modes, because LevelInt, TexInt and Read query by target and so read whatever
    // is bound on unit 0.
    ctx->GLStates().SetTextureBinding(0, target, name);
    handle->NotifyDataUpdated();
    handles.push_back(std::move(handle));
    return TextureTargetToGL(target);
  }
  GLint LevelInt(GLenum target, int level, GLenum pname) {
    GLint v = 0;
    G().GetTexLevelParameteriv(target, level, pname, &v);
    return v;
  }
  GLint TexInt(GLenum target, GLenum pname) {
    GLint v = 0;
    G().GetTexParameteriv(target, pname, &v);
    return v;
  }
  // Level `level` of the bound texture as RGBA bytes.
  Bytes Read(GLenum target, int level) {
    // The buffer is sized from the level's own extents. A cube face is read by passing its face
    // target.
    const int lw = LevelInt(target, level, GL_TEXTURE_WIDTH), lh = LevelInt(target, level, GL_TEXTURE_HEIGHT);
    Bytes out(static_cast<size_t>(lw) * lh * 4);
    // Pack alignment 1 keeps the rows tight, so the data fills exactly lw * lh * 4 bytes.
    G().PixelStorei(GL_PACK_ALIGNMENT, 1);
    G().GetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }

  std::unique_ptr<TGLEGLContext> ctx;
  std::vector<std::unique_ptr<TGLTextureHandle>> handles;
  int32_t w = 0, h = 0, d = 0;
};

}  // namespace

TEST_F(Mesa, LiveAndClassicPathsHoldTheImage) {
  // 37 x 21 stays unscaled with non-power-of-two textures. OpenGL builds the chain 37, 18, 9, 4,
  // 2, 1, which is why level 1 is 18 wide and level 5 is 1 wide.
  for (bool dsa : {true, false}) {
    Set({dsa, true, true, true});
    Probe image;
    image.Rgba(37, 21);
    const Bytes level0 = image.Level(0);
    const GLenum target = Upload(image, ttTexture2D, true);
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 21);
    EXPECT_EQ(Read(target, 0), level0) << dsa;
    // GL_GENERATE_MIPMAP being set shows the levels came from OpenGL, not from the CPU.
    EXPECT_EQ(TexInt(target, GL_GENERATE_MIPMAP), GL_TRUE) << dsa;
    EXPECT_EQ(LevelInt(target, 1, GL_TEXTURE_WIDTH), 18) << "made by OpenGL";
    EXPECT_EQ(LevelInt(target, 5, GL_TEXTURE_WIDTH), 1);
  }
}

// 1021 x 1021 without non-power-of-two textures becomes one 1024 x 1024 level, resampled with
// Lanczos-3, with OpenGL making the mipmaps.
TEST_F(Mesa, ResampledToAPowerOfTwo) {
  for (bool dsa : {true, false}) {
    Set({dsa, false, true, true});
    Probe image;
    image.Rgba(1021, 1021);
    // The reference goes through the same resampler with the same kernel and sizes as the upload,
    // so level 0 must match it byte for byte.
    Bytes resampled(1024 * 1024 * 4);
    ResamplePixels(image.GetData(), resampled.data(), GL_RGBA, GL_UNSIGNED_BYTE, Lanczos3FilterKernel, 1021,
                   1021, 1024, 1024);
    const GLenum target = Upload(image, ttTexture2D, true);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(LevelInt(target, 0, GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(TexInt(target, GL_GENERATE_MIPMAP), GL_TRUE);
    // 1000 is OpenGL's default level limit: with one level sent and OpenGL generating the rest, it
    // is left alone.
    EXPECT_EQ(TexInt(target, GL_TEXTURE_MAX_LEVEL), 1000) << "one level sent";
    EXPECT_TRUE(Read(target, 0) == resampled) << dsa;
    // 1024 halves ten times down to 1.
    EXPECT_EQ(LevelInt(target, 10, GL_TEXTURE_WIDTH), 1);
  }
}

// With mipmap generation off, the levels are made on the CPU and each one is sent. With level
// limits, the limit is the last level: 40 x 37 gives 40, 20, 10, 5, 2, 1, so 5. A 61-wide image
// resampled to 64 gives 6. Without level limits it stays at 1000.
TEST_F(Mesa, MipmapsMadeOnTheCpu) {
  struct Case {
    const char* what;
    Flags flags;
    int32_t side;
    GLint maxLevel;
  } cases[] = {{"with level limit", {true, true, false, true}, 40, 5},
               {"without level limit", {false, true, false, false}, 40, 1000},
               {"resampled first", {true, false, false, true}, 61, 6}};
  for (const Case& c : cases) {
    Set(c.flags);
    Probe image;
    image.Rgba(c.side, c.side - 3);
    // A second probe holding the same picture, kept apart from image, whose data the upload
    // replaces with the extents it sent.
    Probe reference;
    reference.Rgba(c.side, c.side - 3);
    const GLenum target = Upload(image, ttTexture2D, true);
    EXPECT_EQ(TexInt(target, GL_GENERATE_MIPMAP), GL_FALSE) << c.what;
    EXPECT_EQ(TexInt(target, GL_TEXTURE_MAX_LEVEL), c.maxLevel) << c.what;
    // The loops below need at least one level past level 0.
    ASSERT_GT(image.LevelCount(), 1) << c.what;
    // Every level holds the image's level, of the image's extents.
    for (int i = 0; i < image.LevelCount(); ++i) {
      EXPECT_EQ(LevelInt(target, i, GL_TEXTURE_WIDTH), image.LevelWidth(static_cast<uint8_t>(i)))
          << c.what << i;
      EXPECT_TRUE(Read(target, i) == image.Level(i)) << c.what << " level " << i;
    }
    // Only an image that was not resampled can be checked against a chain built from the untouched
    // picture with the tent kernel. A resampled one is checked to have become 64 wide.
    if (c.flags.npot) {
      // ... and those are the chain of the original picture.
      std::vector<Bytes> chain;
      std::vector<void*> pointers;
      for (int i = 1; i < image.LevelCount(); ++i)
        chain.emplace_back(image.LevelSizeInByte(static_cast<uint8_t>(i)));
      for (Bytes& b : chain) pointers.push_back(b.data());
      BuildMipmapChain(reference.GetData(), pointers, GL_RGBA, GL_UNSIGNED_BYTE, TentFilterKernel, c.side,
                       c.side - 3);
      for (int i = 1; i < image.LevelCount(); ++i) EXPECT_TRUE(image.Level(i) == chain[i - 1]) << c.what << i;
    } else {
      EXPECT_EQ(image.GetWidth(), 64);
    }
  }
}

TEST_F(Mesa, BitmapsWithAndWithoutBgra) {
  // Three bytes per pixel, written here as 10 * x, 50 * y, 200. The texture reads them back as red
  // 200, green 50 * row, blue 10 * x.
  TBitmap bitmap;
  bitmap.SetSize(6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(10 * x), p[1] = static_cast<uint8_t>(50 * y), p[2] = 200;
    }
  for (bool bgra : {true, false}) {
    G().EXT_bgra = bgra;
    TGLImage image;
    image.Assign(&bitmap);
    // With EXT_bgra the bytes go up as they are, as GL_BGR, 6 wide. Without it they become RGBA
    // and the width becomes 8.
    EXPECT_EQ(image.ColorFormat(), uint32_t(bgra ? GL_BGR : GL_RGBA));
    const GLenum target = Upload(image, ttTexture2D, false);
    const Bytes got = Read(target, 0);
    const int width = image.GetWidth();
    EXPECT_EQ(width, bgra ? 6 : 8);
    // Texture row 0 is the bitmap's bottom row; B, G, R became R, G, B.
    for (int k = 0; k < 3; ++k)
      for (int x = 0; x < width; ++x) {
        // In the 8-wide case, texel x holds bitmap column x * 6 / 8 by integer division. For
        // example, x = 5 gives 30 / 8 = 3, so blue 30.
        const int sx = bgra ? x : x * 6 / 8;
        const uint8_t* p = &got[(static_cast<size_t>(k) * width + x) * 4];
        EXPECT_EQ(p[0], 200);
        EXPECT_EQ(p[1], 50 * (2 - k));
        EXPECT_EQ(p[2], 10 * sx) << bgra << " " << x << "," << k;
        // The bitmap has no alpha, so every texel reads back opaque.
        EXPECT_EQ(p[3], 255);
      }
  }
}

TEST_F(Mesa, ReadBackGivesTheLevelsBack) {
  for (bool generate : {false, true}) {
    Set({true, true, generate, true});
    Probe image;
    image.Rgba(16, 8);
    const Bytes level0 = image.Level(0);
    Upload(image, ttTexture2D, true);
    TGLImage back;
    ASSERT_TRUE(back.ReadBackFromTexture(*handles.back(), true, tfRGBA8, 0, 0));
    EXPECT_FALSE(back.Blank());
    // 16 x 8 has the levels 16, 8, 4, 2, 1.
    EXPECT_EQ(back.LevelCount(), 5) << generate;
    EXPECT_EQ(back.InternalFormat(), tfRGBA8);
    EXPECT_EQ(Bytes(back.LevelAddress(0), back.LevelAddress(0) + level0.size()), level0);
    // When OpenGL made the higher levels there is no CPU-made level to compare them with, so only
    // level 0 is checked.
    if (generate) continue;
    for (int i = 1; i < 5; ++i) {
      const Bytes level(back.LevelAddress(i),
                        back.LevelAddress(i) + back.LevelSizeInByte(static_cast<uint8_t>(i)));
      EXPECT_TRUE(level == image.Level(i)) << i;
    }
  }
}

TEST_F(Mesa, CubeMapsAndCompressedImages) {
  Set({true, true, true, true});
  Probe cube;
  cube.Rgba(8, 8);
  cube.SetCubeMap(true);
  cube.SetBlank(false);
  // Each 256-byte face (8 x 8 x 4) gets its own base, 40 * face, plus i % 7. A face uploaded or
  // read in the wrong place therefore shows.
  for (uint64_t i = 0; i < cube.HeldBytes(); ++i)
    cube.GetData()[i] = static_cast<uint8_t>(i / 256 * 40 + i % 7);
  Upload(cube, ttTextureCube, false);
  for (int face = 0; face < 6; ++face) {
    const uint8_t* p = cube.LevelFaceAddress(0, face);
    // The six cube face targets are consecutive enums, so face 0 is positive X.
    EXPECT_TRUE(Read(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0) == Bytes(p, p + 256)) << face;
  }
  TGLImage back;
  ASSERT_TRUE(back.ReadBackFromTexture(*handles.back(), true, tfRGBA8, 0, 0));
  EXPECT_TRUE(back.CubeMap());
  // 1536 bytes are the six 256-byte faces of level 0.
  EXPECT_EQ(Bytes(back.GetData(), back.GetData() + 1536), Bytes(cube.GetData(), cube.GetData() + 1536));

  // DXT1 blocks go up as they are, in both compressed modes.
  for (bool dsa : {true, false}) {
    Set({dsa, true, true, true});
    Probe dxt;
    dxt.Layout(8, 8, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
               tfCOMPRESSED_RGBA_S3TC_DXT1, 8);
    dxt.SetBlank(false);
    // 8 x 8 is four 4 x 4 blocks of 8 bytes each.
    ASSERT_EQ(dxt.HeldBytes(), 32u);
    for (int i = 0; i < 32; ++i) dxt.GetData()[i] = static_cast<uint8_t>(i * 37 + 1);
    const GLenum target = Upload(dxt, ttTexture2D, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    Bytes got(32);
    // The compressed read returns the blocks as stored, so they must equal what was sent.
    G().GetCompressedTexImage(target, 0, got.data());
    EXPECT_EQ(got, Bytes(dxt.GetData(), dxt.GetData() + 32)) << dsa;
    Bytes decoded(8 * 8 * 4);
    // The CPU decoder's output is compared with the driver's own decoding of the same blocks.
    ConvertPixels(dxt.GetData(), decoded.data(), GL_RGBA, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                  GL_UNSIGNED_BYTE, 8, 8);
    const Bytes mesa = Read(target, 0);
    // Within 8 a channel (no bit replication here); a transparent texel's colour is not compared.
    for (size_t p = 0; p < decoded.size(); p += 4) {
      EXPECT_EQ(mesa[p + 3], decoded[p + 3]) << p / 4;
      if (decoded[p + 3] == 0) continue;
      for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(int(mesa[p + c]) - int(decoded[p + c])), 8) << p / 4;
    }
  }
}
