/*
 * Reads one product-line catalog from JSON text and checks it as it reads. loadFromJson parses the
 * root, checks its schema number, then reads the line section and each product through local
 * readers that turn absent members into empty text. It stops at the first incomplete or repeated
 * entry. The new line and product list are built in locals and moved into the catalog only after
 * every check has passed, so a failed load leaves the catalog as it was.
 */
#include "services/ProductCatalog.h"

#include "services/JsonInput.h"
#include "services/JsonObject.h"

#include <set>

namespace trovik
{
namespace
{
constexpr int supportedSchema = 1;

juce::String readText (const juce::var& object, const char* key)
{
    // A non-object reads as empty text. A present member is converted with toString, so a number
    // reads as its digits rather than as empty.
    return isJsonObject (object) ? object.getProperty (key, {}).toString() : juce::String();
}

bool hasKey (const juce::var& object, const char* key)
{
    // getDynamicObject is null for arrays, strings and numbers, so any of these reads as lacking
    // every key. This lets the caller tell an absent section from one whose members are empty.
    auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (key);
}

LineEntry readLine (const juce::var& section)
{
    LineEntry line;
    line.id = readText (section, "id");
    line.name = readText (section, "name");

    // bundleSupported keeps its default of true unless the key is present.
    if (isJsonObject (section) && hasKey (section, "bundleSupported"))
        line.bundleSupported = (bool) section["bundleSupported"];

    return line;
}

ProductEntry readProduct (const juce::var& element)
{
    // The initialisers follow ProductEntry's field order: id, name, shortName, featureTag,
    // folderName. Of these, only shortName may later stay empty.
    return { readText (element, "id"), readText (element, "name"), readText (element, "shortName"),
             readText (element, "featureTag"), readText (element, "folderName") };
}

ProductCatalog::LoadResult failure (const juce::String& message)
{
    return { false, message };
}
} // namespace

ProductCatalog::LoadResult ProductCatalog::loadFromJson (const juce::String& jsonText, const juce::String& sourceName)
{
    juce::var root;

    if (! JsonInput::parse (jsonText, root) || ! isJsonObject (root))
        return failure ("Catalogo invalido (nao e um objeto JSON): " + sourceName);

    // A number beyond an int's range reads as 0, like an absent one, and so is refused.
    const int schema = JsonInput::toInt (root["schema"]).value_or (0);

    if (schema != supportedSchema)
        return failure ("Versao de catalogo nao suportada: " + juce::String (schema) + " (esperado "
                        + juce::String (supportedSchema) + ")");

    // An absent section gets its own message. A section that is present but not an object reaches
    // readLine, reads with empty fields and fails below as incomplete.
    if (! hasKey (root, "line"))
        return failure ("Catalogo sem a secao 'line'");

    auto newLine = readLine (root["line"]);

    if (newLine.id.isEmpty() || newLine.name.isEmpty())
        return failure ("Secao 'line' incompleta");

    if (! hasKey (root, "products"))
        return failure ("Catalogo sem a secao 'products'");

    const auto* elements = root["products"].getArray();

    // getArray is null for anything but an array, so a non-array member and an empty array fail
    // alike.
    if (elements == nullptr || elements->isEmpty())
        return failure ("Catalogo sem nenhum produto");

    std::vector<ProductEntry> newProducts;
    std::set<juce::String> ids, featureTags;

    for (const auto& element : *elements)
    {
        // A non-object element reads with all fields empty and fails as incomplete, with an empty
        // label.
        auto product = readProduct (element);
        const auto label = product.name.isNotEmpty() ? product.name : product.id;

        if (product.id.isEmpty() || product.name.isEmpty() || product.folderName.isEmpty()
            || product.featureTag.isEmpty())
            return failure ("Produto incompleto no catalogo: " + label);

        // insert reports false for a value already in the set. Ids and feature tags compare
        // exactly, so "Foo" and "foo" count as different.
        if (! ids.insert (product.id).second)
            return failure ("id repetido no catalogo: " + product.id);

        if (! featureTags.insert (product.featureTag).second)
            return failure ("featureTag repetida no catalogo: " + product.featureTag + " (" + label + ")");

        newProducts.push_back (std::move (product));
    }

    // This is reached only after every product has passed, which is what keeps a failed load from
    // changing the catalog.
    line = std::move (newLine);
    products = std::move (newProducts);
    return { true, {} };
}

} // namespace trovik
