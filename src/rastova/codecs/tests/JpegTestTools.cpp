/*
 * Runs djpeg on JPEG bytes and parses its PNM output and stderr into a DjpegPicture. It also
 * decodes bytes with our codec through a stream that caps each read, and lists a JPEG stream's
 * coded segments. Djpeg and DjpegFiles first write their inputs into the TempDir, then share
 * DjpegOutput to read the results.
 */
#include "JpegTestTools.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rastova/codecs/jpeg/jpegfilt.h"

namespace rv::test {

::testing::AssertionResult JpegToolsInstalled() {
  // Only these fixed /usr/bin paths are checked, so tools installed elsewhere on PATH count as
  // missing.
  if (std::filesystem::exists("/usr/bin/cjpeg") && std::filesystem::exists("/usr/bin/djpeg") &&
      std::filesystem::exists("/usr/bin/jpegtran"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "cjpeg, djpeg or jpegtran is not installed (scripts/install-deps.sh installs them)";
}

namespace {

// The picture djpeg wrote (a PGM or PPM file) and what it said.
DjpegPicture DjpegOutput(const std::string& pnmPath, const std::string& saidPath) {
  DjpegPicture d;
  const std::vector<uint8_t> said = ReadFileBytes(saidPath), pnm = ReadFileBytes(pnmPath);
  d.said.assign(said.begin(), said.end());
  // The magic, width, height and maxval are parsed from at most the first 40 bytes of the file.
  std::istringstream header(std::string(pnm.begin(), pnm.begin() + long(std::min<size_t>(pnm.size(), 40))));
  std::string magic;
  int most = 0;
  header >> magic >> d.w >> d.h >> most;
  const size_t channels = magic == "P6" ? 3 : 1, size = size_t(d.w) * size_t(d.h) * channels;
  // An unknown magic or a file shorter than its pixels (djpeg made no picture) gives an empty
  // picture that keeps only what djpeg said.
  if ((magic != "P5" && magic != "P6") || pnm.size() < size) return DjpegPicture{0, 0, {}, d.said};
  // Pixels are taken from the file's end because the header length varies; for a 48 x 32 P6 file,
  // size is 4608 and start is the file size minus 4608.
  const size_t start = pnm.size() - size;
  d.rgb.reserve(size_t(d.w) * size_t(d.h) * 3);
  for (size_t i = 0; i < size_t(d.w) * size_t(d.h); ++i)
    for (size_t k = 0; k < 3; ++k) d.rgb.push_back(pnm[start + i * channels + (channels == 3 ? k : 0)]);
  return d;
}

}  // namespace

DjpegPicture Djpeg(const TempDir& dir, const std::vector<uint8_t>& jpeg) {
  WriteFileBytes(dir.File("djpeg.jpg"), jpeg);
  // The old output is removed so that a failed run cannot be read as the previous picture.
  std::filesystem::remove(dir.File("djpeg.pnm"));
  RunCommand("djpeg -pnm -outfile " + dir.File("djpeg.pnm") + " " + dir.File("djpeg.jpg") + " 2>" +
             dir.File("djpeg.txt"));
  return DjpegOutput(dir.File("djpeg.pnm"), dir.File("djpeg.txt"));
}

std::vector<DjpegPicture> DjpegFiles(const TempDir& dir, const std::vector<std::string>& stems) {
  {
    std::ofstream list(dir.File("djpeg-list.txt"));
    for (const std::string& stem : stems) list << stem << '\n';
  }
  RunCommand("cd " + dir.File("") + " && while read s; do rm -f \"$s.pnm\"; djpeg -pnm -outfile \"$s.pnm\" \"$s.jpg\" "
             "2>\"$s.txt\"; done <djpeg-list.txt");
  std::vector<DjpegPicture> out;
  out.reserve(stems.size());
  for (const std::string& stem : stems) out.push_back(DjpegOutput(dir.File(stem + ".pnm"), dir.File(stem + ".txt")));
  return out;
}

ReadingOf ReadInPieces(const std::vector<uint8_t>& jpeg, int64_t most) {
  class Pieces : public TMemoryStream {
   public:
    explicit Pieces(int64_t most) : most_(most) {}
    // Every read is capped at `most` bytes; with most = 7, a 100-byte file takes 15 reads
    // (fourteen of 7 and one of 2).
    int64_t Read(void* buffer, int64_t count) override { return TMemoryStream::Read(buffer, std::min(count, most_)); }

   private:
    int64_t most_;
  } stream(most);
  stream.Write(jpeg.data(), int64_t(jpeg.size()));
  stream.SetPosition(0);
  TRVBitmap bitmap;
  TIOParamsVals params;
  TRVProgressRec progress;
  ReadingOf r;
  ReadJpegStream(stream, nullptr, bitmap, false, -1, false, false, false, false, false, false, progress, params,
                 &r.end);
  // An aborted progress turns Whole into Damaged; other end states are kept.
  if (progress.IsAborting()) r.end = r.end == codecs::TPageEnd::Whole ? codecs::TPageEnd::Damaged : r.end;
  r.warnings = params.JPEG_WarningCount;
  r.rgb.reserve(size_t(bitmap.GetWidth()) * size_t(bitmap.GetHeight()) * 3);
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      const Rgba p = PixelOf(bitmap, x, y);
      r.rgb.insert(r.rgb.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
    }
  return r;
}

std::vector<CodedSegment> CodedSegments(const std::vector<uint8_t>& f, bool everyScan) {
  std::vector<CodedSegment> segments;
  int scan = -1;
  // Scanning starts after the two-byte SOI, and i + 4 keeps the header-length bytes in range.
  for (size_t i = 2; i + 4 < f.size(); ++i) {
    if (f[i] != 0xFF || f[i + 1] != 0xDA) continue;
    ++scan;
    // The big-endian length counts its own two bytes but not the marker, so headerEnd points just
    // past the scan header.
    const size_t headerEnd = i + 2 + (size_t(f[i + 2]) << 8 | f[i + 3]);
    // The header's last byte holds Ah in its high four bits; a nonzero Ah marks a refinement scan.
    const bool refines = (f[headerEnd - 1] >> 4) != 0;
    size_t start = headerEnd, end = start;
    for (; end + 1 < f.size(); ++end) {
      // FF 00 (a stuffed byte) and FF FF (fill) are not markers.
      if (f[end] != 0xFF || f[end + 1] == 0 || f[end + 1] == 0xFF) continue;
      segments.push_back({start, end, scan, refines});
      // RST0–RST7 (D0–D7) start the next interval of the same scan; any other marker ends it.
      if (f[end + 1] < 0xD0 || f[end + 1] > 0xD7) break;
      start = end + 2;
    }
    // (`everyScan`: a scan that follows another at once, with no tables between, too.)
    i = everyScan ? end - 1 : end;
  }
  return segments;
}

}  // namespace rv::test
