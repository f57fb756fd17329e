/*
 * Shortens a label's text in the middle to fit its width. A helper object, owned by the label,
 * holds the full text and recomputes the shown text on every resize, so the label's own text() may
 * be the shortened form. MiddleElidedLabel bases its size hints on the full text; hints taken from
 * the shortened text would keep it from growing back.
 */
#include "ui/kit/MiddleElidedText.h"

#include "ui/kit/PlainToolTip.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace corvallet {

MiddleElidedText::MiddleElidedText(QLabel* label) : QObject(label), m_label(label)
{
    // A path is shown as written, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->installEventFilter(this);
}

void MiddleElidedText::set(QLabel* label, const QString& text)
{
    // Reusing the helper keeps one full text and one event filter per label, however often the
    // text is set.
    auto* elider = label->findChild<MiddleElidedText*>(QString(), Qt::FindDirectChildrenOnly);
    if (!elider)
        elider = new MiddleElidedText(label);
    elider->setFullText(text);
}

void MiddleElidedText::setFullText(const QString& text)
{
    m_full = text;
    m_label->setToolTip(plainToolTip(text));
    apply();
}

bool MiddleElidedText::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label && event->type() == QEvent::Resize)
        apply();
    return false;
}

void MiddleElidedText::apply()
{
    // Below 40 pixels the text is still elided for 40 and the label clips it.
    const int width = std::max(m_label->width(), 40);
    m_label->setText(m_label->fontMetrics().elidedText(m_full, Qt::ElideMiddle, width));
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : PlainLabel(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    MiddleElidedText::set(this, text);
}

void MiddleElidedLabel::setFullText(const QString& text)
{
    MiddleElidedText::set(this, text);
    // The elided text can come out unchanged while the full text, and so the size hint, differs.
    updateGeometry();
}

QString MiddleElidedLabel::fullText() const
{
    const auto* elider = findChild<MiddleElidedText*>(QString(), Qt::FindDirectChildrenOnly);
    return elider ? elider->fullText() : text();
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // One point more than the advance: a label given exactly the advance
    // may still elide the last glyph.
    return {fontMetrics().horizontalAdvance(fullText()) + 2 + margins.left() + margins.right(),
            PlainLabel::sizeHint().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // Text with a 25 pixel hint asks for 25, one with 300 for 40, so long text can shrink.
    return {std::min(40, sizeHint().width()), PlainLabel::minimumSizeHint().height()};
}

}  // namespace corvallet
