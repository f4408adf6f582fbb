// The llama_stream command body; see llama_commands.h.
#include "llama/llama_commands.h"

#include "llama/generation.h"
#include "models/model_args.h"
#include "models/models_tree.h"

namespace karvelo::llama {

void register_llama_commands(commands::CommandTable& table) {
  table.add("llama_stream", commands::CommandMode::kLongTask,
            [](const commands::Arguments& args) -> commands::Outcome {
              const std::string id = args.text("id");
              const auto model_args = args.record<models::ModelArgs>("args");
              app::AppHandle& handle = args.app();
              auto folders = models::ModelFolders::from(handle.paths());
              if (!folders) return commands::Outcome::reject_text(folders.error().message());
              const GenerationEnd end = llama_stream(handle, folders.value(), id, model_args);
              if (end.rejects_command) return commands::Outcome::reject_text(end.failure);
              return commands::Outcome::resolve(std::string());
            });
}

}  // namespace karvelo::llama
