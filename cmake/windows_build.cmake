# The Windows x64 build, cross-compiled with cmake/toolchain-mingw-w64.cmake:
# the engine, the plug-in bundle, and the checks ctest runs under wine.
if(NOT CMAKE_CROSSCOMPILING OR NOT MINGW)
  message(FATAL_ERROR "The Windows build is cross-compiled: use scripts/windows.sh")
endif()
if(NOT EXISTS ${ORVANE_DEPS}/speexdsp/.done OR NOT EXISTS ${ORVANE_DEPS}/vst3sdk/.mingw-patched)
  message(FATAL_ERROR "Windows dependencies missing: run scripts/setup.sh first")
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

# The product's own folders, as far as they build on their own (the offline
# host, tests and benchmarks are Linux programs).
add_subdirectory(engine)
foreach(dir contract editor)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
add_subdirectory(plugin)

enable_testing()
add_subdirectory(tests/windows)
