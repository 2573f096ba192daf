#include <gtest/gtest.h>

#include "app/TrovikApplication.h"
#include "support/TempHome.h"

namespace trovik
{
namespace
{

TEST (TrovikApplication, OnlyTheExactArgumentStartsTheBackgroundRun)
{
    const struct
    {
        juce::StringArray arguments;
        bool background;
    } cases[] = {
        { {}, false },
        { { "--background" }, true },
        { { "-psn_0_1234", "--background", "extra" }, true },
        { { "--Background" }, false },
        { { "--background=1" }, false },
        { { " --background" }, false },
        { { "-background" }, false },
        { { "--background --x" }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TrovikApplication::isBackgroundLaunch (c.arguments), c.background)
            << c.arguments.joinIntoString ("|");
}

juce::File logFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("OSTREVALDA/Trovik/trovik.log");
}

// Numbered lines of 100 bytes each ("line 000001 xxx...\n"), up to the given size.
juce::String numberedLines (int totalBytes)
{
    juce::String text;
    for (int i = 0; text.length() < totalBytes; ++i)
        text << "line " << juce::String (i).paddedLeft ('0', 6) << " " << juce::String::repeatedString ("x", 87)
             << "\n";
    return text.substring (0, totalBytes);
}

TEST (TrovikApplication, TheLogFileKeepsItsLastPartAndGetsTheWelcomeBlock)
{
    // The framework cuts at the first line break within the last 131072 bytes and keeps that break, so the kept
    // part starts with an empty line.
    const struct
    {
        int sizeBefore;
        int keptFrom;
        const char* keptPrefix;
    } cases[] = {
        { 0, 0, "" },
        { 131072, 0, "" }, // exactly the limit stays whole
        { 200000, 69000, "\n" }, // the cut at 68928 falls in the line that starts at 68900
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sizeBefore);
        test::TempHome home;
        const auto old = numberedLines (c.sizeBefore);

        if (c.sizeBefore > 0)
        {
            ASSERT_TRUE (logFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (logFile().replaceWithText (old, false, false, "\n"));
        }

        {
            const auto logger = TrovikApplication::openLogFile();
            ASSERT_NE (logger, nullptr);
            EXPECT_EQ (logger->getLogFile(), logFile());
            logger->logMessage ("depois");
        }

        const auto text = logFile().loadFileAsString();
        const auto kept = c.keptPrefix + old.substring (c.keptFrom);
        ASSERT_TRUE (text.startsWith (kept)) << text.substring (0, 40);

        const auto welcome = juce::StringArray::fromLines (text.substring (kept.length()));
        ASSERT_GE (welcome.size(), 6);
        EXPECT_EQ (welcome[0], "");
        EXPECT_EQ (welcome[1], juce::String::repeatedString ("*", 58));
        EXPECT_EQ (welcome[2], "OSTREVALDA Trovik 1.0.0");
        EXPECT_TRUE (welcome[3].startsWith ("Log started: "));
        EXPECT_EQ (welcome[4], ""); // the welcome block ends with a line break of its own
        EXPECT_EQ (welcome[5], "depois");
    }
}

} // namespace
} // namespace trovik
