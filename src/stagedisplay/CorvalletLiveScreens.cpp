// The stage display's screens beyond their approval: the display look every
// screen shows, what the operator set for each screen (name, content, sound,
// show audio, volume, its own title, switches and logo), the named events
// that tell an open screen about each change, and the roster's presence.

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HostKey.h"
#include "platform/net/ServerSentEvents.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

#include <QHash>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kScreensCategory = QStringLiteral("stagedisplay");
// Compared with the time since registeredAt in refreshDisplayPresence, not with the time since the
// stream closed.
constexpr std::chrono::seconds kUnnamedScreenLinger{90};

// The stored maps are read whole or not at all: one value of the wrong type
// and the map is ignored.
template <typename Value, typename Read>
QHash<QString, Value> screensReadMap(UserDefaults* defaults, const char* key, Read read)
{
    QHash<QString, Value> out;
    const std::optional<QVariantMap> map = defaults->dictionaryValue(QLatin1String(key));
    if (!map)
        return out;
    // An unreadable value also discards the entries already collected, so a caller sees either the
    // complete map or an empty one.
    for (auto it = map->begin(); it != map->end(); ++it) {
        const std::optional<Value> value = read(it.value());
        if (!value)
            return {};
        out.insert(it.key(), *value);
    }
    return out;
}

std::optional<QString> screensText(const QVariant& v)
{
    // The type is tested before the conversion because QVariant::toString would also turn a number
    // or a bool into text.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> screensBool(const QVariant& v)
{
    // A strict test again: toBool would accept numbers and strings too.
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<int> screensInt(const QVariant& v)
{
    if (v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    // Clamped while still 64 bits wide, so a huge stored number cannot wrap when narrowed to int.
    // A stored 250 reads as 100 and -3 as 0; neither discards the map.
    return int(std::clamp<qint64>(v.toLongLong(), 0, 100));
}

QString screensTrimmed(const QString& text)
{
    return text.trimmed();
}

}  // namespace

// Each key with its default. The key serves three purposes: the end of the stored setting's name
// after livePrefix, the key in m_displayFlags, and the field a screen's override replaces in the
// state document. Renaming one therefore loses its stored value.
const QList<QPair<QString, bool>>& CorvalletLiveServer::displayFlagSettings()
{
    static const QList<QPair<QString, bool>> flags{
        {QStringLiteral("hideCueName"), true},      {QStringLiteral("hideBranding"), false},
        {QStringLiteral("showCueNumber"), true},    {QStringLiteral("showLTC"), true},
        {QStringLiteral("showMediaCue"), false},    {QStringLiteral("showRECStatus"), true},
        {QStringLiteral("showShowState"), true},    {QStringLiteral("showElapsedTime"), true},
    };
    return flags;
}

// The keys setDisplayTextOverride accepts; applyScreenOverrides reads the same two by name.
const QStringList& CorvalletLiveServer::displayTextSettings()
{
    static const QStringList keys{QStringLiteral("titleMode"), QStringLiteral("customTitleText")};
    return keys;
}

// The text goes both into the stored settings and into the state document, and titleModeFromName
// has to read it back. The return after the switch covers a value outside the enumerators.
QString CorvalletLiveServer::titleModeName(TitleMode mode)
{
    switch (mode) {
    case TitleMode::showName: return QStringLiteral("showName");
    case TitleMode::customText: return QStringLiteral("customText");
    case TitleMode::logo: return QStringLiteral("logo");
    }
    return QStringLiteral("showName");
}

// Unknown, empty or differently cased text means showName, so a missing setting needs no special
// handling by the caller.
CorvalletLiveServer::TitleMode CorvalletLiveServer::titleModeFromName(const QString& name)
{
    if (name == QLatin1String("customText"))
        return TitleMode::customText;
    if (name == QLatin1String("logo"))
        return TitleMode::logo;
    return TitleMode::showName;
}

// These names are kept in m_clientModes, stored, and sent as the data of the "mode" event. The
// list in CorvalletLivePages::displayPage has to hold the same texts.
QString CorvalletLiveServer::contentModeName(DisplayContentMode mode)
{
    switch (mode) {
    case DisplayContentMode::full: return QStringLiteral("full");
    case DisplayContentMode::cameraOnly: return QStringLiteral("cameraOnly");
    case DisplayContentMode::greenRoom: return QStringLiteral("greenRoom");
    case DisplayContentMode::messagesOnly: return QStringLiteral("messagesOnly");
    case DisplayContentMode::cueOnly: return QStringLiteral("cueOnly");
    case DisplayContentMode::clock: return QStringLiteral("clock");
    case DisplayContentMode::countdown: return QStringLiteral("countdown");
    }
    return QStringLiteral("full");
}

std::optional<CorvalletLiveServer::DisplayContentMode> CorvalletLiveServer::contentModeFromName(const QString& name)
{
    // Searches through contentModeName, so the two directions cannot disagree. A new mode must be
    // added to this list as well, or its stored name reads back as none.
    for (DisplayContentMode mode : {DisplayContentMode::full, DisplayContentMode::cameraOnly,
                                    DisplayContentMode::greenRoom, DisplayContentMode::messagesOnly,
                                    DisplayContentMode::cueOnly, DisplayContentMode::clock,
                                    DisplayContentMode::countdown})
        if (contentModeName(mode) == name)
            return mode;
    return std::nullopt;
}

// Stored in m_clientSounds and sent with the "sound" event; displayPage compares against the same
// three texts.
QString CorvalletLiveServer::soundProfileName(DisplaySoundProfile profile)
{
    switch (profile) {
    case DisplaySoundProfile::silent: return QStringLiteral("silent");
    case DisplaySoundProfile::chime: return QStringLiteral("chime");
    case DisplaySoundProfile::chimeAndTTS: return QStringLiteral("chimeAndTTS");
    }
    return QStringLiteral("silent");
}

std::optional<CorvalletLiveServer::DisplaySoundProfile> CorvalletLiveServer::soundProfileFromName(const QString& name)
{
    // The same reverse search as for content modes: a profile left out of this list could be
    // written but not read back.
    for (DisplaySoundProfile p : {DisplaySoundProfile::silent, DisplaySoundProfile::chime, DisplaySoundProfile::chimeAndTTS})
        if (soundProfileName(p) == name)
            return p;
    return std::nullopt;
}

// Goes by the leading bytes alone; the image is not decoded, so a match says nothing about whether
// the rest is intact.
QByteArray CorvalletLiveServer::imageContentType(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG"))
        return QByteArrayLiteral("image/png");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("image/jpeg");
    if (bytes.startsWith("GIF"))
        return QByteArrayLiteral("image/gif");
    return QByteArrayLiteral("application/octet-stream");
}

bool CorvalletLiveServer::isServableLogo(const QByteArray& bytes)
{
    // A logo of exactly kMaxLogoBytes still passes; one byte more is refused.
    if (bytes.isEmpty() || bytes.size() > kMaxLogoBytes)
        return false;
    const QByteArray type = imageContentType(bytes);
    // GIF has a content type above but is not accepted as a logo.
    return type == "image/png" || type == "image/jpeg";
}

// ---- Settings -----------------------------------------------------------------

void CorvalletLiveServer::loadScreenSettings()
{
    UserDefaults* d = m_options.defaults;
    // Runs even without a settings store, so m_displayFlags holds every known key afterwards.
    // setDisplayFlag and setDisplayFlagOverride depend on that, as they refuse a key the map does
    // not contain.
    for (const auto& [key, fallback] : displayFlagSettings())
        m_displayFlags.insert(key, d ? d->boolValue(QString::fromLatin1(StageDisplaySettingsKeys::livePrefix) + key).value_or(fallback) : fallback);
    if (!d)
        return;
    m_titleMode = titleModeFromName(d->stringValue(QLatin1String(StageDisplaySettingsKeys::titleMode)).value_or(QString()));
    m_customTitleText = d->stringValue(QLatin1String(StageDisplaySettingsKeys::customTitleText)).value_or(QString());
    const double ui = d->doubleValue(QLatin1String(StageDisplaySettingsKeys::uiScale)).value_or(1.0);
    // Zero, negative and non-finite values become 1.0; there is no upper bound here, unlike the
    // message scale.
    m_uiScale = std::isfinite(ui) && ui > 0 ? ui : 1.0;
    const double message = d->doubleValue(QLatin1String(StageDisplaySettingsKeys::messageTextScale)).value_or(1.0);
    // A positive value is brought into 0.5 to 3.0, so 0.2 gives 0.5 and 8 gives 3.0, while zero or
    // a negative value counts as unset and gives 1.0.
    m_messageTextScale = std::isfinite(message) && message > 0 ? std::clamp(message, 0.5, 3.0) : 1.0;
    m_secondaryDisplayID = int(d->integerValue(QLatin1String(StageDisplaySettingsKeys::secondaryDisplay)).value_or(0));

    // Each map is read on its own, so a bad value among the names leaves the volumes untouched.
    // Mode and sound names are taken as plain text here, without a check against the known ones.
    m_clientNames = screensReadMap<QString>(d, StageDisplaySettingsKeys::clientNames, screensText);
    m_clientModes = screensReadMap<QString>(d, StageDisplaySettingsKeys::clientModes, screensText);
    m_clientSounds = screensReadMap<QString>(d, StageDisplaySettingsKeys::clientSounds, screensText);
    m_clientShowAudio = screensReadMap<bool>(d, StageDisplaySettingsKeys::clientShowAudio, screensBool);
    m_clientVolumes = screensReadMap<int>(d, StageDisplaySettingsKeys::clientVolumes, screensInt);
    // The whole-or-nothing rule reaches into the nested maps: one inner value that is not text
    // makes this reader return none, and screensReadMap then drops the text overrides of every
    // screen.
    m_clientOverridesStr = screensReadMap<QHash<QString, QString>>(
        d, StageDisplaySettingsKeys::clientOverridesStr, [](const QVariant& v) -> std::optional<QHash<QString, QString>> {
            if (v.typeId() != QMetaType::QVariantMap)
                return std::nullopt;
            QHash<QString, QString> inner;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it.value().typeId() != QMetaType::QString)
                    return std::nullopt;
                inner.insert(it.key(), it.value().toString());
            }
            return inner;
        });
    // The same for the switches, with an inner value that is not a bool discarding the complete
    // map.
    m_clientOverridesBool = screensReadMap<QHash<QString, bool>>(
        d, StageDisplaySettingsKeys::clientOverridesBool, [](const QVariant& v) -> std::optional<QHash<QString, bool>> {
            if (v.typeId() != QMetaType::QVariantMap)
                return std::nullopt;
            QHash<QString, bool> inner;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                if (it.value().typeId() != QMetaType::Bool)
                    return std::nullopt;
                inner.insert(it.key(), it.value().toBool());
            }
            return inner;
        });
    // Only the type is checked at load. Size and format are tested when the logo is used, in
    // screenLogoData.
    m_clientLogos = screensReadMap<QByteArray>(d, StageDisplaySettingsKeys::clientLogos, [](const QVariant& v) -> std::optional<QByteArray> {
        if (v.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return v.toByteArray();
    });
}

// Writes the complete map behind one key, so it must be called after the member has changed. The
// key has to be one of the client map keys handled below, since any other would be stored with an
// empty map. An empty member is written too, which clears what was stored before.
void CorvalletLiveServer::storeScreenSettings(const char* key)
{
    UserDefaults* d = m_options.defaults;
    if (!d)
        return;
    const QString k = QLatin1String(key);
    QVariantMap map;
    if (k == QLatin1String(StageDisplaySettingsKeys::clientNames)) {
        for (auto it = m_clientNames.begin(); it != m_clientNames.end(); ++it)
            map.insert(it.key(), it.value());
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientModes)) {
        for (auto it = m_clientModes.begin(); it != m_clientModes.end(); ++it)
            map.insert(it.key(), it.value());
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientSounds)) {
        for (auto it = m_clientSounds.begin(); it != m_clientSounds.end(); ++it)
            map.insert(it.key(), it.value());
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientShowAudio)) {
        for (auto it = m_clientShowAudio.begin(); it != m_clientShowAudio.end(); ++it)
            map.insert(it.key(), it.value());
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientVolumes)) {
        for (auto it = m_clientVolumes.begin(); it != m_clientVolumes.end(); ++it)
            map.insert(it.key(), it.value());
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientOverridesStr)) {
        for (auto it = m_clientOverridesStr.begin(); it != m_clientOverridesStr.end(); ++it) {
            // Converted to a QVariantMap because loadScreenSettings accepts no other type for the
            // inner map.
            QVariantMap inner;
            for (auto i = it.value().begin(); i != it.value().end(); ++i)
                inner.insert(i.key(), i.value());
            map.insert(it.key(), inner);
        }
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientOverridesBool)) {
        for (auto it = m_clientOverridesBool.begin(); it != m_clientOverridesBool.end(); ++it) {
            // Built as a QVariantMap for the same reason, with the values kept as real bools so
            // that the strict type test passes on the next load.
            QVariantMap inner;
            for (auto i = it.value().begin(); i != it.value().end(); ++i)
                inner.insert(i.key(), i.value());
            map.insert(it.key(), inner);
        }
    } else if (k == QLatin1String(StageDisplaySettingsKeys::clientLogos)) {
        for (auto it = m_clientLogos.begin(); it != m_clientLogos.end(); ++it)
            map.insert(it.key(), it.value());
    }
    d->set(k, map);
}

bool CorvalletLiveServer::displayFlag(const QString& key) const
{
    // An unknown key reads as off.
    return m_displayFlags.value(key, false);
}

void CorvalletLiveServer::setDisplayFlag(const QString& key, bool on)
{
    // Keeps an unknown key out of both the map and the stored settings; such a call sends nothing
    // and emits nothing.
    if (!m_displayFlags.contains(key))
        return;
    m_displayFlags.insert(key, on);
    if (m_options.defaults)
        m_options.defaults->set(QString::fromLatin1(StageDisplaySettingsKeys::livePrefix) + key, on);
    // Open screens learn of a changed default through the state broadcast, whereas changed() tells
    // the listeners inside the application. The setters below follow the same order: member,
    // store, broadcast, signal.
    scheduleSSEBroadcast();
    emit changed();
}

void CorvalletLiveServer::setTitleMode(TitleMode mode)
{
    m_titleMode = mode;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::titleMode), titleModeName(mode));
    scheduleSSEBroadcast();
    emit changed();
}

void CorvalletLiveServer::setCustomTitleText(const QString& text)
{
    // Kept as typed, blanks included; applyScreenOverrides trims when it works out a title.
    m_customTitleText = text;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::customTitleText), text);
    scheduleSSEBroadcast();
    emit changed();
}

void CorvalletLiveServer::setUIScale(double scale)
{
    // The corrected value is what gets stored and sent, so an infinite or negative scale leaves no
    // trace in the settings.
    m_uiScale = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::uiScale), m_uiScale);
    scheduleSSEBroadcast();
    emit changed();
}

void CorvalletLiveServer::setMessageTextScale(double scale)
{
    // Zero and negative values end at 0.5 here, and a non-finite one at 1.0. What is stored
    // therefore lies in 0.5 to 3.0, and loading it gives the same number back.
    m_messageTextScale = std::isfinite(scale) ? std::clamp(scale, 0.5, 3.0) : 1.0;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::messageTextScale), m_messageTextScale);
    scheduleSSEBroadcast();
    emit changed();
}

// No broadcast, unlike the setters above: this choice is stored and signalled without being pushed
// to the screens.
void CorvalletLiveServer::setSecondaryDisplayID(int display)
{
    m_secondaryDisplayID = display;
    if (m_options.defaults)
        m_options.defaults->set(QLatin1String(StageDisplaySettingsKeys::secondaryDisplay), display);
    emit changed();
}

// ---- Events -------------------------------------------------------------------

void CorvalletLiveServer::sendNamedEvent(const Connection& connection, const QString& name, const QString& data)
{
    // Only the data is flattened, so the name must not contain line breaks; the callers here pass
    // fixed words. "Stage\nLeft" goes out as "Stage Left", and a carriage return with line feed
    // becomes two spaces.
    QString flat = data;
    // One data line: a line feed (and a carriage return, which event
    // streams also read as a line end) would end it early.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The empty line at the end completes the event; without it the browser would keep waiting for
    // more fields.
    connection->write("event: " + name.toUtf8() + "\ndata: " + flat.toUtf8() + "\n\n");
}

void CorvalletLiveServer::sendDisplayEvent(const QString& id, const QString& name, const QString& data)
{
    // A copy, so a change to m_sseClients during a write cannot upset the loop. Several streams
    // may carry the same id, for instance two tabs of one browser, and each gets the event.
    const QList<SSEClient> clients = m_sseClients;
    for (const SSEClient& client : clients)
        if (client.id == id)
            sendNamedEvent(client.connection, name, data);
}

// Sends one screen its complete state at once, instead of scheduling a broadcast to all. The
// overrides go on top of a freshly built document, so the shared defaults are not altered.
void CorvalletLiveServer::pushDisplayState(const QString& id)
{
    QJsonObject document = buildState();
    applyScreenOverrides(document, id);
    const QByteArray event = sse::dataEvent(QJsonDocument(document).toJson(QJsonDocument::Compact));
    const QList<SSEClient> clients = m_sseClients;
    for (const SSEClient& client : clients)
        if (client.id == id)
            client.connection->write(event);
}

// The pointer leads into m_displayClients and is good only until that list changes, so use it at
// once and do not keep it. Null when the id is not in the roster.
CorvalletLiveServer::StageDisplayClient* CorvalletLiveServer::rosterEntry(const QString& id)
{
    for (StageDisplayClient& c : m_displayClients)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::chrono::nanoseconds CorvalletLiveServer::monotonicNow() const
{
    // Without a scheduler the time stands at zero, so ages computed from it do not grow.
    return m_options.mainScheduler ? m_options.mainScheduler->clock().now() : std::chrono::nanoseconds(0);
}

// ---- Per-screen settings ------------------------------------------------------------

void CorvalletLiveServer::identifyDisplay(const QString& id)
{
    // The code comes from the roster entry, so an id without one gets no event.
    if (const StageDisplayClient* c = rosterEntry(id))
        sendDisplayEvent(id, QStringLiteral("identify"), c->code);
}

void CorvalletLiveServer::setDisplayName(const QString& id, const QString& name)
{
    const QString trimmed = screensTrimmed(name);
    // A name of blanks counts as no name and removes the entry. This also matters for the roster,
    // since refreshDisplayPresence may drop a closed screen that has no name.
    if (trimmed.isEmpty())
        m_clientNames.remove(id);
    else
        m_clientNames.insert(id, trimmed);
    storeScreenSettings(StageDisplaySettingsKeys::clientNames);
    // The stored setting is changed whether or not the screen is in the roster, so one can be set
    // for an absent screen. The other per-screen setters work the same way.
    if (StageDisplayClient* c = rosterEntry(id))
        c->name = trimmed;
    // Sent even when the name is now empty, so an open page learns that it was removed.
    sendDisplayEvent(id, QStringLiteral("name"), trimmed);
    emit changed();
}

void CorvalletLiveServer::setDisplayMode(const QString& id, DisplayContentMode mode)
{
    // "full" is stored like any other mode, unlike the sound, where the default removes the entry.
    m_clientModes.insert(id, contentModeName(mode));
    storeScreenSettings(StageDisplaySettingsKeys::clientModes);
    if (StageDisplayClient* c = rosterEntry(id))
        c->contentMode = mode;
    sendDisplayEvent(id, QStringLiteral("mode"), contentModeName(mode));
    emit changed();
}

void CorvalletLiveServer::setDisplaySound(const QString& id, DisplaySoundProfile profile)
{
    // Silent is represented by having no entry, so the stored map holds just the screens with a
    // sound.
    if (profile == DisplaySoundProfile::silent)
        m_clientSounds.remove(id);
    else
        m_clientSounds.insert(id, soundProfileName(profile));
    storeScreenSettings(StageDisplaySettingsKeys::clientSounds);
    if (StageDisplayClient* c = rosterEntry(id))
        c->soundProfile = profile;
    sendDisplayEvent(id, QStringLiteral("sound"), soundProfileName(profile));
    emit changed();
}

void CorvalletLiveServer::setDisplayShowAudio(const QString& id, bool on)
{
    // Off is likewise the absence of an entry; this setter puts no false into the map.
    if (on)
        m_clientShowAudio.insert(id, true);
    else
        m_clientShowAudio.remove(id);
    storeScreenSettings(StageDisplaySettingsKeys::clientShowAudio);
    if (StageDisplayClient* c = rosterEntry(id))
        c->showAudio = on;
    sendDisplayEvent(id, QStringLiteral("showaudio"), on ? QStringLiteral("1") : QStringLiteral("0"));
    emit changed();
}

void CorvalletLiveServer::setDisplayVolume(const QString& id, int percent)
{
    // 150 becomes 100 and -5 becomes 0. Zero is stored as a real choice and not removed, so it
    // stays distinct from a volume that was never set.
    const int clamped = std::clamp(percent, 0, 100);
    m_clientVolumes.insert(id, clamped);
    storeScreenSettings(StageDisplaySettingsKeys::clientVolumes);
    if (StageDisplayClient* c = rosterEntry(id))
        c->showVolume = clamped;
    sendDisplayEvent(id, QStringLiteral("volume"), QString::number(clamped));
    emit changed();
}

std::optional<QString> CorvalletLiveServer::displayTextOverride(const QString& id, const QString& key) const
{
    const auto screen = m_clientOverridesStr.constFind(id);
    // No override and an override with empty text are different answers: the first gives none, the
    // second an empty string.
    if (screen == m_clientOverridesStr.cend() || !screen->contains(key))
        return std::nullopt;
    return screen->value(key);
}

std::optional<bool> CorvalletLiveServer::displayFlagOverride(const QString& id, const QString& key) const
{
    const auto screen = m_clientOverridesBool.constFind(id);
    // Likewise a switch overridden to off returns false, while one that follows the shared setting
    // returns none.
    if (screen == m_clientOverridesBool.cend() || !screen->contains(key))
        return std::nullopt;
    return screen->value(key);
}

void CorvalletLiveServer::setDisplayTextOverride(const QString& id, const QString& key, const std::optional<QString>& text)
{
    if (!displayTextSettings().contains(key))
        return;
    // Edited as a copy and put back below, so a screen without overrides gets an entry only if
    // something remains to be stored.
    QHash<QString, QString> inner = m_clientOverridesStr.value(id);
    // Empty text is kept as an override; passing no text is what returns the screen to the shared
    // setting.
    if (text)
        inner.insert(key, *text);
    else
        inner.remove(key);
    // A screen with nothing left loses its entry, because displayHasOverrides looks only at
    // whether the id is present.
    if (inner.isEmpty())
        m_clientOverridesStr.remove(id);
    else
        m_clientOverridesStr.insert(id, inner);
    storeScreenSettings(StageDisplaySettingsKeys::clientOverridesStr);
    pushDisplayState(id);
    emit changed();
}

void CorvalletLiveServer::setDisplayFlagOverride(const QString& id, const QString& key, std::optional<bool> on)
{
    // The known switches are the keys loadScreenSettings put into m_displayFlags, so overrides are
    // refused until those are loaded.
    if (!m_displayFlags.contains(key))
        return;
    QHash<QString, bool> inner = m_clientOverridesBool.value(id);
    // Tests whether a value was given, not what it is: false is stored as an override, none
    // removes it.
    if (on)
        inner.insert(key, *on);
    else
        inner.remove(key);
    // As with the texts, an empty inner map must not stay behind, or the screen would still count
    // as overridden.
    if (inner.isEmpty())
        m_clientOverridesBool.remove(id);
    else
        m_clientOverridesBool.insert(id, inner);
    storeScreenSettings(StageDisplaySettingsKeys::clientOverridesBool);
    pushDisplayState(id);
    emit changed();
}

namespace {
// The text changes with the millisecond clock, which sets one logo change apart from the next:
// 1700000000500 milliseconds give "1700000000.5".
QString screensLogoBump()
{
    // Seconds since 1970, the shortest text that reads back the same.
    return QString::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 'f', QLocale::FloatingPointShortest);
}
}  // namespace

void CorvalletLiveServer::setDisplayLogo(const QString& id, const std::optional<QByteArray>& bytes)
{
    // Every browser is served these bytes: anything but a PNG or JPEG of
    // bounded size is refused.
    if (bytes && !bytes->isEmpty() && !isServableLogo(*bytes))
        return;
    // Both no value and empty bytes remove the screen's own logo. A refused image has already
    // returned above, so the previous logo stays and no event goes out.
    if (bytes && !bytes->isEmpty())
        m_clientLogos.insert(id, *bytes);
    else
        m_clientLogos.remove(id);
    storeScreenSettings(StageDisplaySettingsKeys::clientLogos);
    sendDisplayEvent(id, QStringLiteral("logobump"), screensLogoBump());
    // The state follows the bump because a new or removed logo can also change hasLogo and the
    // title.
    pushDisplayState(id);
    emit changed();
}

void CorvalletLiveServer::resetDisplayOverrides(const QString& id)
{
    // Clears the texts, switches and logo of this screen. Its name, content mode, sound, show
    // audio and volume are separate settings and stay as they are.
    m_clientOverridesStr.remove(id);
    m_clientOverridesBool.remove(id);
    m_clientLogos.remove(id);
    storeScreenSettings(StageDisplaySettingsKeys::clientOverridesStr);
    storeScreenSettings(StageDisplaySettingsKeys::clientOverridesBool);
    storeScreenSettings(StageDisplaySettingsKeys::clientLogos);
    sendDisplayEvent(id, QStringLiteral("logobump"), screensLogoBump());
    // Pushed after all three maps are cleared, so the screen gets a single state in which the
    // shared look applies again.
    pushDisplayState(id);
    emit changed();
}

bool CorvalletLiveServer::displayHasLogo(const QString& id) const
{
    // An id without an entry gives empty bytes, so a missing logo and an empty one read the same.
    return !m_clientLogos.value(id).isEmpty();
}

bool CorvalletLiveServer::displayHasOverrides(const QString& id) const
{
    return m_clientOverridesStr.contains(id) || m_clientOverridesBool.contains(id) || displayHasLogo(id);
}

std::optional<QByteArray> CorvalletLiveServer::stageLogoData() const
{
    if (!m_stageLogoProvider)
        return std::nullopt;
    std::optional<QByteArray> logo = m_stageLogoProvider();
    // The provider's image has to meet the same limits as a screen's own. An empty one fails the
    // test too, so a returned logo has content.
    if (logo && !isServableLogo(*logo))
        return std::nullopt;
    return logo;
}

std::optional<QByteArray> CorvalletLiveServer::screenLogoData(const QString& id) const
{
    // Tested again here because a logo loaded from the settings was checked only for its type. One
    // that fails gives way to the stage logo instead of leaving the screen without any.
    if (displayHasLogo(id) && isServableLogo(m_clientLogos.value(id)))
        return m_clientLogos.value(id);
    return stageLogoData();
}

// Changes the shared state document into the one this screen should see. The switches are laid
// over it first, then the logo field is set, and the title fields are worked out again only if the
// screen has something that affects them.
void CorvalletLiveServer::applyScreenOverrides(QJsonObject& document, const QString& id) const
{
    const QHash<QString, bool> flags = m_clientOverridesBool.value(id);
    for (auto it = flags.begin(); it != flags.end(); ++it)
        document.insert(it.key(), it.value());
    const std::optional<QByteArray> logo = screenLogoData(id);
    const bool hasLogo = logo && !logo->isEmpty();
    // Written for every screen, before the early return, as it depends on which logo this id would
    // be served.
    document.insert(QStringLiteral("hasLogo"), hasLogo);
    const QHash<QString, QString> texts = m_clientOverridesStr.value(id);
    // Without a text override or a logo of its own the title fields already in the document stand.
    // A logo alone is enough to go on, since the shared title mode may be the logo.
    if (!texts.contains(QStringLiteral("titleMode")) && !texts.contains(QStringLiteral("customTitleText"))
        && !displayHasLogo(id))
        return;
    // Each text falls back to the shared one separately, so a screen may override the custom text
    // and still follow the shared mode.
    const QString modeText = texts.contains(QStringLiteral("titleMode"))
                                 ? texts.value(QStringLiteral("titleMode"))
                                 : document.value(QStringLiteral("titleMode")).toString(QStringLiteral("showName"));
    // Passing through the enum turns an unknown stored name into showName before it is written
    // back to the document.
    const TitleMode mode = titleModeFromName(modeText);
    const QString custom = (texts.contains(QStringLiteral("customTitleText"))
                                ? texts.value(QStringLiteral("customTitleText"))
                                : document.value(QStringLiteral("customTitleText")).toString())
                               .trimmed();
    const QString showName = document.value(QStringLiteral("showName")).toString();
    document.insert(QStringLiteral("titleMode"), titleModeName(mode));
    document.insert(QStringLiteral("titleHasLogo"), hasLogo && mode == TitleMode::logo);
    // The show name is the fallback whenever the chosen mode has nothing to show. Custom text "  "
    // trims to empty and gives the show name, as does logo mode without a logo. Logo mode with one
    // gives an empty title, and titleHasLogo is then true.
    QString title = showName;
    if (mode == TitleMode::customText && !custom.isEmpty())
        title = custom;
    else if (mode == TitleMode::logo && hasLogo)
        title.clear();
    document.insert(QStringLiteral("titleText"), title);
}

// ---- Roster -------------------------------------------------------------------------

QList<QPair<QString, QString>> CorvalletLiveServer::blockedDisplays() const
{
    QStringList ids(m_blockedIDs.begin(), m_blockedIDs.end());
    // Sorted by id so that the order stays the same from call to call. The second text of a pair
    // is empty for a screen that was not named.
    std::sort(ids.begin(), ids.end());
    QList<QPair<QString, QString>> out;
    for (const QString& id : ids)
        out.append({id, m_clientNames.value(id)});
    return out;
}

// Brings the roster in line with the open event streams, then removes closed, unnamed screens by
// age and by number per network. Presence has to be settled first, because both removals read the
// connected mark.
void CorvalletLiveServer::refreshDisplayPresence()
{
    const auto now = monotonicNow();
    bool any = false;
    for (StageDisplayClient& c : m_displayClients) {
        // One open event stream with the id is enough; picture and audio connections do not count
        // as presence here.
        const bool open = std::any_of(m_sseClients.begin(), m_sseClients.end(),
                                      [&](const SSEClient& s) { return s.id == c.id; });
        if (c.connected != open) {
            c.connected = open;
            any = true;
        }
    }
    const qsizetype before = m_displayClients.size();
    // Removal concerns only screens that are both closed and unnamed, so giving a screen a name
    // keeps it in the roster while it is away.
    const auto lingering = [](const StageDisplayClient& c) { return !c.connected && c.name.isEmpty(); };
    // At exactly 90 seconds a screen still stays. One registered ten minutes ago goes on the first
    // pass that finds its stream closed, with no further wait.
    m_displayClients.removeIf(
        [&](const StageDisplayClient& c) { return lingering(c) && now - c.registeredAt > kUnnamedScreenLinger; });
    // A stream without a screen's cookie is a new screen each time: a
    // network's newest few that left linger, its older ones go at once, so
    // one opening and closing streams fills no list, and never another
    // network's share of it.
    QHash<QString, std::size_t> kept;
    // Runs from the end, where the newest entries are, so those are counted first. Going backwards
    // also means a removal does not shift the entries still to be visited.
    for (qsizetype i = m_displayClients.size() - 1; i >= 0; --i) {
        const StageDisplayClient& c = m_displayClients.at(i);
        // The count rises only for lingering screens, so open or named ones use up none of the
        // share. With a limit of 2 and five lingering screens of one network, the last two stay
        // and the three before them go.
        if (lingering(c) && ++kept[shareHostKey(c.ip)] > kLingeringScreensPerNetwork)
            m_displayClients.removeAt(i);
    }
    // One signal at most per pass, and none when nothing changed, so listeners are not woken for a
    // repeated call.
    if (any || m_displayClients.size() != before)
        emit changed();
}

}  // namespace corvallet
