/*
 * Fills the registry's lines from catalogs built into the binary and from JSON files in a folder,
 * then answers lookups over them. Every text goes through ProductCatalog::loadFromJson, and a
 * parsed catalog replaces the first line that shares its line id or key, or else is appended.
 * Loading the embedded catalogs before the folder is what lets folder files replace built-in
 * lines. Catalogs that fail are logged and skipped, and lookups return the first match in list
 * order.
 */
#include "services/CatalogRegistry.h"
#include "services/FolderEntries.h"

#include "BinaryData.h"

namespace trovik
{
namespace
{
struct EmbeddedCatalog
{
    // Becomes the line's key, so a folder file of the same name replaces this catalog.
    const char* key;
    const char* data;
    int size;
};

const EmbeddedCatalog embeddedCatalogs[] = {
    { "nubrelle", BinaryData::nubrelle_json, BinaryData::nubrelle_jsonSize },
    { "torvasse", BinaryData::torvasse_json, BinaryData::torvasse_jsonSize },
    { "quilvane", BinaryData::quilvane_json, BinaryData::quilvane_jsonSize },
    { "sardelo", BinaryData::sardelo_json, BinaryData::sardelo_jsonSize },
};
} // namespace

void CatalogRegistry::loadEmbedded()
{
    for (const auto& catalog : embeddedCatalogs)
    {
        // Decoded as UTF-8 from exactly `size` bytes.
        const auto text = juce::String::fromUTF8 (catalog.data, catalog.size);
        juce::String error;

        if (! loadFromJson (catalog.key, text, &error))
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Catálogo embutido inválido (") + catalog.key
                                      + "): " + error);
    }
}

int CatalogRegistry::loadFromDirectory (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;

    int loaded = 0;

    for (const auto& file : listFolderEntries (folder))
    {
        // Case is ignored only where file names are case-insensitive, so "a.JSON" is skipped on a
        // case-sensitive file system.
        if (! file.existsAsFile()
            || ! file.getFileName().matchesWildcard ("*.json", ! juce::File::areFileNamesCaseSensitive()))
            continue;

        juce::String error;

        // The key is the name without its extension: "nubrelle.json" gets the key "nubrelle".
        if (loadFromJson (file.getFileNameWithoutExtension(), file.loadFileAsString(), &error))
            ++loaded;
        else
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Catálogo ignorado ") + file.getFullPathName() + ": "
                                      + error);
    }

    return loaded;
}

bool CatalogRegistry::loadFromJson (const juce::String& key, const juce::String& jsonText, juce::String* error)
{
    ProductCatalog catalog;
    const auto result = catalog.loadFromJson (jsonText, key);

    if (! result.ok)
    {
        if (error != nullptr)
            *error = result.error;

        return false;
    }

    LineInfo info { key, std::move (catalog.line), std::move (catalog.products) };

    // Either field matches, so a file with another name but the same line id still replaces that
    // line.
    const auto existing = std::find_if (lines.begin(), lines.end(),
                                        [&] (const LineInfo& candidate)
                                        { return candidate.line.id == info.line.id || candidate.key == key; });

    if (existing != lines.end())
        *existing = std::move (info);
    else
        lines.push_back (std::move (info));

    return true;
}

const ProductEntry* CatalogRegistry::findProduct (const juce::String& productId) const
{
    for (const auto& info : lines)
        for (const auto& product : info.products)
            if (product.id == productId)
                return &product;

    return nullptr;
}

juce::String CatalogRegistry::displayNameFor (const juce::String& scopeType, const juce::String& scopeId) const
{
    if (scopeType == "line")
    {
        for (const auto& info : lines)
            if (info.line.id == scopeId)
                return info.line.name + " Bundle";

        return scopeId;
    }

    // Any scope type other than "line" is looked up as a product id.
    if (const auto* product = findProduct (scopeId))
        return product->name;

    return scopeId;
}

} // namespace trovik
