#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "rastova/core/RVStream.h"
#include "shape/ObjFile.h"
#include "shape/ShapeText.h"
#include "shape/model/uScPrim.h"
#include "shape/tests/MeshCheckUtil.h"
#include "shape/tests/ShapeIoTestUtil.h"
#include "shape/tests/TextureTestUtil.h"

using namespace shape;
using namespace shape_test;

namespace {

const TScType kTypes[] = {SCTYPE_SPHERE, SCTYPE_TORUS, SCTYPE_PLANE, SCTYPE_CYLINDER};

std::string TypeName(TScType t) {
  static const char* names[] = {"sphere", "torus", "plane", "cylinder"};
  return names[t];
}

// Writes the shape as OBJ under dir/name and returns the written OBJ's name.
std::string WriteObj(const TCS& cs, const ScratchDir& dir, const std::string& name, bool triangles) {
  std::string file = dir / name;
  WriteObjFile(cs, file, triangles);
  return file;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

// The points of the block agree within `tolerance`.
void ExpectNearPoints(const TCS& a, const TCS& b, double tolerance, const std::string& what) {
  ASSERT_EQ(a.CPMaxI, b.CPMaxI) << what;
  ASSERT_EQ(a.CPMaxJ, b.CPMaxJ) << what;
  double worst = 0;
  for (int i = 0; i < a.CPMaxI; ++i)
    for (int j = 0; j < a.CPMaxJ; ++j)
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(a.CP[i][j][k] - b.CP[i][j][k]));
  EXPECT_LE(worst, tolerance) << what;
}

bool SameRecord(const TCS& a, const TCS& b) { return std::memcmp(&a, &b, sizeof(TCS)) == 0; }

// The face corners of an OBJ text: the words after "f" on its face lines.
int64_t FaceCornersIn(std::string_view text) {
  int64_t corners = 0;
  for (size_t line = 0; line < text.size();) {
    const size_t end = std::min(text.find('\n', line), text.size());
    if (text.compare(line, 2, "f ") == 0) {
      bool inWord = false;
      for (size_t p = line + 1; p < end; ++p) {
        const bool blank = static_cast<unsigned char>(text[p]) <= ' ';
        corners += !blank && !inWord ? 1 : 0;
        inWord = !blank;
      }
    }
    line = end + 1;
  }
  return corners;
}

// A shape with points that are not a primitive's (so the reading must place every one).
std::unique_ptr<TCS> WavyShape(TScType type, int columns, int rows) {
  auto cs = NewShape(type, columns, rows);
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) {
      cs->CP[i][j][0] *= 0.9 + 0.05 * std::sin(i * 0.7 + j);
      cs->CP[i][j][2] += 0.01 * std::cos(j * 1.3);
    }
  CopySeams(*cs, 0);
  return cs;
}

}  // namespace

// The numbering rules on small grids, worked out by hand: every face corner's vertex and texture
// numbers for each stitch type and both modes.
TEST(ObjFile, FaceNumberingOfEachStitchTypeAndMode) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  struct Case {
    TScType type;
    int columns, rows;
    bool triangles;
    const char* comment;
    std::vector<std::string> faces;
  };
  const Case cases[] = {
      {SCTYPE_PLANE, 3, 3, false, "#9 vertices, 8 faces",
       {"f 1/1/ 2/2/ 5/5/ 4/4/", "f 2/2/ 3/3/ 6/6/ 5/5/", "f 4/4/ 5/5/ 8/8/ 7/7/", "f 5/5/ 6/6/ 9/9/ 8/8/"}},
      {SCTYPE_CYLINDER, 3, 3, true, "#6 vertices, 8 faces",
       {"f 1/1/ 2/2/ 4/5/", "f 1/1/ 4/5/ 3/4/", "f 2/2/ 1/3/ 3/6/", "f 2/2/ 3/6/ 4/5/", "f 3/4/ 4/5/ 6/8/",
        "f 3/4/ 6/8/ 5/7/", "f 4/5/ 3/6/ 5/9/", "f 4/5/ 5/9/ 6/8/"}},
      {SCTYPE_TORUS, 3, 3, false, "#4 vertices, 8 faces",
       {"f 1/1/ 2/2/ 4/5/ 3/4/", "f 2/2/ 1/3/ 3/6/ 4/5/", "f 3/4/ 4/5/ 2/8/ 1/7/", "f 4/5/ 3/6/ 1/9/ 2/8/"}},
      {SCTYPE_SPHERE, 3, 4, true, "# 6 vertices, 8 faces",
       {"f 1/1/ 3/4/ 2/3/", "f 1/2/ 2/5/ 3/4/", "f 2/3/ 3/4/ 5/7/", "f 2/3/ 5/7/ 4/6/", "f 3/4/ 2/5/ 4/8/",
        "f 3/4/ 4/8/ 5/7/", "f 4/6/ 5/7/ 6/9/", "f 5/7/ 4/8/ 6/10/"}},
      // In quads each pole is written twice, and counted so.
      {SCTYPE_SPHERE,
       3,
       4,
       false,
       "# 8 vertices, 6 faces",
       {"f 1/1/ 2/2/ 4/5/ 3/4/", "f 1/2/ 2/3/ 3/6/ 4/5/", "f 3/4/ 4/5/ 6/8/ 5/7/", "f 4/5/ 3/6/ 5/9/ 6/8/",
        "f 5/7/ 6/8/ 8/11/ 7/10/", "f 6/8/ 5/9/ 8/12/ 7/11/"}},
  };
  for (const Case& c : cases) {
    auto cs = NewShape(c.type, c.columns, c.rows);
    const std::string what = TypeName(c.type) + (c.triangles ? " triangles" : " quads");
    const auto lines = CrLfLines(WriteObj(*cs, dir, "grid.obj", c.triangles));
    ASSERT_GE(lines.size(), 4u) << what;
    EXPECT_EQ(lines[3], c.comment) << what;
    EXPECT_EQ(LinesStartingWith(lines, "f "), c.faces) << what;
  }
}

TEST(ObjFile, WholeFileOfASmallPlaneInQuads) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  settings::AppSettings.MaximizeWithSymmetry = true;
  auto cs = NewShape(SCTYPE_PLANE, 3, 3);
  std::string name = dir / "p.obj";
  WriteObjFile(*cs, name, false);
  EXPECT_EQ(name, dir / "p.obj");
  const std::string expected =
      "# Exported from GYRAN Series\r\nmtllib p.mtl\r\no OLMERA_DURIM\r\n#9 vertices, 8 faces\r\n"
      "g OLMERA_default\r\nusemtl olmera\r\n"
      "v -1.00000000 0.00000000 -1.00000000\r\nv 0.00000000 0.00000000 -1.00000000\r\n"
      "v 1.00000000 0.00000000 -1.00000000\r\nv -1.00000000 0.00000000 0.00000000\r\n"
      "v 0.00000000 0.00000000 0.00000000\r\nv 1.00000000 0.00000000 0.00000000\r\n"
      "v -1.00000000 0.00000000 1.00000000\r\nv 0.00000000 0.00000000 1.00000000\r\n"
      "v 1.00000000 0.00000000 1.00000000\r\n"
      "vt 0.00000000 0.00000000\r\nvt 0.50000000 0.00000000\r\nvt 1.00000000 0.00000000\r\n"
      "vt 0.00000000 0.50000000\r\nvt 0.50000000 0.50000000\r\nvt 1.00000000 0.50000000\r\n"
      "vt 0.00000000 1.00000000\r\nvt 0.50000000 1.00000000\r\nvt 1.00000000 1.00000000\r\n"
      "f 1/1/ 2/2/ 5/5/ 4/4/\r\nf 2/2/ 3/3/ 6/6/ 5/5/\r\nf 4/4/ 5/5/ 8/8/ 7/7/\r\nf 5/5/ 6/6/ 9/9/ 8/8/\r\n";
  EXPECT_EQ(ReadWholeFile(name), expected);
  EXPECT_EQ(ReadWholeFile(dir / "p.mtl"), "newmtl olmera\r\nmap_Kd p.png\r\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "p.png"));
}

// The sphere's vertex and texture records in both modes: the poles once in triangles and twice in
// quads; in triangles the texture grid loses its pole rows and gets B records at each pole, the
// upper ones shifted by one column.
TEST(ObjFile, SphereVertexAndTextureRecordsOfBothModes) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  settings::AppSettings.MaximizeWithSymmetry = false;
  auto cs = NewShape(SCTYPE_SPHERE, 3, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) cs->CP[i][j] = {i * 0.125, j * 0.25, 0.5};
  const std::vector<std::string> rows = {
      "v 0.00000000 0.25000000 0.50000000", "v 0.12500000 0.25000000 0.50000000",
      "v 0.00000000 0.50000000 0.50000000", "v 0.12500000 0.50000000 0.50000000"};
  const std::string lower = "v 0.00000000 0.00000000 0.50000000",
                    upper = "v 0.25000000 0.75000000 0.50000000";
  const std::vector<std::string> middle = {"vt 0.00000000 0.33333333", "vt 0.50000000 0.33333333",
                                           "vt 1.00000000 0.33333333", "vt 0.00000000 0.66666667",
                                           "vt 0.50000000 0.66666667", "vt 1.00000000 0.66666667"};
  struct Case {
    bool triangles;
    std::vector<std::string> v, vt;
  };
  std::vector<std::string> quadTex = {"vt 0.00000000 0.00000000", "vt 0.50000000 0.00000000",
                                      "vt 1.00000000 0.00000000"};
  quadTex.insert(quadTex.end(), middle.begin(), middle.end());
  quadTex.insert(quadTex.end(),
                 {"vt 0.00000000 1.00000000", "vt 0.50000000 1.00000000", "vt 1.00000000 1.00000000"});
  std::vector<std::string> triTex = {"vt 0.00000000 0.00000000", "vt 0.50000000 0.00000000"};
  triTex.insert(triTex.end(), middle.begin(), middle.end());
  triTex.insert(triTex.end(), {"vt 0.50000000 1.00000000", "vt 1.00000000 1.00000000"});
  std::vector<std::string> triV = {lower}, quadV = {lower, lower};
  triV.insert(triV.end(), rows.begin(), rows.end());
  quadV.insert(quadV.end(), rows.begin(), rows.end());
  triV.push_back(upper);
  quadV.insert(quadV.end(), {upper, upper});
  for (const Case& c : {Case{true, triV, triTex}, Case{false, quadV, quadTex}}) {
    const auto lines = CrLfLines(WriteObj(*cs, dir, "s.obj", c.triangles));
    EXPECT_EQ(LinesStartingWith(lines, "v "), c.v) << c.triangles;
    EXPECT_EQ(LinesStartingWith(lines, "vt "), c.vt) << c.triangles;
  }
}

TEST(ObjFile, RecordFormats) {
  EXPECT_EQ(FormatObjVertex({0.5, -0.25, 0.9921875}), "v 0.50000000 -0.25000000 0.99218750");
  // 127/128 and -127/128 become 1 and -1 under "MaximizeWithSymmetry".
  EXPECT_EQ(FormatObjVertexScaled({0.9921875, -0.9921875, 0}), "v 1.00000000 -1.00000000 0.00000000");
  EXPECT_EQ(FormatObjTexCoord(1.0 / 3, 1), "vt 0.33333333 1.00000000");
  const int32_t v[4] = {1, 22, 333, 4}, t[4] = {5, 6, 7, 8};
  EXPECT_EQ(FormatObjTriangle(v, t), "f 1/5/ 22/6/ 333/7/");
  EXPECT_EQ(FormatObjQuad(v, t), "f 1/5/ 22/6/ 333/7/ 4/8/");
}

TEST(ObjFile, CountsOfTheDefaultSphereAndTheBigPlane) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  auto sphere = NewShape(SCTYPE_SPHERE, 33, 33);
  const auto s = CrLfLines(WriteObj(*sphere, dir, "s.obj", true));
  EXPECT_EQ(CountPrefix(s, "v "), 994u);
  EXPECT_EQ(CountPrefix(s, "vt "), 32u + 31 * 33 + 32);
  EXPECT_EQ(CountPrefix(s, "f "), 1984u);
  EXPECT_EQ(s[3], "# 994 vertices, 1984 faces");

  auto plane = NewShape(SCTYPE_PLANE, 33, 33);
  const auto p = CrLfLines(WriteObj(*plane, dir, "p.obj", false));
  EXPECT_EQ(p[3], "#1089 vertices, 2048 faces");
  EXPECT_EQ(CountPrefix(p, "v "), 1089u);
  EXPECT_EQ(CountPrefix(p, "vt "), 1089u);
  const auto faces = LinesStartingWith(p, "f ");
  EXPECT_EQ(faces.size(), 1024u);
  int unequal = 0;
  for (const std::string& f : faces) {
    int v[4], t[4];
    ASSERT_EQ(std::sscanf(f.c_str(), "f %d/%d/ %d/%d/ %d/%d/ %d/%d/", &v[0], &t[0], &v[1], &t[1], &v[2], &t[2], &v[3],
                          &t[3]),
              8);
    for (int k = 0; k < 4; ++k) unequal += v[k] != t[k];
  }
  EXPECT_EQ(unequal, 0);

  // The torus writes each of its B (J - 1) points once; its last band refers back to row 0.
  auto torus = NewShape(SCTYPE_TORUS, 9, 5);
  const auto t = CrLfLines(WriteObj(*torus, dir, "t.obj", false));
  EXPECT_EQ(CountPrefix(t, "v "), 8u * 4);
  EXPECT_EQ(LinesStartingWith(t, "f ").back(), "f 32/35/ 25/36/ 1/45/ 8/44/");
}

TEST(ObjFile, RoundTripOfEveryStitchTypeAndModeWithAndWithoutSymmetry) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  for (bool symmetric : {true, false})
    for (TScType type : kTypes)
      for (bool triangles : {true, false}) {
        settings::AppSettings.MaximizeWithSymmetry = symmetric;
        auto cs = WavyShape(type, 17, 9);
        const std::string what = TypeName(type) + (triangles ? " triangles" : " quads") +
                                 (symmetric ? " symmetric" : "");
        const std::string name = WriteObj(*cs, dir, "round.obj", triangles);
        auto back = NewShape(SCTYPE_PLANE, 5, 5);
        std::string mtl;
        ASSERT_EQ(ReadObjFile(*back, name, mtl, -1), 0) << what;
        EXPECT_EQ(back->ScType, type) << what;
        EXPECT_EQ(mtl, dir / "round.mtl") << what;
        ExpectNearPoints(*cs, *back, 1e-8, what);
        EXPECT_EQ(TextureWidth, 16 * 16) << what;
      }
}

TEST(ObjFile, DefaultSphereInTrianglesReadsBackWithItsPoleCorners) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  const std::string name = WriteObj(*cs, dir, "s.obj", true);
  auto back = NewShape(SCTYPE_TORUS, 9, 9);
  std::string mtl;
  ASSERT_EQ(ReadObjFile(*back, name, mtl, -1), 0);
  EXPECT_EQ(back->ScType, SCTYPE_SPHERE);
  ExpectNearPoints(*cs, *back, 1e-8, "sphere");
}

TEST(ObjFile, ForcedStitchTypeIsTaken) {
  TextureFixture textures;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_CYLINDER, 9, 9);
  const std::string name = WriteObj(*cs, dir, "c.obj", false);
  for (int forced : {0, 1, 2, 3}) {
    auto back = NewShape(SCTYPE_PLANE, 5, 5);
    std::string mtl;
    ASSERT_EQ(ReadObjFile(*back, name, mtl, forced), 0);
    EXPECT_EQ(back->ScType, forced);
  }
}

TEST(ObjFile, NamesKeepEveryDotButTheExtensionAndTakeFreeNames) {
  TextureFixture textures;
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_SPHERE, 9, 9);
  settings::AppSettings.FileOverWrite = true;
  dir.Touch("a.obj");  // must not be touched by a.b.obj's files
  EXPECT_EQ(WriteObj(*cs, dir, "a.b.obj", true), dir / "a.b.obj");
  for (const char* f : {"a.b.obj", "a.b.mtl", "a.b.png"}) EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
  EXPECT_EQ(ReadWholeFile(dir / "a.obj"), "x");
  EXPECT_EQ(ReadWholeFile(dir / "a.b.mtl"), "newmtl olmera\r\nmap_Kd a.b.png\r\n");

  // With "File OverWrite" off every file takes the next free name, and each names the others'.
  settings::AppSettings.FileOverWrite = false;
  EXPECT_EQ(WriteObj(*cs, dir, "a.b.obj", true), dir / "a.b_001.obj");
  EXPECT_EQ(ReadWholeFile(dir / "a.b_001.mtl"), "newmtl olmera\r\nmap_Kd a.b_001.png\r\n");
  EXPECT_EQ(CrLfLines(dir / "a.b_001.obj")[1], "mtllib a.b_001.mtl");
  EXPECT_NE(RenameNotice.find("a.b_001.obj"), std::string::npos);
}

TEST(ObjFile, EveryWrittenFileLoadsInAssimpWithItsFacesAndTexture) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  for (TScType type : kTypes)
    for (bool triangles : {true, false}) {
      auto cs = NewShape(type, 9, 9);
      const std::string what = TypeName(type) + (triangles ? "-tri" : "-quad");
      const std::string name = WriteObj(*cs, dir, what + ".obj", triangles);
      const TAssimpInfo info = AssimpInfo(name);
      ASSERT_EQ(info.status, 0) << what << "\n" << info.output;
      // assimp splits every quad in two.
      const auto lines = CrLfLines(name);
      const long triangleCount = static_cast<long>(CountPrefix(lines, "f ")) * (triangles ? 1 : 2);
      EXPECT_EQ(info.faces, triangleCount) << what;
      EXPECT_EQ(info.textures, std::vector<std::string>{what + ".png"}) << what;
    }
}

// ---- reading rules ----

namespace {

struct ObjReadFixture {
  TextureFixture textures;
  ScratchDir dir;

  // Reads `text` as an OBJ file into `cs`.
  int32_t Read(TCS& cs, const std::string& text, std::string* mtl = nullptr, int32_t forced = -1,
               std::string* reason = nullptr) {
    const std::string name = dir / "in.obj";
    WriteWholeFile(name, text);
    std::string path;
    const int32_t result = ReadObjFile(cs, name, path, forced, reason);
    if (mtl) *mtl = path;
    return result;
  }
};

// A 2 x 2 plane (texture grid 1/4: a 5 x 5 grid) written by another tool: one quad per cell.
std::string PlaneObj(int n, const std::string& corner) {
  std::string s;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) s += "v " + std::to_string(i * 0.1) + " 0.5 " + std::to_string(j * 0.1) + "\n";
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      s += "vt " + std::to_string(static_cast<double>(i) / n) + " " + std::to_string(static_cast<double>(j) / n) +
           "\n";
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      auto k = [&](int v) {
        std::string x = corner;
        for (size_t p; (p = x.find('#')) != std::string::npos;) x.replace(p, 1, std::to_string(v));
        return x;
      };
      s += "f " + k(a) + " " + k(b) + " " + k(c) + " " + k(d) + "\n";
    }
  return s;
}

}  // namespace

TEST(ObjFile, ReadingRulesForRecordsAndNumbers) {
  ObjReadFixture f;
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  // Tabs, commas for points, CR line ends, a "w" after x y z, "vn" records and "7//3" corners.
  std::string text = "mtllib first.mtl\r# c\rmtllib \"my lib.mtl\"\r";
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) text += "v\t" + std::to_string(i) + ",5 0 " + std::to_string(j) + " 1.0\r";
  text += "vn 1 2 3\r";
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) text += "vt " + std::to_string(i * 0.25) + " " + std::to_string(j * 0.25) + "\r";
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int a = j * 5 + i + 1;
      text += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(a + 1) + "/" +
              std::to_string(a + 1) + "/9 " + std::to_string(a + 6) + "/" + std::to_string(a + 6) + " " +
              std::to_string(a + 5) + "/" + std::to_string(a + 5) + "\r";
    }
  std::string mtl;
  ASSERT_EQ(f.Read(*cs, text, &mtl), 0);
  EXPECT_EQ(mtl, f.dir / "my lib.mtl");
  ASSERT_EQ(cs->CPMaxI, 5);
  ASSERT_EQ(cs->CPMaxJ, 5);
  EXPECT_EQ(cs->ScType, SCTYPE_PLANE);
  // Point (i, j) is (i + 0.5, 0, j), then each axis brought into the cube: x by 1 / 4.5, z by 1 / 4.
  EXPECT_NEAR(cs->CP[3][2][0], 3.5 / 4.5, 1e-12);
  EXPECT_EQ(cs->CP[3][2][1], 0.0);
  EXPECT_NEAR(cs->CP[3][2][2], 0.5, 1e-12);

  // "7//3" has texture number 1: a face of such corners before the plane's own faces makes
  // vertex 7, the vertex of grid point (1, 1), the first to use texture 1, that of (0, 0).
  std::string early = PlaneObj(4, "#/#");
  early.insert(early.find("\nf ") + 1, "f 7//3 7//3 7//3\n");
  auto cs2 = NewShape(SCTYPE_SPHERE, 33, 33);
  ASSERT_EQ(f.Read(*cs2, early), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cs2->CP[0][0][k], cs2->CP[1][1][k]) << k;
  EXPECT_NE(cs2->CP[0][0][0], cs2->CP[0][1][0]);
  // A file of such corners alone names texture 1 only: grid point (0, 0) finds a vertex and no
  // other does, so it is refused.
  auto cs3 = NewShape(SCTYPE_SPHERE, 33, 33);
  EXPECT_EQ(f.Read(*cs3, PlaneObj(4, "#//3")), -1);
}

// The common records are read where they stand; the same records in forms that only the general
// word rules take (every word in quotes, or a "+" before every number that has no sign) give the
// same shape, bit for bit. The written sphere has "v", "vt" and "f v/t/" records of both modes.
TEST(ObjFile, PlainRecordsReadAsTheWordRulesReadThem) {
  ObjReadFixture f;
  settings::AppSettings.FileOverWrite = true;
  for (bool triangles : {true, false}) {
    auto cs = WavyShape(SCTYPE_SPHERE, 17, 9);
    const std::string text = ReadWholeFile(WriteObj(*cs, f.dir, "plain.obj", triangles));
    auto plain = NewShape(SCTYPE_PLANE, 5, 5);
    ASSERT_EQ(f.Read(*plain, text), 0);
    for (const bool quoted : {true, false}) {
      std::string other;
      ForEachLine(text, [&](std::string_view line) {
        const bool record =
            line.substr(0, 2) == "v " || line.substr(0, 3) == "vt " || line.substr(0, 2) == "f ";
        const size_t kind = line.find(' ');
        if (!record) {
          other.append(line);
        } else {
          other.append(line.substr(0, kind));
          size_t p = kind;
          while (p < line.size()) {
            const size_t start = line.find_first_not_of(' ', p);
            if (start == std::string_view::npos) break;
            const size_t stop = std::min(line.find(' ', start), line.size());
            const std::string_view word = line.substr(start, stop - start);
            other +=
                quoted ? " \"" + std::string(word) + "\"" : (word[0] == '-' ? " " : " +") + std::string(word);
            p = stop;
          }
        }
        other += "\r\n";
      });
      auto back = NewShape(SCTYPE_PLANE, 5, 5);
      ASSERT_EQ(f.Read(*back, other), 0) << quoted << triangles;
      EXPECT_TRUE(SameRecord(*plain, *back))
          << (quoted ? "quoted" : "signed") << (triangles ? " triangles" : " quads");
    }
  }
}

TEST(ObjFile, FindVertexTakesTheFirstUsedEntryAndTheFirstCorner) {
  // Entries 0 and 2 stand for (1, 1); entry 0 is used by no corner, entry 2 by two corners.
  const TTexs texs = {{1, 1}, {0, 0}, {1, 1}, {2, 2}};
  TFaces faces(2);
  faces[0].Corners = 3;
  faces[0].V[0] = 7, faces[0].T[0] = 2;
  faces[0].V[1] = 5, faces[0].T[1] = 3;
  faces[0].V[2] = 9, faces[0].T[2] = 4;
  faces[1].Corners = 3;
  faces[1].V[0] = 4, faces[1].T[0] = 3;
  faces[1].V[1] = 99, faces[1].T[1] = 4;  // vertex beyond the list: never used
  faces[1].V[2] = 1, faces[1].T[2] = 2;
  EXPECT_EQ(FindVertexForGridPoint(1, 1, texs, faces, 10), 4);
  EXPECT_EQ(FindVertexForGridPoint(0, 0, texs, faces, 10), 6);
  EXPECT_EQ(FindVertexForGridPoint(2, 2, texs, faces, 10), 8);
  EXPECT_EQ(FindVertexForGridPoint(2, 2, texs, faces, 8), -1);
  EXPECT_EQ(FindVertexForGridPoint(3, 3, texs, faces, 10), -1);
}

TEST(ObjFile, DuplicateTextureEntriesFollowTheFileOrder) {
  // Texture entry 1 stands for (0, 0) but no corner uses it: grid point (0, 0) takes the next
  // entry for it (used by vertex 1). Entry 27 stands for (4, 4) too and its face comes first in
  // the file, yet the earlier entry 26 (used by vertex 25) wins.
  ObjReadFixture f;
  settings::AppSettings.MaximizeWithSymmetry = false;
  std::string text;
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) text += "v 0." + std::to_string(i) + " 0.5 0." + std::to_string(j) + "\n";
  text += "v 0.9 0.9 0.9\nvt 0 0\n";
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) text += "vt " + std::to_string(i * 0.25) + " " + std::to_string(j * 0.25) + "\n";
  text += "vt 1 1\nf 26/27 26/27 26/27\n";
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const int a = j * 5 + i + 1;
      text += "f";
      for (int v : {a, a + 1, a + 6, a + 5}) text += " " + std::to_string(v) + "/" + std::to_string(v + 1);
      text += "\n";
    }
  auto cs = NewShape(SCTYPE_SPHERE, 9, 9);
  ASSERT_EQ(f.Read(*cs, text), 0);
  ASSERT_EQ(cs->CPMaxI, 5);
  EXPECT_EQ(cs->CP[0][0][0], 0.0);
  EXPECT_EQ(cs->CP[0][0][1], 0.5);
  EXPECT_EQ(cs->CP[4][4][0], 0.4);
  EXPECT_EQ(cs->CP[4][4][2], 0.4);
}

TEST(ObjFile, VertexOnlyFiles) {
  ObjReadFixture f;
  // The default sphere as bare vertices in the fixed order: the 994-vertex file.
  auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
  std::string text = "# bare\n" + FormatObjVertex(cs->CP[0][0]) + "\n";
  for (int j = 1; j <= 31; ++j)
    for (int i = 0; i <= 31; ++i) text += FormatObjVertex(cs->CP[i][j]) + "\n";
  text += FormatObjVertex(cs->CP[0][32]) + "\n";
  auto back = NewShape(SCTYPE_PLANE, 5, 5);
  settings::AppSettings.MaximizeWithSymmetry = false;
  ASSERT_EQ(f.Read(*back, text), 0);
  EXPECT_EQ(back->ScType, SCTYPE_SPHERE);
  ExpectNearPoints(*cs, *back, 1e-8, "vertex-only sphere");

  // A malformed record fails the read and leaves the shape as it was.
  auto before = std::make_unique<TCS>(*back);
  const size_t second = text.find("\nv ", text.find("\nv ") + 1) + 1;
  const std::string bad = text.substr(0, second) + "v 0.5" + text.substr(text.find('\n', second));
  EXPECT_EQ(f.Read(*back, bad), -1);
  EXPECT_TRUE(SameRecord(*back, *before));

  // The routine alone, on lines as the reader hands them over.
  std::vector<std::string> owned = {"v 1 2 3"};
  std::vector<std::string_view> lines(owned.begin(), owned.end());
  EXPECT_EQ(ReadVertexOnlyObj(*back, lines), -1);
  EXPECT_TRUE(SameRecord(*back, *before));
}

TEST(ObjFile, TextureCoordinatesThatGiveNoGridFallToTheVertexOnlyRules) {
  ObjReadFixture f;
  auto cs = NewShape(SCTYPE_TORUS, 9, 9);
  const auto before = std::make_unique<TCS>(*cs);
  // Smallest coordinate 1/24: 24 is no power of two, and 25 x 25 vertices are none of the seven.
  std::string text;
  for (int j = 0; j <= 24; ++j)
    for (int i = 0; i <= 24; ++i) text += "v 0 0 0\n";
  for (int j = 0; j <= 24; ++j)
    for (int i = 0; i <= 24; ++i) text += "vt " + std::to_string(i / 24.0) + " " + std::to_string(j / 24.0) + "\n";
  text += "f 1/1 2/2 27/27 26/26\n";
  std::string mtl = "x";
  EXPECT_EQ(f.Read(*cs, "mtllib m.mtl\n" + text, &mtl), -1);
  EXPECT_TRUE(SameRecord(*cs, *before));
  EXPECT_EQ(mtl, "");
  EXPECT_EQ(CPHalfI, 4);
}

TEST(ObjFile, FitShapeToCube) {
  struct Case {
    bool symmetric;
    double lo, hi;          // the extremes of the x axis
    double scale;           // expected factor
  };
  const double k = 0.9921875;
  const Case cases[] = {
      {false, -0.5, 0.5, 1.0},           // fits: kept
      {true, -0.5, 0.5, k},              // fits: shrunk by 127/128 anyway
      {false, -2.0, 1.0, 0.9921875 / 2},  // below: by the lower end
      {false, -0.5, 4.0, 0.25},          // above: by the upper end
      {true, -0.5, 4.0, 1 / (4 * k) * k},
      {false, -4.0, 2.0, 0.9921875 / 4},  // both: the smaller factor
      {false, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    auto cs = NewShape(SCTYPE_PLANE, 3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cs->CP[i][j] = {0, 0.25, 0};
    cs->CP[0][1][0] = c.lo;
    cs->CP[2][2][0] = c.hi;
    FitShapeToCube(*cs, c.symmetric);
    EXPECT_DOUBLE_EQ(cs->CP[0][1][0], c.lo * c.scale) << c.lo << " " << c.hi << " " << c.symmetric;
    EXPECT_DOUBLE_EQ(cs->CP[2][2][0], c.hi * c.scale) << c.lo << " " << c.hi << " " << c.symmetric;
    EXPECT_DOUBLE_EQ(cs->CP[1][1][1], 0.25 * (c.symmetric ? k : 1.0));
  }
}

// A record that names a file ("mtllib", "map_Kd") names it by the rest of its line as written:
// blanks, commas, tabs, "#", "%" and non-ASCII letters are part of the name (a "," elsewhere is
// a decimal point); blanks around it go, and double quotes around it are taken off.
TEST(ObjFile, ARecordNamesAFileByTheRestOfItsLine) {
  ObjReadFixture f;
  const struct {
    std::string written, name;
  } cases[] = {
      {"my shape.mtl", "my shape.mtl"},
      {"c,d.mtl", "c,d.mtl"},
      {"1,5 e\tf.mtl", "1,5 e\tf.mtl"},
      {"#g.mtl", "#g.mtl"},
      {"h #i %20 \xC3\xA9.mtl", "h #i %20 \xC3\xA9.mtl"},
      {"\t j k.mtl \t", "j k.mtl"},
      {"\"l m.mtl\"", "l m.mtl"},
  };
  const std::string plane = PlaneObj(4, "#/#");
  auto expected = NewShape(SCTYPE_SPHERE, 33, 33);
  ASSERT_EQ(f.Read(*expected, plane), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto cs = NewShape(SCTYPE_SPHERE, 33, 33);
    std::string mtl;
    // The vertices of the plane written with decimal commas still read as numbers.
    std::string text = "mtllib " + c.written + "\r\n" + plane;
    for (size_t at = 0; (at = text.find("0.", at)) != std::string::npos;) text[++at] = ',';
    ASSERT_EQ(f.Read(*cs, text, &mtl), 0);
    EXPECT_EQ(mtl, f.dir / c.name);
    ExpectNearPoints(*expected, *cs, 0, "decimal commas");
    WriteWholeFile(f.dir / "t.mtl", "newmtl x\r\nKd 0,5 0,5 0,5\r\nmap_Kd " + c.written + "\r\n");
    EXPECT_EQ(ReadMtlTexturePath(f.dir / "t.mtl"), f.dir / c.name);
  }
}

TEST(ObjFile, MtlTexturePathAndRelativePaths) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "sub");
  WriteWholeFile(dir / "a.mtl", "newmtl x\n\tmap_Kd first.png\nmap_Ka no.png\nmap_Kd sub/second.png\nmap_Kd\n");
  EXPECT_EQ(ReadMtlTexturePath(dir / "a.mtl"), dir / "sub/second.png");
  WriteWholeFile(dir / "b.mtl", "newmtl x\nKd 1 1 1\n");
  EXPECT_EQ(ReadMtlTexturePath(dir / "b.mtl"), "");
  // A map_Kd into a missing folder still names the file (loading it is the caller's failure).
  WriteWholeFile(dir / "c.mtl", "map_Kd missing/t.png\n");
  EXPECT_EQ(ReadMtlTexturePath(dir / "c.mtl"), dir / "missing/t.png");
  EXPECT_THROW(ReadMtlTexturePath(dir / "none.mtl"), rv::EFOpenError);

  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(ResolveRelativePath(dir.Path(), "../x/./t.png"),
            (std::filesystem::path(dir.Path()).parent_path() / "x/t.png").string());
  EXPECT_EQ(ResolveRelativePath(dir.Path(), "/abs/t.png"), "/abs/t.png");
  EXPECT_EQ(ResolveRelativePath(dir / "missing", "t.png"), "");
  EXPECT_EQ(std::filesystem::current_path(), cwd);
}

// ---- damaged input ----

TEST(ObjFile, DamagedFilesEndInAFailureOrAGridWithoutCrash) {
  ObjReadFixture f;
  const std::string good = PlaneObj(4, "#/#");
  const std::string nonUtf8 = "# \xC3\x28\xFF\xFE\no \xE2\x82\n" + good + "g \x80\x81\n";
  std::string garbage(4096, '\0');
  for (size_t p = 0; p < garbage.size(); ++p) garbage[p] = static_cast<char>((p * 2654435761u) >> 13);
  std::string oneVertex = "v 1 1 1\nvt 0.25 0.25\nvt 0 0\n";
  for (int n = 0; n < 1000000; ++n) oneVertex += "f 1/2/ 1/1/ 1/2/\n";
  // Every corner names a vertex the file lacks: no grid point finds its vertex in any face.
  std::string noVertex = "v 1 1 1\nvt 0.25 0.25\nvt 0 0\n";
  for (int n = 0; n < 100000; ++n) noVertex += "f 2/2/ 2/1/ 2/2/\n";
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
  };
  const Case cases[] = {
      {"empty", "", -1},
      {"truncated lines", "v 1\nvt 0.25\nf 1/1\nvt", -1},
      {"coordinates 0 and negative", "vt 0 0\nvt -0.25 -0.5\nv 0 0 0\nf 1/1 1/1 1/2\n", -1},
      {"huge coordinates", "vt 1e300 1e300\nvt 1e-300 1e-300\n", -1},
      {"not-a-number coordinates", "vt nan nan\nvt inf -inf\nvt 0x1p-2 0x1p-2\n", -1},
      // A grid of 5 x 5 of which the faces reach one point or none.
      {"faces of 2 and 5 corners", "vt 0.25 0.25\nv 1 1 1\nf 1/1 1/1\nf 1/1 1/1 1/1 1/1 1/1\n", -1},
      {"vertex numbers 0, negative, 2^31", "vt 0.25 0.25\nvt 0 0\nv 1 1 1\nf 0/2 -1/2 2147483648/2\n", -1},
      {"a million faces on one vertex", oneVertex, -1},
      {"100,000 faces on a missing vertex", noVertex, -1},
      {"binary garbage", garbage, -1},
      {"bytes that are not UTF-8", nonUtf8, 0},
      {"a grid of 512", "vt 0.001953125 0.25\n", -1},
  };
  for (const Case& c : cases) {
    auto cs = NewShape(SCTYPE_TORUS, 9, 9);
    const auto before = std::make_unique<TCS>(*cs);
    shape::counting::ObjCornerVisits = 0;
    EXPECT_EQ(f.Read(*cs, c.text), c.result) << c.name;
    // The grid points find their vertices in one pass over the faces, not in one pass a point.
    EXPECT_LE(shape::counting::ObjCornerVisits, FaceCornersIn(c.text)) << c.name;
    if (c.result < 0) {
      EXPECT_TRUE(SameRecord(*cs, *before)) << c.name;
    } else {
      EXPECT_GE(cs->CPMaxI, 5) << c.name;
      for (int i = 0; i < cs->CPMaxI; ++i)
        for (int j = 0; j < cs->CPMaxJ; ++j)
          for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(cs->CP[i][j][k])) << c.name;
    }
  }
}

namespace {

// `text` without the line that holds `part`.
std::string WithoutLine(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return text;
  const size_t start = text.rfind('\n', at) + 1;
  return text.substr(0, start) + text.substr(text.find('\n', at) + 1);
}

// `text` with its `n`-th line that starts with `kind` (from 0) made `line`.
std::string WithRecord(const std::string& text, const std::string& kind, int n, const std::string& line) {
  size_t at = 0;
  for (int k = 0; k <= n; ++k) at = text.find("\n" + kind, at) + 1;
  return text.substr(0, at) + line + text.substr(text.find('\r', at));
}

}  // namespace

// The program's own file of a sphere and a torus, in triangles and in quads, cut at 40 to 90 % of
// its length (among the texture coordinates or the faces), is refused as cut short: by its count
// comment, and without the comment because the faces left do not reach every grid point. A vertex
// or texture record whose numbers are damaged is refused as damaged. The shape and the material
// name stay as they were.
TEST(ObjFile, FilesCutShortOrWithADamagedRecordAreRefused) {
  ObjReadFixture f;
  settings::AppSettings.FileOverWrite = true;
  const std::string cut = "The file is cut short.", damaged = "A part of it is damaged.";
  for (TScType type : {SCTYPE_SPHERE, SCTYPE_TORUS})
    for (bool triangles : {true, false}) {
      const std::string text = ReadWholeFile(WriteObj(*WavyShape(type, 33, 33), f.dir, "w.obj", triangles));
      const std::string uncounted = WithoutLine(text, " vertices, ");
      ASSERT_NE(uncounted, text);
      struct Case {
        std::string what, text, reason;
      };
      std::vector<Case> cases;
      for (int percent : {40, 50, 60, 75, 90}) {
        const size_t length = text.size() * percent / 100;
        cases.push_back({std::to_string(percent) + "%", text.substr(0, length), cut});
        cases.push_back({std::to_string(percent) + "% without the count", uncounted.substr(0, length), cut});
      }
      cases.push_back({"the last face gone", WithoutLine(text, text.substr(text.rfind("\nf ") + 1)), cut});
      const size_t vertex = WithRecord(uncounted, "v ", 100, "@").find('@');
      cases.push_back({"inside a vertex record without the count", uncounted.substr(0, vertex + 9), cut});
      cases.push_back({"v 0.5 #garbage", WithRecord(text, "v ", 100, "v 0.5 #garbage"), damaged});
      cases.push_back({"v abc def ghi", WithRecord(text, "v ", 100, "v abc def ghi"), damaged});
      cases.push_back({"vt 0.5 x", WithRecord(uncounted, "vt ", 40, "vt 0.5 x"), damaged});
      for (const Case& c : cases) {
        const std::string what = TypeName(type) + (triangles ? " triangles, " : " quads, ") + c.what;
        auto cs = NewShape(SCTYPE_PLANE, 9, 5);
        const auto before = std::make_unique<TCS>(*cs);
        std::string mtl = "x", reason;
        EXPECT_EQ(f.Read(*cs, c.text, &mtl, -1, &reason), -1) << what;
        EXPECT_EQ(reason, c.reason) << what;
        EXPECT_TRUE(SameRecord(*cs, *before)) << what;
        EXPECT_EQ(mtl, "") << what;
      }
      // Whole, it loads with and without its count comment.
      for (const std::string* whole : {&text, &uncounted}) {
        auto cs = NewShape(SCTYPE_PLANE, 9, 5);
        EXPECT_EQ(f.Read(*cs, *whole), 0) << TypeName(type) << triangles;
      }
    }
}

// Files of other writers carry no count comment: the program's own files of every stitch type,
// written again by assimp (its own numbering, a normal on every corner), load as the program's.
TEST(ObjFile, WholeFilesOfOtherWritersStillLoad) {
  ObjReadFixture f;
  settings::AppSettings.FileOverWrite = true;
  settings::AppSettings.MaximizeWithSymmetry = false;
  for (TScType type : kTypes)
    for (bool triangles : {true, false}) {
      const std::string what = TypeName(type) + (triangles ? " triangles" : " quads");
      auto cs = WavyShape(type, 17, 9);
      const std::string ours = WriteObj(*cs, f.dir, "ours.obj", triangles);
      const std::string theirs = f.dir / "theirs.obj";
      std::filesystem::remove(theirs);
      ASSERT_EQ(std::system(("assimp export '" + ours + "' '" + theirs + "' >/dev/null 2>&1").c_str()), 0) << what;
      const std::string text = ReadWholeFile(theirs);
      ASSERT_EQ(text.find(" vertices, "), std::string::npos) << what;
      auto back = NewShape(SCTYPE_PLANE, 5, 5), again = NewShape(SCTYPE_PLANE, 5, 5);
      std::string mtl, reason;
      ASSERT_EQ(ReadObjFile(*back, theirs, mtl, -1, &reason), 0) << what << ": " << reason;
      ASSERT_EQ(ReadObjFile(*again, ours, mtl, -1), 0) << what;
      EXPECT_EQ(back->ScType, again->ScType) << what;
      ExpectNearPoints(*again, *back, 1e-5, what);
    }
}

TEST(ObjFile, BadCornersNeverReadOutsideTheVertexList) {
  ObjReadFixture f;
  // Negative numbers that count back past the first vertex and too large vertex numbers name no
  // vertex: the file is refused as damaged with the shape as it was.
  for (const char* corner : {"-10#/#", "1000#/#"}) {
    auto cs = NewShape(SCTYPE_SPHERE, 9, 9);
    const auto before = std::make_unique<TCS>(*cs);
    std::string reason;
    EXPECT_EQ(f.Read(*cs, PlaneObj(4, corner), nullptr, -1, &reason), -1) << corner;
    EXPECT_EQ(reason, "A part of it is damaged.") << corner;
    EXPECT_TRUE(SameRecord(*cs, *before)) << corner;
  }
}

namespace {

// The corners "v/t/" of the `n`-th face line (from 0) of the program's own file.
std::vector<std::pair<int, int>> FaceCorners(const std::string& text, int n) {
  size_t at = 0;
  for (int k = 0; k <= n; ++k) at = text.find("\nf ", at) + 1;
  std::vector<std::pair<int, int>> corners;
  const std::string line = text.substr(at + 1, text.find('\r', at) - at - 1);
  for (size_t p = 0; p < line.size();) {
    int v = 0, t = 0, used = 0;
    if (std::sscanf(line.c_str() + p, " %d/%d/%n", &v, &t, &used) != 2) break;
    corners.emplace_back(v, t);
    p += static_cast<size_t>(used);
  }
  return corners;
}

}  // namespace

// Relative corner numbers count back from the records read before the face (-1 is the last one):
// the program's own file of every stitch type in both modes, with its corners written so, reads
// as the file does. A vertex and a texture coordinate after the faces change nothing: they are
// not before them.
TEST(ObjFile, RelativeCornerNumbersNameTheRecordsBeforeTheFace) {
  ObjReadFixture f;
  settings::AppSettings.FileOverWrite = true;
  for (TScType type : kTypes)
    for (bool triangles : {true, false}) {
      const std::string what = TypeName(type) + (triangles ? " triangles" : " quads");
      const std::string text = ReadWholeFile(WriteObj(*WavyShape(type, 17, 9), f.dir, "w.obj", triangles));
      const std::string relative = WithRelativeCorners(text) + "v 0.9 0.9 0.9\r\nvt 0.5 0.5\r\n";
      ASSERT_NE(relative.find(" -1/"), std::string::npos) << what;
      ASSERT_EQ(FaceCornersIn(relative), FaceCornersIn(text)) << what;
      auto expected = NewShape(SCTYPE_PLANE, 5, 5), got = NewShape(SCTYPE_PLANE, 5, 5);
      ASSERT_EQ(f.Read(*expected, text), 0) << what;
      std::string reason;
      ASSERT_EQ(f.Read(*got, relative, nullptr, -1, &reason), 0) << what << ": " << reason;
      EXPECT_EQ(got->ScType, expected->ScType) << what;
      ExpectNearPoints(*expected, *got, 0, what);
    }
}

// A damaged face record is refused as damaged, alike in the program's files of triangles and of
// quads (where other faces still reach every point): its sixth face changed in each way below.
// The shape and the material name stay as they were. A face record of a file's last line that
// ends with its line break is damaged too; one without it may have been cut.
TEST(ObjFile, DamagedFaceRecordsAreRefusedInTrianglesAndQuads) {
  ObjReadFixture f;
  settings::AppSettings.FileOverWrite = true;
  const std::string damaged = "A part of it is damaged.";
  for (TScType type : {SCTYPE_SPHERE, SCTYPE_TORUS})
    for (bool triangles : {true, false}) {
      const std::string text = ReadWholeFile(WriteObj(*WavyShape(type, 17, 9), f.dir, "w.obj", triangles));
      const auto c = FaceCorners(text, 5);
      ASSERT_GE(c.size(), 3u);
      // The sixth face with its first corner written as `first`.
      auto face = [&](const std::string& first) {
        std::string line = "f " + first;
        for (size_t k = 1; k < c.size(); ++k)
          line += " " + std::to_string(c[k].first) + "/" + std::to_string(c[k].second) + "/";
        return line;
      };
      const std::string v = std::to_string(c[0].first), t = std::to_string(c[0].second);
      const struct {
        const char* what;
        std::string line;
      } cases[] = {
          {"a vertex past the vertices", face("99999/" + t + "/")},
          {"vertex 0", face("0/" + t + "/")},
          {"a vertex counting back past the first", face("-99999/" + t + "/")},
          {"a texture coordinate past them", face(v + "/99999/")},
          {"texture coordinate 0", face(v + "/0/")},
          {"a texture number that is no number", face(v + "/x/")},
          {"a vertex number that is no number", face("1x/" + t + "/")},
          {"no vertex number", face("/" + t + "/")},
          {"a normal number that is no number", face(v + "/" + t + "/n")},
          {"four parts", face(v + "/" + t + "/1/1")},
          {"a number past 32 bits", face("4294967297/" + t + "/")},
          {"two corners",
           "f " + v + "/" + t + "/ " + std::to_string(c[1].first) + "/" + std::to_string(c[1].second) + "/"},
          {"one corner", "f " + v + "/" + t + "/"},
          {"no corner", "f"},
      };
      for (const auto& k : cases) {
        const std::string what = TypeName(type) + (triangles ? " triangles, " : " quads, ") + k.what;
        auto cs = NewShape(SCTYPE_PLANE, 9, 5);
        const auto before = std::make_unique<TCS>(*cs);
        std::string mtl = "x", reason;
        EXPECT_EQ(f.Read(*cs, WithRecord(text, "f ", 5, k.line), &mtl, -1, &reason), -1) << what;
        EXPECT_EQ(reason, damaged) << what;
        EXPECT_TRUE(SameRecord(*cs, *before)) << what;
        EXPECT_EQ(mtl, "") << what;
      }
      // The last face line, of two corners.
      const std::string lastTwo = text.substr(0, text.rfind("\nf ") + 1) + "f 1/1/ 2/2/";
      std::string reason;
      auto cs = NewShape(SCTYPE_PLANE, 9, 5);
      EXPECT_EQ(f.Read(*cs, lastTwo + "\r\n", nullptr, -1, &reason), -1);
      EXPECT_EQ(reason, damaged) << TypeName(type) << triangles;
      EXPECT_EQ(f.Read(*cs, lastTwo, nullptr, -1, &reason), -1);
      EXPECT_EQ(reason, "The file is cut short.") << TypeName(type) << triangles;
    }
}

// Faces of files without texture coordinates (the vertex-only sphere) are checked as well: a face
// naming a vertex the file lacks is damage; corners with a normal alone, or relative numbers, are
// whole.
TEST(ObjFile, FacesOfVertexOnlyFilesAreCheckedToo) {
  ObjReadFixture f;
  std::string vertices;
  for (int k = 0; k < 994; ++k)
    vertices += "v " + std::to_string(k % 7 * 0.1) + " 0.5 " + std::to_string(k % 5 * 0.1) + "\n";
  const struct {
    const char* face;
    int32_t result;
  } cases[] = {
      {"f 1 2 3", 0},     {"f 1//1 2//2 3//3", 0}, {"f -1 -2 -3", 0}, {"f 1 2 995", -1},
      {"f 1 2 -995", -1}, {"f 1 2", -1},           {"f 1 2 x", -1},
  };
  for (const auto& c : cases) {
    auto cs = NewShape(SCTYPE_PLANE, 9, 5);
    std::string reason;
    EXPECT_EQ(f.Read(*cs, vertices + c.face + "\n", nullptr, -1, &reason), c.result) << c.face;
    if (c.result == 0) {
      EXPECT_EQ(cs->CPMaxI, 33) << c.face;
    } else {
      EXPECT_EQ(reason, "A part of it is damaged.") << c.face;
    }
  }
}

// The count comment states the vertex records the file holds, for every stitch type in both modes:
// the reader refuses a file that holds fewer, and the sphere in quads writes each pole twice.
TEST(ObjFile, CountCommentStatesTheVertexRecordsWritten) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  for (TScType type : kTypes)
    for (bool triangles : {true, false}) {
      const std::string what = TypeName(type) + (triangles ? " triangles" : " quads");
      const auto lines = CrLfLines(WriteObj(*NewShape(type, 33, 33), dir, "c.obj", triangles));
      ASSERT_GE(lines.size(), 4u) << what;
      long stated = -1;
      ASSERT_EQ(std::sscanf(lines[3].c_str(), "#%ld vertices", &stated), 1) << what << ": " << lines[3];
      EXPECT_EQ(stated, static_cast<long>(CountPrefix(lines, "v "))) << what;
      if (type == SCTYPE_SPHERE && !triangles) {
        EXPECT_EQ(lines[3], "# 996 vertices, 1024 faces");
      }
    }
}

// A file larger than any sculpted shape's mesh can be is refused by its size before it is read,
// even when it starts as an OBJ does; one whose first bytes are not text (zeros) is refused
// after them. The program's own file of the largest grid loads.
TEST(ObjFile, HugeOrBinaryFilesAreRefusedBeforeTheyAreRead) {
  ObjReadFixture f;
  settings::AppSettings.FileOverWrite = true;
  const std::string huge = SparseFile(f.dir / "huge.obj", int64_t{160} << 20);
  std::string lines;
  for (int k = 0; k < 1000; ++k) lines += "v 0.5 0.5 0.5\n";
  const std::string vertices = f.dir / "vertices.obj";
  WriteWholeFile(vertices, lines);
  std::filesystem::resize_file(vertices, uintmax_t{160} << 20);
  const std::string zeros = SparseFile(f.dir / "zeros.obj", int64_t{16} << 20);
  const struct {
    std::string file, reason;
  } cases[] = {
      {huge, "The file is too large."},
      {vertices, "The file is too large."},
      {zeros, "It is not an OBJ file."},
  };
  for (const auto& c : cases) {
    auto cs = NewShape(SCTYPE_TORUS, 9, 9);
    const auto before = std::make_unique<TCS>(*cs);
    std::string mtl, reason;
    const int64_t read = BytesReadSoFar();
    EXPECT_EQ(ReadObjFile(*cs, c.file, mtl, -1, &reason), -1) << c.file;
    EXPECT_LE(BytesReadSoFar() - read, 65536) << c.file;
    EXPECT_EQ(reason, c.reason) << c.file;
    EXPECT_TRUE(SameRecord(*cs, *before)) << c.file;
  }
  for (bool triangles : {true, false}) {
    auto big = WavyShape(SCTYPE_PLANE, 257, 257), back = NewShape(SCTYPE_SPHERE, 9, 9);
    std::string mtl;
    ASSERT_EQ(ReadObjFile(*back, WriteObj(*big, f.dir, "big.obj", triangles), mtl, -1), 0) << triangles;
    EXPECT_EQ(back->CPMaxI, 257);
  }
}

namespace {

// A pipe that gives `size` zero bytes and ends, named as this process sees it: a file without a
// size to look at first. A reader that stops early ends the writing (no signal is raised for it).
class TZeroPipe {
 public:
  explicit TZeroPipe(size_t size) : oldPipeSignal_(std::signal(SIGPIPE, SIG_IGN)) {
    EXPECT_EQ(::pipe(fds_), 0);
    writer_ = std::thread([this, size] {
      const std::vector<char> zeros(65536, 0);
      for (size_t left = size; left > 0;) {
        const ssize_t n = ::write(fds_[1], zeros.data(), std::min(left, zeros.size()));
        if (n <= 0) break;
        left -= static_cast<size_t>(n);
      }
      ::close(fds_[1]);
    });
  }
  ~TZeroPipe() {
    ::close(fds_[0]);
    writer_.join();
    std::signal(SIGPIPE, oldPipeSignal_);
  }
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  void (*oldPipeSignal_)(int);
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

}  // namespace

// A file without a size to look at first (a pipe, a device that never ends) is refused at once,
// before anything of it is read, by the OBJ reader and by the material reader alike.
TEST(ObjFile, FilesWithoutASizeAreRefusedBeforeTheyAreRead) {
  ObjReadFixture f;
  TZeroPipe zeros(4 << 20);
  for (const std::string& name : {zeros.Name(), std::string("/dev/zero")}) {
    SCOPED_TRACE(name);
    const int64_t read = BytesReadSoFar();
    auto cs = NewShape(SCTYPE_TORUS, 9, 9);
    std::string mtl;
    try {
      ReadObjFile(*cs, name, mtl, -1);
      ADD_FAILURE() << "read as an OBJ file";
    } catch (const rv::EFOpenError& e) {
      EXPECT_NE(std::string(e.what()).find(name.find("/dev/") == 0 ? "It is a device, not a file."
                                                                   : "It is a named pipe, not a file."),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW(ReadMtlTexturePath(name), rv::EFOpenError);
    EXPECT_THROW(LoadTextFile(name, int64_t{1} << 20), rv::EFOpenError);
    EXPECT_LE(BytesReadSoFar() - read, 4096);
  }
}

// The material an OBJ file names is bounded as the OBJ file is: one larger than any OBJ file the
// reader takes is refused by its size before it is read, and one whose first bytes are not text
// by them. Only the last record of the names a file gives is looked up on the disk, in the OBJ
// file as in its material.
TEST(ObjFile, TheMaterialIsBoundedAsItsObjFileIs) {
  ObjReadFixture f;
  const std::string huge = SparseFile(f.dir / "huge.mtl", int64_t{160} << 20);
  const int64_t read = BytesReadSoFar();
  try {
    ReadMtlTexturePath(huge);
    ADD_FAILURE() << "a material of 160 MiB was read";
  } catch (const EFileRefused& refused) {
    EXPECT_TRUE(refused.TooLarge);
  }
  const std::string zeros = SparseFile(f.dir / "zeros.mtl", 4096);
  try {
    ReadMtlTexturePath(zeros);
    ADD_FAILURE() << "zeros were read as a material";
  } catch (const EFileRefused& refused) {
    EXPECT_FALSE(refused.TooLarge);
  }
  EXPECT_LE(BytesReadSoFar() - read, 8192);

  std::string materials, objText;
  for (int k = 0; k < 20000; ++k) {
    materials += "map_Kd tex" + std::to_string(k) + ".png\n";
    objText += "mtllib m" + std::to_string(k) + ".mtl\n";
  }
  WriteWholeFile(f.dir / "many.mtl", materials);
  WriteWholeFile(f.dir / "many.obj",
                 objText + ReadWholeFile(WriteObj(*NewShape(SCTYPE_SPHERE, 9, 9), f.dir, "s.obj", true)));
  const int64_t resolved = counting::PathsResolved;
  EXPECT_EQ(ReadMtlTexturePath(f.dir / "many.mtl"), f.dir / "tex19999.png");
  auto cs = NewShape(SCTYPE_TORUS, 9, 9);
  std::string mtl;
  ASSERT_EQ(ReadObjFile(*cs, f.dir / "many.obj", mtl, -1), 0);
  EXPECT_EQ(mtl, f.dir / "s.mtl");
  EXPECT_EQ(counting::PathsResolved - resolved, 2);
}

TEST(ObjFile, UnreadableFileThrowsAndLeavesTheShape) {
  ScratchDir dir;
  auto cs = NewShape(SCTYPE_TORUS, 9, 9);
  const auto before = std::make_unique<TCS>(*cs);
  std::string mtl;
  EXPECT_THROW(ReadObjFile(*cs, dir / "none.obj", mtl, -1), rv::EFOpenError);
  EXPECT_THROW(ReadObjFile(*cs, dir.Path(), mtl, -1), rv::EFOpenError);
  EXPECT_TRUE(SameRecord(*cs, *before));
}

TEST(ObjFile, FailedWritesAreReportedAndLeaveWhatWasThere) {
  TextureFixture textures;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  auto cs = NewShape(SCTYPE_SPHERE, 9, 9);
  std::string name = dir / "missing/s.obj";
  EXPECT_THROW(WriteObjFile(*cs, name, true), rv::EFCreateError);
  // A folder in the OBJ's place cannot be replaced: the write fails and the folder keeps its file.
  std::filesystem::create_directories(dir / "s.obj");
  dir.Touch("s.obj/keep");
  name = dir / "s.obj";
  EXPECT_THROW(WriteObjFile(*cs, name, true), rv::EFCreateError);
  EXPECT_EQ(ReadWholeFile(dir / "s.obj/keep"), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "s.obj.tmp~"));
}
