// The llama_stream command body; see llama_commands.h.
#include "llama/llama_commands.h"

#include <memory>
#include <string>

#include "json/writer.h"
#include "llama/generation.h"
#include "models/model_args.h"
#include "models/models_tree.h"

namespace karvelo::llama {

// Reads the arguments and model folders, then hands the reply to the generation's end callback,
// which settles it later. When the folders can't be found, the reply is rejected here and no
// generation starts.
void register_llama_commands(commands::CommandTable& table) {
  table.add_deferred("llama_stream", [](const commands::Arguments& args, commands::Reply& reply) {
    std::string id = args.text("id");
    auto model_args = args.record<models::ModelArgs>("args");
    app::AppHandle& handle = args.app();
    auto folders = models::ModelFolders::from(handle.paths());
    if (!folders) {
      reply.reject_text(folders.error().message());
      return;
    }
    // std::function needs a copyable callable, so the reply moves into a shared_ptr; `reply` must
    // not be used after this.
    start_llama_stream(
        handle, folders.value(), std::move(id), std::move(model_args),
        [reply = std::make_shared<commands::Reply>(std::move(reply))](const GenerationEnd& end) {
          if (end.how == GenerationEnd::How::kFailed) {
            reply->reject_text(end.failure);
          } else {
            reply->resolve(json::to_json(std::string_view()));
          }
        });
  });
}

}  // namespace karvelo::llama
