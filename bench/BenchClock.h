// The benchmarks' clock: milliseconds of the performance counter, for differences within a run.
#pragma once
#include <windows.h>

inline double BenchNowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)f.QuadPart;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * (double)t.QuadPart / frequency;
}
