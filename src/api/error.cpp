// The error types of include/roughpi/error.hpp: their key functions, so that
// their vtables and typeinfo are the library's, one for every caller, and a
// caller catches them by type across the shared library's edge. Cost: none.
#include "roughpi/error.hpp"

namespace roughpi {

error::~error() = default;
interrupted::~interrupted() = default;

}  // namespace roughpi
