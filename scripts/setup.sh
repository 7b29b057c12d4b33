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
  # the Chinese status text needs a font with its glyphs
  fonts-wqy-microhei
  # packages
  nsis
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
