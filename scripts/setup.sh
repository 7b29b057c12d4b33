#!/usr/bin/env bash
# Installs everything daylimit's build and tests need on Debian 12. Safe to run
# again: it installs only what is missing and says nothing when all is there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config file
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libgtk-3-dev libdbus-1-dev
  # the guard asks logind for the sessions (sd-login) and ends them (sd-bus);
  # the log-in check is a PAM module
  libsystemd-dev libpam0g-dev
  # the parent's page: HTTP over Asio, TLS, hashes and random bytes, JSON
  libboost-dev libssl-dev nlohmann-json3-dev
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3 locales
  wine64 xvfb x11-utils x11-xserver-utils xdotool openbox imagemagick
  tesseract-ocr tesseract-ocr-chi-sim
  # the fault matrix: GTK boxes read through AT-SPI, chattr for a read-only file
  dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi e2fsprogs
  # the guard's warnings end to end: a notification service on a session bus
  # that records its calls, and dunst for the screenshot of a warning
  python3-dbus dunst
  # web pair's QR code; the parent's page in a real browser (playwright-core below drives it)
  libqrencode-dev chromium nodejs
  # the Chinese status text needs a font with its glyphs
  fonts-wqy-microhei
  # packages
  nsis
  # the MinGW builds of OpenSSL and libqrencode from Debian's own sources
  dpkg-dev make perl
  # the .deb under a real systemd: a Debian tree booted in a container
  debootstrap systemd-container
  # fuzzing: clang with libFuzzer and the sanitizer runtimes, and
  # llvm-symbolizer for readable stacks
  clang libclang-rt-14-dev llvm-14
)

# The i686 release runs under the 32-bit Wine, with the X extensions the
# 64-bit Wine finds here through GTK: natively where the kernel runs 32-bit
# programs; elsewhere, or when DAYLIMIT_I686_THROUGH_QEMU=1, through qemu-i386
# in a namespace of its own (scripts/qemu-i386-namespace.sh).
packages+=(wine32:i386 libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxinerama1:i386
           libxcomposite1:i386 libxfixes3:i386 libxxf86vm1:i386)
through_qemu=0
if [ -n "${DAYLIMIT_I686_THROUGH_QEMU:-}" ] || ! bash "$(dirname "$0")/kernel-runs-32-bit.sh"; then
  through_qemu=1
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# qemu-user from Debian 12's backports (10.0; a static qemu-i386 and no
# dependencies): Debian 12's own 7.2 takes a minute or more to start each
# 32-bit Wine process. The suite is added for that one package and pinned so
# that nothing else ever comes from it; qemu-user-binfmt, which would hand
# every i386 program on the machine to qemu, is not installed.
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
if [ "$through_qemu" = 1 ] && ! dpkg --compare-versions "${qemu_version:-0}" ge 1:10.0; then
  echo "Installing: qemu-user from bookworm-backports"
  $sudo tee /etc/apt/sources.list.d/daylimit-bookworm-backports.sources >/dev/null <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo tee /etc/apt/preferences.d/daylimit-bookworm-backports >/dev/null <<'PINS'
Package: qemu-user
Pin: release n=bookworm-backports
Pin-Priority: 990

Package: *
Pin: release n=bookworm-backports
Pin-Priority: -1
PINS
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends qemu-user >/dev/null
fi

# Locales the tests render dates and Chinese text in.
for locale in en_US.UTF-8 zh_CN.UTF-8 de_DE.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qi "^${locale%.UTF-8}.utf8$"; then
    $sudo sed -i "s/^# *\(${locale} UTF-8\)/\1/" /etc/locale.gen
    need_locales=1
  fi
done
if [ "${need_locales:-0}" = 1 ]; then
  $sudo locale-gen >/dev/null
fi

# The Windows builds link OpenSSL and libqrencode statically. Debian ships no
# MinGW build of either, so each is built here from Debian's own source
# package, of the version the Linux build links, for both triplets into
# /opt/daylimit-mingw/<triplet>; a build whose result is there for that version
# is skipped. Boost (Beast, Asio) and nlohmann/json are header-only: the
# same headers from Debian's -dev packages serve the cross builds, linked into
# that folder so the cross compilers see them and nothing else of /usr/include.
mingw_root=/opt/daylimit-mingw
if [ ! -f /etc/apt/sources.list.d/debian-src.sources ] || ! grep -q bookworm-security /etc/apt/sources.list.d/debian-src.sources; then
  echo "Adding: Debian's source packages (deb-src)"
  $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update -qq
fi

# The source version of what the Linux build links; without that -dev
# package, the newest source apt knows.
source_version() {
  local source=$1 binary=$2 version
  version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  if [ -z "$version" ]; then
    version=$(apt-cache showsrc "$source" | sed -n 's/^Version: //p' | sort -V | tail -n 1)
  fi
  echo "$version"
}

# Unpacks SOURCE=VERSION into a fresh folder and prints the source tree's path.
# NOTE: some mirrors lack a package's debian.tar.xz while they hold its
# .orig tarball (apt checks that against the signed index): then the upstream
# tree Debian builds from is taken, without Debian's own changes, and said so.
unpack_source() {
  local source=$1 version=$2 folder tree
  folder=$(mktemp -d /tmp/daylimit-mingw-src.XXXXXX)
  (cd "$folder" && apt-get source -qq --only-source "$source=$version" >"$folder/apt.log" 2>&1) || true
  tree=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$source-*" | head -n 1)
  if [ -z "$tree" ] && ls "$folder"/"${source}"_*.orig.tar.* >/dev/null 2>&1; then
    echo "Note: $source $version without Debian's changes (the mirror lacks them)" >&2
    tar -xf "$folder"/"${source}"_*.orig.tar.* -C "$folder"
    tree=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$source-*" | head -n 1)
  fi
  if [ -z "$tree" ]; then
    echo "apt-get source $source=$version failed:" >&2; cat "$folder/apt.log" >&2; rm -rf "$folder"; return 1
  fi
  echo "$tree"
}

mingw_jobs=$(( $(nproc) > 3 ? 3 : $(nproc) ))
openssl_version=$(source_version openssl libssl-dev)
qrencode_version=$(source_version qrencode libqrencode-dev)
repo=$(cd "$(dirname "$0")/.." && pwd)
# What each build was made of, kept beside it (its version, and its options
# apart): another version or other options build it again.
openssl_options="no-shared no-module no-tests"
qrencode_options="static, no threads"
built_as() {  # built_as PREFIX LIBRARY VERSION OPTIONS
  [ "$(cat "$1/.versions/$2" 2>/dev/null)" = "$3" ] && [ "$(cat "$1/.versions/$2-options" 2>/dev/null)" = "$4" ]
}
stamp() {  # stamp PREFIX LIBRARY VERSION OPTIONS
  echo "$3" | $sudo tee "$1/.versions/$2" >/dev/null
  echo "$4" | $sudo tee "$1/.versions/$2-options" >/dev/null
}
# One run at a time builds there (package.sh runs setup.sh too).
$sudo mkdir -p "$mingw_root"
exec 8>"$mingw_root/.lock"
flock 8
for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
  prefix=$mingw_root/$triplet
  $sudo mkdir -p "$prefix/include" "$prefix/share/cmake" "$prefix/.versions"
  case $triplet in i686-*) openssl_target=mingw ;; *) openssl_target=mingw64 ;; esac

  if ! built_as "$prefix" openssl "$openssl_version" "$openssl_options"; then
    echo "Building: OpenSSL $openssl_version for $triplet"
    tree=$(unpack_source openssl "$openssl_version")
    # The win32 thread model's compilers, as the toolchain files use; static
    # only, no loadable modules, no tests: just the two libraries (3.0 has no
    # no-docs; build_libs and install_dev make none). NOTE: Debian's pic.patch
    # makes the i386 assembler files position-independent for ELF, with
    # relocations a PE object cannot hold; the MinGW build takes it back out.
    if [ "$openssl_target" = mingw ]; then
      (cd "$tree" && patch -R -s -p1 <debian/patches/pic.patch)
    fi
    # shellcheck disable=SC2086 # the options are words
    (cd "$tree" && ./Configure "$openssl_target" $openssl_options \
        --cross-compile-prefix="$triplet-" CC=gcc-win32 --prefix="$prefix" --libdir=lib \
        -Os >/dev/null &&
      make -s -j"$mingw_jobs" build_libs >/dev/null &&
      $sudo make -s install_dev >/dev/null)
    rm -rf "$(dirname "$tree")"
    stamp "$prefix" openssl "$openssl_version" "$openssl_options"
  fi

  if ! built_as "$prefix" qrencode "$qrencode_version" "$qrencode_options"; then
    echo "Building: libqrencode $qrencode_version for $triplet"
    # Without its pthread mutex, which would bring winpthreads into the exe:
    # a QR code is drawn on one thread.
    tree=$(unpack_source qrencode "$qrencode_version")
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$triplet.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON -Wno-dev >/dev/null
    cmake --build "$tree/build" -j "$mingw_jobs" >/dev/null
    $sudo cmake --install "$tree/build" >/dev/null
    rm -rf "$(dirname "$tree")"
    stamp "$prefix" qrencode "$qrencode_version" "$qrencode_options"
  fi

  # Header-only libraries: links to Debian's headers (they follow an upgrade),
  # and a copy of nlohmann/json's CMake files, which find their headers
  # relative to where they lie.
  for headers in boost nlohmann; do
    if [ -d "/usr/include/$headers" ] && [ "$(readlink "$prefix/include/$headers")" != "/usr/include/$headers" ]; then
      $sudo ln -sfn "/usr/include/$headers" "$prefix/include/$headers"
    fi
  done
  if [ -d /usr/share/cmake/nlohmann_json ] && ! diff -rq /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json" >/dev/null 2>&1; then
    $sudo rm -rf "$prefix/share/cmake/nlohmann_json"
    $sudo cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/nlohmann_json"
  fi
done
exec 8>&-

# The browser test's driver: playwright-core, which drives Debian's chromium
# and never downloads a browser of its own, and jsQR, which reads back the QR
# code web pair draws; in the build folder, not in the repository.
# playwright-core 1.66 needs Node.js 20 or later: where the machine has only
# Debian 12's own (18), the browser test says so and is skipped.
node_folder="$repo/build/node"
if [ ! -f "$node_folder/node_modules/playwright-core/package.json" ] || [ ! -f "$node_folder/node_modules/jsqr/package.json" ]; then
  if ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  echo "Installing: playwright-core and jsqr into $node_folder"
  mkdir -p "$node_folder"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$node_folder" --no-audit --no-fund --silent \
    playwright-core@1 jsqr@1 >/dev/null
fi
