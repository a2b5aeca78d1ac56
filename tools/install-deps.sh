#!/usr/bin/env bash
# Installs the Debian packages that KoRvel needs to build, run and test.
# Usage: tools/install-deps.sh [--tests]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev nlohmann-json3-dev libxxhash-dev fonts-dejavu-core)
if [[ "${1:-}" == "--tests" ]]; then
    # The end-to-end test drives the real window under a virtual X server; the benchmarks use
    # Google Benchmark, and the start-up benchmark xcb's DAMAGE extension; the format check needs
    # clang-format, the static check clang-tidy (and its run-clang-tidy); the fuzz targets are built
    # with clang and its libFuzzer runtime. The install test validates the desktop entry and the
    # metainfo, registers the patch file type, renders the SVG icon and the manual pages; CPack's
    # Debian package needs dpkg-shlibdeps and file. The catalogue's documents are read back by
    # Python's own JSON, CSV and HTML parsers.
    packages+=(xvfb xdotool xauth libbenchmark-dev libxcb-damage0-dev clang-format clang-tidy clang libclang-rt-14-dev
               desktop-file-utils appstream shared-mime-info librsvg2-bin groff-base dpkg-dev file
               python3)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
