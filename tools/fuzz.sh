#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang) and runs each for a bounded time
# from its corpus in fuzz/corpus/<target>; fails on the first crash or fault.
#   tools/fuzz.sh [--seconds N] [--jobs J] [TARGET...]     (--seconds 0: build only)
# New inputs found go to build-fuzz/corpus/<target> (not the repository); a crash leaves
# its input in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds)
        seconds="$2"
        shift 2
        ;;
    --jobs)
        jobs="$2"
        shift 2
        ;;
    -*)
        echo "usage: tools/fuzz.sh [--seconds N] [--jobs J] [TARGET...]" >&2
        exit 2
        ;;
    *)
        targets+=("$1")
        shift
        ;;
    esac
done
if [ ${#targets[@]} -eq 0 ]; then
    targets=(api validation player_data title_data preferences replay_reader)
fi

tools/setup.sh

dir=build-fuzz
start=$(date +%s)
cmake -S . -B "$dir" -G Ninja -DCAGEBREAK_FUZZ=ON -DCAGEBREAK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$dir" -j "$jobs" "${targets[@]/%/_fuzz}"
echo "fuzz: build took $(($(date +%s) - start)) s"
if [ "$seconds" -le 0 ]; then
    exit 0 # build only (libFuzzer takes a time of 0 as no limit)
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/crashes"
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t"
    echo "fuzz: $t for ${seconds} s"
    # The repository's corpus is read, never written: new finds stay in the build folder.
    if ! "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$dir/crashes/${t}-" "$dir/corpus/$t" "fuzz/corpus/$t" \
        >"$dir/$t.log" 2>&1; then
        tail -n 60 "$dir/$t.log" >&2
        echo "fuzz: $t failed; the input is in $dir/crashes/ (add it, minimised, to fuzz/corpus/$t)" >&2
        exit 1
    fi
    grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$dir/$t.log" | tail -n 2 || true
done
echo "fuzz: all done in $(($(date +%s) - start)) s"
