// The site of the README's examples: a database holding the example history, a
// deduplication threshold of 40 for VMware, and the anomalies of the example detection run.
#pragma once

#include <string>

namespace sfad::test {

// Creates the database at the path and answers what detect printed: the array of the
// example's four anomalies.
std::string makeExampleSite(const std::string& database);

}  // namespace sfad::test
