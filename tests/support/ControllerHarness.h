#pragma once

#include "controller/TrovikController.h"
#include "support/ManifestSigner.h"
#include "support/TempHome.h"
#include "support/TestPortal.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trovik::test
{

/** Records what a controller tells its listeners, in order. */
struct RecordingListener : public TrovikController::Listener
{
    struct Status
    {
        juce::String message;
        double progress;
    };

    void trovikStateChanged() override { ++changes; }
    void trovikStatus (const juce::String& message, double progress) override
    {
        statuses.push_back ({ message, progress });

        if (onStatus)
            onStatus (message, progress);
    }

    int changes = 0;
    std::vector<Status> statuses;

    /** Called after each status is recorded: lets a test look at the controller at that very moment. */
    std::function<void (const juce::String& message, double progress)> onStatus;
};

/** Collects the lines written to JUCE's process-wide logger while it exists, from any thread; then puts the previous
    logger back.
*/
class LogCapture : private juce::Logger
{
public:
    LogCapture();
    ~LogCapture() override;

    juce::StringArray lines() const;

    /** The lines that start with the prefix, in order. */
    juce::StringArray linesStartingWith (const juce::String& prefix) const;

private:
    void logMessage (const juce::String& message) override;

    juce::Logger* previous;
    mutable std::mutex lock;
    juce::StringArray captured;
};

/** One product of a version manifest built by a test. */
struct ManifestEntry
{
    ManifestEntry (juce::String productId, juce::String versionText, juce::String installerUrl = {},
                   juce::String installerSha256 = {}, juce::int64 installerSize = 0, juce::String releaseNotes = {})
        : id (std::move (productId))
        , version (std::move (versionText))
        , url (std::move (installerUrl))
        , sha256 (std::move (installerSha256))
        , size (installerSize)
        , notes (std::move (releaseNotes))
    {
    }

    juce::String id;
    juce::String version;
    juce::String url;
    juce::String sha256;
    juce::int64 size = 0;
    juce::String notes;
};

/** The payload of a version manifest (schema 1) listing the products with their "mac" installers. */
juce::String manifestPayload (const std::vector<ManifestEntry>& products);

/** A 64-character digest text, for installers that a test never downloads. */
juce::String fakeSha256 (char digit = 'a');

/** Everything a controller needs, sandboxed: a temporary home (plug-in folders, data folder), a test portal on
    127.0.0.1 that the settings point at, manifests signed at run time by a key the controller trusts, and the
    settings on a data folder of the temporary home. The catalog is the built-in one unless other catalogs are given.
    The controller is made on first use, so a test can prepare the catalog, the settings and the portal first; the
    recording listener is added to it, and the log lines are captured. Destroying the harness destroys the controller
   first.

        ControllerHarness h;
        h.serveManifest ("nubrelle", { { "com.ostrevalda.nubrellecathedra", "2.0.0", url, fakeSha256() } });
        h.installBundle ("Nubrelle Cathedra.vst3", "com.ostrevalda.nubrellecathedra", "1.0.0");
        h.refreshAndWait();
        EXPECT_EQ (h.controller().rows.at (0).updateState, TrovikController::UpdateState::updateAvailable);
*/
class ControllerHarness
{
public:
    /** With the built-in catalogs. */
    ControllerHarness();

    /** With only these catalogs (registry key, catalog JSON), in order. */
    explicit ControllerHarness (const std::vector<std::pair<juce::String, juce::String>>& catalogs);

    ~ControllerHarness();

    TrovikController& controller();
    bool hasController() const { return owned != nullptr; }
    void destroyController();

    /** Serves the line's manifest, signed with the trusted test key. */
    void serveManifest (const juce::String& lineKey, const std::vector<ManifestEntry>& products);

    /** Serves the payload signed with a key that the controller does not trust. */
    void serveManifestSignedByStranger (const juce::String& lineKey, const std::vector<ManifestEntry>& products);

    /** Answers the line's manifest with any reply. */
    void serveManifestReply (const juce::String& lineKey, Reply reply);

    /** Lets the portal's order look-up know this order; `entitlementsJson` is the JSON array of its entitlements. The
        e-mail is matched ignoring case, the number exactly, as the portal does.
    */
    void addPortalOrder (const juce::String& number, const juce::String& email, const juce::String& customerName,
                         const juce::String& entitlementsJson = "[]");

    /** Answers every order look-up with this reply instead of the order table. */
    void answerOrderLookups (Reply reply);

    /** A bundle in the user's VST3 folder (or another user plug-in folder) with an Info.plist in XML. */
    juce::File installBundle (const juce::String& fileName, const juce::String& bundleId, const juce::String& version,
                              const juce::String& folder = "VST3");

    /** Runs a refresh and pumps the message loop until its completion has been called. */
    void refreshAndWait();

    /** The number of requests the portal received for this path. */
    int requestCount (const std::string& path) const;

    LogCapture log; // first in, last out: the controller's jobs may still log while it is destroyed
    TempHome home;
    SigningKey signingKey;
    TestPortal portal;
    juce::File dataFolder;
    AppSettings settings;
    CatalogRegistry catalog;
    RecordingListener listener;

private:
    void serveOrderTable();

    std::unique_ptr<TrovikController> owned;
    std::shared_ptr<std::mutex> ordersLock;
    std::shared_ptr<std::map<std::pair<juce::String, juce::String>, std::string>> portalOrders;

    JUCE_DECLARE_NON_COPYABLE (ControllerHarness)
};

} // namespace trovik::test
