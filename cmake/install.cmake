# What `cmake --install` puts into a prefix for hosts: the library, its header, the debug channel, the
# reference host, a CMake package and a pkg-config file, and the licence and the changelog.
include(CMakePackageConfigHelpers)

set(INKTRAP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/inktrap)
install(TARGETS inktrap inktrap_debug inktrap_host EXPORT inktrapTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/inktrap/inktrap.h ${PROJECT_SOURCE_DIR}/src/platform/debug_channel.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/inktrap)
install(FILES ${INKTRAP_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/inktrap/host)
install(EXPORT inktrapTargets NAMESPACE inktrap:: DESTINATION ${INKTRAP_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/inktrapConfig.cmake.in
  ${PROJECT_BINARY_DIR}/inktrapConfig.cmake INSTALL_DESTINATION ${INKTRAP_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/inktrapConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/inktrapConfig.cmake ${PROJECT_BINARY_DIR}/inktrapConfigVersion.cmake
  DESTINATION ${INKTRAP_CMAKE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/inktrap.pc.in ${PROJECT_BINARY_DIR}/inktrap.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/inktrap.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
