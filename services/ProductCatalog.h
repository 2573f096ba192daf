#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace trovik
{

/** A catalog's product line. */
struct LineEntry
{
    juce::String id;
    juce::String name;
    bool bundleSupported = true;
};

/** One product of a product line, with the names by which installed bundles are recognised. */
struct ProductEntry
{
    juce::String id;
    juce::String name;
    juce::String shortName;
    juce::String featureTag;
    juce::String folderName;
};

/** One product-line catalog, read from its JSON text. */
struct ProductCatalog
{
    struct LoadResult
    {
        bool ok = false;
        juce::String error;
    };

    LineEntry line;
    std::vector<ProductEntry> products;

    /** Replaces this catalog with the one in the text; on failure the catalog stays as it was and the result names the
        first problem found. The source name only labels a text that is not a JSON object.
    */
    LoadResult loadFromJson (const juce::String& jsonText, const juce::String& sourceName);
};

} // namespace trovik
