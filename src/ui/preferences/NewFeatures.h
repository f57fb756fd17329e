#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace corvallet {

class UserDefaults;

// Which settings carry a "New" mark: those introduced after the version the
// user started from (the baseline) and up to this one, until the user has
// left the tab that shows them. The baseline is fixed at the first start of a
// version that has the marks: "1.0" for an earlier installation (one that
// has a recent or last project), this version for a fresh one, so a new
// user sees no marks. The application makes the shared store while it
// finishes launching, so the baseline is set before the window first opens.
class NewFeatures : public QObject {
    Q_OBJECT

public:
    struct NewSetting {
        QString id;
        QString tab;
        QString introduced;
    };

    // `current`: this application's version.
    NewFeatures(UserDefaults& defaults, const QString& current, QObject* parent = nullptr);

    // On the standard defaults with the application's version, made on first use.
    static NewFeatures& shared();

    static const QList<NewSetting>& table();

    QString baseline() const { return m_baseline; }
    QString current() const { return m_current; }
    const QSet<QString>& seen() const { return m_seen; }

    bool isNew(const QString& id) const;
    // Whether any setting of the tab (a navigation identifier) is new now.
    bool tabHasNew(const QString& tab) const;
    // Marks every setting of `tab` that is new now as seen, and stores them.
    void markSeen(const QString& tab);

    // Versions compared part by part as numbers ("1.10" > "1.9"); missing
    // parts count as 0.
    static int compareVersions(const QString& a, const QString& b);

signals:
    void seenChanged();

private:
    UserDefaults& m_defaults;
    QString m_current;
    QString m_baseline;
    QSet<QString> m_seen;
};

}  // namespace corvallet
