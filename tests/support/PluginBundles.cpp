/*
 * Builds plug-in bundle fixtures on disk: XML property lists of string entries, a bundle's
 * Contents folder, the path of its Info.plist, and binary property lists made by running plistutil
 * on a temporary XML copy.
 */
#include "support/PluginBundles.h"

namespace trovik::test
{
namespace
{
// Only the three characters that matter in element text are escaped; quotes stay as they are,
// because values never go into attributes.
juce::String escaped (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;");
}
} // namespace

juce::String propertyListXml (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::String xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        << "<plist version=\"1.0\">\n<dict>\n";

    for (const auto& [key, value] : entries)
        xml << "\t<key>" << escaped (key) << "</key>\n\t<string>" << escaped (value) << "</string>\n";

    return xml << "</dict>\n</plist>\n";
}

juce::File createBundle (const juce::File& folder, const juce::String& fileName)
{
    auto bundle = folder.getChildFile (fileName);
    bundle.getChildFile ("Contents").createDirectory();
    return bundle;
}

juce::File infoPlistOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents/Info.plist");
}

bool writeBinaryPropertyList (const juce::String& xml, const juce::File& destination)
{
    // Naming the destination places the temporary XML file beside it; the file is deleted when
    // source goes out of scope.
    juce::TemporaryFile source (destination);

    if (! source.getFile().replaceWithText (xml))
        return false;

    juce::ChildProcess converter;

    if (! converter.start (juce::StringArray { "plistutil", "-i", source.getFile().getFullPathName(), "-f", "bin", "-o",
                                               destination.getFullPathName() }))
        return false;

    converter.readAllProcessOutput();
    // The "bplist" prefix shows that the converter really wrote the binary form. An exit code of 0
    // alone would not prove it.
    return converter.waitForProcessToFinish (-1) && converter.getExitCode() == 0
        && destination.loadFileAsString().startsWith ("bplist");
}

} // namespace trovik::test
