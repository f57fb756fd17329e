#include "recording/MirrorSettings.h"

#include "foundation/UserDefaults.h"

#include <QDir>

namespace corvallet {

MirrorSettings::MirrorSettings(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(&defaults)
{
    m_enabled = defaults.boolValue(QLatin1String(kEnabledKey)).value_or(false);
    m_clean = defaults.boolValue(QLatin1String(kCleanKey)).value_or(false);
    m_folder = folderFromStored(defaults.stringValue(QLatin1String(kFolderKey)).value_or(QString()));
    m_folderDisplay = defaults.stringValue(QLatin1String(kFolderDisplayKey)).value_or(QString());
    connect(&defaults, &UserDefaults::changed, this, &MirrorSettings::reload);
}

QString MirrorSettings::folderFromStored(const QString& stored)
{
    if (stored.isEmpty() || !QDir::isAbsolutePath(stored))
        return {};
    return QDir::cleanPath(stored);
}

void MirrorSettings::setEnabled(bool enabled)
{
    if (enabled != m_enabled) {
        m_enabled = enabled;
        emit enabledChanged();
        emit settingsChanged();
    }
    if (m_defaults)
        m_defaults->set(QLatin1String(kEnabledKey), enabled);
}

void MirrorSettings::setClean(bool clean)
{
    if (clean != m_clean) {
        m_clean = clean;
        emit cleanChanged();
        emit settingsChanged();
    }
    if (m_defaults)
        m_defaults->set(QLatin1String(kCleanKey), clean);
}

bool MirrorSettings::storeFolder(const QString& path)
{
    const QString folder = folderFromStored(path);
    if (folder.isEmpty())
        return false;
    if (folder != m_folder) {
        m_folder = folder;
        emit folderChanged();
        emit settingsChanged();
    }
    if (m_defaults)
        m_defaults->set(QLatin1String(kFolderKey), folder);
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
        m_defaults->set(QLatin1String(kFolderDisplayKey), text);
}

void MirrorSettings::reload(const QString& key)
{
    // Our own writes come back here with the value already published.
    if (!m_defaults)
        return;
    if (key == QLatin1String(kEnabledKey)) {
        const bool enabled = m_defaults->boolValue(key).value_or(false);
        if (enabled != m_enabled) {
            m_enabled = enabled;
            emit enabledChanged();
            emit settingsChanged();
        }
    } else if (key == QLatin1String(kCleanKey)) {
        const bool clean = m_defaults->boolValue(key).value_or(false);
        if (clean != m_clean) {
            m_clean = clean;
            emit cleanChanged();
            emit settingsChanged();
        }
    } else if (key == QLatin1String(kFolderKey)) {
        const QString folder = folderFromStored(m_defaults->stringValue(key).value_or(QString()));
        if (folder != m_folder) {
            m_folder = folder;
            emit folderChanged();
            emit settingsChanged();
        }
    } else if (key == QLatin1String(kFolderDisplayKey)) {
        const QString display = m_defaults->stringValue(key).value_or(QString());
        if (display != m_folderDisplay) {
            m_folderDisplay = display;
            emit folderDisplayChanged();
            emit settingsChanged();
        }
    }
}

}  // namespace corvallet
