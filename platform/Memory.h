// The process's memory as the system sees it.
#pragma once

// Gives the heap's free memory back to the system. After a burst of work (a
// check of thousands of messages, a message of tens of megabytes) malloc
// keeps what was freed for later, and the program's resident size would stay
// where the burst left it. Takes a few milliseconds; does nothing where the
// C library offers no way.
void ReleaseFreeMemory() noexcept;
