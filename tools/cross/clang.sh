#!/usr/bin/env bash
# Builds cgr with clang, warnings as errors, and runs its unit tests: with
# LLVM's C++ library (libc++) or with GCC's (libstdc++, as Debian's own
# builds link).
#
#   tools/cross/clang.sh libc++|libstdc++
#
# Needs clang (Debian 12's is clang 14), and for libc++ libc++-14-dev,
# libc++abi-14-dev and googletest (./setup --tests installs them). Builds in
# build-clang-libc++/ or build-clang-libstdc++/. Debian's GoogleTest library
# is built against libstdc++: for libc++, GoogleTest is built from Debian's
# sources (/usr/src/googletest) with it first, into the build folder, and the
# build finds that one. CGR_JOBS sets how many jobs the build runs at once
# (all the cores by default); the tests run four at a time, as CI runs them.
set -euo pipefail
cd "$(dirname "$0")/../.."

library=${1:-}
case "$library" in
  libc++ | libstdc++) ;;
  *)
    echo "usage: tools/cross/clang.sh libc++|libstdc++" >&2
    exit 2
    ;;
esac
out=build-clang-$library
jobs=${CGR_JOBS:-$(nproc)}
cxx=${CGR_CLANGXX:-clang++}
cc=${CGR_CLANG:-clang}

started=$SECONDS
options=(-DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-stdlib=$library")
if [ "$library" = libc++ ]; then
  gtest=$PWD/$out/googletest
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$out/googletest-build" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" \
      >/dev/null
    cmake --build "$out/googletest-build" -j "$jobs" >/dev/null
    cmake --install "$out/googletest-build" >/dev/null
  fi
  options+=(-DCMAKE_PREFIX_PATH="$gtest")
fi

cmake -S . -B "$out" "${options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCGR_WERROR=ON \
  -DBUILD_TESTING=ON -DCGR_BENCHMARKS=OFF >/dev/null
cmake --build "$out" -j "$jobs"
for genome in lambda.fa ecoli.fa ecoli.fa.gz; do
  if [ -s "build/$genome" ]; then cp "build/$genome" "$out/"; fi
done
ctest --test-dir "$out" -L unit -j 4 --output-on-failure --no-tests=error
echo "clang with $library, built and its unit tests run: $((SECONDS - started)) s"
