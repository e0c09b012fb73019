#!/usr/bin/env bash
# Sets up the machine, builds the game and plays it. Extra arguments go to cagebreak.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build cagebreak
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
    echo "play: no display; running windowless (pass options to choose a mode, see --help)"
    exec build/src/app/cagebreak --headless
fi
exec build/src/app/cagebreak "$@"
