# Installed files and the Debian packages.
# Installed, in three components (one Debian package each):
#   programs     roughpi, roughpi-bench, their man pages (gzipped), and the
#                README, LICENSE and CHANGELOG as documentation;
#   library      libroughpi.so.VERSION and its SONAME link libroughpi.so.1;
#   development  the headers (include/), libroughpi.a, the libroughpi.so
#                link, roughpi.pc for pkg-config and the CMake package
#                roughpiConfig.cmake (targets roughpi::roughpi, the shared
#                library, and roughpi::roughpi_static);
#   python       (with ROUGHPI_BUILD_PYTHON) the Python package roughpi,
#                its compiled part linked with the shared library.
# Each component's documentation folder, share/doc/<package>, has its
# Debian copyright file (DEP-5, made from LICENSE) and changelog.gz, as
# Debian asks of every package.
# Cost: configure-time text only; the build gzips three small files.
include(CMakePackageConfigHelpers)

set(ROUGHPI_MAINTAINER "The roughpi developers <roughpi@users.noreply.github.com>")
set(ROUGHPI_PROGRAMS_PACKAGE roughpi)
set(ROUGHPI_LIBRARY_PACKAGE libroughpi${PROJECT_VERSION_MAJOR})
set(ROUGHPI_DEVELOPMENT_PACKAGE libroughpi-dev)
set(ROUGHPI_PYTHON_PACKAGE python3-roughpi)
set(roughpi_components programs library development)
if(ROUGHPI_BUILD_PYTHON)
  list(APPEND roughpi_components python)
endif()
set(ROUGHPI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/roughpi)
set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)
# LICENSE makes the copyright file and CHANGELOG.md dates the Debian changelog.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# --- The programs ---------------------------------------------------------
install(TARGETS roughpi-bench roughpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)

# Man pages and the Debian changelog are installed gzipped with -9n (no name,
# no time stamp: the same bytes on every build), as Debian requires; without
# gzip the pages go in as they are.
find_program(ROUGHPI_GZIP NAMES gzip)
set(roughpi_man_pages roughpi.1 roughpi-bench.1)

# The Debian changelog: one entry for this version, dated as CHANGELOG.md
# dates its release (or, not yet released there, today or SOURCE_DATE_EPOCH).
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md roughpi_changelog)
string(REPLACE "." "\\." roughpi_version_pattern "${PROJECT_VERSION}")
if(roughpi_changelog MATCHES "\n## \\[${roughpi_version_pattern}\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
  set(roughpi_release_date "${CMAKE_MATCH_1}")
else()
  string(TIMESTAMP roughpi_release_date "%Y-%m-%d" UTC)
endif()
# RFC 5322 date at midnight UTC: the weekday by Zeller's congruence
# (h = 0 for Saturday).
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${roughpi_release_date}")
math(EXPR year "${CMAKE_MATCH_1}")
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
set(zyear ${year})
set(zmonth ${month})
if(month LESS 3)
  math(EXPR zmonth "${month} + 12")
  math(EXPR zyear "${year} - 1")
endif()
math(EXPR weekday "(${day} + (13 * (${zmonth} + 1)) / 5 + ${zyear} + ${zyear} / 4 - ${zyear} / 100 + ${zyear} / 400) % 7")
math(EXPR weekday_index "${weekday} + 1")
set(weekday_names _ Sat Sun Mon Tue Wed Thu Fri)
list(GET weekday_names ${weekday_index} weekday_name)
set(month_names _ Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_names ${month} month_name)
if(day LESS 10)
  set(day "0${day}")
endif()
set(roughpi_changelog_date "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")

# The copyright file in Debian's machine-readable format (DEP-5): the
# holders and the license text as LICENSE gives them.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE roughpi_license)
if(NOT roughpi_license MATCHES "^BSD 2-Clause License\n")
  message(FATAL_ERROR "roughpi: LICENSE is no longer the BSD 2-Clause License; name its license in cmake/packaging.cmake")
endif()
if(NOT roughpi_license MATCHES "\nCopyright \\(c\\) ([0-9, -]+[0-9]), ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "roughpi: LICENSE has no line 'Copyright (c) YEARS, HOLDERS' followed by the license text")
endif()
set(roughpi_copyright "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
string(STRIP "${CMAKE_MATCH_3}" roughpi_license_text)
# (a continuation line starts with a space; an empty one is " .")
string(REGEX REPLACE "\n\n" "\n.\n" roughpi_license_text "${roughpi_license_text}")
string(REGEX REPLACE "\n" "\n " roughpi_license_text " ${roughpi_license_text}")

foreach(component ${roughpi_components})
  string(TOUPPER ${component} upper)
  set(package ${ROUGHPI_${upper}_PACKAGE})
  set(docs ${packaging_dir}/${package})
  file(WRITE ${docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: roughpi
Upstream-Contact: ${ROUGHPI_MAINTAINER}

Files: *
Copyright: ${roughpi_copyright}
License: BSD-2-clause
${roughpi_license_text}
")
  file(WRITE ${docs}/changelog
"${package} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION} of roughpi; its changes are listed in
    CHANGELOG.md of the source (/usr/share/doc/roughpi/CHANGELOG.md).

 -- ${ROUGHPI_MAINTAINER}  ${roughpi_changelog_date}
")
  install(FILES ${docs}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  if(ROUGHPI_GZIP)
    list(APPEND roughpi_gzipped ${docs}/changelog)
    install(FILES ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  else()
    install(FILES ${docs}/changelog DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endif()
endforeach()

if(ROUGHPI_GZIP)
  foreach(page ${roughpi_man_pages})
    # (copied, then gzipped in place, so no shell redirection is needed)
    set(copy ${packaging_dir}/man/${page})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page} ${copy}
      COMMAND ${ROUGHPI_GZIP} -9nf ${copy}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
    list(APPEND roughpi_gzipped_outputs ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  endforeach()
  foreach(file ${roughpi_gzipped})
    # (the changelog is written at configure time: kept as is, a copy gzipped)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${file}.copy
      COMMAND ${ROUGHPI_GZIP} -9nf ${file}.copy
      COMMAND ${CMAKE_COMMAND} -E rename ${file}.copy.gz ${file}.gz
      DEPENDS ${file} VERBATIM)
    list(APPEND roughpi_gzipped_outputs ${file}.gz)
  endforeach()
  add_custom_target(roughpi_gzipped_docs ALL DEPENDS ${roughpi_gzipped_outputs})
else()
  message(STATUS "roughpi: gzip not found, so the man pages are installed uncompressed")
  foreach(page ${roughpi_man_pages})
    install(FILES man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  endforeach()
endif()

# --- The library ----------------------------------------------------------
install(TARGETS roughpi_shared roughpi_static EXPORT roughpiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
# The public headers, and only they: roughpi.h (made with this version's
# macros), roughpi.hpp and the two it includes. The engine's headers stay in
# src/.
install(FILES ${PROJECT_BINARY_DIR}/include/roughpi.h include/roughpi.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES include/roughpi/error.hpp include/roughpi/int128.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/roughpi COMPONENT development)

# pkg-config: paths relative to the .pc file's own folder, so that the
# installed tree works wherever it is put (--prefix at install time, DESTDIR).
# A static link needs what the C++ objects use: the C++ runtime, libm and
# the threads.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ROUGHPI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ROUGHPI_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH relative "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" relative "${relative}")
  set(ROUGHPI_PC_PREFIX "\${pcfiledir}/${relative}")
  set(ROUGHPI_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ROUGHPI_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ROUGHPI_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/roughpi.pc.in ${packaging_dir}/roughpi.pc @ONLY)
install(FILES ${packaging_dir}/roughpi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The CMake package: find_package(roughpi) gives roughpi::roughpi and
# roughpi::roughpi_static; any 1.x satisfies a request for 1.y with y <= x.
install(EXPORT roughpiTargets NAMESPACE roughpi:: DESTINATION ${ROUGHPI_CMAKE_DIR}
  FILE roughpiTargets.cmake COMPONENT development)
configure_package_config_file(cmake/roughpiConfig.cmake.in ${packaging_dir}/roughpiConfig.cmake
  INSTALL_DESTINATION ${ROUGHPI_CMAKE_DIR})
write_basic_package_version_file(${packaging_dir}/roughpiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${packaging_dir}/roughpiConfig.cmake ${packaging_dir}/roughpiConfigVersion.cmake
  DESTINATION ${ROUGHPI_CMAKE_DIR} COMPONENT development)

# --- The Debian packages --------------------------------------------------
# By `cpack -G DEB` in the build folder, one package per component, each
# NAME_VERSION_ARCH.deb installing under /usr, with the project's version:
#   roughpi          the programs (self-contained: the library linked in)
#   libroughpi1      the shared library, with its shlibs file
#   libroughpi-dev   what building against the library needs
# Library dependencies are found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME roughpi)
set(CPACK_PACKAGE_VENDOR "The roughpi developers")
set(CPACK_PACKAGE_CONTACT "${ROUGHPI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROUGHPI_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${roughpi_components})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${ROUGHPI_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION math)
# (each description: its first line is the summary, the rest the long text)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "prime-counting benchmark: pi(x) from tuples of rough numbers
roughpi computes pi(x), the number of primes up to x, exactly and without
sieving: a wheel of the primes 2..19, counts of ordered tuples of the
remaining rough numbers, Linnik's identity and Moebius inversion.
roughpi-bench prints the timed table for x = 10 to 10^18; roughpi counts
single values up to 10^22, tuple counts and the table on several threads,
and records its runs in JSON, CSV and Markdown.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${ROUGHPI_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file (only this package has a library with a SONAME): programs
# built against 1.x need a 1.x at least as new. Written here rather than by
# CPack, which would look for a SONAME in every package's shared objects and
# warn about the Python module, a module that has none. The ldconfig trigger
# renews the loader's cache on install and removal; the postinst and postrm
# that CPack writes for any library in /usr/lib, which call ldconfig again,
# are taken out after the build (cmake/deb_ldconfig_trigger.cmake).
file(WRITE ${packaging_dir}/shlibs
     "libroughpi ${PROJECT_VERSION_MAJOR} ${ROUGHPI_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${packaging_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${packaging_dir}/shlibs ${packaging_dir}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_ldconfig_trigger.cmake)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "exact prime counting library: pi(x) from tuples of rough numbers
libroughpi counts pi(x), the number of primes up to x, and the tuple counts
D_k(y) of rough numbers (no prime factor up to 19), exactly for x and y up
to 10^22, on as many threads as asked: a wheel of the primes 2..19,
Linnik's identity and Moebius inversion. It has a C and a C++ interface.
This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ROUGHPI_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${ROUGHPI_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "exact prime counting library: development files
libroughpi counts pi(x), the number of primes up to x, and the tuple counts
D_k(y) of rough numbers (no prime factor up to 19), exactly for x and y up
to 10^22, on as many threads as asked. It has a C and a C++ interface.
This package holds the headers (roughpi.h, roughpi.hpp), the static
library, roughpi.pc for pkg-config and the CMake package (find_package).")
if(ROUGHPI_BUILD_PYTHON)
  math(EXPR roughpi_next_python_minor "${ROUGHPI_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${ROUGHPI_PYTHON_PACKAGE})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # dpkg-shlibdeps finds the module's libroughpi.so.1 in the build tree; the
  # dependency on its package is named below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "${ROUGHPI_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}), python3 (>= ${ROUGHPI_PYTHON_VERSION_MAJOR}.${ROUGHPI_PYTHON_VERSION_MINOR}), python3 (<< ${ROUGHPI_PYTHON_VERSION_MAJOR}.${roughpi_next_python_minor})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "exact prime counting for Python: pi(x) from tuples of rough numbers
The Python module roughpi counts pi(x), the number of primes up to x, and
the tuple counts D_k(y) of rough numbers (no prime factor up to 19),
exactly for x and y up to 10^22, on as many threads as asked, with the GIL
released; Ctrl-C stops a count and a callable can follow its progress.")
endif()
include(CPack)
