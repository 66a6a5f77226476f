// Unpredictable bytes from the system's cryptographic generator, for temporary names that others
// must not guess.
#pragma once
#include <cstddef>

// Fills size bytes; false when the generator is unavailable or failed (the buffer's contents are
// then unspecified). A size of 0 succeeds.
[[nodiscard]] bool SecureRandom(void* buffer, size_t size);

// Zero-fills dst; with size >= 37 writes a new lower-case UUID text (8-4-4-4-12), version 4 from
// the generator above (zeros when it failed).
void NewUuidText(char* dst, size_t size);
