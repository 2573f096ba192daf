#include "controller/InstallerFileName.h"

#include "services/SystemTools.h"

namespace trovik
{

namespace
{
juce::String extensionFor (const juce::String& installerUrl)
{
    // juce::URL drops the fragment and the query from the address it keeps, so neither can end up in the name.
    const auto fileName = juce::URL (installerUrl).getFileName();

    if (fileName.isEmpty())
        return SystemTools::platformKey() == "mac" ? ".pkg" : ".exe";

    if (! fileName.containsChar ('.'))
        return fileName;

    return fileName.fromLastOccurrenceOf (".", true, false);
}
} // namespace

juce::String installerFileName (const juce::String& installerUrl, const juce::String& stem)
{
    // Product names come from catalog files and versions from manifests: a slash in either must not send the
    // installer into another folder, so the name stays one path segment.
    auto name = (stem + extensionFor (installerUrl)).replaceCharacters ("/\\", "--");

    // juce::File::getChildFile, and the downloader's part file beside it, read a leading "~" as a home folder and "."
    // or ".." as the folder itself or its parent: such a name would not be a file inside the download folder.
    if (name.startsWithChar ('~'))
        name = "-" + name.substring (1);

    if (name == "." || name == "..")
        name = name.replaceCharacter ('.', '-');

    return name;
}

} // namespace trovik
