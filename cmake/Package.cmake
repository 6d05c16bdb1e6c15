# The Debian packages (./run package: cpack -G DEB, one package per component) and the files each
# carries besides the build:
#
#   libliro1      (component library)      <libdir>/libliro.so.1 and .so.1.0.0, shlibs, ldconfig trigger
#   libliro-dev   (component development)  the header, libliro.so, the reference host, CMake and
#                                          pkg-config files, README.md
#   liro          (component tool)         bin/liro, its man pages, its bash completion
#
# Each has share/doc/<package>/copyright (the machine-readable format) and changelog.Debian.gz.
# Packaged, the prefix is /usr, so <libdir> is the multiarch lib/x86_64-linux-gnu (GNUInstallDirs).

set(LIRO_PACKAGE_VERSION ${PROJECT_VERSION})
set(LIRO_PACKAGE_RELEASE 1)  # the Debian revision, as in cmake/debian/changelog
set(LIRO_PACKAGE_MAINTAINER "The liro authors <liro-authors@example.org>" CACHE STRING
    "The packages' maintainer, name and address, as dpkg shows them")

set(LIRO_LIBRARY_PACKAGE libliro${PROJECT_VERSION_MAJOR})
set(LIRO_COMPONENT_PACKAGES library ${LIRO_LIBRARY_PACKAGE} development libliro-dev)
if(LIRO_BUILD_TOOL)
  list(APPEND LIRO_COMPONENT_PACKAGES tool liro)
endif()

# Files Debian wants compressed with gzip -9n (no name, no time stamp, so two builds give the same
# bytes).
set(LIRO_PACKAGE_FILES_DIR ${PROJECT_BINARY_DIR}/package-files)
function(liro_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
endfunction()

liro_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${LIRO_PACKAGE_FILES_DIR}/changelog.Debian.gz)
set(LIRO_PACKAGE_GENERATED ${LIRO_PACKAGE_FILES_DIR}/changelog.Debian.gz)
if(LIRO_BUILD_TOOL)
  file(GLOB LIRO_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
  foreach(page ${LIRO_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    liro_gzip(${page} ${LIRO_PACKAGE_FILES_DIR}/man1/${name}.gz)
    list(APPEND LIRO_MAN_PAGES_GZ ${LIRO_PACKAGE_FILES_DIR}/man1/${name}.gz)
  endforeach()
  list(APPEND LIRO_PACKAGE_GENERATED ${LIRO_MAN_PAGES_GZ})
endif()
file(MAKE_DIRECTORY ${LIRO_PACKAGE_FILES_DIR}/man1)
add_custom_target(liro-package-files ALL DEPENDS ${LIRO_PACKAGE_GENERATED})
# Everything the packages hold and nothing else: what ./run package builds.
add_custom_target(liro-packaged)
add_dependencies(liro-packaged liro liro_host liro-package-files)
if(LIRO_BUILD_TOOL)
  add_dependencies(liro-packaged liro-tool)
endif()

while(LIRO_COMPONENT_PACKAGES)
  list(POP_FRONT LIRO_COMPONENT_PACKAGES component package)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${LIRO_PACKAGE_FILES_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # lintian's findings that are this project's choices, each with the reason.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package} COMPONENT ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libliro-dev
        COMPONENT development)
if(LIRO_BUILD_TOOL)
  install(FILES ${LIRO_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/liro.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME liro COMPONENT tool)
endif()

# Inside another project, packaging is that project's.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_PACKAGE_NAME liro)
set(CPACK_PACKAGE_VENDOR "the liro authors")
set(CPACK_PACKAGE_CONTACT "${LIRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${LIRO_PACKAGE_VERSION})
# Each package's description says its own synopsis (its first line).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development)
if(LIRO_BUILD_TOOL)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LIRO_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Without a -dbgsym package: the library's own tables name its sources (below
# LIRO_DEBUG_SOURCE_ROOT), and a host that needs symbols builds from source.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# ldconfig runs from dpkg's trigger, not from maintainer scripts. CPack writes a postinst and a
# postrm that call it unless the extra control files name their own: these two names are of files
# that do not exist, so the package has neither (CPack warns that they are missing).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_BINARY_DIR}/no-maintainer-script/postinst ${PROJECT_BINARY_DIR}/no-maintainer-script/postrm)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
"Photoshop layers to RGBA pixels: x86-64 library driven by a host
libliro turns the channel planes of Photoshop (PSD, PSB) layers into RGBA
pixels through two jobs that a host engine runs: the decoder job (RGB,
grayscale, CMYK and Lab at 8 or 16 bits, bitmap, indexed colour, RGB and
grayscale at 32-bit float) and the alpha-mask job (transparency and up to two
masks). The library is self-contained: it links nothing, imports no symbol,
allocates nothing and checks every access it makes to the host's memory.
It requires a processor with AVX2 (x86-64-v3).
.
This package holds the shared library, which hosts load with dlopen.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"Photoshop layers to RGBA pixels: development files
libliro turns the channel planes of Photoshop (PSD, PSB) layers into RGBA
pixels through two jobs that a host engine runs.
.
This package holds what a host is built with: the C header <liro/liro.h>, the
reference host for C++ hosts (a static library with a job system and a safety
system), the CMake package (find_package(liro)) and the pkg-config file.")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOL_DEPENDS library)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"Photoshop documents to PNG: layers, merged groups and renders
liro reads PSD and PSB documents and writes their layers, their groups merged,
their stored composite or a render of their layers as RGBA PNG files, with a
manifest in JSON, through libliro and its reference host on every core. It
lists documents and their layers, and keeps the document's colour profile and
resolution in the PNG files.")

include(CPack)
