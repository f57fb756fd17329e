/*
 * Keeps a red-tinted strip in step with the crash recovery notice held in AppState. The
 * constructor builds the row, connects the notice's change signal to refresh() and then calls
 * refresh() once, so a notice set earlier shows too. Dismissing writes only to the state; the
 * strip itself is shown or hidden by refresh() alone. The state is held through a QPointer, and
 * dismiss() and refresh() do nothing once it is gone.
 */
#include "CrashRecoveryBanner.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace corvallet {

CrashRecoveryBanner::CrashRecoveryBanner(AppState& state, QWidget* parent) : QWidget(parent), m_state(&state)
{
    setObjectName(QStringLiteral("crashRecoveryBanner"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::withOpacity(Palette::red(), 0.15));
    setPalette(palette);
    // A child widget does not fill its background by default, so the Window colour set above would
    // not be seen without this.
    setAutoFillBackground(true);

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(14, 5, 14, 5);
    line->setSpacing(10);
    auto* symbol = new PlainLabel(this);
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("bolt.trianglebadge.exclamationmark.fill"),
                                         SymbolIcon::boxSizeForPointSize(12), Palette::red(), devicePixelRatioF()));
    line->addWidget(symbol);
    m_text = new PlainLabel(this);
    m_text->setObjectName(QStringLiteral("crashRecoveryText"));
    m_text->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    // One line, however long: the label may be narrower than its text.
    m_text->setWordWrap(false);
    m_text->setMinimumWidth(0);
    // Ignored drops the label's size hint, so a long notice is cut off instead of forcing the
    // window wider; the stretch of 1 below then hands the label the width left over.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(m_text, 1);
    line->addSpacing(8);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("dismissButton"));
    close->setAutoRaise(true);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Palette::secondary()));
    close->setIconSize(QSize(10, 10));
    close->setToolTip(plainToolTip(dismissToolTip()));
    connect(close, &QToolButton::clicked, this, &CrashRecoveryBanner::dismiss);
    line->addWidget(close);

    connect(&state, &AppState::crashRecoveryNoticeChanged, this, &CrashRecoveryBanner::refresh);
    refresh();
}

QString CrashRecoveryBanner::dismissToolTip()
{
    return QStringLiteral("Dismiss, also cancels the automatic recording restart");
}

// Reads the label back, so there is no second copy of the text to keep in step.
QString CrashRecoveryBanner::text() const
{
    return m_text->text();
}

void CrashRecoveryBanner::dismiss()
{
    if (!m_state)
        return;
    m_state->setCrashRecoveryNotice(std::nullopt);
    m_state->setCrashRecoveryAutoArm(false);
}

void CrashRecoveryBanner::refresh()
{
    if (!m_state)
        return;
    const std::optional<QString> notice = m_state->crashRecoveryNotice();
    // No notice and an empty notice give the same label text, which is why visibility is decided
    // from the optional and not from the text.
    m_text->setText(notice.value_or(QString()));
    setVisible(isShown(notice));
}

}  // namespace corvallet
