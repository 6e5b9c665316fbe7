// Flat and near-flat pictures, as the field's tools write them, load. A blank page, a plain
// background, a mask of one value compress far better than photographs, and a bound that guards
// against files claiming more than their bytes can hold must still let them through: a valid file
// the peers open, refused, is as bad as a bomb let in. For every format the registry reads, every
// bit depth and channel layout the field's tools (Pillow, ImageMagick, tiffcp, cjpeg,
// opj_compress, dcmtk, pydicom, the JPEG XR encoder) write of it, or the test writes itself where
// no tool of this machine does, a flat picture and a near-flat one (the same with a small block of
// another value at its centre) are written at sizes from a megapixel up, and each must load at its
// size with its values at a corner and at its centre. The case list is made from the registry: a
// format it reads that has no maker of flat pictures fails the first test, so a new format comes
// with its flat pictures. The largest sizes (tens of megapixels) run where no sanitizer slows the
// decoders down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/codecs/tests/RawTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace flat_pictures {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define FLAT_PICTURES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLAT_PICTURES_SANITIZED 1
#endif
#endif

// The makers of the field's tools, by file type (the registry's numbers). Each writes its variants
// at the sizes of the tier asked (TIERS: every layout and depth at a megapixel, or the compressed
// layouts of each format at the sizes of pages and large pictures) through `emit`, which lists
// the file in `flat.txt`: file type, name, width, height, the flat colour, the block's colour (the
// same for a flat picture), the tolerance of a lossy coding (-1: the colour is not compared), and
// what it is.
const char* const kMakers = R"PY(
import struct, subprocess, sys
import numpy as np
from PIL import Image
BG, FG = (200, 120, 40), (30, 90, 220)   # flat colour, the near-flat block's
GREY, GREY_FG = 200, 40
lines = []
# The tools run three at a time: each reads only files written before it starts.
running = []
def run(*args):
    while len(running) >= 3:
        finish(running.pop(0))
    running.append((args, subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
def finish(job):
    if job[1].wait() != 0:
        raise RuntimeError('%s failed' % ' '.join(job[0]))
def sync():
    while running:
        finish(running.pop(0))
def emit(ftype, name, w, h, bg, fg, tol, what):
    lines.append('%d\t%s\t%d\t%d\t%d,%d,%d\t%d,%d,%d\t%d\t%s' % ((ftype, name, w, h) + tuple(bg) + tuple(fg) + (tol, what)))
# The near-flat block: 16 x 16 pixels on the 16-pixel grid (whole blocks of a JPEG's samples).
def block(w, h):
    x, y = w // 2 // 16 * 16, h // 2 // 16 * 16
    return (x, y, x + 16, y + 16)
# A flat picture of a Pillow mode and, when `near`, the block at its centre; with the RGB colours
# the flat and the block values read as.
def picture(mode, w, h, near, grey=(GREY, GREY_FG)):
    GREY, GREY_FG = grey
    if mode == '1':
        im = Image.new('1', (w, h), 1); bg, fg = (255,) * 3, (0,) * 3
        if near: im.paste(0, block(w, h))
    elif mode in ('L', 'LA', 'I;16'):
        v = GREY * 257 if mode == 'I;16' else GREY
        im = Image.new(mode, (w, h), (v, 255) if mode == 'LA' else v); bg, fg = (GREY,) * 3, (GREY_FG,) * 3
        if near: im.paste((GREY_FG, 255) if mode == 'LA' else GREY_FG * 257 if mode == 'I;16' else GREY_FG, block(w, h))
    elif mode == 'P':
        im = Image.new('P', (w, h), 1); im.putpalette([0, 0, 0] + list(BG) + list(FG) + [255, 255, 255]); bg, fg = BG, FG
        if near: im.paste(2, block(w, h))
    elif mode == 'CMYK':
        im = Image.new('RGB', (w, h), BG)
        if near: im.paste(FG, block(w, h))
        return im.convert('CMYK'), BG, FG if near else BG
    else:
        im = Image.new(mode, (w, h), BG + ((255,) if mode == 'RGBA' else ()))
        if near: im.paste(FG + ((255,) if mode == 'RGBA' else ()), block(w, h))
        bg, fg = BG, FG
    return im, bg, fg if near else bg
def each(sizes, modes, write, tol=0, kinds=None, grey=(GREY, GREY_FG)):
    # Pillow's pictures flat and near-flat; the other tools' (each a process of its own) flat, and
    # near-flat at the smallest size. Only the formats asked (TYPES) are written.
    if write.ftype not in TYPES:
        return
    for w, h in sizes:
        for mode in modes:
            for kind in kinds or (('flat', 'near') if write.pillow or w * h <= 1 << 20 else ('flat',)):
                im, bg, fg = picture(mode, w, h, kind == 'near', grey)
                name, ftype, what = write(im, mode, w, h, kind)
                emit(ftype, name, w, h, bg, fg, tol, what)
def saver(ftype, ext, label, **options):
    def write(im, mode, w, h, kind):
        name = '%s-%s-%s-%dx%d.%s' % (label, mode.replace(';', ''), kind, w, h, ext)
        im.save(name, **options)
        return name, ftype, '%s %s %s (Pillow)' % (label, mode, kind)
    write.pillow, write.ftype = True, ftype
    return write
def via_png(ftype, ext, label, tool, mode_of=None):
    # ImageMagick or another tool writing from a PNG Pillow wrote.
    def write(im, mode, w, h, kind):
        src = 'src-%s-%s-%s-%dx%d.png' % (label, mode.replace(';', ''), kind, w, h)
        im.save(src)
        name = '%s-%s-%s-%dx%d.%s' % (label, mode.replace(';', ''), kind, w, h, ext)
        tool(src, name)
        return name, ftype, '%s %s %s' % (label, mode, kind)
    write.pillow, write.ftype = False, ftype
    return write
def magick(*options, prefix=''):
    return lambda src, name: run('/usr/bin/convert', src, *options, prefix + name)

def tiff(sizes):
    modes = ['1', 'L', 'LA', 'P', 'RGB', 'RGBA', 'I;16']
    for comp in ['raw', 'tiff_lzw', 'tiff_adobe_deflate', 'packbits']:
        each(sizes, modes, saver(1, 'tif', 'tiff-' + comp, compression=comp))
        # CMYK is converted by the library's own rule: only that it loads is compared.
        each(sizes, ['CMYK'], saver(1, 'tif', 'tiff-' + comp, compression=comp), tol=-1)
    each(sizes, ['1'], saver(1, 'tif', 'tiff-group4', compression='group4'))
    for comp in ['g3', 'g3:2d', 'g4']:
        each(sizes, ['1'], via_png(1, 'tif', 'tiffcp-' + comp.replace(':', ''),
                                   lambda src, name, c=comp: (Image.open(src).save(name + '.raw.tif'), run('tiffcp', '-c', c, name + '.raw.tif', name))))
    for comp in ['lzw', 'zip', 'packbits', 'jpeg']:
        each(sizes, ['L', 'RGB'], via_png(1, 'tif', 'tiffcp-' + comp,
                                          lambda src, name, c=comp: (Image.open(src).save(name + '.raw.tif'), run('tiffcp', '-c', c, '-r', '16', name + '.raw.tif', name))),
             tol=8 if comp == 'jpeg' else 0)
def gif(sizes):
    each(sizes, ['1', 'L', 'P', 'RGB'], saver(2, 'gif', 'gif'))
    each(sizes, ['RGB'], via_png(2, 'gif', 'gif-magick', magick()))
def jpeg(sizes):
    each(sizes, ['L', 'RGB'], saver(3, 'jpg', 'jpeg', quality=90), tol=8)
    # CMYK is converted by the library's own rule: only that it loads is compared.
    each(sizes, ['CMYK'], saver(3, 'jpg', 'jpeg', quality=90), tol=-1)
    each(sizes, ['RGB'], saver(3, 'jpg', 'jpeg-progressive', quality=90, progressive=True), tol=8)
    for label, options in [('cjpeg-arithmetic', ['-arithmetic']), ('cjpeg-arithmetic-progressive', ['-arithmetic', '-progressive']),
                           ('cjpeg-grey', ['-grayscale']), ('cjpeg-optimized', ['-optimize', '-restart', '1'])]:
        each(sizes, ['L' if 'grey' in label else 'RGB'], via_png(3, 'jpg', label, lambda src, name, o=options: (Image.open(src).save(name + '.ppm'),
             run('cjpeg', *o, '-outfile', name, name + '.ppm'))), tol=8)
def pcx(sizes):
    each(sizes, ['1', 'L', 'P', 'RGB'], saver(4, 'pcx', 'pcx'))
def bmp(sizes):
    each(sizes, ['1', 'L', 'P', 'RGB', 'RGBA'], saver(5, 'bmp', 'bmp'))
    each(sizes, ['RGBA'], via_png(5, 'bmp', 'bmp-magick-v5', magick()))
    each(sizes, ['P'], via_png(5, 'bmp', 'bmp-magick-rle8', magick('-compress', 'RLE', prefix='BMP3:')))
def raw(sizes):
    for w, h in sizes:
        for kind in ('flat', 'near'):
            im, bg, fg = picture('RGB', w, h, kind == 'near')
            name = 'raw-%s-%dx%d.rgb' % (kind, w, h)
            open(name, 'wb').write(im.tobytes())
            emit(21, name, w, h, bg, fg, 0, 'raw RGB %s' % kind)
def icons(sizes):
    side = [(256, 256)]
    each(side, ['RGBA'], saver(6, 'ico', 'ico', sizes=[(256, 256)]))
    for kind in ['Bilevel', 'Palette', 'TrueColorAlpha']:
        each(side, ['1' if kind == 'Bilevel' else 'RGB'], via_png(6, 'ico', 'ico-magick-' + kind, magick('-type', kind)))
    each(side, ['RGBA'], via_png(7, 'cur', 'cur-magick', magick(prefix='CUR:')))
def png(sizes):
    each(sizes, ['1', 'L', 'LA', 'P', 'RGB', 'RGBA', 'I;16'], saver(8, 'png', 'png'))
    each(sizes, ['1', 'L', 'LA', 'P', 'RGB', 'RGBA', 'I;16'], saver(8, 'png', 'png-level9', compress_level=9))
    # Grey of 2 and 4 bits (values those depths hold), palette of 4 bits, 16-bit samples, interlaced.
    each(sizes, ['L'], via_png(8, 'png', 'png-magick-grey2', magick('-depth', '2')), grey=(170, 85))
    each(sizes, ['L'], via_png(8, 'png', 'png-magick-grey4', magick('-depth', '4')), grey=(187, 68))
    for label, options in [('png-magick-pal4', ['-type', 'Palette', '-define', 'png:bit-depth=4', '-define', 'png:color-type=3']),
                           ('png-magick-rgb48', ['-depth', '16']), ('png-magick-interlaced', ['-interlace', 'PNG'])]:
        each(sizes, ['RGB'], via_png(8, 'png', label, magick(*options, prefix='PNG48:' if 'rgb48' in label else '')))
    each(sizes, ['RGBA'], via_png(8, 'png', 'png-magick-rgba64', magick('-depth', '16', prefix='PNG64:')))
def tga(sizes):
    for rle in [False, True]:
        each(sizes, ['L', 'P', 'RGB', 'RGBA'], saver(11, 'tga', 'tga-rle' if rle else 'tga', rle=rle))
def pnm(sizes):
    each(sizes, ['1'], saver(12, 'pbm', 'pnm'))
    each(sizes, ['L'], saver(12, 'pgm', 'pnm'))
    each(sizes, ['I;16'], via_png(12, 'pgm', 'pnm-magick', magick('-depth', '16')))
    each(sizes, ['RGB'], saver(12, 'ppm', 'pnm'))
    each(sizes, ['L'], via_png(12, 'pgm', 'pnm-ascii', magick('-compress', 'none')))
    each(sizes, ['RGB'], via_png(12, 'ppm', 'pnm-ascii', magick('-compress', 'none')))
def wbmp(sizes):
    each(sizes, ['1'], via_png(16, 'wbmp', 'wbmp-magick', magick(prefix='WBMP:')))
def j2000(sizes):
    for ftype, ext in [(13, 'jp2'), (14, 'j2k')]:
        each(sizes, ['L', 'RGB'], via_png(ftype, ext, 'opj-' + ext, lambda src, name: (Image.open(src).save(name + '.pnm'),
             run('opj_compress', '-i', name + '.pnm', '-o', name))))
    each(sizes, ['RGBA'], via_png(13, 'jp2', 'opj-jp2', lambda src, name: run('opj_compress', '-i', src, '-o', name)))
    each(sizes, ['RGB'], via_png(13, 'jp2', 'opj-jp2-lossy', lambda src, name: (Image.open(src).save(name + '.pnm'),
         run('opj_compress', '-r', '40', '-i', name + '.pnm', '-o', name))), tol=8)
def dcx(sizes):
    each(sizes, ['1', 'RGB'], via_png(19, 'dcx', 'dcx-magick', magick(prefix='DCX:')))
def psd(sizes):
    each(sizes, ['L', 'RGB', 'RGBA'], via_png(24, 'psd', 'psd-magick', magick()))
    each(sizes, ['RGB'], via_png(24, 'psd', 'psd-magick-raw', magick('-compress', 'none')))
def dicom(sizes):
    from pydicom.dataset import FileDataset, FileMetaDataset
    def write(name, arr, samples, bits, syntax='1.2.840.10008.1.2.1'):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
        meta.MediaStorageSOPInstanceUID = '1.2.3.4.5'
        meta.TransferSyntaxUID = syntax
        ds = FileDataset(name, {}, file_meta=meta, preamble=b'\0' * 128)
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
        ds.Rows, ds.Columns, ds.SamplesPerPixel = arr.shape[0], arr.shape[1], samples
        ds.PhotometricInterpretation = 'RGB' if samples == 3 else 'MONOCHROME2'
        if samples == 3:
            ds.PlanarConfiguration = 0
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bits, bits, bits - 1, 0
        ds.PixelData = arr.tobytes()
        ds.save_as(name, write_like_original=False)
    for w, h in sizes:
        for kind in ('flat', 'near'):
            for mode, samples, bits in [('L', 1, 8), ('I;16', 1, 16), ('RGB', 3, 8)]:
                im, bg, fg = picture(mode, w, h, kind == 'near')
                arr = np.asarray(im) if mode != 'I;16' else np.asarray(im).astype(np.uint16)
                name = 'dicom-%s-%s-%dx%d.dcm' % (mode.replace(';', ''), kind, w, h)
                write(name, arr, samples, bits)
                # 16-bit grey is shown by its window: only that it loads is compared.
                emit(28, name, w, h, bg, fg, -1 if bits == 16 else 0, 'DICOM native %s %s' % (mode, kind))
                if mode == 'L' or mode == 'RGB':
                    write('n-' + name, arr, samples, bits)
                    run('dcmcrle', 'n-' + name, 'rle-' + name)
                    emit(28, 'rle-' + name, w, h, bg, fg, 0, 'DICOM RLE %s %s (dcmcrle)' % (mode, kind))
                    run('dcmcjpeg', '+e1', 'n-' + name, 'jpegl-' + name)
                    emit(28, 'jpegl-' + name, w, h, bg, fg, 0, 'DICOM JPEG lossless %s %s (dcmcjpeg)' % (mode, kind))
def hdp(sizes):
    for mode in ['L', 'RGB']:
        each(sizes, [mode], via_png(29, 'wdp', 'jxr', lambda src, name: (Image.open(src).save(name + '.pnm'),
             run('JxrEncApp', '-i', name + '.pnm', '-o', name, '-q', '1'))), tol=2)
makers = {1: tiff, 2: gif, 3: jpeg, 4: pcx, 5: bmp, 6: icons, 7: icons, 8: png, 11: tga, 12: pnm, 13: j2000,
          14: j2000, 16: wbmp, 19: dcx, 21: raw, 24: psd, 28: dicom, 29: hdp}
# Pages and large pictures: the compressed layouts of each format whose pictures grow (icons stop
# at 256 x 256), flat (and near-flat too where Pillow writes them, on a page). The other tools
# (processes of their own, which take seconds a picture of tens of megapixels) write pages.
def big(sizes, tier):
    magick_to = lambda ftype, ext, label, *o, prefix='': via_png(ftype, ext, label, magick(*o, prefix=prefix))
    cases = [(saver(8, 'png', 'png'), ['1', 'L', 'LA', 'P', 'RGB', 'RGBA'], 0),
             (saver(8, 'png', 'png-level9', compress_level=9), ['L', 'P'], 0),
             (saver(1, 'tif', 'tiff-tiff_adobe_deflate', compression='tiff_adobe_deflate'), ['L', 'LA', 'RGB'], 0),
             (saver(1, 'tif', 'tiff-tiff_lzw', compression='tiff_lzw'), ['P', 'RGB'], 0),
             (saver(1, 'tif', 'tiff-packbits', compression='packbits'), ['L'], 0),
             (saver(1, 'tif', 'tiff-group4', compression='group4'), ['1'], 0),
             (saver(2, 'gif', 'gif'), ['1', 'P'], 0),
             (saver(3, 'jpg', 'jpeg', quality=90), ['L', 'RGB'], 8),
             (saver(4, 'pcx', 'pcx'), ['P', 'RGB'], 0),
             (magick_to(5, 'bmp', 'bmp-magick-rle8', '-compress', 'RLE', prefix='BMP3:'), ['P'], 0),
             (saver(11, 'tga', 'tga-rle', rle=True), ['L', 'RGB'], 0),
             (saver(12, 'pbm', 'pnm'), ['1'], 0),
             (magick_to(16, 'wbmp', 'wbmp-magick', prefix='WBMP:'), ['1'], 0),
             (magick_to(19, 'dcx', 'dcx-magick', prefix='DCX:'), ['RGB'], 0),
             (magick_to(24, 'psd', 'psd-magick'), ['L', 'RGB'], 0)]
    for write, modes, tol in cases:
        # Large pictures in PNG, TIFF and GIF (deflate and LZW), 33 megapixels in PNG, whose bound on
        # its compressed data refused flat files.
        sizes_of = sizes
        if tier == 'large':
            sizes_of = [s for s in sizes if write.ftype == 8 or (write.ftype in (1, 2) and s[0] * s[1] <= 1 << 24)]
        if write.pillow or tier == 'page':
            each(sizes_of, modes, write, tol, kinds=('flat', 'near') if tier == 'page' and write.pillow else ('flat',))
    if tier != 'page':
        return
    for ftype, ext in [(13, 'jp2'), (14, 'j2k')]:
        each(sizes, ['L'], via_png(ftype, ext, 'opj-' + ext, lambda src, name: (Image.open(src).save(name + '.pnm'),
             run('opj_compress', '-i', name + '.pnm', '-o', name))), kinds=('flat',))
    each(sizes, ['RGB'], via_png(29, 'wdp', 'jxr', lambda src, name: (Image.open(src).save(name + '.pnm'),
         run('JxrEncApp', '-i', name + '.pnm', '-o', name, '-q', '1'))), tol=2, kinds=('flat',))
    def dicom_rle(src, name):
        from pydicom.dataset import FileDataset, FileMetaDataset
        arr = np.asarray(Image.open(src))
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = '1.2.840.10008.5.1.4.1.1.7', '1.2.3.4.5'
        meta.TransferSyntaxUID = '1.2.840.10008.1.2.1'
        ds = FileDataset(name, {}, file_meta=meta, preamble=b'\0' * 128)
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
        ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PhotometricInterpretation = arr.shape[0], arr.shape[1], 1, 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        ds.PixelData = arr.tobytes()
        ds.save_as(name + '.native.dcm', write_like_original=False)
        run('dcmcrle', name + '.native.dcm', name)
    each(sizes, ['L'], via_png(28, 'dcm', 'dicom-rle', dicom_rle), kinds=('flat',))
done = set()
for tier, sizes in TIERS:
    if tier != 'small':
        big(sizes, tier)
        continue
    for ftype in TYPES:
        maker = makers.get(ftype)
        if maker and maker not in done:
            done.add(maker)
            maker(sizes)
# The cases found refused, each as its tools wrote it: Pillow's blank A4 grey page, flat grey of a
# megapixel, flat grey and alpha of 3,000 x 3,000 and a flat palette picture of 4,096 x 4,096.
for mode, (w, h) in [('L', (2480, 3508)), ('LA', (3000, 3000)), ('P', (4096, 4096))] if 8 in TYPES else []:
    im, bg, fg = picture(mode, w, h, False)
    name = 'case-%s-%dx%d.png' % (mode, w, h)
    im.save(name)
    emit(8, name, w, h, bg, fg, 0, 'PNG %s flat, a case found refused' % mode)
sync()
# Only the listed files stay (the sources and copies the tools read go).
import os
listed = set(line.split('\t')[1] for line in lines)
for name in os.listdir('.'):
    if name not in listed:
        os.remove(name)
open('flat.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

struct TCase {
  int32_t fileType = 0;
  std::string file, what;
  int w = 0, h = 0;
  TRGB flat{}, block{};  // as red, green, blue
  int tolerance = 0;
};

TRGB Rgb(int r, int g, int b) {
  TRGB c{};
  c.r = uint8_t(r);
  c.g = uint8_t(g);
  c.b = uint8_t(b);
  return c;
}

// The near-flat block's left (top) edge in a picture `side` pixels wide (high): 16 x 16 pixels on
// the 16-pixel grid, as the makers place it.
int BlockAt(int side) { return side / 2 / 16 * 16; }
// A tolerance that compares nothing but that the picture loads (at whatever size its decoder makes).
constexpr int kLoadsOnly = -2;

std::vector<TCase> ReadManifest(const std::string& path) {
  std::vector<TCase> cases;
  std::istringstream in(iotest::ReadFileText(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    TCase c;
    std::string flat, block;
    if (!(f >> c.fileType >> c.file >> c.w >> c.h >> flat >> block >> c.tolerance)) continue;
    std::getline(f >> std::ws, c.what);
    int r = 0, g = 0, b = 0;
    if (std::sscanf(flat.c_str(), "%d,%d,%d", &r, &g, &b) == 3) c.flat = Rgb(r, g, b);
    if (std::sscanf(block.c_str(), "%d,%d,%d", &r, &g, &b) == 3) c.block = Rgb(r, g, b);
    cases.push_back(c);
  }
  return cases;
}

// The formats whose flat pictures the test writes itself (no tool of this machine writes them):
// metafiles of one rectangle over the frame through the player's test writer, and a camera raw
// file of even samples.
void WriteOwnCases(const iotest::TempDir& dir, const std::vector<std::pair<int, int>>& sizes,
                   std::vector<TCase>& cases) {
  for (const auto& side : sizes) {
    // (Named, not bound: a lambda below takes them.)
    const int w = side.first, h = side.second;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    for (const bool near : {false, true}) {
      const std::string kind = near ? "near" : "flat";
      metatest::TEmfWriter emf(w, h);
      emf.Select(U_NULL_PEN);
      emf.Select(emf.Brush(U_BS_SOLID, metatest::Rgb(200, 120, 40)));
      emf.Add(U_EMRRECTANGLE_set(metatest::Rc(0, 0, w + 1, h + 1)));
      if (near) {
        emf.Select(emf.Brush(U_BS_SOLID, metatest::Rgb(30, 90, 220)));
        emf.Add(U_EMRRECTANGLE_set(metatest::Rc(BlockAt(w), BlockAt(h), BlockAt(w) + 16, BlockAt(h) + 16)));
      }
      iotest::WriteFileBytes(dir.File("emf-" + kind + "-" + size + ".emf"), emf.Finish());
      cases.push_back({ioEMF, "emf-" + kind + "-" + size + ".emf", "EMF " + kind + " (test's writer)", w, h,
                       Rgb(200, 120, 40), near ? Rgb(30, 90, 220) : Rgb(200, 120, 40), 0});
      metatest::TWmfWriter wmf(w, h, 96);
      wmf.Select(wmf.Brush(U_BS_SOLID, metatest::Rgb(200, 120, 40)));
      wmf.Add(U_WMRRECTANGLE_set(metatest::Rc16(0, 0, w + 1, h + 1)));
      if (near) {
        wmf.Select(wmf.Brush(U_BS_SOLID, metatest::Rgb(30, 90, 220)));
        wmf.Add(U_WMRRECTANGLE_set(metatest::Rc16(BlockAt(w), BlockAt(h), BlockAt(w) + 16, BlockAt(h) + 16)));
      }
      iotest::WriteFileBytes(dir.File("wmf-" + kind + "-" + size + ".wmf"), wmf.Finish());
      // The pen draws the rectangles' edges: only that the picture loads at its size is compared.
      cases.push_back({ioWMF, "wmf-" + kind + "-" + size + ".wmf", "WMF " + kind + " (test's writer)", w, h,
                       Rgb(200, 120, 40), Rgb(30, 90, 220), -1});
      // A camera raw file: white balance and the camera's curve make its colours, and the decoder
      // keeps what it takes of the sensor's edges: only that it loads.
      test::TSyntheticDNG dng;
      dng.width = w;
      dng.height = h;
      dng.sample = [near, w, h](int32_t x, int32_t y, int32_t) -> uint16_t {
        return near && x >= BlockAt(w) && x < BlockAt(w) + 16 && y >= BlockAt(h) && y < BlockAt(h) + 16
                   ? 400
                   : 2000;
      };
      iotest::WriteFileBytes(dir.File("dng-" + kind + "-" + size + ".nef"), test::MakeSyntheticDNG(dng));
      cases.push_back({ioRAW, "dng-" + kind + "-" + size + ".nef", "camera raw " + kind + " (test's DNG)", w,
                       h, TRGB{}, TRGB{}, kLoadsOnly});
    }
  }
}

// Empty when the case loads at its size with its values, else what went wrong.
std::string Check(const iotest::TempDir& dir, const TCase& c) {
  TRastovaIO io;
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  if (c.fileType == ioBMPRAW) {
    b.Allocate(c.w, c.h, rv24RGB);
    io.LoadFromFileRawBitmap(dir.File(c.file));
  } else {
    io.LoadFromFile(dir.File(c.file));
  }
  std::ostringstream out;
  if (io.Aborting) {
    const TRVLoadEnd end = io.LoadVerdict.End;
    out << "refused as "
        << (end == TRVLoadEnd::CutShort      ? "cut short"
            : end == TRVLoadEnd::Damaged     ? "damaged"
            : end == TRVLoadEnd::SizeRefused ? "too large (" + io.LoadVerdict.Refusal + ")"
                                             : "failed, no cause told");
    return out.str();
  }
  if (c.tolerance == kLoadsOnly) return "";
  if (b.GetWidth() != c.w || b.GetHeight() != c.h) {
    out << "loads as " << b.GetWidth() << " x " << b.GetHeight();
    return out.str();
  }
  if (c.tolerance < 0) return "";
  const auto differs = [&](const TRGB& got, const TRGB& want) {
    return std::abs(got.r - want.r) > c.tolerance || std::abs(got.g - want.g) > c.tolerance ||
           std::abs(got.b - want.b) > c.tolerance;
  };
  for (const auto& [x, y, want] : {std::tuple{0, 0, c.flat}, std::tuple{c.w - 1, c.h - 1, c.flat},
                                   std::tuple{BlockAt(c.w) + 8, BlockAt(c.h) + 8, c.block}}) {
    const TRGB got = b.GetPixels(x, y);
    if (differs(got, want)) {
      out << "at " << x << "," << y << " is " << int(got.r) << "," << int(got.g) << "," << int(got.b)
          << " where " << int(want.r) << "," << int(want.g) << "," << int(want.b) << " is expected";
      return out.str();
    }
  }
  return "";
}

// The readable formats are checked in kFormatGroups groups, each a test case of its own, so that no
// case runs long: the registry's readable formats dealt out to the groups in turn (a format
// registered later joins one by itself). There are more groups than formats, so that each format
// (TIFF's and PNG's many layouts and large pictures among them) is a case of its own; a group past
// the registry's formats has none to check.
constexpr int kFormatGroups = 24;

// Writes the cases of `tiers` for the readable formats of the registry in `group` and checks them:
// each case loads, and, with `everyFormat`, each of those formats has cases.
void RunTiers(const std::string& tiers, const std::vector<std::pair<int, int>>& ownSizes, bool everyFormat,
              int group) {
  ASSERT_TRUE(FileFormatRegistryBuilt());
  ASSERT_TRUE(iotest::HavePillow())
      << "Pillow, pydicom, ImageMagick, libtiff's, libjpeg's, dcmtk's, OpenJPEG's "
         "and JPEG XR's tools are installed by scripts/install-deps.sh";
  std::set<int32_t> readable;
  std::ostringstream types;
  for (int32_t i = 0, at = 0; i < FileFormatCount(); ++i)
    if (FileFormatAt(i)->ReadRoutine && at++ % kFormatGroups == group) {
      readable.insert(FileFormatAt(i)->FileType);
      types << FileFormatAt(i)->FileType << ",";
    }
  if (readable.empty()) return;
  iotest::TempDir dir;
  ASSERT_TRUE(iotest::RunPython("import os\nos.chdir('" + dir.File("") + "')\nTYPES = [" + types.str() +
                                "]\nTIERS = " + tiers + "\n" + kMakers))
      << "the makers' script failed";
  std::vector<TCase> cases = ReadManifest(dir.File("flat.txt"));
  WriteOwnCases(dir, ownSizes, cases);
  // A maker of several formats writes them all: the group checks its own.
  cases.erase(std::remove_if(cases.begin(), cases.end(), [&](const TCase& c) { return !readable.count(c.fileType); }),
              cases.end());
  std::set<int32_t> made;
  for (const TCase& c : cases) made.insert(c.fileType);
  for (const int32_t type : readable) {
    if (everyFormat) {
      EXPECT_TRUE(made.count(type)) << GetFileFormatInfo(type)->Description << " (file type " << type
                                    << ") is read but has no maker of flat pictures";
    }
  }
  for (const TCase& c : cases) {
    const std::string fault = Check(dir, c);
    EXPECT_EQ(fault, "") << c.what << ", " << c.w << " x " << c.h << " (" << c.file << ")";
    // Files of tens of megabytes go as soon as they are judged.
    std::remove(dir.File(c.file).c_str());
  }
}

class FlatPictures : public ::testing::TestWithParam<int> {};

// A megapixel in every format, layout and depth, and the sizes found refused (Pillow's blank A4
// grey page among them).
TEST_P(FlatPictures, EveryReadableFormatDepthAndLayoutLoadsFlatAtAMegapixel) {
  RunTiers("[('small', [(1024, 1024)])]", {{1024, 1024}}, true, GetParam());
}

// Pages and large pictures: an A4 page at 300 dpi in the compressed layouts of every format whose
// pictures grow that large, 16 megapixels in PNG, TIFF and GIF, and 33 in PNG. Tens of megapixels a
// case: built only where no sanitizer slows the decoders (the Release build runs it).
#ifndef FLAT_PICTURES_SANITIZED
TEST_P(FlatPictures, PagesAndLargePicturesLoadFlat) {
  RunTiers("[('page', [(2480, 3508)]), ('large', [(4096, 4096), (8192, 4096)])]", {{2480, 3508}}, false,
           GetParam());
}
#endif

INSTANTIATE_TEST_SUITE_P(FormatGroup, FlatPictures, ::testing::Range(0, kFormatGroups));

}  // namespace
}  // namespace flat_pictures
}  // namespace rv
