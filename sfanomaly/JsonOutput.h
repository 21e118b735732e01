// A --json result: one document, indented, and a newline.
#pragma once

#include <jansson.h>

#include <ostream>

#include "json/JsonOwner.h"

namespace sfad::op {

inline void printJsonDocument(json_t* document, std::ostream& out) {
  const JsonText dumped(json_dumps(document, JSON_INDENT(2)));
  out << dumped.get() << "\n";
}

}  // namespace sfad::op
