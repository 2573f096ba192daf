/*
 * Checks JsonInput's two jobs: parsing JSON text into a juce::var, and turning a var into an int
 * or int64 that is empty when the value does not fit. The parse tests cover escaped surrogate
 * pairs, a round trip through JUCE's own writer, and inputs that must be refused with the output
 * reset to void.
 */
#include <gtest/gtest.h>

#include "services/JsonInput.h"

#include <limits>

namespace trovik
{
namespace
{
// Parses the text and returns its "name" field as a string; a failed parse is reported as a test
// failure tagged with the input.
juce::String parsedName (const char* json)
{
    juce::var parsed;
    EXPECT_TRUE (JsonInput::parse (json, parsed)) << json;
    return parsed["name"].toString();
}

TEST (JsonInput, JoinsEscapedSurrogatePairs)
{
    const auto guitar = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8");

    EXPECT_EQ (parsedName (R"({"name": "Ana \ud83c\udfb8 Souza"})"), "Ana " + guitar + " Souza");
    // Both upper- and lower-case hex digits are accepted in the escapes, and two pairs in a row
    // give two characters.
    EXPECT_EQ (parsedName (R"({"name": "\uD83C\uDFB8\ud83c\udfb8"})"), guitar + guitar);
    // An escaped backslash is not the start of an escape.
    EXPECT_EQ (parsedName (R"({"name": "\\ud83c\\udfb8"})"), R"(\ud83c\udfb8)");
    // What JUCE writes reads back as it was.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("name", "x" + guitar);
    const auto written = juce::JSON::toString (juce::var (object.release()), true);
    // Confirms that the writer emits the character as an escaped pair, so reading it back goes
    // through the joining path.
    EXPECT_TRUE (written.contains ("\\ud83c\\udfb8")) << written;
    EXPECT_EQ (parsedName (written.toRawUTF8()), "x" + guitar);
}

TEST (JsonInput, RefusesWhatTheGuardRefusesAndWhatIsNotJson)
{
    // Starts non-void so the checks below prove that a failed parse clears the output.
    juce::var parsed { 1 };
    // A hundred open brackets are refused, while the two-deep array below still parses.
    EXPECT_FALSE (JsonInput::parse (juce::String::repeatedString ("[", 100), parsed));
    EXPECT_TRUE (parsed.isVoid());
    EXPECT_FALSE (JsonInput::parse ("{\"a\": ", parsed));
    EXPECT_TRUE (parsed.isVoid());
    EXPECT_TRUE (JsonInput::parse ("[[1]]", parsed));
    EXPECT_EQ ((int) parsed[0][0], 1);
}

TEST (JsonInput, NumbersOutOfRangeGiveNothing)
{
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
    constexpr auto none = std::nullopt;

    struct Case
    {
        const char* label;
        juce::var value;
        std::optional<int> asInt;
        std::optional<juce::int64> asInt64;
    };

    // Each case gives the expected toInt and toInt64 results, and none means out of range.
    // Fractions are cut toward zero, so -2147483648.9 gives int's minimum, written -2147483647 - 1
    // because 2147483648 is no int literal. As a double, 2 to the 63rd is just past int64 while
    // minus 2 to the 63rd is exactly int64's minimum. Text skips leading space and stops at the
    // first non-digit, so " -12abc" gives -12. True reads as 1 and a void var as 0.
    const Case cases[] = {
        { "an int", 42, 42, 42 },
        { "a fraction is dropped", 1048576.9, 1048576, 1048576 },
        { "a negative fraction towards zero", -2147483648.9, -2147483647 - 1, -2147483648LL },
        { "just above int", 2147483648.0, none, 2147483648LL },
        { "an int64 beyond int", juce::var ((juce::int64) 4294967297LL), none, 4294967297LL },
        { "1e19", 1e19, none, none },
        { "-1e19", -1e19, none, none },
        { "2 to the 63rd", 9223372036854775808.0, none, none },
        { "minus 2 to the 63rd", -9223372036854775808.0, none, int64Min },
        { "infinity", std::numeric_limits<double>::infinity(), none, none },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), none, none },
        { "the int64 extremes", juce::var (int64Max), none, int64Max },
        { "a text is read to its first non-digit", " -12abc", -12, -12 },
        { "a text beyond int", "4294967297", none, 4294967297LL },
        { "a text beyond int64", "99999999999999999999", none, none },
        { "true", true, 1, 1 },
        { "absent", juce::var(), 0, 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (JsonInput::toInt (c.value), c.asInt) << c.label;
        EXPECT_EQ (JsonInput::toInt64 (c.value), c.asInt64) << c.label;
    }
}
} // namespace
} // namespace trovik
