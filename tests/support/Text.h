#pragma once

#include <juce_core/juce_core.h>

namespace trovik::test
{

/** The system's Portuguese texts as juce::String: a plain char* literal would be read as ASCII. */
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

} // namespace trovik::test
