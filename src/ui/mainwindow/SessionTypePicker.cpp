/*
 * Paints the current session type as a capsule with a chevron and opens a menu on a left press to
 * change it. The picker keeps no copy of the type: a chosen item writes to the application state,
 * whose signal then brings the new label back through relabel. The size hint and the painting
 * measure the same text with the same font and constants, so they have to change together.
 */
#include "SessionTypePicker.h"

#include "ToolbarChipPainter.h"
#include "appstate/AppState.h"
#include "model/SessionTypeNames.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kSessionPickerPadLeading = 10;
constexpr int kSessionPickerPadTrailing = 7;
constexpr int kSessionPickerPadY = 5;
constexpr int kSessionPickerSpacing = 3;
constexpr int kSessionPickerChevron = 9;

QFont sessionPickerFont()
{
    return Typography::systemFont(11, Typography::Weight::Semibold);
}
}  // namespace

SessionTypePicker::SessionTypePicker(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    // Fixed in both directions, the picker is laid out at its hint, so relabel has to call
    // updateGeometry for a new label to fit.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto relabel = [this] {
        updateGeometry();
        update();
    };
    connect(&appState, &AppState::sessionTypeChanged, this, relabel);
    connect(&SessionTypeNames::shared(), &SessionTypeNames::namesChanged, this, relabel);
}

QString SessionTypePicker::labelText() const
{
    return label(m_appState.sessionType());
}

QSize SessionTypePicker::sizeHint() const
{
    const QFontMetrics metrics(sessionPickerFont());
    // A label 30 wide gives 10 + 30 + 3 + 9 + 7 + 1 = 60; the extra pixel matches the one
    // paintEvent adds to the text's rectangle.
    return {kSessionPickerPadLeading + metrics.horizontalAdvance(labelText()) + kSessionPickerSpacing
                + kSessionPickerChevron + kSessionPickerPadTrailing + 1,
            kSessionPickerPadY * 2 + metrics.height()};
}

void SessionTypePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ToolbarChipPainter::capsule(painter, QRectF(rect()), Palette::withOpacity(Qt::white, 0.08));
    const QFontMetrics metrics(sessionPickerFont());
    painter.setFont(sessionPickerFont());
    painter.setPen(Palette::secondary());
    const int textWidth = metrics.horizontalAdvance(labelText());
    painter.drawText(QRectF(kSessionPickerPadLeading, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelText());
    // With a label 30 wide the chevron starts at 10 + 30 + 3 = 43 and ends at 52, short of the
    // trailing padding.
    SymbolIcon::paint(painter,
                      QRectF(kSessionPickerPadLeading + textWidth + kSessionPickerSpacing,
                             (height() - kSessionPickerChevron) / 2.0, kSessionPickerChevron, kSessionPickerChevron),
                      QStringLiteral("chevron.down"), Palette::secondary());
}

QMenu* SessionTypePicker::buildMenu()
{
    auto* menu = new QMenu(this);
    // mousePressEvent builds a new menu each time and keeps no pointer to it, so the menu frees
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (SessionType type : allSessionTypes()) {
        // Full names always: the custom label shows only on the toolbar.
        menu->addAction(rawValue(type), this, [this, type] { m_appState.setSessionType(type); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Setup Sheet\u2026"), this, [this] { m_appState.setShowSessionSetup(true); });
    return menu;
}

void SessionTypePicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    buildMenu()->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace corvallet
