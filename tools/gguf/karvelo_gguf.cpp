// Command-line front of the GGUF generators:
//   karvelo-gguf fixture <out.gguf> [seed]          a tiny scripted (or, with a seed, random) model
//   karvelo-gguf script <out.gguf> <default> [token=next ...]
//                                                   a tiny model whose chat template joins the
//                                                   messages' contents and whose greedy answer
//                                                   follows the given successors
//   karvelo-gguf bench-models <vocab.gguf> <dir>    the quantized benchmark models
#include <cstdio>
#include <exception>
#include <stdexcept>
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
    if (mode == "script" && argc >= 4) {
      karvelo::tools::FixtureModelSpec spec;
      spec.chat_template = "{% for message in messages %}{{ message['content'] }}{% endfor %}";
      spec.default_next = argv[3];
      for (int i = 4; i < argc; ++i) {
        const std::string_view pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) throw std::invalid_argument("expected token=next");
        spec.next[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
      }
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
               "       karvelo-gguf script <out.gguf> <default> [token=next ...]\n"
               "       karvelo-gguf bench-models <vocab.gguf> <dir>\n");
  return 2;
}
