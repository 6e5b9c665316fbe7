#!/usr/bin/env bash
# Makes a corpus of real EMF and WMF files with two independent drawing programs, draws every file
# with an older build of the metafile player (the reference pictures), and checks a build against
# it: each file must load at its own size (TRastovaIO::LoadFromFile) and at twice it
# (ImportMetafile), with the reference picture. CI does not run it: it needs the drawing programs
# (scripts/install-deps.sh --metafile-corpus) and takes a while.
#
#   metafile-corpus.sh make                      writes the drawings and exports them
#   metafile-corpus.sh reference                 builds the reference tree and draws every file
#                                                not drawn yet
#   metafile-corpus.sh check BUILD_DIR [LABEL]   checks the build in BUILD_DIR (default label: its
#                                                folder's name) and prints the counts
#   metafile-corpus.sh compare LABEL...          the counts of earlier checks, one after another
#   metafile-corpus.sh speed BUILD_DIR FILE...   whole-process time against Inkscape's, as ratios
#   metafile-corpus.sh all BUILD_DIR             make, reference and check in turn
#
# Environment:
#   CORPUS        where the corpus lives (default /work/corpus); files/ holds the metafiles by
#                 writer and source, reference/ the pictures, results/ one table per check
#   REF_COMMIT    the build whose pictures are the reference (default 14bc987)
#   REF_TREE      its detached worktree (default /work/wt/ref<REF_COMMIT>), made when missing
#   JOBS          files loaded at once (default 3)
#   TOLERANCE     largest channel difference that still counts as the same (default 2)
#   MAX_DIFFER    share of pixels past the tolerance that still counts as the same picture
#                 (default 0: the same picture is the same; the few files that deliberate later
#                 changes of the player draw otherwise are listed in KNOWN_CHANGES below)
#   FILE_TIMEOUT  seconds one file may take in one build before it counts as hung (default 300)
#   ONLY          a regular expression: only files whose path under files/ matches it
#   REDO          1: reference draws every file again, not only those it has not drawn yet
#   RESUME        1: check loads only the files its table does not have yet (a check that was
#                 stopped, or one of a corpus that grew)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TREE="$(cd "$HERE/.." && pwd)"
CORPUS="${CORPUS:-/work/corpus}"
REF_COMMIT="${REF_COMMIT:-14bc987}"
REF_TREE="${REF_TREE:-/work/wt/ref${REF_COMMIT}}"
JOBS="${JOBS:-3}"
TOLERANCE="${TOLERANCE:-2}"
MAX_DIFFER="${MAX_DIFFER:-0}"
FILE_TIMEOUT="${FILE_TIMEOUT:-300}"
ONLY="${ONLY:-.}"
export QT_QPA_PLATFORM=offscreen

die() { echo "metafile-corpus: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || die "$1 is missing: run scripts/install-deps.sh --metafile-corpus"; }

# ---------------------------------------------------------------------------------------------
# make

# Installed SVGs worth drawing: the drawing program's examples, about and welcome screens,
# branding, symbols, markers, paints and templates (the dozens of empty localised default pages
# once), its extensions' pictures, and a fixed sample of each icon theme (every Nth file in name
# order, so two runs take the same files).
installed_svgs() {
  local ink=/usr/share/inkscape
  {
    find "$ink/examples" "$ink/branding" "$ink/symbols" "$ink/markers" "$ink/paint" \
      "$ink/ui/resources" -type f \( -name '*.svg' -o -name '*.svgz' \) 2>/dev/null
    # The welcome screen in a few of its languages (they differ in their text only), and every
    # third picture of the extensions (dozens are one letter each of a font).
    find "$ink/screens" -type f \( -name 'about.svg' -o -name 'start-welcome-text.svg' \
      -o -name 'start-welcome-text.de.svg' -o -name 'start-welcome-text.ja.svg' \
      -o -name 'start-welcome-text.ru.svg' -o -name 'start-welcome-text.zh_CN.svg' \) 2>/dev/null
    find "$ink/extensions" -type f \( -name '*.svg' -o -name '*.svgz' \) 2>/dev/null | LC_ALL=C sort |
      awk 'NR % 3 == 1'
    find "$ink/templates" -type f -name '*.svg' ! -name 'default.*' 2>/dev/null
    echo "$ink/templates/default.svg"
    local theme step
    for theme in "$ink/icons/hicolor:10" "$ink/icons/multicolor:8" "$ink/icons/Tango:6" \
                 "/usr/share/icons/Adwaita:12" "/usr/share/icons/hicolor:1"; do
      step="${theme##*:}"
      find "${theme%:*}" -type f \( -name '*.svg' -o -name '*.svgz' \) 2>/dev/null | LC_ALL=C sort |
        awk -v n="$step" 'NR % n == 1 || n == 1'
    done
  } | LC_ALL=C sort -u
}

# A short, unique name for an installed SVG: its path under the share folders, '/' made '_'.
svg_group_and_name() {
  local p="$1" rel group
  case "$p" in
    /usr/share/inkscape/icons/*) rel="${p#/usr/share/inkscape/icons/}"; group="icons-inkscape" ;;
    /usr/share/icons/*) rel="${p#/usr/share/icons/}"; group="icons-system" ;;
    /usr/share/inkscape/*) rel="${p#/usr/share/inkscape/}"; group="${rel%%/*}"; rel="${rel#*/}" ;;
    *) rel="$(basename "$p")"; group="other" ;;
  esac
  rel="${rel%.svgz}"; rel="${rel%.svg}"
  echo "$group ${rel//\//_}"
}

# Exports every SVG of a staging folder as EMF and WMF, many to one start of the program; files
# a batch lost (the program stopping on one of them) are tried alone.
inkscape_export() {
  local stage="$1" batch=()
  local svgs=()
  mapfile -t svgs < <(find "$stage" -maxdepth 1 \( -name '*.svg' -o -name '*.svgz' \) | LC_ALL=C sort)
  local i
  for ((i = 0; i < ${#svgs[@]}; i += 40)); do
    batch=("${svgs[@]:i:40}")
    inkscape --export-type=emf,wmf "${batch[@]}" >>"$stage/inkscape.log" 2>&1 || true
  done
  local s base
  for s in "${svgs[@]}"; do
    base="${s%.svgz}"; base="${base%.svg}"
    if [ ! -s "$base.emf" ] || [ ! -s "$base.wmf" ]; then
      timeout 300 inkscape --export-type=emf,wmf "$s" >>"$stage/inkscape.log" 2>&1 || true
    fi
  done
}

# Converts every document of a folder to EMF and WMF with the office suite, in a profile of its
# own, so that two conversions (or a desktop session of the suite) can run side by side.
office_export() {
  local src="$1" out="$2" profile="$CORPUS/work/office-profile-${2##*/}"
  mkdir -p "$out" "$profile"
  local docs=()
  mapfile -t docs < <(find "$src" -maxdepth 1 -type f | LC_ALL=C sort)
  [ ${#docs[@]} -gt 0 ] || return 0
  local fmt i
  for fmt in emf wmf; do
    for ((i = 0; i < ${#docs[@]}; i += 20)); do
      timeout 1800 soffice -env:UserInstallation="file://$profile" --headless --convert-to "$fmt" \
        --outdir "$out" "${docs[@]:i:20}" >>"$out/office.log" 2>&1 || true
    done
  done
}

cmd_make() {
  need inkscape
  need soffice
  local work="$CORPUS/work" files="$CORPUS/files"
  rm -rf "$work"
  mkdir -p "$work/own-svg" "$work/own-odf" "$work/stage-installed" "$work/stage-own" "$files"
  python3 "$HERE/metafile-corpus-drawings.py" "$work/own-svg" "$work/own-odf"

  # Installed SVGs, staged under their unique names (the group kept in a list).
  local p group name ext
  : >"$work/installed.txt"
  while read -r p; do
    read -r group name < <(svg_group_and_name "$p")
    ext=svg; [[ "$p" == *.svgz ]] && ext=svgz
    ln -sf "$p" "$work/stage-installed/$group--$name.$ext"
  done < <(installed_svgs)
  cp "$work/own-svg"/*.svg "$work/stage-own/"

  echo "metafile-corpus: exporting $(ls "$work/stage-installed" | wc -l) installed and" \
    "$(ls "$work/stage-own" | wc -l) own SVGs with inkscape"
  inkscape_export "$work/stage-installed"
  inkscape_export "$work/stage-own"
  local f g n
  for f in "$work/stage-installed"/*.emf "$work/stage-installed"/*.wmf; do
    [ -s "$f" ] || continue
    g="${f##*/}"; n="${g#*--}"; g="${g%%--*}"
    mkdir -p "$files/inkscape/$g"
    mv "$f" "$files/inkscape/$g/$n"
  done
  mkdir -p "$files/inkscape/own"
  for f in "$work/stage-own"/*.emf "$work/stage-own"/*.wmf; do
    [ -s "$f" ] && mv "$f" "$files/inkscape/own/"
  done

  echo "metafile-corpus: converting $(ls "$work/own-odf" | wc -l) pages and $(ls "$work/own-svg" | wc -l)" \
    "own SVGs with soffice"
  office_export "$work/own-odf" "$files/libreoffice/pages" &
  office_export "$work/own-svg" "$files/libreoffice/own-svg" &
  wait
  rm -f "$files/libreoffice"/*/office.log
  find "$files" -type f -size 0 -delete
  counts files
}

# ---------------------------------------------------------------------------------------------
# loading

corpus_files() {
  (cd "$CORPUS/files" && find . -type f \( -name '*.emf' -o -name '*.wmf' \) | sed 's|^\./||' |
    LC_ALL=C sort | grep -E -- "$ONLY" || true)
}

# One file through one build: a line per way, the file's path first. A run that crashed or hung
# gets its own outcome for each way it did not finish.
load_one() {
  local tool="$1" mode="$2" rel="$3" out
  local pic="$CORPUS/reference/${rel%.*}-${rel##*.}"
  local args=()
  if [ "$mode" = reference ]; then
    mkdir -p "$(dirname "$pic")"
    args=(--own-out "$pic.own.png" --twice-out "$pic.twice.png")
  else
    args=(--own-ref "$pic.own.png" --twice-ref "$pic.twice.png" --tolerance "$TOLERANCE")
  fi
  local rc=0
  out="$(timeout --signal=KILL "$FILE_TIMEOUT" "$tool" "$CORPUS/files/$rel" "${args[@]}" 2>/dev/null)" || rc=$?
  local way
  for way in own twice; do
    if ! grep -q "^$way	" <<<"$out"; then
      if [ $rc -eq 137 ]; then out+=$'\n'"$way	hung	0x0	$FILE_TIMEOUT"
      else out+=$'\n'"$way	crashed($rc)	0x0	0"; fi
    fi
  done
  local peak
  peak="$(awk -F'\t' '$1 == "peak_kb" { print $2 }' <<<"$out")"
  awk -F'\t' -v f="$rel" -v peak="${peak:-0}" 'BEGIN { OFS = "\t" }
    $1 == "own" || $1 == "twice" { print f, $0 (NF < 5 ? "\t-" : ""), "peak_kb=" peak }' <<<"$out"
}
export -f load_one

# Files with both ways in the reference table or in the rows of a reference run still going.
referenced_files() {
  cat "$CORPUS/results/reference.tsv" "$CORPUS/results/reference.tsv.new" 2>/dev/null |
    awk -F'\t' '!seen[$1 "\t" $2]++ { n[$1]++ } END { for (f in n) if (n[f] == 2) print f }'
}

run_all() {
  local tool="$1" mode="$2" table="$3"
  [ -x "$tool" ] || die "no loader at $tool (build the target metafile_corpus_load)"
  mkdir -p "$(dirname "$table")"
  export CORPUS TOLERANCE FILE_TIMEOUT
  local list="$table.files" fresh="$table.new"
  if [ "$mode" = reference ]; then
    corpus_files
  else
    # Only files the reference has drawn (or refused), also those of a reference run still going:
    # a corpus still growing checks what it has.
    corpus_files | grep -Fx -f <(referenced_files) || true
  fi | {
    # A reference draws only files it has not drawn yet (REDO=1: all); a check with RESUME=1
    # loads only files its table lacks.
    if [ -f "$table" ] && { [ "$mode" = reference ] && [ "${REDO:-0}" != 1 ] || [ "${RESUME:-0}" = 1 ]; }; then
      grep -Fxv -f <(cut -f1 "$table" | uniq) || true
    else
      cat
    fi
  } | awk '{ print (/^inkscape\/(icons|extensions)/ ? 1 : 0) "\t" $0 }' | LC_ALL=C sort | cut -f2 >"$list"
  xargs -d '\n' -P "$JOBS" -I{} bash -c 'load_one "$@"' _ "$tool" "$mode" {} <"$list" >"$fresh"
  # A partial run (ONLY) keeps the rows of the files it did not load.
  if [ -f "$table" ]; then
    awk -F'\t' 'NR == FNR { skip[$0] = 1; next } !($1 in skip)' "$list" "$table" >>"$fresh"
  fi
  LC_ALL=C sort "$fresh" >"$table"
  rm -f "$list" "$fresh"
}

cmd_reference() {
  if [ ! -d "$REF_TREE" ]; then
    git -C "$TREE" worktree add --detach "$REF_TREE" "$REF_COMMIT"
  fi
  # The loader's source is the same in both trees; the older tree's benchmark folder picks it up.
  rm -rf "$REF_TREE/bench/metafile_corpus"
  cp -rp "$TREE/bench/metafile_corpus" "$REF_TREE/bench/"
  (cd "$REF_TREE" && export CCACHE_BASEDIR="$REF_TREE" CCACHE_NOHASHDIR=1 &&
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build -j "$JOBS" --target metafile_corpus_load)
  run_all "$REF_TREE/build/bench/metafile_corpus_load" reference "$CORPUS/results/reference.tsv"
  counts results reference
}

cmd_check() {
  local build="${1:?usage: check BUILD_DIR [LABEL]}"
  build="$(cd "$build" && pwd)"
  local label="${2:-$(basename "$(dirname "$build")")-$(basename "$build")}"
  [ -f "$CORPUS/results/reference.tsv" ] || die "no reference yet: run $0 reference"
  run_all "$build/bench/metafile_corpus_load" check "$CORPUS/results/$label.tsv"
  counts results "$label"
}

# Counts by writer and source; with results, the outcomes of a check against the reference.
counts() {
  python3 - "$CORPUS" "$MAX_DIFFER" "$@" <<'EOF'
import collections, os, sys
corpus, max_differ, what = sys.argv[1], float(sys.argv[2]), sys.argv[3]
labels = sys.argv[4:]

def group(rel):
    parts = rel.split("/")
    return f"{parts[0]}/{parts[1]}" if len(parts) > 2 else parts[0]

def kind(rel):
    return rel.rsplit(".", 1)[-1].upper()

if what == "files":
    n = collections.Counter()
    for root, _, names in os.walk(os.path.join(corpus, "files")):
        for name in names:
            if name.endswith((".emf", ".wmf")):
                rel = os.path.relpath(os.path.join(root, name), os.path.join(corpus, "files"))
                n[(group(rel), kind(rel))] += 1
    groups = sorted({g for g, _ in n})
    print(f"{'writer/source':32} {'EMF':>5} {'WMF':>5}")
    for g in groups:
        print(f"{g:32} {n[(g, 'EMF')]:5} {n[(g, 'WMF')]:5}")
    print(f"{'total':32} {sum(v for (g, k), v in n.items() if k == 'EMF'):5} "
          f"{sum(v for (g, k), v in n.items() if k == 'WMF'):5}")
    sys.exit(0)

def read(label, exact=False):
    rows = {}
    with open(os.path.join(corpus, "results", label if exact else label + ".tsv")) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if len(p) < 5:
                continue
            rel, way, outcome, size, secs = p[:5]
            differ = p[5] if len(p) > 5 else "-"
            rows[(rel, way)] = (outcome, size, float(secs), differ)
    return rows

# Pictures that deliberate changes of the player since the reference draw otherwise: a path
# pattern, the way, the share of pixels that may differ, and why. A file that differs more, or
# one not listed, "differs".
KNOWN_CHANGES = [
    # Scaled pictures (the office suite writes translucent objects as pictures into its slides): a
    # destination pixel's place in the source is now floored only once it is inside the source,
    # which moves some edge pixels of a stretched picture by one source pixel.
    (r"^libreoffice/own-svg/own-slide-(200-1024x768\.(emf|wmf)|200-1600x900\.emf|200-angle120\.(emf|wmf)"
     r"|400-1920x1080\.(emf|wmf)|60-800x600\.(emf|wmf))$", "twice", 0.0015,
     "edges of stretched pictures sampled one source pixel apart"),
]

def known(rel, way, count, w, h):
    import re
    return any(re.search(p, rel) and way == kw and count <= share * w * h
               for p, kw, share, _ in KNOWN_CHANGES)

def verdict(outcome, size, differ, ref, rel="", way=""):
    """ok, ok-known (a listed deliberate change), as-ref (refused as the reference refuses it),
    refused, crashed, hung, or differs (drawn but not the reference picture)."""
    if outcome != "ok":
        # A file the reference refuses too (the empty pages of some WMFs) is refused as it should be.
        return "as-ref" if ref is not None and ref[0] == outcome else outcome.split("(")[0]
    if ref is None or differ == "-":
        return "ok"
    if ref[0] != "ok":
        return "ok-newly"
    try:
        count = int(differ.split()[0].split("=")[1])
    except (ValueError, IndexError):
        return "differs"
    w, h = (int(v) for v in size.split("x"))
    if count <= max_differ * w * h:
        return "ok"
    return "ok-known" if known(rel, way, count, w, h) else "differs"

# The reference table, and the rows of a reference run still going.
ref = {}
for name in ("reference.tsv.new", "reference.tsv"):
    if os.path.exists(os.path.join(corpus, "results", name)):
        ref.update(read(name, exact=True))
for label in labels:
    rows = read(label)

    def judge(rel, way):
        outcome, size, _, differ = rows[(rel, way)]
        return verdict(outcome, size, differ, None if label == "reference" else ref.get((rel, way)), rel, way)
    tally = collections.Counter()
    problems = []
    for (rel, way), (outcome, size, secs, differ) in sorted(rows.items()):
        v = judge(rel, way)
        tally[(group(rel), kind(rel), way, v)] += 1
        if v not in ("ok", "as-ref"):
            problems.append(f"  {v:9} {way:5} {rel}  ({differ}, {secs:.2f} s)")
    verdicts = sorted({k[3] for k in tally})
    files = {rel for rel, _ in rows}
    bad = {rel for rel, way in rows if judge(rel, way) not in ("ok", "ok-known", "ok-newly", "as-ref")}
    print(f"== {label}: {len(files)} files, {len(bad)} of them not ok one way or both")
    print(f"{'writer/source':28} {'kind':4} {'way':5} " + " ".join(f"{v:>9}" for v in verdicts))
    for g, k, way in sorted({k[:3] for k in tally}):
        print(f"{g:28} {k:4} {way:5} " + " ".join(f"{tally[(g, k, way, v)]:9}" for v in verdicts))
    print(f"{'total':39} " + " ".join(f"{sum(c for kk, c in tally.items() if kk[3] == v):9}" for v in verdicts))
    if problems:
        print(f"-- not ok in {label}:")
        print("\n".join(problems))
EOF
}

cmd_compare() {
  counts results "$@"
}

# Whole-process time of the loader drawing a file at its own size into a PNG, against Inkscape
# importing the same file and exporting a PNG of the same size; the best of three runs each.
cmd_speed() {
  local build="${1:?usage: speed BUILD_DIR FILE...}"
  shift
  need inkscape
  local tool="$build/bench/metafile_corpus_load" tmp
  tmp="$(mktemp -d)"
  best() {
    local b="" s e
    for _ in 1 2 3; do
      s=$EPOCHREALTIME; "$@" >/dev/null 2>&1 || true; e=$EPOCHREALTIME
      b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    done
    echo "$b"
  }
  printf '%-48s %11s %9s %9s %7s\n' file size loader_s inkscape_s ratio
  local f size w h ours theirs
  for f in "$@"; do
    size="$("$tool" "$f" --only own 2>/dev/null | awk -F'\t' '$2 == "ok" { print $3 }')"
    if [ -z "$size" ]; then
      printf '%-48s %11s\n' "${f#"$CORPUS/files/"}" refused
      continue
    fi
    w="${size%x*}"; h="${size#*x}"
    ours=$(best "$tool" "$f" --only own --own-out "$tmp/ours.png")
    theirs=$(best inkscape "$f" --export-type=png --export-filename="$tmp/theirs.png" \
      --export-width="$w" --export-height="$h")
    printf '%-48s %11s %9.2f %9.2f %7.2f\n' "${f#"$CORPUS/files/"}" "$size" "$ours" "$theirs" \
      "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')"
  done
  rm -rf "$tmp"
}

case "${1:-}" in
  make) cmd_make ;;
  reference) cmd_reference ;;
  check) shift; cmd_check "$@" ;;
  compare) shift; cmd_compare "$@" ;;
  speed) shift; cmd_speed "$@" ;;
  all) shift; cmd_make; cmd_reference; cmd_check "$@" ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
esac
