/*
 * Shows a button over its parent while AppState's full-screen flag is on, and clears that flag on
 * a click or a plain Escape. The flag is the only state: a click writes it, and follow(), run by
 * its change signal, shows or hides the button. No layout places the button, so an event filter on
 * the parent moves it on each resize and also sees the parent's key presses. The state is held by
 * reference and must outlive the button.
 */
#include "FullScreenExitButton.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {
constexpr int kExitInset = 14;
constexpr int kExitPadding = 9;
constexpr int kExitSymbol = 16;  // a 13-point symbol with its padding
}  // namespace

FullScreenExitButton::FullScreenExitButton(AppState& appState, QWidget* parent)
    : QAbstractButton(parent), m_appState(appState)
{
    Q_ASSERT(parent);
    setObjectName(QStringLiteral("fullScreenExitButton"));
    setCursor(Qt::PointingHandCursor);
    // Keyboard focus stays where it was when the button is clicked.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { m_appState.setIsFullscreenOverlay(false); });
    connect(&appState, &AppState::isFullscreenOverlayChanged, this, &FullScreenExitButton::follow);
    parent->installEventFilter(this);
    // Picks up a flag that was already on before the button existed.
    follow();
}

QSize FullScreenExitButton::sizeHint() const
{
    return {kExitSymbol + 2 * kExitPadding, kExitSymbol + 2 * kExitPadding};
}

void FullScreenExitButton::follow()
{
    const bool on = m_appState.isFullscreenOverlay();
    setVisible(on);
    if (on) {
        place();
        // Siblings created or raised in the meantime could cover the button, so it goes to the top
        // whenever the flag turns on.
        raise();
    }
}

void FullScreenExitButton::place()
{
    const QSize size = sizeHint();
    // The button is 16 + 2 * 9 = 34 wide, so in a parent 1000 wide its left edge lies at 1000 - 14
    // - 34 = 952.
    setGeometry(parentWidget()->width() - kExitInset - size.width(), kExitInset, size.width(), size.height());
}

bool FullScreenExitButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == parentWidget() && event->type() == QEvent::KeyPress && m_appState.isFullscreenOverlay()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Goes through click() so the key takes the same path as the pointer. Returning true
            // then keeps the key from the parent, while Escape with a modifier is passed on.
            click();
            return true;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

void FullScreenExitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Palette::withOpacity(Palette::white(), isDown() ? 0.30 : 0.18));
    const QRectF symbol(kExitPadding, kExitPadding, kExitSymbol, kExitSymbol);
    SymbolIcon::paint(painter, symbol, QStringLiteral("arrow.down.right.and.arrow.up.left"), Palette::white());
}

}  // namespace corvallet
