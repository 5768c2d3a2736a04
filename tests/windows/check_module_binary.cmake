# The module file as binutils and icoutils read it: a 64-bit DLL exporting its
# three entry points and nothing else, importing only system DLLs (no runtime
# of the compiler), carrying its version resource; the bundle has the
# project's resources and its module description.
cmake_minimum_required(VERSION 3.25)
find_program(OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(WRESTOOL wrestool REQUIRED)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()
# Headers, imports and exports come first; the unwind tables that follow are
# large and of no interest here.
string(FIND "${dump}" "The Function Table" tail)
if(tail GREATER 0)
  string(SUBSTRING "${dump}" 0 ${tail} dump)
endif()
if(NOT dump MATCHES "file format pei-x86-64" OR NOT dump MATCHES "\n\tDLL\n")
  message(FATAL_ERROR "${MODULE} is not a 64-bit DLL")
endif()

# Export names: the "[Ordinal/Name Pointer] Table" lines ("\t[   0] Name").
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_][^\n]*" entries "${dump}")
set(exports)
foreach(entry ${entries})
  string(REGEX REPLACE "^.*\\] " "" name "${entry}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "ExitDll;GetPluginFactory;InitDll")
  message(FATAL_ERROR "exported: ${exports}; expected: ExitDll GetPluginFactory InitDll")
endif()

# Imports: any DLL outside the system's own (api sets included) fails.
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(allowed advapi32 comdlg32 d2d1 d3d11 dcomp dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt
  ole32 oleaut32 opengl32 shell32 shlwapi user32 uxtheme version windowscodecs winmm)
set(imports)
foreach(entry ${names})
  string(REPLACE "DLL Name: " "" dll "${entry}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" stem "${dll}")
  list(APPEND imports ${stem})
  if(NOT stem IN_LIST allowed AND NOT stem MATCHES "^api-ms-win-")
    message(FATAL_ERROR "imports ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")

# The version resource, read without Windows: the raw block is UTF-16, so
# compare after dropping the zero bytes of the ASCII texts.
execute_process(COMMAND ${WRESTOOL} -l ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT listing MATCHES "--type=16 --name=1 --language=(0|1033)")
  message(FATAL_ERROR "no version resource in ${MODULE}: ${listing}")
endif()
if(NOT listing MATCHES "--type=24 --name=2 ")
  message(FATAL_ERROR "no manifest with id 2 in ${MODULE}: ${listing}")
endif()
set(raw ${CMAKE_CURRENT_BINARY_DIR}/module_version.bin)
execute_process(COMMAND ${WRESTOOL} -x --raw --type=16 --name=1 -o ${raw} ${MODULE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wrestool could not extract the version resource")
endif()
file(READ ${raw} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " spaced "${hex}")
string(REPLACE "00 " "" narrow "${spaced}")
foreach(pair
    "CompanyName:Orvane" "FileDescription:Orvane Vocliss Beta VST3" "FileVersion:${VERSION}.0"
    "InternalName:OrvaneVoclissBeta" "OriginalFilename:OrvaneVoclissBeta.vst3"
    "ProductName:Orvane Vocliss Beta" "ProductVersion:${VERSION}.0")
  string(REPLACE ":" ";" kv "${pair}")
  list(GET kv 0 key)
  list(GET kv 1 value)
  string(HEX "${key}" keyHex)
  string(HEX "${value}" valueHex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " keyHex "${keyHex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " valueHex "${valueHex}")
  # key, its padding, then the value
  if(NOT narrow MATCHES "${keyHex}(.. )?${valueHex}")
    message(FATAL_ERROR "version resource lacks ${key} = \"${value}\"")
  endif()
endforeach()
# VS_FIXEDFILEINFO: signature, struct version, file and product versions
# (major.minor, patch.0: each DWORD of two 16-bit halves, little-endian), flags
# mask, flags, VOS_NT_WINDOWS32 (0x40004), VFT_DLL (2).
function(word_hex value out) # a 16-bit value as its two bytes, low byte first
  set(bytes "")
  foreach(shift 0 8)
    math(EXPR byte "(${value} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" byte "${byte}")
    string(LENGTH "${byte}" length)
    if(length EQUAL 1)
      set(byte "0${byte}")
    endif()
    string(APPEND bytes "${byte}")
  endforeach()
  string(TOLOWER "${bytes}" bytes)
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
word_hex(${major} majorHex)
word_hex(${minor} minorHex)
word_hex(${patch} patchHex)
set(versionHex "${minorHex}${majorHex}0000${patchHex}")
if(NOT hex MATCHES "bd04effe00000100${versionHex}${versionHex}3f000000000000000400040002000000")
  message(FATAL_ERROR "the fixed version part is not ${VERSION}.0 / VOS_NT_WINDOWS32 / VFT_DLL")
endif()

file(GLOB beside ${BUNDLE}/Contents/x86_64-win/*)
if(NOT beside STREQUAL MODULE)
  message(FATAL_ERROR "the module's folder holds more than the module: ${beside}")
endif()
# Every resource of the project (the UI description among them) travels with it.
file(GLOB resources RELATIVE ${RESOURCES} ${RESOURCES}/*)
foreach(name ${resources})
  if(NOT EXISTS ${BUNDLE}/Contents/Resources/${name})
    message(FATAL_ERROR "the bundle lacks Contents/Resources/${name}")
  endif()
endforeach()
if(NOT EXISTS ${BUNDLE}/Contents/Resources/moduleinfo.json)
  message(FATAL_ERROR "the bundle lacks Contents/Resources/moduleinfo.json")
endif()
