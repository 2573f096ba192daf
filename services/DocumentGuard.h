#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** Checks outside text before it reaches JUCE's JSON or XML reader, which cannot be trusted with everything:

    - both readers recurse once per level of nesting with no limit, so a few thousand levels overflow a worker thread's
      stack (macOS gives secondary threads 512 KiB);
    - both decode malformed UTF-8 leniently (an overlong sequence can stand for a bracket or a quote, and a truncated
   one makes them skip the bytes after it), so text that is not valid UTF-8 could hide its structure from any check;
    - the XML reader never ends on a processing instruction followed by text inside an element, and it reads past the
      end of the text on a hexadecimal character reference cut short by the end.

    A document passes only when it is valid UTF-8, nested no deeper than maxDepth and free of those two XML traps; the
    XML check also refuses a document type declaration, whose entities the reader expands without limit. Each check is
    one pass over the text's bytes and allocates nothing.
*/
struct DocumentGuard
{
    /** Far above anything the system's own documents need (a handful of levels). */
    static constexpr int maxDepth = 64;

    /** Nesting counts arrays and objects outside strings. */
    static bool jsonPasses (const juce::String& text) noexcept;

    /** Nesting counts elements, followed the way JUCE's reader follows them. */
    static bool xmlPasses (const juce::String& text) noexcept;

    /** Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. */
    static bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
};

} // namespace trovik
