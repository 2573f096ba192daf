/*
 * Builds installer packages for tests and serves them from the test portal. writeBundlePackage
 * stages each bundle, with an Info.plist naming its identifier and version, under
 * Library/Audio/Plug-Ins/VST3 in a temporary folder, then archives that tree with tar.
 * serveInstaller scripts a file reply and returns the URL, SHA-256 and size that a manifest would
 * name.
 */
#include "support/InstallerPackages.h"

#include "services/Downloader.h"
#include "support/PluginBundles.h"

namespace trovik::test
{

bool writeBundlePackage (const juce::File& package, const std::vector<PackagedBundle>& bundles)
{
    const juce::TemporaryFile staging;
    const auto folder = staging.getFile();
    const auto vst3 = folder.getChildFile ("Library/Audio/Plug-Ins/VST3");

    for (const auto& bundle : bundles)
        if (! infoPlistOf (createBundle (vst3, bundle.fileName))
                  .replaceWithText (propertyListXml (
                      { { "CFBundleIdentifier", bundle.bundleId }, { "CFBundleShortVersionString", bundle.version } })))
            return false;

    package.getParentDirectory().createDirectory();
    juce::ChildProcess tar;

    // "-C" with the relative name "Library" makes every path in the archive start at Library/, so
    // it unpacks relative to whatever folder the installer treats as home.
    if (! tar.start (
            juce::StringArray { "tar", "-cf", package.getFullPathName(), "-C", folder.getFullPathName(), "Library" }))
        return false;

    // Drains tar's output so that the wait that follows cannot stall on a full pipe.
    tar.readAllProcessOutput();
    const bool written = tar.waitForProcessToFinish (-1) && tar.getExitCode() == 0;
    folder.deleteRecursively();
    return written;
}

ServedInstaller serveInstaller (TestPortal& portal, const std::string& path, const juce::File& file)
{
    portal.on ("GET", path, Reply::file (file));
    return { portal.url (juce::String (path)), Downloader::sha256Hex (file), file.getSize() };
}

} // namespace trovik::test
