#!/usr/bin/env bash
# Installs what is missing, builds Vorn and runs it on the given cartridge, or on our own demo
# cartridge when none is given. Extra configure options can come through VORN_CMAKE_OPTIONS
# (for example VORN_CMAKE_OPTIONS=-DVORN_WINDOWED=ON for a window instead of fullscreen).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${VORN_CMAKE_OPTIONS:-}
cmake --build "$root/build" -j"$(nproc)"
# No cartridge among the arguments (only options, or none at all): our own demo.
has_rom=0
expect_value=0
for arg in "$@"; do
  if [ $expect_value -eq 1 ]; then expect_value=0; continue; fi
  case "$arg" in
    --scale|--pad|--region|--save-dir|--record) expect_value=1 ;;
    --) has_rom=1; break ;;
    -*) ;;
    *) has_rom=1; break ;;
  esac
done
if [ $has_rom -eq 0 ]; then
  set -- "$@" "$root/build/bin/vorn-demo.bin"
fi
exec "$root/build/bin/vorn" "$@"
