// What the model check adds to a load: the helper's run on a file not seen before (its first
// load), the check of a file that passed (every later load), and, for scale, the load and
// context of the model in this process as a generation makes them. Medians over the rounds.
//
// Usage: model_check_bench MODEL [ROUNDS]; run from the build's bin/, beside the helper.
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "llama/generation.h"
#include "llama/handles.h"
#include "llama/model_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace karvelo::llama;
  if (argc < 2) {
    std::fprintf(stderr, "usage: model_check_bench MODEL [ROUNDS]\n");
    return 2;
  }
  const std::string model_path = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const auto never = [] { return false; };
  llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  llama_backend_init();

  std::vector<double> first;
  std::vector<double> later;
  std::vector<double> load;
  for (int round = 0; round < rounds; ++round) {
    ModelChecks checks(ModelChecks::helper_beside_program());
    Clock::time_point start = Clock::now();
    if (!checks.ensure_passed(model_path, never)) return 1;
    first.push_back(ms_since(start));
    start = Clock::now();
    if (!checks.ensure_passed(model_path, never)) return 1;
    later.push_back(ms_since(start) * 1000.0);

    start = Clock::now();
    ModelHandle model(llama_model_load_from_file(model_path.c_str(), llama_model_default_params()));
    llama_context_params params = llama_context_default_params();
    params.n_ctx = kDefaultContextSize;
    ContextHandle context(model ? llama_init_from_model(model.get(), params) : nullptr);
    if (!context) return 1;
    load.push_back(ms_since(start));
  }
  std::printf("model %s, %d rounds (medians)\n", model_path.c_str(), rounds);
  std::printf("first load: check %.1f ms\n", median(first));
  std::printf("later load: check %.1f us\n", median(later));
  std::printf("load and context in process: %.1f ms\n", median(load));
  return 0;
}
