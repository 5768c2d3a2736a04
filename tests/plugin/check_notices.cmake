# The bundle's notices name exactly what the module links statically, each with
# the very text its heading points to, and nothing of the build machine.
# What is linked comes from the module's link map: every object file and
# archive member the linker loaded, plus code that arrives inside them
# (header-only libraries, sources a file includes), found by its symbols.
#   cmake -DNOTICES=FILE -DLINK_MAP=FILE -DSOURCE_DIR=DIR -DBINARY_DIR=DIR -DDEPS=DIR
#         -P check_notices.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var NOTICES LINK_MAP SOURCE_DIR BINARY_DIR DEPS)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var} not found: '${${var}}'")
  endif()
endforeach()

set(ours "Orvane Vocliss Beta")
set(interfaces "VST3 SDK interfaces (pluginterfaces/, used under the GPLv3 option)")
set(sdkbase "VST3 SDK base/")
set(publicsdk "VST3 SDK public.sdk/")
set(mingw "MinGW-w64 runtime and winpthreads")
set(libstdcxx "GCC runtime library libstdc++ (GPLv3 with the GCC Runtime Library Exception)")
# Each loaded input, as "archive(member)" or an object's path, goes to the
# component of the first rule it matches. "-" is the compiler's start-up code
# and libgcc, which every program carries and whose runtime library exceptions
# ask for no notice, and the sanitizer runtime of an instrumented test build,
# which is never shipped. An input no rule matches fails the check.
set(input_rules
  "libsdk(_common)?\\.a\\(|libvstgui_support\\.a\\(vstguieditor\\.|[(/](dll|linux)main\\.cpp\\.o=>${publicsdk}"
  "liborvane_[a-z_]+\\.a\\(|librnnoise_scratch\\.a\\(|OrvaneVoclissBeta\\.dir/=>${ours}"
  "librnnoise\\.a\\(=>RNNoise"
  "libspeexdsp(_static)?\\.a\\(=>speexdsp"
  "libpluginterfaces\\.a\\(=>${interfaces}"
  "libbase\\.a\\(=>${sdkbase}"
  "libvstgui(_uidescription|_support)?\\.a\\(=>VSTGUI"
  "/x86_64-w64-mingw32/lib/[^/]+$=>${mingw}"
  "/libstdc\\+\\+(fs)?\\.a\\(=>${libstdcxx}"
  "/libgcc(_eh)?\\.a\\(|/crt[a-zA-Z]*\\.o$|/libc_nonshared\\.a\\(|/libclang_rt\\.[a-z_]+-x86_64\\.a\\(=>-")
# Code compiled into another component's objects, found by a symbol it defines
# (or, for templates, by its namespace in a section name).
set(symbol_rules
  "_ZNK?9rapidjson=>RapidJSON (in VSTGUI)"
  "^ +0x[0-9a-f]+ +XML_ParserCreate$=>Expat (in VSTGUI)"
  "^ +0x[0-9a-f]+ +(mz_inflate|tinfl_decompress)$=>miniz (in VSTGUI)")

# Loaded inputs: archive members wherever the map names them, object files
# from its LOAD lines.
file(STRINGS ${LINK_MAP} lines REGEX "\\.a\\([^)]+\\)")
string(REGEX MATCHALL "[^ ();]+\\.a\\([^)]+\\)" inputs "${lines}")
file(STRINGS ${LINK_MAP} objects REGEX "^LOAD .*\\.o(bj)?$")
list(TRANSFORM objects REPLACE "^LOAD " "")
list(APPEND inputs ${objects})
list(REMOVE_DUPLICATES inputs)
list(LENGTH inputs count)
if(count LESS 20)
  message(FATAL_ERROR "the link map lists only ${count} inputs: is ${LINK_MAP} a link map?")
endif()

# Each component found, with how many inputs (or symbol finds) brought it in.
set(linked)
macro(found component)
  string(MAKE_C_IDENTIFIER "${component}" key)
  if(NOT DEFINED count_${key})
    set(count_${key} 0)
    list(APPEND linked "${component}")
  endif()
  math(EXPR count_${key} "${count_${key}} + 1")
endmacro()

set(patterns)
set(owners)
foreach(rule IN LISTS input_rules)
  string(REGEX MATCH "^(.*)=>(.*)$" parts "${rule}")
  list(APPEND patterns "${CMAKE_MATCH_1}")
  list(APPEND owners "${CMAKE_MATCH_2}")
endforeach()
list(LENGTH patterns rules)
math(EXPR last_rule "${rules} - 1")
set(unknown)
foreach(input IN LISTS inputs)
  set(component "")
  foreach(i RANGE ${last_rule})
    list(GET patterns ${i} pattern)
    if(input MATCHES "${pattern}")
      list(GET owners ${i} component)
      break()
    endif()
  endforeach()
  if(component STREQUAL "")
    list(APPEND unknown "${input}")
  elseif(NOT component STREQUAL "-")
    found("${component}")
  endif()
endforeach()
if(unknown)
  list(JOIN unknown "\n  " unknown)
  message(FATAL_ERROR "linked, but no notice rule says whose it is:\n  ${unknown}")
endif()
foreach(rule IN LISTS symbol_rules)
  string(REGEX MATCH "^(.*)=>(.*)$" parts "${rule}")
  set(component "${CMAKE_MATCH_2}")
  file(STRINGS ${LINK_MAP} hits REGEX "${CMAKE_MATCH_1}" LIMIT_COUNT 1)
  if(hits)
    found("${component}")
  endif()
endforeach()
set(report)
foreach(component IN LISTS linked)
  string(MAKE_C_IDENTIFIER "${component}" key)
  string(APPEND report "\n  ${component}: ${count_${key}}")
endforeach()
message(STATUS "linked components (inputs or symbol finds from the link map):${report}")
list(SORT linked)

# The shipped sections: a rule, the component, "(source: path)", a rule, the text.
file(READ ${NOTICES} notices)
set(rule "========================================================================")
string(REGEX MATCHALL "\n${rule}\n[^\n]+\n\\([^\n]+\\)\n${rule}\n" headings "${notices}")
set(shipped)
set(origins)
foreach(heading IN LISTS headings)
  string(REGEX MATCH "\n${rule}\n([^\n]+)\n\\(([^\n]+)\\)\n" parts "${heading}")
  list(APPEND shipped "${CMAKE_MATCH_1}")
  list(APPEND origins "${CMAKE_MATCH_2}")
endforeach()
set(sorted ${shipped})
list(SORT sorted)
if(NOT sorted STREQUAL linked)
  string(REPLACE ";" "\n  " want "${linked}")
  string(REPLACE ";" "\n  " have "${sorted}")
  message(FATAL_ERROR "the module links:\n  ${want}\nbut the notices cover:\n  ${have}")
endif()

# Nothing of the machine that built it: no source, build or dependency folder.
file(REAL_PATH ${DEPS} deps_real)
foreach(path ${SOURCE_DIR} ${BINARY_DIR} ${DEPS} ${deps_real})
  string(FIND "${notices}" "${path}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the notices name a path of this build: ${path}")
  endif()
endforeach()

# Each heading names its text by a path in its own tree; that file, found here,
# is the section's text byte for byte.
list(LENGTH shipped n)
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  list(GET shipped ${i} component)
  list(GET origins ${i} origin)
  if(origin MATCHES "^Orvane Vocliss Beta: ([^/].*)$")
    set(file ${SOURCE_DIR}/${CMAKE_MATCH_1})
  elseif(origin MATCHES "^(vst3sdk|rnnoise|speexdsp): ([^/].*)$")
    set(file ${DEPS}/${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
  elseif(origin MATCHES "^Debian package ([^:]+): /usr/share/doc/([^/]+)/copyright$"
      AND "${CMAKE_MATCH_1}" STREQUAL "${CMAKE_MATCH_2}")
    set(file /usr/share/doc/${CMAKE_MATCH_1}/copyright)
  else()
    message(FATAL_ERROR "${component}: '${origin}' is not a path in a source tree or Debian package")
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${component}: ${origin} does not exist")
  endif()
  file(READ ${file} text)
  string(FIND "${notices}" "${component}\n(${origin})\n${rule}\n\n${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${component}: the section's text is not ${origin}")
  endif()
endforeach()
