/*
 * A line edit that offers known variable IDs in a list below it while its text ends in an unclosed
 * "$(" reference. Every text change, typed or set, runs follow(), which filters the IDs and
 * rebuilds the rows if they differ. Clicking a row runs choose(), whose new text passes through
 * follow() again; the reference is closed by then, so the list hides.
 */
#include "ui/preferences/CompanionVariableField.h"

#include "links/CompanionManager.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

// Only the last "$(" counts: "$(a:b) $(c:d" gives "c:d", and "$(a:b)" gives none. A bare "$("
// gives an empty string, which differs from none and lets suggestionsFor() return every ID.
std::optional<QString> CompanionVariableField::openReference(const QString& text)
{
    const qsizetype at = text.lastIndexOf(QStringLiteral("$("));
    if (at < 0)
        return std::nullopt;
    const QString after = text.mid(at + 2);
    if (after.contains(QLatin1Char(')')))
        return std::nullopt;
    return after;
}

QStringList CompanionVariableField::suggestionsFor(const QStringList& known, const QString& filter)
{
    if (filter.isEmpty())
        return known;
    QStringList kept;
    for (const QString& id : known)
        if (id.contains(filter, Qt::CaseInsensitive))
            kept.append(id);
    return kept;
}

// An open reference runs to the end of the text and is replaced whole: "Cue $(a:b" with "a:bc"
// becomes "Cue $(a:bc)". Without one, the reference is appended.
QString CompanionVariableField::chooseIn(const QString& text, const QString& id)
{
    const QString reference = QStringLiteral("$(") + id + QStringLiteral(")");
    if (!openReference(text))
        return text + reference;
    return text.left(text.lastIndexOf(QStringLiteral("$("))) + reference;
}

CompanionVariableField::CompanionVariableField(CompanionManager* companion, const QString& placeholder, QWidget* parent)
    : QWidget(parent), m_companion(companion)
{
    setObjectName(QStringLiteral("companionVariableField"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(Typography::systemFont(11));
    column->addWidget(m_edit);
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("companionSuggestions"));
    m_list->setWidgetResizable(true);
    m_list->setMaximumHeight(160);
    m_list->setStyleSheet(QStringLiteral("#companionSuggestions { border: 1px solid rgba(128,128,128,64); border-radius: 6px; }"));
    m_rows = new QWidget(m_list);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_list->setWidget(m_rows);
    m_list->hide();
    column->addWidget(m_list);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Runs before the signal, so a listener finds the suggestions already matching the text.
        follow(text);
        emit textChanged(text);
    });
}

QString CompanionVariableField::text() const
{
    return m_edit->text();
}

void CompanionVariableField::setText(const QString& text)
{
    m_edit->setText(text);
}

QStringList CompanionVariableField::shownSuggestions() const
{
    // isHidden() reports the list's own flag, so suggestions count as shown even while the window
    // is not on screen.
    return m_list->isHidden() ? QStringList() : m_shown;
}

void CompanionVariableField::choose(const QString& id)
{
    m_edit->setText(chooseIn(m_edit->text(), id));
}

void CompanionVariableField::follow(const QString& text)
{
    const std::optional<QString> open = openReference(text);
    const QStringList known = m_companion ? m_companion->knownIDs() : QStringList();
    const QStringList shown = open && !known.isEmpty() ? suggestionsFor(known, *open) : QStringList();
    // Done for every text, including one without suggestions, and before the early return below.
    if (m_companion)
        m_companion->trackReferences(text);
    m_list->setVisible(!shown.isEmpty());
    if (shown == m_shown)
        return;
    m_shown = shown;
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            gone->hide();
            // Deletion must wait: this can run inside the clicked signal of one of these rows,
            // through choose() and setText(), and the button has to outlive its own signal.
            gone->deleteLater();
        }
        // takeAt() passes ownership of the item to the caller, and deleting the item leaves its
        // widget alone.
        delete item;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        auto* row = new QPushButton(shown[i], m_rows);
        row->setFlat(true);
        row->setFont(Typography::monospacedFont(11));
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 5px 8px; border: none; }"
                                          "QPushButton:hover { background-color: rgba(59,110,246,38); }"));
        connect(row, &QPushButton::clicked, this, [this, id = shown[i]] { choose(id); });
        m_rowLayout->addWidget(row);
        // Dividers go between rows only, so three suggestions get two.
        if (i + 1 < shown.size()) {
            auto* divider = new QFrame(m_rows);
            divider->setFrameShape(QFrame::HLine);
            m_rowLayout->addWidget(divider);
        }
    }
}

}  // namespace corvallet
