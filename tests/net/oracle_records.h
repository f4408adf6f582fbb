// Runs one of the Node oracle scripts of these tests and reads back the records it writes
// (oracle_records.mjs): lists of byte strings with a fixed number of fields each.
#pragma once

#include <string>
#include <vector>

namespace karvelo::net::testing {

using OracleRecord = std::vector<std::string>;

// Runs `node script` with a temporary output file and answers its records of `fields`
// strings each; answers an empty list (after a test failure) when node fails or the file
// ends inside a record.
std::vector<OracleRecord> run_oracle(const std::string& script, std::size_t fields);

}  // namespace karvelo::net::testing
