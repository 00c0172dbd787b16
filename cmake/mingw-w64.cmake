# What both MinGW-w64 toolchains share; each names its processor first.
set(CMAKE_SYSTEM_NAME Windows)
set(_vostrel_mingw ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${_vostrel_mingw}-gcc)
set(CMAKE_CXX_COMPILER ${_vostrel_mingw}-g++)
set(CMAKE_RC_COMPILER ${_vostrel_mingw}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_vostrel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime goes into each binary, which then needs only the
# C runtime of Windows (msvcrt.dll) and the GLUT DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
