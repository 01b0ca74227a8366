#!/bin/bash
# For every type of the file-type catalogue: does a deep scan bring back its
# sample byte-exact from a raw image, and does PhotoRec on the same image in
# the same run?
#
# Every sample below (real files made by Debian tools, and the test files of
# other projects under BRONTALIX_TESTDATA) is written at a sector boundary of
# one image, each between sectors of pseudo-random data, with no file system.
# Then `brontalix-cli recover --deep --signature-only --types all` and PhotoRec
# (whole space, every file type) save what they find, and each sample's
# SHA-256 is looked for among the files each one wrote.
#
# Usage: bench/compare-carving-types.sh [BRONTALIX_CLI] [WORKDIR]
# Prints a table: code, extension, sample, ours, PhotoRec.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/release/src/cli/brontalix-cli}
work=${2:-$(mktemp -d /tmp/carving-types.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
testdata=${BRONTALIX_TESTDATA:-$root/../shared/testdata}
fx=$root/tests/fixtures/signature

# code extension sample (a path under the fixtures, or td: under the test data)
samples=$(cat <<'EOF'
1 3GP media/movie.3gp
5 ASF video/movie.wmv
5 ASF video/sound.wma
6 AU sound.au
7 AVI movie.avi
35 MID audio/three-tracks.mid
39 MOV media/movie.mov
40 MP3 audio/lame-cbr128.mp3
40 MP3 audio/ffmpeg-v24-id3v1.mp3
41 MP4 media/movie.mp4
57 SWF movie.swf
62 WAV sound.wav
73 FLV video/movie.flv
74 OGG media/sound.ogg
76 OGV -
75 OGM media/movie.ogv
77 MKV media/movie.mkv
78 WEBM media/movie.webm
79 EBML -
80 MLV -
81 AMR audio/amr.amr
84 FLP -
95 FLAC audio/flac-4096.flac
34 MAX -
4 AI documents/illustrator.pdf
8 BMP image-v3.bmp
10 CDR -
13 CMX -
21 DWG -
22 DXF documents/drawing.dxf
23 EMF drawing.emf
24 EPS picture.eps
26 FH11 -
27 GIF frames.gif
31 ICO icon.ico
32 JPG jfif.jpg
46 PNG gradient.png
49 PSD raw.psd
15 CRW td:exiftool_exiftool/CanonRaw.crw
69 CR2 td:exiftool_exiftool/CanonRaw.cr2
71 ARW sony.arw
72 SR2 sony-r1.sr2
70 DNG canon.dng
59 TIF strips-le.tif
83 DPX image-v2.dpx
92 HEIC media/picture.heic
93 AVIF media/picture.avif
94 CR3 td:exiftool_exiftool/CanonRaw.cr3
96 WEBP video/lossy.webp
96 WEBP video/animated.webp
20 DOC compound/word97.doc
11 CHM help.chm
30 HTM documents/page.html
30 HTM documents/page-utf16.html
42 MPP -
44 ONE -
45 PDF documents/document.pdf
45 PDF documents/two-revisions.pdf
47 PPT compound/powerpoint97.ppt
48 PUB -
55 RTF documents/pandoc.rtf
61 VSD -
66 XLS compound/excel97.xls
82 DJV picture.djvu
9 CAB archive.cab
28 GZ numbers.txt.gz
53 RAR td:libarchive_libarchive/test_read_format_rar.rar
58 TAR archive.tar
67 ZIP archive.zip
68 7Z archive.7z
89 XZ numbers.txt.xz
90 BZ2 lines.bz2
18 DBX -
51 PST td:rjohnsondev_java-libpst/dist-list.pst
2 ADP -
36 MDB compound/jet4.mdb
91 SQLITE records.sqlite
EOF
)

path_of() {
  case $1 in
    -) echo "" ;;
    td:*) echo "$testdata/${1#td:}" ;;
    *) echo "$fx/$1" ;;
  esac
}

# The image: 64 sectors of filler, then each sample followed by 16 to 80
# sectors of filler. The filler is a fixed pseudo-random stream. Where each
# sample went is written to placed.txt.sectors (sector, length, code, file).
img="$work/types.img"
list="$work/placed.txt"
: > "$list"
while read -r code ext sample; do
  p=$(path_of "$sample")
  if [ -n "$p" ] && [ -f "$p" ]; then echo "$code $ext $p" >> "$list"; fi
done <<< "$samples"
python3 - "$img" "$list" <<'PY'
import random, sys
img, listing = sys.argv[1], sys.argv[2]
rng = random.Random(20261214)
def filler(sectors):
    return rng.randbytes(512 * sectors)
with open(img, "wb") as out, open(listing) as lst, open(listing + ".sectors", "w") as where:
    out.write(filler(64))
    for line in lst:
        code, ext, path = line.split(None, 2)
        data = open(path.strip(), "rb").read()
        where.write(f"{out.tell() // 512} {len(data)} {code} {path.strip()}\n")
        # The rest of the last sector is zero, as a file system writes it.
        out.write(data + bytes((-len(data)) % 512))
        out.write(filler(rng.randint(16, 80)))
PY

sha_set() { find "$1" -type f -exec sha256sum {} + 2>/dev/null | awk '{print $1}' | sort -u; }

rm -rf "$work/ours"
start=$(date +%s.%N)
"$cli" recover 1 --image "$img" --deep --signature-only --types all --to "$work/ours" > "$work/ours.log" 2>&1 || true
ours_secs=$(echo "$(date +%s.%N) - $start" | bc)
sha_set "$work/ours" > "$work/ours.sha"

have_photorec=0
if command -v photorec > /dev/null; then
  have_photorec=1
  rm -rf "$work/photorec"
  mkdir -p "$work/photorec"
  start=$(date +%s.%N)
  (cd "$work" && photorec /log /d "$work/photorec/out" /cmd "$img" \
    partition_none,options,paranoid,fileopt,everything,enable,wholespace,search > "$work/photorec.out" 2>&1) || true
  pr_secs=$(echo "$(date +%s.%N) - $start" | bc)
  sha_set "$work/photorec" > "$work/photorec.sha"
fi

ours_total=0; pr_total=0; placed=0
printf '| code | type | sample | ours | PhotoRec |\n|---|---|---|---|---|\n'
while read -r code ext sample; do
  p=$(path_of "$sample")
  if [ -z "$p" ] || [ ! -f "$p" ]; then
    printf '| %s | %s | no real sample | - | - |\n' "$code" "$ext"
    continue
  fi
  placed=$((placed + 1))
  h=$(sha256sum "$p" | awk '{print $1}')
  o=no; r=no
  if grep -qx "$h" "$work/ours.sha"; then o=yes; ours_total=$((ours_total + 1)); fi
  if [ $have_photorec = 1 ]; then
    if grep -qx "$h" "$work/photorec.sha"; then r=yes; pr_total=$((pr_total + 1)); fi
  else
    r="not installed"
  fi
  printf '| %s | %s | %s (%s bytes) | %s | %s |\n' "$code" "$ext" "$sample" "$(stat -c %s "$p")" "$o" "$r"
done <<< "$samples"
echo
echo "byte-exact: ours $ours_total of $placed in ${ours_secs}s; PhotoRec $pr_total of $placed in ${pr_secs:-?}s"
echo "work folder: $work"
