#include <gtest/gtest.h>

#include "services/TextCase.h"
#include "support/Text.h"

namespace trovik
{
namespace
{
using test::utf8;

// The tests run in the C locale, as the application does, where JUCE's own casing leaves these letters alone.
TEST (TextCase, MapsEveryCasedLetterOfLatin1AndLatinExtendedA)
{
    struct Case
    {
        const char* upper;
        const char* lower;
    };

    const Case cases[] = {
        { "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ", "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ" },
        { "ĀĂĄĆĈĊČĎĐĒĔĖĘĚĜĞĠĢĤĦĨĪĬĮĲĴĶĹĻĽĿŁŃŅŇŊŌŎŐŒŔŖŘŚŜŞŠŢŤŦŨŪŬŮŰŲŴŶŸŹŻŽ",
          "āăąćĉċčďđēĕėęěĝğġģĥħĩīĭįĳĵķĺļľŀłńņňŋōŏőœŕŗřśŝşšţťŧũūŭůűųŵŷÿźżž" },
        { "JOÃO@EXAMPLE.COM.BR", "joão@example.com.br" },
        { "ÉBANO ÓRBITA 2 · MÚSICA", "ébano órbita 2 · música" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        const auto upper = utf8 (c.upper), lower = utf8 (c.lower);
        EXPECT_EQ (TextCase::toLower (upper), lower) << c.upper;
        EXPECT_EQ (TextCase::toUpper (lower), upper) << c.lower;
        EXPECT_EQ (TextCase::toLower (lower), lower) << c.lower;
        EXPECT_EQ (TextCase::toUpper (upper), upper) << c.upper;
        EXPECT_TRUE (TextCase::equalIgnoringCase (upper, lower)) << c.upper;
    }
}

TEST (TextCase, LettersWithoutAPairedCaseFollowTheirOwnRule)
{
    struct Case
    {
        const char* character;
        const char* upper;
        const char* lower;
    };

    const Case cases[] = {
        { "ß", "ß", "ß" }, // the capital would be two letters
        { "ÿ", "Ÿ", "ÿ" }, { "Ÿ", "Ÿ", "ÿ" }, // a pair from two blocks
        { "ı", "I", "ı" }, { "İ", "İ", "i" }, // the Turkish i's
        { "i", "I", "i" }, { "I", "I", "i" }, // and the ASCII ones, whatever a locale would say
        { "ĸ", "ĸ", "ĸ" }, { "ŉ", "ŉ", "ŉ" },
        { "ſ", "S", "ſ" }, { "µ", "Μ", "µ" }, // the micro sign's capital is the Greek capital mu
        { "×", "×", "×" }, { "÷", "÷", "÷" },
        { "ª", "ª", "ª" }, { "·", "·", "·" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (TextCase::toUpper (utf8 (c.character)), utf8 (c.upper)) << c.character;
        EXPECT_EQ (TextCase::toLower (utf8 (c.character)), utf8 (c.lower)) << c.character;
    }
}

TEST (TextCase, ComparesIgnoringCaseOnly)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    };

    const Case cases[] = {
        { "JOÃO@Example.com", "joão@example.com", true },
        { "Łódź", "ŁÓDŹ", true },
        { "ſ", "S", true }, // the long s folds to s
        { "Straße", "STRASSE", false }, // one letter never equals two
        { "joão@example.com", "joao@example.com", false }, // accents are kept, not dropped
        { "ı", "I", false },
        { "İ", "i", false },
        { "ı", "i", false }, // no Turkish rules
        { "ana@example.com", "ana@example.co", false },
        { "", "a", false },
        { "", "", true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (TextCase::equalIgnoringCase (utf8 (c.a), utf8 (c.b)), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ (TextCase::equalIgnoringCase (utf8 (c.b), utf8 (c.a)), c.equal) << c.b << " / " << c.a;
    }
}

} // namespace
} // namespace trovik
