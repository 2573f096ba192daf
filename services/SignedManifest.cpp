/*
 * Verifies a signed version manifest and reads the products it describes. parseAndVerify bounds
 * the size and parses the JSON envelope. It then decodes the payload and its detached signature
 * from URL-safe base64 and tries each trusted Ed25519 key through libsodium. Only a verified
 * payload is handed to parsePayload, which checks the schema and reads each product with its mac
 * and windows installer details. Products are gathered in a local vector and the manifest is
 * filled only once all of them have been read, so a rejected payload leaves the manifest
 * untouched.
 */
#include "services/SignedManifest.h"

#include "services/JsonInput.h"
#include "services/JsonObject.h"
#include "services/Version.h"

#include <sodium.h>

#include <algorithm>
#include <limits>

namespace trovik
{

// The generated include supplies the initialisers of the two entries, in the order in which
// signatures are tried.
const EmbeddedPublicKeys::TrustedKey EmbeddedPublicKeys::trustedKeys[2] = {
// Generated at configure time from the trusted key file.
#include "TrustedKeys.inc"
};

std::vector<EmbeddedPublicKeys::TrustedKey> EmbeddedPublicKeys::defaultTrustedKeys()
{
    // The table is copied into a vector because ManifestVerifier takes its keys by value; tests
    // can hand it other keys instead.
    return { std::begin (trustedKeys), std::end (trustedKeys) };
}

const ManifestProduct* Manifest::find (const juce::String& productId) const
{
    // A linear scan with an exact, case-sensitive comparison. The pointer stays valid only while
    // products is left unchanged.
    for (const auto& product : products)
        if (product.id == productId)
            return &product;

    return nullptr;
}

namespace
{
juce::String invalidJson()
{
    return juce::String::fromUTF8 ("O manifesto de versões não é um JSON válido.");
}

juce::String textMember (const juce::var& object, const char* name)
{
    const auto& value = object[name];
    // Numbers, booleans and absent members all read as empty text. This differs from the catalog
    // reader, which turns a number into its digits.
    return value.isString() ? value.toString() : juce::String();
}

/** A size beyond the int64 range reads as the largest int64: no download can match it, so the size check stays on
    and fails, where 0 or a negative size would switch it off.
*/
juce::int64 sizeMember (const juce::var& object, const char* name)
{
    const auto& value = object[name];

    // Only JSON numbers count. A size written as a string, or an absent one, gives 0. A huge value
    // such as 1e30 fails toInt64 and becomes the largest int64.
    if (value.isInt() || value.isInt64() || value.isDouble())
        return JsonInput::toInt64 (value).value_or (std::numeric_limits<juce::int64>::max());

    return 0;
}

InstallerInfo readInstaller (const juce::var& value)
{
    InstallerInfo installer;

    // An installer that is absent or not an object keeps every default: empty texts and size 0.
    if (! isJsonObject (value))
        return installer;

    installer.url = textMember (value, "url");
    // Trimmed and lower-cased, so " ABC1 " reads as "abc1".
    installer.sha256 = textMember (value, "sha256").trim().toLowerCase();
    installer.silentArgs = textMember (value, "silentArgs");
    installer.minOS = textMember (value, "minOS");
    installer.size = sizeMember (value, "size");
    return installer;
}

bool readProduct (const juce::var& object, ManifestProduct& product, juce::String& error)
{
    product.id = textMember (object, "id");
    product.name = textMember (object, "name");
    product.version = textMember (object, "version");
    product.publishedAt = textMember (object, "publishedAt");
    product.notes = textMember (object, "notes");

    // A single product without an id, or with a version that Version::parse rejects, rejects the
    // whole manifest through parsePayload.
    if (product.id.isEmpty() || ! Version::parse (product.version).valid)
    {
        error = juce::String::fromUTF8 ("Produto sem id ou com versão inválida no manifesto: ") + product.id + " "
            + product.version;
        return false;
    }

    const auto& installers = object["installers"];

    // Without an installers object both platforms stay empty, but the product is still accepted.
    if (isJsonObject (installers))
    {
        product.mac = readInstaller (installers["mac"]);
        product.windows = readInstaller (installers["windows"]);
    }

    return true;
}

bool isSignedBy (const EmbeddedPublicKeys::TrustedKey& key, const juce::MemoryBlock& payload,
                 const juce::MemoryBlock& signature)
{
    // libsodium returns 0 only for a valid signature. The caller has already checked that the
    // signature is exactly crypto_sign_BYTES long, which is the length this call reads.
    return crypto_sign_verify_detached (static_cast<const unsigned char*> (signature.getData()),
                                        static_cast<const unsigned char*> (payload.getData()), payload.getSize(),
                                        key.publicKey.data())
        == 0;
}
} // namespace

ManifestVerifier::ManifestVerifier (std::vector<EmbeddedPublicKeys::TrustedKey> trustedKeys)
    : keys (std::move (trustedKeys))
{
    // Verifying needs no randomness, so a random source that failed to start (the likely failure) does not matter.
    [[maybe_unused]] const int initialised = sodium_init();
}

ManifestVerifier::Result ManifestVerifier::parseAndVerify (const juce::String& manifestText) const
{
    Result result;

    // The size is checked in UTF-8 bytes before parsing, so an oversized text is never parsed.
    if (manifestText.getNumBytesAsUTF8() > maxManifestBytes)
    {
        result.error = juce::String::fromUTF8 ("O manifesto de versões é grande demais.");
        return result;
    }

    juce::var envelope;

    if (! JsonInput::parse (manifestText, envelope) || ! isJsonObject (envelope))
    {
        result.error = invalidJson();
        return result;
    }

    // The announced id is used only to word the failure message.
    const auto announcedKeyId = textMember (envelope, "keyId");
    juce::MemoryBlock payload, signature;

    // The checks short-circuit in order: payload decode, signature decode, signature length,
    // non-empty payload. Every one of them fails with the same message.
    if (! base64UrlDecode (textMember (envelope, "payload"), payload)
        || ! base64UrlDecode (textMember (envelope, "signature"), signature) || signature.getSize() != crypto_sign_BYTES
        || payload.isEmpty())
    {
        result.error = juce::String::fromUTF8 ("O manifesto de versões está malformado (payload ou assinatura).");
        return result;
    }

    // The announced identifier comes from the unauthenticated envelope, so it chooses nothing: every key is tried.
    const auto verifyingKey =
        std::find_if (keys.begin(), keys.end(),
                      [&] (const EmbeddedPublicKeys::TrustedKey& key) { return isSignedBy (key, payload, signature); });

    if (verifyingKey == keys.end())
    {
        result.error =
            juce::String::fromUTF8 ("A assinatura do manifesto de versões não confere com nenhuma chave da OSTREVALDA")
            + (announcedKeyId.isNotEmpty() ? " (chave anunciada: " + announcedKeyId + ")." : juce::String ("."));
        return result;
    }

    // This is the id of the key that verified, not the payload's own keyId, and it is kept even
    // when parsePayload then rejects the payload.
    result.keyId = verifyingKey->keyId;
    result.ok = parsePayload (
        juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), static_cast<int> (payload.getSize())),
        result.manifest, result.error);
    return result;
}

bool ManifestVerifier::parsePayload (const juce::String& payloadText, Manifest& manifest, juce::String& error)
{
    juce::var root;

    if (! JsonInput::parse (payloadText, root) || ! isJsonObject (root))
    {
        error = invalidJson();
        return false;
    }

    // A number beyond an int's range reads as 0, like an absent one, and so is refused.
    const int schema = JsonInput::toInt (root["schema"]).value_or (0);

    // Only schema 1 is understood.
    if (schema != 1)
    {
        error = "O manifesto usa um formato (schema " + juce::String (schema)
            + juce::String::fromUTF8 (") que esta versão do Trovik não entende. Atualize o Trovik.");
        return false;
    }

    const auto* productValues = root["products"].getArray();

    // The products member must be an array. An empty array is accepted and yields a manifest with
    // no products.
    if (productValues == nullptr)
    {
        error = juce::String::fromUTF8 ("O manifesto não traz a lista de produtos.");
        return false;
    }

    std::vector<ManifestProduct> products;

    for (const auto& value : *productValues)
    {
        // Non-object elements are skipped silently, whereas an object that fails readProduct
        // rejects the whole manifest.
        if (! isJsonObject (value))
            continue;

        ManifestProduct product;

        if (! readProduct (value, product, error))
            return false;

        products.push_back (std::move (product));
    }

    // The manifest is written only here, after every product has been read.
    manifest.schema = schema;
    manifest.catalog = textMember (root, "catalog");
    manifest.generatedAt = textMember (root, "generatedAt");
    manifest.keyId = textMember (root, "keyId");
    manifest.products = std::move (products);
    return true;
}

bool ManifestVerifier::base64UrlDecode (const juce::String& text, juce::MemoryBlock& decoded)
{
    const auto trimmed = text.trim();

    // Empty or whitespace-only text fails, so an absent envelope member never decodes to an empty
    // block.
    if (trimmed.isEmpty())
        return false;

    const auto* encoded = trimmed.toRawUTF8();
    const auto encodedLength = trimmed.getNumBytesAsUTF8();
    // The encoded length always bounds the decoded length, since four characters carry three
    // bytes. For example, 86 characters of a signature decode to 64 bytes.
    decoded.setSize (encodedLength);
    decoded.fillWith (0);
    size_t decodedLength = 0;

    // No end pointer: libsodium then fails unless every character of the text is part of the encoding.
    if (sodium_base642bin (static_cast<unsigned char*> (decoded.getData()), decoded.getSize(), encoded, encodedLength,
                           nullptr, &decodedLength, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING)
        != 0)
        return false;

    // Shrinks the block from the encoded length to the bytes actually decoded.
    decoded.setSize (decodedLength);
    return true;
}

} // namespace trovik
