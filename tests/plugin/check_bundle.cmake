# The bundle a host loads: the module under the bundle's stem, the module
# description and the licence notices beside the resources.
foreach(path Contents/x86_64-linux/OrvaneVoclissBeta.so Contents/Resources/moduleinfo.json
    Contents/Resources/THIRD_PARTY_NOTICES.txt)
  if(NOT EXISTS ${BUNDLE}/${path})
    message(FATAL_ERROR "missing ${BUNDLE}/${path}")
  endif()
endforeach()
get_filename_component(stem ${BUNDLE} NAME_WE)
if(NOT stem STREQUAL "OrvaneVoclissBeta")
  message(FATAL_ERROR "bundle is named ${stem}")
endif()
# Every resource of the project travels with it as it is in the source tree;
# the editor reads its description from there (the module carries no copy).
get_filename_component(resources ${CMAKE_CURRENT_LIST_DIR}/../../resources ABSOLUTE)
file(GLOB names RELATIVE ${resources} ${resources}/*)
list(APPEND names vocliss.uidesc)
list(REMOVE_DUPLICATES names)
foreach(name ${names})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${resources}/${name} ${BUNDLE}/Contents/Resources/${name} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "Contents/Resources/${name} is missing or differs from resources/${name}")
  endif()
endforeach()
file(READ ${BUNDLE}/Contents/Resources/moduleinfo.json info)
string(FIND "${info}" "FC3DA371E6F7431F972D9DEB4354CBB8" at)
if(at EQUAL -1)
  message(FATAL_ERROR "moduleinfo.json does not list the processor's class ID")
endif()
string(FIND "${info}" "63D0573084144F5A9B4749A8C389CFEB" at)
if(at EQUAL -1)
  message(FATAL_ERROR "moduleinfo.json does not list the controller's class ID")
endif()
