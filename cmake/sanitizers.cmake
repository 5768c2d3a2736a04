# Hardening builds (Clang). ORVANE_SANITIZE instruments everything that is
# compiled here, the third-party code included, with AddressSanitizer and
# UndefinedBehaviorSanitizer; the first report ends the program.
# ORVANE_BUILD_FUZZERS adds the libFuzzer targets under fuzz/ to such a build.
option(ORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer (Clang)" OFF)
option(ORVANE_BUILD_FUZZERS "Build the libFuzzer targets (needs ORVANE_SANITIZE and Clang)" OFF)

if(ORVANE_BUILD_FUZZERS AND NOT (ORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  message(FATAL_ERROR "ORVANE_BUILD_FUZZERS needs ORVANE_SANITIZE and Clang")
endif()

if(ORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
  # The module takes the sanitizer runtime from the executable that loads it
  # (so it cannot be linked with --no-undefined). It stays mapped after it is
  # unloaded, so that the leak check at exit still sees what the statics of the
  # module and its libraries hold. A link option of module targets, not a cached
  # flag: the user's own linker flags stay, and switching ORVANE_SANITIZE off in
  # the same build folder takes it away.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>:-Wl,-z,nodelete>")
endif()
