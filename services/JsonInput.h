#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace trovik
{

/** How the system reads JSON that comes from outside: files, portal replies, manifests. */
namespace JsonInput
{
/** Parses the text with JUCE's reader once DocumentGuard has passed it. JUCE turns each half of an escaped surrogate
    pair (\ud83c\udfb8) into a broken character of its own, so such pairs are joined into the one character they stand
    for before parsing. False, with the result void, when the text is refused or is not JSON.
*/
bool parse (const juce::String& text, juce::var& result);

/** The value as juce::var converts it to an integer (a fraction dropped, a text read up to its first non-digit),
    but without wrapping around or undefined behaviour: empty when the number lies outside the type's range.
*/
std::optional<int> toInt (const juce::var& value);
std::optional<juce::int64> toInt64 (const juce::var& value);
} // namespace JsonInput

} // namespace trovik
