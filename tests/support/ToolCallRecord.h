#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

namespace juce
{
/** Lets test failures show an argument list readably. */
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ ";

    for (const auto& s : strings)
        *os << '"' << s << "\" ";

    *os << "}";
}
} // namespace juce

namespace trovik::test
{

/** Records every call of the macOS tool stand-ins for the lifetime of the object, by pointing their record variable
    at a fresh file; restores the variable on destruction. Child processes inherit it, so the calls that the system
    makes through its tools can be asserted exactly.
*/
class ToolCallRecord
{
public:
    ToolCallRecord();
    ~ToolCallRecord();

    /** The calls so far, in order, each as the tool's name followed by its arguments. */
    std::vector<juce::StringArray> calls() const;

    /** The calls of one tool so far, in order. */
    std::vector<juce::StringArray> callsOf (const juce::String& tool) const;

private:
    juce::TemporaryFile file;
    juce::String previousValue;
    bool hadValue = false;

    JUCE_DECLARE_NON_COPYABLE (ToolCallRecord)
};

} // namespace trovik::test
