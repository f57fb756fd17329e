#pragma once

#include <QDate>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QPushButton;

namespace corvallet {

// The "about" window's content: the application's name, version and build,
// what it is for, links to the maker's website, documentation and privacy
// page, the update check and the credits. Fixed at 540 × 380, always dark.
// Holds no state; the update button follows the action it is given.
class AboutView : public QWidget {
    Q_OBJECT
public:
    struct Links {
        QUrl website;
        QUrl documentation;
        QUrl privacy;
    };

    // `checkForUpdates` is the application's one update action (its
    // enabled state is the updater's); `openURL` opens an address in the
    // browser.
    AboutView(QAction* checkForUpdates, Links links, std::function<void(const QUrl&)> openURL,
              QWidget* parent = nullptr);

    static QString windowTitleText() { return QStringLiteral("About Corvallet"); }
    // "Version 1.2 (build 34)"; empty pieces stay empty.
    static QString versionText(const QString& shortVersion, const QString& buildNumber);
    static QString descriptionText();
    static QString creditsText();
    // "© 2026 The Corvallet developers"
    static QString footerText(const QDate& today);

    // Tests: the parts a user presses or reads.
    QPushButton* updateButton() const { return m_update; }
    QPushButton* linkButton(const QString& title) const;
    QString versionLine() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QAction* m_checkForUpdates;
    QLabel* m_version = nullptr;
    QLabel* m_footer = nullptr;
    QPushButton* m_update = nullptr;
};

}  // namespace corvallet
