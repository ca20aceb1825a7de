# The release number lives in the public header, where a host's compiler sees it; the project, the
# SONAME, the package's version check and the pkg-config file take it from there.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/inktrap/inktrap.h INKTRAP_VERSION_LINES
  REGEX "^#define INKTRAP_VERSION(_MAJOR|_MINOR|_PATCH)? ")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define INKTRAP_VERSION_${part} ([0-9]+)" found "${INKTRAP_VERSION_LINES}")
  if(NOT found)
    message(FATAL_ERROR "include/inktrap/inktrap.h: no INKTRAP_VERSION_${part}")
  endif()
  set(INKTRAP_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(INKTRAP_HEADER_VERSION ${INKTRAP_VERSION_MAJOR}.${INKTRAP_VERSION_MINOR}.${INKTRAP_VERSION_PATCH})
if(NOT INKTRAP_VERSION_LINES MATCHES "#define INKTRAP_VERSION \"${INKTRAP_HEADER_VERSION}\"")
  message(FATAL_ERROR "include/inktrap/inktrap.h: INKTRAP_VERSION is not \"${INKTRAP_HEADER_VERSION}\"")
endif()
# A new number in the header reconfigures the build, so that the SONAME follows it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../include/inktrap/inktrap.h)
