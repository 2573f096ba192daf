#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace trovik::test
{

/** An Info.plist in XML with the given keys and string values, in order, as macOS writes it. */
juce::String propertyListXml (const std::vector<std::pair<juce::String, juce::String>>& entries);

/** Creates the folder "fileName/Contents" inside the folder (and the folder itself) and returns the bundle. */
juce::File createBundle (const juce::File& folder, const juce::String& fileName);

/** The bundle's Contents/Info.plist. */
juce::File infoPlistOf (const juce::File& bundle);

/** Writes the XML property list to the destination in the compact binary form, through Debian's plistutil. */
bool writeBinaryPropertyList (const juce::String& xml, const juce::File& destination);

} // namespace trovik::test
