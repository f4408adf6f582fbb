// Process entry of Karvelo. Runs on the main thread only.
#include <cstdio>

#include <llama.h>

int main() {
  std::printf("Karvelo 1.0.13\n%s\n", llama_print_system_info());
  return 0;
}
