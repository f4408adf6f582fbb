// The allocator settings of the process, applied once before any thread starts, and only here:
// every front end runs with them.
#pragma once

namespace karvelo::app {

// Chats travel whole: a save is a message list of up to megabytes, read, copied, written to the
// database and answered back within one request, and the headless front end's replies are
// buffers of the same sizes. With glibc's defaults every such buffer is a fresh mapping (or
// heap memory handed back at once) and costs a page fault per 4 KiB each time: a 4 MiB buffer
// filled and let go took 50 to 110 ms as a mapping of its own against 0.4 to 1 ms from the heap
// these settings keep (500 rounds, on an 8-core machine under a load of 20). Freed memory is
// kept up to a bound for the next request. The threads share two heaps: with one heap a thread,
// as glibc makes them, every pool worker's heap kept the replies it had made for pages that
// never read them (1.5 GB after twelve such pages had gone, against 0.1 GB with two heaps);
// bench/scripts/allocator_policy.sh prints both figures side by side.
void configure_allocator();

}  // namespace karvelo::app
