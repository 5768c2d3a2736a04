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
