// A stand-in for the maker's portal, for end-to-end tests and local demos: serves a folder of version manifests and
// installers on 127.0.0.1, signs the manifests with a key whose public half the build trusts, and answers order
// look-ups from a JSON file.

#include "services/TextCase.h"
#include "support/ManifestSigner.h"

#include <httplib.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <regex>
#include <unistd.h>

namespace
{
using trovik::test::SigningKey;

// Printed by fail for any argument list that main or serve does not accept.
const char* const usage = R"(Usage:
  trovik_test_portal keygen <key id> <secret key file>
      Writes a new Ed25519 secret key to the file (never over an existing file) and prints the line for a trusted
      key file (cmake -DTROVIK_TRUSTED_KEYS_FILE=...).
  trovik_test_portal serve <folder> --key <secret key file> [--orders <orders.json>] [--port <port>]
      Serves the folder on 127.0.0.1 and prints its address (a free port unless one is given).
      GET /versoes/<name>.json     the payload <folder>/versoes/<name>.json, signed with the key
      GET /<path>                  the file <folder>/<path>
      POST /api/v1/order/lookup    the entry of the orders file (a JSON array of {"order": {...}, "entitlements":
                                   [...]}) whose order number and e-mail match
)";

// Returns 1 so a caller can pass the result straight back as the exit status.
int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

// Orders entries and lookup requests must be JSON objects with named members; an array is refused.
bool isJsonObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray();
}

bool isKeyId (const juce::String& text)
{
    // Limiting the id to these characters keeps it one token, so the printed public key line
    // splits on its space into exactly an id and a key.
    return text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
}

// Created readable by its owner only, and never over an existing file: a key is not something to lose by a typo.
bool writeSecretFile (const juce::File& file, const juce::String& text, juce::String& error)
{
    // O_CREAT with O_EXCL fails if anything already exists at the path, so a second keygen gets an
    // error; mode 0600 can only be narrowed further by the umask.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

    if (fd < 0)
    {
        // strerror gives the text for errno, e.g. the message for an existing file when keygen is
        // repeated on the same path.
        error = std::strerror (errno);
        return false;
    }

    const auto size = text.getNumBytesAsUTF8();
    // A short write counts as failure, and so does a failing close.
    const bool written = ::write (fd, text.toRawUTF8(), size) == (ssize_t) size;
    const bool closed = ::close (fd) == 0;

    if (! (written && closed))
        error = "could not write the whole key";

    return written && closed;
}

int keygen (const juce::String& keyId, const juce::File& secretFile)
{
    if (! isKeyId (keyId))
        return fail ("A key id is made of letters, digits, '.', '_' and '-'.");

    // The key id is checked before a key is generated; the public line reaches standard output
    // only after the secret file is fully written.
    const auto key = SigningKey::generate (keyId);
    juce::String error;

    if (! writeSecretFile (secretFile, key.secretKeyFileText(), error))
        return fail ("Cannot create " + secretFile.getFullPathName() + ": " + error);

    std::cout << key.publicKeyLine() << std::endl;
    return 0;
}

void replyJson (httplib::Response& res, int status, const juce::var& body)
{
    res.status = status;
    // JSON is written on a single line and sent with a JSON content type.
    res.set_content (juce::JSON::toString (body, true).toStdString(), "application/json");
}

juce::var failure (const juce::String& error, const juce::String& code)
{
    // Builds {"ok": false, "error": ..., "code": ...}; release hands the object to the var, which
    // keeps it alive by reference count.
    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty ("ok", false);
    reply->setProperty ("error", error);
    reply->setProperty ("code", code);
    return reply.release();
}

void lookupOrder (const juce::Array<juce::var>& orders, const httplib::Request& req, httplib::Response& res)
{
    // Text that is not JSON parses to a void var, so number and email become empty and the request
    // gets 400 with invalid_request.
    const auto request = juce::JSON::parse (juce::String::fromUTF8 (req.body.data(), (int) req.body.size()));
    const auto number = request["order"].toString();
    const auto email = request["email"].toString();

    if (! isJsonObject (request) || number.isEmpty() || email.isEmpty())
        return replyJson (
            res, 400,
            failure (juce::String::fromUTF8 ("Informe o número do pedido e o e-mail da compra."), "invalid_request"));

    for (const auto& entry : orders)
    {
        const auto& order = entry["order"];

        // The order number must match exactly as text, so an order stored as the JSON number 1043
        // matches a request for "1043"; the e-mail is compared without case, and the first
        // matching entry wins.
        if (order["number"].toString() == number
            && trovik::TextCase::equalIgnoringCase (order["email"].toString(), email))
        {
            auto reply = std::make_unique<juce::DynamicObject>();
            reply->setProperty ("ok", true);

            // Copies every member of the entry, such as order and entitlements, next to ok in the
            // reply.
            for (const auto& member : entry.getDynamicObject()->getProperties())
                reply->setProperty (member.name, member.value);

            return replyJson (res, 200, reply.release());
        }
    }

    replyJson (
        res, 404,
        failure (juce::String::fromUTF8 ("Pedido não encontrado. Confira o número do pedido e o e-mail da compra."),
                 "order_not_found"));
}

// Payloads are signed as they are asked for, so a demo can edit them while the portal runs.
httplib::Server::HandlerResponse serveManifest (const juce::File& folder, const SigningKey& key,
                                                const httplib::Request& req, httplib::Response& res)
{
    // The name may hold only letters, digits, '.', '_' and '-', so a path carrying a slash or a
    // traversal gives an empty File and then 404.
    static const std::regex manifestPath ("^/versoes/([A-Za-z0-9._-]+)\\.json$");
    std::smatch match;

    // Anything outside /versoes/ is left to the POST route and the mount point.
    if (req.path.rfind ("/versoes/", 0) != 0)
        return httplib::Server::HandlerResponse::Unhandled;

    const auto payloadFile = std::regex_match (req.path, match, manifestPath)
        ? folder.getChildFile ("versoes").getChildFile (juce::String (match[1].str()) + ".json")
        : juce::File();
    juce::MemoryBlock payload;

    // Other methods get 405, and the request still counts as handled, so the mount point never
    // serves a payload file unsigned.
    if (req.method != "GET" && req.method != "HEAD")
        res.status = 405;
    else if (! payloadFile.isAChildOf (folder) || ! payloadFile.loadFileAsData (payload))
        res.status = 404;
    else
        res.set_content (trovik::test::makeEnvelope (payload, key).toStdString(), "application/json");

    return httplib::Server::HandlerResponse::Handled;
}

int serve (const juce::StringArray& args)
{
    // Relative paths are taken from the working directory; absolute ones stay as given.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    juce::File keyFile, ordersFile;
    int port = 0;

    // Options are read as name-value pairs after the folder; a trailing name without a value
    // leaves an even count, which the check below rejects.
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
        const auto value = juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]);

        if (args[i] == "--key")
            keyFile = value;
        else if (args[i] == "--orders")
            ordersFile = value;
        else if (args[i] == "--port" && args[i + 1].containsOnly ("0123456789"))
            port = args[i + 1].getIntValue();
        else
            return fail (usage);
    }

    // The key option is required; the orders and port options are not.
    if (args.size() % 2 == 0 || ! folder.isDirectory() || keyFile == juce::File())
        return fail (usage);

    // A missing key file loads as empty text and so also fails here.
    const auto key = SigningKey::fromSecretKeyFileText (keyFile.loadFileAsString());

    if (! key)
        return fail ("No secret key in " + keyFile.getFullPathName());

    // Without an orders file the list stays empty and every lookup answers 404.
    juce::var orders = juce::Array<juce::var>();

    if (ordersFile != juce::File() && ! juce::JSON::parse (ordersFile.loadFileAsString(), orders).wasOk())
        return fail ("The orders file is not JSON: " + ordersFile.getFullPathName());

    if (! orders.isArray())
        return fail ("The orders file must hold a JSON array.");

    // Checking every entry here means lookupOrder can rely on each entry being an object with an
    // order object.
    for (const auto& entry : *orders.getArray())
        if (! isJsonObject (entry) || ! isJsonObject (entry["order"]))
            return fail ("Every entry of the orders file needs an \"order\" object.");

    httplib::Server server;
    // The handlers capture folder, key and orders by reference; they stay valid because serve does
    // not return while listen_after_bind runs.
    server.set_pre_routing_handler ([&] (const httplib::Request& req, httplib::Response& res)
                                    { return serveManifest (folder, *key, req, res); });
    server.Post ("/api/v1/order/lookup",
                 [&] (const httplib::Request& req, httplib::Response& res)
                 { lookupOrder (*orders.getArray(), req, res); });
    // The rest of the folder, such as installers, is served as plain files under the root.
    server.set_mount_point ("/", folder.getFullPathName().toStdString());

    // Port 0 asks for a free port, whose number is returned, or -1 on failure; a given port that
    // cannot be bound is turned into -1 as well.
    if (port == 0)
        port = server.bind_to_any_port ("127.0.0.1");
    else if (! server.bind_to_port ("127.0.0.1", port))
        port = -1;

    if (port < 0)
        return fail ("Cannot listen on 127.0.0.1");

    // The address is printed and flushed before serving begins, so a parent reading standard
    // output learns the port it can connect to.
    std::cout << "http://127.0.0.1:" << port << std::endl;
    // Blocks serving requests until the server stops.
    return server.listen_after_bind() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // keygen takes exactly two values; serve needs at least the folder and passes everything after
    // its name on.
    if (args.size() == 3 && args[0] == "keygen")
        return keygen (args[1], juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));

    if (args.size() >= 2 && args[0] == "serve")
        return serve (juce::StringArray (args.begin() + 1, args.size() - 1));

    return fail (usage);
}
