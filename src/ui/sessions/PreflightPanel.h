#pragma once

#include "ui/sessions/PreflightChecks.h"
#include "ui/sessions/PreflightDiskProbe.h"

#include <QDialog>
#include <QList>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvallet {

class Scheduler;
class RefreshCoalescer;
class Ticker;

// The show-ready check ("Show-Ready Check"): a fixed 470 × 640 sheet with a
// header ("Done" on Return), a divider and a scrolling column of eight
// sections of read-only check rows. Once a second (and when asked) it takes
// the managers' state through `gather`, the recording folder's state from its
// disk probe's last reading, and updates its rows in place; opening it starts,
// stops or changes nothing.
class PreflightPanel : public QDialog {
    Q_OBJECT

public:
    using LatestCue = preflight::LatestCue;
    using CheckStatus = preflight::CheckStatus;

    struct Sources {
        // Main thread, quick: everything but the disk figures.
        std::function<preflight::PreflightInputs()> gather;
        // The folder new recordings go to (its state is read on the probe's queue).
        std::function<QString()> recordingFolder;
        // The once-a-second redraw; none: the main thread's.
        Scheduler* scheduler = nullptr;
        // Reads the recording folder on its own queue; none: the file system.
        PreflightDiskProbe::Reader readDisk;
        // Connects the managers' change signals the panel reads to `changed`
        // (with `context` as the receiver), so a change shows before the
        // next second; coalesced to one redraw a turn.
        std::function<void(QObject* context, std::function<void()> changed)> observe;
    };

    explicit PreflightPanel(Sources sources, QWidget* parent = nullptr);
    ~PreflightPanel() override;

    // Takes the state now and asks for a new disk reading (the tick does
    // this each second; a new reading redraws without asking again).
    void rebuild();
    void dismissPanel();

    const QList<preflight::Section>& shownSections() const { return m_sections; }
    const preflight::Lines* linesOf(const QString& sectionTitle) const;
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* doneButton() const { return m_done; }
    PreflightDiskProbe* diskProbe() const { return m_disk; }
    Ticker* ticker() const { return m_ticker; }
    RefreshCoalescer* changes() const { return m_changes; }
    // The row widgets of a section, in order (kept across rebuilds).
    QList<QWidget*> rowWidgets(const QString& sectionTitle) const;

    static QColor statusColor(CheckStatus status);

private:
    struct SectionView {
        QString title;
        QVBoxLayout* rows = nullptr;
        QList<class PreflightLineView*> lines;
    };
    void refresh(bool readDisk);
    void apply(const QList<preflight::Section>& sections);

    Sources m_sources;
    PreflightDiskProbe* m_disk = nullptr;
    Ticker* m_ticker = nullptr;
    RefreshCoalescer* m_changes = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_done = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<SectionView> m_views;
    QList<preflight::Section> m_sections;
};

}  // namespace corvallet
