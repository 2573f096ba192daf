#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace trovik
{

/** The maker's Ed25519 public keys that the application trusts. The table is generated at build time from a key file
    (resources/trusted-keys.txt unless the build names another), so builds for testing can trust keys whose secret
    halves they hold without any change to the code.
*/
struct EmbeddedPublicKeys
{
    struct TrustedKey
    {
        const char* keyId; // static lifetime
        std::array<std::uint8_t, 32> publicKey;
    };

    /** Production key first, then the online key: the order in which signatures are tried. */
    static const TrustedKey trustedKeys[2];

    static std::vector<TrustedKey> defaultTrustedKeys();
};

struct InstallerInfo
{
    juce::String url;
    juce::String sha256; // trimmed, lower-case hexadecimal
    juce::String silentArgs;
    juce::String minOS;
    juce::int64 size = 0;
};

struct ManifestProduct
{
    juce::String id;
    juce::String name;
    juce::String version;
    juce::String publishedAt;
    juce::String notes;
    InstallerInfo mac;
    InstallerInfo windows;
};

struct Manifest
{
    int schema = 0;
    juce::String catalog;
    juce::String generatedAt;
    juce::String keyId; // as the payload names it; informative only
    std::vector<ManifestProduct> products;

    /** The first product with exactly this id, or nullptr. */
    const ManifestProduct* find (const juce::String& productId) const;
};

/** Accepts a version manifest only when one of the trusted keys signed it, and only as a whole. */
class ManifestVerifier
{
public:
    struct Result
    {
        bool ok = false;
        juce::String error;
        juce::String keyId; // the trusted key that verified, even when the payload is then rejected
        Manifest manifest; // filled only when ok
    };

    explicit ManifestVerifier (std::vector<EmbeddedPublicKeys::TrustedKey> trustedKeys);

    Result parseAndVerify (const juce::String& manifestText) const;

    /** Leaves `manifest` untouched and sets `error` when the payload is rejected. */
    static bool parsePayload (const juce::String& payloadText, Manifest& manifest, juce::String& error);

    /** URL-safe base64 without padding; the whole trimmed text must decode. */
    static bool base64UrlDecode (const juce::String& text, juce::MemoryBlock& decoded);

    /** Above this many bytes of UTF-8 a manifest is refused unread. */
    static constexpr size_t maxManifestBytes = 524288;

private:
    std::vector<EmbeddedPublicKeys::TrustedKey> keys;
};

} // namespace trovik
