/*
 * Tests PluginScanner against two small product catalogs loaded into a CatalogRegistry, inside a
 * temporary home folder whose Library holds the user plug-in folders. One group of tests reads a
 * bundle's Info.plist: text is parsed directly, binary lists go through plutil, and the version,
 * identifier and name are pulled out. Further tests cover identify, which maps a bundle to a
 * catalog product id; scan, which lists bundles folder by folder; and scanByProduct, which groups
 * a scan by product and keeps the highest version. Inputs that might crash or hang are read inside
 * test::outcomeInChild, and the test passes only when it returns "ok".
 */
#include <gtest/gtest.h>

#include "services/PluginScanner.h"
#include "support/ChildProcesses.h"
#include "support/InChild.h"
#include "support/PluginBundles.h"
#include "support/TempHome.h"
#include "support/ToolCallRecord.h"

#include <algorithm>
#include <iterator>
#include <sys/stat.h>

namespace trovik
{
namespace
{
using test::createBundle;
using test::infoPlistOf;
using test::propertyListXml;

// Three products. Drift's folderName ends in "Drift", and the file name "Drift.vst3" matches it.
// Cafe's folderName "Alpha/" leaves an empty last part, which must never match.
constexpr const char* alphaCatalog = R"({ "schema": 1, "line": { "id": "com.test.alpha", "name": "Alpha" },
  "products": [
    { "id": "com.test.alpha.glow", "name": "Glow Verb", "shortName": "Glow", "featureTag": "glow", "folderName": "Glow Verb" },
    { "id": "com.test.alpha.drift", "name": "Drift Delay 2", "featureTag": "drift", "folderName": "Alpha/Drift" },
    { "id": "com.test.alpha.cafe", "name": "Café Noir", "featureTag": "cafe", "folderName": "Alpha/" } ] })";

// Tide's shortName "TD" is matched by the bundle name "T-D" once punctuation is dropped, and Reef
// is matched only through its folderName "Coral Reef".
constexpr const char* betaCatalog = R"({ "schema": 1, "line": { "id": "com.test.beta", "name": "Beta" },
  "products": [
    { "id": "com.test.beta.tide", "name": "Tide", "shortName": "TD", "featureTag": "tide", "folderName": "Beta/Tide Comp" },
    { "id": "com.test.beta.reef", "name": "Reef", "featureTag": "reef", "folderName": "Coral Reef" } ] })";

/** A scanner over two small product lines, in a home folder of its own. */
class PluginScannerTest : public ::testing::Test
{
protected:
    // Both catalogs must load before any test runs; ASSERT ends the test with the loader's error
    // text. The identification case where Glow beats Tide expects Alpha's products to come before
    // Beta's.
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE (registry.loadFromJson ("alpha", juce::String::fromUTF8 (alphaCatalog), &error)) << error;
        ASSERT_TRUE (registry.loadFromJson ("beta", betaCatalog, &error)) << error;
    }

    // User folders live under the temporary home, which is where pluginDirectories looks first.
    juce::File userFolder (const char* name) const
    {
        return home.folder().getChildFile ("Library/Audio/Plug-Ins").getChildFile (name);
    }

    juce::File vst3() const { return userFolder ("VST3"); }
    juce::File components() const { return userFolder ("Components"); }

    // Writes the entries as a text property list, which readBundleInfo parses without the
    // converter.
    static juce::File xmlBundle (const juce::File& folder, const juce::String& fileName,
                                 const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        auto bundle = createBundle (folder, fileName);
        EXPECT_TRUE (infoPlistOf (bundle).replaceWithText (propertyListXml (entries)));
        return bundle;
    }

    // Writes the entries as a binary property list, so reading it needs the plutil conversion.
    static juce::File binaryBundle (const juce::File& folder, const juce::String& fileName,
                                    const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        auto bundle = createBundle (folder, fileName);
        EXPECT_TRUE (test::writeBinaryPropertyList (propertyListXml (entries), infoPlistOf (bundle)));
        return bundle;
    }

    // Declared before registry and scanner so the temporary home is in place first; scanner comes
    // after registry, so the registry it is built from already exists.
    test::TempHome home;
    CatalogRegistry registry;
    PluginScanner scanner { registry };
};

// Holds readBundleInfo's return value plus its three output strings.
struct BundleInfo
{
    bool found;
    juce::String version, bundleId, name;
};

BundleInfo readInfo (const juce::File& bundle)
{
    // Stale values in the outputs must not survive the call.
    BundleInfo info { false, "stale", "stale", "stale" };
    // found comes from the return value; the three strings are written through the reference
    // parameters.
    info.found = PluginScanner::readBundleInfo (bundle, info.version, info.bundleId, info.name);
    return info;
}

void expectInfo (const BundleInfo& actual, const BundleInfo& expected, const juce::String& label)
{
    EXPECT_EQ (actual.found, expected.found) << label;
    EXPECT_EQ (actual.version, expected.version) << label;
    EXPECT_EQ (actual.bundleId, expected.bundleId) << label;
    EXPECT_EQ (actual.name, expected.name) << label;
}

// Joins every field with " | ". An empty field shows as two spaces between bars, as in the
// expected lines below.
juce::String describe (const InstalledPlugin& plugin)
{
    return plugin.bundle.getFileName() + " | " + plugin.format + " | " + plugin.productId + " | " + plugin.displayName
        + " | " + plugin.bundleId + " | " + plugin.versionText + " | " + (plugin.version.valid ? "valid" : "invalid");
}

// A case-sensitive sort, so ".Glow" sorts before "Glow" and "Glow" before "Tide". It is used where
// the order within a folder is not fixed.
juce::StringArray sorted (juce::StringArray lines)
{
    lines.sort (false);
    return lines;
}

TEST_F (PluginScannerTest, FoldersAreTheUsersThenTheSystemsInFixedOrder)
{
    const auto home_ = home.folder().getFullPathName();
    const juce::Array<juce::File> expected { juce::File (home_ + "/Library/Audio/Plug-Ins/VST3"),
                                             juce::File (home_ + "/Library/Audio/Plug-Ins/Components"),
                                             juce::File ("/Library/Audio/Plug-Ins/VST3"),
                                             juce::File ("/Library/Audio/Plug-Ins/Components"),
                                             juce::File ("/Library/Application Support/Avid/Audio/Plug-Ins") };

    // Five folders in a fixed order: the user's VST3 and Components, then the system's VST3,
    // Components and the AAX folder under Application Support.
    EXPECT_EQ (PluginScanner::pluginDirectories(), expected);
}

TEST_F (PluginScannerTest, ReadsTheFourKeysOfAnXmlPropertyList)
{
    struct Case
    {
        const char* label;
        const char* dictionary;
        BundleInfo expected;
    };

    // The short version is taken before CFBundleVersion, and an empty one falls back to it. A name
    // alone still leaves found false, though the name is written out. Keys and values are trimmed,
    // and of two values the later one wins. A string without a key just before it is skipped, and
    // a key followed by another key is dropped. Text nested under a value is joined, so "1." and
    // "5" give "1.5". Non-string values such as <true/> are ignored.
    const Case cases[] = {
        { "all four keys",
          "<key>CFBundleShortVersionString</key><string>1.2.0</string><key>CFBundleVersion</key><string>120</string>"
          "<key>CFBundleIdentifier</key><string>com.x</string><key>CFBundleName</key><string>Rock &amp; Roll</string>",
          { true, "1.2.0", "com.x", "Rock & Roll" } },
        { "bundle version alone", "<key>CFBundleVersion</key><string>1.4.2</string>", { true, "1.4.2", "", "" } },
        { "empty short version",
          "<key>CFBundleShortVersionString</key><string></string>"
          "<key>CFBundleVersion</key><string>1.4.2</string>",
          { true, "1.4.2", "", "" } },
        { "a name alone is not enough", "<key>CFBundleName</key><string>Named</string>", { false, "", "", "Named" } },
        { "keys and values are trimmed",
          "<key> CFBundleIdentifier </key><string>  com.x  </string>",
          { true, "", "com.x", "" } },
        { "the later of two values wins",
          "<key>CFBundleIdentifier</key><string>first</string><key>CFBundleIdentifier</key><string>second</string>",
          { true, "", "second", "" } },
        { "a value without its own key is ignored",
          "<string>orphan</string><key>CFBundleIdentifier</key><string>com.x</string><string>stray</string>",
          { true, "", "com.x", "" } },
        { "a key followed by a key",
          "<key>CFBundleName</key><key>Other</key><string>value</string>",
          { false, "", "", "" } },
        { "nested text is joined",
          "<key>CFBundleVersion</key><array><string>1.</string><string>5</string></array>",
          { true, "1.5", "", "" } },
        { "other keys and types",
          "<key>LSMinimumSystemVersion</key><string>10.13</string>"
          "<key>CFBundleIdentifier</key><string>com.x</string><key>NSHighRes</key><true/>",
          { true, "", "com.x", "" } },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own bundle, named after its label.
        auto bundle = createBundle (home.folder(), juce::String (c.label) + ".vst3");
        // Wraps the case's dictionary in a standard XML declaration, doctype and plist root.
        infoPlistOf (bundle).replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
            + juce::String::fromUTF8 (c.dictionary) + "</dict></plist>\n");
        expectInfo (readInfo (bundle), c.expected, c.label);
    }
}

TEST_F (PluginScannerTest, PropertyListsThatCannotBeReadGiveNothing)
{
    struct Case
    {
        const char* label;
        const char* infoPlist; // nullptr: no Info.plist at all
    };

    // Every case must give found false with all three outputs empty, which also shows that the
    // stale values set by readInfo were cleared.
    const Case cases[] = {
        { "no property list", nullptr },
        { "neither XML nor binary", "this is not a property list" },
        { "no dictionary", "<plist version=\"1.0\"><array><string>com.x</string></array></plist>" },
        { "empty file", "" },
        { "a dictionary that is not the root's child",
          "<plist><array><dict><key>CFBundleIdentifier</key><string>com.x</string></dict></array></plist>" },
        { "only the first dictionary counts",
          "<plist><dict/><dict><key>CFBundleIdentifier</key><string>com.x</string></dict></plist>" },
    };

    for (const auto& c : cases)
    {
        auto bundle = createBundle (home.folder(), juce::String (c.label) + ".vst3");

        if (c.infoPlist != nullptr)
            infoPlistOf (bundle).replaceWithText (c.infoPlist);

        expectInfo (readInfo (bundle), { false, "", "", "" }, c.label);
    }
}

TEST_F (PluginScannerTest, ReadsABinaryPropertyListThroughTheConverter)
{
    // Snapshot of this process's children, compared after the read to show that the converter
    // process was reaped.
    const auto childrenBefore = test::childProcesses();
    // The non-ASCII name checks that the converter's output is read back as UTF-8.
    const auto bundle = binaryBundle (home.folder(), "Binary.vst3",
                                      { { "CFBundleIdentifier", "com.test.beta.tide" },
                                        { "CFBundleShortVersionString", "3.1" },
                                        { "CFBundleName", juce::String::fromUTF8 ("Tide Ação") } });

    expectInfo (readInfo (bundle), { true, "3.1", "com.test.beta.tide", juce::String::fromUTF8 ("Tide Ação") },
                "binary");

    // The converter has been waited for: no child process is left behind, not even an ended one.
    EXPECT_EQ (test::childProcesses(), childrenBefore);
}

TEST_F (PluginScannerTest, EntitiesDeclaredByThePropertyListAreNeverExpanded)
{
    // With the parser's own entity handling the first case reads "SECRET" into the name and the second recurses until
    // the stack overflows. (For text input, as here, the parser never reads the files a declaration names.)
    const char* cases[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!ENTITY x \"SECRET\"> ]>\n<plist><dict>"
        "<key>CFBundleIdentifier</key><string>com.x</string><key>CFBundleName</key><string>&x;</string></dict></plist>",
        "<?xml version=\"1.0\"?>\n<!-- comment -->\n<!DOCTYPE plist [  <!ENTITY a \"xxx&a;\"> ]>\n<plist><dict>"
        "<key>CFBundleIdentifier</key><string>com.x</string><key>CFBundleName</key><string>&a;</string></dict></plist>",
    };

    // One bundle serves both cases; replaceWithText overwrites its Info.plist each time.
    auto bundle = createBundle (home.folder(), "Hostile.vst3");

    for (const auto* text : cases)
    {
        infoPlistOf (bundle).replaceWithText (text);
        const auto info = readInfo (bundle);

        // The identifier is still read, so the entity declaration does not stop the parse; the
        // name only has to be free of any expanded text.
        EXPECT_TRUE (info.found) << text;
        EXPECT_EQ (info.bundleId, "com.x") << text;
        EXPECT_FALSE (info.name.contains ("SECRET") || info.name.contains ("xxx")) << text;
    }
}

TEST_F (PluginScannerTest, IdentifiesByBundleIdThenByNameKeysInProductOrder)
{
    struct Case
    {
        const char* fileName;
        const char* bundleId;
        const char* bundleName;
        const char* expected;
    };

    // identify returns a product id or an empty string. An exact, case-sensitive bundle id wins
    // first. Otherwise keys built from the file name and from the bundle name are compared with
    // each product's keys in catalog order, so "glow-verb" gives "glowverb" and "GLOW" gives
    // "glow". "Cafe Noir" gives "cafenoir", which differs from the catalog's "cafnoir".
    const Case cases[] = {
        { "Glow Verb.vst3", "", "", "com.test.alpha.glow" },
        { "glow-verb.vst3", "", "", "com.test.alpha.glow" },
        { "GLOW.component", "", "", "com.test.alpha.glow" },
        { "Drift Delay 2.aaxplugin", "", "", "com.test.alpha.drift" },
        { "Drift.vst3", "", "", "com.test.alpha.drift" },
        { "Tide Comp.vst3", "", "", "com.test.beta.tide" },
        { "Coral Reef.vst3", "", "", "com.test.beta.reef" },
        { "Anything.vst3", "", "T-D", "com.test.beta.tide" },
        // An exact id beats a file name that names another product; an id differing in case does not.
        { "Tide.vst3", "com.test.alpha.glow", "", "com.test.alpha.glow" },
        { "Tide.vst3", "COM.TEST.ALPHA.GLOW", "", "com.test.beta.tide" },
        { "Unknown.vst3", "com.other.plugin", "Glow Verb", "com.test.alpha.glow" },
        // The earlier product wins even when it matches only through the bundle's name.
        { "Tide.vst3", "", "Glow", "com.test.alpha.glow" },
        // Accented letters are dropped, not folded: "Café Noir" has the key "cafnoir".
        { "Cafe Noir.vst3", "", "", "" },
        { "Caf Noir.vst3", "", "", "com.test.alpha.cafe" },
        // Keys without letters or digits, and empty candidates such as "Alpha/", never match.
        { "+++.vst3", "", "!!!", "" },
        { "Alpha.vst3", "", "", "" },
        { "Unknown.vst3", "", "", "" },
    };

    for (const auto& c : cases)
    {
        // The bundle is never created; identify is given only the file, the id and the name.
        const auto bundle = home.folder().getChildFile (c.fileName);
        EXPECT_EQ (scanner.identify (bundle, c.bundleId, juce::String::fromUTF8 (c.bundleName)), c.expected)
            << c.fileName << " / " << c.bundleId << " / " << c.bundleName;
    }
}

// A fresh temporary home has no user plug-in folders, so both results are empty.
TEST_F (PluginScannerTest, NoPlugInFoldersGiveAnEmptyResult)
{
    EXPECT_TRUE (scanner.scan().empty());
    EXPECT_TRUE (scanner.scanByProduct().empty());

    // A file where a folder should be is no folder either.
    home.folder().getChildFile ("Library/Audio/Plug-Ins").createDirectory();
    // The VST3 path now exists but is a plain file, and scan must still list nothing.
    vst3().replaceWithText ("not a folder");
    EXPECT_TRUE (scanner.scan().empty());
}

TEST_F (PluginScannerTest, ScanListsRecognisedBundlesFolderByFolder)
{
    // The upper-case ".VST3" extension is still recognised, and the id matches Glow exactly.
    xmlBundle (vst3(), "Glow Verb.VST3",
               { { "CFBundleIdentifier", "com.test.alpha.glow" },
                 { "CFBundleShortVersionString", "1.2.0" },
                 { "CFBundleName", "Glow Verb" } });
    // Has no identifier, so it is found through its name, and its list is binary, so the converter
    // is called.
    binaryBundle (vst3(), "Tide Comp.vst3", { { "CFBundleShortVersionString", "3.1" }, { "CFBundleName", "Tide" } });
    // Neither the id nor the name matches a product, so this bundle is left out.
    xmlBundle (vst3(), "Stranger.vst3", { { "CFBundleIdentifier", "com.other" }, { "CFBundleVersion", "1.0" } });
    // ".vst" is not a recognised extension, so this bundle is left out despite its matching id.
    xmlBundle (vst3(), "Drift.vst", { { "CFBundleIdentifier", "com.test.alpha.drift" } });
    // A hidden bundle with no Info.plist is still listed. Its key still matches Glow, and its
    // display name falls back to the file name without extension.
    createBundle (vst3(), ".Glow Verb.vst3");
    vst3().getChildFile ("Glow.txt").replaceWithText ("");

    // Has no Info.plist, so no converter call is made and its version is invalid.
    createBundle (components(), "Caf Noir.component");
    xmlBundle (components(), "Glow Verb.component",
               { { "CFBundleIdentifier", "com.test.alpha.glow" }, { "CFBundleShortVersionString", "1.10.0" } });
    // An .aaxplugin in the Components folder is reported as AAX. Its unreadable list is tried with
    // the converter and then given up.
    infoPlistOf (createBundle (components(), "Drift Delay 2.aaxplugin")).replaceWithText ("garbage");

    // Collects the external tool calls made while it lives, checked against the two plutil calls
    // below.
    test::ToolCallRecord record;
    const auto plugins = scanner.scan();

    juce::StringArray found;
    for (const auto& plugin : plugins)
        found.add (plugin.bundle.getParentDirectory().getFileName() + ": " + describe (plugin));

    ASSERT_EQ (found.size(), 6) << found.joinIntoString ("\n");

    // Folder order is fixed; within a folder the listing's order stands, whatever it is.
    juce::StringArray inVst3, inComponents;
    // The first three entries come from the VST3 folder and the next three from Components,
    // because folder order is fixed.
    inVst3.addArray (found, 0, 3);
    inComponents.addArray (found, 3, 3);

    EXPECT_EQ (sorted (inVst3),
               juce::StringArray ({
                   "VST3: .Glow Verb.vst3 | VST3 | com.test.alpha.glow | .Glow Verb |  |  | invalid",
                   "VST3: Glow Verb.VST3 | VST3 | com.test.alpha.glow | Glow Verb | "
                   "com.test.alpha.glow | 1.2.0 | valid",
                   "VST3: Tide Comp.vst3 | VST3 | com.test.beta.tide | Tide |  | 3.1 | valid",
               }));
    EXPECT_EQ (sorted (inComponents),
               juce::StringArray ({
                   "Components: Caf Noir.component | AU | com.test.alpha.cafe | Caf Noir |  |  | invalid",
                   "Components: Drift Delay 2.aaxplugin | AAX | com.test.alpha.drift | Drift Delay 2 |  |  | invalid",
                   "Components: Glow Verb.component | AU | com.test.alpha.glow | Glow Verb"
                   " | com.test.alpha.glow | 1.10.0 | valid",
               }));

    // Only the two property lists that are not XML went through the converter, once each, in scan order.
    const auto converted = [] (const juce::File& bundle)
    { return juce::StringArray { "plutil", "-convert", "xml1", "-o", "-", infoPlistOf (bundle).getFullPathName() }; };
    const auto tide = vst3().getChildFile ("Tide Comp.vst3");
    const auto drift = components().getChildFile ("Drift Delay 2.aaxplugin");
    const std::vector<juce::StringArray> expectedCalls { converted (tide), converted (drift) };
    EXPECT_EQ (record.calls(), expectedCalls);
}

TEST_F (PluginScannerTest, ListsFilesAndFoldersAlikeInTheDirectorysOwnOrder)
{
    // Created out of alphabetical order; plain files count as much as bundle folders.
    const char* folders[] = { "Tide.vst3", "glow.vst3", "Reef.vst3", "TD.vst3", "Drift.vst3", "Caf Noir.vst3" };
    const char* files[] = { "Glow Verb.vst3", "Coral Reef.vst3", "drift delay 2.vst3", "GLOW.vst3", "tide comp.vst3" };

    for (const auto* name : folders)
        createBundle (vst3(), name);

    for (const auto* name : files)
        ASSERT_TRUE (vst3().getChildFile (name).create());

    // The directory's own order, as read by a tool that does not sort.
    juce::ChildProcess ls;
    // "ls -f" lists entries unsorted and includes "." and "..", which are removed below.
    ASSERT_TRUE (ls.start (juce::StringArray { "ls", "-f", vst3().getFullPathName() }));
    auto listed = juce::StringArray::fromLines (ls.readAllProcessOutput());
    // Waits at most ten seconds for ls to finish.
    ASSERT_TRUE (ls.waitForProcessToFinish (10000));
    listed.removeString (".");
    listed.removeString ("..");
    listed.removeEmptyStrings();

    juce::StringArray scanned;
    for (const auto& plugin : scanner.scan())
        scanned.add (plugin.bundle.getFileName());

    // scan keeps every entry, plain files included, in exactly the order the directory gives.
    EXPECT_EQ (scanned, listed);
    EXPECT_EQ (scanned.size(), (int) (std::size (folders) + std::size (files)));
}

TEST_F (PluginScannerTest, GroupsByProductWithTheHighestValidVersion)
{
    // Glow appears in two formats. Compared as numbers, 1.10.0 is higher than 1.2.0, so the group
    // takes 1.10.0 even though 1.2.0 is scanned first.
    xmlBundle (vst3(), "Glow Verb.vst3",
               { { "CFBundleIdentifier", "com.test.alpha.glow" }, { "CFBundleShortVersionString", "1.2.0" } });
    xmlBundle (components(), "Glow.component",
               { { "CFBundleIdentifier", "com.test.alpha.glow" }, { "CFBundleShortVersionString", "1.10.0" } });
    // Matched through its file name; with no short version, CFBundleVersion supplies "2.0".
    xmlBundle (components(), "Tide.component", { { "CFBundleVersion", "2.0" } });

    const auto groups = scanner.scanByProduct();
    ASSERT_EQ (groups.size(), 2u);

    const auto& glow = groups[0];
    EXPECT_EQ (glow.productId, "com.test.alpha.glow");
    EXPECT_EQ (glow.versionText, "1.10.0");
    EXPECT_EQ (glow.version.compare (Version::parse ("1.10.0")), 0);
    // Formats and plugins are listed in scan order: VST3 before AU.
    EXPECT_EQ (glow.formats, juce::StringArray ({ "VST3", "AU" }));
    ASSERT_EQ (glow.plugins.size(), 2u);
    EXPECT_EQ (glow.plugins[0].bundle.getFileName(), "Glow Verb.vst3");
    EXPECT_EQ (glow.plugins[1].bundle.getFileName(), "Glow.component");

    EXPECT_EQ (groups[1].productId, "com.test.beta.tide");
    EXPECT_EQ (groups[1].formats, juce::StringArray ({ "AU" }));
}

TEST_F (PluginScannerTest, VersionRuleKeepsTheFirstOfEqualsAndPrefersValidOnes)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* expected;
    };

    // The higher version wins whatever the order. "2.0" and "2.0.0" compare equal, so the first
    // stays. A valid version beats an invalid one. Of two invalid versions, the later, "xyz", is
    // kept.
    const Case cases[] = {
        { "1.2.0", "1.10.0", "1.10.0" }, { "1.10.0", "1.2.0", "1.10.0" }, { "2.0", "2.0.0", "2.0" },
        { "abc", "1.0", "1.0" },         { "1.0", "abc", "1.0" },         { "abc", "xyz", "xyz" },
    };

    for (const auto& c : cases)
    {
        // Clears both plug-in folders so each case scans only its own two bundles, which both
        // match Glow by name.
        home.folder().getChildFile ("Library").deleteRecursively();
        xmlBundle (vst3(), "Glow.vst3", { { "CFBundleShortVersionString", c.first } });
        xmlBundle (components(), "Glow.component", { { "CFBundleShortVersionString", c.second } });

        const auto groups = scanner.scanByProduct();
        ASSERT_EQ (groups.size(), 1u) << c.first << " then " << c.second;
        EXPECT_EQ (groups[0].versionText, c.expected) << c.first << " then " << c.second;
        // The group's valid flag must match what Version::parse reports for the expected text.
        EXPECT_EQ (groups[0].version.valid, Version::parse (c.expected).valid) << c.first << " then " << c.second;
    }
}

TEST_F (PluginScannerTest, HostilePropertyListsNeitherCrashNorHang)
{
    struct Case
    {
        const char* label;
        juce::String infoPlist;
        BundleInfo expected;
    };

    const juce::String identifier = "<key>CFBundleIdentifier</key><string>com.x</string>";
    // Two hundred thousand unclosed elements must give found false without running out of stack.
    // Processing instructions are cut out of text, so "N<?x?>a<?y?>me" reads as "Name", while one
    // inside a comment stays part of the comment.
    const Case cases[] = {
        { "nested elements", "<plist><dict>" + juce::String::repeatedString ("<a>", 200000), { false, "", "", "" } },
        // The instructions are cut out, and the rest is read.
        { "an instruction before text",
          "<plist><dict><?x?>x" + identifier + "</dict></plist>",
          { true, "", "com.x", "" } },
        { "instructions in a value",
          "<plist><dict>" + identifier
              + "<key>CFBundleName</key><string>N<?x?>a<?y?>me"
                "</string></dict></plist>",
          { true, "", "com.x", "Name" } },
        { "an instruction in a comment stays a comment",
          "<?xml version=\"1.0\"?><plist><dict><!-- <?x?> -->" + identifier + "</dict></plist>",
          { true, "", "com.x", "" } },
    };

    for (const auto& c : cases)
    {
        const auto bundle = createBundle (home.folder(), juce::String (c.label) + ".vst3");
        ASSERT_TRUE (infoPlistOf (bundle).replaceWithText (c.infoPlist));

        // The read runs inside outcomeInChild, and the test passes only if that returns "ok"; the
        // lambda's comparison is what must hold there.
        EXPECT_EQ (test::outcomeInChild (
                       [&]
                       {
                           const auto info = readInfo (bundle);
                           return info.found == c.expected.found && info.bundleId == c.expected.bundleId
                               && info.name == c.expected.name;
                       }),
                   "ok")
            << c.label;
    }
}

TEST_F (PluginScannerTest, SkipsEntriesWhoseNamesAreNotUtf8)
{
    // Linux file systems take any bytes in a name; JUCE's copy of an overlong sequence writes past its buffer.
    ASSERT_TRUE (vst3().createDirectory());
    // The raw bytes are put in a std::string and the folder is made with mkdir, so no juce::String
    // ever holds the invalid name on the way in.
    const auto overlong = vst3().getFullPathName().toStdString() + "/Glow Verb\xc0\x80.vst3";
    ASSERT_EQ (::mkdir (overlong.c_str(), 0755), 0);
    // The only valid entry. It has no keys, so it is identified by its file name.
    xmlBundle (vst3(), "Drift Delay 2.vst3", {});

    EXPECT_EQ (test::outcomeInChild (
                   [this]
                   {
                       const auto plugins = scanner.scan();
                       // The entry that is not UTF-8 is skipped, and only the drift bundle is
                       // returned.
                       return plugins.size() == 1 && plugins[0].productId == "com.test.alpha.drift";
                   }),
               "ok");
}

} // namespace
} // namespace trovik
