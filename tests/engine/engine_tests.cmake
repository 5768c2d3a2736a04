# The engine's test programs, one per file; the Linux and the Windows builds both run them.
set(ORVANE_ENGINE_TESTS
  bin_predictor_test
  channel_chain_test
  channel_frame_test
  denoiser_test
  engine_allocation_test
  engine_output_hash_test
  fft_test
  phase_equalizer_test
  reflection_analysis_test
  reflection_canceller_test
  room_reducer_test
  voice_engine_test)

# One engine test program: its file, our warnings, the engine's internals. Each
# build adds its own test main, libraries and test registration.
set(ORVANE_ENGINE_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(ORVANE_ENGINE_TESTS_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
function(orvane_add_engine_test name)
  add_executable(${name} ${ORVANE_ENGINE_TESTS_DIR}/${name}.cpp)
  target_compile_options(${name} PRIVATE ${ORVANE_WARNINGS})
  target_include_directories(${name} PRIVATE ${ORVANE_ENGINE_TESTS_DIR} ${ORVANE_ENGINE_TESTS_ROOT})
  target_link_libraries(${name} PRIVATE orvane_engine_internals)
endfunction()
