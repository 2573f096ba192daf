#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace trovik::test
{

/** Sets an environment variable (or removes it, given nothing) for the lifetime of the object, then restores it.
    Child processes inherit it: this is how a test points the tool stand-ins, or the system's temporary folder
    ($TMPDIR on Linux), at files of its own.
*/
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const std::optional<juce::String>& value)
        : name (variableName)
    {
        if (const char* current = std::getenv (name))
            previous = current;

        if (value.has_value())
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

} // namespace trovik::test
