#!/usr/bin/env bash
# Gathers what the Windows cross build needs beyond the mingw-w64 packages,
# all of it from Debian, into one folder of the build tree:
#   include/boost     the Boost.Regex headers (header-only since 1.76) of
#                     libboost1.81-dev, only the libraries <boost/regex.hpp> reaches,
#                     so the system's Boost of the Linux build stays as it is
#   include/CLI, include/nlohmann   the header-only libraries as installed
#   pugixml/          Debian's pugixml source, built by the cross build
# GoogleTest is built from /usr/src/googletest by the build itself.
# Safe to run again: what is there already is kept.
set -euo pipefail

dest=${1:?usage: windows-deps.sh FOLDER}
mkdir -p "$dest/include"
dest=$(cd "$dest" && pwd)
cxx=x86_64-w64-mingw32-g++-posix
work=$dest/download
mkdir -p "$work"

if [ ! -f "$dest/include/boost/regex.hpp" ]; then
  # (apt warns that it downloads as root here; that is expected.)
  (cd "$work" && rm -f libboost1.81-dev_*.deb && apt-get download -q libboost1.81-dev >/dev/null 2>&1)
  rm -rf "$work/boost"
  dpkg-deb -x "$work"/libboost1.81-dev_*.deb "$work/boost"
  # The libraries <boost/regex.hpp> reaches, as the cross compiler sees
  # them, each taken whole (which of their headers are used depends on the
  # compiler's settings).
  include=$work/boost/usr/include
  echo '#include <boost/regex.hpp>' >"$work/probe.cpp"
  "$cxx" -std=c++20 -I"$include" -MM -MT probe "$work/probe.cpp" | tr ' \\' '\n\n' |
    sed -n "s|^$include/boost/\([^/.]*\).*|\1|p" | sort -u >"$work/libraries.txt"
  while read -r lib; do
    mkdir -p "$dest/include/boost"
    if [ -d "$include/boost/$lib" ]; then cp -r "$include/boost/$lib" "$dest/include/boost/"; fi
    for header in "$include/boost/$lib.hpp" "$include/boost/$lib.h"; do
      if [ -f "$header" ]; then cp "$header" "$dest/include/boost/"; fi
    done
  done <"$work/libraries.txt"
  cp "$work/boost/usr/share/doc/libboost1.81-dev/copyright" "$dest/include/boost/COPYRIGHT.debian" 2>/dev/null || true
  rm -rf "$work/boost" "$work"/libboost1.81-dev_*.deb
fi

for lib in CLI nlohmann; do
  [ -d "$dest/include/$lib" ] || cp -r "/usr/include/$lib" "$dest/include/$lib"
done

if [ ! -f "$dest/pugixml/src/pugixml.cpp" ]; then
  # Debian's source package through apt itself, with a private list of
  # source indexes so the machine's apt configuration is left alone.
  apt_dir=$work/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${apt_opts[@]}" update >/dev/null
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only pugixml >/dev/null 2>&1)
  rm -rf "$dest/pugixml"
  mkdir -p "$dest/pugixml"
  tar -xzf "$work"/pugixml_*.orig.tar.gz -C "$dest/pugixml" --strip-components=1
  rm -rf "$apt_dir" "$work"/pugixml_*
fi
echo "windows-deps: ready in $dest"
