/*
 * Makes and stores Ed25519 keys with libsodium and wraps signed payloads as manifest envelopes. A
 * SigningKey is either generated or read back from the text secretKeyFileText wrote; its public
 * half leaves as a trusted-key line or entry. sign() gives the detached signature that
 * makeEnvelope puts beside the base64url payload and the key id. generate and
 * fromSecretKeyFileText call sodium_init before using the library.
 */
#include "support/ManifestSigner.h"

#include <sodium.h>

#include <cstdlib>

namespace trovik::test
{

namespace
{
void initialiseSodium()
{
    // sodium_init gives 0 on first success and 1 when already initialised, so calling it before
    // every use is harmless; only a negative result aborts.
    if (sodium_init() < 0)
        std::abort(); // without a random source no key can be made
}

juce::String toHex (const std::uint8_t* bytes, size_t size)
{
    // A group size of 0 gives the digits with no separators, so 32 bytes become 64 characters and
    // 64 bytes become 128.
    return juce::String::toHexString (bytes, (int) size, 0);
}

bool readHex (const juce::String& hex, std::uint8_t* bytes, size_t size)
{
    // A 64-byte secret key needs exactly 128 hexadecimal digits; a wrong length or any other
    // character is refused before decoding.
    if ((size_t) hex.length() != size * 2 || ! hex.containsOnly ("0123456789abcdefABCDEF"))
        return false;

    return sodium_hex2bin (bytes, size, hex.toRawUTF8(), (size_t) hex.length(), nullptr, nullptr, nullptr) == 0;
}
} // namespace

SigningKey SigningKey::generate (const juce::String& keyId)
{
    initialiseSodium();
    SigningKey key;
    key.keyId = keyId;
    // Fills the 32-byte public key and the 64-byte secret key, whose second half is a copy of the
    // public key.
    crypto_sign_keypair (key.publicKey.data(), key.secretKey.data());
    return key;
}

juce::String SigningKey::secretKeyFileText() const
{
    return "# SECRET Ed25519 key that signs Trovik version manifests. Keep it out of every repository.\n" + keyId + " "
        + toHex (secretKey.data(), secretKey.size()) + "\n";
}

std::optional<SigningKey> SigningKey::fromSecretKeyFileText (const juce::String& text)
{
    initialiseSodium();

    // Only the first line that is neither blank nor a comment is read; whatever it gives, a key or
    // nothing, is the result, and later lines are never looked at.
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto trimmed = line.trim();

        if (trimmed.isEmpty() || trimmed.startsWith ("#"))
            continue;

        juce::StringArray fields;
        fields.addTokens (trimmed, " \t", "");
        fields.removeEmptyStrings();

        SigningKey key;
        key.keyId = fields[0];

        // Exactly two fields, the key id and the secret key, are accepted.
        if (fields.size() != 2 || ! readHex (fields[1], key.secretKey.data(), key.secretKey.size()))
            return std::nullopt;

        // Rebuild the pair from the seed so that a secret key with a foreign public half is refused.
        std::array<std::uint8_t, 32> seed {};
        std::array<std::uint8_t, 64> rebuilt {};
        crypto_sign_ed25519_sk_to_seed (seed.data(), key.secretKey.data());
        crypto_sign_seed_keypair (key.publicKey.data(), rebuilt.data(), seed.data());
        sodium_memzero (seed.data(), seed.size());

        // Comparing all 64 bytes catches a stored public half that does not belong to the seed; on
        // success the returned key carries the public key derived from the seed.
        if (rebuilt != key.secretKey)
            return std::nullopt;

        return key;
    }

    return std::nullopt;
}

juce::String SigningKey::publicKeyLine() const
{
    return keyId + " " + toHex (publicKey.data(), publicKey.size());
}

EmbeddedPublicKeys::TrustedKey SigningKey::trustedKey (const char* staticKeyId) const
{
    return { staticKeyId, publicKey };
}

juce::MemoryBlock SigningKey::sign (const juce::MemoryBlock& message) const
{
    // Zero-filled and sized to crypto_sign_BYTES, 64 bytes, which crypto_sign_detached fills
    // completely.
    juce::MemoryBlock signature (crypto_sign_BYTES, true);
    crypto_sign_detached (static_cast<unsigned char*> (signature.getData()), nullptr,
                          static_cast<const unsigned char*> (message.getData()), message.getSize(), secretKey.data());
    return signature;
}

juce::String base64UrlEncode (const juce::MemoryBlock& bytes)
{
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length counts a terminating null, so the buffer holds a C string: 64 signature
    // bytes give 86 characters plus the null.
    juce::HeapBlock<char> text (sodium_base64_ENCODED_LEN (bytes.getSize(), variant));
    sodium_bin2base64 (text.get(), sodium_base64_ENCODED_LEN (bytes.getSize(), variant),
                       static_cast<const unsigned char*> (bytes.getData()), bytes.getSize(), variant);
    return juce::String (text.get());
}

juce::String makeEnvelope (const juce::MemoryBlock& payload, const SigningKey& key)
{
    auto envelope = std::make_unique<juce::DynamicObject>();
    envelope->setProperty ("payload", base64UrlEncode (payload));
    envelope->setProperty ("signature", base64UrlEncode (key.sign (payload)));
    envelope->setProperty ("keyId", key.keyId);
    // The released object is handed to the var, which takes ownership; true writes the JSON on one
    // line.
    return juce::JSON::toString (juce::var (envelope.release()), true);
}

juce::String makeEnvelope (const juce::String& payloadJson, const SigningKey& key)
{
    // The UTF-8 bytes of the text, without a terminating null, are what gets signed.
    return makeEnvelope (juce::MemoryBlock (payloadJson.toRawUTF8(), payloadJson.getNumBytesAsUTF8()), key);
}

} // namespace trovik::test
