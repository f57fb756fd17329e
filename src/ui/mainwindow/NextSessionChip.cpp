/*
 * Paints a capsule with a symbol and one line of text that comes from a function returning an
 * optional string. A refresh pulls that text, stores it, and asks for a new layout and a repaint
 * only when it differs; the size hint and the painting then read the stored copy alone. Refreshes
 * come once from the constructor, then from a ticker, and from the schedule's change signal when
 * the chip is built on a manager. Without a text the size hint is zero by zero and nothing is
 * painted.
 */
#include "NextSessionChip.h"

#include "ToolbarChipPainter.h"
#include "project/ScheduledRecordingManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kNextSessionPadX = 8;
constexpr int kNextSessionPadY = 4;
constexpr int kNextSessionIcon = 11;
constexpr int kNextSessionSpacing = 4;

QFont nextSessionFont()
{
    return Typography::monospacedFont(10, Typography::Weight::Semibold);
}
}  // namespace

// The summary holds a guarded pointer, so it reads as none once the manager is gone, while the
// ticker may go on asking.
NextSessionChip::NextSessionChip(ScheduledRecordingManager& schedule, Scheduler& scheduler, QWidget* parent)
    : NextSessionChip(
          [guard = QPointer<ScheduledRecordingManager>(&schedule)]() -> std::optional<QString> {
              return guard ? summaryOf(*guard) : std::nullopt;
          },
          scheduler, parent)
{
    connect(&schedule, &ScheduledRecordingManager::scheduleChanged, this, [this] { refresh(); });
}

NextSessionChip::NextSessionChip(Summary summary, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_summary(std::move(summary)),
      m_ticker(new Ticker(std::chrono::seconds(30), [this](std::chrono::nanoseconds) { refresh(); }, &scheduler, this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker->attach(this);
    m_ticker->start();
    refresh();
}

std::optional<QString> NextSessionChip::summaryOf(const ScheduledRecordingManager& schedule)
{
    if (!schedule.schedule().enabled)
        return std::nullopt;
    return schedule.nextStartSummary();
}

void NextSessionChip::refresh()
{
    // Calling an empty std::function would throw, so one counts as no summary.
    std::optional<QString> text = m_summary ? m_summary() : std::nullopt;
    // An empty string becomes no text, so the size hint and the painting need to test only the
    // optional.
    if (text && text->isEmpty())
        text.reset();
    if (text == m_text)
        return;
    m_text = std::move(text);
    updateGeometry();
    update();
}

QSize NextSessionChip::sizeHint() const
{
    if (!m_text)
        return {0, 0};
    const QFontMetrics metrics(nextSessionFont());
    // A text 90 wide gives 8 * 2 + 11 + 4 + 90 + 1 = 122.
    return {kNextSessionPadX * 2 + kNextSessionIcon + kNextSessionSpacing + metrics.horizontalAdvance(*m_text) + 1,
            kNextSessionPadY * 2 + std::max(metrics.height(), kNextSessionIcon)};
}

void NextSessionChip::paintEvent(QPaintEvent*)
{
    if (!m_text)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Palette::withOpacity(Palette::accent(), 0.75);
    ToolbarChipPainter::capsule(painter, QRectF(rect()), Palette::withOpacity(Palette::accent(), 0.1));
    SymbolIcon::paint(painter,
                      QRectF(kNextSessionPadX, (height() - kNextSessionIcon) / 2.0, kNextSessionIcon, kNextSessionIcon),
                      QStringLiteral("calendar.badge.clock"), ink);
    painter.setFont(nextSessionFont());
    painter.setPen(ink);
    // The text starts at 8 + 11 + 4 = 23, the same parts that sizeHint() adds up.
    const qreal x = kNextSessionPadX + kNextSessionIcon + kNextSessionSpacing;
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, *m_text);
}

}  // namespace corvallet
