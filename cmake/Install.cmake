# Installation (GNUInstallDirs), the CMake package and the pkg-config file, and the Debian package.
#
#   <libdir>/libliro.so.<version>, libliro.so.<major> (the soname), libliro.so
#   <includedir>/liro/liro.h and the reference host's headers in <includedir>/liro/host/
#   <libdir>/libliro_host.a                      the reference host, for C++ hosts (liro::host)
#   <libdir>/cmake/liro/liroConfig.cmake         find_package(liro): liro::headers, liro::host,
#                                                LIRO_LIBRARY_FILE
#   <libdir>/pkgconfig/liro.pc                   pkg-config liro; liro_library is the file to dlopen
#   <libdir>/pkgconfig/liro-host.pc              pkg-config liro-host: the reference host (C++20)
#   <bindir>/liro                                the tool, with LIRO_BUILD_TOOL
#   share/doc/<package>/, man pages, bash completion: Package.cmake
include(CMakePackageConfigHelpers)

# What is installed names no folder of this build, in debug information or __FILE__ either: the
# sources are recorded below the same fixed root as the debug tables' documents, and the build
# tree below <root>/build (the later, more specific map wins).
set(LIRO_PREFIX_MAPS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=${LIRO_DEBUG_SOURCE_ROOT}
                     -ffile-prefix-map=${PROJECT_BINARY_DIR}=${LIRO_DEBUG_SOURCE_ROOT}/build)
foreach(target liro liro_host liro_psd liro_layers liro_png liro_tool liro-tool)
  if(TARGET ${target})
    target_compile_options(${target} PRIVATE ${LIRO_PREFIX_MAPS})
  endif()
endforeach()

set(LIRO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/liro)

# The header-only interface: hosts that load the library themselves need nothing else.
add_library(liro_headers INTERFACE)
target_include_directories(liro_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(liro_headers PROPERTIES EXPORT_NAME headers)
add_library(liro::headers ALIAS liro_headers)
add_library(liro::host ALIAS liro_host)

# The library is loaded with dlopen, never linked: it is installed as a file, not exported as a
# target; hosts get its path as LIRO_LIBRARY_FILE and liro_library.
install(TARGETS liro LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/liro DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/liro/host
        COMPONENT development FILES_MATCHING PATTERN "*.h")
install(TARGETS liro_headers liro_host EXPORT liroTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT liroTargets NAMESPACE liro:: DESTINATION ${LIRO_CMAKE_DIR} COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/liroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/liroConfig.cmake INSTALL_DESTINATION ${LIRO_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
# SameMajorVersion: a host built against 1.x works with any later 1.y, as the soname says. Not
# architecture-independent: the package ships an x86-64 library and a static reference host, so a
# 32-bit project must not take it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/liroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/liroConfig.cmake ${PROJECT_BINARY_DIR}/liroConfigVersion.cmake
        DESTINATION ${LIRO_CMAKE_DIR} COMPONENT development)

# The pkg-config files name the prefix they are installed below as it is (-I/usr/include, not
# .../pkgconfig/../../include): written when installing, so `cmake --install --prefix P` and a
# package's /usr both come out right.
set(LIRO_PC_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(LIRO_PC_PREFIX "@LIRO_PC_PREFIX@")  # kept for the install step
foreach(pc liro liro-host)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "
    file(READ \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in\" text)
    string(REPLACE \"@LIRO_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\" \"\${text}\")" COMPONENT development)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${LIRO_PC_INSTALL_DIR} COMPONENT development)
endforeach()

if(LIRO_BUILD_TOOL)
  install(TARGETS liro-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()
# The Debian packages and what they carry besides the build: licence, changelog, man pages,
# bash completion.
include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
