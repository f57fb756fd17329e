#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvallet {

class CompanionManager;

// A text field for overlay text that may hold Companion references
// ("$(connection:variable)"): while a reference opened with "$(" is being
// typed at the end, the known variable IDs that contain what was typed are
// offered in a list under the field; clicking one completes the reference.
// Every change tells Companion's link which references the text holds, so
// their values are fetched while polling.
class CompanionVariableField : public QWidget {
    Q_OBJECT

public:
    CompanionVariableField(CompanionManager* companion, const QString& placeholder, QWidget* parent = nullptr);

    // The open reference at the end of `text` (what follows its last "$("
    // when no ")" follows), or none.
    static std::optional<QString> openReference(const QString& text);
    // The IDs of `known` offered for `filter` (all when it is empty), in order.
    static QStringList suggestionsFor(const QStringList& known, const QString& filter);
    // `text` with its open reference completed by `id`, or "$(id)" appended.
    static QString chooseIn(const QString& text, const QString& id);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    // The suggestions shown (empty while the list is hidden).
    QStringList shownSuggestions() const;
    void choose(const QString& id);

signals:
    void textChanged(const QString& text);

private:
    void follow(const QString& text);

    QPointer<CompanionManager> m_companion;
    QLineEdit* m_edit = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QStringList m_shown;
};

}  // namespace corvallet
