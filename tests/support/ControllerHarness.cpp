/*
 * Builds the sandbox that controller tests run in. LogCapture swaps itself in as JUCE's logger and
 * collects lines under a mutex. manifestPayload and installerJson build manifest JSON, which
 * ControllerHarness signs and serves from a TestPortal that the settings point at. Order look-ups
 * are answered by a responder that shares a locked map with addPortalOrder. The controller itself
 * is made lazily by controller() and torn down by destroyController() before any member goes.
 */
#include "support/ControllerHarness.h"

#include "support/MessagePump.h"
#include "support/PluginBundles.h"

#include "services/TextCase.h"

#include <atomic>
#include <stdexcept>

namespace trovik::test
{
namespace
{
// The signing key is generated under this id, and the controller is given the trusted key for the
// same id.
constexpr const char* trustedKeyId = "trovik-test";

// Builds {url, sha256, size} from one entry. release() hands the object to the reference-counted
// var.
juce::var installerJson (const ManifestEntry& entry)
{
    auto installer = std::make_unique<juce::DynamicObject>();
    installer->setProperty ("url", entry.url);
    installer->setProperty ("sha256", entry.sha256);
    installer->setProperty ("size", entry.size);
    return installer.release();
}

// The second argument puts the JSON on one line; this is the form stored in the order table and
// sent back as a reply.
std::string replyText (const juce::var& value)
{
    return juce::JSON::toString (value, true).toStdString();
}
} // namespace

//======================================================================================================================
LogCapture::LogCapture()
    : previous (juce::Logger::getCurrentLogger())
{
    // The previous logger is restored in the destructor, so nested captures must end in reverse
    // order of creation.
    juce::Logger::setCurrentLogger (this);
}

LogCapture::~LogCapture()
{
    juce::Logger::setCurrentLogger (previous);
}

// Returns a copy taken under the lock, so callers can iterate while other threads keep logging.
juce::StringArray LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard (lock);
    return captured;
}

// Filters that copy, so it needs no lock of its own.
juce::StringArray LogCapture::linesStartingWith (const juce::String& prefix) const
{
    juce::StringArray matching;
    for (const auto& line : lines())
        if (line.startsWith (prefix))
            matching.add (line);
    return matching;
}

// May run on any thread, hence the lock shared with lines().
void LogCapture::logMessage (const juce::String& message)
{
    std::lock_guard<std::mutex> guard (lock);
    captured.add (message);
}

//======================================================================================================================
juce::String manifestPayload (const std::vector<ManifestEntry>& products)
{
    // Each entry becomes one product whose name repeats its id and whose installers hold only a
    // "mac" key. All products are wrapped in {"schema": 1, "products": [...]}.
    juce::Array<juce::var> list;

    for (const auto& entry : products)
    {
        auto installers = std::make_unique<juce::DynamicObject>();
        installers->setProperty ("mac", installerJson (entry));

        auto product = std::make_unique<juce::DynamicObject>();
        product->setProperty ("id", entry.id);
        product->setProperty ("name", entry.id);
        product->setProperty ("version", entry.version);
        product->setProperty ("notes", entry.notes);
        product->setProperty ("installers", installers.release());
        list.add (product.release());
    }

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("schema", 1);
    root->setProperty ("products", list);
    return juce::JSON::toString (root.release(), true);
}

// For example, 'a' gives 64 a's: the length of a SHA-256 hex digest.
juce::String fakeSha256 (char digit)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) digit), 64);
}

//======================================================================================================================
ControllerHarness::ControllerHarness()
    : ControllerHarness (std::vector<std::pair<juce::String, juce::String>>())
{
    // The delegated constructor loaded nothing from its empty list, so the embedded catalogs load
    // here, after the portal URL is set and the order table is served.
    catalog.loadEmbedded();
}

// Members are built in declaration order, not in this list's order: home exists before dataFolder
// is derived from it, and dataFolder exists before settings.
ControllerHarness::ControllerHarness (const std::vector<std::pair<juce::String, juce::String>>& catalogs)
    : signingKey (SigningKey::generate (trustedKeyId))
    , dataFolder (home.folder().getChildFile ("Library/Application Support/OSTREVALDA/Trovik"))
    , settings (dataFolder)
    , ordersLock (std::make_shared<std::mutex>())
    , portalOrders (std::make_shared<std::map<std::pair<juce::String, juce::String>, std::string>>())
{
    for (const auto& [key, json] : catalogs)
    {
        // A test's own catalog that does not load is a fault of the test: say so instead of testing an empty one.
        juce::String error;
        if (! catalog.loadFromJson (key, json, &error))
            throw std::invalid_argument (("catalog " + key + ": " + error).toStdString());
    }

    // Set before any controller exists, since the controller is only made on first use.
    settings.setPortalUrl (portal.url());
    serveOrderTable();
}

ControllerHarness::~ControllerHarness()
{
    // Runs before any member is destroyed, so the controller never outlives the settings, catalog,
    // portal or listener it uses.
    destroyController();
}

TrovikController& ControllerHarness::controller()
{
    // Made once with the settings, the catalog and the single key trusted under trustedKeyId. The
    // listener is added only at creation.
    if (owned == nullptr)
    {
        owned = std::make_unique<TrovikController> (settings, catalog,
                                                    std::vector { signingKey.trustedKey (trustedKeyId) });
        owned->addListener (&listener);
    }

    return *owned;
}

void ControllerHarness::destroyController()
{
    // Calling this again is harmless because owned is null, and a later controller() builds a
    // fresh controller.
    if (owned != nullptr)
        owned->removeListener (&listener);

    owned.reset();
}

void ControllerHarness::serveManifest (const juce::String& lineKey, const std::vector<ManifestEntry>& products)
{
    serveManifestReply (lineKey,
                        Reply::text (200, makeEnvelope (manifestPayload (products), signingKey).toStdString()));
}

void ControllerHarness::serveManifestSignedByStranger (const juce::String& lineKey,
                                                       const std::vector<ManifestEntry>& products)
{
    // A new key under another id on each call: the envelope is well formed, but its key is not in
    // the controller's trusted list.
    const auto stranger = SigningKey::generate ("estranha");
    serveManifestReply (lineKey, Reply::text (200, makeEnvelope (manifestPayload (products), stranger).toStdString()));
}

void ControllerHarness::serveManifestReply (const juce::String& lineKey, Reply reply)
{
    portal.on ("GET", ("/versoes/" + lineKey + ".json").toStdString(), std::move (reply));
}

void ControllerHarness::addPortalOrder (const juce::String& number, const juce::String& email,
                                        const juce::String& customerName, const juce::String& entitlementsJson)
{
    // Builds the reply {ok: true, order: {...}, entitlements: [...]}.
    auto order = std::make_unique<juce::DynamicObject>();
    order->setProperty ("number", number);
    order->setProperty ("email", email);
    order->setProperty ("customerName", customerName);

    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty ("ok", true);
    reply->setProperty ("order", order.release());
    reply->setProperty ("entitlements", juce::JSON::parse (entitlementsJson));

    // The key is the order number as given plus the lower-cased e-mail, the same key the responder
    // builds. The lock is needed because the responder reads the table on server threads.
    std::lock_guard<std::mutex> guard (*ordersLock);
    (*portalOrders)[{ number, TextCase::toLower (email) }] = replyText (reply.release());
}

void ControllerHarness::answerOrderLookups (Reply reply)
{
    portal.on ("POST", "/api/v1/order/lookup", std::move (reply));
}

void ControllerHarness::serveOrderTable()
{
    // The responder runs on the server's threads; it shares the table, not the harness.
    portal.on ("POST", "/api/v1/order/lookup",
               [lock = ordersLock, table = portalOrders] (const TestPortal::Request& request)
               {
                   // A field missing from the body becomes an empty string and matches no entry
                   // unless one was added with empty values.
                   const auto body =
                       juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
                   const auto key =
                       std::make_pair (body["order"].toString(), TextCase::toLower (body["email"].toString()));

                   std::lock_guard<std::mutex> guard (*lock);
                   // A stored order comes back as 200 with its text. Anything else gets a 404 with
                   // code order_not_found.
                   if (const auto found = table->find (key); found != table->end())
                       return Reply::text (200, found->second);

                   return Reply::text (404,
                                       R"({ "ok": false, "error": "Pedido n\u00e3o encontrado.", )"
                                       R"("code": "order_not_found" })");
               });
}

juce::File ControllerHarness::installBundle (const juce::String& fileName, const juce::String& bundleId,
                                             const juce::String& version, const juce::String& folder)
{
    // The bundle goes under the temporary home's Library/Audio/Plug-Ins/<folder>. Its Info.plist
    // carries the bundle id and the short version string.
    auto bundle = createBundle (home.folder().getChildFile ("Library/Audio/Plug-Ins").getChildFile (folder), fileName);
    infoPlistOf (bundle).replaceWithText (
        propertyListXml ({ { "CFBundleIdentifier", bundleId }, { "CFBundleShortVersionString", version } }));
    return bundle;
}

void ControllerHarness::refreshAndWait()
{
    // The flag is shared and atomic, so the completion can set it wherever it runs and even after
    // this function returns.
    auto finished = std::make_shared<std::atomic<bool>> (false);
    controller().refreshAll ([finished] { finished->store (true); });
    pumpUntil ([&] { return finished->load(); });
}

int ControllerHarness::requestCount (const std::string& path) const
{
    // Counts requests of every method at exactly this path.
    int count = 0;
    for (const auto& request : portal.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

} // namespace trovik::test
