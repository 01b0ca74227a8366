#!/bin/sh
# Makes the real files bench_deep_scan lays into its image: pictures of
# several sizes in every format ImageMagick writes that the signature
# scanner knows (JPEG, PNG, GIF, BMP, TIFF) and WAV sound from sox.
# Usage: make-deep-scan-samples.sh OUTDIR [COUNT]
# Also a fresh FAT32 and NTFS volume of 64 MiB each (mkfs.fat, mkntfs).
# ImageMagick's own binary is used: a `convert` earlier on the PATH may be
# something else.
set -eu
out=$1
count=${2:-6}
im=
for c in convert-im6.q16 magick convert-im6 /usr/bin/convert; do
  if command -v "$c" >/dev/null 2>&1; then im=$c; break; fi
done
if [ -z "$im" ]; then echo "ImageMagick is missing (Debian package imagemagick)" >&2; exit 1; fi
command -v sox >/dev/null 2>&1 || { echo "sox is missing (Debian package sox)" >&2; exit 1; }
mkdir -p "$out"
i=1
while [ "$i" -le "$count" ]; do
  w=$((160 * i)); h=$((120 * i))
  "$im" -seed "$i" -size "${w}x${h}" plasma:fractal -quality 85 "$out/p$i.jpg"
  "$im" -seed "$i" -size "${w}x${h}" plasma:fractal "$out/p$i.png"
  "$im" -seed "$i" -size "$((w / 2))x$((h / 2))" plasma:fractal "$out/p$i.gif"
  "$im" -seed "$i" -size "$((w / 2))x$((h / 2))" plasma:fractal "$out/p$i.bmp"
  "$im" -seed "$i" -size "$((w / 2))x$((h / 2))" plasma:fractal -compress none "$out/p$i.tif"
  sox -n -r 44100 -c 2 "$out/s$i.wav" synth "$i" sine $((220 * i)) >/dev/null 2>&1
  i=$((i + 1))
done
# Two freshly made volumes, so that the FAT and NTFS scanners find their
# structures too (mkfs only; nothing is mounted).
if command -v mkfs.fat >/dev/null 2>&1; then
  rm -f "$out/fat32.vol"
  mkfs.fat -C -F 32 -n BENCH "$out/fat32.vol" 65536 >/dev/null
fi
if command -v mkntfs >/dev/null 2>&1; then
  rm -f "$out/ntfs.vol"
  truncate -s 64M "$out/ntfs.vol"
  mkntfs -F -Q -q -L BENCH "$out/ntfs.vol" >/dev/null 2>&1
fi
