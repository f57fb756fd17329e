#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace corvallet {

class CompanionManager;

// Companion's variable library under its card: every known variable ID with
// its latest value and when that last changed, removal of the chosen entries,
// a field that adds a typed ID, and a re-scan that asks Companion for its
// variables (after taking in the references of the overlay texts). The
// re-scan waits while the link is off or an earlier one still runs.
class CompanionVariableLibrary : public QWidget {
    Q_OBJECT

public:
    // The texts of every overlay widget whose references are wanted; none
    // when the application has no overlay layouts to offer.
    using OverlayTexts = std::function<QStringList()>;

    explicit CompanionVariableLibrary(CompanionManager* companion, OverlayTexts overlayTexts = {},
                                      QWidget* parent = nullptr);

    // A typed ID trimmed, and "$(" … ")" taken off; valid when not empty and holding ":".
    static QString normalizedID(const QString& text);
    static bool isValidID(const QString& normalized);

    QTreeWidget* table() const { return m_table; }
    QLineEdit* filterField() const { return m_filter; }
    QString countText() const;
    bool showsEmptyState() const;
    // The IDs of the table's rows, in the order shown.
    QStringList shownIDs() const;
    QLineEdit* addField() const { return m_addField; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* rescanButton() const { return m_rescanButton; }
    bool isRescanning() const { return m_rescanning; }

private:
    void refresh();
    void addTyped();
    void removeChosen();
    void rescan();

    QPointer<CompanionManager> m_companion;
    OverlayTexts m_overlayTexts;
    QTreeWidget* m_table = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_filter = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_renameNote = nullptr;
    QLineEdit* m_addField = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_rescanButton = nullptr;
    bool m_rescanning = false;
};

}  // namespace corvallet
