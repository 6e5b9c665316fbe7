// Palette pictures as the field's writers make them: for every format that holds colour indices,
// the tables of 1, 2, 4 and 8 bits that Pillow, ImageMagick and netpbm write (and black-and-white
// tables in both orders), each file loaded through the I/O component and every pixel's colour
// compared with the reference decoder's: Pillow's, else ImageMagick's (the formats or depths Pillow
// does not read), else netpbm's (a Targa whose colour map holds grey levels, which Pillow refuses
// and ImageMagick turns upside down). A 1-bit picture of other colours than black and white once
// loaded in black and white; a table of white first, inverted. One ctest case a format.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDibTransfer.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
namespace palette_tables {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the files of one format (the script's argument) into the working folder, each beside
// its reference (`<file>.ref`: width and height as little-endian words, then RGBA rows), and lists
// them in `files.txt`.
const char* const kWriters = R"PY(
import os, struct, subprocess, sys
from PIL import Image
W, H = 17, 16
group = sys.argv[1]
listed = []
def run(*args, out=None):
    with open(out, 'wb') if out else open(os.devnull, 'wb') as o:
        subprocess.run(args, check=True, stdout=o, stderr=subprocess.DEVNULL)
def colours(n):
    return [((k * 97 + 40) % 256, (k * 61 + 200) % 256, (k * 23 + 90) % 256) for k in range(n)]
def picture(n, table=None, w=W):
    table = table or colours(n)
    im = Image.new('RGB', (w, H))
    im.putdata([table[(x + y * w) % n if n > 16 else (x * 3 + y * 5 + x * y) % n] for y in range(H) for x in range(w)])
    return im
BW, WB = [(0, 0, 0), (255, 255, 255)], [(255, 255, 255), (0, 0, 0)]
def save_ref(path, im):
    im = im.convert('RGBA')
    open(path + '.ref', 'wb').write(struct.pack('<II', *im.size) + im.tobytes())
def pillow(path):
    im = Image.open(path); im.load(); return im
def magick(path):
    run('convert', path + '[0]', 'PNG32:' + path + '.png'); return pillow(path + '.png')
def netpbm(tool):
    def decode(path):
        run(tool, path, out=path + '.pnm'); return pillow(path + '.pnm')
    return decode
# tgatoppm's picture of 5-bit samples (maxval 31) with each sample's bits repeated below it, as
# this library widens 5-bit samples (31 reads as 255).
def netpbm5(path):
    run('tgatoppm', path, out=path + '.pnm')
    data = open(path + '.pnm', 'rb').read()
    fields = data.split(maxsplit=4)
    if fields[0] != b'P6' or fields[3] != b'31':
        raise ValueError(path + ': not 5-bit samples')
    w, h = int(fields[1]), int(fields[2])
    samples = data[len(data) - w * h * 3:]
    return Image.frombytes('RGB', (w, h), bytes((v << 3) | (v >> 2) for v in samples))
# A file and the first of its reference decoders that reads it.
def add(path, *decoders):
    for decode in decoders or (pillow, magick):
        try:
            save_ref(path, decode(path)); listed.append(path); return
        except Exception:
            pass
    raise SystemExit(path + ': no reference decoder reads it')
def ppm(n, table=None, w=W):
    name = 'src-%d-%s-%d.ppm' % (n, 'x' if table is None else table[0][0], w)
    picture(n, table, w).save(name); return name
def png(n, table=None):
    name = 'src-%d-%s.png' % (n, 'x' if table is None else table[0][0])
    picture(n, table).save(name); return name
def indexed(n, table=None, bits=None):
    im = picture(n, table)
    p = Image.new('P', im.size)
    table = table or colours(n)
    p.putpalette([c for rgb in table for c in rgb])
    p.putdata([table.index(px) for px in im.getdata()])
    return p
# A BMP (or a DIB inside an icon at `at`) of 1 bit with its two table entries swapped and its bits
# complemented: the same picture under a table of the other order.
def swap_one_bit(src, dst, at=14, rows=None):
    d = bytearray(open(src, 'rb').read())
    size = struct.unpack_from('<I', d, at)[0]
    w, h = struct.unpack_from('<ii', d, at + 4)
    if rows is None:
        rows = abs(h)
    table = at + size
    d[table:table + 4], d[table + 4:table + 8] = d[table + 4:table + 8], d[table:table + 4]
    start = table + 8 if at != 14 else struct.unpack_from('<I', d, 10)[0]
    length = (w + 31) // 32 * 4 * rows
    for i in range(start, start + length):
        d[i] ^= 0xFF
    open(dst, 'wb').write(bytes(d))
# (pamtotga names the picture after its file unless told: an identification field of 10 bytes
# makes Pillow take a Targa for a PCX file.)
if group == 'bmp':
    for n, bits in ((2, 1), (16, 4), (256, 8)):
        for header in ('-windows', '-os2'):
            name = 'netpbm%s-%d.bmp' % (header, bits); run('ppmtobmp', header, '-bpp', str(bits), ppm(n), out=name); add(name)
        for kind in ('BMP3', 'BMP'):
            name = 'magick-%s-%d.bmp' % (kind, bits); run('convert', png(n), '-type', 'palette', kind + ':' + name); add(name)
        name = 'pillow-%d.bmp' % bits; indexed(n).save(name); add(name)
    for table, which in ((BW, 'bw'), (WB, 'wb')):
        name = 'netpbm-%s.bmp' % which; run('ppmtobmp', '-bpp', '1', ppm(2, table), out=name); add(name)
        swap_one_bit(name, 'swapped-' + name); add('swapped-' + name)
        name = 'magick-%s.bmp' % which; run('convert', png(2, table), '-type', 'palette', 'BMP3:' + name); add(name)
    name = 'pillow-1bit.bmp'; picture(2, BW).convert('1').save(name); add(name)
    name = 'magick-rle4.bmp'; run('convert', png(16), '-type', 'palette', '-compress', 'RLE', 'BMP3:' + name); add(name)
    name = 'magick-rle8.bmp'; run('convert', png(256), '-type', 'palette', '-compress', 'RLE', 'BMP3:' + name); add(name)
elif group == 'ico':
    for n in (2, 16, 256):
        for kind in ('ICO', 'CUR'):
            name = 'magick-%d.%s' % (n, kind.lower()); run('convert', png(n), '-type', 'palette', kind + ':' + name); add(name)
        # Square: ppmtowinicon writes 4-bit rows of an odd width short (every reader refuses them).
        name = 'netpbm-%d.ico' % n; run('ppmtowinicon', ppm(n, None, H), out=name); add(name)
    for table, which in ((BW, 'bw'), (WB, 'wb')):
        name = 'magick-%s.ico' % which; run('convert', png(2, table), '-type', 'palette', 'ICO:' + name); add(name)
        name = 'netpbm-%s.ico' % which; run('ppmtowinicon', ppm(2, table, H), out=name); add(name)
        at = struct.unpack_from('<I', open(name, 'rb').read(), 18)[0]
        swap_one_bit(name, 'swapped-' + name, at, H); add('swapped-' + name)
elif group == 'tga':
    grey = Image.new('L', (W, H)); grey.putdata([(x * 13 + y * 5) % 256 for y in range(H) for x in range(W)]); grey.save('grey.pgm')
    for coding in ((), ('-norle',)):
        tag = 'raw' if coding else 'rle'
        # Colour maps of grey levels and of 16-bit entries: Pillow and ImageMagick read them in
        # other colours (the grey map upside down or refused), netpbm's reader as they were written.
        name = 'netpbm-grey-map-%s.tga' % tag; run('pamtotga', '-name=picture', '-cmap', *coding, 'grey.pgm', out=name); add(name, netpbm('tgatoppm'))
        for n in (2, 16, 256):
            name = 'netpbm-%d-%s.tga' % (n, tag); run('pamtotga', '-name=picture', '-cmap', *coding, ppm(n), out=name); add(name)
            name = 'netpbm16-%d-%s.tga' % (n, tag); run('pamtotga', '-name=picture', '-cmap16', *coding, ppm(n), out=name); add(name, netpbm5)
    for n in (2, 16, 256):
        name = 'magick-%d.tga' % n; run('convert', png(n), '-type', 'palette', 'TGA:' + name); add(name)
        for rle in (False, True):
            name = 'pillow-%d-%s.tga' % (n, rle); indexed(n).save(name, rle=rle); add(name)
    name = 'netpbm-mono.tga'; run('pamtotga', '-name=picture', '-mono', ppm(2, BW), out=name); add(name)
elif group == 'pcx':
    for n in (2, 4, 8, 16):
        name = 'netpbm-planes-%d.pcx' % n; run('ppmtopcx', ppm(n), out=name); add(name)
    for n in (2, 4, 16, 256):
        name = 'netpbm-packed-%d.pcx' % n; run('ppmtopcx', '-packed', ppm(n), out=name); add(name)
    for n in (2, 16, 256):
        name = 'magick-%d.pcx' % n; run('convert', png(n), '-type', 'palette', 'PCX:' + name); add(name)
        name = 'pillow-%d.pcx' % n; indexed(n).save(name); add(name)
        # Pillow reads ImageMagick's DCX pages in other colours than ImageMagick and the picture.
        name = 'magick-%d.dcx' % n; run('convert', png(n), '-type', 'palette', 'DCX:' + name); add(name, magick)
    name = 'pillow-1bit.pcx'; picture(2, BW).convert('1').save(name); add(name)
elif group == 'tiff':
    for n, bits in ((2, 1), (4, 2), (16, 4), (256, 8)):
        name = 'netpbm-%d.tif' % bits; run('pnmtotiff', '-indexbits=1,2,4,8', ppm(n), out=name); add(name)
        name = 'magick-%d.tif' % bits; run('convert', png(n), '-type', 'palette', '-depth', str(bits), 'TIFF:' + name); add(name)
        name = 'pillow-%d.tif' % bits; indexed(n).save(name); add(name)
    for table, which in ((BW, 'bw'), (WB, 'wb')):
        name = 'netpbm-%s.tif' % which; run('pnmtotiff', '-indexbits=1', ppm(2, table), out=name); add(name)
    name = 'pillow-1bit.tif'; picture(2, BW).convert('1').save(name); add(name)
elif group == 'gif':
    for n in (2, 4, 16, 256):
        name = 'pillow-%d.gif' % n; indexed(n).save(name); add(name)
        name = 'magick-%d.gif' % n; run('convert', png(n), 'GIF:' + name); add(name)
        name = 'netpbm-%d.gif' % n; run('pamtogif', ppm(n), out=name); add(name)
    for table, which in ((BW, 'bw'), (WB, 'wb')):
        name = 'pillow-%s.gif' % which; indexed(2, table).save(name); add(name)
elif group == 'png':
    for n, bits in ((2, 1), (4, 2), (16, 4), (256, 8)):
        name = 'pillow-%d.png' % bits; indexed(n).save(name, bits=bits); add(name)
        name = 'netpbm-%d.png' % bits; run('pnmtopng', ppm(n), out=name); add(name)
        name = 'magick-%d.png' % bits; run('convert', png(n), '-type', 'palette', '-depth', str(bits), 'PNG8:' + name); add(name)
    for table, which in ((BW, 'bw'), (WB, 'wb')):
        name = 'pillow-%s.png' % which; indexed(2, table).save(name, bits=1); add(name)
elif group == 'psd':
    for n in (2, 16, 256):
        name = 'magick-%d.psd' % n; run('convert', png(n), '-type', 'palette', 'PSD:' + name); add(name)
    name = 'magick-bilevel.psd'; run('convert', png(2, BW), '-type', 'bilevel', 'PSD:' + name); add(name)
elif group == 'pnm':
    name = 'netpbm.pbm'; run('ppmtopgm', ppm(2, BW), out='bw.pgm'); run('pgmtopbm', '-threshold', 'bw.pgm', out=name); add(name)
    name = 'pillow.pbm'; picture(2, BW).convert('1').save(name); add(name)
    name = 'plain.pbm'; run('pnmtoplainpnm', 'netpbm.pbm', out=name); add(name)
open('files.txt', 'w').write('\n'.join(listed) + '\n')
)PY";

// A picture in the one form both sides are reduced to, so that a loaded bitmap and a reference
// compare byte for byte: four bytes a pixel, pixels in order of x within rows in order of y. ok
// tells whether the picture can be compared at all; end keeps the loader's verdict so a failed
// load can be named in the message.
struct TPicture {
  bool ok = false;
  // Only Load sets this; references and pictures made from a packed bitmap keep Untold, and it is
  // read only when ok is false.
  TRVLoadEnd end = TRVLoadEnd::Untold;
  int w = 0, h = 0;
  Bytes rgba;  // premultiplied by the alpha
};

// Converts a loaded bitmap pixel by pixel through GetPixels, taking the alpha from GetAlpha only
// when the bitmap has an alpha plane and counting the pixel as opaque (255) otherwise. ok is set
// whatever the bitmap holds, so an empty bitmap gives an ok picture of 0 x 0, which Differs then
// reports as a size mismatch against the reference.
TPicture FromBitmap(TRVBitmap& b) {
  TPicture p;
  p.ok = true;
  p.w = b.GetWidth();
  p.h = b.GetHeight();
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const int a = b.HasAlphaBitmap() ? b.GetAlpha(x, y) : 255;
      // Premultiplies with rounding as (v * a + 127) / 255: v = 200 under a = 128 gives 25727 /
      // 255 = 100, while under a = 255 every value comes back unchanged because 127 stays below
      // 255. Reference does the same, so a fully transparent pixel compares as 0,0,0,0 whatever
      // colour either decoder left beneath it.
      for (const int v : {int(c.r), int(c.g), int(c.b)}) p.rgba.push_back(uint8_t((v * a + 127) / 255));
      p.rgba.push_back(uint8_t(a));
    }
  return p;
}

// Loads a file through the I/O component. The bitmap is converted only when the load did not
// abort, so a failed load leaves ok false. The verdict's end is copied in either case, so the test
// can say how the load ended.
TPicture Load(const std::string& path) {
  TRastovaIO io;
  io.LoadFromFile(path);
  TPicture p;
  if (!io.Aborting) p = FromBitmap(*io.GetAttachedRVBitmap());
  p.end = io.LoadVerdict.End;
  return p;
}

// Parses the script's .ref file: width and height as little-endian 32-bit words, then four bytes a
// pixel in RGBA, premultiplied here exactly as FromBitmap premultiplies loaded pixels.
TPicture Reference(const std::string& path) {
  const Bytes b = iotest::ReadFileBytes(path);
  TPicture p;
  // A file too short to hold the 8-byte header gives a picture with ok false and no size.
  if (b.size() < 8) return p;
  // Assembles the little-endian word at offset at, low byte first: bytes 17, 0, 0, 0 read as 17.
  const auto le = [&](size_t at) { return int(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  p.w = le(0);
  p.h = le(4);
  // ok demands exactly four bytes a pixel after the header: the script's 17 x 16 pictures make 8 +
  // 17 * 16 * 4 = 1096 bytes. The product is taken in size_t so large sizes cannot overflow int.
  p.ok = b.size() == 8 + size_t(p.w) * size_t(p.h) * 4;
  // Every whole four-byte group is collected even when ok is false; the bound i + 3 < size stops
  // before a trailing partial group.
  for (size_t i = 8; i + 3 < b.size(); i += 4) {
    const int a = b[i + 3];
    for (int c = 0; c < 3; ++c) p.rgba.push_back(uint8_t((b[i + size_t(c)] * a + 127) / 255));
    p.rgba.push_back(uint8_t(a));
  }
  return p;
}

// Empty when the pictures are the same, else the first pixel that differs.
std::string Differs(const TPicture& p, const TPicture& ref) {
  // Sizes are compared first, since pixel offsets only line up when the widths match. After that
  // both buffers are walked four bytes at a time using p's length, which needs both pictures to be
  // ok, each then holding w * h * 4 bytes.
  std::ostringstream out;
  if (p.w != ref.w || p.h != ref.h) {
    out << p.w << " x " << p.h << " where the reference is " << ref.w << " x " << ref.h;
    return out.str();
  }
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    if (std::memcmp(&p.rgba[i], &ref.rgba[i], 4) != 0) {
      // The pixel at byte offset i is pixel i / 4, at column i / 4 mod w and row i / 4 div w:
      // offset 80 in a 17-wide picture is pixel 20, at 3,1. The values shown are the premultiplied
      // ones.
      out << "pixel " << i / 4 % size_t(p.w) << "," << i / 4 / size_t(p.w) << " is " << int(p.rgba[i]) << ","
          << int(p.rgba[i + 1]) << "," << int(p.rgba[i + 2]) << "," << int(p.rgba[i + 3]) << " where the reference has "
          << int(ref.rgba[i]) << "," << int(ref.rgba[i + 1]) << "," << int(ref.rgba[i + 2]) << ","
          << int(ref.rgba[i + 3]);
      return out.str();
    }
  return "";
}

// The files the group's writers made, each loaded and compared with its reference.
std::vector<std::string> WrittenFiles(const iotest::TempDir& dir, const std::string& group) {
  // The script reads its group from sys.argv[1] and writes every file under a relative name, so a
  // prefix changes into the temporary folder (dir.File("") gives its path) and sets sys.argv
  // before the writers' code runs.
  const std::string script = "import os, sys\nos.chdir('" + dir.File("") + "')\nsys.argv = ['', '" + group + "']\n" +
                             kWriters;
  // Anything that stops the script, such as a missing writer or a file that no reference decoder
  // reads (the script exits through SystemExit), gives an empty list, which the test reports as
  // the script failing.
  if (!iotest::RunPython(script)) return {};
  std::vector<std::string> files;
  std::istringstream list(iotest::ReadFileText(dir.File("files.txt")));
  // files.txt holds one name a line, relative to the folder and in the order written. Blank lines
  // are skipped; the script writes one when it lists nothing.
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

// Parameterised by the group name handed to the script; each name runs as its own test case.
class PaletteTables : public ::testing::TestWithParam<const char*> {};

// Writes the group's files and then, for each file, parses its reference, loads the file and
// compares the two. A missing reference stops the case. A file that fails to load or loads in
// other colours is recorded and the loop goes on, so one run reports every bad file of the format.
TEST_P(PaletteTables, LoadInTheReferenceColours) {
  // Stops at once with an installation hint when Pillow is absent, since without it the script can
  // write and check nothing.
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow, ImageMagick and netpbm are installed by scripts/install-deps.sh";
  iotest::TempDir dir;
  const std::vector<std::string> files = WrittenFiles(dir, GetParam());
  ASSERT_FALSE(files.empty()) << "the writers' script failed";
  for (const std::string& file : files) {
    // Every listed file has a reference beside it, because the script lists a file only after
    // saving one.
    const TPicture ref = Reference(dir.File(file) + ".ref");
    ASSERT_TRUE(ref.ok) << file << ": no reference";
    const TPicture p = Load(dir.File(file));
    // A load failure counts against the loader: a reference decoder read this file before it was
    // listed.
    if (!p.ok) {
      ADD_FAILURE() << file << " fails as " << iotest::LoadEndName(p.end) << "; the reference decoder reads it";
      continue;
    }
    const std::string d = Differs(p, ref);
    EXPECT_TRUE(d.empty()) << file << " loads with other colours than the reference decoder's: " << d;
    // The bitmap of a BMP file (but an OS/2 one) is what the clipboard and other containers hold:
    // it reads alike.
    if (std::string(GetParam()) == "bmp" && file.find("rle") == std::string::npos &&
        file.find("os2") == std::string::npos) {
      // Skips the 14-byte BMP file header; what remains (info header, colour table, bits) is
      // handed to PackedDIBToBitmap as a packed DIB. RLE files are left out of this check as well
      // as OS/2 ones. An empty result is reported as refused instead of being compared.
      const Bytes bytes = iotest::ReadFileBytes(dir.File(file));
      TRVBitmap dib;
      PackedDIBToBitmap(bytes.data() + 14, bytes.size() - 14, dib);
      const std::string dd = dib.IsEmpty() ? "it is refused" : Differs(FromBitmap(dib), ref);
      EXPECT_TRUE(dd.empty()) << file << " as a packed bitmap (the clipboard's): " << dd;
    }
  }
}

// Each case is named by its format alone, so ctest lists one case a format, such as
// Formats/PaletteTables.LoadInTheReferenceColours/bmp.
INSTANTIATE_TEST_SUITE_P(Formats, PaletteTables,
                         ::testing::Values("bmp", "ico", "tga", "pcx", "tiff", "gif", "png", "psd", "pnm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace palette_tables
}  // namespace rv
