#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the program's sources in core, gui, cli and app, using a build
# folder's compile_commands.json; any finding fails. Files named after the build folder (from the
# project's root) are checked alone, for a quick look at the files a change touches; CI names none.
# Usage: tools/run-clang-tidy.sh [BUILD_DIR [FILE...]]   (default: build-tests, every source)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
[[ -f "$build/compile_commands.json" ]] || { echo "No $build/compile_commands.json: configure the build first" >&2; exit 2; }
if [[ $# -gt 1 ]]; then
    sources=("${@:2}")
else
    # The Windows build's own sources (core/io/windows/, *Windows.cpp) are not in a Linux build's
    # compile commands; the cross build compiles them with its warnings.
    mapfile -t sources < <(git ls-files 'core/*.cpp' 'gui/*.cpp' 'cli/*.cpp' 'app/*.cpp' \
        ':!:core/io/windows/*' ':!:*Windows.cpp')
fi
# The build may use GCC's warning options, which clang does not know.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
    "${sources[@]/#/$PWD/}" > "$build/clang-tidy.log" 2>&1 || true
if sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E '(warning|error): .*\[[a-z0-9.,-]+\]$' \
    | sort -u > "$build/clang-tidy-findings.txt" \
    && [[ -s "$build/clang-tidy-findings.txt" ]]; then
    cat "$build/clang-tidy-findings.txt"
    echo "clang-tidy: $(wc -l < "$build/clang-tidy-findings.txt") findings" >&2
    exit 1
fi
echo "clang-tidy: no findings in ${#sources[@]} files"
