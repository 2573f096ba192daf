#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** A juce::String from a UTF-8 literal. JUCE reads a plain char* as ASCII, so "ã" would become two wrong characters
    (and a debug build asserts): every Portuguese text of the system goes through here.
*/
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

} // namespace trovik
