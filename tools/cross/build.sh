#!/usr/bin/env bash
# Builds cgr for another of Debian's architectures with Debian's cross
# compiler and tests it there under qemu-user: the unit tests, then the
# program itself in a window and in a terminal, its pictures held to the
# build host's build.
#
#   tools/cross/build.sh [ARCH]        ARCH: arm64 (the default), armhf, s390x, ppc64el
#
# Needs g++-TRIPLET, qemu-user and mmdebstrap (./setup --tests installs those
# of arm64), and the build host's own build with its tests in build/, or in
# CGR_HOST_BUILD (./setup --tests makes it). Builds in build-ARCH/. The
# sysroot of the architecture's -dev packages (tools/cross/sysroot.sh) is
# kept in CGR_SYSROOT_CACHE, /var/cache/cgr by default (build-ARCH/ where
# that cannot be written), and used again while its packages are the same.
# CGR_JOBS sets how many jobs the build runs at once (all the cores by
# default); the tests run four at a time, as CI runs them. Exits 1 when a
# test failed or a picture differs, after running them all.
set -euo pipefail
cd "$(dirname "$0")/../.."

arch=${1:-arm64}
case "$arch" in
  arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm ;;
  s390x) triplet=s390x-linux-gnu qemu=qemu-s390x ;;
  ppc64el) triplet=powerpc64le-linux-gnu qemu=qemu-ppc64le ;;
  *)
    echo "usage: tools/cross/build.sh [arm64|armhf|s390x|ppc64el]" >&2
    exit 2
    ;;
esac
for program in "$triplet-g++" "$qemu" mmdebstrap tmux Xvfb; do
  command -v "$program" >/dev/null || {
    echo "tools/cross/build.sh: $program is missing (Debian's g++-$triplet, qemu-user," \
      "mmdebstrap, tmux and xvfb have them)" >&2
    exit 2
  }
done
host=${CGR_HOST_BUILD:-build}
if [ ! -x "$host/cgr" ] || [ ! -x "$host/tests/expectedscreen" ] || [ ! -s "$host/lambda.fa" ]; then
  echo "tools/cross/build.sh: the host's build with its tests and genomes is not in $host" \
    "(./setup --tests makes it)" >&2
  exit 2
fi

out=build-$arch
jobs=${CGR_JOBS:-$(nproc)}
cache=${CGR_SYSROOT_CACHE:-/var/cache/cgr}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=$out
fi
sysroot=$(realpath -m "$cache/sysroot-bookworm-$arch")

started=$SECONDS
tools/cross/sysroot.sh "$arch" "$sysroot"
echo "The $arch sysroot: $sysroot ($((SECONDS - started)) s)"

started=$SECONDS
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triplet.cmake" \
  -DCMAKE_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCGR_WERROR=ON \
  -DBUILD_TESTING=ON -DCGR_BENCHMARKS=OFF >/dev/null
cmake --build "$out" -j "$jobs"
# The genomes the tests read, as the set-up puts them beside the host's build.
for genome in lambda.fa ecoli.fa ecoli.fa.gz; do
  if [ -s "$host/$genome" ]; then cp "$host/$genome" "$out/"; fi
done
echo "The $arch build: $((SECONDS - started)) s"

failed=0
started=$SECONDS
ctest --test-dir "$out" -L unit -j 4 --output-on-failure --no-tests=error || failed=1
echo "The $arch unit tests under $qemu: $((SECONDS - started)) s"

started=$SECONDS
pictures=("$host/lambda.fa")
if [ -s "$host/ecoli.fa.gz" ]; then pictures+=("$host/ecoli.fa.gz"); fi
python3 tools/cross/pictures.py "$host" "$out" "$qemu" -L "$sysroot" -- "${pictures[@]}" ||
  failed=1
echo "The $arch pictures under $qemu: $((SECONDS - started)) s"
exit "$failed"
