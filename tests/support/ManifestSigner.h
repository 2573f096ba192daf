#pragma once

#include "services/SignedManifest.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace trovik::test
{

/** An Ed25519 key pair that signs version manifests, for tests and the test portal. */
struct SigningKey
{
    juce::String keyId;
    std::array<std::uint8_t, 32> publicKey {};
    std::array<std::uint8_t, 64> secretKey {};

    static SigningKey generate (const juce::String& keyId);

    /** The secret key file's text: a warning comment, then "<key id> <secret key as 128 hexadecimal digits>". Its
        length keeps it from ever passing for a line of a trusted key file. */
    juce::String secretKeyFileText() const;

    /** Reads what secretKeyFileText() wrote; nothing when the text holds no consistent key. */
    static std::optional<SigningKey> fromSecretKeyFileText (const juce::String& text);

    /** "<key id> <public key as 64 hexadecimal digits>", a line for the build's trusted key file. */
    juce::String publicKeyLine() const;

    /** The verifier keeps only the pointer, so `staticKeyId` must outlive it (a literal does). */
    EmbeddedPublicKeys::TrustedKey trustedKey (const char* staticKeyId) const;

    /** The 64-byte detached signature of the bytes. */
    juce::MemoryBlock sign (const juce::MemoryBlock& message) const;
};

/** URL-safe base64 without padding, the manifests' encoding. */
juce::String base64UrlEncode (const juce::MemoryBlock& bytes);

/** The payload's bytes as a signed manifest envelope: payload, signature, and the key's id announced as "keyId". */
juce::String makeEnvelope (const juce::MemoryBlock& payload, const SigningKey& key);
juce::String makeEnvelope (const juce::String& payloadJson, const SigningKey& key);

} // namespace trovik::test
