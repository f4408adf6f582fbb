// The gate that admits every command of a local page, for tests of the plugins alone; the
// program's build has no such gate (see access_gate.h).
#include "shell/access/access_gate.h"

namespace karvelo::shell {

AccessGate::AccessGate(AdmitAll) : admits_all_(true) {}

const AccessGate& AccessGate::admitting_all() {
  static const AccessGate gate{AdmitAll{}};
  return gate;
}

}  // namespace karvelo::shell
