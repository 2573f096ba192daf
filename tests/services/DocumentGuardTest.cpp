#include <gtest/gtest.h>

#include "services/DocumentGuard.h"

#include <string>

namespace trovik
{
namespace
{
juce::String repeated (const char* piece, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += piece;

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** Raw bytes kept as they are, as the manifest verifier turns a payload into text. (Files and replies go through
    JUCE's own UTF-8 check, which lets overlong forms through and reads anything else it rejects as Windows-1252.) */
juce::String bytes (const char* raw)
{
    return juce::String::fromUTF8 (raw, (int) std::strlen (raw));
}

struct Case
{
    const char* label;
    juce::String text;
    bool passes;
};

constexpr int bound = DocumentGuard::maxDepth;

TEST (DocumentGuard, JsonNestingIsCountedOutsideStrings)
{
    const Case cases[] = {
        { "arrays at the bound", repeated ("[", bound) + repeated ("]", bound), true },
        { "arrays one past the bound", repeated ("[", bound + 1) + repeated ("]", bound + 1), false },
        { "objects and arrays mixed, one past",
          repeated ("{\"a\":[", bound / 2 + 1) + "1" + repeated ("]}", bound / 2 + 1), false },
        { "an unclosed run", repeated ("[", 500000), false },
        { "closed levels are given back", repeated ("[[]]", 1000), true },
        { "brackets inside a string", "[\"" + repeated ("[", 1000) + "\"]", true },
        { "an escaped quote keeps the string open", "[\"\\\"" + repeated ("{", 1000) + "\"]", true },
        { "an escaped backslash ends before the quote", "[\"\\\\\"" + repeated ("[", bound) + "]", false },
        { "single-quoted strings, which JUCE reads too", "['\"'," + repeated ("[", bound) + "]", false },
        { "valid multi-byte text", juce::String::fromUTF8 ("[\"Caf\xc3\xa9 \xf0\x9f\x8e\xb8\"]"), true },
        // JUCE decodes C1 9B as "[", so an overlong form could hide the structure from any byte-wise check.
        { "an overlong bracket", bytes ("[\xc1\x9b]"), false },
        { "a truncated sequence", bytes ("[\"\xe2\x82\"]"), false },
        { "an empty text", "", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DocumentGuard::jsonPasses (c.text), c.passes) << c.label;
}

TEST (DocumentGuard, JsonNumbersThatJucesReaderWouldOverflow)
{
    const Case cases[] = {
        { "the largest int64", "[9223372036854775807, -9223372036854775807]", true },
        { "one more", "[9223372036854775808]", false },
        { "one more, negative", "[-9223372036854775808]", false },
        { "twenty digits before a fraction", "[12345678901234567890.5]", false },
        { "leading zeros are no digits", "[000000000000000000000001]", true },
        { "long fractions and large doubles", "[0.12345678901234567890123, 1e19, 1.5E+308, -2e-300]", true },
        { "an exponent of nine digits", "[1e999999999]", true },
        { "an exponent of ten digits", "[1e1000000000]", false },
        { "a minus before white space and a digit", "[- 5]", true },
        { "a minus before anything else", "[-x99999999999999]", false },
        { "digits inside strings", "[\"123456789012345678901234567890\", 'e99999999999']", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DocumentGuard::jsonPasses (c.text), c.passes) << c.label;
}

TEST (DocumentGuard, XmlNestingFollowsTheReader)
{
    const Case cases[] = {
        { "elements at the bound", repeated ("<a>", bound) + repeated ("</a>", bound), true },
        { "elements one past the bound", repeated ("<a>", bound + 1) + repeated ("</a>", bound + 1), false },
        { "an unclosed run", repeated ("<a>", 200000), false },
        { "empty elements add no level", "<r>" + repeated ("<a/>", 1000) + "</r>", true },
        { "a property list",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key><array><string>v"
          "</string></array></dict></plist>",
          true },
        { "tags inside comments, CDATA and attribute values",
          "<r a=\"" + repeated ("<a>", 100) + "\"><!--" + repeated ("<a>", 100) + "--><![CDATA[" + repeated ("<a>", 100)
              + "]]></r>",
          true },
        // A comment inside a start tag is skipped by the reader: the quote in it opens no attribute value.
        { "a comment inside a start tag", "<r <!--\"-->>" + repeated ("<a>", bound) + "\"", false },
        // An unknown entity's text is its name, and a name that starts with "<" is read as elements.
        { "elements in an entity name", "<r>&" + repeated ("<a>", bound) + ";</r>", false },
        { "a processing instruction followed by text", "<dict><?x?>x</dict>", false },
        { "a processing instruction followed by an element", "<dict><?x?><key/></dict>", true },
        { "a document type declaration", "<!DOCTYPE plist><plist/>", false },
        { "a character reference cut short by the end", "<r>&#x", false },
        { "an overlong angle bracket",
          bytes ("<r>\xc0\xbc"
                 "a></r>"),
          false },
        { "no root element", "just text", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DocumentGuard::xmlPasses (c.text), c.passes) << c.label;
}

TEST (DocumentGuard, Utf8MustBeStrict)
{
    const std::pair<const char*, bool> cases[] = {
        { "plain", true },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", true },
        { "\xc0\x80", false }, // overlong zero
        { "\xc1\xbf", false }, // overlong ASCII
        { "\xe0\x80\xaf", false }, // overlong three-byte
        { "\xf0\x80\x80\xaf", false }, // overlong four-byte
        { "\xed\xa0\x80", false }, // surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "\xc3", false }, // cut short
        { "\x80", false }, // stray continuation byte
        { "\xff", false },
    };

    for (const auto& [text, valid] : cases)
        EXPECT_EQ (DocumentGuard::isValidUtf8 (text, std::strlen (text)), valid)
            << juce::String::toHexString (text, (int) std::strlen (text));
}

} // namespace
} // namespace trovik
