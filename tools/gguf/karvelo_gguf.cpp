// Command-line front of the GGUF generators:
//   karvelo-gguf fixture <out.gguf> [seed]          a tiny scripted (or, with a seed, random) model
//   karvelo-gguf bench-models <vocab.gguf> <dir>    the quantized benchmark models
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "bench_model.h"
#include "fixture_model.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "fixture" && (argc == 3 || argc == 4)) {
      karvelo::tools::FixtureModelSpec spec;
      if (argc == 4) spec.random_seed = std::stoull(argv[3]);
      karvelo::tools::write_fixture_model(spec, argv[2]);
      return 0;
    }
    if (mode == "bench-models" && argc == 4) {
      karvelo::tools::write_bench_models(argv[2], argv[3]);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "karvelo-gguf: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: karvelo-gguf fixture <out.gguf> [seed]\n"
               "       karvelo-gguf bench-models <vocab.gguf> <dir>\n");
  return 2;
}
