#pragma once

#include "services/ProductCatalog.h"

namespace trovik
{

/** One product line the application knows, under the key its version manifest is fetched by. */
struct LineInfo
{
    juce::String key;
    LineEntry line;
    std::vector<ProductEntry> products;
};

/** The product lines the application knows: the built-in catalogs, then those of the catalog folder, which replace
    built-in lines or add new ones. Filled once at start-up and only read afterwards, from any thread.
*/
class CatalogRegistry
{
public:
    std::vector<LineInfo> lines;

    void loadEmbedded();

    /** Loads every "*.json" file directly inside the folder; returns how many loaded. */
    int loadFromDirectory (const juce::File& folder);

    /** Adds the catalog, or puts it in place of the first line with the same line id or key. */
    bool loadFromJson (const juce::String& key, const juce::String& jsonText, juce::String* error);

    /** The first product with exactly this id, or nullptr. */
    const ProductEntry* findProduct (const juce::String& productId) const;

    /** A line entitlement reads as "<line name> Bundle", a product one as the product's name; unknown ids as
        themselves.
    */
    juce::String displayNameFor (const juce::String& scopeType, const juce::String& scopeId) const;
};

} // namespace trovik
