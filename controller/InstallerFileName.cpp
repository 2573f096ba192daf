#include "controller/InstallerFileName.h"

#include "services/SystemTools.h"

namespace trovik
{

juce::String installerFileName (const juce::String& installerUrl, const juce::String& stem)
{
    // juce::URL drops the fragment and the query from the address it keeps, so neither can end up in the name.
    const auto fileName = juce::URL (installerUrl).getFileName();

    if (fileName.isEmpty())
        return stem + (SystemTools::platformKey() == "mac" ? ".pkg" : ".exe");

    if (! fileName.containsChar ('.'))
        return stem + fileName;

    return stem + fileName.fromLastOccurrenceOf (".", true, false);
}

} // namespace trovik
