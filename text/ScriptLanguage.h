// The name of the script's language children ("zh_cn", "zh_tw", "en_us") that a system language
// code picks: the two Chinese codes pick their own texts, every other language the English ones.
#pragma once
#include <cstdint>

inline const char* ScriptLanguageName(int32_t language) {
  switch (language) {
    case 0: return "zh_cn";
    case 2: return "zh_tw";
    default: return "en_us";
  }
}
