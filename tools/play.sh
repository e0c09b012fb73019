#!/usr/bin/env bash
# Sets up the machine, builds the game and plays it. Extra arguments go to cagebreak.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build cagebreak
if [ $# -eq 0 ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "play: no display; the unattended player plays the game windowless (see --help for the modes)"
        exec build/src/app/cagebreak --headless --autoplay
    fi
    exec build/src/app/cagebreak
fi
exec build/src/app/cagebreak "$@"
