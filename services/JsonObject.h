#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** Whether a parsed JSON value is an object. juce::var counts arrays as objects too; the system's documents never do.
 */
inline bool isJsonObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray();
}

} // namespace trovik
