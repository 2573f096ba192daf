#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** The name under which a downloaded installer is kept: the stem, then the extension of the address's file name (from
    its last dot, or the whole name when it has none; ".pkg" on the Mac and ".exe" elsewhere when the address names
    no file). The query and the fragment of the address play no part. Whatever the stem and the address hold, the name
    is that of a file inside the folder it is joined to: slashes become dashes, and so do a leading "~" and a name
    that is only "." or "..".
*/
juce::String installerFileName (const juce::String& installerUrl, const juce::String& stem);

} // namespace trovik
