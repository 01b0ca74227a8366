#!/usr/bin/env bash
# Runs brontalix-cli.exe (the Windows build) under Wine beside the Linux
# build on the same disk images and compares what they say: the JSON of
# `list --image` and of `scan` for every volume, the bytes and names of
# every file `recover` saves, and the exit code of every command.
#
#   cross-check-windows.sh LINUX_CLI WINDOWS_CLI [IMAGE...]
#
# Without images: the demo disk (made here with make-demo-disk.sh) and, when
# BRONTALIX_TESTDATA is set, the real Windows images of that folder named
# below; a missing one is a failure. The demo disk's volumes are also
# deep-scanned and what the deep scan finds is saved, signature files
# included.
#
# Two builds that both say nothing would agree, so agreement alone proves
# little: every command must succeed on both sides, and the volumes listed,
# the files saved and the hashes compared must reach what the images are
# known to hold (an image named on the command line must give at least one
# volume). Exit 0 when all of that holds, 1 otherwise.
#
# Windows writes "\r\n" where Linux writes "\n" on the console; line ends
# are made equal before the comparison, nothing else.
set -euo pipefail
linux_cli=${1:?usage: cross-check-windows.sh LINUX_CLI WINDOWS_CLI [IMAGE...]}
windows_cli=${2:?usage: cross-check-windows.sh LINUX_CLI WINDOWS_CLI [IMAGE...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../cmake/wine-run
# The Wine prefix of the build the program belongs to.
BRONTALIX_WINE_BUILD=$(cd "$(dirname "$windows_cli")/../.." && pwd)
export BRONTALIX_WINE_BUILD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Each image with what it is known to hold: its volumes, and the files with
# data left that `recover` must save from them all ("" when not known).
images=()
want_volumes=()
want_files=()
add_image() {  # path volumes files
  images+=("$1")
  want_volumes+=("$2")
  want_files+=("$3")
}

deep_image=
if [ $# -gt 0 ]; then
  for img in "$@"; do
    [ -f "$img" ] || fail "no image $img"
    add_image "$img" 1 ""
  done
else
  "$here/fixtures/make-demo-disk.sh" "$work/demo" >/dev/null 2>&1
  deep_image=$work/demo/sample-disk.img
  # deleted.txt names the volume and path of every file the script deleted
  # after writing it; none of them is overwritten afterwards.
  add_image "$deep_image" "$(cut -f1 "$work/demo/deleted.txt" | sort -u | wc -l)" "$(wc -l <"$work/demo/deleted.txt")"
  if [ -z "${BRONTALIX_TESTDATA:-}" ]; then
    echo "BRONTALIX_TESTDATA is not set: the real images are left out, only the demo disk is compared"
  else
    # Real NTFS, FAT and exFAT volumes written by Windows and other tools,
    # and a partitioned disk; the packed ones are unpacked first. Beside
    # each: its volumes (as mmls finds them; one where there is no table)
    # and its deleted files that still have data, as the images' answer
    # keys and fls give them (testfs1's deleted records have lost their
    # names and folders, so fls lists them as orphans with no data to save).
    while read -r f volumes files; do
      src=$BRONTALIX_TESTDATA/$f
      if [ ! -f "$src" ]; then
        fail "$src is missing"
        continue
      fi
      name=$(basename "$f")
      mkdir -p "$work/real/$name.d"
      case $name in
        *.gz) gzip -dc "$src" >"$work/real/$name.d/${name%.gz}" && img=$work/real/$name.d/${name%.gz} ;;
        *.zip)
          # The image is the largest file of the archive (beside its notes).
          unzip -q -o "$src" -d "$work/real/$name.d"
          img=$(find "$work/real/$name.d" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
          ;;
        *) img=$src ;;
      esac
      add_image "$img" "$volumes" "$files"
    done <<'EOF'
ColinFinck_ntfs/testfs1 1 0
sleuthkit_sleuthkit_test_data/7-undel-ntfs.zip 1 8
sleuthkit_sleuthkit_test_data/2-kwsrch-fat.zip 1 1
sleuthkit_sleuthkit_test_data/1-extend-part.zip 6 0
sleuthkit_sleuthkit_test_data/6-undel-fat.zip 1 6
msuhanov_ntfs-samples/ntfs-si-vs-fn.raw.gz 1 0
msuhanov_dfir_ntfs/exfat_win.raw.gz 1 3
msuhanov_dfir_ntfs/fat12.raw.gz 1 0
Gregwar_fatcat/deleted.img.gz 1 1
EOF
  fi
fi

# run SIDE NAME ARGS...: runs that side's program, its output into
# $out/NAME.SIDE and its exit code into $out/NAME.SIDE.rc.
run() {
  local side=$1 name=$2
  shift 2
  local rc=0
  if [ "$side" = linux ]; then
    "$linux_cli" "$@" >"$out/$name.linux" 2>"$out/$name.linux.err" || rc=$?
  else
    "$wine_run" "$windows_cli" "$@" >"$out/$name.windows" 2>"$out/$name.windows.err" || rc=$?
  fi
  echo "$rc" >"$out/$name.$side.rc"
}

# codes NAME WHAT: both sides' runs of NAME must have succeeded.
checks=0
codes() {
  local l w
  l=$(cat "$out/$1.linux.rc") w=$(cat "$out/$1.windows.rc")
  checks=$((checks + 1))
  if [ "$l" != "$w" ]; then
    fail "$2: exit code $l on Linux, $w on Windows"
    sed 's/^/  windows: /' "$out/$1.windows.err" | head -5
  elif [ "$l" != 0 ]; then
    fail "$2: exit code $l on both"
    sed 's/^/  linux: /' "$out/$1.linux.err" | head -5
  fi
}

# both NAME ARGS...: runs both sides with the same arguments.
both() {
  local name=$1
  shift
  run linux "$name" "$@"
  run windows "$name" "$@"
  codes "$name" "$*"
}

# same WHAT LINUX WINDOWS: the two outputs, line ends made equal, must match.
same() {
  checks=$((checks + 1))
  sed 's/\r$//' <"$3" >"$3.lf"
  if ! cmp -s "$2" "$3.lf"; then
    fail "different: $1"
    diff "$2" "$3.lf" | head -20 || true
  fi
}

# Names and hashes of every file saved into FOLDER.linux and FOLDER.windows
# (the log files aside: their texts hold times and paths), as FOLDER.SIDE.sums.
sums() {
  for side in linux windows; do
    if [ -d "$1.$side" ]; then
      (cd "$1.$side" && find . -type f ! -name '*.log' -print0 | sort -z | xargs -0 -r sha256sum) >"$1.$side.sums"
    else
      : >"$1.$side.sums"
    fi
  done
}

total_volumes=0
total_hashes=0
n=0
for i in "${!images[@]}"; do
  img=${images[$i]}
  [ -f "$img" ] || continue
  n=$((n + 1))
  out=$work/out/$n
  mkdir -p "$out"
  echo "== $img"
  both list list --images-only --image "$img" --json
  same "list $img" "$out/list.linux" "$out/list.windows"
  # A list that is not JSON counts no volume, and so fails below.
  volumes=$(python3 -c 'import json,sys
try:
    print(len(json.load(open(sys.argv[1]))["volumes"]))
except Exception:
    print(0)' "$out/list.linux")
  if [ "$volumes" -lt "${want_volumes[$i]}" ]; then
    fail "$img: $volumes volumes listed, the image holds ${want_volumes[$i]}"
  fi
  total_volumes=$((total_volumes + volumes))
  saved=0
  for v in $(seq 1 "$volumes"); do
    both "scan$v" scan "$img:$v" --json
    same "scan $img:$v" "$out/scan$v.linux" "$out/scan$v.windows"
    run linux "recover$v" recover "$img:$v" --to "$out/rec$v.linux"
    run windows "recover$v" recover "$img:$v" --to "$out/rec$v.windows"
    codes "recover$v" "recover $img:$v"
    sums "$out/rec$v"
    hashes=$(wc -l <"$out/rec$v.linux.sums")
    saved=$((saved + hashes))
    total_hashes=$((total_hashes + hashes))
    echo "  volume $v: $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["files"]))' "$out/scan$v.linux" 2>/dev/null || echo no) entries scanned, $hashes files recovered"
    same "recover $img:$v ($hashes files)" "$out/rec$v.linux.sums" "$out/rec$v.windows.sums"
    if [ "$img" = "$deep_image" ]; then
      both "deep$v" deep-scan "$img:$v" --types all --json
      same "deep-scan $img:$v" "$out/deep$v.linux" "$out/deep$v.windows"
      run linux "deepsave$v" recover "$img:$v" --deep --types all --to "$out/deeprec$v.linux"
      run windows "deepsave$v" recover "$img:$v" --deep --types all --to "$out/deeprec$v.windows"
      codes "deepsave$v" "recover --deep $img:$v"
      sums "$out/deeprec$v"
      hashes=$(wc -l <"$out/deeprec$v.linux.sums")
      total_hashes=$((total_hashes + hashes))
      echo "  volume $v, deep scan: $hashes files recovered"
      # Every volume of the demo disk has deleted files whose data a deep
      # scan finds again.
      [ "$hashes" -gt 0 ] || fail "recover --deep $img:$v saved nothing"
      same "recover --deep $img:$v ($hashes files)" "$out/deeprec$v.linux.sums" "$out/deeprec$v.windows.sums"
    fi
  done
  if [ -n "${want_files[$i]}" ] && [ "$saved" -lt "${want_files[$i]}" ]; then
    fail "$img: $saved files recovered, the image holds ${want_files[$i]} deleted files with data"
  fi
done
echo "$n images, $total_volumes volumes, $total_hashes saved files hashed on both sides; $checks comparisons, $failures failures"
[ "$failures" -eq 0 ]
