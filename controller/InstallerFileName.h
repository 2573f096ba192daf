#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** The name under which a downloaded installer is kept: the stem, then the extension of the address's file name (from
    its last dot, or the whole name when it has none; ".pkg" on the Mac and ".exe" elsewhere when the address names
    no file). The query and the fragment of the address play no part, and slashes become dashes so that the name
    stays a single file name.
*/
juce::String installerFileName (const juce::String& installerUrl, const juce::String& stem);

} // namespace trovik
