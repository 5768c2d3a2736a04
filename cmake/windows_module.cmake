# The Windows module file: exactly three exports, the version resource and
# manifest, and VSTGUI's system libraries. (-static for the compiler's runtime
# is set for the whole Windows build.)
function(orvane_windows_module target)
  set(ORVANE_WIN_DIR ${PROJECT_SOURCE_DIR}/plugin/win)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${ORVANE_WIN_DIR}/module_resources.rc.in ${rc} @ONLY)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${ORVANE_WIN_DIR}/OrvaneVoclissBeta.manifest)
  target_sources(${target} PRIVATE ${rc} ${ORVANE_WIN_DIR}/module_exports.def)
  # VSTGUI names its system libraries only through #pragma comment(lib),
  # which GCC ignores.
  target_link_libraries(vstgui INTERFACE
    d2d1 dwrite windowscodecs d3d11 dxgi dcomp shlwapi dwmapi opengl32 ole32 oleaut32 uuid
    comdlg32 imm32 winmm)
endfunction()
