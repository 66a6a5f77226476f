// The check's rules for values: each attribute's value against its kind (a choice, a boolean, a
// number, the os switch) and the product's Version. Each gives the problem in words, or "" when
// the engine reads the value as it is meant.
#pragma once
#include <string>

#include "tools/ScriptSchema.h"

// value: the attribute as the engine reads it (expanded); rawValue: as written, for the message.
std::wstring ValueProblem(const ElementSpec& schema, const AttributeSpec& attribute, const std::string& value,
                          const std::string& rawValue);

// REG_DWORD data the engine would not store as written: it reads a decimal number (as strtol,
// base 10, saturated at the 32-bit signed range), so "0x10" is stored as 0. With the fix when the
// text is a number in another form ("0x10": write 16; "4294967295": write -1).
std::wstring DwordDataProblem(const std::string& value, const std::string& rawValue);

// The script's ProductCode when it is the one built into the engine (the example product's).
std::wstring ProductCodeProblem(const std::wstring& code);

// A Version that does not parse as four numbers, or has a part above 65535.
std::wstring VersionProblem(const std::wstring& text);
