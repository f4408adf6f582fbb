// Running a Node oracle script and reading its records; see oracle_records.h.
#include "net/oracle_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_folder.h"

namespace karvelo::net::testing {

namespace {

void write_records(const std::filesystem::path& path, const std::vector<OracleRecord>& records) {
  std::ofstream file(path, std::ios::binary);
  for (const OracleRecord& record : records) {
    for (const std::string& field : record) {
      const auto length = static_cast<std::uint32_t>(field.size());
      for (int i = 0; i < 4; ++i) file.put(static_cast<char>(length >> (8 * i) & 0xFF));
      file.write(field.data(), static_cast<std::streamsize>(field.size()));
    }
  }
}

}  // namespace

std::vector<OracleRecord> run_oracle(const std::string& script, std::size_t fields,
                                     const std::vector<OracleRecord>* input) {
  const karvelo::testing::TempFolder folder("karvelo-net-oracle");
  const std::filesystem::path input_path = folder / "records.in";
  const std::filesystem::path output = folder / "records.out";
  std::string command = std::string("'") + KARVELO_NODE + "' '" + script + "' ";
  if (input != nullptr) {
    write_records(input_path, *input);
    command += "'" + input_path.string() + "' ";
  }
  command += "'" + output.string() + "'";
  const int status = std::system(command.c_str());
  if (status != 0) {
    ADD_FAILURE() << "the oracle failed: " << command;
    return {};
  }
  std::ifstream file(output, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();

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
