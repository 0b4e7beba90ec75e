#!/usr/bin/env bash
# Runs every fuzz target for a while, with AddressSanitizer and
# UndefinedBehaviorSanitizer, each from a corpus seeded with the project's
# own inputs.
#
#   tests/fuzz/run.sh SECONDS [TARGET...]      (default: every target)
#   tests/fuzz/run.sh --runs N [TARGET...]     (N executions each instead)
#
# Builds in build-fuzz/ with clang (installing it, through sudo when not
# root, where it is missing). Corpora grow in build-fuzz/corpus/TARGET. A
# target that fails leaves its input in build-fuzz/crashes/; keep it as
# tests/data/fuzz/TARGET/crash-WHAT, where the ordinary tests replay it.
# Prints each target's executions; exits 1 if any target failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

limit=(-max_total_time="${1:?usage: run.sh SECONDS|--runs N [TARGET...]}")
shift
if [ "${limit[0]}" = "-max_total_time=--runs" ]; then
  limit=(-runs="${1:?--runs wants a count}")
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(strokefont driverfile sequence consoleline terminalanswers sequencefile gzipfiles formatfile
  deflateblocks gzipheader gzipchunks)

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCGR_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null

# Seeds: the kept inputs, and the files the program reads.
seed() {
  local target=$1
  shift
  mkdir -p "build-fuzz/corpus/$target"
  [ -d "tests/data/fuzz/$target" ] && cp -n "tests/data/fuzz/$target"/* "build-fuzz/corpus/$target/" 2>/dev/null
  for f in "$@"; do cp -n "$f" "build-fuzz/corpus/$target/"; done
  return 0
}
seed strokefont build-fuzz/LITT.CHR build-fuzz/SANS.CHR build-fuzz/SCRI.CHR
seed driverfile build-fuzz/EGAVGA.BGI tests/data/bad/driver-*.BGI
seed sequence tests/data/sample.fa
seed consoleline
seed terminalanswers
seed sequencefile
seed gzipfiles
seed formatfile
seed deflateblocks
seed gzipheader
seed gzipchunks

mkdir -p build-fuzz/crashes
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for target in "${targets[@]}"; do
  log="build-fuzz/$target.log"
  if "build-fuzz/tests/${target}_fuzz" "${limit[@]}" -max_len=16384 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$target-" "build-fuzz/corpus/$target" >"$log" 2>&1; then
    result=clean
  else
    result="FAILED (see $log and build-fuzz/crashes/)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "$target: ${runs:-?} executions, $result"
done
exit "$failed"
