#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** Where the macOS command-line tools that the system drives are found. On macOS these are the system's own
    executables; elsewhere they are stand-ins of ours, kept in the "macos-tools" folder beside the executable,
    so the system's code runs the same steps on every platform.
*/
namespace PlatformTools
{
juce::String ps();
juce::String plutil();
juce::String open();
juce::String killall();
juce::String osascript();
juce::String launchctl();
} // namespace PlatformTools

} // namespace trovik
