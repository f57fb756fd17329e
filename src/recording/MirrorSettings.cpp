/*
 * Keeps four settings as members in step with UserDefaults, in both directions. A setter changes
 * the member, emits its signals and then writes the store, whose changed signal leads to reload;
 * writes made elsewhere reach the members by that same route. A folder passes through
 * folderFromStored on every way in, so m_folder is either empty or a cleaned absolute path.
 */
#include "recording/MirrorSettings.h"

#include "foundation/UserDefaults.h"
#include "recording/RecordingSettingsKeys.h"

#include <QDir>

namespace corvallet {

MirrorSettings::MirrorSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(&defaults)
{
    m_enabled = defaults.boolValue(QLatin1String(RecordingSettingsKeys::mirrorEnabled)).value_or(false);
    m_clean = defaults.boolValue(QLatin1String(RecordingSettingsKeys::mirrorClean)).value_or(false);
    m_folder = folderFromStored(defaults.stringValue(QLatin1String(RecordingSettingsKeys::mirrorFolderBookmark)).value_or(QString()));
    m_folderDisplay = defaults.stringValue(QLatin1String(RecordingSettingsKeys::mirrorFolderDisplay)).value_or(QString());
    // Connected once the members hold the stored values, so the first reload compares against them
    // and not against unset ones.
    connect(&defaults, &UserDefaults::changed, this, &MirrorSettings::reload);
}

// An empty or relative path gives an empty string, which stands for no folder. cleanPath works on
// the text alone, so the folder need not exist: "/media/a/../takes/" becomes "/media/takes", and
// two spellings of one path compare equal.
QString MirrorSettings::folderFromStored(const QString& stored)
{
    if (stored.isEmpty() || !QDir::isAbsolutePath(stored))
        return {};
    return QDir::cleanPath(stored);
}

void MirrorSettings::setEnabled(bool enabled)
{
    if (enabled != m_enabled) {
        // Set before the signals, so a slot reading it back gets the new value, and before the
        // write, so reload sees no difference.
        m_enabled = enabled;
        emit enabledChanged();
        emit settingsChanged();
    }
    // Written even when nothing changed: a key never stored reads as false, and setting false then
    // stores it explicitly.
    if (m_defaults)
        m_defaults->set(QLatin1String(RecordingSettingsKeys::mirrorEnabled), enabled);
}

void MirrorSettings::setClean(bool clean)
{
    if (clean != m_clean) {
        m_clean = clean;
        emit cleanChanged();
        emit settingsChanged();
    }
    if (m_defaults)
        m_defaults->set(QLatin1String(RecordingSettingsKeys::mirrorClean), clean);
}

bool MirrorSettings::storeFolder(const QString& path)
{
    const QString folder = folderFromStored(path);
    // A path turned down here leaves the member, the stored value and the display text as they
    // were.
    if (folder.isEmpty())
        return false;
    if (folder != m_folder) {
        m_folder = folder;
        emit folderChanged();
        emit settingsChanged();
    }
    if (m_defaults)
        m_defaults->set(QLatin1String(RecordingSettingsKeys::mirrorFolderBookmark), folder);
    // The display text becomes the path itself, so a caller wanting another text must set it
    // afterwards. When folder and text both change, settingsChanged is emitted twice, once by each
    // method.
    setFolderDisplay(folder);
    return true;
}

void MirrorSettings::setFolderDisplay(const QString& text)
{
    if (text != m_folderDisplay) {
        m_folderDisplay = text;
        emit folderDisplayChanged();
        emit settingsChanged();
    }
    if (m_defaults)
        m_defaults->set(QLatin1String(RecordingSettingsKeys::mirrorFolderDisplay), text);
}

void MirrorSettings::reload(const QStringList& keys)
{
    // Our own writes come back here with the value already published. A write
    // naming several keys (an import) gives one settingsChanged.
    if (!m_defaults)
        return;
    bool any = false;
    const auto stored = [&](const char* key) { return keys.contains(QLatin1String(key)); };
    if (stored(RecordingSettingsKeys::mirrorEnabled)) {
        const bool enabled = m_defaults->boolValue(QLatin1String(RecordingSettingsKeys::mirrorEnabled)).value_or(false);
        if (enabled != m_enabled) {
            m_enabled = enabled;
            emit enabledChanged();
            any = true;
        }
    }
    if (stored(RecordingSettingsKeys::mirrorClean)) {
        const bool clean = m_defaults->boolValue(QLatin1String(RecordingSettingsKeys::mirrorClean)).value_or(false);
        if (clean != m_clean) {
            m_clean = clean;
            emit cleanChanged();
            any = true;
        }
    }
    if (stored(RecordingSettingsKeys::mirrorFolderBookmark)) {
        // A removed key or a relative path gives an empty folder here, so it clears m_folder; the
        // previous folder is not kept.
        const QString folder = folderFromStored(
            m_defaults->stringValue(QLatin1String(RecordingSettingsKeys::mirrorFolderBookmark)).value_or(QString()));
        if (folder != m_folder) {
            m_folder = folder;
            emit folderChanged();
            any = true;
        }
    }
    if (stored(RecordingSettingsKeys::mirrorFolderDisplay)) {
        const QString display =
            m_defaults->stringValue(QLatin1String(RecordingSettingsKeys::mirrorFolderDisplay)).value_or(QString());
        if (display != m_folderDisplay) {
            m_folderDisplay = display;
            emit folderDisplayChanged();
            any = true;
        }
    }
    // Comes after all the named keys are taken over. A slot on enabledChanged may still see the
    // old folder, while one on settingsChanged sees the whole new set.
    if (any)
        emit settingsChanged();
}

}  // namespace corvallet
