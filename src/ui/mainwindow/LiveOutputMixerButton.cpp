/*
 * Toggles a popover around a mixer widget that is made anew at each opening. setShowing() changes
 * the requested state and then opens or closes the popover, while a popover closed from outside
 * resets that state through its closed signal. Two flags carry such a close from the press that
 * caused it to the click that follows, so a single press does not close and reopen.
 */
#include "ui/mainwindow/LiveOutputMixerButton.h"
#include "ui/kit/PlainToolTip.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/kit/SymbolIcon.h"

#include <QCursor>
#include <QGuiApplication>

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {
constexpr qreal kMixerButtonPoints = 10;
}  // namespace

LiveOutputMixerButton::LiveOutputMixerButton(MixerFactory mixer, QWidget* parent)
    : QAbstractButton(parent), m_makeMixer(std::move(mixer))
{
    setObjectName(QStringLiteral("liveOutputMixerButton"));
    setToolTip(plainToolTip(toolTipText()));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a mixer to open there is nothing to offer.
    setVisible(bool(m_makeMixer));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The press that closed the popover from over this button is not a
        // second click that opens it again.
        if (m_ignoreClick) {
            m_ignoreClick = false;
            return;
        }
        setShowing(!m_showing);
    });
}

LiveOutputMixerButton::~LiveOutputMixerButton()
{
    if (m_popover)
        delete m_popover.data();
}

Popover* LiveOutputMixerButton::popover() const
{
    return m_popover.data();
}

void LiveOutputMixerButton::setShowing(bool showing)
{
    // Without a factory a request to show turns into one to hide, so m_showing cannot become true.
    if (!m_makeMixer)
        showing = false;
    if (showing == m_showing)
        return;
    m_showing = showing;
    if (showing)
        openPopover();
    else
        closePopover();
    emit showingChanged(showing);
}

void LiveOutputMixerButton::openPopover()
{
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("outputMixerFrame"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(mixerInset, mixerInset, mixerInset, mixerInset);
    QWidget* mixer = m_makeMixer();
    // The factory may return null; the popover then opens with an empty frame. Otherwise the
    // content is 460 + 2 * 8 = 476 wide.
    if (mixer) {
        mixer->setFixedWidth(mixerWidth);
        layout->addWidget(mixer);
    }
    m_mixer = mixer;
    auto* popover = new Popover(this, frame, Popover::Trigger::Manual, this);
    popover->setPreferredEdge(Popover::Edge::Bottom);
    // The inset above is the mixer's whole margin.
    if (auto* surface = qobject_cast<SurfaceWidget*>(popover->frame()))
        surface->setPadding(QMargins());
    m_popover = popover;
    // Closed from outside (a click elsewhere, Escape): the state follows.
    connect(popover, &Popover::closed, this, [this, popover] {
        // closePopover() has already let go of its popover when this signal comes, and
        // setShowing() reports that change itself; going on would handle the close twice.
        if (m_popover != popover)
            return;
        m_popover = nullptr;
        m_mixer = nullptr;
        popover->deleteLater();
        // True only if the left button is down over this button at the moment of closing. Escape
        // with no button held leaves it false, so the next click opens as usual.
        m_closedByThisPress = rect().contains(mapFromGlobal(QCursor::pos()))
                              && (QGuiApplication::mouseButtons() & Qt::LeftButton);
        // A press replayed to this button arrives before this turn ends.
        if (m_closedByThisPress)
            QTimer::singleShot(0, this, [this] { m_closedByThisPress = false; });
        if (m_showing) {
            m_showing = false;
            emit showingChanged(false);
        }
    });
    popover->open();
}

void LiveOutputMixerButton::closePopover()
{
    Popover* popover = m_popover;
    // Cleared before close(), so that the closed handler no longer recognises the popover and
    // returns.
    m_popover = nullptr;
    m_mixer = nullptr;
    if (!popover)
        return;
    popover->close();
    popover->deleteLater();
}

void LiveOutputMixerButton::mousePressEvent(QMouseEvent* event)
{
    // Hands the flag on to the click this press may end in. The assignment also clears a leftover
    // m_ignoreClick from a press that was released outside the button and so never became a click.
    m_ignoreClick = m_closedByThisPress;
    m_closedByThisPress = false;
    QAbstractButton::mousePressEvent(event);
}

QSize LiveOutputMixerButton::sizeHint() const
{
    const int box = SymbolIcon::boxSizeForPointSize(kMixerButtonPoints);
    return {box, box};
}

void LiveOutputMixerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Palette::withOpacity(Palette::cyan(), isDown() ? 0.55 : 0.8);
    SymbolIcon::paint(painter, QRectF(rect()), QStringLiteral("slider.vertical.3"), tint);
}

}  // namespace corvallet
