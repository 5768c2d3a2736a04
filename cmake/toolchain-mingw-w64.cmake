# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::mutex and std::call_once). Everything that has to hold for every target,
# the SDK's included, is set here, so it does not matter where the SDK is added.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANE_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW}-windres)
set(CMAKE_AR ${ORVANE_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVANE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Headers mingw-w64 10 lacks or names differently than the SDK expects come
# first; M_PI as glibc's g++ always has it.
set(ORVANE_MINGW_COMPAT "-I${CMAKE_CURRENT_LIST_DIR}/../plugin/win/compat -D_USE_MATH_DEFINES")
set(CMAKE_C_FLAGS_INIT "${ORVANE_MINGW_COMPAT}")
set(CMAKE_CXX_FLAGS_INIT "${ORVANE_MINGW_COMPAT}")
# No runtime DLL of the compiler may have to sit beside a program or the module.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Every Windows program of the build (tests, the SDK's validator and module
# info tool) runs under wine, headless, in a prefix of its own in the build.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
  WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64)
