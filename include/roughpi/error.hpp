// The one way the library reports that it cannot give a count: an exception
// whose message is the one line the roughpi program would print after its
// name ("cannot allocate the counting tables (7929360 bytes)",
// "'10000000000000000000001' is larger than 10^22", "interrupted"). The
// library never prints and never ends the process; a count that cannot be
// exact is refused, never returned. Both types are exported (their vtables
// and typeinfo live in the library), so a caller catches them by type.
#pragma once

#include <stdexcept>
#include <string>

#include "roughpi.h"

namespace roughpi {

class ROUGHPI_API error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~error() override;
};

// A count stopped on request (a stop flag, or a progress callback that
// asked to stop); its message is "interrupted".
class ROUGHPI_API interrupted : public error {
 public:
  interrupted() : error("interrupted") {}
  ~interrupted() override;
};

}  // namespace roughpi
