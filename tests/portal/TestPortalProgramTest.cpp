/*
 * Runs the portal program as a child process and talks to it over HTTP. SetUp runs keygen to get a
 * secret key file and its public key line, lays out a manifest, a four-byte installer and an
 * orders file in a temporary folder, then starts serve on a free port and reads the address it
 * prints. The tests fetch through get and lookup, check that the served manifest verifies with the
 * printed key and points at a fetchable installer, that keygen writes an owner-only key it never
 * overwrites, and that order lookups match and refuse as expected. TearDown stops the server and
 * removes the folder.
 */
#include <gtest/gtest.h>

#include "services/SignedManifest.h"
#include "support/ManifestSigner.h"

#include <sys/stat.h>

namespace trovik
{
namespace
{
// The program's path comes from the build through this macro.
const juce::String program = TROVIK_TEST_PORTAL_PROGRAM;

struct Reply
{
    int status = 0;
    juce::MemoryBlock body;

    // A body that is not JSON parses to a void var, so indexing it yields empty values.
    juce::var json() const { return juce::JSON::parse (body.toString()); }
};

Reply request (const juce::URL& url, juce::URL::InputStreamOptions options)
{
    Reply reply;

    // The status is written through the pointer, and the body is read only when a stream was
    // opened; connecting may take up to five seconds.
    if (auto stream = url.createInputStream (options.withConnectionTimeoutMs (5000).withStatusCode (&reply.status)))
        stream->readIntoMemoryBlock (reply.body);

    return reply;
}

// What the program prints for its caller goes to standard output alone: a Debug build of JUCE writes its version
// banner ahead of it on standard error.
constexpr int programOutput = juce::ChildProcess::wantStdOut;

// Runs the program with an argument list and waits for it; its output is its standard output.
juce::String run (const juce::StringArray& args, juce::uint32& exitCode)
{
    juce::ChildProcess child;

    // If the program cannot start, the output is empty and exitCode keeps the caller's value.
    if (! child.start (args, programOutput))
        return {};

    // Reads until the child closes its output, then waits up to ten seconds for its exit code.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    exitCode = child.getExitCode();
    return output;
}

class TestPortalProgram : public ::testing::Test
{
protected:
    // Only a path at first; SetUp's createDirectory calls also create this parent folder.
    juce::File folder = juce::File::createTempFile ("trovik-portal");
    // Must not exist before SetUp, because keygen refuses an existing file.
    juce::File secretKey = folder.getChildFile ("online.key");
    juce::String publicKeyLine;
    juce::ChildProcess portal;
    juce::String address;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getChildFile ("versoes").createDirectory());
        ASSERT_TRUE (folder.getChildFile ("instaladores").createDirectory());

        juce::uint32 exitCode = 1;
        // The trimmed output is the public key line, an id and a hex key separated by a space.
        publicKeyLine =
            run ({ program, "keygen", "ostrevalda-online-2026", secretKey.getFullPathName() }, exitCode).trim();
        ASSERT_EQ (exitCode, 0u) << publicKeyLine;

        folder.getChildFile ("versoes/sardelo.json")
            .replaceWithText (R"({"schema": 1, "products": [{"id": "sardelo-verb", "version": "2.1.0",
                "installers": {"mac": {"url": "/instaladores/verb.pkg", "size": 4}}}]})");
        // Four bytes including a zero and 0xff, so the body must come back byte for byte; the size
        // matches the manifest's.
        folder.getChildFile ("instaladores/verb.pkg").replaceWithData ("\x01\x02\x00\xff", 4);
        // Entry 1043 stores its number as a JSON number, and 1044 has a non-ASCII e-mail escaped
        // in the JSON, to test matching by text and without case.
        folder.getChildFile ("orders.json")
            .replaceWithText (R"([{"order": {"number": "1042", "email": "Ana@Example.com", "customerName": "Ana"},
                                   "entitlements": [{"id": 7, "scopeType": "line", "scopeId": "sardelo"}]},
                                  {"order": {"number": 1043, "email": "bo@example.com"}},
                                  {"order": {"number": "1044", "email": "Jo\u00e3o@Example.com"}}])");

        ASSERT_TRUE (portal.start (juce::StringArray { program, "serve", folder.getFullPathName(), "--key",
                                                       secretKey.getFullPathName(), "--orders",
                                                       folder.getChildFile ("orders.json").getFullPathName() },
                                   programOutput));

        // The first line is the address it listens on; the port is free, chosen by the system.
        for (char c = 0; portal.readProcessOutput (&c, 1) == 1 && c != '\n';)
            address << c;

        ASSERT_TRUE (address.startsWith ("http://127.0.0.1:")) << address;
    }

    void TearDown() override
    {
        if (portal.isRunning())
        {
            portal.kill();
            portal.waitForProcessToFinish (5000);
        }

        folder.deleteRecursively();
    }

    Reply get (const juce::String& path) const
    {
        return request (juce::URL (address + path),
                        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));
    }

    Reply lookup (const juce::String& body) const
    {
        return request (juce::URL (address + "/api/v1/order/lookup").withPOSTData (body),
                        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                            .withExtraHeaders ("Content-Type: application/json"));
    }
};

TEST_F (TestPortalProgram, ServesSignedManifestsThatTheVerifierAcceptsWithThePrintedKey)
{
    juce::StringArray fields;
    fields.addTokens (publicKeyLine, " ", "");
    ASSERT_EQ (fields.size(), 2) << publicKeyLine;
    ASSERT_EQ (fields[0], "ostrevalda-online-2026");
    juce::MemoryBlock publicKey;
    // The hex half of the line must decode to a 32-byte Ed25519 public key.
    publicKey.loadFromHexString (fields[1]);
    ASSERT_EQ (publicKey.getSize(), 32u);

    EmbeddedPublicKeys::TrustedKey online { "ostrevalda-online-2026", {} };
    publicKey.copyTo (online.publicKey.data(), 0, online.publicKey.size());
    // An unrelated trusted key is listed first, so verification must pick the key whose id matches
    // the envelope.
    const auto otherKey = test::SigningKey::generate ("other").trustedKey ("ostrevalda-production-2026");

    const auto manifest = get ("/versoes/sardelo.json");
    ASSERT_EQ (manifest.status, 200);
    const auto result = ManifestVerifier ({ otherKey, online }).parseAndVerify (manifest.body.toString());
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.keyId, "ostrevalda-online-2026");
    EXPECT_EQ (manifest.json()["keyId"], "ostrevalda-online-2026");
    ASSERT_NE (result.manifest.find ("sardelo-verb"), nullptr);
    EXPECT_EQ (result.manifest.find ("sardelo-verb")->version, "2.1.0");

    // The manifest's installer URL is a path on the portal, served from the mount point.
    const auto installer = get (result.manifest.find ("sardelo-verb")->mac.url);
    EXPECT_EQ (installer.status, 200);
    EXPECT_EQ (installer.body, juce::MemoryBlock ("\x01\x02\x00\xff", 4));

    EXPECT_EQ (get ("/versoes/missing.json").status, 404);
    // An encoded traversal out of versoes must not reach the orders file.
    EXPECT_EQ (get ("/versoes/..%2Forders.json").status, 404);
}

TEST_F (TestPortalProgram, KeygenWritesAnOwnerOnlyKeyAndNeverOverwritesOne)
{
    struct stat info
    {
    };
    ASSERT_EQ (::stat (secretKey.getFullPathName().toRawUTF8(), &info), 0);
    // keygen opened the file with 0600, so no group or other bits may be set.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    const auto before = secretKey.loadFileAsString();
    juce::uint32 exitCode = 0;
    // Running keygen again on the same path must fail and leave the file untouched.
    run ({ program, "keygen", "ostrevalda-online-2026", secretKey.getFullPathName() }, exitCode);
    EXPECT_NE (exitCode, 0u);
    EXPECT_EQ (secretKey.loadFileAsString(), before);

    // The secret key is no line that a trusted key file would take for a public key.
    EXPECT_FALSE (before.contains (publicKeyLine));
}

TEST_F (TestPortalProgram, AnswersOrderLookupsFromItsFile)
{
    // The e-mail differs in case from the file, and the extra platform member is ignored.
    const auto found = lookup (R"({"order": "1042", "email": "ana@example.com", "platform": "mac"})");
    EXPECT_EQ (found.status, 200);
    const auto reply = found.json();
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_EQ (reply["order"]["customerName"], "Ana");
    EXPECT_EQ (reply["entitlements"][0]["scopeId"], "sardelo");

    EXPECT_TRUE ((bool) lookup (R"({"order": "1043", "email": "bo@example.com"})").json()["ok"]);
    // Upper case on the non-ASCII letter must still match the stored e-mail.
    EXPECT_TRUE ((bool) lookup (R"({"order": "1044", "email": "JO\u00c3O@EXAMPLE.COM"})").json()["ok"]);

    struct Case
    {
        const char* body;
        int status;
        const char* code;
    };

    // Wrong e-mail, a number that is only a prefix, an empty number and non-JSON text must each be
    // refused with their status and code.
    for (const auto& c : { Case { R"({"order": "1042", "email": "bo@example.com"})", 404, "order_not_found" },
                           Case { R"({"order": "104", "email": "ana@example.com"})", 404, "order_not_found" },
                           Case { R"({"order": "", "email": "ana@example.com"})", 400, "invalid_request" },
                           Case { "not json", 400, "invalid_request" } })
    {
        const auto refused = lookup (c.body);
        EXPECT_EQ (refused.status, c.status) << c.body;
        EXPECT_FALSE ((bool) refused.json()["ok"]) << c.body;
        EXPECT_EQ (refused.json()["code"], c.code) << c.body;
        EXPECT_TRUE (refused.json()["error"].toString().isNotEmpty()) << c.body;
    }
}

} // namespace
} // namespace trovik
