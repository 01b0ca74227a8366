#!/bin/bash
# How many deleted files a deep scan brings back byte-exact, beside PhotoRec
# on the same image, and how many files each writes that match nothing.
#
# Makes a 256 MiB FAT32 volume, writes ~60 picture, sound and archive files
# made by ImageMagick, sox and gzip plus a few files that stay, deletes the
# 60, then runs `brontalix-cli recover --deep --types all` and PhotoRec
# (whole space, every file type) on the image and compares SHA-256 sums.
#
# Usage: bench/compare-carving.sh [BRONTALIX_CLI] [WORKDIR]
set -euo pipefail

cli=${1:-build/release/src/cli/brontalix-cli}
work=${2:-$(mktemp -d /tmp/carving.XXXXXX)}
mkdir -p "$work/files" "$work/kept"
work=$(cd "$work" && pwd)
im=/usr/bin/convert-im6.q16
img="$work/fat32.img"

# Deleted files: varied sizes so that none is a copy of another.
n=0
for i in $(seq 1 10); do
  w=$((120 + i * 37)); h=$((90 + i * 23))
  $im -size ${w}x${h} plasma:fractal -seed $i "$work/files/photo$i.jpg"
  $im -size ${w}x${h} gradient:red-blue +noise Gaussian -seed $i "$work/files/pic$i.png"
  $im -size $((w / 2))x$((h / 2)) plasma: -colors 64 "$work/files/anim$i.gif"
  $im -size $((w / 3))x$((h / 3)) xc:gray +noise Random -type TrueColor "BMP3:$work/files/scan$i.bmp"
  $im -size $((w / 2))x$((h / 3)) plasma: -compress none "$work/files/page$i.tif"
  sox -n -r 22050 -c 1 "$work/files/tone$i.wav" synth 0.$i sine $((300 + i * 40))
  n=$((n + 6))
done
for i in 1 2 3; do
  head -c $((9000 * i)) /usr/share/common-licenses/GPL-3 | gzip -9 > "$work/files/text$i.gz" || true
  n=$((n + 1))
done
for i in 1 2 3; do
  $im -size 300x200 plasma: "$work/kept/live$i.jpg"
done

rm -f "$img"
truncate -s 256M "$img"
mkfs.fat -F 32 -n CARVE "$img" > /dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i "$img" "$work"/kept/* ::/
mmd -i "$img" ::/old
mcopy -i "$img" "$work"/files/* ::/old/
mdeltree -i "$img" ::/old

sha() { find "$1" -type f -exec sha256sum {} + 2>/dev/null | awk '{print $1}' | sort; }
sha "$work/files" | sort -u > "$work/deleted.sha"
sha "$work/kept" | sort -u > "$work/kept.sha"
cat "$work/deleted.sha" "$work/kept.sha" | sort -u > "$work/known.sha"

count() {  # count OUTDIR NAME SECONDS
  local out=$1 name=$2 secs=$3
  sha "$out" > "$work/$name.sha"
  local exact total noise
  exact=$(sort -u "$work/$name.sha" | comm -12 - "$work/deleted.sha" | wc -l)
  total=$(wc -l < "$work/$name.sha")
  noise=$(grep -c -v -x -F -f "$work/known.sha" "$work/$name.sha" || true)
  printf '%-10s %3d of %d deleted files byte-exact; %4d files written, %4d match nothing; %ss\n' \
    "$name" "$exact" "$(wc -l < "$work/deleted.sha")" "$total" "$noise" "$secs"
}

rm -rf "$work/ours"
start=$(date +%s.%N)
"$cli" recover 1 --image "$img" --deep --types all --to "$work/ours" > "$work/ours.log" 2>&1 || true
end=$(date +%s.%N)
count "$work/ours" ours "$(echo "$end - $start" | bc)"

# The signature scanner alone: what carving finds without the file system.
rm -rf "$work/carved"
start=$(date +%s.%N)
"$cli" recover 1 --image "$img" --deep --signature-only --types all --to "$work/carved" > "$work/carved.log" 2>&1 || true
end=$(date +%s.%N)
count "$work/carved" carved "$(echo "$end - $start" | bc)"

if command -v photorec > /dev/null; then
  rm -rf "$work/photorec"
  mkdir -p "$work/photorec"
  start=$(date +%s.%N)
  # PhotoRec writes its own log into the current folder.
  (cd "$work" && photorec /log /d "$work/photorec/out" /cmd "$img" \
    partition_none,options,paranoid,fileopt,everything,enable,wholespace,search > "$work/photorec.out" 2>&1) || true
  end=$(date +%s.%N)
  count "$work/photorec" photorec "$(echo "$end - $start" | bc)"
else
  echo "photorec not installed (Debian package testdisk)"
fi
echo "work folder: $work"
