#!/usr/bin/env bash
# Builds KoRvel's libFuzzer targets with clang (build-fuzz/, -DKORVEL_FUZZ=ON) and runs each one for
# SECONDS, one after another. A crash, a leak, a hang, an overrun or a broken invariant fails the run;
# the log then shows the report and the input that did it, in hex, and keeps the input in
# build-fuzz/fuzz-run/TARGET/findings/.
#
# Usage: tools/run-fuzzers.sh [SECONDS [TARGET...]]     (20 seconds and every target by default)
# Environment: KORVEL_FUZZ_BUILD (build folder), KORVEL_FUZZ_JOBS (build jobs, 2),
#              KORVEL_FUZZ_KEEP=1 (carry each target's corpus over from the last run).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
[[ $# -gt 0 ]] && shift
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(FuzzPatchReader FuzzPatchWriter FuzzIniFile FuzzMessageLibrary FuzzVersionBlock FuzzCommandLine)
build=${KORVEL_FUZZ_BUILD:-build-fuzz}
real_patches=../shared/fixtures/real-patches

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKORVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
nice -n 10 cmake --build "$build" --target fuzzers -j "${KORVEL_FUZZ_JOBS:-2}"

# The files that the targets write go to a folder of this run, in memory where the system has one.
base=/dev/shm
[[ -d $base && -w $base ]] || base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$base/korvel-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
    work="$build/fuzz-run/$target"
    [[ ${KORVEL_FUZZ_KEEP:-0} == 1 ]] || rm -rf "$work"
    mkdir -p "$work/corpus" "$work/findings"
    rm -f "$work/findings/"*
    # New inputs go to the run's own corpus, the first folder; the seed folders are only read.
    seeds=("fuzz/corpus/$target")
    if [[ $target == FuzzPatch* && -d $real_patches ]]; then
        seeds+=("$real_patches")
    fi
    cat fuzz/dictionaries/common.dict "fuzz/dictionaries/$target.dict" > "$work/dictionary"
    echo "== $target: ${seconds}s"
    status=0
    KORVEL_FUZZ_TMPDIR="$scratch" nice -n 10 "$build/fuzz/$target" "$work/corpus" "${seeds[@]}" \
        -dict="$work/dictionary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=20000 -artifact_prefix="$work/findings/" -print_final_stats=1 > "$work/log" 2>&1 || status=$?
    findings=("$work"/findings/*)
    if [[ $status -ne 0 || -e ${findings[0]} ]]; then
        failed+=("$target")
        echo "!! $target failed (exit $status); the end of its log:"
        tail -n 80 "$work/log"
        for finding in "$work"/findings/*; do
            [[ -e $finding ]] || continue
            echo "!! input $finding ($(stat -c %s "$finding") bytes), in hex:"
            od -An -tx1 -v "$finding"
        done
    else
        grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/log" | tr '\n' ' '
        echo
    fi
done

[[ ${#failed[@]} -eq 0 ]] || echo "Faults found by: ${failed[*]}"
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[[ ${#failed[@]} -eq 0 ]]
