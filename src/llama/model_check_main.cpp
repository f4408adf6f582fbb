// karvelo-model-check FILE: the helper process of model_check_process.h. It loads FILE the way
// llama.cpp sizes a model before it loads it (the file's metadata and tensor shapes, the
// weights neither read nor allocated), gives it a context of the default size, whose creation
// builds its graphs, and exits 0. What llama.cpp refuses exits kModelRefusedExit after
// llama.cpp's first error; an assertion ends the helper with SIGABRT after the assertion's
// text. Nothing else is written, so that the last line of standard error says why.
#include <ggml.h>
#include <llama.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "llama/generation.h"
#include "llama/model_check_process.h"

namespace {

void write_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Bounds the helper before it reads anything: its data memory, no core file, and its end
// together with the thread that started it.
void bound_self() {
  const rlimit data{karvelo::llama::kModelCheckDataBytes, karvelo::llama::kModelCheckDataBytes};
  setrlimit(RLIMIT_DATA, &data);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  prctl(PR_SET_DUMPABLE, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// llama.cpp's first error, which says why it refuses a file (those after it say that it did).
void on_log(ggml_log_level level, const char* text, void*) {
  static int errors = 0;
  static bool writing = false;
  if (level != GGML_LOG_LEVEL_CONT) writing = level == GGML_LOG_LEVEL_ERROR && errors++ == 0;
  if (writing && text != nullptr) std::fputs(text, stderr);
}

// An assertion's message is "<source path>:<line>: <text>": written without the folders.
void on_abort(const char* message) {
  std::string_view text = message;
  const std::size_t place = text.find(": ");
  const std::size_t folder = text.substr(0, place).rfind('/');
  if (place != std::string_view::npos && folder != std::string_view::npos) {
    text.remove_prefix(folder + 1);
  }
  write_line(text);
}

[[noreturn]] void on_terminate() {
  try {
    if (const std::exception_ptr current = std::current_exception())
      std::rethrow_exception(current);
    write_line("terminated");
  } catch (const std::exception& error) {
    write_line(std::string("uncaught exception: ") + error.what());
  } catch (...) {
    write_line("uncaught exception");
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    write_line("usage: karvelo-model-check FILE");
    return karvelo::llama::kModelCheckUsageExit;
  }
  bound_self();
  std::set_terminate(on_terminate);
  ggml_set_abort_callback(on_abort);
  llama_log_set(on_log, nullptr);
  llama_backend_init();

  ggml_backend_dev_t no_devices[] = {nullptr};
  llama_model_params model_params = llama_model_default_params();
  model_params.devices = no_devices;
  model_params.n_gpu_layers = 0;
  model_params.no_alloc = true;
  model_params.load_mode = LLAMA_LOAD_MODE_NONE;
  llama_model* model = llama_model_load_from_file(argv[1], model_params);
  if (model == nullptr) std::_Exit(karvelo::llama::kModelRefusedExit);

  llama_context_params context_params = llama_context_default_params();
  context_params.n_ctx = karvelo::llama::kDefaultContextSize;
  if (llama_init_from_model(model, context_params) == nullptr) {
    std::_Exit(karvelo::llama::kModelRefusedExit);
  }
  // Nothing to free or flush: the process ends here.
  std::_Exit(0);
}
