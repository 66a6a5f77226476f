// The check's rules for values: each attribute's value against its kind (a choice, a boolean, a
// number, the os switch) and the product's Version. Each gives the problem in words, or "" when
// the engine reads the value as it is meant.
#pragma once
#include <string>

#include "tools/ScriptSchema.h"

// value: the attribute as the engine reads it (expanded); rawValue: as written, for the message.
std::wstring ValueProblem(const ElementSpec& schema, const AttributeSpec& attribute, const std::string& value,
                          const std::string& rawValue);

// A Version that does not parse as four numbers, or has a part above 65535.
std::wstring VersionProblem(const std::wstring& text);
