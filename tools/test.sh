#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, browser tests of the start page and the real
# program end to end under Xvfb; then the unit tests once more under the address and
# undefined-behaviour sanitizers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
build="$here/build-tests"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENRU_BUILD_TESTS=ON -DTENRU_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

sanitized="$here/build-sanitize"
cmake -S "$here" -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENRU_BUILD_TESTS=ON -DTENRU_BUILD_BENCH=OFF -DTENRU_SANITIZE=ON
cmake --build "$sanitized" -j"$(nproc)" --target unit_tests
ctest --test-dir "$sanitized" -L unit --output-on-failure -j"$(nproc)"
