#!/usr/bin/env bash
# Real drawings whose rows cross hundreds and thousands of edges (graph paper, a spectrum, sunbursts,
# charts of 2000 and 4000 bars, plain and with round tops), exported by the two drawing programs and
# loaded by a build at the size LoadFromFile gives and at the largest (8000 pixels high), each
# against Inkscape's own time to draw the same file at the same size into a PNG. CI does not run it:
# it needs the drawing programs (scripts/install-deps.sh --metafile-corpus).
#
#   metafile-drawings.sh make DIR           writes the drawings (make-drawings.py of the metafile
#                                           tests' data) into DIR/svg and exports them: EMF and WMF
#                                           by Inkscape into DIR/inkscape, EMF by LibreOffice into
#                                           DIR/libreoffice (with a profile of its own)
#   metafile-drawings.sh text DIR           writes pages of text in many scripts and a phrasebook
#                                           (metafile-text-pages.py) into DIR/svg and exports them
#                                           as make does
#   metafile-drawings.sh speed BUILD DIR    for each exported file, both ways: the loader's whole
#                                           process (bench/metafile_corpus_load of BUILD) against
#                                           Inkscape's, the fastest of RUNS runs each, and their ratio
#
# Environment: RUNS (default 3).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TREE="$(cd "$HERE/.." && pwd)"
RUNS="${RUNS:-3}"
export QT_QPA_PLATFORM=offscreen

die() { echo "metafile-drawings: $*" >&2; exit 1; }

cmd_make() {
  local dir="${1:?usage: make DIR}" writer="${2:-$TREE/src/rastova/io/metafile/tests/data/make-drawings.py}"
  command -v inkscape >/dev/null || die "inkscape is missing: run scripts/install-deps.sh --metafile-corpus"
  command -v soffice >/dev/null || die "soffice is missing: run scripts/install-deps.sh --metafile-corpus"
  mkdir -p "$dir/svg" "$dir/inkscape" "$dir/libreoffice" "$dir/profile"
  dir="$(cd "$dir" && pwd)"
  python3 "$writer" "$dir/svg"
  local s
  for s in "$dir"/svg/*.svg; do
    inkscape "$s" --export-type=emf,wmf >/dev/null 2>&1 || true
  done
  mv "$dir"/svg/*.emf "$dir"/svg/*.wmf "$dir/inkscape/" 2>/dev/null || true
  soffice -env:UserInstallation="file://$dir/profile" --headless --convert-to emf --outdir "$dir/libreoffice" \
    "$dir"/svg/*.svg >/dev/null 2>&1 || true
  ls "$dir/inkscape" "$dir/libreoffice"
}

# The fastest of RUNS runs of a command, in seconds.
best() {
  local b="" s e t
  for _ in $(seq "$RUNS"); do
    s=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    e=$EPOCHREALTIME
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    b=$(awk -v t="$t" -v b="$b" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$b"
}

cmd_speed() {
  local build="${1:?usage: speed BUILD DIR}" dir="${2:?usage: speed BUILD DIR}"
  local tool="$build/bench/metafile_corpus_load" tmp
  [ -x "$tool" ] || die "no loader at $tool (build the target metafile_corpus_load)"
  tmp="$(mktemp -d)"
  printf '%-44s %-5s %11s %8s %8s %9s %6s\n' file way size outcome ours_s inkscape_s ratio
  local f way line outcome size w h ours theirs
  for f in "$dir"/inkscape/* "$dir"/libreoffice/*; do
    for way in own at; do
      if [ "$way" = own ]; then
        line="$("$tool" "$f" --only own 2>/dev/null | awk -F'\t' '$1 == "own"')"
        ours=$(best "$tool" "$f" --only own)
      else
        line="$("$tool" "$f" --only twice --height 8000 2>/dev/null | awk -F'\t' '$1 == "at"')"
        ours=$(best "$tool" "$f" --only twice --height 8000)
      fi
      outcome="$(cut -f2 <<<"$line")"
      size="$(cut -f3 <<<"$line")"
      if [ "$outcome" != ok ]; then
        printf '%-44s %-5s %11s %8s\n' "${f#"$dir/"}" "$way" - "${outcome:-failed}"
        continue
      fi
      w="${size%x*}"; h="${size#*x}"
      theirs=$(best inkscape "$f" --export-type=png --export-filename="$tmp/theirs.png" \
        --export-width="$w" --export-height="$h")
      printf '%-44s %-5s %11s %8s %8.2f %9.2f %6.2f\n' "${f#"$dir/"}" "$way" "$size" ok "$ours" "$theirs" \
        "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
    done
  done
  rm -rf "$tmp"
}

case "${1:-}" in
  make) shift; cmd_make "$@" ;;
  text) shift; cmd_make "${1:?usage: text DIR}" "$TREE/scripts/metafile-text-pages.py" ;;
  speed) shift; cmd_speed "$@" ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
esac
