// Run-length files as the field's writers make them (Targa, PCX, BMP RLE4 and RLE8, PSD and TIFF
// PackBits, from Pillow, ImageMagick, netpbm and libtiff's tiffcp, and a Targa whose packets pass
// the ends of its scan lines), each loaded through the I/O component: the whole file and the file
// with the tails tools leave after it (one zero byte, "GARBAGE", 100 bytes of 0x1A, 4,096 zeros),
// and a Targa that lost 1 to 48 bytes of what follows its pixel data (its footer and extension
// area), load with the reference decoder's pixels (Pillow's, else ImageMagick's): bytes after the
// data give no pixel. Every cut inside the data fails as cut short. One ctest case a format.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
namespace run_length_tails {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the files of one format (the script's argument), each beside its reference
// (`<file>.ref`), and lists them in `files.txt` with the offset where their pixel data end.
const char* const kWriters = R"PY(
import os, struct, subprocess, sys
from PIL import Image
W, H = 23, 11
group = sys.argv[1]
listed = []
def run(*args, out=None):
    with open(out, 'wb') if out else open(os.devnull, 'wb') as o:
        subprocess.run(args, check=True, stdout=o, stderr=subprocess.DEVNULL)
# Runs and single pixels, passing the ends of rows.
src = Image.new('RGB', (W, H))
src.putdata([(200, 30, 40) if (x + y * W) // 6 % 2 else ((x * 37) % 256, (y * 23) % 256, 90) for y in range(H) for x in range(W)])
src.save('src.png'); src.save('src.ppm')
pal = src.quantize(16); pal.save('pal.png'); pal.convert('RGB').save('pal.ppm')
def save_ref(path, im):
    im = im.convert('RGBA')
    open(path + '.ref', 'wb').write(struct.pack('<II', *im.size) + im.tobytes())
def pillow(path):
    im = Image.open(path); im.load(); return im
def magick(path):
    run('convert', path + '[0]', 'PNG32:' + path + '.png'); return pillow(path + '.png')
def add(path, data_end=None, picture=None):
    for decode in ((lambda path: picture),) if picture else (pillow, magick):
        try:
            save_ref(path, decode(path)); break
        except Exception:
            pass
    else:
        raise SystemExit(path + ': no reference decoder reads it')
    listed.append('%s\t%d' % (path, os.path.getsize(path) if data_end is None else data_end))
# Where a Targa's pixel data end: at the first area its footer places, else at its end.
def tga_data_end(path):
    d = open(path, 'rb').read()
    if d[-18:] != b'TRUEVISION-XFILE.\0':
        return len(d)
    return min([len(d) - 26] + [v for v in struct.unpack_from('<II', d, len(d) - 26) if v])
def tga(path, picture=None):
    add(path, tga_data_end(path), picture)
if group == 'tga':
    src.save('pillow.tga', rle=True); tga('pillow.tga')
    pal.save('pillow-pal.tga', rle=True); tga('pillow-pal.tga')
    run('convert', 'src.png', '-compress', 'RLE', 'TGA:magick.tga'); tga('magick.tga')
    run('convert', 'pal.png', '-type', 'palette', '-compress', 'RLE', 'TGA:magick-pal.tga'); tga('magick-pal.tga')
    run('pamtotga', '-name=picture', 'src.ppm', out='netpbm.tga'); tga('netpbm.tga')
    run('pamtotga', '-name=picture', '-cmap', 'pal.ppm', out='netpbm-pal.tga'); tga('netpbm-pal.tga')
    # Pillow's file with an extension area of 495 bytes and the footer that places it.
    d = open('pillow.tga', 'rb').read()[:-26]
    ext = struct.pack('<H', 495) + b'ZEPHOR'.ljust(493, b'\0')
    open('extension.tga', 'wb').write(d + ext + struct.pack('<II', len(d), 0) + b'TRUEVISION-XFILE.\0'); tga('extension.tga')
    # Packets that pass the ends of scan lines: runs of the picture's pixels in file order (bottom
    # row first) and raw packets of seven, across the rows. Its reference is the picture it codes
    # (netpbm's reader agrees; the Pillow and ImageMagick here lose their rows' order in it).
    pixels = [src.getpixel((x, y)) for y in reversed(range(H)) for x in range(W)]
    body, i = bytearray(), 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 128 and pixels[i + n] == pixels[i]:
            n += 1
        if n > 1:
            body += bytes([0x80 | (n - 1)]) + bytes(reversed(pixels[i]))
        else:
            n = min(7, len(pixels) - i)
            body += bytes([n - 1]) + b''.join(bytes(reversed(p)) for p in pixels[i:i + n])
        i += n
    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 10, 0, 0, 0, 0, 0, W, H, 24, 0)
    open('crossing.tga', 'wb').write(head + body); tga('crossing.tga', src)
elif group == 'pcx':
    src.save('pillow.pcx'); add('pillow.pcx')
    pal.save('pillow-pal.pcx'); add('pillow-pal.pcx')
    src.convert('1').save('pillow-1bit.pcx'); add('pillow-1bit.pcx')
    run('convert', 'src.png', 'PCX:magick.pcx'); add('magick.pcx')
    run('convert', 'pal.png', '-type', 'palette', 'PCX:magick-pal.pcx'); add('magick-pal.pcx')
    run('ppmtopcx', 'src.ppm', out='netpbm.pcx'); add('netpbm.pcx')
    run('ppmtopcx', 'pal.ppm', out='netpbm-planes.pcx'); add('netpbm-planes.pcx')
    run('ppmtopcx', '-8bit', 'pal.ppm', out='netpbm-8bit.pcx'); add('netpbm-8bit.pcx')
    # Four colours: on two 1-bit planes, and packed two bits a pixel (which ImageMagick reads).
    src.quantize(4).convert('RGB').save('four.ppm')
    run('ppmtopcx', 'four.ppm', out='netpbm-two-planes.pcx'); add('netpbm-two-planes.pcx')
    run('ppmtopcx', '-packed', 'four.ppm', out='netpbm-two-bits.pcx'); add('netpbm-two-bits.pcx')
elif group == 'bmp':
    run('convert', 'pal.png', '-type', 'palette', '-compress', 'RLE', 'BMP3:rle8.bmp'); add('rle8.bmp')
    run('convert', 'pal.png', '-type', 'palette', '-colors', '16', '-compress', 'RLE', 'BMP3:rle4.bmp'); add('rle4.bmp')
elif group == 'psd':
    run('convert', 'src.png', '-compress', 'RLE', 'PSD:packbits.psd'); add('packbits.psd')
    run('convert', 'pal.png', '-type', 'palette', '-compress', 'RLE', 'PSD:packbits-pal.psd'); add('packbits-pal.psd')
elif group == 'tiff':
    src.save('plain.tif'); run('tiffcp', '-c', 'packbits', 'plain.tif', 'tiffcp.tif'); add('tiffcp.tif')
    src.save('pillow.tif', compression='packbits'); add('pillow.tif')
    run('convert', 'src.png', '-compress', 'RLE', 'TIFF:magick.tif'); add('magick.tif')
open('files.txt', 'w').write('\n'.join(listed) + '\n')
)PY";

struct TPicture {
  bool ok = false;
  // Kept even when the load fails; Differs reports it only when ok is false, and the cut checks
  // below require it to be CutShort.
  TRVLoadEnd end = TRVLoadEnd::Untold;
  int w = 0, h = 0;
  // Scaling each colour by its alpha makes fully transparent pixels compare equal whatever colour
  // they carry, since any colour times 0 rounds to 0.
  Bytes rgba;  // premultiplied by the alpha
};

// Loads the file through a fresh TRastovaIO and reads its bitmap back pixel by pixel, rows from
// the top; a bitmap without an alpha bitmap counts as opaque, so its colours pass through
// unchanged.
TPicture Load(const std::string& path) {
  TRastovaIO io;
  io.LoadFromFile(path);
  TPicture p;
  // Read before the Aborting check so that a failed load still tells how it ended.
  p.end = io.LoadVerdict.End;
  // The attached bitmap is dereferenced only after a load that did not abort; a failed load
  // returns with ok false and no pixels.
  if (io.Aborting) return p;
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  p.ok = true;
  p.w = b.GetWidth();
  p.h = b.GetHeight();
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const int a = b.HasAlphaBitmap() ? b.GetAlpha(x, y) : 255;
      // Rounds to nearest: red 200 at alpha 128 gives (25600 + 127) / 255 = 100, the same sum
      // Reference uses, so both sides round alike.
      for (const int v : {int(c.r), int(c.g), int(c.b)}) p.rgba.push_back(uint8_t((v * a + 127) / 255));
      p.rgba.push_back(uint8_t(a));
    }
  return p;
}

// Reads a .ref file as the script's save_ref writes it: width and height as little-endian 32-bit
// words, then four RGBA bytes a pixel, premultiplied here as Load does. ok holds only when the
// size is exactly 8 + w x h x 4; a 23 x 11 picture needs 8 + 1,012 = 1,020 bytes.
TPicture Reference(const std::string& path) {
  const Bytes b = iotest::ReadFileBytes(path);
  TPicture p;
  if (b.size() < 8) return p;
  const auto le = [&](size_t at) { return int(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  p.w = le(0);
  p.h = le(4);
  p.ok = b.size() == 8 + size_t(p.w) * size_t(p.h) * 4;
  // A trailing partial pixel is dropped; with a wrong size ok is already false, and the test stops
  // on it before any comparison.
  for (size_t i = 8; i + 3 < b.size(); i += 4) {
    const int a = b[i + 3];
    for (int c = 0; c < 3; ++c) p.rgba.push_back(uint8_t((b[i + size_t(c)] * a + 127) / 255));
    p.rgba.push_back(uint8_t(a));
  }
  return p;
}

// Empty when the loaded picture is the reference, else why not.
std::string Differs(const TPicture& p, const TPicture& ref) {
  // Checks in order: a failed load, a size mismatch, then the first pixel that differs in any of
  // its four bytes.
  std::ostringstream out;
  if (!p.ok) {
    out << "it fails as " << iotest::LoadEndName(p.end);
    return out.str();
  }
  // Past this check both buffers hold w x h x 4 bytes (ref's because ok proved its length), so the
  // loop below stays within ref.
  if (p.w != ref.w || p.h != ref.h) {
    out << "it loads as " << p.w << " x " << p.h << " where the reference is " << ref.w << " x " << ref.h;
    return out.str();
  }
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    if (std::memcmp(&p.rgba[i], &ref.rgba[i], 4) != 0) {
      // Turns the byte offset into coordinates: with w = 23, offset 100 is pixel 25, printed as
      // 2,1; only the colour bytes are printed, though alpha is compared too.
      out << "pixel " << i / 4 % size_t(p.w) << "," << i / 4 / size_t(p.w) << " is " << int(p.rgba[i]) << ","
          << int(p.rgba[i + 1]) << "," << int(p.rgba[i + 2]) << " where the reference has " << int(ref.rgba[i]) << ","
          << int(ref.rgba[i + 1]) << "," << int(ref.rgba[i + 2]);
      return out.str();
    }
  return "";
}

// Copies the characters with no terminator, so "GARBAGE" appends exactly seven bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class RunLengthTails : public ::testing::TestWithParam<const char*> {};

TEST_P(RunLengthTails, TailsLoadAndCutsFailAsCutShort) {
  // Fails the case at once, rather than skipping it, when the Python tools are absent.
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow, ImageMagick, netpbm and libtiff's tools are installed by "
                                       "scripts/install-deps.sh";
  iotest::TempDir dir;
  // Prefixes the script with a change into the temporary folder and an argument list whose first
  // argument is the format, so every file lands in dir and the script's group is this case's
  // parameter.
  const std::string script =
      "import os, sys\nos.chdir('" + dir.File("") + "')\nsys.argv = ['', '" + GetParam() + "']\n" + kWriters;
  ASSERT_TRUE(iotest::RunPython(script)) << "the writers' script failed";
  // Each line of files.txt is a file name, a tab, and the offset where its pixel data end.
  std::istringstream list(iotest::ReadFileText(dir.File("files.txt")));
  const std::vector<std::pair<const char*, Bytes>> tails = {
      {"one zero byte", Bytes(1, 0)},
      {"\"GARBAGE\"", Text("GARBAGE")},
      {"100 bytes of 0x1A", Bytes(100, 0x1A)},
      {"4,096 zeros", Bytes(4096, 0)}};
  // Counts the listed files, so a script that lists none fails the case at the end instead of
  // passing with nothing checked.
  int files = 0;
  for (std::string line; std::getline(list, line);) {
    // The list ends with a newline, which leaves an empty last line to skip.
    if (line.empty()) continue;
    ++files;
    const std::string name = line.substr(0, line.find('\t'));
    // For a Targa with a footer this is the smallest nonzero offset the footer gives, else where
    // the footer starts; for every other file it is the file size. In extension.tga the footer
    // places the extension area right after the pixel data, leaving 495 + 26 bytes after dataEnd.
    const size_t dataEnd = std::stoul(line.substr(line.find('\t') + 1));
    const std::string path = dir.File(name), changed = dir.File("changed-" + name);
    const Bytes file = iotest::ReadFileBytes(path);
    const TPicture ref = Reference(path + ".ref");
    // dataEnd above zero matters: the first cut is dataEnd - 1, which would wrap around for zero.
    ASSERT_TRUE(ref.ok && dataEnd <= file.size() && dataEnd > 0) << name << ": no reference";
    const std::string whole = Differs(Load(path), ref);
    EXPECT_TRUE(whole.empty()) << name << ", the whole file: " << whole;
    for (const auto& [what, tail] : tails) {
      Bytes more = file;
      // The comma expression appends the tail to a copy of the whole file, not at dataEnd, then
      // writes that copy.
      iotest::WriteFileBytes(changed, (more.insert(more.end(), tail.begin(), tail.end()), more));
      const std::string d = Differs(Load(changed), ref);
      EXPECT_TRUE(d.empty()) << name << " with " << what << " after it: " << d;
    }
    // What follows the pixel data, lost in part (a Targa's footer and extension area).
    for (size_t lost = 1; lost <= 48 && dataEnd + lost <= file.size(); ++lost) {
      iotest::WriteFileBytes(changed, Bytes(file.begin(), file.end() - std::ptrdiff_t(lost)));
      const std::string d = Differs(Load(changed), ref);
      EXPECT_TRUE(d.empty()) << name << " without its last " << lost << " bytes (after its pixel data): " << d;
    }
    // Cuts inside the data, at eighths of the file and just before the data's end.
    std::vector<size_t> cuts = {dataEnd - 1};
    for (size_t k = 1; k < 8; ++k)
      if (file.size() * k / 8 < dataEnd) cuts.push_back(file.size() * k / 8);
    for (const size_t cut : cuts) {
      iotest::WriteFileBytes(changed, Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)));
      const TPicture p = Load(changed);
      // Every cut must fail, and fail as cut short; the message names the verdict that came
      // instead.
      EXPECT_TRUE(!p.ok && p.end == TRVLoadEnd::CutShort)
          << name << " cut at " << cut << " of " << file.size() << " bytes (its data end at " << dataEnd << ") "
          << (p.ok ? "loads as success" : std::string("fails as ") + iotest::LoadEndName(p.end));
    }
  }
  EXPECT_GT(files, 0) << "the writers wrote nothing";
}

// The name generator turns the parameter into the case's suffix, as in
// Formats/RunLengthTails.TailsLoadAndCutsFailAsCutShort/tga.
INSTANTIATE_TEST_SUITE_P(Formats, RunLengthTails, ::testing::Values("tga", "pcx", "bmp", "psd", "tiff"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace run_length_tails
}  // namespace rv
