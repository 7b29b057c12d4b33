#!/usr/bin/env bash
# Builds the packages into dist/: the Windows zip, the Windows installers
# (i686 for release, x86_64 for the tests under Wine) and the Linux .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
version=$(sed -n 's/^project(daylimit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p dist

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target daylimit daylimit_guard_program daylimit_web_program
done

python3 packaging/windows/make_zip.py "dist/daylimit-$version-win32.zip" build/win32/daylimit.exe \
  packaging/windows/conf.dat packaging/windows/how-to.txt
for arch in x86:win32 amd64:win64; do
  preset=${arch#*:}
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DARCH="${arch%%:*}" -DEXE="$root/build/$preset/daylimit.exe" \
    -DGUARD_EXE="$root/build/$preset/daylimit-guard.exe" -DWEB_EXE="$root/build/$preset/daylimit-web.exe" -DOUTFILE="$root/dist/daylimit-$version-$preset-setup.exe" \
    packaging/windows/daylimit.nsi
done

# The release package asks the system's own shutdown tool.
cmake -S . -B build/package-linux -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX=/usr -DDAYLIMIT_BUILD_TESTS=OFF \
  -DDAYLIMIT_SHUTDOWN_TOOL=/sbin/shutdown -DDAYLIMIT_PACKAGE_OUTPUT="$root/dist" >/dev/null
cmake --build build/package-linux --target daylimit daylimit_guard_program daylimit_notify pam_daylimit daylimit_web_program
(cd build/package-linux && cpack -G DEB >/dev/null)

ls -l dist
