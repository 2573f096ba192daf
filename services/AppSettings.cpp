#include "services/AppSettings.h"

#include "services/DocumentGuard.h"
#include "services/JsonInput.h"
#include "services/JsonObject.h"
#include "services/SystemTools.h"
#include "services/TextCase.h"

#include <algorithm>

namespace trovik
{
namespace
{
constexpr const char* portalUrlKey = "portalUrl";
constexpr const char* autoInstallKey = "autoInstall";
constexpr const char* backgroundCheckKey = "backgroundCheck";
constexpr const char* lastCheckKey = "lastCheck";
constexpr const char* skippedVersionKey = "skippedTrovikVersion";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "trovik";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

/** JUCE's properties file reads its file as soon as it is made, with no way to check the text first, and its XML
    reader can be made to overflow the stack or to loop for ever. A settings file that the guard refuses was never
    written by JUCE, cannot be read safely, and is dropped, so the settings start from their defaults.
*/
bool isSafeToRead (const juce::MemoryBlock& data)
{
    // The reader takes the file's bytes as they are (after a UTF-8 byte-order mark) unless a UTF-16 one leads them, so
    // the check must see those bytes, not the text that juce::String would make of bytes that are not UTF-8.
    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();

    if (size >= 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return DocumentGuard::xmlPasses (data.toString());

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    return DocumentGuard::isValidUtf8 (bytes, size)
        && DocumentGuard::xmlPasses (juce::String::fromUTF8 (bytes, (int) size));
}

void dropIfUnsafe (const juce::File& settingsFile)
{
    juce::MemoryBlock data;

    if (settingsFile.existsAsFile() && settingsFile.loadFileAsData (data) && ! isSafeToRead (data))
        settingsFile.deleteFile();
}

bool matches (const SavedOrder& order, const juce::String& number, const juce::String& email)
{
    return order.number == number && TextCase::equalIgnoringCase (order.email, email);
}
} // namespace

AppSettings::AppSettings (const juce::File& dataFolder)
    : directory (dataFolder)
{
    directory.createDirectory();
    const auto settingsFile = directory.getChildFile ("trovik.settings");
    dropIfUnsafe (settingsFile);
    props = std::make_unique<juce::PropertiesFile> (settingsFile, settingsOptions());
    loadOrders();
}

juce::String AppSettings::getPortalUrl() const
{
    const auto stored = props->getValue (portalUrlKey).trim();
    return stored.isNotEmpty() ? stored : juce::String (defaultPortalUrl);
}

void AppSettings::setPortalUrl (const juce::String& url)
{
    props->setValue (portalUrlKey, url.trim());
    props->saveIfNeeded();
}

bool AppSettings::getAutoInstall() const
{
    return props->getBoolValue (autoInstallKey, false);
}

void AppSettings::setAutoInstall (bool autoInstall)
{
    props->setValue (autoInstallKey, autoInstall);
    props->saveIfNeeded();
}

void AppSettings::setBackgroundCheck (bool backgroundCheck)
{
    props->setValue (backgroundCheckKey, backgroundCheck);
    props->saveIfNeeded();
}

void AppSettings::setLastCheck (const juce::String& isoTime)
{
    props->setValue (lastCheckKey, isoTime);
    props->saveIfNeeded();
}

juce::String AppSettings::getSkippedTrovikVersion() const
{
    return props->getValue (skippedVersionKey);
}

void AppSettings::setSkippedTrovikVersion (const juce::String& version)
{
    props->setValue (skippedVersionKey, version);
    props->saveIfNeeded();
}

std::vector<SavedOrder> AppSettings::getOrders() const
{
    const juce::ScopedLock scope (lock);
    return orders;
}

void AppSettings::addOrUpdateOrder (const SavedOrder& order)
{
    const juce::ScopedLock scope (lock);
    const auto existing = std::find_if (orders.begin(), orders.end(),
                                        [&] (const SavedOrder& o) { return matches (o, order.number, order.email); });

    if (existing != orders.end())
        *existing = order;
    else
        orders.push_back (order);

    saveOrders();
}

void AppSettings::removeOrder (const juce::String& number, const juce::String& email)
{
    const juce::ScopedLock scope (lock);
    orders.erase (
        std::remove_if (orders.begin(), orders.end(), [&] (const SavedOrder& o) { return matches (o, number, email); }),
        orders.end());
    saveOrders();
}

void AppSettings::flush()
{
    props->saveIfNeeded();
    saveOrders();
}

void AppSettings::loadOrders()
{
    const juce::ScopedLock scope (lock);
    orders.clear();

    const auto file = directory.getChildFile ("orders.json");

    if (! file.existsAsFile())
        return;

    juce::var parsed;

    if (! JsonInput::parse (file.loadFileAsString(), parsed) || ! parsed.isArray())
        return;

    for (const auto& element : *parsed.getArray())
    {
        if (! isJsonObject (element))
            continue;

        SavedOrder order { element.getProperty ("order", {}).toString(), element.getProperty ("email", {}).toString(),
                           element.getProperty ("customerName", {}).toString() };

        if (order.number.isNotEmpty() && order.email.isNotEmpty())
            orders.push_back (std::move (order));
    }
}

void AppSettings::saveOrders() const
{
    juce::Array<juce::var> list;

    for (const auto& order : orders)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("order", order.number);
        object->setProperty ("email", order.email);
        object->setProperty ("customerName", order.customerName);
        list.add (juce::var (object.release()));
    }

    SystemTools::replaceFileWithText (directory.getChildFile ("orders.json"),
                                      juce::JSON::toString (juce::var (list), false, 15));
}

} // namespace trovik
