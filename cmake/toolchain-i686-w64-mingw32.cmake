# 32-bit Windows, the release build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
# NOTE: the compilers of the win32 thread model. The posix model's runtime
# links winpthreads into every exe (some 25 KB) though nothing here starts a
# thread; in turn GCC 12 offers no std::thread or std::mutex in this model
# (Win32's own threads and events work as ever).
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# The MinGW builds of OpenSSL and libqrencode (scripts/setup.sh) and the
# header-only libraries beside them.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 /opt/daylimit-mingw/i686-w64-mingw32)
set(ENV{PKG_CONFIG_LIBDIR} /opt/daylimit-mingw/i686-w64-mingw32/lib/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
