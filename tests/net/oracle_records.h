// Runs one of the Node oracle scripts of these tests and reads back the records it writes
// (oracle_records.mjs): lists of byte strings with a fixed number of fields each.
#pragma once

#include <string>
#include <vector>

namespace karvelo::net::testing {

using OracleRecord = std::vector<std::string>;

// Runs `node script [input] output` with temporary files and answers the output's records
// of `fields` strings each. With input records, they are written to the input file first.
// Answers an empty list (after a test failure) when node fails or the output ends inside a
// record.
std::vector<OracleRecord> run_oracle(const std::string& script, std::size_t fields,
                                     const std::vector<OracleRecord>* input = nullptr);

}  // namespace karvelo::net::testing
