/*
 * Exercises AppSettings, which keeps a few preferences in trovik.settings (a JUCE PROPERTIES XML
 * file) and a list of saved orders in orders.json, both in one data folder inside the TempHome
 * folder. Each test opens AppSettings on that folder and changes values. It then checks the files
 * byte for byte, or reads them through a second AppSettings on the same folder, so the disk state
 * is tested rather than the in-memory copy. Parameterised suites cover how orders are matched, how
 * leniently orders.json is loaded, and how a damaged orders or settings file is copied aside under
 * an -ilegivel- name before the first write replaces it.
 */
#include <gtest/gtest.h>

#include "services/AppSettings.h"
#include "services/DocumentGuard.h"
#include "support/ControllerHarness.h"
#include "support/InChild.h"
#include "support/TempHome.h"
#include "support/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

namespace trovik
{
namespace
{
using test::TempHome;

// Reads the whole file into a std::string of exactly its size, so zero bytes and CR LF pairs
// survive for exact comparison.
std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

// Used to build very deep nesting, e.g. 200000 opening brackets as a single orders file.
std::string repeated (const std::string& piece, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += piece;

    return text;
}

// "number|email|customer name" per saved order, for comparisons that show the whole list.
std::vector<std::string> describe (const std::vector<SavedOrder>& orders)
{
    std::vector<std::string> lines;

    // The list order is kept, so comparisons of describe() output also check where each order
    // sits, e.g. that a replaced entry stays first.
    for (const auto& o : orders)
        lines.push_back ((o.number + "|" + o.email + "|" + o.customerName).toStdString());

    return lines;
}

// Fixture: each test gets a fresh TempHome, and folder is the data directory inside it that every
// AppSettings here is opened on. Nothing creates the folder until AppSettings or writeFile does.
class AppSettingsTest : public ::testing::Test
{
protected:
    TempHome home;
    juce::File folder = home.folder().getChildFile ("Application Support/OSTREVALDA/Trovik");

    juce::File ordersFile() const { return folder.getChildFile ("orders.json"); }

    // A failed ASSERT_TRUE inside a void helper returns only from the helper, so the calling test
    // goes on after a failed write.
    void writeFile (const char* name, const std::string& bytes) const
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size()));
    }

    void writeOrdersFile (const char* json) const { writeFile ("orders.json", json); }

    /** The names of everything in the data folder, sorted. */
    std::set<std::string> entries() const
    {
        std::set<std::string> names;

        // The listing is not recursive and takes files and folders alike, so a stray temporary
        // file or subfolder left by a write also shows up in set comparisons.
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.insert (entry.getFile().getFileName().toStdString());

        return names;
    }

    /** The files that damaged ones were kept as, with their bytes. */
    std::multiset<std::string> keptBytes (const char* pattern) const
    {
        // Collects contents rather than names, so the suffixed names need not be predicted, and
        // two kept files with equal bytes still count twice.
        std::multiset<std::string> kept;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern))
            kept.insert (fileBytes (entry.getFile()));

        return kept;
    }
};

//==============================================================================
TEST_F (AppSettingsTest, StartsWithTheDefaultsInANewFolder)
{
    // Opening alone must create the folder but not orders.json, and every value starts at the
    // default AppSettings supplies.
    AppSettings settings (folder);

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (settings.directory, folder);
    EXPECT_EQ (settings.getPortalUrl(), AppSettings::defaultPortalUrl);
    EXPECT_TRUE (settings.getPortalUrl().startsWith ("https://"));
    EXPECT_FALSE (settings.getAutoInstall());
    EXPECT_EQ (settings.getSkippedTrovikVersion(), "");
    EXPECT_TRUE (settings.getOrders().empty());
    EXPECT_FALSE (ordersFile().exists());
}

TEST_F (AppSettingsTest, KeepsEveryChangeOnDiskAtOnce)
{
    {
        AppSettings settings (folder);
        // Spaces around the address are trimmed on the way in, as the stored val below shows.
        settings.setPortalUrl ("  https://portal.test/base/  ");
        settings.setAutoInstall (true);
        settings.setBackgroundCheck (false);
        settings.setLastCheck ("2024-05-06T07:08:09.010-03:00");
        settings.setSkippedTrovikVersion ("1.4.0");

        // Written before any flush or destruction.
        const auto xml = juce::parseXML (folder.getChildFile ("trovik.settings"));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        // Gathers each VALUE child's name and val. The size check of 5 proves nothing besides the
        // five set values is stored.
        juce::StringPairArray values;

        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            values.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));

        EXPECT_EQ (values["portalUrl"], "https://portal.test/base/");
        EXPECT_EQ (values["autoInstall"], "1");
        EXPECT_EQ (values["backgroundCheck"], "0");
        EXPECT_EQ (values["lastCheck"], "2024-05-06T07:08:09.010-03:00");
        EXPECT_EQ (values["skippedTrovikVersion"], "1.4.0");
        EXPECT_EQ (values.size(), 5);
    }

    // A new instance sees only the file, so this checks that the first instance's values
    // round-trip through it.
    AppSettings reopened (folder);
    EXPECT_EQ (reopened.getPortalUrl(), "https://portal.test/base/");
    EXPECT_TRUE (reopened.getAutoInstall());
    EXPECT_EQ (reopened.getSkippedTrovikVersion(), "1.4.0");
}

TEST_F (AppSettingsTest, ABlankPortalAddressReadsAsTheDefault)
{
    AppSettings settings (folder);

    // Each blank is stored right after a real address, so the test sees it replace that address
    // both in memory and for a new instance reading the file.
    for (const auto* blank : { "", "   ", " \t " })
    {
        settings.setPortalUrl ("https://other.test");
        settings.setPortalUrl (blank);
        EXPECT_EQ (settings.getPortalUrl(), AppSettings::defaultPortalUrl) << '"' << blank << '"';
        EXPECT_EQ (AppSettings (folder).getPortalUrl(), AppSettings::defaultPortalUrl);
    }
}

TEST_F (AppSettingsTest, AStoredPortalAddressIsReadTrimmed)
{
    // Values as they may stand in a settings file edited by hand.
    const std::pair<const char*, juce::String> cases[] = {
        { "  https://portal.test/base  ", "https://portal.test/base" },
        { "   ", AppSettings::defaultPortalUrl },
    };

    // The same file is overwritten for each case. The XML is written by hand so the raw untrimmed
    // value reaches val, as a hand edit would leave it.
    for (const auto& [stored, expected] : cases)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("trovik.settings")
                         .replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                         "<PROPERTIES><VALUE name=\"portalUrl\" val=\"")
                                           + stored + "\"/></PROPERTIES>\n"));

        EXPECT_EQ (AppSettings (folder).getPortalUrl(), expected) << '"' << stored << '"';
    }
}

//==============================================================================
TEST_F (AppSettingsTest, WritesOrdersAsCrLfJsonWithoutByteOrderMark)
{
    AppSettings settings (folder);

    settings.addOrUpdateOrder ({ "1001", "ana@example.com", juce::String::fromUTF8 ("Ana Conceição") });
    settings.addOrUpdateOrder ({ "A-7", "bob@example.com", "" });

    EXPECT_EQ (fileBytes (ordersFile()),
               "[\r\n"
               "  {\r\n"
               "    \"order\": \"1001\",\r\n"
               "    \"email\": \"ana@example.com\",\r\n"
               "    \"customerName\": \"Ana Concei\\u00e7\\u00e3o\"\r\n"
               "  },\r\n"
               "  {\r\n"
               "    \"order\": \"A-7\",\r\n"
               "    \"email\": \"bob@example.com\",\r\n"
               "    \"customerName\": \"\"\r\n"
               "  }\r\n"
               "]");
    // A second instance must read back the same list in the same order.
    EXPECT_EQ (describe (AppSettings (folder).getOrders()), describe (settings.getOrders()));

    // Removing every order leaves the empty array "[]" in the file rather than deleting it.
    settings.removeOrder ("1001", "ana@example.com");
    settings.removeOrder ("A-7", "bob@example.com");
    EXPECT_EQ (fileBytes (ordersFile()), "[]");
}

// One call to make on AppSettings. Remove steps use only number and email, so the cases pass
// nullptr for customerName.
struct OrderStep
{
    enum Kind
    {
        add,
        remove
    } kind;
    const char* number;
    const char* email;
    const char* customerName;
};

// A named sequence of steps, and the describe() lines expected after it, both in memory and after
// reopening.
struct MatchingCase
{
    const char* what;
    std::vector<OrderStep> steps;
    std::vector<std::string> expected;
};

// Lets gtest name each case by its description instead of dumping the struct's bytes.
void PrintTo (const MatchingCase& c, std::ostream* os)
{
    *os << c.what;
}

class OrderMatching : public AppSettingsTest, public ::testing::WithParamInterface<MatchingCase>
{
};

TEST_P (OrderMatching, ComparesNumbersExactlyAndEmailsIgnoringCase)
{
    const auto& c = GetParam();
    {
        // All steps run on one instance, which is then checked. It is destroyed before the
        // reopened check, so that check sees only what reached the disk.
        AppSettings settings (folder);

        for (const auto& step : c.steps)
        {
            if (step.kind == OrderStep::add)
                settings.addOrUpdateOrder ({ step.number, test::utf8 (step.email), test::utf8 (step.customerName) });
            else
                settings.removeOrder (step.number, test::utf8 (step.email));
        }

        EXPECT_EQ (describe (settings.getOrders()), c.expected);
    }

    EXPECT_EQ (describe (AppSettings (folder).getOrders()), c.expected);
}

// Cases trace the rule: the number is compared as exact text and the e-mail ignoring case,
// accented letters included. E.g. adding order 1001 again with the e-mail in capitals replaces the
// first entry in place, so it stays first but now has the capitalised e-mail and the empty name.
INSTANTIATE_TEST_SUITE_P (
    Cases, OrderMatching,
    ::testing::Values (MatchingCase { "same order in capitals replaces it in place",
                                      { { OrderStep::add, "1001", "ana@example.com", "Ana" },
                                        { OrderStep::add, "2002", "bia@example.com", "Bia" },
                                        { OrderStep::add, "1001", "ANA@EXAMPLE.COM", "" } },
                                      { "1001|ANA@EXAMPLE.COM|", "2002|bia@example.com|Bia" } },
                       MatchingCase { "accented letters are matched ignoring case too",
                                      { { OrderStep::add, "1001", "JOÃO@EXAMPLE.COM", "João" },
                                        { OrderStep::add, "2002", "ÉLIO@EXAMPLE.COM", "" },
                                        { OrderStep::add, "1001", "joão@example.com", "" },
                                        { OrderStep::remove, "2002", "élio@example.com", nullptr } },
                                      { "1001|joão@example.com|" } },
                       MatchingCase { "numbers are compared exactly",
                                      { { OrderStep::add, "1001", "ana@example.com", "" },
                                        { OrderStep::add, "#1001", "ana@example.com", "" },
                                        { OrderStep::add, " 1001", "ana@example.com", "" } },
                                      { "1001|ana@example.com|", "#1001|ana@example.com|", " 1001|ana@example.com|" } },
                       MatchingCase { "same number, another e-mail is another order",
                                      { { OrderStep::add, "1001", "ana@example.com", "" },
                                        { OrderStep::add, "1001", "bia@example.com", "" } },
                                      { "1001|ana@example.com|", "1001|bia@example.com|" } },
                       MatchingCase { "removing ignores the e-mail's case and keeps the rest in order",
                                      { { OrderStep::add, "1", "a@example.com", "" },
                                        { OrderStep::add, "2", "b@example.com", "" },
                                        { OrderStep::add, "3", "c@example.com", "" },
                                        { OrderStep::remove, "2", "B@Example.com", nullptr } },
                                      { "1|a@example.com|", "3|c@example.com|" } },
                       MatchingCase { "removing needs the exact number",
                                      { { OrderStep::add, "1001", "ana@example.com", "" },
                                        { OrderStep::remove, "#1001", "ana@example.com", nullptr },
                                        { OrderStep::remove, "1001", "bia@example.com", nullptr } },
                                      { "1001|ana@example.com|" } }));

//==============================================================================
struct LoadCase
{
    // Description, file contents, and the describe() lines the load must give.
    const char* what;
    const char* json;
    std::vector<std::string> expected;
};

void PrintTo (const LoadCase& c, std::ostream* os)
{
    *os << c.what;
}

class OrdersFile : public AppSettingsTest, public ::testing::WithParamInterface<LoadCase>
{
};

// The test wrote the file, so after a lenient load it must still be byte-identical: loading never
// rewrites orders.json.
TEST_P (OrdersFile, LoadsWhatItCanAndLeavesTheFileAlone)
{
    writeOrdersFile (GetParam().json);
    const auto before = fileBytes (ordersFile());

    AppSettings settings (folder);

    EXPECT_EQ (describe (settings.getOrders()), GetParam().expected);
    EXPECT_EQ (fileBytes (ordersFile()), before);
}

// Only object elements with an order and a non-empty e-mail are kept; a JSON number is accepted as
// the order, a missing customerName becomes empty, and nothing is trimmed. Nested arrays are not
// searched. A non-array top level, broken JSON or an empty file give an empty list.
INSTANTIATE_TEST_SUITE_P (
    Cases, OrdersFile,
    ::testing::Values (
        LoadCase { "strings",
                   R"([{"order":"1001","email":"ana@example.com","customerName":"Ana"}])",
                   { "1001|ana@example.com|Ana" } },
        LoadCase { "number as a JSON number, customer name missing",
                   R"([{"order":1001,"email":"ana@example.com"}])",
                   { "1001|ana@example.com|" } },
        LoadCase { "entries without number or e-mail are dropped, nothing is trimmed",
                   R"([{"order":"1","email":""},{"email":"b@example.com"},{"order":" 3 ","email":" c@x "}])",
                   { " 3 | c@x |" } },
        LoadCase { "elements that are not objects are skipped",
                   R"([1,"x",null,[{"order":"9","email":"n@x"}],{"order":"2","email":"b@x"}])",
                   { "2|b@x|" } },
        LoadCase { "an object instead of an array", R"({"order":"1001","email":"ana@example.com"})", {} },
        LoadCase { "not JSON", "[{\"order\":", {} }, LoadCase { "empty file", "", {} }));

TEST_F (AppSettingsTest, TheNextWriteReplacesDroppedEntries)
{
    // Removing an order that is not saved still writes the list as it stands.
    writeOrdersFile (R"([{"order":"1","email":""},{"order":"2","email":"b@x","customerName":"B"}])");
    AppSettings settings (folder);

    settings.removeOrder ("404", "nobody@example.com");

    // The rewrite is made from memory, so the entry with the empty e-mail, which the load dropped,
    // is gone from disk while the other entry stays.
    EXPECT_EQ (fileBytes (ordersFile()),
               "[\r\n"
               "  {\r\n"
               "    \"order\": \"2\",\r\n"
               "    \"email\": \"b@x\",\r\n"
               "    \"customerName\": \"B\"\r\n"
               "  }\r\n"
               "]");
}

TEST_F (AppSettingsTest, FlushWritesTheOrdersFileAgain)
{
    AppSettings settings (folder);
    settings.addOrUpdateOrder ({ "1", "a@x", "" });
    // The file is deleted behind the instance's back, so only flush can bring it back.
    ASSERT_TRUE (ordersFile().deleteFile());

    // flush rewrites orders.json from memory even though the list has not changed since the last
    // write.
    settings.flush();

    EXPECT_EQ (describe (AppSettings (folder).getOrders()), std::vector<std::string> { "1|a@x|" });
}

TEST_F (AppSettingsTest, NamesOutsideTheBasicPlaneSurviveTheOrdersFile)
{
    // A character outside the Basic Multilingual Plane, given as a four-byte UTF-8 sequence.
    const auto name = juce::String::fromUTF8 ("Ana \xf0\x9f\x8e\xb8 Souza");
    AppSettings (folder).addOrUpdateOrder ({ "1001", "ana@example.com", name });

    // Escaped as a surrogate pair: plain JSON that any other reader takes as well.
    EXPECT_NE (fileBytes (ordersFile()).find (R"(\ud83c\udfb8)"), std::string::npos);

    // Reading the file back must join the surrogate pair into the original single character.
    const auto orders = AppSettings (folder).getOrders();
    ASSERT_EQ (orders.size(), 1u);
    EXPECT_EQ (orders[0].customerName, name);
}

// Each hostile file must still load as the defaults: no orders and autoInstall off. The check runs
// through test::outcomeInChild, whose result must be "ok".
TEST_F (AppSettingsTest, HostileFilesNeitherCrashNorHangTheStart)
{
    struct Case
    {
        const char* label;
        const char* fileName;
        std::string bytes;
    };

    // A valid setting is placed inside each hostile settings file, so a true getAutoInstall would
    // show that part of a rejected file was still taken in.
    const std::string setting = "<VALUE name=\"autoInstall\" val=\"1\"/>";
    const Case cases[] = {
        { "nested orders", "orders.json", repeated ("[", 200000) },
        { "nested settings", "trovik.settings", "<PROPERTIES>" + setting + repeated ("<a>", 200000) + "</PROPERTIES>" },
        { "an instruction before text", "trovik.settings", "<PROPERTIES>" + setting + "<?x?>x</PROPERTIES>" },
        { "a document type", "trovik.settings",
          "<!DOCTYPE p [<!ENTITY a \"&a;\">]><PROPERTIES>" + setting + "&a;</PROPERTIES>" },
        // The reader takes these bytes as they are; juce::String would have read them as Windows-1252.
        { "bytes that are not UTF-8", "trovik.settings", "<PROPERTIES>" + setting + "\xf0\"</PROPERTIES>" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (c.fileName).replaceWithData (c.bytes.data(), c.bytes.size()));

        EXPECT_EQ (test::outcomeInChild (
                       [this]
                       {
                           AppSettings settings (folder);
                           return settings.getOrders().empty() && ! settings.getAutoInstall();
                       }),
                   "ok")
            << c.label;

        // Cleared between cases so one case's file cannot affect the next.
        folder.deleteRecursively();
    }

    // A settings file as JUCE writes it is still read.
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("trovik.settings")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  " + setting
                                       + "\n</PROPERTIES>\n"));
    // Shows the rejections above do not also catch normal files: the XML declaration and
    // whitespace that JUCE writes are accepted.
    EXPECT_TRUE (AppSettings (folder).getAutoInstall());
}

//==============================================================================
// What a hand edit, a full disk or another program can leave in place of a file the application wrote.
const std::string twoSavedOrders = "[\r\n  {\r\n    \"order\": \"1001\",\r\n    \"email\": \"ana@example.com\",\r\n"
                                   "    \"customerName\": \"Ana\"\r\n  },\r\n  {\r\n    \"order\": \"1002\",\r\n"
                                   "    \"email\": \"bia@example.com\",\r\n    \"customerName\": \"\"\r\n  }\r\n]";

// One kind of damage, with a choice of which call makes the first write.
struct DamageCase
{
    const char* what;
    std::string bytes;
    bool writeIsAChange; // otherwise the quit's flush is the first write
};

void PrintTo (const DamageCase& c, std::ostream* os)
{
    *os << c.what << (c.writeIsAChange ? ", then a change" : ", then the quit");
}

class DamagedOrdersFile : public AppSettingsTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P (DamagedOrdersFile, IsKeptAsideBeforeTheFirstWriteReplacesIt)
{
    const auto& damage = GetParam();
    // The damaged bytes are in place before AppSettings opens the folder.
    writeFile ("orders.json", damage.bytes);
    // Created before loading so the message about the kept file is caught.
    test::LogCapture log;

    {
        AppSettings settings (folder);

        // Loading alone changes nothing on disk.
        EXPECT_TRUE (settings.getOrders().empty());
        EXPECT_EQ (fileBytes (ordersFile()), damage.bytes);
        EXPECT_EQ (entries(), std::set<std::string> { "orders.json" });

        // Whether the first write comes from a change or from the flush at quit, it must first
        // copy the damaged file aside.
        if (damage.writeIsAChange)
            settings.addOrUpdateOrder ({ "7", "g@example.com", "" });
        else
            settings.flush();
    }

    juce::Array<juce::File> keptFiles;
    folder.findChildFiles (keptFiles, juce::File::findFiles, false, "orders-ilegivel-*");
    // Exactly one kept file; on failure the folder listing is printed.
    ASSERT_EQ (keptFiles.size(), 1) << ::testing::PrintToString (entries());
    const auto kept = keptFiles.getFirst();
    // The kept name is orders-ilegivel- followed by three hyphen-separated digit groups of four,
    // two and two digits, then .json.
    EXPECT_TRUE (
        std::regex_match (kept.getFileName().toStdString(), std::regex (R"(orders-ilegivel-\d{4}-\d{2}-\d{2}\.json)")))
        << kept.getFileName();
    EXPECT_EQ (fileBytes (kept), damage.bytes);
    // Only the new file and the kept one are present, so no temporary file is left behind.
    EXPECT_EQ (entries(), (std::set<std::string> { "orders.json", kept.getFileName().toStdString() }));

    // The new file is valid and holds only what was saved since; the kept one is never read.
    EXPECT_EQ (describe (AppSettings (folder).getOrders()),
               damage.writeIsAChange ? std::vector<std::string> { "7|g@example.com|" } : std::vector<std::string> {});
    // The kept file still holds the damaged bytes after a second instance has opened the folder.
    EXPECT_EQ (keptBytes ("orders-ilegivel-*"), std::multiset<std::string> { damage.bytes });

    // The log line must give the kept file's full path.
    EXPECT_TRUE (log.lines().contains (test::utf8 ("orders.json não pôde ser lido; o arquivo foi guardado como ")
                                       + kept.getFullPathName()))
        << log.lines().joinIntoString ("\n");
}

// Each kind of damage runs twice, once with a change and once with only a flush, so four kinds
// give eight cases.
std::vector<DamageCase> damageCases()
{
    const std::pair<const char*, std::string> kinds[] = {
        { "two commas in a row", R"([{"order":"1001","email":"ana@example.com"},,{"order":"1002","email":"b@x"}])" },
        { "cut short", twoSavedOrders.substr (0, 100) },
        { "random bytes", std::string ("\x8f\xa3\x00\xff\x13[{\xc0\x80\xfe\x01", 11) },
        { "an object instead of an array", R"({"order":"1001","email":"ana@example.com"})" },
    };
    std::vector<DamageCase> cases;

    for (const auto& [what, bytes] : kinds)
        for (const auto change : { true, false })
            cases.push_back ({ what, bytes, change });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (Kinds, DamagedOrdersFile, ::testing::ValuesIn (damageCases()));

TEST_F (AppSettingsTest, ALaterDamagedOrdersFileDoesNotReplaceTheOneKeptEarlier)
{
    const std::string first = "[{\"order\":\"1001\",", second = "[{\"order\":\"2002\",";

    // Two damaged files in turn, each followed by a flush. The second kept copy must get its own
    // name, not overwrite the first, although both are made moments apart.
    for (const auto& damaged : { first, second })
    {
        writeFile ("orders.json", damaged);
        AppSettings (folder).flush();
    }

    EXPECT_EQ (keptBytes ("orders-ilegivel-*.json"), (std::multiset<std::string> { first, second }));
    // Each flush writes the empty in-memory list, so orders.json ends as "[]".
    EXPECT_EQ (fileBytes (ordersFile()), "[]");
}

// Run as a user who may not read the file, since the test may run as root, who can read anything.
TEST_F (AppSettingsTest, AnOrdersFileThatCannotBeReadIsKeptAsItIs)
{
    writeFile ("orders.json", twoSavedOrders);
    // Mode 0 takes away every permission, so a non-root process cannot open the file.
    ASSERT_EQ (::chmod (ordersFile().getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0); // for that user to write in

    EXPECT_EQ (test::outcomeInChild (
                   [this]
                   {
                       // When running as root, the group is changed and then the user, to a
                       // non-root id. setgid must come first, because after setuid the process may
                       // no longer change its group. If either call fails, the outcome is not
                       // "ok".
                       if (::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
                           return false;

                       {
                           AppSettings settings (folder);

                           // A file that cannot be read loads as an empty list.
                           if (! settings.getOrders().empty())
                               return false;

                           settings.addOrUpdateOrder ({ "7", "g@example.com", "" });
                       }

                       juce::Array<juce::File> kept;
                       folder.findChildFiles (kept, juce::File::findFiles, false, "orders-ilegivel-*.json");
                       struct stat info;
                       // The kept file must still have mode 0 and its original size. A copy could
                       // not produce that, since the file cannot be read.
                       const auto keptWhole = kept.size() == 1
                           && ::stat (kept[0].getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0777) == 0
                           && info.st_size == (off_t) twoSavedOrders.size();

                       std::cout << "kept: " << kept.size() << ", entries: " << entries().size() << std::endl;
                       // The new orders.json then holds only the order added after loading.
                       return keptWhole
                           && describe (AppSettings (folder).getOrders())
                           == std::vector<std::string> { "7|g@example.com|" };
                   }),
               "ok");
}

// Description and bytes of a damaged trovik.settings.
struct SettingsDamage
{
    const char* what;
    std::string bytes;
};

void PrintTo (const SettingsDamage& c, std::ostream* os)
{
    *os << c.what;
}

class DamagedSettingsFile : public AppSettingsTest, public ::testing::WithParamInterface<SettingsDamage>
{
};

TEST_P (DamagedSettingsFile, IsKeptAsideBeforeTheFirstSaveReplacesIt)
{
    const auto& bytes = GetParam().bytes;
    // The damaged file is in place before loading, so the settings must read as defaults.
    writeFile ("trovik.settings", bytes);

    test::LogCapture log;

    {
        AppSettings settings (folder);
        EXPECT_EQ (settings.getPortalUrl(), AppSettings::defaultPortalUrl);
        // This set call is the first save, and it must move the damaged file aside.
        settings.setLastCheck ("2026-12-13T09:00:00.000-03:00");
    }

    EXPECT_EQ (keptBytes ("trovik-ilegivel-*.settings"), std::multiset<std::string> { bytes });
    // Only the kept copy and the new trovik.settings may be present.
    EXPECT_EQ (entries().size(), 2u) << ::testing::PrintToString (entries());
    EXPECT_TRUE (
        log.lines()[0].startsWith (test::utf8 ("trovik.settings não pôde ser lido; o arquivo foi guardado como ")))
        << log.lines().joinIntoString ("\n");

    // The new file is JUCE's own again, with what was saved since.
    const auto xml = juce::parseXML (folder.getChildFile ("trovik.settings"));
    ASSERT_NE (xml, nullptr);
    // The rewritten file holds only the one value saved since; nothing from the damaged file
    // carried over.
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

// "another root" parses as XML but its root is not PROPERTIES. The last kind nests one level
// beyond DocumentGuard::maxDepth and never closes. Every kind must read as defaults and be kept
// aside.
INSTANTIATE_TEST_SUITE_P (
    Kinds, DamagedSettingsFile,
    ::testing::Values (
        // As a full disk leaves it: the portal address and the automatic installation would be lost.
        SettingsDamage { "cut short",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                         "  <VALUE name=\"portalUrl\" val=\"https://portal.test/\"/>\n"
                         "  <VALUE name=\"autoInstall\" val=\"1\"/>\n  <VALUE name=\"ski" },
        SettingsDamage { "another root", "<CONFIG><VALUE name=\"portalUrl\" val=\"x\"/></CONFIG>" },
        // Files that JUCE's reader is never shown.
        SettingsDamage { "not UTF-8", "<PROPERTIES><VALUE name=\"portalUrl\" val=\"\xf0\"/></PROPERTIES>" },
        SettingsDamage { "nested without end", "<PROPERTIES>" + repeated ("<a>", DocumentGuard::maxDepth + 1) }));

// Missing files, zero-byte files, and files the lenient load can read by dropping entries must
// never be kept aside. After two open, change and flush runs, only the two data files may exist.
TEST_F (AppSettingsTest, HealthyOrEmptyFilesLeaveNothingBesideThem)
{
    const std::pair<const char*, const char*> startingFiles[] = {
        { "none", nullptr },
        { "zero bytes each", "" },
        { "entries the lenient reading drops", R"([1,{"order":"","email":"x@x"}])" },
    };

    for (const auto& [what, content] : startingFiles)
    {
        SCOPED_TRACE (what);
        // Cleared so each starting state begins from nothing, including files from the previous
        // state.
        folder.deleteRecursively();

        if (content != nullptr)
        {
            writeFile ("orders.json", content);
            writeFile ("trovik.settings", "");
        }

        // Two runs, the second reopening what the first wrote: autoInstall goes on and then off,
        // and order 0 and then order 1 is added, so both files must round-trip.
        for (int run = 0; run < 2; ++run)
        {
            AppSettings settings (folder);
            settings.setAutoInstall (run == 0);
            settings.addOrUpdateOrder ({ juce::String (run), "a@x", "" });
            settings.flush();
        }

        EXPECT_EQ (entries(), (std::set<std::string> { "orders.json", "trovik.settings" }));
        EXPECT_EQ (describe (AppSettings (folder).getOrders()), (std::vector<std::string> { "0|a@x|", "1|a@x|" }));
        EXPECT_FALSE (AppSettings (folder).getAutoInstall());
    }
}

} // namespace
} // namespace trovik
