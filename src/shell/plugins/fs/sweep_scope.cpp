// The sweep's scope; see sweep_scope.h.
#include "shell/plugins/fs/sweep_scope.h"

#include <memory>
#include <string>
#include <string_view>

#include "shell/plugins/fs/write_target.h"

namespace karvelo::shell {

// Builds a predicate that admits a path only if the access gate and then the write checks accept
// it, holding the gate by reference and the kept files by shared ownership, so copies of the
// predicate use one set.
app::TemporaryScope page_write_scope(const AccessGate& gate, KeptFiles kept) {
  return [&gate, kept = std::make_shared<const KeptFiles>(std::move(kept))](
             const std::filesystem::path& path) {
    const std::string_view paths[] = {path.native()};
    const GateDecision decision = gate.check({.command = "plugin:fs|write_file",
                                              .window_label = "main",
                                              .webview_label = "main",
                                              .origin = {},
                                              .arguments = {.paths = paths, .urls = {}}});
    // A path that the gate resolves to a different one is turned down.
    if (decision.route != GateDecision::Route::kPlugin || decision.resolved_paths.size() != 1 ||
        decision.resolved_paths.front() != path) {
      return false;
    }
    std::string refusal;
    // Only the refusal matters here; the opened target is dropped at once.
    open_write_target(path, *kept, refusal);
    return refusal.empty();
  };
}

}  // namespace karvelo::shell
