/*
 * The constructor saves any earlier value of TROVIK_TOOLS_RECORD and points it at this object's
 * temporary file; the destructor restores that value or removes the variable. calls() reads the
 * whole file again on each call, so it reflects everything written up to that moment, and splits
 * it into one StringArray per call. callsOf() filters that result by the tool name in the first
 * element.
 */
#include "support/ToolCallRecord.h"

#include <cstdlib>

namespace trovik::test
{
namespace
{
constexpr const char* recordVariable = "TROVIK_TOOLS_RECORD";

// The stand-ins write each call as NUL-terminated fields: the tool's name, the number of arguments, the arguments.
std::vector<juce::String> splitFields (const juce::MemoryBlock& data)
{
    std::vector<juce::String> fields;
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* const end = begin + data.getSize();

    for (auto* p = begin; p < end; ++p)
    {
        if (*p == 0)
        {
            // A field is everything since the previous NUL; trailing bytes with no NUL after them
            // form no field and are dropped.
            fields.push_back (juce::String::fromUTF8 (begin, (int) (p - begin)));
            begin = p + 1;
        }
    }

    return fields;
}
} // namespace

ToolCallRecord::ToolCallRecord()
{
    if (const char* current = std::getenv (recordVariable))
    {
        hadValue = true;
        previousValue = current;
    }

    ::setenv (recordVariable, file.getFile().getFullPathName().toRawUTF8(), 1);
}

ToolCallRecord::~ToolCallRecord()
{
    if (hadValue)
        ::setenv (recordVariable, previousValue.toRawUTF8(), 1);
    else
        ::unsetenv (recordVariable);
}

std::vector<juce::StringArray> ToolCallRecord::calls() const
{
    juce::MemoryBlock data;
    file.getFile().loadFileAsData (data);
    const auto fields = splitFields (data);

    std::vector<juce::StringArray> result;

    // Each record needs at least a name and a count, hence two fields left before parsing another.
    for (size_t i = 0; i + 1 < fields.size();)
    {
        const auto count = (size_t) fields[i + 1].getLargeIntValue();

        // The count must be all digits and all its arguments present; otherwise one "malformed
        // record" entry with the tool's name ends the list, e.g. fields {ls, 3, a} ask for three
        // arguments with only one left.
        if (fields[i + 1].isEmpty() || ! fields[i + 1].containsOnly ("0123456789") || i + 2 + count > fields.size())
        {
            result.push_back ({ "malformed record", fields[i] });
            break;
        }

        juce::StringArray call (fields[i]);

        for (size_t a = 0; a < count; ++a)
            call.add (fields[i + 2 + a]);

        result.push_back (call);
        // Skips the name, the count and the arguments to land on the next record.
        i += 2 + count;
    }

    return result;
}

std::vector<juce::StringArray> ToolCallRecord::callsOf (const juce::String& tool) const
{
    std::vector<juce::StringArray> matching;

    for (const auto& call : calls())
        if (call[0] == tool)
            matching.push_back (call);

    return matching;
}

} // namespace trovik::test
