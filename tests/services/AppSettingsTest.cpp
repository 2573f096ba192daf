#include <gtest/gtest.h>

#include "services/AppSettings.h"
#include "support/InChild.h"
#include "support/TempHome.h"
#include "support/Text.h"

#include <string>

namespace trovik
{
namespace
{
using test::TempHome;

std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

// "number|email|customer name" per saved order, for comparisons that show the whole list.
std::vector<std::string> describe (const std::vector<SavedOrder>& orders)
{
    std::vector<std::string> lines;

    for (const auto& o : orders)
        lines.push_back ((o.number + "|" + o.email + "|" + o.customerName).toStdString());

    return lines;
}

class AppSettingsTest : public ::testing::Test
{
protected:
    TempHome home;
    juce::File folder = home.folder().getChildFile ("Application Support/OSTREVALDA/Trovik");

    juce::File ordersFile() const { return folder.getChildFile ("orders.json"); }

    void writeOrdersFile (const char* json) const
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (ordersFile().replaceWithText (json, false, false, "\n"));
    }
};

//==============================================================================
TEST_F (AppSettingsTest, StartsWithTheDefaultsInANewFolder)
{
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
        settings.setPortalUrl ("  https://portal.test/base/  ");
        settings.setAutoInstall (true);
        settings.setBackgroundCheck (false);
        settings.setLastCheck ("2024-05-06T07:08:09.010-03:00");
        settings.setSkippedTrovikVersion ("1.4.0");

        // Written before any flush or destruction.
        const auto xml = juce::parseXML (folder.getChildFile ("trovik.settings"));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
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

    AppSettings reopened (folder);
    EXPECT_EQ (reopened.getPortalUrl(), "https://portal.test/base/");
    EXPECT_TRUE (reopened.getAutoInstall());
    EXPECT_EQ (reopened.getSkippedTrovikVersion(), "1.4.0");
}

TEST_F (AppSettingsTest, ABlankPortalAddressReadsAsTheDefault)
{
    AppSettings settings (folder);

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
    EXPECT_EQ (describe (AppSettings (folder).getOrders()), describe (settings.getOrders()));

    settings.removeOrder ("1001", "ana@example.com");
    settings.removeOrder ("A-7", "bob@example.com");
    EXPECT_EQ (fileBytes (ordersFile()), "[]");
}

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

struct MatchingCase
{
    const char* what;
    std::vector<OrderStep> steps;
    std::vector<std::string> expected;
};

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

TEST_P (OrdersFile, LoadsWhatItCanAndLeavesTheFileAlone)
{
    writeOrdersFile (GetParam().json);
    const auto before = fileBytes (ordersFile());

    AppSettings settings (folder);

    EXPECT_EQ (describe (settings.getOrders()), GetParam().expected);
    EXPECT_EQ (fileBytes (ordersFile()), before);
}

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
    ASSERT_TRUE (ordersFile().deleteFile());

    settings.flush();

    EXPECT_EQ (describe (AppSettings (folder).getOrders()), std::vector<std::string> { "1|a@x|" });
}

TEST_F (AppSettingsTest, NamesOutsideTheBasicPlaneSurviveTheOrdersFile)
{
    const auto name = juce::String::fromUTF8 ("Ana \xf0\x9f\x8e\xb8 Souza");
    AppSettings (folder).addOrUpdateOrder ({ "1001", "ana@example.com", name });

    // Escaped as a surrogate pair: plain JSON that any other reader takes as well.
    EXPECT_NE (fileBytes (ordersFile()).find (R"(\ud83c\udfb8)"), std::string::npos);

    const auto orders = AppSettings (folder).getOrders();
    ASSERT_EQ (orders.size(), 1u);
    EXPECT_EQ (orders[0].customerName, name);
}

TEST_F (AppSettingsTest, HostileFilesNeitherCrashNorHangTheStart)
{
    struct Case
    {
        const char* label;
        const char* fileName;
        std::string bytes;
    };

    const std::string setting = "<VALUE name=\"autoInstall\" val=\"1\"/>";
    const auto repeated = [] (const std::string& piece, int times)
    {
        std::string text;

        for (int i = 0; i < times; ++i)
            text += piece;

        return text;
    };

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

        folder.deleteRecursively();
    }

    // A settings file as JUCE writes it is still read.
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("trovik.settings")
                     .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  " + setting
                                       + "\n</PROPERTIES>\n"));
    EXPECT_TRUE (AppSettings (folder).getAutoInstall());
}

} // namespace
} // namespace trovik
