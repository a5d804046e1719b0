#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the normal (Release) build and
# in the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer). Then a short run of every
# fuzz target. Fails on the first failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/install-deps.sh"

build_and_test() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

echo "== Release build"
build_and_test "$root/build" -DCMAKE_BUILD_TYPE=Release
echo "== Sanitizer build"
build_and_test "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON
if [ -x "$root/tools/fuzz-smoke.sh" ]; then
  echo "== Fuzz targets, a short run each"
  "$root/tools/fuzz-smoke.sh"
fi
echo "== All tests passed"
