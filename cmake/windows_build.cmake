# The Windows x64 build, cross-compiled with cmake/toolchain-mingw-w64.cmake:
# the engine, the plug-in bundle, and the checks ctest runs under wine.
if(NOT CMAKE_CROSSCOMPILING OR NOT MINGW)
  message(FATAL_ERROR "The Windows build is cross-compiled: use scripts/windows.sh")
endif()
if(NOT EXISTS ${ORVANE_DEPS}/speexdsp/.done OR NOT EXISTS ${ORVANE_DEPS}/vst3sdk/.mingw-patched)
  message(FATAL_ERROR "Windows dependencies missing: run scripts/setup.sh first")
endif()

# Every Windows program of the build (tests, the SDK's validator and module
# info tool) runs under wine, in a prefix of its own inside the build folder.
find_program(ORVANE_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(ORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${ORVANE_WINEPREFIX}
  WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${ORVANE_WINE64})

# glibc's g++ always has M_PI; mingw-w64 only on request.
add_compile_definitions(_USE_MATH_DEFINES)

# No runtime DLL of the compiler may have to sit beside a program or the module.
add_link_options(-static)

# speexdsp's resampler from its Debian sources, configured as Debian builds it
# for amd64 (floating point, SSE).
set(SPEEXDSP_DIR ${ORVANE_DEPS}/speexdsp)
set(SPEEXDSP_TYPES_DIR ${CMAKE_BINARY_DIR}/speexdsp)
set(INCLUDE_STDINT "#include <stdint.h>")
set(SIZE16 int16_t)
set(USIZE16 uint16_t)
set(SIZE32 int32_t)
set(USIZE32 uint32_t)
configure_file(${SPEEXDSP_DIR}/include/speex/speexdsp_config_types.h.in
  ${SPEEXDSP_TYPES_DIR}/speex/speexdsp_config_types.h @ONLY)
add_library(speexdsp_static STATIC ${SPEEXDSP_DIR}/libspeexdsp/resample.c)
target_compile_definitions(speexdsp_static PRIVATE FLOATING_POINT USE_SSE USE_SSE2 VAR_ARRAYS EXPORT=)
target_include_directories(speexdsp_static
  PUBLIC ${SPEEXDSP_DIR}/include ${SPEEXDSP_TYPES_DIR} PRIVATE ${SPEEXDSP_DIR}/libspeexdsp)
target_compile_options(speexdsp_static PRIVATE -w)

# Headers that mingw-w64 10 lacks or names differently than the SDK expects.
include_directories(BEFORE ${PROJECT_SOURCE_DIR}/plugin/win/compat)

add_subdirectory(engine)
if(EXISTS ${PROJECT_SOURCE_DIR}/contract/CMakeLists.txt)
  add_subdirectory(contract)
endif()
add_subdirectory(plugin)

enable_testing()
add_subdirectory(tests/windows)
