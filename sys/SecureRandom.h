// Unpredictable bytes from the system's cryptographic generator, for temporary names that others
// must not guess.
#pragma once
#include <cstddef>

// Fills size bytes; false when the generator is unavailable or failed (the buffer's contents are
// then unspecified). A size of 0 succeeds.
[[nodiscard]] bool SecureRandom(void* buffer, size_t size);
