#!/usr/bin/env bash
# Runs brontalix-cli.exe (the Windows build) under Wine beside the Linux
# build on the same disk images and compares what they say: the JSON of
# `list --image` and of `scan` for every volume, and the bytes and names of
# every file `recover` saves.
#
#   cross-check-windows.sh LINUX_CLI WINDOWS_CLI [IMAGE...]
#
# Without images: the demo disk (made here with make-demo-disk.sh) and, when
# BRONTALIX_TESTDATA is set, the real Windows images of that folder named
# below. The demo disk's volumes are also deep-scanned and what the deep
# scan finds is saved, signature files included. Exit 0 when every image
# gave the same answers, 1 otherwise.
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

images=("$@")
deep_image=
if [ ${#images[@]} -eq 0 ]; then
  "$here/fixtures/make-demo-disk.sh" "$work/demo" >/dev/null 2>&1
  deep_image=$work/demo/sample-disk.img
  images+=("$deep_image")
  if [ -n "${BRONTALIX_TESTDATA:-}" ]; then
    # Real NTFS and FAT volumes written by Windows and other tools, and a
    # partitioned disk; the packed ones are unpacked first.
    for f in ColinFinck_ntfs/testfs1 sleuthkit_sleuthkit_test_data/7-undel-ntfs.zip \
      sleuthkit_sleuthkit_test_data/2-kwsrch-fat.zip sleuthkit_sleuthkit_test_data/1-extend-part.zip \
      sleuthkit_sleuthkit_test_data/6-undel-fat.zip msuhanov_ntfs-samples/ntfs-si-vs-fn.raw.gz \
      msuhanov_dfir_ntfs/exfat_win.raw.gz msuhanov_dfir_ntfs/fat12.raw.gz \
      Gregwar_fatcat/deleted.img.gz; do
      src=$BRONTALIX_TESTDATA/$f
      [ -f "$src" ] || continue
      name=$(basename "$f")
      mkdir -p "$work/real/$name.d"
      case $name in
        *.gz) gzip -dc "$src" >"$work/real/$name.d/${name%.gz}" && images+=("$work/real/$name.d/${name%.gz}") ;;
        *.zip)
          # The image is the largest file of the archive (beside its notes).
          unzip -q -o "$src" -d "$work/real/$name.d"
          images+=("$(find "$work/real/$name.d" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)")
          ;;
        *) images+=("$src") ;;
      esac
    done
  fi
fi

failures=0
checks=0
same() {  # what, linux-output, windows-output
  checks=$((checks + 1))
  sed 's/\r$//' <"$3" >"$3.lf"
  if ! cmp -s "$2" "$3.lf"; then
    echo "DIFFERENT: $1"
    diff "$2" "$3.lf" | head -20 || true
    failures=$((failures + 1))
  fi
}

# Names and bytes of every file saved into FOLDER.linux and FOLDER.windows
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

n=0
for img in "${images[@]}"; do
  n=$((n + 1))
  out=$work/out/$n
  mkdir -p "$out"
  echo "== $img"
  "$linux_cli" list --images-only --image "$img" --json >"$out/list.linux" 2>/dev/null || true
  "$wine_run" "$windows_cli" list --images-only --image "$img" --json >"$out/list.windows" 2>/dev/null || true
  same "list $img" "$out/list.linux" "$out/list.windows"
  volumes=$(python3 -c 'import json,sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    print(0); sys.exit()
v = d.get("volumes", d) if isinstance(d, dict) else d
print(len(v) if isinstance(v, list) else 0)' "$out/list.linux")
  for v in $(seq 1 "$volumes"); do
    "$linux_cli" scan "$img:$v" --json >"$out/scan$v.linux" 2>/dev/null || true
    "$wine_run" "$windows_cli" scan "$img:$v" --json >"$out/scan$v.windows" 2>/dev/null || true
    same "scan $img:$v" "$out/scan$v.linux" "$out/scan$v.windows"
    "$linux_cli" recover "$img:$v" --to "$out/rec$v.linux" >/dev/null 2>&1 || true
    "$wine_run" "$windows_cli" recover "$img:$v" --to "$out/rec$v.windows" >/dev/null 2>&1 || true
    sums "$out/rec$v"
    echo "  volume $v: $(grep -c '"path"' "$out/scan$v.linux" || true) entries scanned, $(wc -l <"$out/rec$v.linux.sums") files recovered"
    same "recover $img:$v ($(wc -l <"$out/rec$v.linux.sums") files)" "$out/rec$v.linux.sums" "$out/rec$v.windows.sums"
    if [ "$img" = "$deep_image" ]; then
      "$linux_cli" deep-scan "$img:$v" --types all --json >"$out/deep$v.linux" 2>/dev/null || true
      "$wine_run" "$windows_cli" deep-scan "$img:$v" --types all --json >"$out/deep$v.windows" 2>/dev/null || true
      same "deep-scan $img:$v" "$out/deep$v.linux" "$out/deep$v.windows"
      "$linux_cli" recover "$img:$v" --deep --types all --to "$out/deeprec$v.linux" >/dev/null 2>&1 || true
      "$wine_run" "$windows_cli" recover "$img:$v" --deep --types all --to "$out/deeprec$v.windows" >/dev/null 2>&1 || true
      sums "$out/deeprec$v"
      echo "  volume $v, deep scan: $(wc -l <"$out/deeprec$v.linux.sums") files recovered"
      same "recover --deep $img:$v" "$out/deeprec$v.linux.sums" "$out/deeprec$v.windows.sums"
    fi
  done
done
echo "$checks compared, $failures different"
[ "$failures" -eq 0 ]
