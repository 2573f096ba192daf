/*
 * Tests CatalogRegistry, which holds a vector of line entries, each with a key, a line and its
 * products. loadEmbedded fills it with the built-in catalogs. loadFromJson and loadFromDirectory
 * add entries from catalog JSON, replacing the first entry whose key or line id matches, or else
 * appending. A failed catalog is reported through an optional error string or, when loading a
 * folder, through juce::Logger, which CapturingLogger records here. findProduct and displayNameFor
 * then look entries up by exact id.
 */
#include <gtest/gtest.h>

#include "services/CatalogRegistry.h"
#include "support/InChild.h"

#include <cstdio>

namespace trovik
{
namespace
{
/** Collects what the code under test logs, for as long as it is installed. */
class CapturingLogger : public juce::Logger
{
public:
    // The destructor installs no logger rather than restoring an earlier one, so instances must
    // not overlap.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

// Builds a minimal schema 1 catalog with one line and one product named "Product " plus productId.
// The values are spliced in unescaped, so they must not contain quotes or backslashes.
juce::String catalogJson (const juce::String& lineId, const juce::String& lineName, const juce::String& productId)
{
    return R"({ "schema": 1, "line": { "id": ")" + lineId + R"(", "name": ")" + lineName
        + R"(" }, "products": [ { "id": ")" + productId + R"(", "name": "Product )" + productId
        + R"(", "featureTag": "t", "folderName": "F" } ] })";
}

juce::StringArray keysOf (const CatalogRegistry& registry)
{
    juce::StringArray keys;
    for (const auto& info : registry.lines)
        keys.add (info.key);
    return keys;
}

// createTempFile only picks an unused name. The constructor makes it a directory, and the
// destructor removes it with everything inside.
class TempFolder
{
public:
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("catalogs");
};

TEST (CatalogRegistry, BuiltInCatalogsAllLoadInOrder)
{
    CapturingLogger logger;
    CatalogRegistry registry;
    registry.loadEmbedded();

    // Loading the built-in catalogs must log nothing.
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    EXPECT_EQ (keysOf (registry), juce::StringArray ({ "nubrelle", "torvasse", "quilvane", "sardelo" }));

    const char* lineIds[] = { "com.ostrevalda.nubrelle", "com.ostrevalda.torvasse", "com.ostrevalda.quilvane",
                              "com.ostrevalda.sardelo" };
    const char* lineNames[] = { "Nubrelle", "Torvasse", "Quilvane", "Sardelo" };
    // The per-line tables below are indexed by position, so the key order checked above is part of
    // what is tested.
    const bool bundles[] = { true, true, false, true };
    // After the prefix, an id may not contain another dot, so each product id sits one level below
    // its line's prefix. The third line only shares the common prefix.
    const char* idPrefixes[] = { "com.ostrevalda.nubrelle", "com.ostrevalda.torvasse.", "com.ostrevalda.",
                                 "com.ostrevalda.sardelo." };
    // An empty prefix means each folder name is a single component; otherwise the name is the
    // prefix plus exactly one more component.
    const char* folderPrefixes[] = { "", "Torvasse/", "", "Sardelo/" };

    for (size_t i = 0; i < registry.lines.size(); ++i)
    {
        const auto& info = registry.lines[i];
        EXPECT_EQ (info.line.id, lineIds[i]);
        EXPECT_EQ (info.line.name, lineNames[i]);
        EXPECT_EQ (info.line.bundleSupported, bundles[i]);
        EXPECT_GE (info.products.size(), 4u);
        EXPECT_LE (info.products.size(), 8u);

        for (const auto& product : info.products)
        {
            EXPECT_TRUE (product.id.startsWith (idPrefixes[i])) << product.id;
            EXPECT_FALSE (product.id.substring (juce::String (idPrefixes[i]).length()).contains (".")) << product.id;
            EXPECT_TRUE (product.featureTag.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789")) << product.id;
            EXPECT_TRUE (product.name.startsWith (info.line.name + " ")) << product.id;

            const auto prefix = juce::String (folderPrefixes[i]);
            if (prefix.isEmpty())
                EXPECT_FALSE (product.folderName.contains ("/")) << product.id;
            else
                EXPECT_TRUE (product.folderName.startsWith (prefix)
                             && ! product.folderName.substring (prefix.length()).contains ("/"))
                    << product.id;
        }
    }
}

TEST (CatalogRegistry, ReplacesTheFirstEntryMatchingByLineIdOrKeyInPlace)
{
    CatalogRegistry registry;
    registry.loadEmbedded();

    // Same key, another line id: still replaces the first built-in line.
    ASSERT_TRUE (registry.loadFromJson ("nubrelle", catalogJson ("com.example.other", "Other", "p1"), nullptr));
    // Another key, a built-in line id: replaces that line, which then goes by the new key.
    ASSERT_TRUE (registry.loadFromJson ("extra", catalogJson ("com.ostrevalda.torvasse", "T2", "p2"), nullptr));
    // Nothing matches: appended.
    ASSERT_TRUE (registry.loadFromJson ("fresh", catalogJson ("com.example.fresh", "Fresh", "p3"), nullptr));

    // The built-in second entry was replaced in place under the new key, not appended, so only the
    // third load grew the list.
    EXPECT_EQ (keysOf (registry), juce::StringArray ({ "nubrelle", "extra", "quilvane", "sardelo", "fresh" }));
    EXPECT_EQ (registry.lines[0].line.id, "com.example.other");
    EXPECT_EQ (registry.lines[1].line.name, "T2");

    // "quilvane" matches the third entry by key before "com.example.fresh" matches the fifth by id: only the
    // earlier one is replaced.
    ASSERT_TRUE (registry.loadFromJson ("quilvane", catalogJson ("com.example.fresh", "Q2", "p4"), nullptr));
    EXPECT_EQ (keysOf (registry), juce::StringArray ({ "nubrelle", "extra", "quilvane", "sardelo", "fresh" }));
    EXPECT_EQ (registry.lines[2].line.name, "Q2");
    EXPECT_EQ (registry.lines[4].line.name, "Fresh");
}

TEST (CatalogRegistry, AFailedCatalogReportsItsErrorAndChangesNothing)
{
    CatalogRegistry registry;
    registry.loadEmbedded();
    // Seeded so the test can tell whether a successful load wrote to it.
    juce::String error = "untouched";

    EXPECT_TRUE (registry.loadFromJson ("fresh", catalogJson ("com.example.fresh", "Fresh", "p"), &error));
    EXPECT_EQ (error, "untouched");

    // "{}" has no schema, which is reported as version 0. A null error pointer is also accepted,
    // and the failed loads leave every entry as it was.
    EXPECT_FALSE (registry.loadFromJson ("nubrelle", "{}", &error));
    EXPECT_EQ (error, "Versao de catalogo nao suportada: 0 (esperado 1)");
    EXPECT_FALSE (registry.loadFromJson ("nubrelle", "{}", nullptr));
    EXPECT_EQ (registry.lines.size(), 5u);
    EXPECT_EQ (registry.lines[0].line.id, "com.ostrevalda.nubrelle");
}

// Only top-level .json files load, keyed by the file name without .json, hidden files included. A
// file that fails is logged once and skipped; subfolders and other extensions are ignored.
TEST (CatalogRegistry, LoadsJsonFilesOfAFolderAndLogsTheOnesItSkips)
{
    TempFolder temp;
    const auto& folder = temp.folder;
    ASSERT_TRUE (folder.getChildFile ("nubrelle.json").replaceWithText (catalogJson ("com.example.n", "N", "p1")));
    ASSERT_TRUE (folder.getChildFile (".hidden.json").replaceWithText (catalogJson ("com.example.h", "H", "p2")));
    ASSERT_TRUE (folder.getChildFile ("broken.json").replaceWithText ("[]"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText (catalogJson ("com.example.t", "T", "p3")));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub/deep.json").replaceWithText (catalogJson ("com.example.d", "D", "p4")));

    CapturingLogger logger;
    CatalogRegistry registry;
    registry.loadEmbedded();

    // The count of 2 is nubrelle.json, which replaces the built-in first entry, and .hidden.json,
    // which is appended as the fifth.
    EXPECT_EQ (registry.loadFromDirectory (folder), 2);
    EXPECT_EQ (registry.lines.size(), 5u);
    EXPECT_EQ (registry.lines[0].line.id, "com.example.n");
    EXPECT_EQ (registry.lines[4].key, ".hidden");
    ASSERT_EQ (logger.lines.size(), 1);
    EXPECT_EQ (logger.lines[0],
               juce::String::fromUTF8 ("Catálogo ignorado ") + folder.getChildFile ("broken.json").getFullPathName()
                   + ": Catalogo invalido (nao e um objeto JSON): broken");
}

TEST (CatalogRegistry, FollowsSymbolicLinksToFilesAndSkipsFoldersNamedLikeCatalogs)
{
    // A .json link to a file is followed even though its target has another extension. A real
    // folder and a link to a folder, both named like catalogs, are skipped without a log line.
    TempFolder temp, elsewhere;
    const auto& folder = temp.folder;
    const auto target = elsewhere.folder.getChildFile ("target.txt");
    ASSERT_TRUE (target.replaceWithText (catalogJson ("com.example.linked", "Linked", "p1")));
    ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile ("linked.json"), false));
    ASSERT_TRUE (folder.getChildFile ("folder.json").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("folder.json/inner.json")
                     .replaceWithText (catalogJson ("com.example.inner", "Inner", "p2")));
    ASSERT_TRUE (elsewhere.folder.createSymbolicLink (folder.getChildFile ("linkedfolder.json"), false));

    CapturingLogger logger;
    CatalogRegistry registry;

    EXPECT_EQ (registry.loadFromDirectory (folder), 1);
    EXPECT_EQ (keysOf (registry), juce::StringArray ({ "linked" }));
    EXPECT_EQ (registry.lines[0].line.id, "com.example.linked");
    EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
}

TEST (CatalogRegistry, SkipsFilesWhoseNamesAreNotUtf8)
{
    // Linux file systems take any bytes in a name; JUCE's copy of an overlong sequence writes past its buffer.
    TempFolder temp;
    // The file is created with raw bytes through fopen, without going through juce::File.
    const auto overlong = temp.folder.getFullPathName().toStdString() + "/extra\xc0\x80.json";
    ASSERT_TRUE (juce::File (temp.folder.getChildFile ("valid.json"))
                     .replaceWithText (catalogJson ("com.example.valid", "Valid", "p1")));
    const auto overlongCatalog = catalogJson ("com.example.overlong", "Overlong", "p2").toStdString();
    auto* const file = std::fopen (overlong.c_str(), "w");
    ASSERT_NE (file, nullptr);
    std::fputs (overlongCatalog.c_str(), file);
    std::fclose (file);

    // Run through test::outcomeInChild: only the valid catalog may load, under its key.
    EXPECT_EQ (test::outcomeInChild (
                   [&]
                   {
                       CatalogRegistry registry;
                       return registry.loadFromDirectory (temp.folder) == 1
                           && keysOf (registry) == juce::StringArray ({ "valid" });
                   }),
               "ok");
}

TEST (CatalogRegistry, AMissingOrEmptyFolderGivesNothingAndLogsNothing)
{
    TempFolder temp;
    CapturingLogger logger;
    CatalogRegistry registry;

    // A missing folder and an empty one both return 0 and log nothing.
    EXPECT_EQ (registry.loadFromDirectory (temp.folder.getChildFile ("missing")), 0);
    EXPECT_EQ (registry.loadFromDirectory (temp.folder), 0);
    EXPECT_TRUE (registry.lines.empty());
    EXPECT_TRUE (logger.lines.isEmpty());
}

TEST (CatalogRegistry, FindsProductsAndDisplayNamesExactly)
{
    CatalogRegistry registry;
    registry.loadEmbedded();
    const auto& first = registry.lines[0].products[0];

    // findProduct returns a pointer into the registry's own entries. Ids are matched
    // case-sensitively, and an empty id finds nothing.
    EXPECT_EQ (registry.findProduct (first.id), &first);
    EXPECT_EQ (registry.findProduct (first.id.toUpperCase()), nullptr);
    EXPECT_EQ (registry.findProduct (""), nullptr);

    // With kind "line", a line id gives the line name plus " Bundle". With "product" or an empty
    // kind, a product id gives its name. Anything unmatched, including a product id asked for as a
    // line, comes back as the id itself.
    EXPECT_EQ (registry.displayNameFor ("line", "com.ostrevalda.nubrelle"), "Nubrelle Bundle");
    EXPECT_EQ (registry.displayNameFor ("line", "com.example.none"), "com.example.none");
    EXPECT_EQ (registry.displayNameFor ("line", first.id), first.id);
    EXPECT_EQ (registry.displayNameFor ("product", first.id), first.name);
    EXPECT_EQ (registry.displayNameFor ("", first.id), first.name);
    EXPECT_EQ (registry.displayNameFor ("product", "com.example.none"), "com.example.none");
}
} // namespace
} // namespace trovik
