/*
 * Paints a named glyph from SVG text that is made anew in the current colour at each paint.
 * Nothing drawn is cached, so a change of name or colour only has to ask for a repaint.
 */
#include "ui/notes/DeptIcon.h"

#include "notesserver/DepartmentIcons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace corvallet {

DeptIcon::DeptIcon(const QString& name, QWidget* parent) : QWidget(parent), m_name(name)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void DeptIcon::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
}

void DeptIcon::setColor(const QColor& color)
{
    m_color = color;
    update();
}

bool DeptIcon::hasGlyph() const
{
    return !DepartmentIcons::markup(m_name).isEmpty();
}

void DeptIcon::paintEvent(QPaintEvent*)
{
    // A colour never set is invalid; reading the palette here lets the glyph follow palette
    // changes.
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const QByteArray svg = DepartmentIcons::svg(m_name, color);
    if (svg.isEmpty())
        return;
    QSvgRenderer renderer(svg);
    const int side = std::min(width(), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Draws in the largest centred square: a 20 x 16 widget gets 16 x 16 at (2, 0).
    renderer.render(&painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

}  // namespace corvallet
