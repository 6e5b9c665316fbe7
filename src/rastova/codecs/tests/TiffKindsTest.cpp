// The list of kinds of page the reader converts, guarded: every combination of the tags that say
// how a page's samples are read (photometric interpretation, samples per pixel, bits per sample,
// planar configuration, extra samples), generated, under every compression tiffcp writes it in.
// Each page is either decoded to the pixels one of the field's readers makes of it (libtiff's RGBA
// reader through tiff2rgba, ImageMagick, Pillow) or refused; none that no reader decodes loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TiffTestTools.h"

namespace rv {
namespace {

using namespace test;

class TiffKinds : public TiffTest {};

// What both scripts share: the IFDs of a little-endian file's chain, and a copy of a file whose
// chain runs through some of its pages only (the tools read a file's pages in order; a long
// list of pages given to tiffcp makes it look each up from the first).
const char* const kChainScript = R"PY(
import io, itertools, os, struct, subprocess
def directories(b):
    # Each IFD of the chain: its offset, its entry count and its tags of SHORT and LONG items.
    at, out, seen = struct.unpack('<I', b[4:8])[0] if len(b) >= 8 else 0, [], set()
    while 0 < at < len(b) - 2 and at not in seen:
        seen.add(at)
        n = struct.unpack('<H', b[at:at + 2])[0]
        tags = {}
        for i in range(n):
            tag, typ, cnt, val = struct.unpack('<HHII', b[at + 2 + 12 * i:at + 14 + 12 * i])
            size = (2 if typ == 3 else 4) * cnt
            where = at + 2 + 12 * i + 8 if size <= 4 else val
            if typ in (3, 4):
                tags[tag] = struct.unpack('<' + ('H' if typ == 3 else 'I') * cnt, b[where:where + size])
        out.append((at, n, tags))
        at = struct.unpack('<I', b[at + 2 + 12 * n:at + 6 + 12 * n])[0]
    return out
def read(path):
    return open(path, 'rb').read() if os.path.exists(path) else b''
def chained(name, pages, path):
    b = bytearray(read(name))
    dirs = directories(bytes(b))
    links = [dirs[p][0] for p in pages] + [0]
    struct.pack_into('<I', b, 4, links[0])
    for p, nxt in zip(pages, links[1:]):
        struct.pack_into('<I', b, dirs[p][0] + 2 + 12 * dirs[p][1], nxt)
    open(path, 'wb').write(b)
)PY";

// Writes the layouts (layouts.txt: id, photometric, samples, bits, planar configuration, extra
// samples) as the pages of one uncompressed file, small (9 x 5, strips of 2 rows) with samples
// spread over their range, and has tiffcp copy them under each compression (pages.txt: layout,
// compression, file, page, where the page's IFD and its next-IFD offset lie). tiffcp stops at a
// page it cannot write: the pages after it go on in a file of their own. The compressions are
// tried on the layouts tiffcp writes them for (tiles of separate planes of whole bytes, JPEG of 8
// bits and no palette or mask, fax of one bit).
const char* const kGenerateScript = R"PY(
W, H, RPS = 9, 5, 2
# Colour samples by photometric interpretation: WhiteIsZero, BlackIsZero, RGB, palette,
# transparency mask, separated (inks), YCbCr, CIE L*a*b*, ICC L*a*b*.
COLOURS = {0: 1, 1: 1, 2: 3, 3: 1, 4: 1, 5: 4, 6: 3, 8: 3, 9: 3}
def layouts():
    for p, s, b in itertools.product(COLOURS, range(1, 6), [1, 2, 3, 4, 7, 8, 12, 16]):
        if p == 6 and s != 3:
            continue  # no reader takes YCbCr of other than three samples
        # Samples beyond the colours are extra samples, the first of each meaning.
        extras = [None] if s <= COLOURS[p] else [[v] + [0] * (s - COLOURS[p] - 1) for v in (0, 1, 2)]
        for e, planar in itertools.product(extras, [1, 2] if s > 1 else [1]):
            yield p, s, b, planar, e
def sample(k, g, x, y, b, colours):
    # Extra samples are opaque: what the readers take them for (associated or unassociated alpha,
    # or nothing) then changes no pixel, while a colour sample read as one does.
    if g >= colours:
        return (1 << b) - 1
    return ((x * 37 + y * 101 + g * 59 + k * 13) * 2654435761 % (1 << 32)) >> (32 - b)
def pack(values, b):
    out, acc, n = bytearray(), 0, 0
    for v in values:
        acc, n = (acc << b) | v, n + b
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 255)
    return bytes(out + (bytes([(acc << (8 - n)) & 255]) if n else b''))
def page(p, s, b, planar, e):
    # The same samples in one plane and in separate ones.
    k = p * 1000 + s * 100 + b + (e[0] + 1 if e else 0) * 20
    rows = [range(y, min(H, y + RPS)) for y in range(0, H, RPS)]
    c = COLOURS[p]
    if planar == 1:
        strips = [b''.join(pack([sample(k, g, x, y, b, c) for x in range(W) for g in range(s)], b) for y in r)
                  for r in rows]
    else:
        strips = [b''.join(pack([sample(k, g, x, y, b, c) for x in range(W)], b) for y in r)
                  for g in range(s) for r in rows]
    tags = {256: [W], 257: [H], 258: [b] * s, 259: [1], 262: [p], 277: [s], 278: [RPS], 284: [planar]}
    if e is not None:
        tags[338] = e
    if p == 3 and b <= 12:
        tags[320] = [(i * 40503 + c * 21001) % 65536 for c in range(3) for i in range(1 << b)]
    if p == 6:
        tags[530] = [1, 1]  # tiffcp copies no subsampled YCbCr
    return strips, tags
def write(path, pages):
    out, ifds = bytearray(b'II*\0\0\0\0\0'), []
    def put(raw):
        at = len(out)
        out.extend(raw + bytes(len(raw) & 1))
        return at
    for strips, tags in pages:
        tags = dict(tags)
        tags[273] = [put(st) for st in strips]
        tags[279] = [len(st) for st in strips]
        entries = []
        for tag in sorted(tags):
            typ = 4 if tag in (273, 279) else 3
            raw = struct.pack('<' + ('I' if typ == 4 else 'H') * len(tags[tag]), *tags[tag])
            field = struct.pack('<I', put(raw)) if len(raw) > 4 else raw + bytes(4 - len(raw))
            entries.append(struct.pack('<HHI', tag, typ, len(tags[tag])) + field)
        ifds.append(put(struct.pack('<H', len(entries)) + b''.join(entries) + bytes(4)))
    struct.pack_into('<I', out, 4, ifds[0])
    for at, nxt in zip(ifds, ifds[1:]):
        struct.pack_into('<I', out, at + 2 + 12 * struct.unpack_from('<H', out, at)[0], nxt)
    open(path, 'wb').write(out)
def through(tool, source, pages, stem):
    # Runs the tool on the pages of source, into stem-N.tif; after a page it cannot convert, the
    # pages after go on in the next file. Returns {page: (file, index)}.
    done, part = {}, 0
    while pages:
        out = '%s-%d.tif' % (stem, part)
        chained(source, pages, 'from-' + out)
        failed = subprocess.run(tool + ['from-' + out, out], stderr=subprocess.DEVNULL).returncode != 0
        written = [tags.get(273, tags.get(324, ())) for at, n, tags in directories(read(out))]
        good = 0
        while good < min(len(written), len(pages)) and written[good] and all(written[good]):
            good += 1
        done.update({pages[i]: (out, i) for i in range(good)})
        pages = pages[good + (1 if failed or good == 0 else 0):]
        part += 1
    return done
all_layouts = list(layouts())
write('layouts.tif', [page(*l) for l in all_layouts])
with open('layouts.txt', 'w') as f:
    for k, (p, s, b, planar, e) in enumerate(all_layouts):
        f.write('%d %d %d %d %d %s\n' % (k, p, s, b, planar, ','.join(map(str, e)) if e else '-'))
every = lambda p, s, b, planar, e: True
compressions = [
    ('none', ['-c', 'none'], every), ('lzw', ['-c', 'lzw'], every), ('zip', ['-c', 'zip'], every),
    ('packbits', ['-c', 'packbits'], every),
    ('lzw-predictor', ['-c', 'lzw:2'], lambda p, s, b, planar, e: b in (8, 16)),
    ('tiles', ['-t', '-w', '16', '-l', '16', '-c', 'zip'], lambda p, s, b, planar, e: planar == 1 or b % 8 == 0),
    ('jpeg', ['-c', 'jpeg', '-r', '8'], lambda p, s, b, planar, e: b == 8 and p not in (3, 4) and s + planar <= 5),
    ('jpeg-rgb', ['-c', 'jpeg:r', '-r', '8'], lambda p, s, b, planar, e: b == 8 and p == 2 and s >= 3),
    ('g3', ['-c', 'g3:2d'], lambda p, s, b, planar, e: b == 1 and s == 1),
    ('g4', ['-c', 'g4'], lambda p, s, b, planar, e: b == 1 and s == 1)]
with open('pages.txt', 'w') as f:
    for name, args, takes in compressions:
        wanted = [k for k, l in enumerate(all_layouts) if takes(*l)]
        written = {}
        for k, (out, i) in sorted(through(['tiffcp'] + args, 'layouts.tif', wanted, name).items()):
            if out not in written:
                written[out] = directories(read(out))
            at, n, tags = written[out][i]
            f.write('%d %s %s %d %d %d\n' % (k, name, out, i, at, at + 2 + 12 * n))
)PY";

// The references of the pages in wanted.txt (file and page), each as the field's readers decode
// it: libtiff's RGBA reader through tiff2rgba, ImageMagick and Pillow. tiff2rgba reads a file's
// pages in order and stops at one it cannot read: it is given a copy of the file whose IFDs are
// chained through the wanted pages only, and again after such a page. Written to references.txt:
// the reader, file, page, width and height, and the pixels as RGBA with the colours premultiplied
// by the alpha, in one hexadecimal word.
const char* const kReferenceScript = R"PY(
from PIL import Image
wanted = {}
for line in open('wanted.txt'):
    name, index = line.split()
    wanted.setdefault(name, []).append(int(index))
def converted(path):
    # The pages tiff2rgba wrote whole: width, height and their pixels.
    b = read(path)
    pages = []
    for at, n, tags in directories(b):
        if 273 not in tags or not all(tags[273]):
            break
        pages.append((tags[256][0], tags[257][0], b''.join(b[o:o + c] for o, c in zip(tags[273], tags[279]))))
    return pages
out = open('references.txt', 'w')
def emit(reader, name, index, w, h, pixels):
    out.write('%s %s %d %d %d %s\n' % (reader, name, index, w, h, pixels.hex()))
def premultiplied(straight):
    pixels = bytearray(straight)
    for i in range(0, len(pixels), 4):
        for c in range(3):
            pixels[i + c] = (pixels[i + c] * pixels[i + 3] + 127) // 255
    return bytes(pixels)
for name, indexes in sorted(wanted.items()):
    indexes.sort()
    rest, run = indexes, 0
    while rest:
        source, rgba = 'chained-%d-%s' % (run, name), 'rgba-%d-%s' % (run, name)
        chained(name, rest, source)
        subprocess.run(['tiff2rgba', '-c', 'none', source, rgba], stderr=subprocess.DEVNULL)
        pages = converted(rgba)
        for index, (w, h, pixels) in zip(rest, pages):
            if len(pixels) == w * h * 4 > 0:
                emit('tiff2rgba', name, index, w, h, pixels)
        rest = rest[len(pages) + 1:]
        run += 1
    stem = 'magick-' + name.replace('.tif', '')
    subprocess.run(['/usr/bin/convert', '%s[%s]' % (name, ','.join(map(str, indexes))), '-scene', '0', '-depth', '8',
                    '+adjoin', 'rgba:%s-%%d.rgba' % stem], stderr=subprocess.DEVNULL)
    for i, index in enumerate(indexes):
        if os.path.exists('%s-%d.rgba' % (stem, i)):
            emit('ImageMagick', name, index, 9, 5, premultiplied(open('%s-%d.rgba' % (stem, i), 'rb').read()))
    # Pillow opens a file by its first page: each page is made the first (and only) one in turn.
    b = bytearray(read(name))
    dirs = directories(bytes(b))
    for index in indexes:
        at, n, tags = dirs[index]
        struct.pack_into('<I', b, 4, at)
        struct.pack_into('<I', b, at + 2 + 12 * n, 0)
        try:
            im = Image.open(io.BytesIO(b)).convert('RGBA')
            emit('Pillow', name, index, im.size[0], im.size[1], premultiplied(im.tobytes()))
        except Exception:
            pass
)PY";

struct TLayout {
  int photometric = 0, samples = 0, bits = 0, planar = 0;
  std::string extras;
};

struct TPageRef {
  std::string file;
  int index = 0;
  bool operator<(const TPageRef& o) const { return file < o.file || (file == o.file && index < o.index); }
};

// Kinds the reader reads by rules of its own, which no reader of the field shares: their pages are
// read (under the sanitizer, with their memory checked), not compared. RGB of one 1-bit sample is
// WhiteIsZero, as the fax writers that write it mean; RGB of one 16-bit sample holds 15-bit
// colour; and ImageMagick, the one reader of the field that reads WhiteIsZero grey of 7 bits, or
// of 2 or 4 bits beside alpha, and grey of 1 bit beside alpha, takes their grey the other way
// round (the reader's own tests check these on pages built by hand).
bool ReadByOwnRule(const TLayout& l) {
  const int P = l.photometric, S = l.samples, B = l.bits;
  return (P == 2 && S == 1 && (B == 1 || B == 16)) || (P == 0 && S == 1 && B == 7) ||
         (P <= 1 && S == 2 && B < 8 && (P == 0 || B == 1));
}

// The decoded page as RGBA with the colours premultiplied by the alpha (255 without a mask).
std::vector<uint8_t> Premultiplied(TiffRead& r) {
  std::vector<uint8_t> out;
  for (int y = 0; y < r.bitmap.GetHeight(); ++y)
    for (int x = 0; x < r.bitmap.GetWidth(); ++x) {
      const Rgba p = PixelOf(r.bitmap, x, y);
      const int a = r.mask && r.mask->HasBits() ? r.mask->GetScanLine(y)[x] : 255;
      for (const int c : {p.r, p.g, p.b}) out.push_back(static_cast<uint8_t>((c * a + 127) / 255));
      out.push_back(static_cast<uint8_t>(a));
    }
  return out;
}

struct TDecoded {
  int layout = 0;
  std::string compression;
  TPageRef page;
  TLayout tags;  // as the file has them (tiffcp may have changed the layout's)
  std::vector<uint8_t> pixels;
};

struct TReference {
  std::string reader;
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

// The page whose IFD lies at `ifd` in the (little-endian) file, read as the file's only page: the
// header and the IFD's next offset point at it and past it for the read (a page of a long file
// is then read in the time of one), from the bytes where they lie.
std::unique_ptr<TiffRead> ReadAlone(std::vector<uint8_t>& file, uint32_t ifd, uint32_t next) {
  uint8_t header[4], link[4];
  std::memcpy(header, file.data() + 4, 4);
  std::memcpy(link, file.data() + next, 4);
  for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = static_cast<uint8_t>(ifd >> (8 * i));
  std::memset(file.data() + next, 0, 4);
  auto r = std::make_unique<TiffRead>();
  TRVMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TRVProgressRec progress;
  ReadTIFFStream(r->bitmap, stream, r->pages, false, false, true, r->mask, false, progress, r->params);
  r->ok = !progress.IsAborting();
  std::memcpy(file.data() + 4, header, 4);
  std::memcpy(file.data() + next, link, 4);
  return r;
}

std::map<int, TLayout> ReadLayouts(const TempDir& dir) {
  std::map<int, TLayout> layouts;
  std::ifstream in(dir.File("layouts.txt"));
  int id = 0;
  TLayout l;
  while (in >> id >> l.photometric >> l.samples >> l.bits >> l.planar >> l.extras) layouts[id] = l;
  return layouts;
}

// Reads every page of pages.txt; returns those that load. `uncompressed` receives the
// uncompressed page of each layout, `pages` the number of pages.
std::vector<TDecoded> DecodePages(const TempDir& dir, std::map<int, TLayout>& layouts,
                                  std::map<int, TPageRef>& uncompressed, int& pages) {
  std::vector<TDecoded> decoded;
  std::map<std::string, std::vector<uint8_t>> files;
  std::ifstream in(dir.File("pages.txt"));
  int id = 0;
  TDecoded d;
  uint32_t ifd = 0, next = 0;
  while (in >> id >> d.compression >> d.page.file >> d.page.index >> ifd >> next) {
    ++pages;
    if (!files.count(d.page.file)) files[d.page.file] = ReadFileBytes(dir.File(d.page.file));
    if (d.compression == "none") uncompressed[id] = d.page;
    auto r = ReadAlone(files[d.page.file], ifd, next);
    if (!r->ok) continue;
    d.layout = id;
    d.tags =
        TLayout{r->params.TIFF_Photometric == 7 ? 8 : r->params.TIFF_Photometric, r->params.SamplesPerPixel,
                r->params.BitsPerSample, r->params.TIFF_PlanarConfiguration, layouts[id].extras};
    d.pixels = Premultiplied(*r);
    decoded.push_back(d);
  }
  return decoded;
}

std::map<TPageRef, std::vector<TReference>> ReadReferences(const TempDir& dir) {
  std::map<TPageRef, std::vector<TReference>> references;
  std::ifstream in(dir.File("references.txt"));
  TPageRef p;
  TReference ref;
  std::string hex;
  while (in >> ref.reader >> p.file >> p.index >> ref.w >> ref.h >> hex) {
    ref.pixels.clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      ref.pixels.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    references[p].push_back(ref);
  }
  return references;
}

// Whether the page's pixels are those of one of the readers within `tolerance`; `differences`
// receives, for each reader, its sample farthest from the page's (the first of them).
bool MatchesAReader(const TDecoded& d, const std::vector<TReference>& refs, int tolerance,
                    std::ostringstream& differences) {
  bool matched = false;
  for (const TReference& ref : refs) {
    if (ref.w != 9 || ref.h != 5 || ref.pixels.size() != d.pixels.size()) {
      differences << "; " << ref.reader << " decodes it as " << ref.w << " x " << ref.h;
      continue;
    }
    size_t worst = 0;
    for (size_t i = 0; i < d.pixels.size(); ++i)
      if (std::abs(d.pixels[i] - ref.pixels[i]) > std::abs(d.pixels[worst] - ref.pixels[worst])) worst = i;
    matched = matched || std::abs(d.pixels[worst] - ref.pixels[worst]) <= tolerance;
    differences << "; at " << worst / 4 % 9 << "," << worst / 36 << " sample " << worst % 4 << " is "
                << int(d.pixels[worst]) << ", " << ref.reader << "'s " << int(ref.pixels[worst]);
  }
  return matched;
}

TEST_F(TiffKinds, EveryLayoutDecodesAsTheFieldsReadersDecodeItOrIsRefused) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and libtiff's tools are installed by scripts/install-deps.sh";
  TempDir dir;
  const std::string prelude = std::string(kChainScript) + "os.chdir('" + dir.File("") + "')\n";
  ASSERT_TRUE(RunPython(prelude + kGenerateScript));
  std::map<int, TLayout> layouts = ReadLayouts(dir);
  std::map<int, TPageRef> uncompressed;
  int pages = 0;
  const std::vector<TDecoded> decoded = DecodePages(dir, layouts, uncompressed, pages);
  ASSERT_EQ(layouts.size(), 1328u);
  ASSERT_GT(pages, 6000);
  // The reference of a page of lossless compression is its layout's uncompressed page in one
  // plane, which holds the same samples (the readers do not all read separate planes right).
  std::map<std::string, int> contiguous;
  const auto samplesOf = [](const TLayout& l) {
    return std::to_string(l.photometric) + " " + std::to_string(l.samples) + " " + std::to_string(l.bits) +
           " " + l.extras;
  };
  for (const auto& [id, l] : layouts)
    if (l.planar == 1) contiguous[samplesOf(l)] = id;
  const auto lossy = [](const std::string& c) { return c.rfind("jpeg", 0) == 0; };
  const auto referenceOf = [&](const TDecoded& d) {
    return lossy(d.compression) ? d.page : uncompressed[contiguous[samplesOf(layouts[d.layout])]];
  };
  std::set<TPageRef> wanted;
  for (const TDecoded& d : decoded)
    if (!ReadByOwnRule(layouts[d.layout])) wanted.insert(referenceOf(d));
  {
    std::ofstream out(dir.File("wanted.txt"));
    for (const TPageRef& p : wanted) out << p.file << ' ' << p.index << '\n';
  }
  ASSERT_TRUE(RunPython(prelude + kReferenceScript));
  std::map<TPageRef, std::vector<TReference>> references = ReadReferences(dir);
  int unmatched = 0, ownRule = 0;
  std::map<std::string, int> decodedBy;
  for (const TDecoded& d : decoded) {
    if (ReadByOwnRule(layouts[d.layout])) {
      ++ownRule;
      continue;
    }
    ++decodedBy[d.compression];
    const TLayout& l = d.tags;
    std::ostringstream what, differences;
    what << "photometric " << l.photometric << ", " << l.samples << " samples of " << l.bits
         << " bits, planar " << l.planar << ", extra samples " << l.extras << ", " << d.compression << " ("
         << d.page.file << " page " << d.page.index << ")";
    const std::vector<TReference>& refs = references[referenceOf(d)];
    if (refs.empty()) {
      ++unmatched;
      ADD_FAILURE() << what.str() << ": decoded, but no reader of the field decodes it";
    } else if (!MatchesAReader(d, refs, lossy(d.compression) ? 12 : 2, differences)) {
      ++unmatched;
      ADD_FAILURE() << what.str() << differences.str();
    }
  }
  std::ostringstream summary;
  for (const auto& [c, n] : decodedBy) summary << c << " " << n << "  ";
  std::cout << pages << " pages of " << layouts.size() << " layouts; decoded: " << summary.str() << "("
            << ownRule << " by rules of the reader's own)\n";
  EXPECT_EQ(unmatched, 0);
}

}  // namespace
}  // namespace rv
