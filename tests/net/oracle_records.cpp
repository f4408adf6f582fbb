#include "net/oracle_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace karvelo::net::testing {

std::vector<OracleRecord> run_oracle(const std::string& script, std::size_t fields) {
  const std::filesystem::path output = std::filesystem::temp_directory_path() /
                                       ("karvelo-net-oracle-" + std::to_string(getpid()) + "-" +
                                        std::filesystem::path(script).stem().string());
  const std::string command =
      std::string("'") + KARVELO_NODE + "' '" + script + "' '" + output.string() + "'";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "the oracle failed: " << command;
    return {};
  }
  std::ifstream file(output, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();
  std::filesystem::remove(output);

  std::vector<OracleRecord> records;
  std::size_t position = 0;
  while (position < data.size()) {
    OracleRecord record;
    for (std::size_t field = 0; field < fields; ++field) {
      if (data.size() - position < 4) {
        ADD_FAILURE() << script << " wrote a truncated file";
        return {};
      }
      std::uint32_t length = 0;
      for (int i = 3; i >= 0; --i) {
        length = length << 8 | static_cast<unsigned char>(data[position + i]);
      }
      position += 4;
      if (data.size() - position < length) {
        ADD_FAILURE() << script << " wrote a truncated file";
        return {};
      }
      record.push_back(data.substr(position, length));
      position += length;
    }
    records.push_back(std::move(record));
  }
  if (records.empty()) ADD_FAILURE() << script << " wrote no record";
  return records;
}

}  // namespace karvelo::net::testing
