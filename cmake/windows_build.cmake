# The Windows x64 build, cross-compiled with cmake/toolchain-mingw-w64.cmake:
# the engine, the plug-in bundle, and the checks ctest runs under wine.
if(NOT CMAKE_CROSSCOMPILING OR NOT MINGW)
  message(FATAL_ERROR "The Windows build is cross-compiled: use scripts/windows.sh")
endif()
# scripts/setup.sh writes the number of its SDK changes for MinGW into the
# marker; raise both together.
set(ORVANE_MINGW_CHANGES 1)
set(mingw_marker ${ORVANE_DEPS}/vst3sdk/.mingw-changes)
set(mingw_applied "")
if(EXISTS ${mingw_marker})
  file(STRINGS ${mingw_marker} mingw_applied LIMIT_COUNT 1)
endif()
if(NOT EXISTS ${ORVANE_DEPS}/speexdsp/.done OR NOT mingw_applied STREQUAL ORVANE_MINGW_CHANGES)
  message(FATAL_ERROR "Windows dependencies missing or out of date: run scripts/setup.sh")
endif()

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

# The product's own folders (the offline host, the soak and the benchmarks are
# Linux programs).
add_subdirectory(engine)
add_subdirectory(contract)
add_subdirectory(editor)
add_subdirectory(plugin)

if(ORVANE_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
