/*
 * Lets the show be renamed in place through a line edit that stays hidden until a left click.
 * beginEditing loads the stored name into the field, the event filter catches the keys that end
 * editing, and commit trims the draft and hands it to the rename callback. The view reads the name
 * from AppState but does not write it there itself.
 */
#include "ui/overlays/ShowNameView.h"

#include "appstate/AppState.h"
#include "overlays/OverlayFont.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace corvallet {

namespace {

// Spaces and tabs only: a name may not start or end with them.
QString showNameTrimmed(const QString& text)
{
    // Narrows a range from both ends: a tab, a space, "Hamlet" and a space give start 2 and end 8,
    // so six characters remain. An all-blank text leaves start equal to end and yields an empty
    // string.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}  // namespace

ShowNameView::ShowNameView(AppState& state, Rename rename, QWidget* parent)
    : QWidget(parent), m_state(state), m_rename(std::move(rename))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click to rename show"));
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Show Name"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    m_field->hide();
    // Key presses go to the focused field rather than to this widget, so they have to be caught
    // there.
    m_field->installEventFilter(this);
}

// A height of 1080 gives 34.56 at scale 1; a height of 400 would give 12.8 and is raised to 14.
// The scale applies after that minimum, so a small scale can still go below it.
double ShowNameView::nameFontSize(double fontScale, double canvasHeight)
{
    return fontScale * (canvasHeight > 0 ? std::max(0.032 * canvasHeight, 14.0) : 28.0);
}

QFont ShowNameView::nameFont(const std::optional<QString>& family, double fontScale, double canvasHeight)
{
    return overlayWidgetFont(family, nameFontSize(fontScale, canvasHeight), QFont::Bold);
}

void ShowNameView::setNameFont(const QFont& font)
{
    m_field->setFont(font);
}

void ShowNameView::beginEditing()
{
    // A second call would overwrite the draft with the stored name.
    if (m_editing)
        return;
    m_editing = true;
    m_field->setText(m_state.showName());
    m_field->setGeometry(rect());
    m_field->show();
    m_field->setFocus(Qt::MouseFocusReason);
    m_field->selectAll();
    emit editingChanged(true);
}

void ShowNameView::commit()
{
    if (!m_editing)
        return;
    const QString name = showNameTrimmed(m_field->text());
    // Cleared before the signal and the rename, so a commit called again from either of them
    // returns at once. Listeners hear that editing ended before the name changes.
    m_editing = false;
    m_field->hide();
    emit editingChanged(false);
    if (!name.isEmpty() && m_rename)
        m_rename(name);
}

void ShowNameView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        beginEditing();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ShowNameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_field->setGeometry(rect());
}

bool ShowNameView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape stores the draft as Return does.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            commit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
