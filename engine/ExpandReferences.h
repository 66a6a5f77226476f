// The $(name) references of the setup script's text, replaced by the values of the names. A pure
// function over a text and a lookup, so that it builds and is fuzzed without Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// A variable name is held in 128 bytes with its zero: longer names name nothing.
constexpr size_t kMaxReferenceNameBytes = 127;
// A value that refers to itself without growing the text would make the passes repeat without
// end: the expansion gives up after this many.
constexpr int kMaxExpansionPasses = 64;

// True and the value of a name (null reads as ""); false when the name is no variable.
using ReferenceLookup = std::function<bool(const std::string& name, const char** value)>;

// Replaces every "$(name)" of the text (up to its length or its first zero byte) by the name's
// value escaped for XML text, in passes over the whole text until a pass finds no reference, so
// that a value holding references is expanded in a later pass. Every pass's output, with its zero,
// must fit in twice the text's length. 0 and the text (out); Q_E_MALFORMED for a "$(" without ")"
// or a name that is no variable (or 128 bytes or longer); Q_E_SMALLBUF when the text outgrows its
// room or still holds references after kMaxExpansionPasses passes; Q_E_NOMEM; Q_E_INVALIDARG.
[[nodiscard]] uint32_t ExpandReferences(const char* text, size_t length, const ReferenceLookup& lookup,
                                        std::string* out);

// Appends the value escaped for XML text: < > " ' and & as entities, except an "&" that already
// starts one of the five predefined entities. 0, or Q_E_SMALLBUF (out unchanged) when the result
// would pass limit bytes.
[[nodiscard]] uint32_t AppendXmlEscaped(const char* value, size_t limit, std::string* out);
