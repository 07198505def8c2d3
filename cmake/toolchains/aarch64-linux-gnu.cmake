# Cross build for 64-bit ARM with Debian's cross compiler. Programs built with it run
# under qemu-aarch64; -L lets dynamic ones find the target's C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
# For the whole program, with Debian's arm64 packages installed beside the native ones
# (dpkg --add-architecture arm64; qt6-base-dev:arm64 libcurl4-openssl-dev:arm64 ...):
# Qt's code generators come from the native Qt, the libraries from the arm64 folders.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
