#include <gtest/gtest.h>

#include "controller/InstallerFileName.h"
#include "services/Downloader.h"
#include "support/ControllerHarness.h"
#include "support/InstallerPackages.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/Text.h"
#include "support/ToolCallRecord.h"

#include <sys/stat.h>

namespace trovik
{
namespace
{
using test::utf8;

constexpr const char* eco = "com.ostrevalda.nubrelleeco";

TEST (InstallerFileName, IsAlwaysAFileInsideTheFolderItIsJoinedTo)
{
    const juce::File folder ("/var/tmp/OSTREVALDA Trovik");
    const juce::String pkg = "https://cdn.example/dl/p.pkg";

    struct Case
    {
        juce::String url;
        juce::String stem;
        juce::String expected;
    };
    const Case cases[] = {
        // Ordinary names stay exactly as they are made, a "~" or dots inside them included.
        { pkg, "Nubrelle Cathedra 2.0.0", "Nubrelle Cathedra 2.0.0.pkg" },
        { pkg, "Eco~ 1.0.0", "Eco~ 1.0.0.pkg" },
        { pkg, "...", "....pkg" },
        { pkg, "", ".pkg" },
        { pkg, "OSTREVALDA Trovik 1.1.0", "OSTREVALDA Trovik 1.1.0.pkg" },
        { pkg, "OSTREVALDA Trovik ", "OSTREVALDA Trovik .pkg" },
        // A leading "~" would name a home folder.
        { pkg, "~Eco 2.0.0", "-Eco 2.0.0.pkg" },
        { pkg, "~ 2.0.0", "- 2.0.0.pkg" },
        { pkg, "~~Eco 2.0.0", "-~Eco 2.0.0.pkg" },
        { pkg, "~/Eco 2.0.0", "--Eco 2.0.0.pkg" },
        { "https://cdn.example/dl/~pacote", "", "-pacote" },
        // Slashes would name other folders.
        { pkg, "../x 1.0.0", "..-x 1.0.0.pkg" },
        { pkg, "a/b 1.0.0", "a-b 1.0.0.pkg" },
        { pkg, "/etc/x 1.0.0", "-etc-x 1.0.0.pkg" },
        { pkg, "OSTREVALDA Trovik ../../x", "OSTREVALDA Trovik ..-..-x.pkg" },
        { pkg, "OSTREVALDA Trovik /1.1.0", "OSTREVALDA Trovik -1.1.0.pkg" },
        // "." and ".." would name the folder itself and its parent.
        { "https://cdn.example/dl/a.", "", "-" },
        { "https://cdn.example/dl/a.", ".", "--" },
        { "https://cdn.example/..", "", "-" },
        { "https://cdn.example/..", ".", "--" },
        // A text ends at a NUL character, whatever followed it.
        { pkg, juce::String::fromUTF8 ("Eco\0/../../x", 12), "Eco.pkg" },
        { pkg, juce::String::fromUTF8 ("\0../x", 5), ".pkg" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("stem \"" + c.stem + "\", address " + c.url);
        const auto name = installerFileName (c.url, c.stem);
        EXPECT_EQ (name, c.expected);

        const auto installer = folder.getChildFile (name);
        EXPECT_EQ (installer.getParentDirectory().getFullPathName(), folder.getFullPathName());
        EXPECT_EQ (installer.getFileName(), name);

        // The downloader writes beside the installer first.
        const auto partFile = installer.getSiblingFile (installer.getFileName() + ".parte");
        EXPECT_EQ (partFile.getParentDirectory().getFullPathName(), folder.getFullPathName());
    }
}

/** A catalog whose one product has a name that starts with "~". */
const std::vector<std::pair<juce::String, juce::String>> tildeCatalog = {
    { "nubrelle", R"({ "schema": 1, "line": { "id": "com.ostrevalda.nubrelle", "name": "Nubrelle" }, "products": [
        { "id": "com.ostrevalda.nubrelleeco", "name": "~Eco", "featureTag": "eco", "folderName": "Eco" } ] })" },
};

TEST (InstallerFileName, AProductNamedWithATildeIsDownloadedIntoThePrivateDownloadFolder)
{
    test::ControllerHarness h { tildeCatalog };
    test::ToolCallRecord tools;
    const auto processes = h.home.folder().getChildFile ("processos.txt");
    processes.replaceWithText ({});
    test::ScopedEnvironment runningProcesses ("TROVIK_TOOLS_PROCESSES", processes.getFullPathName());
    test::ScopedEnvironment tmpDir ("TMPDIR", h.home.folder().getChildFile ("tmp").getFullPathName());

    // Read as a path of its own, the name would put the installer in the working folder: leave nothing there.
    struct StrayInstaller
    {
        ~StrayInstaller()
        {
            for (const auto* name : { "~Eco 2.0.0.pkg", "~Eco 2.0.0.pkg.parte" })
                juce::File::getCurrentWorkingDirectory().getChildFile (juce::String ("./") + name).deleteFile();
        }
    } removeStrayInstaller;

    const auto package = h.home.folder().getChildFile ("pacotes/eco.pkg");
    ASSERT_TRUE (test::writeBundlePackage (package, { { "Eco.vst3", eco, "2.0.0" } }));
    const auto served = test::serveInstaller (h.portal, "/pacotes/eco.pkg", package);
    h.serveManifest ("nubrelle", { { eco, "2.0.0", served.url, served.sha256, served.size } });
    h.installBundle ("Eco.vst3", eco, "1.0.0");
    h.refreshAndWait();
    ASSERT_EQ (h.controller().rows.at (0).name, "~Eco");

    const auto downloadFolder = Downloader::temporaryDirectory();

    // A download folder that others may change is refused for this product as for any other.
    ASSERT_EQ (::chmod (downloadFolder.getFullPathName().toRawUTF8(), 0777), 0);
    int reports = 0;
    juce::String report;
    h.controller().updateAll (false,
                              [&] (bool, juce::String message)
                              {
                                  ++reports;
                                  report = message;
                              });
    ASSERT_TRUE (test::pumpUntil ([&] { return reports > 0; }));
    EXPECT_EQ (report,
               utf8 ("~Eco: A pasta ") + downloadFolder.getFullPathName()
                   + utf8 (" pode ser alterada por outros usuários; por segurança, o instalador não foi baixado."));
    EXPECT_EQ (h.requestCount ("/pacotes/eco.pkg"), 0);

    // A private one receives the installer, and the installer opened is the one inside it.
    ASSERT_EQ (::chmod (downloadFolder.getFullPathName().toRawUTF8(), 0700), 0);
    h.controller().updateAll (false, {});
    ASSERT_TRUE (test::pumpUntil ([&] { return ! tools.callsOf ("open").empty(); }));

    const auto opened = juce::File (tools.callsOf ("open").at (0)[1]);
    EXPECT_EQ (opened.getParentDirectory().getFullPathName(), downloadFolder.getFullPathName());
    EXPECT_EQ (opened.getFileName(), "-Eco 2.0.0.pkg");
    EXPECT_TRUE (opened.existsAsFile());
    EXPECT_TRUE (h.log.lines().contains ("download ~Eco 2.0.0: ok " + opened.getFullPathName()));
}

} // namespace
} // namespace trovik
