#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace corvallet {

class UserDefaults;

// The operator's choices for the backup mirror: whether every take is also
// written to a folder on a second disk, whether that copy leaves out the
// burned-in overlay, and which folder. Each setter publishes the value and
// stores it at once; the recorder reads them when a take starts, so a change
// during a take applies to the next one. A key changed by anyone else is
// followed.
//
// The folder is kept as its plain absolute path under the bookmark key (there
// are no security-scoped bookmarks here), and a display copy of it under its
// own key for the settings view.
class MirrorSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool clean READ clean WRITE setClean NOTIFY cleanChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QString folderDisplay READ folderDisplay WRITE setFolderDisplay NOTIFY folderDisplayChanged)

public:

    explicit MirrorSettings(UserDefaults& defaults, QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool clean() const { return m_clean; }
    void setClean(bool clean);

    // The mirror folder's absolute path; empty when none was chosen (or the
    // stored value is not an absolute path, such as a Mac's bookmark data).
    QString folder() const { return m_folder; }
    // Keeps `path` (made absolute and clean) as the mirror folder and its
    // display text. A path that is empty or not absolute stores nothing and
    // gives false. Touches no disk: whether the folder is there is the
    // recorder's question at take start.
    bool storeFolder(const QString& path);

    QString folderDisplay() const { return m_folderDisplay; }
    void setFolderDisplay(const QString& text);

    // The absolute form of a stored folder value, or empty for anything else.
    static QString folderFromStored(const QString& stored);

signals:
    void enabledChanged();
    void cleanChanged();
    void folderChanged();
    void folderDisplayChanged();
    // Any of the above.
    void settingsChanged();

private:
    void reload(const QStringList& keys);

    QPointer<UserDefaults> m_defaults;
    bool m_enabled = false;
    bool m_clean = false;
    QString m_folder;
    QString m_folderDisplay;
};

}  // namespace corvallet
