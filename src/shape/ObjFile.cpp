#include "shape/ObjFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/NumberText.h"
#include "common/Round.h"
#include "settings/AppSettings.h"
#include "shape/FileFormatSettings.h"
#include "shape/OutputNames.h"
#include "shape/PictureFiles.h"
#include "shape/ShapeReadCopy.h"
#include "shape/ShapeText.h"
#include "shape/TextureBitmaps.h"
#include "shape/model/uScPrim.h"

namespace shape {

namespace counting {
thread_local int64_t ObjCornerVisits = 0;
thread_local int64_t PathsResolved = 0;
}  // namespace counting

namespace {

// ---- record text ----

void AppendVertex(TTextAppender& out, const TDbl3D& p, bool scaled) {
  out += 'v';
  for (int k = 0; k < 3; ++k) {
    out += ' ';
    // Under "MaximizeWithSymmetry" the cube's -127/128 and 128/128 are written as -1 and 1.
    out.Fixed(scaled ? p[k] * 128 / 127 : p[k], 8);
  }
}

void AppendTexCoord(TTextAppender& out, double u, double v) {
  out += "vt ";
  out.Fixed(1 - (1 - u), 8);
  out += ' ';
  out.Fixed(1 - (1 - v), 8);
}

void AppendFace(TTextAppender& out, int corners, const int32_t* v, const int32_t* t) {
  out += 'f';
  for (int k = 0; k < corners; ++k) {
    out += ' ';
    out.Int(v[k]);
    out += '/';
    out.Int(t[k]);
    out += '/';
  }
}

// ---- writer ----

// Vertex and texture-coordinate numbers of the written file, with I columns, J rows, B = I - 1.
struct TObjLayout {
  TScType type;
  bool triangles;
  int32_t I, J, B;

  // Vertex number of grid point (i, j); i is already wrapped across the seam by the caller.
  int32_t V(int32_t i, int32_t j) const {
    switch (type) {
      case SCTYPE_SPHERE:
        return (j - 1) * B + i + (triangles ? 2 : 3);
      case SCTYPE_TORUS:
        return (j % (J - 1)) * B + i + 1;
      case SCTYPE_CYLINDER:
        return j * B + i + 1;
      default:
        return j * I + i + 1;
    }
  }
  // Texture numbers: the full grid, and the sphere in triangles (pole records at both ends).
  int32_t T(int32_t i, int32_t j) const { return j * I + i + 1; }
  int32_t S(int32_t i, int32_t j) const { return B + (j - 1) * I + i + 1; }
  int32_t U(int32_t k) const { return B + (J - 2) * I + k + 1; }
  // The upper pole's (first) vertex number.
  int32_t P() const { return B * (J - 2) + (triangles ? 2 : 3); }
  // The column after k: across the seam for vertex numbers, except on a plane.
  int32_t Next(int32_t k) const { return type == SCTYPE_PLANE ? k + 1 : (k + 1) % B; }
};

void AppendFaceLine(TTextAppender& out, int corners, const int32_t* v, const int32_t* t) {
  AppendFace(out, corners, v, t);
  out += kLineEnd;
}

// One band of faces between rows l and l + 1 with texture numbers `tex` (T or S).
template <typename TexFn>
void AppendBand(TTextAppender& out, const TObjLayout& o, int32_t l, TexFn tex) {
  for (int32_t k = 0; k < o.B; ++k) {
    const int32_t kn = o.Next(k);
    const int32_t v[4] = {o.V(k, l), o.V(kn, l), o.V(kn, l + 1), o.V(k, l + 1)};
    const int32_t t[4] = {tex(k, l), tex(k + 1, l), tex(k + 1, l + 1), tex(k, l + 1)};
    if (o.triangles) {
      AppendFaceLine(out, 3, v, t);
      const int32_t v2[3] = {v[0], v[2], v[3]};
      const int32_t t2[3] = {t[0], t[2], t[3]};
      AppendFaceLine(out, 3, v2, t2);
    } else {
      AppendFaceLine(out, 4, v, t);
    }
  }
}

void AppendSphereFaces(TTextAppender& out, const TObjLayout& o) {
  const int32_t J = o.J;
  const int32_t P = o.P();
  auto T = [&](int32_t i, int32_t j) { return o.T(i, j); };
  auto S = [&](int32_t i, int32_t j) { return o.S(i, j); };
  for (int32_t k = 0; k < o.B; ++k) {
    const int32_t kn = o.Next(k);
    if (o.triangles) {
      const int32_t v[3] = {1, o.V(kn, 1), o.V(k, 1)};
      const int32_t t[3] = {k + 1, o.S(k + 1, 1), o.S(k, 1)};
      AppendFaceLine(out, 3, v, t);
    } else {
      const int32_t v[4] = {1, 2, o.V(kn, 1), o.V(k, 1)};
      const int32_t t[4] = {o.T(k, 0), o.T(k + 1, 0), o.T(k + 1, 1), o.T(k, 1)};
      AppendFaceLine(out, 4, v, t);
    }
  }
  for (int32_t l = 1; l <= J - 3; ++l) {
    if (o.triangles)
      AppendBand(out, o, l, S);
    else
      AppendBand(out, o, l, T);
  }
  for (int32_t k = 0; k < o.B; ++k) {
    const int32_t kn = o.Next(k);
    if (o.triangles) {
      const int32_t v[3] = {o.V(k, J - 2), o.V(kn, J - 2), P};
      const int32_t t[3] = {o.S(k, J - 2), o.S(k + 1, J - 2), o.U(k)};
      AppendFaceLine(out, 3, v, t);
    } else {
      const int32_t v[4] = {o.V(k, J - 2), o.V(kn, J - 2), P + 1, P};
      const int32_t t[4] = {o.T(k, J - 2), o.T(k + 1, J - 2), o.T(k + 1, J - 1), o.T(k, J - 1)};
      AppendFaceLine(out, 4, v, t);
    }
  }
}

void AppendVertices(TTextAppender& out, const TCS& cs, const TObjLayout& o) {
  const bool scaled = settings::AppSettings.MaximizeWithSymmetry;
  auto put = [&](const TDbl3D& p) {
    AppendVertex(out, p, scaled);
    out += kLineEnd;
  };
  switch (o.type) {
    case SCTYPE_SPHERE:
      for (int n = o.triangles ? 1 : 2; n > 0; --n) put(cs.CP[0][0]);
      for (int32_t j = 1; j <= o.J - 2; ++j)
        for (int32_t i = 0; i <= o.I - 2; ++i) put(cs.CP[i][j]);
      for (int n = o.triangles ? 1 : 2; n > 0; --n) put(cs.CP[o.I - 1][o.J - 1]);
      break;
    case SCTYPE_TORUS:
      for (int32_t j = 0; j <= o.J - 2; ++j)
        for (int32_t i = 0; i <= o.I - 2; ++i) put(cs.CP[i][j]);
      break;
    case SCTYPE_CYLINDER:
      for (int32_t j = 0; j < o.J; ++j)
        for (int32_t i = 0; i <= o.I - 2; ++i) put(cs.CP[i][j]);
      break;
    default:
      for (int32_t j = 0; j < o.J; ++j)
        for (int32_t i = 0; i < o.I; ++i) put(cs.CP[i][j]);
      break;
  }
}

void AppendTexCoords(TTextAppender& out, const TObjLayout& o) {
  const double B = o.B;
  const double rows = o.J - 1;
  auto put = [&](double u, double v) {
    AppendTexCoord(out, u, v);
    out += kLineEnd;
  };
  if (o.type == SCTYPE_SPHERE && o.triangles) {
    for (int32_t k = 0; k < o.B; ++k) put(k / B, 0);
    for (int32_t j = 1; j <= o.J - 2; ++j)
      for (int32_t i = 0; i < o.I; ++i) put(i / B, j / rows);
    for (int32_t k = 0; k < o.B; ++k) put((k + 1) / B, 1);
    return;
  }
  for (int32_t j = 0; j < o.J; ++j)
    for (int32_t i = 0; i < o.I; ++i) put(i / B, j / rows);
}

void AppendCountComment(std::string& out, const TObjLayout& o) {
  const int64_t B = o.B, I = o.I, J = o.J;
  int64_t n = 0, f = 2 * B * (J - 1);
  switch (o.type) {
    case SCTYPE_SPHERE:
      // In quads each pole is written twice.
      n = B * (J - 2) + (o.triangles ? 2 : 4);
      f = o.triangles ? 2 * B * (J - 2) : B * (J - 1);
      break;
    case SCTYPE_TORUS:
      n = B * (J - 1);
      break;
    case SCTYPE_CYLINDER:
      n = B * J;
      break;
    default:
      n = I * J;
      break;
  }
  out += o.type == SCTYPE_SPHERE ? "# " : "#";
  FileFormatSettings.AppendInt(out, n);
  out += " vertices, ";
  FileFormatSettings.AppendInt(out, f);
  out += " faces";
  out += kLineEnd;
}

// ---- reader ----

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

// The words of one normalised line: runs of blanks separate them, text in double quotes stays one
// word (without its quotes). Only the first kMax words are kept; `count` counts them all.
struct TWords {
  static constexpr int kMax = 6;
  std::string_view w[kMax];
  int count = 0;
  std::string_view operator[](int k) const { return w[k]; }
};

void SplitWords(std::string_view line, TWords& words) {
  words.count = 0;
  size_t p = 0;
  const size_t n = line.size();
  while (p < n) {
    while (p < n && IsBlank(line[p])) ++p;
    if (p >= n) break;
    std::string_view word;
    if (line[p] == '"') {
      const size_t close = line.find('"', p + 1);
      const size_t end = close == std::string_view::npos ? n : close;
      word = line.substr(p + 1, end - p - 1);
      p = close == std::string_view::npos ? n : close + 1;
    } else {
      const size_t start = p;
      while (p < n && !IsBlank(line[p])) ++p;
      word = line.substr(start, p - start);
    }
    if (words.count < TWords::kMax) words.w[words.count] = word;
    ++words.count;
  }
}

// The records whose rest of line is a file's name: "mtllib" in an OBJ file, "map_Kd" in a material.
bool IsNameRecordKind(std::string_view word) { return word == "mtllib" || word == "map_Kd"; }

// Whether the line from `p` to `end` (with its leading blanks) is a record that names a file.
bool StartsNameRecord(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  const char* word = p;
  while (p < end && !IsBlank(*p)) ++p;
  return (p == end || IsBlank(*p)) && IsNameRecordKind(std::string_view(word, static_cast<size_t>(p - word)));
}

// The file a record names (the line trimmed, its kind first): the rest of the line after the kind
// and the blanks after it, whatever it holds (blanks, commas, "#"); text in double quotes is taken
// without them. Empty when the record names none.
std::string_view RecordFileName(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && !IsBlank(line[p])) ++p;
  while (p < line.size() && IsBlank(line[p])) ++p;
  std::string_view name = line.substr(p);
  if (!name.empty() && name.front() == '"') {
    name.remove_prefix(1);
    name = name.substr(0, name.find('"'));
  }
  return name;
}

// Calls fn(line) for every line of the file's text (lines end at CR LF, LF or CR, as ForEachLine
// takes them), trimmed, after every tab in the line has been made a blank and every "," a ".", so
// that numbers written with a decimal comma read as any other; a record that names a file is left
// as it is, its name whole. One pass over the text finds all four characters, sixteen bytes at a
// time; a line that holds a tab or a comma is normalised when its end is found.
template <typename Fn>
void ForEachNormalisedLine(std::string& text, Fn&& fn) {
  char* const t = text.data();
  const size_t n = text.size();
  size_t lineStart = 0;
  size_t afterCR = std::string::npos;  // just after the CR that ended the last line, if one did
  bool toNormalise = false;            // the line holds a tab or a comma
  auto line = [&](size_t end) {
    if (toNormalise && !StartsNameRecord(t + lineStart, t + end)) {
      for (char* c = t + lineStart; c != t + end; ++c) {
        if (*c == '\t') *c = ' ';
        if (*c == ',') *c = '.';
      }
    }
    toNormalise = false;
    fn(TrimLine(std::string_view(t + lineStart, end - lineStart)));
  };
  auto at = [&](size_t k) {
    switch (t[k]) {
      case '\t':
      case ',':
        toNormalise = true;
        break;
      case '\n':
        // The LF of a CR LF ends no second line.
        if (k != afterCR) line(k);
        lineStart = k + 1;
        break;
      case '\r':
        line(k);
        lineStart = k + 1;
        afterCR = k + 1;
        break;
      default:
        break;
    }
  };
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t'),
                comma = _mm_set1_epi8(',');
  for (; k + 16 <= n; k += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, lf), _mm_cmpeq_epi8(c, cr)),
                                       _mm_or_si128(_mm_cmpeq_epi8(c, tab), _mm_cmpeq_epi8(c, comma)))));
    for (; mask != 0; mask &= mask - 1) at(k + static_cast<size_t>(__builtin_ctz(mask)));
  }
#endif
  for (; k < n; ++k) at(k);
  if (lineStart < n) line(n);
}

// The normalised lines of the file's text, viewing it.
std::vector<std::string_view> NormalisedLines(std::string& text) {
  std::vector<std::string_view> lines;
  ForEachNormalisedLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// One part of a face corner as a number: plain decimal, or the forms the word rules take (a "+"
// sign, hexadecimal). False when it is no number or lies outside 32 bits: no record can be meant.
bool CornerNumber(std::string_view text, int32_t& out) {
  if (text.empty()) return false;
  int64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ptr != text.data() + text.size()) {
    if (!common::TryStrToInt64(text, v)) return false;
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A corner's number resolved against the records of its kind read before the face: a negative
// number counts back from the last of them (-1 names the one just before). False for 0 and for a
// count back past the first record.
bool ResolveNumber(int32_t& n, size_t readBefore) {
  if (n > 0) return true;
  if (n == 0) return false;
  const int64_t k = static_cast<int64_t>(readBefore) + n + 1;
  if (k < 1) return false;
  n = static_cast<int32_t>(k);
  return true;
}

// The vertex and texture-coordinate records read before a face, which its negative numbers count
// back from.
struct TReadSoFar {
  size_t vertices = 0, texCoords = 0;
};

// The common corner: "v", or "v/t" followed by the end or by "/" and a normal's number (or
// nothing), plain decimal numbers that fit 32 bits and resolve. False for anything else, which the
// general rules read (and refuse when it is damaged).
bool ParsePlainCorner(std::string_view corner, int32_t& v, int32_t& t, const TReadSoFar& before) {
  const char* p = corner.data();
  const char* const end = p + corner.size();
  int32_t a = 0, b = 0;
  auto r = std::from_chars(p, end, a);
  if (r.ec != std::errc() || r.ptr == p || !ResolveNumber(a, before.vertices)) return false;
  if (r.ptr == end) {
    v = a;
    t = -1;
    return true;
  }
  if (*r.ptr != '/') return false;
  p = r.ptr + 1;
  r = std::from_chars(p, end, b);
  if (r.ec != std::errc() || r.ptr == p || !ResolveNumber(b, before.texCoords)) return false;
  if (r.ptr != end) {
    if (*r.ptr != '/') return false;
    p = r.ptr + 1;
    int32_t n = 0;
    if (p != end && ((r = std::from_chars(p, end, n)).ec != std::errc() || r.ptr != end || n == 0))
      return false;
  }
  v = a;
  t = b;
  return true;
}

// The corners of an "f" record of 3 or 4 corners. False when a corner is damaged: its vertex
// number missing, a part that is no number, a number of 0 or one that counts back past the first
// record, more than three parts. An empty texture part ("7//3", a corner with a normal alone)
// counts as texture coordinate 1, which the file need not have; `named` becomes the greatest
// texture number the corners write. The normal's number is only checked.
bool ParseFace(const TWords& words, TFace& face, const TReadSoFar& before, int32_t& named) {
  face.Corners = words.count - 1;
  named = 0;
  for (int k = 0; k < face.Corners; ++k) {
    const std::string_view corner = words[k + 1];
    if (ParsePlainCorner(corner, face.V[k], face.T[k], before)) {
      named = std::max(named, face.T[k]);
      continue;
    }
    const size_t slash = corner.find('/');
    if (!CornerNumber(corner.substr(0, slash), face.V[k]) || !ResolveNumber(face.V[k], before.vertices))
      return false;
    face.T[k] = -1;
    if (slash == std::string_view::npos) continue;
    const std::string_view rest = corner.substr(slash + 1);
    const size_t second = rest.find('/');
    const std::string_view texture = rest.substr(0, second);
    if (texture.empty()) {
      face.T[k] = 1;
    } else if (!CornerNumber(texture, face.T[k]) || !ResolveNumber(face.T[k], before.texCoords)) {
      return false;
    } else {
      named = std::max(named, face.T[k]);
    }
    if (second == std::string_view::npos) continue;
    const std::string_view normal = rest.substr(second + 1);
    int32_t n = 0;
    if (!normal.empty() && (!CornerNumber(normal, n) || n == 0)) return false;
  }
  return true;
}

bool IsGridPowerOfTwo(int64_t n) { return n >= 4 && n <= 256 && (n & (n - 1)) == 0; }

// The nearest integer, ties to even (the process rounds to nearest): as common::Round, without its
// extended precision for the many values of a file that lie well inside the range. Below 2^52 the
// addition of 2^52 rounds in the current mode, as nearbyint does, without a call per value.
int64_t Nearest(double x) {
  if (std::fabs(x) < 1e15) {
    constexpr double kShift = 4503599627370496.0;  // 2^52
    const double r = x >= 0 ? (x + kShift) - kShift : -((kShift - x) - kShift);
    return static_cast<int64_t>(r);
  }
  return common::Round(x);
}
int32_t NearestInt(double x) { return common::SaturateInt32(Nearest(x)); }

// 1 / x to the nearest integer.
int64_t Reciprocal(double x) { return Nearest(1.0 / x); }

// The records of the file in file order, read in one pass: faces, texture coordinates (as the
// numbers written; they become grid points once the grid size is known) and vertices, with the
// greatest candidates of 1 / u and 1 / v for the grid size.
struct TObjRecords {
  TFaces faces;
  std::vector<std::pair<double, double>> texCoords;
  TTexs texs;
  std::vector<TDbl3D> vertices;
  int64_t triangles = 0;
  int64_t columns = 0, rows = 0;
  // The "f" records of more than four corners, which give no face.
  int64_t otherFaceRecords = 0;
  // Faces that name a vertex or texture coordinate not read before them (a file may define them
  // later): the greatest of each they name, and where the record ends in the text.
  struct TForward {
    int32_t vertex, texCoord;
    size_t end;
  };
  std::vector<TForward> forward;
  // A damaged record: a "v" record without three numbers, a "vt" record whose coordinates are no
  // numbers, an "f" record of fewer than three corners or with a damaged corner, or a face naming
  // a record the file does not have. The count of them, and where the last one ends in the text.
  int64_t damagedRecords = 0;
  size_t damagedEnd = 0;
  // Whether a record is damaged that is not the file's last line left unfinished: a file cut in
  // the middle of a line ends in a damaged record without being damaged.
  bool Damaged(std::string_view text) const {
    if (damagedRecords == 0) return false;
    if (damagedRecords > 1 || text.empty() || text.back() == '\n' || text.back() == '\r') return true;
    return text.find_first_not_of(' ', damagedEnd) != std::string_view::npos;
  }
  bool CutInRecord(std::string_view text) const { return damagedRecords > 0 && !Damaged(text); }
};

// ---- the common records, read where they stand ----
//
// The "v", "vt" and plain "f" records that make up nearly the whole file are read without
// splitting the line into words first. Each reader gives up (false) on anything it would not read
// exactly as the word rules do (a quote, a "+" sign, "nan", an exponent cut short, a number out of
// range, a corner of another form, another number of words), and the line then goes the general
// way.

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

// The number that makes up the whole word at p (a non-blank), as StrToFloatDef reads it; p moves
// to the end of the word.
bool ReadPlainNumber(const char*& p, const char* end, double& out) {
  const char* digits = *p == '-' ? p + 1 : p;
  if (digits >= end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
  double v = 0;
  const auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec != std::errc() || (r.ptr != end && !IsBlank(*r.ptr))) return false;
  out = v;
  p = r.ptr;
  return true;
}

// The first `count` words after the record's kind (p just after it) as numbers; more may follow.
bool ReadPlainNumbers(const char* p, const char* end, int count, double* out) {
  for (int k = 0; k < count; ++k) {
    p = SkipBlanks(p, end);
    if (p == end || !ReadPlainNumber(p, end, out[k])) return false;
  }
  return true;
}

// The face corner that makes up the word at p (a non-blank), as ParsePlainCorner reads it; p moves
// to the end of the word.
bool ReadPlainCorner(const char*& p, const char* end, int32_t& v, int32_t& t, const TReadSoFar& before) {
  int32_t a = 0, b = 0;
  auto r = std::from_chars(p, end, a);
  if (r.ec != std::errc() || r.ptr == p || !ResolveNumber(a, before.vertices)) return false;
  if (r.ptr == end || IsBlank(*r.ptr)) {
    v = a;
    t = -1;
    p = r.ptr;
    return true;
  }
  if (*r.ptr != '/') return false;
  const char* q = r.ptr + 1;
  r = std::from_chars(q, end, b);
  if (r.ec != std::errc() || r.ptr == q || !ResolveNumber(b, before.texCoords)) return false;
  const char* e = r.ptr;
  if (e != end && !IsBlank(*e)) {
    if (*e != '/') return false;
    // A normal's number, or nothing, after the "/".
    if (++e != end && !IsBlank(*e)) {
      int32_t n = 0;
      r = std::from_chars(e, end, n);
      if (r.ec != std::errc() || r.ptr == e || n == 0 || (r.ptr != end && !IsBlank(*r.ptr))) return false;
      e = r.ptr;
    }
  }
  v = a;
  t = b;
  p = e;
  return true;
}

// The three or four corners after the "f" (p just after it), and nothing after them.
bool ReadPlainFace(const char* p, const char* end, TFace& face, const TReadSoFar& before) {
  face.Corners = 0;
  for (p = SkipBlanks(p, end); p < end; p = SkipBlanks(p, end)) {
    if (face.Corners == 4 || !ReadPlainCorner(p, end, face.V[face.Corners], face.T[face.Corners], before))
      return false;
    ++face.Corners;
  }
  return face.Corners >= 3;
}

// Words 1 to `count` of the record as numbers (0 where a word is none): false when the record has
// fewer words or one of them is no number.
bool ReadWordNumbers(const TWords& words, int count, double* out) {
  bool all = words.count > count;
  for (int k = 0; k < count; ++k) {
    out[k] = 0;
    if (k + 1 < words.count && !FileFormatSettings.TryStrToFloat(words[k + 1], out[k])) {
      out[k] = 0;
      all = false;
    }
  }
  return all;
}

// Reads the records straight from the text (normalising it on the way), without a list of its
// lines: only the rare vertex-only file needs one.
void ParseRecords(std::string& text, const std::string& folder, std::string& mtlPath, TObjRecords& r) {
  auto addTexCoord = [&r](double u, double v) {
    if (u > 0) r.columns = std::max(r.columns, Reciprocal(u));
    if (v > 0) r.rows = std::max(r.rows, Reciprocal(v));
    r.texCoords.emplace_back(u, v);
  };
  auto endOf = [&text](std::string_view line) {
    return static_cast<size_t>(line.data() + line.size() - text.data());
  };
  // `named`: the greatest texture number its corners write.
  auto addFace = [&](const TFace& face, std::string_view line, int32_t named) {
    // A grid's file has two triangles (or one quad) per texture coordinate, nearly: room for
    // them at once, so the list is not moved as it grows.
    if (r.faces.empty()) r.faces.reserve(2 * r.texCoords.size());
    r.triangles += face.Corners == 3 ? 1 : 2;
    r.faces.push_back(face);
    int32_t vertex = 0;
    for (int k = 0; k < face.Corners; ++k) vertex = std::max(vertex, face.V[k]);
    if (static_cast<size_t>(vertex) > r.vertices.size() || static_cast<size_t>(named) > r.texCoords.size())
      r.forward.push_back({vertex, named, endOf(line)});
  };
  auto damaged = [&r, &endOf](std::string_view line) {
    ++r.damagedRecords;
    r.damagedEnd = endOf(line);
  };
  TWords words;
  std::string_view mtlName;
  ForEachNormalisedLine(text, [&](std::string_view line) {
    if (line.empty()) return;
    const char* const end = line.data() + line.size();
    if (line.size() > 2 && IsBlank(line[1])) {
      if (line[0] == 'v') {
        TDbl3D p;
        if (ReadPlainNumbers(line.data() + 2, end, 3, p.v)) {
          r.vertices.push_back(p);
          return;
        }
      } else if (line[0] == 'f') {
        TFace face;
        if (ReadPlainFace(line.data() + 2, end, face, {r.vertices.size(), r.texCoords.size()})) {
          int32_t named = 0;
          for (int k = 0; k < face.Corners; ++k) named = std::max(named, face.T[k]);
          addFace(face, line, named);
          return;
        }
      }
    } else if (line.size() > 3 && line[0] == 'v' && line[1] == 't' && IsBlank(line[2])) {
      double uv[2];
      if (ReadPlainNumbers(line.data() + 3, end, 2, uv)) {
        addTexCoord(uv[0], uv[1]);
        return;
      }
    }
    SplitWords(line, words);
    const std::string_view kind = words[0];
    if (kind == "v") {
      TDbl3D p{0, 0, 0};
      // x, y and z; an optional w or vertex colours after them are passed over. A record without
      // them keeps its place in the numbering, as a point at the origin, and marks the file.
      if (!ReadWordNumbers(words, 3, p.v)) damaged(line);
      r.vertices.push_back(p);
    } else if (kind == "vt") {
      if (words.count < 3) return;
      double uv[2] = {0, 0};
      if (!ReadWordNumbers(words, 2, uv)) damaged(line);
      addTexCoord(uv[0], uv[1]);
    } else if (kind == "f") {
      // A face needs three corners; polygons of more than four are passed over.
      int32_t named = 0;
      if (words.count < 4) {
        damaged(line);
        ++r.otherFaceRecords;
      } else if (words.count > 5) {
        ++r.otherFaceRecords;
      } else if (TFace face; ParseFace(words, face, {r.vertices.size(), r.texCoords.size()}, named)) {
        addFace(face, line, named);
      } else {
        damaged(line);
        ++r.otherFaceRecords;
      }
    } else if (kind == "mtllib" && words.count >= 2) {
      mtlName = RecordFileName(line);
    }
  });
  // The last record names the material: only its name is looked up on the disk.
  mtlPath = mtlName.empty() ? std::string() : ResolveRelativePath(folder, std::string(mtlName));
  // A face may name records defined after it, but not records the file does not have.
  for (const TObjRecords::TForward& f : r.forward)
    if (static_cast<size_t>(f.vertex) > r.vertices.size() ||
        static_cast<size_t>(f.texCoord) > r.texCoords.size()) {
      ++r.damagedRecords;
      r.damagedEnd = std::max(r.damagedEnd, f.end);
    }
}

// The grid point of every texture coordinate.
void PlaceTexCoords(TObjRecords& r, int32_t columns, int32_t rows) {
  r.texs.reserve(r.texCoords.size());
  for (const auto& [u, v] : r.texCoords)
    r.texs.push_back({NearestInt(u * (columns - 1)), NearestInt(v * (rows - 1))});
}

// For every texture entry, the vertex (from 0) of the first face corner that uses it, or -1.
std::vector<int32_t> FirstCornerVertices(const TTexs& texs, const TFaces& faces, int32_t vertexCount) {
  std::vector<int32_t> first(texs.size(), -1);
  const int64_t texCount = static_cast<int64_t>(texs.size());
  int64_t visits = 0;
  for (const TFace& f : faces) {
    visits += f.Corners;
    for (int k = 0; k < f.Corners; ++k) {
      const int32_t t = f.T[k];
      const int32_t v = f.V[k];
      if (t < 1 || t > texCount || v < 1 || v > vertexCount) continue;
      if (first[t - 1] < 0) first[t - 1] = v - 1;
    }
  }
  counting::ObjCornerVisits += visits;
  return first;
}

// Steps 7 and 8 of the grid reading: every grid point from its vertex, and on a pole-capped sphere
// the corners its poles leave out completed from each other. False when a point finds no vertex
// (it is zeroed): the faces do not cover the grid.
bool FillGridFromRecords(TCS& cs, const TObjRecords& r) {
  const int32_t I = cs.CPMaxI, J = cs.CPMaxJ;
  const int32_t vertexCount = static_cast<int32_t>(std::min<size_t>(r.vertices.size(), INT32_MAX));
  // The first matching entry of each grid point, found once in file order.
  const std::vector<int32_t> first = FirstCornerVertices(r.texs, r.faces, vertexCount);
  std::vector<int32_t> grid(static_cast<size_t>(I) * J, -1);
  for (size_t t = 0; t < r.texs.size(); ++t) {
    const Tex& x = r.texs[t];
    if (first[t] < 0 || x.Column < 0 || x.Column >= I || x.Row < 0 || x.Row >= J) continue;
    int32_t& g = grid[static_cast<size_t>(x.Row) * I + x.Column];
    if (g < 0) g = first[t];
  }
  const int64_t cells = int64_t{I - 1} * (J - 1);
  const bool capped = r.triangles == 2 * int64_t{J - 2} * (I - 1) ||
                      (r.triangles == 2 * cells && int64_t{vertexCount} == int64_t{J - 2} * (I - 1) + 2);
  bool missing[4] = {false, false, false, false};  // (I-1, 0), (0, J-1), (I-1, J-1), (0, 0)
  bool covered = true;
  for (int32_t j = 0; j < J; ++j)
    for (int32_t i = 0; i < I; ++i) {
      const int32_t v = grid[static_cast<size_t>(j) * I + i];
      const bool corner = (i == 0 || i == I - 1) && (j == 0 || j == J - 1);
      if (v >= 0) {
        cs.CP[i][j] = r.vertices[static_cast<size_t>(v)];
      } else if (capped && corner) {
        missing[i == 0 ? (j == 0 ? 3 : 1) : (j == 0 ? 0 : 2)] = true;
      } else {
        cs.CP[i][j] = {0, 0, 0};
        covered = false;
      }
    }
  // A corner is completed only from one that was found.
  if ((missing[0] && missing[3]) || (missing[1] && missing[2])) covered = false;
  if (missing[0]) cs.CP[I - 1][0] = cs.CP[0][0];
  if (missing[1]) cs.CP[0][J - 1] = cs.CP[I - 1][J - 1];
  if (missing[2]) cs.CP[I - 1][J - 1] = cs.CP[0][J - 1];
  if (missing[3]) cs.CP[0][0] = cs.CP[I - 1][0];
  return covered;
}

struct TVertexOnlySize {
  int32_t records, columns, rows;
};
constexpr TVertexOnlySize kVertexOnlySizes[] = {{770, 257, 5},  {898, 129, 9},  {962, 65, 17}, {994, 33, 33},
                                                {1010, 17, 65}, {1018, 9, 129}, {1022, 5, 257}};

// The vertex-only grid of that many "v " records, or nullptr.
const TVertexOnlySize* VertexOnlySizeOf(size_t records) {
  for (const TVertexOnlySize& s : kVertexOnlySizes)
    if (static_cast<size_t>(s.records) == records) return &s;
  return nullptr;
}

// Fills the work copy; false on a malformed record.
bool FillVertexOnly(TCS& cs, const std::vector<std::string_view>& lines) {
  cs.ScType = SCTYPE_SPHERE;
  size_t records = 0;
  for (std::string_view line : lines) records += StartsWith(line, "v ") ? 1 : 0;
  const TVertexOnlySize* size = VertexOnlySizeOf(records);
  if (!size) return false;
  const int32_t I = size->columns, J = size->rows;
  cs.CPMaxI = I;
  cs.CPMaxJ = J;
  SetGridSize(cs);
  bool ok = true;
  int32_t n = 0;  // places taken
  TWords words;
  for (std::string_view line : lines) {
    if (!StartsWith(line, "v ")) continue;
    SplitWords(line, words);
    TDbl3D p;
    if (!ReadWordNumbers(words, 3, p.v)) ok = false;
    if (n == 0) {
      for (int32_t i = 0; i < I; ++i) cs.CP[i][0] = p;
    } else if (n <= (I - 1) * (J - 2)) {
      const int32_t i = (n - 1) % (I - 1), j = (n - 1) / (I - 1) + 1;
      cs.CP[i][j] = p;
      if (i == 0) cs.CP[I - 1][j] = p;
    } else {
      for (int32_t i = 0; i < I; ++i) cs.CP[i][J - 1] = p;
    }
    ++n;
  }
  return ok;
}

// The counts a file of the program states in its comment "# N vertices, F faces" (its comma
// made a point by the reading); false when it has none.
bool StatedCounts(std::string_view text, int64_t& vertices, int64_t& faces) {
  constexpr std::string_view kVertices = " vertices. ";
  const size_t at = text.find(kVertices);
  if (at == std::string_view::npos) return false;
  const size_t start = text.rfind('#', at);
  if (start == std::string_view::npos || text.find_first_of("\r\n", start) < at) return false;
  const char* const end = text.data() + text.size();
  const char* p = SkipBlanks(text.data() + start + 1, end);
  if (std::from_chars(p, end, vertices).ec != std::errc()) return false;
  p = text.data() + at + kVertices.size();
  return std::from_chars(p, end, faces).ec == std::errc();
}

// Whether the file holds fewer vertex or face records than its count comment states. The faces
// are taken as triangles (a quad two, any other record one): the program's writer counts the quads
// of a torus, plane or cylinder as two faces each, those of a sphere as one.
bool FewerRecordsThanStated(std::string_view text, const TObjRecords& r) {
  int64_t vertices = 0, faces = 0;
  return StatedCounts(text, vertices, faces) &&
         (static_cast<int64_t>(r.vertices.size()) < vertices || r.triangles + r.otherFaceRecords < faces);
}

constexpr char kCutShort[] = "The file is cut short.";
constexpr char kDamaged[] = "A part of it is damaged.";
constexpr char kNotObj[] = "It is not an OBJ file.";

// The largest file a sculpted shape's mesh can take, with room to spare: every point of the
// largest grid (257 x 257) in six corners, each with a position, texture coordinate and normal
// of its own written at full precision, and the point's two faces, well within 2 KiB. A file
// larger than that is refused before it is read.
constexpr int64_t kObjMaxBytes = int64_t{kGridMax} * kGridMax * 2048;

// OBJ is text: a NUL byte among the first bytes tells another kind of file (or none, as a file
// of zeros).
bool LooksLikeObjText(std::string_view first) { return first.find('\0') == std::string_view::npos; }

// Why the records give no grid, as a sentence for the box that names the file.
std::string ObjReadFailure(std::string_view text, const TObjRecords& r) {
  if (r.vertices.empty() && r.texCoords.empty() && r.faces.empty()) return kNotObj;
  if (r.columns > 256 || r.rows > 256) return "The shape is too large.";
  if (r.CutInRecord(text)) return kCutShort;
  // A vertex-only file of a known size that still fails has a record it cannot read.
  if (r.Damaged(text) || VertexOnlySizeOf(r.vertices.size())) return kDamaged;
  return "It is not the mesh of a sculpted shape.";
}

}  // namespace

// ---- public ----

std::string FormatObjVertex(const TDbl3D& p) {
  std::string s;
  {
    TTextAppender out(s);
    AppendVertex(out, p, false);
  }
  return s;
}

std::string FormatObjVertexScaled(const TDbl3D& p) {
  std::string s;
  {
    TTextAppender out(s);
    AppendVertex(out, p, true);
  }
  return s;
}

std::string FormatObjTexCoord(double u, double v) {
  std::string s;
  {
    TTextAppender out(s);
    AppendTexCoord(out, u, v);
  }
  return s;
}

std::string FormatObjTriangle(const int32_t v[3], const int32_t t[3]) {
  std::string s;
  {
    TTextAppender out(s);
    AppendFace(out, 3, v, t);
  }
  return s;
}

std::string FormatObjQuad(const int32_t v[4], const int32_t t[4]) {
  std::string s;
  {
    TTextAppender out(s);
    AppendFace(out, 4, v, t);
  }
  return s;
}

std::string ObjNameField(const std::string& name) {
  if (name.empty()) return name;
  const char first = name.front();
  return IsBlank(first) || first == '"' || first == '-' ? "./" + name : name;
}

std::vector<TPlannedFile> ObjFileNames(const std::string& fileName) {
  // The texture may fail without the others; the OBJ is not written without its material.
  return {{ChangeFileExt(fileName, ".png"), false},
          {ChangeFileExt(fileName, ".mtl"), true},
          {ChangeFileExt(fileName, ".obj"), true}};
}

void WriteObjFile(const TCS& cs, std::string& fileName, bool triangles) {
  TTextureBitmaps& texture = TextureBitmaps();
  std::string pngName = ChangeFileExt(fileName, ".png");
  SaveImageWithAlpha(pngName, texture.BaseColor, texture.BaseAlpha);

  const std::string mtlName = MakeUniqueFileName(fileName, ".mtl");
  StoreTextFile(
      mtlName,
      std::string("newmtl olmera") + kLineEnd + "map_Kd " + ObjNameField(ExtractFileName(pngName)) + kLineEnd,
      ChangeFileExt(fileName, ".mtl"));

  const int32_t columns = std::clamp(cs.CPMaxI, 2, kGridMax);
  TObjLayout o{cs.ScType, triangles, columns, std::clamp(cs.CPMaxJ, 2, kGridMax), columns - 1};
  std::string out;
  // About 40 bytes a vertex record, 30 a texture record, 40 a face.
  out.reserve(static_cast<size_t>(o.I) * o.J * 150 + 512);
  out += "# Exported from GYRAN Series";
  out += kLineEnd;
  out += "mtllib " + ObjNameField(ExtractFileName(mtlName)) + kLineEnd;
  out += "o OLMERA_DURIM";
  out += kLineEnd;
  AppendCountComment(out, o);
  out += "g OLMERA_default";
  out += kLineEnd;
  out += "usemtl olmera";
  out += kLineEnd;
  {
    TTextAppender records(out);
    AppendVertices(records, cs, o);
    AppendTexCoords(records, o);
    if (o.type == SCTYPE_SPHERE) {
      AppendSphereFaces(records, o);
    } else {
      auto T = [&](int32_t i, int32_t j) { return o.T(i, j); };
      for (int32_t l = 0; l <= o.J - 2; ++l) AppendBand(records, o, l, T);
    }
  }
  const std::string objName = MakeUniqueFileName(fileName, ".obj");
  StoreTextFile(objName, out, ChangeFileExt(fileName, ".obj"));
  fileName = objName;
}

int32_t ReadObjFile(TCS& cs, const std::string& fileName, std::string& mtlPath, int32_t forcedType,
                    std::string* reason) {
  mtlPath.clear();
  return ReadObjFile(cs, OpenFileToRead(fileName), mtlPath, forcedType, reason);
}

int32_t ReadObjFile(TCS& cs, const common::TInputFile& file, std::string& mtlPath, int32_t forcedType,
                    std::string* reason) {
  mtlPath.clear();
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    mtlPath.clear();
    return -1;
  };
  const std::string& fileName = file.Name();
  std::string text;
  try {
    text = LoadTextFile(file, kObjMaxBytes, LooksLikeObjText);
  } catch (const EFileRefused& refused) {
    return fail(refused.TooLarge ? kFileTooLarge : kNotObj);
  }
  std::string folder = ExtractFilePath(fileName);
  if (folder.empty()) folder = ".";

  TShapeReadCopy copy(cs);
  TCS& work = copy.Work();
  TObjRecords records;
  ParseRecords(text, folder, mtlPath, records);
  if (records.Damaged(text)) return fail(kDamaged);
  // A file cut short may still give a grid, with points missing or from the wrong records.
  if (FewerRecordsThanStated(text, records)) return fail(kCutShort);
  if (!IsGridPowerOfTwo(records.columns) || !IsGridPowerOfTwo(records.rows)) {
    TObjRecords found;  // the vertex-only reading needs none of them
    std::swap(found, records);
    if (!FillVertexOnly(work, NormalisedLines(text))) return fail(ObjReadFailure(text, found));
  } else {
    work.CPMaxI = static_cast<int32_t>(records.columns) + 1;
    work.CPMaxJ = static_cast<int32_t>(records.rows) + 1;
    PlaceTexCoords(records, work.CPMaxI, work.CPMaxJ);
    SetGridSize(work);
    // Points without a vertex would be read as the origin, the faces that named them being gone.
    const bool covered = FillGridFromRecords(work, records);
    if (!covered || records.CutInRecord(text)) return fail(kCutShort);
    work.ScType = DetectStitchType(work, forcedType);
    CopySeams(work, 0);
  }
  FitShapeToCube(work);
  copy.Commit(cs);
  return 0;
}

int32_t ReadVertexOnlyObj(TCS& cs, const std::vector<std::string_view>& lines) {
  TShapeReadCopy copy(cs);
  if (!FillVertexOnly(copy.Work(), lines)) return -1;
  copy.Commit(cs);
  return 0;
}

std::string ReadMtlTexturePath(const common::TInputFile& mtl) {
  // A material belongs to an OBJ file, and is bounded as one is.
  std::string text = LoadTextFile(mtl, kObjMaxBytes, LooksLikeObjText);
  std::string_view textureName;
  TWords words;
  for (std::string_view line : NormalisedLines(text)) {
    if (!StartsWith(line, "map_Kd")) continue;
    SplitWords(line, words);
    if (words.count >= 2 && words[0] == "map_Kd") textureName = RecordFileName(line);
  }
  // The last record names the texture: only its name is looked up on the disk.
  if (textureName.empty()) return std::string();
  std::string folder = ExtractFilePath(mtl.Name());
  if (folder.empty()) folder = ".";
  return ResolveRelativePath(folder, std::string(textureName));
}

std::string ReadMtlTexturePath(const std::string& mtlFile) {
  return ReadMtlTexturePath(OpenFileToRead(mtlFile));
}

std::string ResolveRelativePath(const std::string& folder, const std::string& fileName) {
  namespace fs = std::filesystem;
  ++counting::PathsResolved;
  const fs::path name(fileName);
  if (name.is_absolute()) return fileName;
  std::error_code ec;
  if (!fs::is_directory(fs::path(folder), ec)) return std::string();
  const fs::path base = fs::absolute(fs::path(folder), ec);
  if (ec) return std::string();
  return (base / name).lexically_normal().string();
}

void FitShapeToCube(TCS& cs) { FitShapeToCube(cs, settings::AppSettings.MaximizeWithSymmetry); }

void FitShapeToCube(TCS& cs, bool maximizeWithSymmetry) {
  const int32_t I = std::clamp(cs.CPMaxI, 1, kGridMax);
  const int32_t J = std::clamp(cs.CPMaxJ, 1, kGridMax);
  const double k = maximizeWithSymmetry ? 0.9921875 : 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    double lo = cs.CP[0][0][axis], hi = lo;
    for (int32_t i = 0; i < I; ++i)
      for (int32_t j = 0; j < J; ++j) {
        const double c = cs.CP[i][j][axis];
        if (c < lo) lo = c;
        if (c > hi) hi = c;
      }
    lo *= k;
    hi *= k;
    const double s1 = lo < -0.9921875 ? -0.9921875 / lo : 1.0;
    const double s2 = hi > 1.0 ? 1.0 / hi : 1.0;
    double s = std::min(s1, s2);
    s = s < 1 ? s * k : k;
    for (int32_t i = 0; i < I; ++i)
      for (int32_t j = 0; j < J; ++j) cs.CP[i][j][axis] *= s;
  }
}

int32_t FindVertexForGridPoint(int32_t column, int32_t row, const TTexs& texs, const TFaces& faces,
                               int32_t vertexCount) {
  const int64_t texCount = static_cast<int64_t>(texs.size());
  for (int64_t t = 0; t < texCount; ++t) {
    if (texs[t].Column != column || texs[t].Row != row) continue;
    for (const TFace& f : faces) {
      counting::ObjCornerVisits += f.Corners;
      for (int k = 0; k < f.Corners; ++k)
        if (f.T[k] == t + 1 && f.V[k] >= 1 && f.V[k] <= vertexCount) return f.V[k] - 1;
    }
  }
  return -1;
}

}  // namespace shape
