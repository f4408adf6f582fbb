// A file the gate granted; see granted_path.h.
#include "shell/access/granted_path.h"

#include "shell/access/checked_path.h"

namespace karvelo::shell {

app::Descriptor GrantedPath::open(int flags, std::error_code& error) const {
  const CheckedPath at = open_checked_parent(path_, error);
  if (at.folder.get() < 0) return app::Descriptor(-1);
  return open_entry(at, flags, error);
}

}  // namespace karvelo::shell
