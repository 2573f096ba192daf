#pragma once

#include "support/TestPortal.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace trovik::test
{

/** One plug-in bundle that a package installs into the user's VST3 folder. */
struct PackagedBundle
{
    juce::String fileName; ///< such as "Nubrelle Cathedra.vst3"
    juce::String bundleId;
    juce::String version;
};

/** Writes an installer package in the format of the stand-in for the system installer (platform/linux/open): a tar
    archive of the bundles, with paths relative to the home folder. False when tar failed.
*/
bool writeBundlePackage (const juce::File& package, const std::vector<PackagedBundle>& bundles);

/** What a manifest announces of an installer the test portal serves. */
struct ServedInstaller
{
    juce::String url;
    juce::String sha256;
    juce::int64 size = 0;
};

/** Serves the file's bytes at the path and describes them as a manifest would. */
ServedInstaller serveInstaller (TestPortal& portal, const std::string& path, const juce::File& file);

} // namespace trovik::test
