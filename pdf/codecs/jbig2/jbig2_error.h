// EJBIG2Error: the one exception of the JBIG2 codec.
//
// Every failure of a decode (truncated or malformed data, unsupported segment types such as
// profiles, sizes beyond the codec's limits) is reported by throwing it. Nothing is read or written outside the data or the bitmaps
// before it is thrown, and no partial page is handed out.
#pragma once

#include <stdexcept>
#include <string>

class EJBIG2Error : public std::runtime_error {
 public:
  explicit EJBIG2Error(const std::string& message) : std::runtime_error("JBIG2: " + message) {}
};
