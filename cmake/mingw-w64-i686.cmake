# Cross-builds for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
#   cmake -S . -B build-windows-x86 --toolchain cmake/mingw-w64-i686.cmake \
#         -DCMAKE_FIND_ROOT_PATH=<prefix holding a 32-bit Windows freeglut>
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
