#!/usr/bin/env bash
# The AddressSanitizer and UndefinedBehaviorSanitizer run: builds build-asan/
# with -DQUILLMARK_ASAN=ON, then runs every test program whole (one process
# with all its cases: the CTests labelled "whole") and every road (the CTests
# labelled "road", one after the other) on the sanitized application. Any
# report fails the run.
#
#   scripts/run-asan.sh [build|test|all]      (default: all)
#
# ASAN_JOBS sets the build's parallelism and how many programs run at once
# (default 2). The notes in docs/DESIGN.md give the date of the last clean run.
set -euo pipefail

cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${ASAN_JOBS:-2}

if [ "$what" = build ] || [ "$what" = all ]; then
  # Line tables only, compressed: reports still name every function and
  # line, and the build takes a fraction of the disk of full debug data.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_ASAN=ON \
    -DQUILLMARK_BUILD_BENCHMARKS=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -gz -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -gz -DNDEBUG" >/dev/null
  cmake --build build-asan -j "$jobs"
fi

if [ "$what" = test ] || [ "$what" = all ]; then
  # Every program of the build has the options and the leak list built in.
  cd build-asan
  QT_QPA_PLATFORM=offscreen ctest -L whole -j "$jobs" --output-on-failure
  ctest -L road --output-on-failure
fi
