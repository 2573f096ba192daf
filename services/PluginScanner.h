#pragma once

#include "services/CatalogRegistry.h"
#include "services/Version.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace trovik
{

/** One plug-in bundle on disk that belongs to a catalog product. */
struct InstalledPlugin
{
    juce::String productId;
    juce::String displayName;
    juce::String bundleId;
    juce::String format;
    juce::File bundle;
    Version version;
    juce::String versionText;
};

/** Finds the maker's plug-ins in the VST3, Audio Unit and AAX folders and tells which catalog product each bundle is.
    Keeps nothing between calls, so it may run on several threads at once as long as the registry is not changed.
*/
class PluginScanner
{
public:
    /** Every bundle found of one product, with the highest version installed. */
    struct ProductInstall
    {
        juce::String productId;
        Version version;
        juce::String versionText;
        juce::StringArray formats;
        std::vector<InstalledPlugin> plugins;
    };

    explicit PluginScanner (const CatalogRegistry& catalogRegistry);

    /** The user's VST3 and Components folders, then the system's VST3, Components and AAX folders. */
    static juce::Array<juce::File> pluginDirectories();

    /** Reads the version, identifier and name from the bundle's Contents/Info.plist, in XML or binary form. True when
        a version or an identifier was found; the outputs are cleared first in any case.
    */
    static bool readBundleInfo (const juce::File& bundle, juce::String& version, juce::String& bundleId,
                                juce::String& name);

    /** The id of the product the bundle is, or an empty text: an exact product id first, then the first product
        whose name, short name or folder matches the bundle's file name or name, letters and digits only.
    */
    juce::String identify (const juce::File& bundle, const juce::String& bundleId,
                           const juce::String& bundleName) const;

    /** Every recognised bundle, in folder order and then in the order the folder lists them. */
    std::vector<InstalledPlugin> scan() const;

    /** The recognised bundles grouped by product, in order of first appearance. */
    std::vector<ProductInstall> scanByProduct() const;

    const CatalogRegistry& registry;
};

} // namespace trovik
