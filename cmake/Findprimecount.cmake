# Finds libprimecount, an independent pi(x) that the tests compare against:
# sets primecount_FOUND and defines the imported target primecount::primecount.
find_path(primecount_INCLUDE_DIR primecount.h)
find_library(primecount_LIBRARY primecount)
mark_as_advanced(primecount_INCLUDE_DIR primecount_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(primecount REQUIRED_VARS primecount_LIBRARY primecount_INCLUDE_DIR)

if(primecount_FOUND AND NOT TARGET primecount::primecount)
  add_library(primecount::primecount UNKNOWN IMPORTED)
  set_target_properties(primecount::primecount PROPERTIES
    IMPORTED_LOCATION "${primecount_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${primecount_INCLUDE_DIR}")
endif()
