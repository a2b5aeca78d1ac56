#!/usr/bin/env bash
# Builds KoRvel for 64-bit Windows: korvel.exe and korvel-stamp.exe with mingw-w64, against Qt's
# qtbase cross-built from Debian's own source, then a portable folder, its zip and an installer.
#
# Usage: tools/build-windows.sh [--tests]
#   --tests  also builds the test suites, which CTest runs under Wine:
#            ctest --test-dir build-windows -L core (tools/windows/check-windows.sh does)
#
# Qt is built once into a cache outside the clone and reused while it matches the host's Qt
# version: $KORVEL_QT_CACHE, by default ${XDG_CACHE_HOME:-~/.cache}/korvel-qt-mingw.
# KoRvel lands in build-windows/ (or $KORVEL_WINDOWS_BUILD):
#   build-windows/korvel.exe, korvel-stamp.exe   the programs, runnable there
#   build-windows/KoRvel-<version>/               the portable folder: programs, Qt's DLLs and plugins
#   build-windows/KoRvel-<version>-portable.zip   that folder zipped
#   build-windows/korvel-<version>-setup.exe      the installer
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_WINDOWS_BUILD:-$root/build-windows}
cache=${KORVEL_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvel-qt-mingw}
qt_jobs=${KORVEL_QT_JOBS:-$(nproc)}
jobs=${KORVEL_JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32
toolchain=$root/cmake/MinGW-w64.cmake
with_tests=OFF
[[ "${1:-}" == "--tests" ]] && with_tests=ON

log() { printf '== %s\n' "$*" >&2; }

install_tools() {
    local packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 nsis zip dpkg-dev
                    cmake ninja-build qt6-base-dev nlohmann-json3-dev libxxhash-dev)
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [[ ${#missing[@]} -eq 0 ]] && return
    local as_root=()
    [[ $(id -u) -ne 0 ]] && as_root=(sudo)
    log "installing ${missing[*]}"
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The host's Qt, whose moc, rcc and uic the cross build uses, fixes the version to build.
qt_debian_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev
}

# Fetches Debian's qt6-base source through an apt configuration of our own: the system's
# mirrors, turned into deb-src lines, with lists kept in the cache, never the system's.
fetch_qt_source() {
    local version=$1 into=$2 apt_dir=$cache/apt
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local source
    for source in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$source" ]] && sed 's/^Types:.*/Types: deb-src/' "$source" > "$apt_dir/sources.list.d/${source##*/}"
    done
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
    else
        : > "$apt_dir/sources.list"
    fi
    local apt=(apt-get -o "Dir::Etc::SourceList=$apt_dir/sources.list"
               -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
               -o APT::Sandbox::User=root)
    log "fetching the source of qt6-base $version"
    "${apt[@]}" update
    rm -rf "$into" && mkdir -p "$into"
    (cd "$into" && "${apt[@]}" source --only-source "qt6-base=$version")
}

# Only what KoRvel uses: Core, Gui, Widgets, Test and the windows platform plugin. Debian's source
# has no wintab.h, so tablet events are off.
qt_features=(
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_testlib=ON -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF -DFEATURE_zstd=OFF -DFEATURE_pkg_config=OFF
)

# Builds qtbase for Windows into $cache/qt-<version>, unless a complete build of the same version,
# the same features and the same toolchain file is already there.
build_qt() {
    local version upstream stamp
    version=$(qt_debian_version)
    upstream=${version%%+*}
    qt_prefix=$cache/qt-$version
    stamp="$version $(printf '%s\n' "${qt_features[@]}" | cat - "$toolchain" | sha256sum | cut -c1-16)"
    if [[ -f "$qt_prefix/.complete" && "$(cat "$qt_prefix/.complete")" == "$stamp" ]]; then
        log "reusing Qt $version in $qt_prefix"
        return
    fi
    local work=$cache/work-$version
    fetch_qt_source "$version" "$work/source"
    local source
    source=$(find "$work/source" -maxdepth 1 -mindepth 1 -type d -name "qt6-base-$upstream*" | head -1)
    [[ -d "$source" ]] || { echo "no qtbase source in $work/source" >&2; exit 1; }
    log "configuring Qt $version for $triplet"
    rm -rf "$work/build" "$qt_prefix"
    cmake -S "$source" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${qt_features[@]}"
    log "building Qt $version ($qt_jobs jobs)"
    cmake --build "$work/build" -j "$qt_jobs"
    cmake --install "$work/build"
    echo "$stamp" > "$qt_prefix/.complete"
    rm -rf "$work"
}

install_tools
build_qt

# KoRvel itself, against that Qt, into $build.
build_korvel() {
    log "building KoRvel for $triplet in $build ($jobs jobs)"
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DKORVEL_TESTS="$with_tests" \
        -DKORVEL_QT_PREFIX="$qt_prefix"
    cmake --build "$build" -j "$jobs"
}

# The DLLs a program of $build needs at run time: Qt's and the compiler's runtime.
runtime_dlls() {
    local gcc_dir
    gcc_dir=$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")
    printf '%s\n' "$qt_prefix"/bin/Qt6{Core,Gui,Widgets}.dll \
        "$gcc_dir"/libgcc_s_seh-1.dll "$gcc_dir"/libstdc++-6.dll \
        "/usr/$triplet/lib/libwinpthread-1.dll"
}

# The portable folder: both programs, Qt's DLLs and the plugins they load, and the files a user
# reads; then its zip.
package_portable() {
    version=$(sed -n 's/^project(KoRvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    portable=$build/KoRvel-$version
    log "packing $portable"
    rm -rf "$portable" && mkdir -p "$portable/platforms" "$portable/styles" "$portable/imageformats"
    cp "$build/korvel.exe" "$build/korvel-stamp.exe" "$portable/"
    runtime_dlls | xargs -I{} cp {} "$portable/"
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$portable/platforms/"
    cp "$qt_prefix"/plugins/styles/*.dll "$portable/styles/" 2>/dev/null || rmdir "$portable/styles"
    cp "$qt_prefix"/plugins/imageformats/qico.dll "$portable/imageformats/" 2>/dev/null || rmdir "$portable/imageformats"
    cp "$root/LICENSE" "$portable/LICENSE.txt"
    sed 's/$/\r/' "$root/README.md" > "$portable/README.txt"
    "$triplet-strip" --strip-unneeded "$portable"/*.exe "$portable"/*.dll "$portable"/*/*.dll
    rm -f "$build/KoRvel-$version-portable.zip"
    (cd "$build" && zip -qr9 "KoRvel-$version-portable.zip" "KoRvel-$version")
}

# The installer, from the portable folder.
package_installer() {
    log "writing korvel-$version-setup.exe"
    makensis -V2 -DVERSION="$version" -DSOURCE="$portable" -DOUTFILE="$build/korvel-$version-setup.exe" \
        "$root/tools/windows/korvel.nsi"
}

build_korvel
package_portable
package_installer
log "done: $build/korvel.exe, $build/korvel-stamp.exe, $portable, $build/KoRvel-$version-portable.zip, $build/korvel-$version-setup.exe"
