cmake_minimum_required(VERSION 3.25)
# Fails unless the shared library's SONAME is libinktrap.so.N for the major version N its header declares,
# the library a host compiled against that header loads.
file(STRINGS ${HEADER} major REGEX "^#define INKTRAP_VERSION_MAJOR ")
string(REGEX REPLACE "^#define INKTRAP_VERSION_MAJOR ([0-9]+).*" "\\1" major "${major}")
execute_process(COMMAND objdump -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCH "SONAME +([^\n]+)" found "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL "libinktrap.so.${major}")
  message(FATAL_ERROR "SONAME ${CMAKE_MATCH_1}, but the header's major version is ${major}")
endif()
message(STATUS "SONAME ${CMAKE_MATCH_1}")
