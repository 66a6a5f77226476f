// Lean replacements, linked into the installer stub only, for the C99 formatting functions that
// the program's code and the XML library call in C++ (snprintf for numbers, fprintf for the XML
// library's printing to a stream, which the program never uses but whose virtual functions keep it
// linked). The runtime's own implementation carries a whole floating-point formatter and
// converter; these go to the system C library's, keeping the C99 results: the output is cut to
// the buffer with its terminating zero, and the result is the length of the whole output.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// The system C library's vfprintf by its exported name: in C++ the header's name of it leads back
// to the replacement below. (_vsnprintf and _vscprintf are the library's own names, declared by
// the header.)
extern "C" int SystemVfprintf(FILE* stream, const char* format, va_list args) __asm__("_vfprintf");

// At most size - 1 characters and a terminating zero whenever size > 0; the result is the length
// of the whole output, negative on a format error.
extern "C" int __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = _vscprintf(format, measure);
  va_end(measure);
  if (length < 0 || size == 0 || !buffer) return length;
  const size_t room = size - 1;
  const int written = _vsnprintf(buffer, room, format, args);
  buffer[written < 0 || static_cast<size_t>(written) >= room ? room : static_cast<size_t>(written)] = 0;
  return length;
}

extern "C" int __mingw_vfprintf(FILE* stream, const char* format, va_list args) {
  return SystemVfprintf(stream, format, args);
}
