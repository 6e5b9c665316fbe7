#!/usr/bin/env bash
# Runs the JPEG 2000 and DICOM benchmark. For DICOM it makes a 2048 x 2048 16-bit lossless JPEG
# file with dcmtk (dcmcjpeg), times dcmtk's decoder dcmdjpeg on it (its whole run, best of five)
# and prints our decode of the same frame as a ratio of that. For JPEG 2000 photographs it makes
# real-looking pictures of 2048^2 and 4096^2 with ImageMagick (a plasma fractal, blurred, with a
# little noise), codes each with opj_compress losslessly, at a ratio of 20 and at 200, measures
# opj_decompress's processor time on each (user and system, best of three, writing a PPM file:
# its raw output alone costs more than the decoding) and prints our decode's processor time as a
# ratio of it (and of OpenJPEG called directly). Usage:
#   bench/rastova_codecs/compare.sh [build dir]      (default: build)
set -euo pipefail
BUILD="${1:-build}"
BENCH="$BUILD/bench/bench_rastova_j2000_dicom"
[ -x "$BENCH" ] || { echo "compare: build $BENCH first" >&2; exit 1; }
for t in dcmcjpeg dcmdjpeg convert opj_compress opj_decompress; do command -v $t >/dev/null || { echo "compare: $t missing (dcmtk)" >&2; exit 1; }; done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A smooth 12-bit picture with a little noise, as native explicit little-endian DICOM.
/usr/bin/python3 - "$WORK/native.dcm" <<'PY'
import struct, sys
w = h = 2048
def el(g, e, vr, val, pad=b"\0"):
    if len(val) % 2: val += pad
    if vr in ("OB", "OW"):
        return struct.pack("<HH", g, e) + vr.encode() + b"\0\0" + struct.pack("<I", len(val)) + val
    return struct.pack("<HH", g, e) + vr.encode() + struct.pack("<H", len(val)) + val
out = bytearray(b"\0" * 128 + b"DICM" + el(2, 0x10, "UI", b"1.2.840.10008.1.2.1"))
out += el(8, 0x16, "UI", b"1.2.840.10008.5.1.4.1.1.7") + el(8, 0x18, "UI", b"1.2.3.4.5")
out += el(0x28, 2, "US", struct.pack("<H", 1)) + el(0x28, 4, "CS", b"MONOCHROME2", b" ")
for e, v in ((0x10, h), (0x11, w), (0x100, 16), (0x101, 12), (0x102, 11), (0x103, 0)):
    out += el(0x28, e, "US", struct.pack("<H", v))
seed = 12345
px = bytearray(w * h * 2)
for y in range(h):
    for x in range(w):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        v = ((x + y) + (seed >> 29)) & 4095
        px[2 * (y * w + x)] = v & 255
        px[2 * (y * w + x) + 1] = v >> 8
out += el(0x7FE0, 0x10, "OW", bytes(px))
open(sys.argv[1], "wb").write(out)
PY
dcmcjpeg +e1 "$WORK/native.dcm" "$WORK/lossless.dcm"

best_ms() {
  local best=999999999 t0 t1 ms
  for _ in 1 2 3 4 5; do
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 )); [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}
DCMTK_MS=$(best_ms dcmdjpeg "$WORK/lossless.dcm" "$WORK/decoded.dcm")
echo "dcmdjpeg, whole run (best of 5): ${DCMTK_MS} ms"

# Photographs and flat pictures, and opj_decompress's processor time on each (milliseconds, best of
# three) and its peak memory (MB).
PHOTOS=""
: > "$WORK/opj.txt"
for n in 2048 4096; do
  convert -seed 7 -size ${n}x${n} plasma:fractal -blur 0x3 -attenuate 0.3 +noise Gaussian -depth 8 "$WORK/photo$n.ppm"
  for rate in lossless 20 200; do
    f="$WORK/photo$n-$rate.jp2"
    if [ "$rate" = lossless ]; then opj_compress -i "$WORK/photo$n.ppm" -o "$f" >/dev/null
    else opj_compress -i "$WORK/photo$n.ppm" -o "$f" -r "$rate" >/dev/null; fi
    PHOTOS="$PHOTOS:$f"
  done
done
# Flat pictures of 4000^2, RGB and grey: a few hundred bytes each.
/usr/bin/python3 - "$WORK" <<'PY'
import sys
n = 4000
open(sys.argv[1] + "/flat-rgb.ppm", "wb").write(b"P6\n%d %d\n255\n" % (n, n) + bytes([200, 120, 40]) * (n * n))
open(sys.argv[1] + "/flat-grey.pgm", "wb").write(b"P5\n%d %d\n255\n" % (n, n) + bytes([170]) * (n * n))
PY
for flat in flat-rgb.ppm flat-grey.pgm; do
  opj_compress -i "$WORK/$flat" -o "$WORK/${flat%.*}.j2k" >/dev/null
  PHOTOS="$PHOTOS:$WORK/${flat%.*}.j2k"
done
for f in ${PHOTOS//:/ }; do
  /usr/bin/python3 - "$f" "$WORK/out.ppm" >> "$WORK/opj.txt" <<'PY'
import os, subprocess, sys
best, peak = None, 0
out = sys.argv[2] if not sys.argv[1].endswith("grey.j2k") else sys.argv[2][:-4] + ".pgm"
for _ in range(3):
    p = subprocess.Popen(["opj_decompress", "-i", sys.argv[1], "-o", out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, use = os.wait4(p.pid, 0)
    ms = (use.ru_utime + use.ru_stime) * 1000
    best = ms if best is None else min(best, ms)
    peak = max(peak, use.ru_maxrss / 1024)
print(os.path.basename(sys.argv[1]), "%.0f" % best, "%.0f" % peak)
PY
done

ZEPHOR_DICOM_BENCH_FILE="$WORK/lossless.dcm" ZEPHOR_J2000_PHOTOS="${PHOTOS#:}" "$BENCH" --benchmark_format=csv 2>/dev/null |
  tee "$WORK/out.csv" | grep -E '^"?BM_' | cut -d, -f1,3,4 | sed 's/"//g'
/usr/bin/python3 - "$WORK/out.csv" "$DCMTK_MS" <<'PY'
import csv, sys
rows = {r["name"].split("/")[0]: float(r["real_time"]) for r in csv.DictReader(l for l in open(sys.argv[1]) if not l.startswith("#") and "," in l) if r.get("real_time")}
def ratio(a, b): return "%.2f" % (rows[a] / rows[b]) if a in rows and b in rows else "n/a"
print("JPEG 2000 decode, ours / OpenJPEG:", ratio("BM_J2000Decode_Ours", "BM_J2000Decode_OpenJPEG"))
print("JPEG 2000 encode, ours / OpenJPEG:", ratio("BM_J2000Encode_Ours", "BM_J2000Encode_OpenJPEG"))
records = [r for r in csv.DictReader(l for l in open(sys.argv[1]) if not l.startswith("#") and "," in l) if r.get("cpu_time")]
cpu = {r["name"].split("/iterations")[0]: float(r["cpu_time"]) for r in records}
peak = {r["name"].split("/iterations")[0]: float(r["peak_MB"]) for r in records if r.get("peak_MB")}
opj = {l.split()[0]: l.split()[1:] for l in open(sys.argv[1].replace("out.csv", "opj.txt"))}
for name, (ms, mb) in sorted(opj.items()):
    ours, direct = cpu.get("BM_J2000Photo_Ours/" + name), cpu.get("BM_J2000Photo_OpenJPEG/" + name)
    if ours is not None:
        print("JPEG 2000 %s: ours %.0f ms of processor time, opj_decompress %s ms: %.2f (OpenJPEG called directly: %.2f);"
              " peak memory ours %.0f MB, opj_decompress %s MB (its whole process): %.2f" %
              (name, ours, ms, ours / float(ms), ours / direct if direct else float("nan"),
               peak.get("BM_J2000Photo_Ours/" + name, float("nan")), mb,
               peak.get("BM_J2000Photo_Ours/" + name, float("nan")) / float(mb)))
if "BM_DicomLossless2048" in rows:
    print("DICOM lossless 2048 x 2048 decode, ours / dcmdjpeg whole run: %.2f" % (rows["BM_DicomLossless2048"] / float(sys.argv[2])))
PY
