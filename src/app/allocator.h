// The allocator settings of the process, applied once before any thread starts.
#pragma once

namespace karvelo::app {

// Chats travel whole: a save is a message list of up to megabytes, read, copied, written to the
// database and answered back within one request. With glibc's defaults every such buffer is a
// fresh mapping (or heap memory handed back at once) and costs a page fault per 4 KiB each
// time; these settings keep up to a bounded amount of freed memory for the next request.
void configure_allocator();

}  // namespace karvelo::app
