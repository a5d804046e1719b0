#!/usr/bin/env bash
# Installs what is missing, builds Vorn and runs it on the given cartridge, or on our own demo
# cartridge when none is given. Extra configure options can come through VORN_CMAKE_OPTIONS
# (for example VORN_CMAKE_OPTIONS=-DVORN_WINDOWED=ON for a window instead of fullscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${VORN_CMAKE_OPTIONS:-}
cmake --build "$root/build" -j"$(nproc)"
if [ $# -eq 0 ]; then
  set -- "$root/build/bin/vorn-demo.bin"
fi
exec "$root/build/bin/vorn" "$@"
