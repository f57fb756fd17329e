#pragma once

#include "statistics/RehearsalComparison.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

enum class CompareTab { timing, cues, notes, incidents, sideBySide };

// A tab of the workspace's bar: its title, on the Cues tab the count of
// changed cues, and an underline in side A's colour while it is current.
class CompareTabButton : public QAbstractButton {
    Q_OBJECT

public:
    CompareTabButton(const QString& title, const QString& badge, QWidget* parent = nullptr);
    QString badge() const { return m_badge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_badge;
};

// One finished comparison: a header with "Pick recordings" and "Done", the
// two runs' cards, a tab bar and the current tab's view (made when its tab is
// chosen, in a vertically scrolling area).
class CompareWorkspace : public QWidget {
    Q_OBJECT

public:
    CompareWorkspace(const RehearsalComparison& comparison, std::function<void()> onPickAgain,
                     std::function<void()> onClose, QWidget* parent = nullptr);

    static QString tabTitle(CompareTab tab);
    static std::optional<CompareTab> tabFromTitle(const QString& title);
    // A's department colours, with B's filling departments A does not colour.
    static QMap<QString, QString> mergedDepartmentColors(const RehearsalComparison& comparison);
    // "3 Δ" for three changed cues; empty when none changed.
    static QString cuesBadgeText(const RehearsalComparison& comparison);
    // The card's summary line: run label · date [· duration].
    static QString summaryLine(const RehearsalSide& side);

    CompareTab tab() const { return m_tab; }
    void setTab(CompareTab tab);
    CompareTabButton* tabButton(CompareTab tab) const { return m_tabButtons.value(int(tab)); }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* pickAgainButton() const { return m_pickAgain; }
    QWidget* content() const { return m_content; }
    // The current tab's view (TimingTab, CuesTab, NotesTab, IncidentsTab or
    // SideBySidePlaceholder).
    QWidget* tabView() const { return m_tabView; }

private:
    QWidget* makeTab(CompareTab tab);

    const RehearsalComparison m_comparison;
    CompareTab m_tab = CompareTab::timing;
    QMap<int, CompareTabButton*> m_tabButtons;
    QPushButton* m_done = nullptr;
    QPushButton* m_pickAgain = nullptr;
    QVBoxLayout* m_contentHost = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_tabView = nullptr;
};

}  // namespace corvallet
