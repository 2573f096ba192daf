#include "services/PluginScanner.h"

#include "platform/PlatformTools.h"
#include "platform/ToolProcess.h"
#include "services/DocumentGuard.h"
#include "services/FolderEntries.h"
#include "services/NameKey.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace trovik
{
namespace
{
struct BundleFormat
{
    const char* extension;
    const char* format;
};

constexpr BundleFormat bundleFormats[] = {
    { ".vst3", "VST3" },
    { ".component", "AU" },
    { ".aaxplugin", "AAX" },
};

const char* formatOf (const juce::File& entry)
{
    for (const auto& known : bundleFormats)
        if (entry.hasFileExtension (known.extension))
            return known.format;

    return nullptr;
}

bool startsWith (juce::String::CharPointerType text, const char* prefix)
{
    return text.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::char_traits<char>::length (prefix)) == 0;
}

/** The position just after the first occurrence of the terminator, or the end of the text when there is none. */
juce::String::CharPointerType skipPast (juce::String::CharPointerType text, const char* terminator)
{
    auto found = juce::CharacterFunctions::find (text, juce::CharPointer_ASCII (terminator));
    return found.isEmpty() ? found : found + (int) std::char_traits<char>::length (terminator);
}

/** JUCE's XML parser expands the entities that a document type declaration declares, recursively and without any
    bound, so a self-referring entity overflows the stack and crashes the application; any bundle in the plug-in
    folders can carry one. (For text input, as here, it never reads the files that a declaration names.) Property
    lists use no entities of their own, so the declarations in front of the root element are cut out before the parser
    sees the text. The prolog is walked the way the parser walks it (white space, comments, processing instructions),
    and a declaration ends where its angle brackets balance, exactly where the parser would end it. An unterminated
    declaration leaves nothing to parse.
*/
juce::String withoutDocumentType (const juce::String& text)
{
    auto position = text.getCharPointer();
    auto keptFrom = position;
    juce::String kept;
    bool cut = false;

    for (;;)
    {
        position.incrementToEndOfWhitespace();

        if (startsWith (position, "<!--"))
        {
            position = skipPast (position + 4, "-->");
        }
        else if (startsWith (position, "<?"))
        {
            position = skipPast (position + 2, "?>");
        }
        else if (startsWith (position, "<!DOCTYPE"))
        {
            kept += juce::String (keptFrom, position);
            position += 9;

            for (int depth = 1; depth > 0;)
            {
                const auto c = position.getAndAdvance();

                if (c == 0)
                    return {};

                depth += c == '<' ? 1 : (c == '>' ? -1 : 0);
            }

            keptFrom = position;
            cut = true;
        }
        else
        {
            break;
        }
    }

    return cut ? kept + juce::String (keptFrom) : text;
}

/** JUCE's XML reader loops for ever on a processing instruction followed by text inside an element ("<dict><?x?>x").
    Property lists need none after the XML declaration, so all others are cut out; comments and CDATA sections, where
    the reader sees no instruction, are copied as they are. The text must be valid UTF-8.
*/
juce::String withoutProcessingInstructions (const juce::String& text)
{
    const auto* const start = text.toRawUTF8();
    const auto* declarationEnd = start;

    while (juce::CharacterFunctions::isWhitespace (*declarationEnd))
        ++declarationEnd;

    if (std::strncmp (declarationEnd, "<?xml", 5) == 0)
        if (const auto* end = std::strstr (declarationEnd, "?>"))
            declarationEnd = end + 2;

    juce::MemoryOutputStream kept;
    const auto* keptFrom = start;
    const auto* p = declarationEnd;

    const auto skipPast = [] (const char* from, const char* terminator) -> const char*
    {
        const auto* found = std::strstr (from, terminator);
        return found != nullptr ? found + std::strlen (terminator) : from + std::strlen (from);
    };

    while ((p = std::strchr (p, '<')) != nullptr)
    {
        if (std::strncmp (p, "<!--", 4) == 0)
        {
            p = skipPast (p + 4, "-->");
        }
        else if (std::strncmp (p, "<![CDATA[", 9) == 0)
        {
            p = skipPast (p + 9, "]]>");
        }
        else if (std::strncmp (p, "<?", 2) == 0)
        {
            kept.write (keptFrom, (size_t) (p - keptFrom));
            p = keptFrom = skipPast (p + 2, "?>");
        }
        else
        {
            ++p;
        }
    }

    if (keptFrom == start)
        return text;

    kept << keptFrom;
    return kept.toUTF8();
}

/** The property list's root element, or null when the text is no XML that can be read safely. */
std::unique_ptr<juce::XmlElement> parsePropertyList (const juce::String& text)
{
    if (! DocumentGuard::isValidUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
        return {};

    const auto cleaned = withoutProcessingInstructions (withoutDocumentType (text));

    if (! DocumentGuard::xmlPasses (cleaned))
        return {};

    return juce::XmlDocument (cleaned).getDocumentElement();
}

/** The property list as XML text from the platform's converter, or whatever the converter printed instead; nothing
    when it could not start or was killed.
*/
juce::String convertedToXml (const juce::File& propertyList)
{
    const auto converter =
        ToolProcess::run ({ PlatformTools::plutil(), "-convert", "xml1", "-o", "-", propertyList.getFullPathName() },
                          ToolProcess::noTimeLimit);

    return converter.ending == ToolProcess::Result::Ending::exited ? converter.output : juce::String();
}

const juce::XmlElement* firstChildNamed (const juce::XmlElement& parent, const juce::String& tagName)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName() == tagName)
            return child;

    return nullptr;
}

juce::String::CharPointerType lastFolderSegment (const juce::String& folderName)
{
    auto segment = folderName.getCharPointer();
    segment += folderName.lastIndexOfChar ('/') + 1;
    return segment;
}
} // namespace

PluginScanner::PluginScanner (const CatalogRegistry& catalogRegistry)
    : registry (catalogRegistry)
{
}

juce::Array<juce::File> PluginScanner::pluginDirectories()
{
    const auto userPlugIns =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Plug-Ins");

    return { userPlugIns.getChildFile ("VST3"), userPlugIns.getChildFile ("Components"),
             juce::File ("/Library/Audio/Plug-Ins/VST3"), juce::File ("/Library/Audio/Plug-Ins/Components"),
             juce::File ("/Library/Application Support/Avid/Audio/Plug-Ins") };
}

bool PluginScanner::readBundleInfo (const juce::File& bundle, juce::String& version, juce::String& bundleId,
                                    juce::String& name)
{
    version.clear();
    bundleId.clear();
    name.clear();

    const auto propertyList = bundle.getChildFile ("Contents/Info.plist");

    if (! propertyList.existsAsFile())
        return false;

    auto document = parsePropertyList (propertyList.loadFileAsString());

    if (document == nullptr)
        document = parsePropertyList (convertedToXml (propertyList));

    if (document == nullptr)
        return false;

    const auto* dictionary = firstChildNamed (*document, "dict");

    if (dictionary == nullptr)
        return false;

    juce::String shortVersion, bundleVersion;
    const std::pair<const char*, juce::String*> wanted[] = {
        { "CFBundleShortVersionString", &shortVersion },
        { "CFBundleVersion", &bundleVersion },
        { "CFBundleIdentifier", &bundleId },
        { "CFBundleName", &name },
    };

    juce::String currentKey;

    for (auto* element : dictionary->getChildIterator())
    {
        if (element->isTextElement())
            continue;

        if (element->getTagName() == "key")
        {
            currentKey = element->getAllSubText().trim();
            continue;
        }

        for (const auto& [key, target] : wanted)
            if (currentKey == key)
                *target = element->getAllSubText().trim();

        currentKey.clear();
    }

    version = shortVersion.isNotEmpty() ? shortVersion : bundleVersion;
    return version.isNotEmpty() || bundleId.isNotEmpty();
}

juce::String PluginScanner::identify (const juce::File& bundle, const juce::String& bundleId,
                                      const juce::String& bundleName) const
{
    if (bundleId.isNotEmpty())
        if (const auto* product = registry.findProduct (bundleId))
            return product->id;

    const auto fileKey = nameKey (bundle.getFileNameWithoutExtension());
    const auto bundleNameKey = nameKey (bundleName);

    // Product order decides, not the kind of key: an earlier product matching only the bundle's name wins over a later
    // one matching its file name.
    for (const auto& line : registry.lines)
    {
        for (const auto& product : line.products)
        {
            const juce::String::CharPointerType candidates[] = { product.name.getCharPointer(),
                                                                 product.shortName.getCharPointer(),
                                                                 lastFolderSegment (product.folderName) };

            for (const auto& candidate : candidates)
                if (hasNameKey (candidate, fileKey) || hasNameKey (candidate, bundleNameKey))
                    return product.id;
        }
    }

    return {};
}

std::vector<InstalledPlugin> PluginScanner::scan() const
{
    std::vector<InstalledPlugin> plugins;

    for (const auto& folder : pluginDirectories())
    {
        if (! folder.isDirectory())
            continue;

        for (const auto& bundle : listFolderEntries (folder))
        {
            const auto* format = formatOf (bundle);

            if (format == nullptr)
                continue;

            juce::String versionText, bundleId, name;
            readBundleInfo (bundle, versionText, bundleId, name);

            auto productId = identify (bundle, bundleId, name);

            if (productId.isEmpty())
                continue;

            auto displayName = name.isNotEmpty() ? name : bundle.getFileNameWithoutExtension();
            const auto version = Version::parse (versionText);

            plugins.push_back ({ std::move (productId), std::move (displayName), std::move (bundleId), format, bundle,
                                 version, std::move (versionText) });
        }
    }

    return plugins;
}

std::vector<PluginScanner::ProductInstall> PluginScanner::scanByProduct() const
{
    std::vector<ProductInstall> groups;

    for (auto& plugin : scan())
    {
        auto group = std::find_if (groups.begin(), groups.end(),
                                   [&] (const ProductInstall& g) { return g.productId == plugin.productId; });

        if (group == groups.end())
        {
            group = groups.emplace (groups.end());
            group->productId = plugin.productId;
        }

        // Until a valid version turns up every plug-in overwrites the text; after that only a higher one replaces it.
        if (! group->version.valid || (plugin.version.valid && plugin.version.compare (group->version) > 0))
        {
            group->version = plugin.version;
            group->versionText = plugin.versionText;
        }

        group->formats.addIfNotAlreadyThere (plugin.format);
        group->plugins.push_back (std::move (plugin));
    }

    return groups;
}

} // namespace trovik
