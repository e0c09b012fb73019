#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   tools/test.sh              normal build in build/
#   tools/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
for arg in "$@"; do
    case "$arg" in
    --sanitize) sanitize=1 ;;
    *)
        echo "usage: tools/test.sh [--sanitize]" >&2
        exit 2
        ;;
    esac
done

tools/setup.sh

jobs=$(nproc)
if [ "$sanitize" -eq 1 ]; then
    dir=build-asan
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCAGEBREAK_WERROR=ON -DCAGEBREAK_SANITIZE=ON \
        -DCAGEBREAK_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    if [ -f tools/lsan.supp ]; then
        export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
    fi
else
    dir=build
    cmake -S . -B "$dir" -G Ninja -DCAGEBREAK_WERROR=ON
fi
ninja -C "$dir" -j "$jobs"

# A throwaway PostgreSQL server on loopback for the back-end tests.
if [ -x tools/pg-test-server.sh ]; then
    eval "$(tools/pg-test-server.sh start)"
    trap 'tools/pg-test-server.sh stop >/dev/null 2>&1 || true' EXIT
fi

# Window tests need a display: give them a virtual one when there is none. The sanitizer
# run goes without one: Mesa's software GL leaks a few bytes in libraries it unloads
# before the leak check, which no suppression can name; window code is covered by the
# normal run.
run=(ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900)
if [ "$sanitize" -eq 1 ]; then
    env -u DISPLAY "${run[@]}"
elif [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x720x24" "${run[@]}"
else
    "${run[@]}"
fi
