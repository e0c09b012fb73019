#!/usr/bin/env bash
# Plays many seeded bots-only matches windowless with the match rules checked in every
# frame, and the golden replay test. Fails when a rule broke or a replay differed.
#   tools/soak.sh [MATCHES] [FIRST_SEED]      (default 200 matches from seed 1)
set -euo pipefail
cd "$(dirname "$0")/.."
matches=${1:-200}
seed=${2:-1}
cmake -S . -B build -G Ninja >/dev/null
ninja -C build cagebreak test_game
CAGEBREAK_CHECK_GOLDEN=1 build/tests/test_game --gtest_filter='BotsMatch.*'
out=$(mktemp)
build/src/app/cagebreak --headless --bots-only --check-invariants --matches "$matches" --seed "$seed" >"$out"
tail -n 6 "$out"
grep -q "invariants: .* 0 broken" "$out"
