/*
 * A line edit whose clear button and Escape key share one path, clearText. The button's visibility
 * follows textChanged, so it is right however the text changes.
 */
#include "SearchField.h"

#include "Palette.h"
#include "SymbolIcon.h"

#include <QAction>
#include <QKeyEvent>

namespace corvallet {

SearchField::SearchField(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(tr("Search"));
    addAction(SymbolIcon::icon(QStringLiteral("magnifyingglass"), Palette::secondary()), QLineEdit::LeadingPosition);
    m_clear = addAction(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()), QLineEdit::TrailingPosition);
    m_clear->setToolTip(tr("Clear"));
    // The field starts empty and no textChanged has come yet to hide the button.
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, &SearchField::clearText);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    // Style sheets write the namespace separator :: as two hyphens.
    setStyleSheet(QStringLiteral("corvallet--SearchField { border-radius: 6px; padding: 2px 2px;"
                                 " background: rgba(255,255,255,0.07); border: 1px solid rgba(255,255,255,0.12); }"
                                 "corvallet--SearchField:focus { border: 1px solid rgba(59,110,246,0.85); }"));
}

void SearchField::clearText()
{
    if (text().isEmpty())
        return;
    clear();
    // clear() emits textChanged but not textEdited, so listeners for the person's edits are told
    // here.
    emit textEdited(QString());
    emit cleared();
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    // Escape in an empty field keeps its usual handling.
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clearText();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace corvallet
