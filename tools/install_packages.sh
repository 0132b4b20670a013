#!/usr/bin/env bash
# Installs on Debian what this project needs and the machine lacks, for one of:
#   build  the program: compiler, CMake, pkg-config, libspng, libtiff, the terminfo library
#   test   the build and the whole test suite (GoogleTest, the terminal
#          descriptions, strace, the real elevation model and NumPy, the
#          picture test's XML checker, SVG renderer, browser, font tools and
#          font, and Node.js with the mesh and tileset tests' npm packages)
#   ci     the tests and every check CI runs: clang and its fuzzer, valgrind,
#          the ARM cross-compilers, qemu and ARM libraries, MinGW, wine,
#          Debian's packaging tools, and libspng's and libtiff's source packages
# Nothing is run when nothing is missing; otherwise apt-get update, once, then
# apt-get install (as root, or through sudo). For test and ci, then the npm
# packages that package-lock.json pins (the glTF and 3D Tiles validators and
# the viewers),
# into the project's node_modules/, unless those are installed already.
set -euo pipefail
level=${1:-build}
case $level in build | test | ci) ;; *)
  echo "usage: $0 [build|test|ci]" >&2
  exit 2
  ;;
esac

packages=()
# The package `$2` when the file or command `$1` is missing; a command is a bare name.
need() {
  if [[ $1 == */* ]]; then [ -e "$1" ] || packages+=("$2"); else command -v "$1" >/dev/null || packages+=("$2"); fi
}
# The package `$2` when python3 cannot import `$1`.
need_python() { /usr/bin/python3 -c "import $1" 2>/dev/null || packages+=("$2"); }

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
need cmake cmake
need g++ g++
need pkg-config pkg-config
need "/usr/lib/$multiarch/libspng.so" libspng-dev
need "/usr/lib/$multiarch/libtiff.so" libtiff-dev
# The terminfo library: the program builds without it, keys then read by a
# grammar alone; it is wanted wherever it can be had.
need /usr/include/term.h libncurses-dev

if [ "$level" != build ]; then
  need /usr/include/gtest/gtest.h libgtest-dev
  need /usr/include/gmock/gmock.h libgmock-dev
  need /usr/share/terminfo/a/adm3a ncurses-term
  need strace strace
  need setsid util-linux
  need_python numpy python3-numpy
  need /usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz python-matplotlib-data
  need xmllint libxml2-utils
  need rsvg-convert librsvg2-bin
  need_python fontTools python3-fonttools
  need chromium chromium
  need /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core
  need node nodejs
  need npm npm
fi

if [ "$level" = ci ]; then
  # Linux on ARM: each architecture's cross-compiler and, through multiarch,
  # its terminfo library, libspng and libtiff.
  for target in "aarch64-linux-gnu arm64" "arm-linux-gnueabihf armhf"; do
    read -r triple deb <<<"$target"
    dpkg --print-foreign-architectures | grep -qx "$deb" || dpkg --add-architecture "$deb"
    need "$triple-g++" "g++-$triple"
    need "/usr/lib/$triple/libtinfo.so" "libncurses-dev:$deb"
    need "/usr/lib/$triple/libspng.so" "libspng-dev:$deb"
    need "/usr/lib/$triple/libtiff.so" "libtiff-dev:$deb"
  done
  need qemu-aarch64 qemu-user
  need /usr/src/googletest/CMakeLists.txt googletest
  need clang++ clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    packages+=(libclang-rt-14-dev)
  need valgrind valgrind
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  # The static builds (Windows, the fully static program) link zlib's static
  # libraries, and a libspng and a libtiff built from Debian's source packages.
  need "/usr/lib/$multiarch/libz.a" zlib1g-dev
  need /usr/x86_64-w64-mingw32/lib/libz.a libz-mingw-w64-dev
  need /usr/lib/wine/wine64 wine64
  need_python pyte python3-pyte
  need dpkg-shlibdeps dpkg-dev
  need lintian lintian
  need man man-db
  # Source packages, for `apt-get source libspng` and `tiff`: unless the machine has a
  # deb-src entry, a deb-src twin of its own Debian entry, derived from that
  # entry, written beside it; then their index (apt-get update), unless
  # libspng's source is in it already.
  lists=/etc/apt/sources.list.d
  if grep -Eqs '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list "$lists"/*; then
    :
  elif [ -f "$lists/debian.sources" ]; then
    sed 's/^Types:.*/Types: deb-src/' "$lists/debian.sources" >"$lists/debian-src.sources"
  elif grep -Eq '^deb .*/debian(-security)?/? ' /etc/apt/sources.list 2>/dev/null; then
    sed -En 's#^deb (.*/debian(-security)?/? )#deb-src \1#p' /etc/apt/sources.list >"$lists/debian-src.list"
  else
    echo "No Debian entry in $lists/debian.sources or /etc/apt/sources.list to take deb-src from" >&2
    exit 1
  fi
  apt-cache showsrc libspng 2>/dev/null | grep -qx 'Package: libspng' || packages+=(--update-only)
fi

# The Debian packages missing, through apt-get.
install_missing() {
  [ ${#packages[@]} -gt 0 ] || return 0
  if ! command -v apt-get >/dev/null; then
    echo "Not a Debian system: install the equivalents of ${packages[*]} yourself." >&2
    return 0
  fi
  local as_root=() install=() package
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  for package in "${packages[@]}"; do [ "$package" = --update-only ] || install+=("$package"); done
  [ ${#install[@]} -eq 0 ] || "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${install[@]}"
}

# The npm packages of package-lock.json in the project's node_modules/, with
# no package's install script run; left as they are when the copy of the lock
# file that the last install left there matches it (npm ci empties the folder
# first, so a failed install leaves no copy).
install_npm_packages() {
  local root stamp
  root=$(cd "$(dirname "$0")/.." && pwd)
  stamp=$root/node_modules/.installed-package-lock.json
  ! cmp -s "$root/package-lock.json" "$stamp" || return 0
  if ! command -v npm >/dev/null; then
    echo "npm is missing: the mesh and tileset tests' packages (package.json) are not installed." >&2
    return 0
  fi
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$root/package-lock.json" "$stamp"
}

install_missing
[ "$level" = build ] || install_npm_packages
