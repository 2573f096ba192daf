/*
 * Tests ManifestVerifier from start to finish. The fixture generates two fresh signing keys and a
 * verifier that trusts both, in order. test::makeEnvelope wraps a payload in a signed envelope,
 * and each test checks which key parseAndVerify names, the exact error text it returns and the
 * manifest it fills. Hand-written envelopes cover forms a correct signer never produces. The
 * static parsePayload is tested separately, both for rejections that leave the passed manifest
 * untouched and for its lenient reading of wrongly typed fields. Deeply nested input is checked
 * through test::outcomeInChild, whose outcome must read "ok".
 */
#include <gtest/gtest.h>

#include "services/SignedManifest.h"
#include "support/InChild.h"
#include "support/ManifestSigner.h"
#include <limits>

#include <functional>

namespace trovik
{
namespace
{
using test::SigningKey;

// Ids the fixture gives its two keys; the first test also expects the built-in table to carry
// these same ids in this order.
constexpr const char* productionId = "ostrevalda-production-2026";
constexpr const char* onlineId = "ostrevalda-online-2026";

// The smallest payload parsePayload accepts: schema 1 with an empty product list.
const juce::String minimalPayload = R"({"schema": 1, "products": []})";

// Decodes the literal as UTF-8, so the accented expected texts compare equal to the verifier's
// messages instead of going through the narrow-string constructor.
juce::String u (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

// Returns the exact UTF-8 bytes of the text, with no terminating zero, which is what gets signed
// and base64url-encoded; the tests use it to rebuild an envelope's encoded payload.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Every signature error starts with the same sentence; the suffix quotes the key id the envelope
// announced, or is a bare full stop when none was announced.
juce::String signatureFailure (const juce::String& suffix)
{
    return u ("A assinatura do manifesto de versões não confere com nenhuma chave da OSTREVALDA") + suffix;
}

// Each test gets newly generated keys, so no signature from one test can verify in another, and a
// verifier that tries production first and online second.
class SignedManifest : public ::testing::Test
{
protected:
    SigningKey production = SigningKey::generate (productionId);
    SigningKey online = SigningKey::generate (onlineId);
    ManifestVerifier verifier { { production.trustedKey (productionId), online.trustedKey (onlineId) } };

    // An envelope written by hand, for the forms that a correct signer never produces.
    static juce::String envelope (const juce::String& payloadMember, const juce::String& signatureMember,
                                  const juce::String& extraMembers = {})
    {
        // Nothing is escaped here: callers pass each member as a ready JSON value, so bare numbers
        // or broken strings can be written, and extraMembers must begin with its own comma.
        return "{\"payload\": " + payloadMember + ", \"signature\": " + signatureMember + extraMembers + "}";
    }

    // JSON-quotes and escapes a text, for members that must arrive as strings.
    static juce::String quoted (const juce::String& text) { return juce::JSON::toString (text); }
};

TEST_F (SignedManifest, TheBuiltInTableHoldsTwoDistinctKeysInTheirOrder)
{
    // This is the table built into the program, not the fixture's generated keys: both ids must
    // match, in order, and the two public keys must differ.
    const auto keys = EmbeddedPublicKeys::defaultTrustedKeys();
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_STREQ (keys[0].keyId, productionId);
    EXPECT_STREQ (keys[1].keyId, onlineId);
    EXPECT_NE (keys[0].publicKey, keys[1].publicKey);
    EXPECT_NE (keys[0].publicKey, decltype (keys[0].publicKey) {});
}

TEST_F (SignedManifest, AcceptsAManifestSignedByTheFirstKey)
{
    // A payload that sets every product and installer field, to show that each one is copied into
    // the manifest.
    const auto result = verifier.parseAndVerify (
        makeEnvelope (u (R"({"schema": 1, "catalog": "sardelo", "generatedAt": "2026-03-01T10:00:00Z", "keyId": "k",
            "products": [{"id": "sardelo-verb", "name": "Verb", "version": "2.1.0", "publishedAt": "2026-02-27",
                          "notes": "Correções", "installers": {"mac": {"url": "https://x/v.pkg", "sha256": "ab",
                          "silentArgs": "-q", "minOS": "12.0", "size": 3}}}]})"),
                      production));

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.keyId, productionId);
    EXPECT_EQ (result.manifest.schema, 1);
    EXPECT_EQ (result.manifest.catalog, "sardelo");
    EXPECT_EQ (result.manifest.generatedAt, "2026-03-01T10:00:00Z");
    EXPECT_EQ (result.manifest.keyId, "k");
    ASSERT_EQ (result.manifest.products.size(), 1u);
    const auto& product = result.manifest.products[0];
    EXPECT_EQ (product.name, "Verb");
    EXPECT_EQ (product.version, "2.1.0");
    EXPECT_EQ (product.publishedAt, "2026-02-27");
    EXPECT_EQ (product.notes, u ("Correções"));
    EXPECT_EQ (product.mac.url, "https://x/v.pkg");
    EXPECT_EQ (product.mac.silentArgs, "-q");
    EXPECT_EQ (product.mac.minOS, "12.0");
    EXPECT_EQ (product.mac.size, 3);
    // No windows installer was given, so its fields keep their defaults.
    EXPECT_EQ (product.windows.url, "");
}

TEST_F (SignedManifest, TheSecondKeyVerifiesWhenTheFirstFailsAndIsNamed)
{
    // Signed only by the second trusted key: the verifier must go on past the first key and report
    // the second key's id.
    const auto result = verifier.parseAndVerify (makeEnvelope (minimalPayload, online));
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.keyId, onlineId);
}

TEST_F (SignedManifest, AnnouncedKeyIdsDecideNothing)
{
    // A production signature that announces the online id, both in the envelope and in the
    // payload's own keyId. The result names the key that really verified, while manifest.keyId
    // just carries the payload's text.
    auto misnamed = production;
    misnamed.keyId = onlineId;
    const auto result = verifier.parseAndVerify (
        makeEnvelope (juce::String (R"({"schema": 1, "keyId": ")") + onlineId + R"(", "products": []})", misnamed));

    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.keyId, productionId);
    EXPECT_EQ (result.manifest.keyId, onlineId);
}

TEST_F (SignedManifest, AnUntrustedSignatureFailsQuotingTheAnnouncedKey)
{
    // A key the verifier does not trust; its announced id "x" is quoted in the error.
    auto stranger = SigningKey::generate ("x");
    EXPECT_EQ (verifier.parseAndVerify (makeEnvelope (minimalPayload, stranger)).error,
               signatureFailure (" (chave anunciada: x)."));

    // With no announced id, the suffix is a bare full stop, and keyId stays empty on failure.
    stranger.keyId = "";
    const auto unnamed = verifier.parseAndVerify (makeEnvelope (minimalPayload, stranger));
    EXPECT_EQ (unnamed.error, signatureFailure ("."));
    EXPECT_FALSE (unnamed.ok);
    EXPECT_EQ (unnamed.keyId, "");

    // Swaps in the encoding of a payload that differs by one space but keeps the production
    // signature, so the signature no longer matches and fails like an untrusted key.
    const auto tampered = makeEnvelope (minimalPayload, production)
                              .replace (test::base64UrlEncode (bytesOf (minimalPayload)),
                                        test::base64UrlEncode (bytesOf (R"({"schema": 1, "products": [] })")));
    EXPECT_EQ (verifier.parseAndVerify (tampered).error,
               signatureFailure (" (chave anunciada: " + production.keyId + ")."));

    // A verifier with an empty trust list rejects even a correct production signature, with the
    // same text.
    EXPECT_EQ (ManifestVerifier ({}).parseAndVerify (makeEnvelope (minimalPayload, production)).error,
               signatureFailure (" (chave anunciada: " + production.keyId + ")."));
}

TEST_F (SignedManifest, SizeLimitCountsUtf8BytesAndAllowsExactly512KiB)
{
    // Two-byte characters, so that counting characters instead of bytes would let the larger text through.
    const auto signedEnvelope = makeEnvelope (minimalPayload, production);
    // Builds an envelope of exactly totalBytes UTF-8 bytes by adding a "pad" member after the
    // signature. For a frame of F bytes, remaining = totalBytes - F; the pad is remaining / 2
    // two-byte "é" plus one "a" when remaining is odd. Dropping the frame's closing quote and
    // brace before the pad keeps the count exact.
    const auto padded = [&] (size_t totalBytes)
    {
        const auto frame = signedEnvelope.dropLastCharacters (1) + ", \"pad\": \"\"}";
        auto remaining = totalBytes - frame.getNumBytesAsUTF8();
        const auto pad = juce::String::repeatedString (u ("é"), (int) (remaining / 2)) + (remaining % 2 ? "a" : "");
        return frame.dropLastCharacters (2) + pad + "\"}";
    };

    // 524288 bytes is 512 KiB, the largest size accepted; one byte more must fail.
    const auto atLimit = padded (524288);
    ASSERT_EQ (atLimit.getNumBytesAsUTF8(), 524288u);
    EXPECT_TRUE (verifier.parseAndVerify (atLimit).ok);

    const auto overLimit = padded (524289);
    ASSERT_EQ (overLimit.getNumBytesAsUTF8(), 524289u);
    // The text has fewer characters than the limit, so only a count of bytes can reject it.
    ASSERT_LT (overLimit.length(), 524288);
    EXPECT_EQ (verifier.parseAndVerify (overLimit).error, u ("O manifesto de versões é grande demais."));
}

TEST_F (SignedManifest, EnvelopeThatIsNoJsonObjectIsInvalid)
{
    // None of these is a JSON object, so there is no payload or signature member to read.
    for (const auto* text : { "", "not json", "[1, 2]", "\"text\"" })
        EXPECT_EQ (verifier.parseAndVerify (text).error, u ("O manifesto de versões não é um JSON válido.")) << text;
}

TEST_F (SignedManifest, MalformedPayloadOrSignatureForms)
{
    // 42 is a multiple of 3, so its base64url text has no leftover bits. The 29-byte payload below
    // ends on a 2-byte group, whose last character carries unused low bits; the trailing-bits case
    // relies on this.
    const auto payload = bytesOf (R"({"schema": 1, "products": [], "pad": "ab"})"); // 42 bytes: no "=" needed
    const auto payloadText = test::base64UrlEncode (payload);
    const auto signatureText = test::base64UrlEncode (production.sign (payload));
    const auto shortPayload = bytesOf (R"({"schema": 1, "products": []})"); // 29 bytes: "=" padding in standard form
    const auto shortPayloadText = test::base64UrlEncode (shortPayload);
    const auto shortSignatureText = test::base64UrlEncode (production.sign (shortPayload));
    // A zeroed 63-byte signature, and a valid 64-byte signature with one byte appended; both have
    // the wrong length.
    juce::MemoryBlock signature63 (63, true), signature65 (production.sign (payload));
    signature65.append ("x", 1);

    struct Case
    {
        const char* name;
        juce::String text;
    };

    // Each case breaks one rule: a member that is missing, not a string or only whitespace; "="
    // padding; "+" or "/" from the standard alphabet; a line break inside the text; nonzero
    // trailing bits; or a signature other than 64 bytes.
    const Case cases[] = {
        { "payload is a number", envelope ("12", quoted (signatureText)) },
        { "payload is absent", "{\"signature\": " + quoted (signatureText) + "}" },
        { "payload is whitespace", envelope ("\"  \\n \"", quoted (signatureText)) },
        { "signature is a number", envelope (quoted (payloadText), "7") },
        { "signature is absent", "{\"payload\": " + quoted (payloadText) + "}" },
        { "signature is whitespace", envelope (quoted (payloadText), "\" \"") },
        { "padding", envelope (quoted (shortPayloadText + "="), quoted (shortSignatureText)) },
        { "standard alphabet +", envelope (quoted ("++++" + payloadText), quoted (signatureText)) },
        { "standard alphabet /", envelope (quoted ("////" + payloadText), quoted (signatureText)) },
        { "line break inside",
          envelope (quoted (payloadText.substring (0, 20) + "\n" + payloadText.substring (20)),
                    quoted (signatureText)) },
        { "trailing bits set",
          envelope (quoted (shortPayloadText.dropLastCharacters (1) + "z"), quoted (shortSignatureText)) },
        { "signature of 63 bytes", envelope (quoted (payloadText), quoted (test::base64UrlEncode (signature63))) },
        { "signature of 65 bytes", envelope (quoted (payloadText), quoted (test::base64UrlEncode (signature65))) },
    };

    // Every form gives the same text and names no key.
    for (const auto& c : cases)
    {
        const auto result = verifier.parseAndVerify (c.text);
        EXPECT_EQ (result.error, u ("O manifesto de versões está malformado (payload ou assinatura).")) << c.name;
        EXPECT_EQ (result.keyId, "") << c.name;
    }

    // Whitespace around the encoded texts is all that is forgiven.
    EXPECT_TRUE (
        verifier.parseAndVerify (envelope (quoted (" \n" + payloadText + "\t "), quoted (" " + signatureText))).ok);
}

TEST_F (SignedManifest, ARejectedPayloadStillNamesTheKeyThatVerified)
{
    // Schema 2 passes the signature check with the online key but fails parsing. The key is still
    // named, and the manifest is left at its defaults, not partly filled.
    const auto result = verifier.parseAndVerify (makeEnvelope (R"({"schema": 2, "products": []})", online));
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.keyId, onlineId);
    EXPECT_EQ (result.error,
               u ("O manifesto usa um formato (schema 2) que esta versão do Trovik não entende. Atualize o Trovik."));
    EXPECT_EQ (result.manifest.schema, 0);
    EXPECT_TRUE (result.manifest.products.empty());
}

// Product errors end with the id, a space and the version as read, each blank when missing or not
// a string. So {"id": 7, "version": "1.0"} gives " 1.0", and a missing version gives "a ".
TEST (SignedManifestPayload, RejectionsAndTheirTexts)
{
    const auto productError = u ("Produto sem id ou com versão inválida no manifesto: ");

    struct Case
    {
        const char* payload;
        juce::String error;
    };

    const Case cases[] = {
        { "not json", u ("O manifesto de versões não é um JSON válido.") },
        { R"([{"schema": 1}])", u ("O manifesto de versões não é um JSON válido.") },
        { R"({"schema": 2, "products": []})",
          u ("O manifesto usa um formato (schema 2) que esta versão do Trovik não entende. Atualize o Trovik.") },
        { R"({"products": []})",
          u ("O manifesto usa um formato (schema 0) que esta versão do Trovik não entende. Atualize o Trovik.") },
        { R"({"schema": 1})", u ("O manifesto não traz a lista de produtos.") },
        { R"({"schema": 1, "products": {"id": "a"}})", u ("O manifesto não traz a lista de produtos.") },
        { R"({"schema": 1, "products": [{"id": "a", "version": "1.0"}, {"id": "b", "version": "1.2.x"}]})",
          productError + "b 1.2.x" },
        { R"({"schema": 1, "products": [{"id": 7, "version": "1.0"}]})", productError + " 1.0" },
        { R"({"schema": 1, "products": [{"id": "a"}]})", productError + "a " },
        { R"({"schema": 1, "products": [{"id": "a", "version": 1}]})", productError + "a " },
    };

    for (const auto& c : cases)
    {
        // A value set beforehand must survive every rejection, which shows that no failed parse
        // writes into the manifest passed in.
        Manifest manifest;
        manifest.catalog = "kept";
        juce::String error;
        EXPECT_FALSE (ManifestVerifier::parsePayload (c.payload, manifest, error)) << c.payload;
        EXPECT_EQ (error, c.error) << c.payload;
        EXPECT_EQ (manifest.catalog, "kept") << c.payload;
    }
}

TEST (SignedManifestPayload, ReadsProductsAndInstallersLeniently)
{
    // Wrongly typed fields are read as empty or zero rather than failing. Catalog 5 becomes "",
    // sha256 is trimmed and lowercased, a fractional size is truncated, and the entries 42, [],
    // "text" and null are skipped, leaving 5 of 9. Installers that are not objects keep defaults,
    // and version "v2" is accepted.
    const auto payload = R"({"schema": 1, "catalog": 5, "products": [
        {"id": "a", "version": "1.0", "installers": {"mac": {"sha256": "  ABCDEF01 ", "size": 1048576.9},
                                                     "windows": {"size": 5000000000, "url": 3}}},
        42, [], "text", null,
        {"id": "b", "version": "v2", "name": false, "installers": {"mac": {"size": "100"}, "windows": "x"}},
        {"id": "c", "version": "3.0", "installers": []},
        {"id": "A", "version": "4.0"},
        {"id": "a", "version": "5.0"}
    ]})";

    Manifest manifest;
    // Nine stale entries beforehand, to show that a successful parse replaces the list rather than
    // appending to it.
    manifest.products.resize (9);
    juce::String error;
    ASSERT_TRUE (ManifestVerifier::parsePayload (payload, manifest, error)) << error;

    EXPECT_EQ (manifest.catalog, "");
    ASSERT_EQ (manifest.products.size(), 5u);
    const auto& a = manifest.products[0];
    EXPECT_EQ (a.mac.sha256, "abcdef01");
    EXPECT_EQ (a.mac.size, 1048576);
    EXPECT_EQ (a.windows.size, 5000000000LL);
    EXPECT_EQ (a.windows.url, "");

    const auto& b = manifest.products[1];
    EXPECT_EQ (b.name, "");
    EXPECT_EQ (b.mac.size, 0);
    EXPECT_EQ (b.windows.url, "");
    EXPECT_EQ (b.windows.size, 0);
    EXPECT_EQ (manifest.products[2].mac.url, "");

    // find compares ids case-sensitively and returns the first product with that id, so the later
    // "a" with version 5.0 is never returned.
    EXPECT_EQ (manifest.find ("a"), &manifest.products[0]);
    EXPECT_EQ (manifest.find ("A")->version, "4.0");
    EXPECT_EQ (manifest.find ("d"), nullptr);

    // An empty list after a full one leaves the product list empty.
    EXPECT_TRUE (ManifestVerifier::parsePayload (R"({"schema": 1, "products": []})", manifest, error));
    EXPECT_TRUE (manifest.products.empty());
}

TEST_F (SignedManifest, RefusesDeepNestingBeforeAndAfterTheSignatureCheck)
{
    // The first text is 500000 bytes of "[" and is not even an object. The second is a validly
    // signed payload whose products member opens 200000 arrays, so its signature passes and only
    // the payload parse can refuse it.
    const juce::String manifests[] = {
        // Within the size limit, and parsed before any signature is checked.
        juce::String::repeatedString ("[", 500000),
        test::makeEnvelope ("{\"schema\": 1, \"products\": " + juce::String::repeatedString ("[", 200000) + "}",
                            production),
    };

    // Each attempt runs through test::outcomeInChild, which must report "ok", meaning the verifier
    // returned the invalid-JSON error for the deep nesting.
    for (const auto& manifest : manifests)
        EXPECT_EQ (test::outcomeInChild (
                       [&] {
                           return verifier.parseAndVerify (manifest).error
                               == u ("O manifesto de versões não é um JSON válido.");
                       }),
                   "ok");
}

TEST (SignedManifestPayload, NumbersOutOfRangeNeverSwitchTheSizeCheckOff)
{
    // A size beyond int64 is one that no download can match; 0 or a negative size would skip the check.
    for (const char* size : { "1e19", "-1e19", "1e300", "9.3e18" })
    {
        Manifest manifest;
        juce::String error;
        ASSERT_TRUE (ManifestVerifier::parsePayload (
            juce::String (R"({"schema": 1, "products": [{"id": "a", "version": "1.0", "installers": {"mac": {"size": )")
                + size + "}}}]}",
            manifest, error))
            << error;
        // 9.3e18 lies just above int64's maximum of about 9.22e18, so every case here, the
        // negative one included, must saturate to that maximum.
        EXPECT_EQ (manifest.products.at (0).mac.size, std::numeric_limits<juce::int64>::max()) << size;
    }

    // An integer too long for JUCE's reader to gather without overflow is no readable JSON at all.
    Manifest manifest;
    juce::String error;
    // 18446744073709551617 is 2^64 + 1, too large even for an unsigned 64-bit value.
    EXPECT_FALSE (ManifestVerifier::parsePayload (
        R"({"schema": 1, "products": [{"id": "a", "version": "1.0", "installers": {"mac": {"size": 18446744073709551617}}}]})",
        manifest, error));
    EXPECT_EQ (error, u ("O manifesto de versões não é um JSON válido."));

    // 4294967297 is 2^32 + 1, above the int range. That value and 1e300 both read as schema 0,
    // which is rejected with its own text.
    for (const char* schema : { "4294967297", "1e300" })
    {
        Manifest manifest;
        juce::String error;
        EXPECT_FALSE (ManifestVerifier::parsePayload (juce::String ("{\"schema\": ") + schema + ", \"products\": []}",
                                                      manifest, error));
        EXPECT_EQ (error,
                   u ("O manifesto usa um formato (schema 0) que esta versão do Trovik não entende. Atualize o "
                      "Trovik."))
            << schema;
    }
}

} // namespace
} // namespace trovik
