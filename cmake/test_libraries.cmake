# Decides whether the test suite is built: sets ROUGHPI_TESTS_ENABLED from
# ROUGHPI_BUILD_TESTS (AUTO, ON or OFF) and the libraries the tests need,
# GoogleTest and libprimecount, and ROUGHPI_HAVE_PRIMECOUNT. The programs
# themselves need neither, so with AUTO a machine without them still builds
# both programs, and says so once. A cross build takes GoogleTest from its
# sources (Debian's googletest package, /usr/src/googletest) and goes without
# libprimecount, which has no build for the target here: the tests that need
# it are left out, and the walk tests compare with the literal walk.
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")

set(ROUGHPI_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's sources, built for a cross target")
string(TOUPPER "${ROUGHPI_BUILD_TESTS}" roughpi_tests_mode)
set(ROUGHPI_TESTS_ENABLED OFF)
set(ROUGHPI_HAVE_PRIMECOUNT OFF)
if(roughpi_tests_mode STREQUAL "AUTO" OR ROUGHPI_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND AND CMAKE_CROSSCOMPILING AND EXISTS "${ROUGHPI_GTEST_SOURCE}/CMakeLists.txt")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${ROUGHPI_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    set(GTest_FOUND ON)
  endif()
  find_package(primecount QUIET)
  set(ROUGHPI_HAVE_PRIMECOUNT ${primecount_FOUND})
  set(roughpi_missing "")
  set(roughpi_missing_packages "")
  if(NOT GTest_FOUND)
    list(APPEND roughpi_missing "GoogleTest")
    list(APPEND roughpi_missing_packages "libgtest-dev")
  endif()
  if(NOT primecount_FOUND AND NOT CMAKE_CROSSCOMPILING)
    list(APPEND roughpi_missing "libprimecount")
    list(APPEND roughpi_missing_packages "libprimecount-dev")
  endif()

  if(roughpi_missing STREQUAL "")
    set(ROUGHPI_TESTS_ENABLED ON)
  else()
    list(JOIN roughpi_missing " and " roughpi_missing)
    list(JOIN roughpi_missing_packages " " roughpi_missing_packages)
    set(roughpi_how "install them with 'apt-get install ${roughpi_missing_packages}' (Debian; 'bash scripts/test.sh' does this) and configure again")
    if(roughpi_tests_mode STREQUAL "AUTO")
      message(STATUS "roughpi: tests off, ${roughpi_missing} not found; the programs are built. For the tests, ${roughpi_how}.")
    else()
      message(FATAL_ERROR "roughpi: ROUGHPI_BUILD_TESTS is ${ROUGHPI_BUILD_TESTS} but ${roughpi_missing} not found: ${roughpi_how}, or configure with -DROUGHPI_BUILD_TESTS=AUTO or OFF.")
    endif()
  endif()
endif()
