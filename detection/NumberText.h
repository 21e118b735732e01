// Numbers as the engine's texts write them: fixed-point with a number of decimals.
#pragma once

#include <cstdio>
#include <string>

namespace sfad {

// The value in fixed-point notation with the given number of decimals ("%.*f").
inline std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace sfad
