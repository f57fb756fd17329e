#pragma once

#include "foundation/Expected.h"
#include "macropack/GrandMA3Pack.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;

namespace corvallet {

class MountWatcher;
class NewBadge;
class NewFeatures;
class Scheduler;
class SerialQueue;
class Spinner;
class Workspace;

// The card that installs the grandMA3 macro pack: a menu of the drives it
// can go onto (following mounts and unmounts), the onPC library of this
// computer when grandMA3 onPC is set up, the result of the last
// installation and a reveal of the folder it wrote. Drives are listed and
// the pack installed off the main thread; while an installation runs the
// card is disabled and a spinner turns.
class GrandMA3PackCard : public QWidget {
    Q_OBJECT

public:
    using InstallResult = GrandMA3Pack::InstallResult;
    struct Options {
        // None: the installer's own, on this computer.
        std::function<QList<GrandMA3Pack::Drive>()> listDrives;
        std::function<Expected<InstallResult>(const QString& destination)> install;
        QString home;  // none: the user's home folder
        // The mount table the drive menu follows; none: this process's own.
        std::function<QByteArray()> mountTable;
        Scheduler* scheduler = nullptr;  // the mount watcher's timers; none: the main thread's
        NewFeatures* features = nullptr;
        Workspace* workspace = nullptr;  // none: Workspace::shared()
    };

    explicit GrandMA3PackCard(QWidget* parent = nullptr);
    GrandMA3PackCard(Options options, QWidget* parent = nullptr);
    ~GrandMA3PackCard() override;

    // "<name>" or "<name>   <size> free".
    static QString driveRowText(const GrandMA3Pack::Drive& drive);
    // The result line of a successful installation.
    static QString successText(const InstallResult& result);
    // What the pack holds, as the card says it.
    static QString packDescription();
    // A copy started from any card of this process is running.
    static bool copyUnderWay();

    void refreshDrives();
    void runInstall(const QString& destination);
    void installForOnPC();
    void reveal();

    const QList<GrandMA3Pack::Drive>& drives() const { return m_drives; }
    bool isInstalling() const { return m_installing; }
    std::optional<QString> message() const { return m_message; }
    bool failed() const { return m_failed; }
    std::optional<QString> lastTarget() const { return m_lastTarget; }
    QPushButton* copyMenuButton() const { return m_copy; }
    QMenu* copyMenu() const { return m_menu; }
    QPushButton* onPCButton() const { return m_onPC; }
    QPushButton* revealButton() const { return m_reveal; }
    QLabel* resultLabel() const { return m_result; }
    Spinner* spinner() const { return m_spinner; }

signals:
    void drivesChanged();
    void installFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildMenu();
    void showResult(const Expected<InstallResult>& result);
    void refresh();

    Options m_options;
    std::unique_ptr<SerialQueue> m_reader;
    std::unique_ptr<MountWatcher> m_watcher;
    quint64 m_listing = 0;
    QList<GrandMA3Pack::Drive> m_drives;
    bool m_onPCInstalled = false;
    bool m_installing = false;
    std::optional<QString> m_message;
    bool m_failed = false;
    std::optional<QString> m_lastTarget;
    NewBadge* m_badge = nullptr;
    QPushButton* m_copy = nullptr;
    QMenu* m_menu = nullptr;
    QPushButton* m_onPC = nullptr;
    QPushButton* m_reveal = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_result = nullptr;
};

}  // namespace corvallet
