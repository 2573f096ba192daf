#include "services/DocumentGuard.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>

namespace trovik
{
namespace
{
using Byte = unsigned char;

/** The length of the valid UTF-8 sequence at p (which is not at the end), its character in c; 0 when it is not valid.
    The end is either the pointer given or the text's terminating zero byte (which is never a continuation byte).
*/
int decode (const Byte* p, const Byte* end, juce::juce_wchar& c) noexcept
{
    const auto lead = p[0];

    if (lead < 0x80)
    {
        c = lead;
        return 1;
    }

    int length = 0;
    juce::juce_wchar smallest = 0;

    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
        c = lead & 0x1f;
        smallest = 0x80;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        c = lead & 0x0f;
        smallest = 0x800;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        c = lead & 0x07;
        smallest = 0x10000;
    }
    else
    {
        return 0;
    }

    for (int i = 1; i < length; ++i)
    {
        if ((end != nullptr && p + i >= end) || (p[i] & 0xc0) != 0x80)
            return 0;

        c = (c << 6) | (p[i] & 0x3f);
    }

    if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;

    return length;
}

/** A position in the text that moves one valid UTF-8 character at a time; meeting an invalid one marks it and jumps
    to the end, so every loop over the text stops there.
*/
struct Cursor
{
    const Byte* pos;
    const Byte* end; // null: the text ends at its zero byte
    bool invalid = false;

    bool atEnd() const noexcept { return (end != nullptr && pos >= end) || *pos == 0; }

    /** The byte at the offset, or 0 at and beyond the end. */
    Byte byteAt (int offset) const noexcept
    {
        for (int i = 0; i <= offset; ++i)
            if ((end != nullptr && pos + i >= end) || pos[i] == 0)
                return 0;

        return pos[offset];
    }

    juce::juce_wchar current() noexcept
    {
        if (atEnd())
            return 0;

        juce::juce_wchar c = 0;

        if (decode (pos, end, c) == 0)
            fail();

        return c;
    }

    void advance() noexcept
    {
        if (atEnd())
            return;

        juce::juce_wchar c = 0;
        const auto length = decode (pos, end, c);

        if (length == 0)
            fail();
        else
            pos += length;
    }

    void advanceChars (int count) noexcept
    {
        while (--count >= 0)
            advance();
    }

    bool startsWith (const char* ascii, bool ignoreCase = false) const noexcept
    {
        for (int i = 0; ascii[i] != 0; ++i)
        {
            const auto b = byteAt (i);

            if (b != (Byte) ascii[i] && ! (ignoreCase && b < 0x80 && std::tolower (b) == ascii[i]))
                return false;
        }

        return true;
    }

    /** Moves past the next occurrence of the terminator; false, at the end, when there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        while (! atEnd())
        {
            if (startsWith (terminator))
            {
                advanceChars ((int) std::strlen (terminator));
                return true;
            }

            advance();
        }

        return false;
    }

    void fail() noexcept
    {
        invalid = true;
        pos = end != nullptr ? end : pos + std::strlen (reinterpret_cast<const char*> (pos));
    }
};

bool isXmlIdentifierChar (juce::juce_wchar c) noexcept
{
    // The same classes as JUCE's reader: ASCII letters, digits and "_-:." below 160, letters and digits above.
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == ':' || c == '.';

    return juce::CharacterFunctions::isLetterOrDigit (c);
}

bool isHexDigit (Byte b) noexcept
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

/** Follows the text the way juce::XmlDocument reads it, step by step, keeping count of the open elements instead of
    recursing. The reader goes on after most errors (it only drops its result at the end), so this does too: where it
    moves, this moves, and a level it opens is counted here. It fails when the reader would go deeper than the bound,
    loop without end, or read past the end of its text.
*/
class XmlWalk
{
public:
    XmlWalk (const Byte* start, const Byte* end)
        : in { start, end }
    {
    }

    bool document() noexcept
    {
        skipNextWhiteSpace(); // the reader's header step: the declaration is skipped as a processing instruction

        if (in.startsWith ("<!DOCTYPE"))
            return false;

        return elements (0, false);
    }

private:
    enum class Element
    {
        none, // no tag name: the reader gives up on the enclosing element
        childless,
        withChildren
    };

    Cursor in;
    bool outOfData = false;
    bool failed = false;

    bool fail() noexcept
    {
        failed = true;
        return false;
    }

    void skipNextWhiteSpace() noexcept
    {
        for (;;)
        {
            while (! in.atEnd() && juce::CharacterFunctions::isWhitespace (in.current()))
                in.advance();

            if (in.atEnd())
            {
                outOfData = true;
                return;
            }

            if (in.startsWith ("<!--") || in.startsWith ("<?"))
            {
                const auto comment = in.byteAt (1) == '!';
                in.advanceChars (comment ? 4 : 2);

                if (! in.skipPast (comment ? "-->" : "?>"))
                {
                    outOfData = true;
                    return;
                }

                continue;
            }

            return;
        }
    }

    void skipToken() noexcept
    {
        while (! in.atEnd() && isXmlIdentifierChar (in.current()))
            in.advance();
    }

    /** A sequence of elements at the given depth: the root alone, or every element in an entity's text. */
    bool elements (int depth, bool many) noexcept
    {
        do
        {
            skipNextWhiteSpace();

            if (outOfData || in.byteAt (0) != '<')
                break;

            const auto opened = element();

            if (failed || opened == Element::none)
                break;

            if (opened == Element::withChildren && ! children (depth + 1))
                return false;
        } while (many);

        return ! failed && ! in.invalid;
    }

    /** At "<": the tag name and the attributes, up to the end of the start tag. */
    Element element() noexcept
    {
        in.advance();
        auto tokenStart = in.pos;
        skipToken();

        if (in.pos == tokenStart)
        {
            skipNextWhiteSpace();
            tokenStart = in.pos;
            skipToken();

            if (in.pos == tokenStart)
                return Element::none;
        }

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = in.byteAt (0);

            if (c == '/' && in.byteAt (1) == '>')
            {
                in.advanceChars (2);
                return Element::childless;
            }

            if (c == '>')
            {
                in.advance();
                return Element::withChildren;
            }

            if (in.atEnd() || ! isXmlIdentifierChar (in.current()))
                return Element::childless;

            skipToken();
            skipNextWhiteSpace();

            if (in.atEnd())
                return Element::childless;

            const auto isEquals = in.byteAt (0) == '=';
            in.advance();

            if (! isEquals)
                return Element::childless;

            skipNextWhiteSpace();
            const auto quote = in.byteAt (0);

            if (quote != '"' && quote != '\'')
                return Element::childless;

            quotedString (quote);

            if (failed)
                return Element::childless;
        }
    }

    void quotedString (Byte quote) noexcept
    {
        in.advance();

        for (;;)
        {
            if (in.atEnd())
            {
                outOfData = true;
                return;
            }

            const auto c = in.byteAt (0);

            if (c == quote)
            {
                in.advance();
                return;
            }

            if (c == '&')
            {
                entity();

                if (failed || outOfData)
                    return;

                continue;
            }

            in.advance();
        }
    }

    struct Range
    {
        const Byte* start = nullptr;
        const Byte* end = nullptr;
    };

    /** At "&": moves as the reader's entity step moves. Returns the name of an entity the reader does not know, which
        it then uses as the entity's text.
    */
    Range entity() noexcept
    {
        in.advance();

        for (const auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (in.startsWith (known, true))
            {
                in.advanceChars ((int) std::strlen (known));
                return {};
            }
        }

        if (in.byteAt (0) == '#')
        {
            in.advance();

            if (in.byteAt (0) == 'x' || in.byteAt (0) == 'X')
            {
                in.advance();

                for (int digits = 0; in.byteAt (0) != ';'; in.advance())
                    if (! isHexDigit (in.byteAt (0)) || ++digits > 8)
                        break;

                // The reader steps over whatever ended the digits, even the end of its text.
                if (in.atEnd())
                    fail();

                in.advance();
            }
            else if (in.byteAt (0) >= '0' && in.byteAt (0) <= '9')
            {
                for (int digits = 0;; in.advance())
                {
                    if (in.atEnd())
                        return {};

                    if (in.byteAt (0) == ';' || ++digits > 12)
                        break;
                }

                in.advance();
            }

            return {};
        }

        const auto nameStart = in.pos;

        if (! in.skipPast (";"))
        {
            in.pos = nameStart;
            outOfData = true;
            return {};
        }

        return { nameStart, in.pos - 1 };
    }

    /** The content of open elements, starting with one at the given depth; returns when that one has ended. */
    bool children (const int startDepth) noexcept
    {
        if (startDepth > DocumentGuard::maxDepth)
            return fail();

        for (int depth = startDepth;;)
        {
            const auto beforeWhiteSpace = in.pos;
            skipNextWhiteSpace();

            if (failed || in.invalid)
                return false;

            if (outOfData)
                return true; // every open element ends here

            if (in.byteAt (0) == '<')
            {
                if (in.byteAt (1) == '/')
                {
                    // Without a ">" the reader does not move, and so ends every open element at this same place.
                    if (! in.skipPast (">") || --depth < startDepth)
                        return true;

                    continue;
                }

                if (in.startsWith ("<![CDATA["))
                {
                    in.advanceChars (9);

                    if (! in.skipPast ("]]>"))
                        return true;

                    continue;
                }

                const auto opened = element();

                if (failed)
                    return false;

                if (opened == Element::none && --depth < startDepth)
                    return true;

                if (opened == Element::withChildren && ++depth > DocumentGuard::maxDepth)
                    return fail();

                continue;
            }

            // Text: the reader steps back over the white space it skipped and reads from there.
            in.pos = beforeWhiteSpace;

            if (! text (depth))
                return ! failed;

            // Nothing read: a processing instruction stands in front of the text, which the reader skips and steps
            // back over again and again, for ever.
            if (in.pos == beforeWhiteSpace)
                return fail();
        }
    }

    /** False when the reader runs out of text here (or the walk failed). */
    bool text (int depth) noexcept
    {
        for (;;)
        {
            if (in.atEnd())
            {
                outOfData = true;
                return false;
            }

            const auto c = in.byteAt (0);

            if (c == '<')
            {
                if (! in.startsWith ("<!--"))
                    return true;

                in.advanceChars (4);

                if (! in.skipPast ("-->"))
                {
                    outOfData = true;
                    return false;
                }

                continue;
            }

            if (c == '&')
            {
                const auto name = entity();

                if (failed)
                    return false;

                // An unknown entity's text is its name; one that starts with "<" is read as elements.
                if (name.start != nullptr && name.end - name.start >= 2 && *name.start == '<')
                {
                    XmlWalk inner (name.start, name.end);

                    if (! inner.elements (depth, true))
                        return fail();
                }

                if (outOfData)
                    return false;

                continue;
            }

            while (! in.atEnd() && in.byteAt (0) != '<' && in.byteAt (0) != '&')
                in.advance();
        }
    }
};
} // namespace

bool DocumentGuard::isValidUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const Byte*> (text);
    const auto* end = p + numBytes;

    while (p < end)
    {
        juce::juce_wchar c = 0;
        const auto length = decode (p, end, c);

        if (length == 0 || c == 0)
            return false;

        p += length;
    }

    return true;
}

namespace
{
// Sixteen bytes compared at once, through the compiler's vector extension (SSE2 on x86-64, NEON on arm64).
using Bytes16 = Byte __attribute__ ((vector_size (16)));

/** Whether any of the sixteen bytes can end a run of plain string content: a quote of either kind, a backslash, the
    terminating zero or the start of a multi-byte sequence.
*/
inline bool mayEndStringRun (const Byte* p) noexcept
{
    Bytes16 v;
    std::memcpy (&v, p, sizeof (v));
    const auto special = (v == '"') | (v == '\'') | (v == '\\') | (v == 0) | (v > 0x7f);
    std::uint64_t halves[2];
    std::memcpy (halves, &special, sizeof (halves));
    return (halves[0] | halves[1]) != 0;
}
} // namespace

namespace
{
/** Follows the numbers outside strings. JUCE's reader gathers a number's integer digits in an int64 and its exponent
    in an int, neither checked for overflow, and takes the character after a minus sign as a digit, whatever it is:
    a number it cannot read without undefined behaviour is refused here.
*/
class NumberWatch
{
public:
    /** False when the character, with the text that follows it, makes such a number. */
    bool accepts (Byte b, const Byte* next) noexcept
    {
        if (b >= '0' && b <= '9')
            return acceptsDigit ((std::uint64_t) (b - '0'));

        if (b == '.' && part == Part::integer)
            part = Part::fraction;
        else if ((b == 'e' || b == 'E') && (part == Part::integer || part == Part::fraction))
            part = Part::exponentStart;
        else if ((b == '+' || b == '-') && part == Part::exponentStart)
            part = Part::exponentSign;
        else if (b == '-')
            return minusIsFollowedByADigit (next);
        else
            part = Part::none;

        return true;
    }

    void leave() noexcept { part = Part::none; }

private:
    enum class Part
    {
        none,
        integer,
        fraction,
        exponentStart,
        exponentSign,
        exponent
    };

    static constexpr std::uint64_t largestInteger = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
    // Far beyond any exponent a double has, and far enough below the int's limit for the reader's own adjustments.
    static constexpr std::uint64_t largestExponent = 999999999;

    Part part = Part::none;
    std::uint64_t value = 0;

    bool acceptsDigit (std::uint64_t digit) noexcept
    {
        if (part == Part::none)
            part = Part::integer, value = 0;
        else if (part == Part::exponentStart || part == Part::exponentSign)
            part = Part::exponent, value = 0;

        if (part == Part::fraction)
            return true;

        const auto largest = part == Part::integer ? largestInteger : largestExponent;

        if (value > (largest - digit) / 10)
            return false;

        value = value * 10 + digit;
        return true;
    }

    bool minusIsFollowedByADigit (const Byte* next) noexcept
    {
        part = Part::none;

        while (*next == ' ' || (*next >= '\t' && *next <= '\r'))
            ++next;

        return *next >= '0' && *next <= '9';
    }
};
} // namespace

bool DocumentGuard::jsonPasses (const juce::String& text) noexcept
{
    const auto* p = reinterpret_cast<const Byte*> (text.toRawUTF8());
    // JUCE counts a String's bytes by walking its characters, far slower than this whole check.
    const auto* const end = p + std::strlen (text.toRawUTF8());
    int depth = 0;
    Byte quote = 0;
    bool escaped = false;
    NumberWatch numbers;

    for (;;)
    {
        // Most of a manifest is string content (the payload is one long base64 string): it is skipped sixteen bytes
        // at a time.
        while (quote != 0 && ! escaped)
        {
            while (end - p >= 16 && ! mayEndStringRun (p))
                p += 16;

            // Accented letters are frequent in the release notes: two-byte sequences are taken here, in the run.
            if (p[0] >= 0xc2 && p[0] <= 0xdf && (p[1] & 0xc0) == 0x80)
                p += 2;
            else if (p[0] < 0x80 && p[0] != 0 && p[0] != '"' && p[0] != '\'' && p[0] != '\\')
                ++p;
            else
                break;
        }

        const auto b = *p;

        if (b == 0)
            return true;

        if (b >= 0x80)
        {
            juce::juce_wchar c = 0;
            const auto length = decode (p, nullptr, c);

            if (length == 0)
                return false;

            p += length;
            escaped = false;
            numbers.leave();
            continue;
        }

        ++p;

        if (quote == 0 && ! numbers.accepts (b, p))
            return false;

        if (escaped)
            escaped = false;
        else if (quote != 0 && b == '\\')
            escaped = true;
        else if (quote != 0)
            quote = b == quote ? 0 : quote;
        else if (b == '"' || b == '\'') // JUCE's reader takes single-quoted strings too
            quote = b;
        else if (b == '[' || b == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((b == ']' || b == '}') && depth > 0)
            --depth;
    }
}

bool DocumentGuard::xmlPasses (const juce::String& text) noexcept
{
    return XmlWalk (reinterpret_cast<const Byte*> (text.toRawUTF8()), nullptr).document();
}

} // namespace trovik
