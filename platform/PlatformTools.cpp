/*
 * Each function gives the path of one tool: the fixed system path in a macOS build, otherwise the
 * file of that name in the macos-tools folder beside the running executable.
 */
#include "platform/PlatformTools.h"

namespace trovik::PlatformTools
{
namespace
{
// A build uses only one of the two arguments, hence maybe_unused; elsewhere ps() yields
// <executable's folder>/macos-tools/ps.
juce::String tool ([[maybe_unused]] const char* macPath, [[maybe_unused]] const char* name)
{
#if JUCE_MAC
    return macPath;
#else
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getSiblingFile ("macos-tools")
        .getChildFile (name)
        .getFullPathName();
#endif
}
} // namespace

juce::String ps()
{
    return tool ("/bin/ps", "ps");
}
juce::String plutil()
{
    return tool ("/usr/bin/plutil", "plutil");
}
juce::String open()
{
    return tool ("/usr/bin/open", "open");
}
juce::String killall()
{
    return tool ("/usr/bin/killall", "killall");
}
juce::String osascript()
{
    return tool ("/usr/bin/osascript", "osascript");
}
juce::String launchctl()
{
    return tool ("/bin/launchctl", "launchctl");
}

} // namespace trovik::PlatformTools
