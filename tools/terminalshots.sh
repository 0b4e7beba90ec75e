#!/usr/bin/env bash
# The README's pictures of cgr in a terminal: xterm as a VT340 (sixel) and
# kitty, each on a private X server with no desktop for cgr itself, showing
# lambda.fa. Runs the real-terminal test, which checks each picture pixel
# for pixel, and keeps its screenshots in docs/.
#
#   ./setup --tests && tools/terminalshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
python3 tests/e2e/realterminals_test.py build build/tests/expectedscreen tests/data docs
