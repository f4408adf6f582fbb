// The process's limit on open descriptors: raised once at start-up, before anything opens many,
// so that the headless front end's connections, the models, the database and the downloads all
// have the room the system allows. Safe from any thread.
#pragma once

#include <cstdint>

namespace karvelo::app {

// Raises the soft limit on open descriptors to the hard one; answers the soft limit in force
// (0 when it cannot be read).
uint64_t raise_descriptor_limit();

// The soft limit on open descriptors in force (0 when it cannot be read).
uint64_t descriptor_limit();

}  // namespace karvelo::app
