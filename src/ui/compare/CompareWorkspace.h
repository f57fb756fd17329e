#pragma once

#include "statistics/RehearsalComparison.h"

#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

enum class CompareTab { timing, cues, notes, incidents, sideBySide };

// One finished comparison: a header with "Pick recordings" and "Done", the
// two runs' cards, a tab bar and the current tab's content (made when its tab
// is chosen). The tab contents are their least forms: plain rows of what the
// comparison holds.
class CompareWorkspace : public QWidget {
    Q_OBJECT

public:
    CompareWorkspace(const RehearsalComparison& comparison, std::function<void()> onPickAgain,
                     std::function<void()> onClose, QWidget* parent = nullptr);

    static QString tabTitle(CompareTab tab);
    static std::optional<CompareTab> tabFromTitle(const QString& title);
    // A's department colours, with B's filling departments A does not colour.
    static QMap<QString, QString> mergedDepartmentColors(const RehearsalComparison& comparison);
    // The card's summary line: run label · date [· duration].
    static QString summaryLine(const RehearsalSide& side);

    CompareTab tab() const { return m_tab; }
    void setTab(CompareTab tab);
    QPushButton* tabButton(CompareTab tab) const { return m_tabButtons.value(int(tab)); }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* pickAgainButton() const { return m_pickAgain; }
    QWidget* content() const { return m_content; }
    // The texts of the current tab's rows, in order.
    QStringList contentRows() const;

private:
    QWidget* makeTab(CompareTab tab);

    const RehearsalComparison m_comparison;
    CompareTab m_tab = CompareTab::timing;
    QMap<int, QPushButton*> m_tabButtons;
    QPushButton* m_done = nullptr;
    QPushButton* m_pickAgain = nullptr;
    QVBoxLayout* m_contentHost = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace corvallet
