#!/usr/bin/env bash
# Makes a sysroot for a cross build: the -dev packages of Debian 12 that cgr
# and its tests link, for another of Debian's architectures, unpacked into a
# folder by mmdebstrap (nothing of theirs is run, so no emulator is needed for
# it, and nothing is installed on the build machine itself).
#
#   tools/cross/sysroot.sh ARCH FOLDER      ARCH: arm64, armhf, s390x, ppc64el...
#
# A FOLDER already made for the same packages is kept as it is: the file
# FOLDER/.cgr-sysroot names them. A new one is made beside it under a
# temporary name and renamed when whole, so that an interrupted run leaves no
# half sysroot for the next one to take as done.
set -euo pipefail

[ $# -eq 2 ] || {
  echo "usage: tools/cross/sysroot.sh ARCH FOLDER" >&2
  exit 2
}
arch=$1
root=$(realpath -m "$2")
suite=bookworm
mirror=${CGR_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# What cgr links (cmake, src/), what its tests link (tests/CMakeLists.txt),
# the C library's headers and the C++ runtime the programs run with.
packages=(
  libc6-dev libstdc++6
  libsdl2-dev libx11-dev libsixel-dev libisal-dev libdeflate-dev liblzma-dev libzstd-dev
  libbz2-dev zlib1g-dev libpng-dev
  libgtest-dev
)
stamp="$suite $arch ${packages[*]}"

if [ -f "$root/.cgr-sysroot" ] && [ "$(cat "$root/.cgr-sysroot")" = "$stamp" ]; then
  exit 0
fi

mkdir -p "$(dirname "$root")"
part="$root.part"
rm -rf "$part"
include=$(
  IFS=,
  echo "${packages[*]}"
)
echo "Making the $arch sysroot in $root"
mmdebstrap --quiet --variant=extract --architectures="$arch" --include="$include" \
  "$suite" "$part" "$mirror"

# Debian's packages hold links by absolute paths (libz.so to
# /lib/ARCH/libz.so.1): inside a sysroot they must point into it, so each
# becomes the relative link to the same file there.
find "$part" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$part$target")" "$link"
  done
# What the build does not read: the packages' own papers and the device nodes.
rm -rf "${part:?}/usr/share/doc" "${part:?}/usr/share/man" "${part:?}/usr/share/locale" \
  "${part:?}/dev"

echo "$stamp" > "$part/.cgr-sysroot"
rm -rf "$root"
mv "$part" "$root"
