#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a given time.
#
#   scripts/run-fuzzers.sh [SECONDS] [TARGET...]
#
# SECONDS is the time per target (default 600); without TARGETs every
# tests/fuzz/*_fuzz.cpp runs, one after the other. Each target keeps its
# corpus in build-fuzz/corpus/<target> and starts from the seeds in
# tests/fuzz/seeds/<target> when there are some. FUZZ_JOBS sets the build's
# parallelism (default 2). A finding stops the script with the fuzzer's
# status; the crashing input is left in build-fuzz/findings/<target>/.
#
# The targets: xml_reader_fuzz (the XML reader), plist_fuzz (property lists),
# rtf_reader_fuzz (RTF), archive_fuzz (archives), design_package_fuzz (design
# packages), paper_catalogue_fuzz (paper.xml files), template_fuzz (template
# archives and packages), library_list_fuzz (the library list file),
# version_reply_fuzz (the version check's reply and its version order) and
# script_reply_fuzz (a helper program's reply and the readers of its result).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)

seconds=600
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

scripts/install-deps.sh --fuzz

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMARK_FUZZ=ON -DQUILLMARK_BUILD_TESTS=ON >/dev/null
nice cmake --build build-fuzz -j "${FUZZ_JOBS:-2}" --target "${targets[@]}"

for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=()
  if [ -d "tests/fuzz/seeds/$target" ]; then
    seeds+=("tests/fuzz/seeds/$target")
  fi
  echo "run-fuzzers: $target for ${seconds}s"
  # Sanitizer reports abort at once; leaks are reported at exit.
  (cd "$findings" && QT_QPA_PLATFORM=offscreen nice "$root/build-fuzz/bin/$target" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
      "$root/$corpus" "${seeds[@]/#/$root/}")
  echo "run-fuzzers: $target ran ${seconds}s without a finding"
done
