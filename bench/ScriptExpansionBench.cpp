// Times the expansion of generated setup scripts with 1k, 4k and 16k variables, each referenced
// ten times, and prints the time per size and the growth from one size to the next (near 4 for
// a linear expansion, near 16 for a quadratic one).
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/SetupScript.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// The text grows in step with the variable count, so times for two sizes can be compared. Variable
// 7 becomes an element V7 under CustomInfo and is referenced as $(V7) in a File element of its
// own.
std::string MakeScript(int variables) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config name=\"Bench\">\n<CustomInfo>\n";
  for (int i = 0; i < variables; ++i) {
    const std::string n = std::to_string(i);
    text += "<V" + n + ">value of " + n + "</V" + n + ">\n";
  }
  text += "</CustomInfo>\n<Action name=\"Insall\">\n";
  for (int i = 0; i < variables; ++i) {
    const std::string ref = "$(V" + std::to_string(i) + ")";
    // Src and Dest take two references each and the loop below adds six, which makes the ten per
    // variable.
    text += "<File Src=\"" + ref + "\\" + ref + "\" Dest=\"" + ref + "\\" + ref + "\">";
    for (int k = 0; k < 6; ++k) text += ref + " ";
    text += "</File>\n";
  }
  text += "</Action>\n</Config>\n";
  return text;
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first in the condition so that it also runs after a short write. Its result
  // counts because buffered bytes may fail to reach the disk only at this point.
  return fclose(f) == 0 && ok;
}

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b, const LARGE_INTEGER& frequency) {
  return double(b.QuadPart - a.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main() {
  char temp[Q_PATH] = {};
  if (!GetTempPathA(Q_PATH, temp)) return 1;
  const std::string path = std::string(temp) + "quillon_expansion_bench.xml";
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);

  const int sizes[] = {1000, 4000, 16000};
  const int rounds = 3;
  double best[3] = {};
  printf("%10s %10s %12s %12s %8s\n", "variables", "bytes", "load ms", "expand ms", "growth");
  for (int s = 0; s < 3; ++s) {
    const std::string text = MakeScript(sizes[s]);
    if (!WriteText(path, text)) return 1;
    double load = 0;
    for (int r = 0; r < rounds; ++r) {
      // A new object per round, so that Expand starts from freshly loaded text and not from the
      // result of the round before.
      CSetupScript script;
      LARGE_INTEGER t0, t1, t2;
      QueryPerformanceCounter(&t0);
      uint32_t result = script.LoadFile(path.c_str());
      QueryPerformanceCounter(&t1);
      if (result == Q_OK) result = script.Expand();
      QueryPerformanceCounter(&t2);
      if (result != Q_OK) {
        printf("failed with 0x%08X\n", (unsigned)result);
        return 1;
      }
      const double expand = Seconds(t1, t2, frequency);
      // Keeps the fastest round, as other activity on the machine adds time. Round 0 seeds the
      // minimum, because the initial 0 would win every comparison.
      if (r == 0 || expand < best[s]) best[s] = expand;
      if (r == 0 || Seconds(t0, t1, frequency) < load) load = Seconds(t0, t1, frequency);
    }
    char growth[16] = "-";
    // The first size has nothing to compare with and prints a dash. 5 ms at 1000 variables and 20
    // ms at 4000 print 4.00.
    if (s > 0) snprintf(growth, sizeof growth, "%.2f", best[s] / best[s - 1]);
    printf("%10d %10u %12.2f %12.2f %8s\n", sizes[s], (unsigned)text.size(), load * 1000, best[s] * 1000, growth);
  }
  DeleteFileA(path.c_str());
  return 0;
}
