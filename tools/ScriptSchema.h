// What a setup script may say: every action element with the attributes its action reads, their
// kinds, defaults and valid values, the groups, the string ids and languages, and the root names
// and value types. One table that the packer's check enforces and the script reference documents
// (a test holds docs/script-reference.md to it).
#pragma once
#include <cstddef>

enum class AttrKind {
  kText,    // any text
  kBool,    // "true" in any case is true; any other value is false
  kInt,     // a decimal number as "%d" reads it; a value that does not start with one is the default
  kChoice,  // one of the listed values, compared exactly
};

struct AttributeSpec {
  const char* name;
  AttrKind kind;
  const char* required;       // "yes", "no", or the condition ("when Type is Create", ...)
  bool requiredAlways;        // absent or empty always fails the action
  bool nonEmptyWhenPresent;   // present and empty fails the action
  const char* defaultValue;   // when absent; "" for an empty text, nullptr for none (required)
  const char* const* values;  // kChoice: the valid values, null-terminated
  const char* meaning;
};

struct ElementSpec {
  const char* name;
  const AttributeSpec* attributes;
  size_t attributeCount;
  const char* placeholders;  // of its description template
  const char* appended;      // what the action appends to its description, or ""
  const char* meaning;
};

// The fourteen action elements, in the factory's order.
const ElementSpec* ScriptElements(size_t* count);
const ElementSpec* FindElementSpec(const char* name);
const AttributeSpec* FindAttributeSpec(const ElementSpec& element, const char* name);

// The registry root names of AddRegister and DelRegister, and AddRegister's value types
// (null-terminated lists).
extern const char* const kRegistryRoots[];
extern const char* const kValueTypes[];

// The group names and when each runs.
struct GroupSpec {
  const char* name;
  bool main;  // run with descriptions and progress; the finishing groups only execute
  const char* when;
};
extern const GroupSpec kScriptGroups[4];

// The five SetupInfo values the engine reads.
extern const char* const kProductValues[5];
// The SetupInfo values the packer reads when it has them, each with its use.
struct OptionalValueSpec {
  const char* name;
  const char* use;
};
extern const OptionalValueSpec kOptionalProductValues[1];

// The variables the engine defines before it expands the script, in the order it defines them.
extern const char* const kBuiltinVariables[17];

// The string ids the dialog and the runner ask for, each with where it is shown.
struct StringSpec {
  const char* id;
  const char* use;
};
extern const StringSpec kRequiredStrings[17];

// The languages of texts: the child element names and the system language codes that pick them.
struct LanguageSpec {
  int code;
  const char* name;
};
extern const LanguageSpec kScriptLanguages[3];

// The closest of the candidates to a name: the same name in another case, or one within two
// edits (a letter added, dropped, changed or two swapped); nullptr when none is that near.
const char* ClosestName(const char* name, const char* const* candidates, size_t count);
