// karvelo-embed-assets: turns every file of a build folder into one generated C++ source that
// defines an AssetTable (shell/assets/asset_store.h): the Brotli-compressed bytes keyed by path,
// the displacements of a perfect hash over the keys, and the script hashes of the ".js" files.
// It also writes a depfile naming every file and folder it read, so that the build embeds again
// when a file is changed, added or removed. Single-threaded; runs at build time only.
//
// Usage: karvelo-embed-assets --dir <folder> --out <file.cpp> --depfile <file.d>
//                             --namespace <ns> --function <name> [--quality 0..11]
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/assets/asset_hash.h"

namespace fs = std::filesystem;
using karvelo::shell::asset_hash;

namespace {

struct Options {
  fs::path dir;
  fs::path out;
  fs::path depfile;
  std::string name_space;
  std::string function;
  int quality = BROTLI_MAX_QUALITY;
};

struct File {
  std::string key;  // "/" + the path inside the folder, "/" between folders
  fs::path path;
  std::string compressed;
  size_t size = 0;
};

// The perfect hash: one displacement per bucket and one entry index (or none) per slot.
struct PerfectHash {
  std::vector<uint32_t> displacements;
  std::vector<uint32_t> slots;
};

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string to_decimal(uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) fail("missing value after " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--dir") {
      o.dir = value;
    } else if (flag == "--out") {
      o.out = value;
    } else if (flag == "--depfile") {
      o.depfile = value;
    } else if (flag == "--namespace") {
      o.name_space = value;
    } else if (flag == "--function") {
      o.function = value;
    } else if (flag == "--quality") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.quality);
      if (ec != std::errc() || end != value.data() + value.size() || o.quality < 0 ||
          o.quality > BROTLI_MAX_QUALITY) {
        fail("--quality wants a number from 0 to 11, not " + value);
      }
    } else {
      fail("unknown option " + std::string(flag));
    }
  }
  if (o.dir.empty() || o.out.empty() || o.depfile.empty() || o.name_space.empty() ||
      o.function.empty()) {
    fail(
        "usage: karvelo-embed-assets --dir <folder> --out <file.cpp> --depfile <file.d> "
        "--namespace <ns> --function <name> [--quality 0..11]");
  }
  return o;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + path.string());
  return bytes;
}

std::string compress(const std::string& bytes, int quality, const fs::path& path) {
  size_t room = BrotliEncoderMaxCompressedSize(bytes.size());
  if (room == 0) fail("too large to compress: " + path.string());
  std::string out(room, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &room,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("Brotli compression failed for " + path.string());
  }
  out.resize(room);
  return out;
}

// "'sha256-" + Base64 of the SHA-256 digest + "'".
std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) {
    fail("SHA-256 failed");
  }
  std::string base64(4 * ((length + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                  static_cast<int>(length));
  return "'sha256-" + base64 + "'";
}

// Every regular file below `dir` (symbolic links to files included, linked folders not
// entered), sorted by key; `folders` receives every folder walked, `dir` first.
std::vector<File> walk(const fs::path& dir, std::vector<fs::path>& folders) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) fail(dir.string() + " is not a folder");
  folders.push_back(dir);
  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      folders.push_back(it->path());
    } else if (it->is_regular_file(ec)) {
      File file;
      file.path = it->path();
      file.key = "/" + file.path.lexically_relative(dir).generic_string();
      files.push_back(std::move(file));
    }
  }
  if (ec) fail("cannot walk " + dir.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  return files;
}

// Hash and displace: buckets from the first hash, largest first, each given the first seed
// under which all of its keys land in free and distinct slots. Grows the table if a bucket
// finds no seed.
PerfectHash build_perfect_hash(const std::vector<File>& files) {
  const size_t n = files.size();
  const size_t bucket_count = std::max<size_t>(1, (n + 3) / 4);
  std::vector<std::vector<uint32_t>> buckets(bucket_count);
  for (uint32_t i = 0; i < n; ++i) {
    buckets[asset_hash(files[i].key, 0) % bucket_count].push_back(i);
  }
  std::vector<uint32_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr uint32_t kSeedLimit = 1u << 20;
  for (size_t slot_count = std::max<size_t>(1, n + n / 4);; slot_count += 1 + slot_count / 8) {
    PerfectHash hash{std::vector<uint32_t>(bucket_count, 0),
                     std::vector<uint32_t>(slot_count, kNoEntry)};
    bool placed_all = true;
    for (uint32_t b : order) {
      const auto& keys = buckets[b];
      if (keys.empty()) break;  // buckets are sorted by size
      bool placed = false;
      for (uint32_t seed = 1; seed < kSeedLimit && !placed; ++seed) {
        std::vector<uint32_t> chosen;
        for (uint32_t i : keys) {
          const uint32_t slot = asset_hash(files[i].key, seed) % slot_count;
          if (hash.slots[slot] != kNoEntry ||
              std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
            break;
          }
          chosen.push_back(slot);
        }
        if (chosen.size() != keys.size()) continue;
        for (size_t k = 0; k < keys.size(); ++k) hash.slots[chosen[k]] = keys[k];
        hash.displacements[b] = seed;
        placed = true;
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return hash;
  }
}

// A C++ string literal for arbitrary bytes: printable ASCII stays, everything else becomes a
// three-digit octal escape (never ambiguous with a following digit); long runs are split into
// adjacent literals.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 96) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
      line += 4;
    }
  }
  return out + "\"";
}

template <typename T>
std::string number_list(const std::vector<T>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    out += (i % 12 == 0) ? "\n    " : " ";
    out += to_decimal(values[i]) + "u,";
  }
  return out;
}

std::string generate(const Options& o, const std::vector<File>& files, const PerfectHash& hash,
                     const std::vector<std::string>& script_hashes) {
  std::ostringstream cpp;
  cpp << "// Generated by karvelo-embed-assets from " << o.dir.generic_string()
      << "; do not edit.\n"
      << "#include <cstdint>\n#include <string_view>\n\n#include \"shell/assets/asset_store.h\"\n\n"
      << "namespace {\n\nusing karvelo::shell::AssetEntry;\nusing karvelo::shell::AssetTable;\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    cpp << "// " << files[i].key << "\nconstexpr char kData" << i << "[] =\n    "
        << literal(files[i].compressed) << ";\n\n";
  }
  if (!files.empty()) {
    cpp << "constexpr AssetEntry kEntries[] = {\n";
    for (size_t i = 0; i < files.size(); ++i) {
      cpp << "    {std::string_view(" << literal(files[i].key) << ", "
          << to_decimal(files[i].key.size()) << "), std::string_view(kData" << i << ", sizeof kData"
          << i << " - 1), " << to_decimal(files[i].size) << "u},\n";
    }
    cpp << "};\n\n";
  }
  if (!script_hashes.empty()) {
    cpp << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) cpp << "    " << literal(h) << ",\n";
    cpp << "};\n\n";
  }
  cpp << "constexpr uint32_t kDisplacements[] = {" << number_list(hash.displacements) << "\n};\n\n"
      << "constexpr uint32_t kSlots[] = {" << number_list(hash.slots) << "\n};\n\n"
      << "constexpr AssetTable kTable{" << (files.empty() ? "{}" : "kEntries")
      << ", kDisplacements, kSlots, " << (script_hashes.empty() ? "{}" : "kScriptHashes")
      << "};\n\n}  // namespace\n\n"
      << "namespace " << o.name_space << " {\n\n"
      << "const karvelo::shell::AssetTable& " << o.function << "() { return kTable; }\n\n"
      << "}  // namespace " << o.name_space << "\n";
  return cpp.str();
}

// Ninja's depfile syntax: a blank, "#" and "\" before one are escaped with "\", "$" doubled.
std::string depfile_path(const fs::path& path) {
  std::string out;
  for (char c : fs::absolute(path).generic_string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_atomically(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) fail("cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec)
    fail("cannot rename " + temporary.string() + " to " + path.string() + ": " + ec.message());
}

void run(const Options& o) {
  std::vector<fs::path> folders;
  std::vector<File> files = walk(o.dir, folders);
  std::vector<std::string> script_hashes;
  for (File& file : files) {
    const std::string bytes = read_file(file.path);
    file.size = bytes.size();
    file.compressed = compress(bytes, o.quality, file.path);
    if (file.key.ends_with(".js")) script_hashes.push_back(script_hash(bytes));
  }
  const PerfectHash hash = build_perfect_hash(files);
  write_atomically(o.out, generate(o, files, hash, script_hashes));

  std::string deps = depfile_path(o.out) + ":";
  for (const auto& folder : folders) deps += " \\\n  " + depfile_path(folder);
  for (const auto& file : files) deps += " \\\n  " + depfile_path(file.path);
  write_atomically(o.depfile, deps + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    run(parse_options(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "karvelo-embed-assets: " << e.what() << "\n";
    return 1;
  }
}
