/*
 * Fills the access card from live state and turns its two buttons into calls on the model and the
 * lane links. inputs() reads the refusal, the account and the show's metadata anew for each
 * refresh() and each press of the action button, while m_model keeps what was dismissed or
 * requested. Closing, switching recordings and both ends of a request emit changed(). refresh()
 * only updates the texts and returns whether to show, so the owner has to act on its result.
 */
#include "ui/playback/PlaybackAccessBanner.h"
#include "ui/kit/PlainLabel.h"

#include "cues/CueManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

Surface::Style accessBannerStyle()
{
    Surface::Style style;
    style.material = Surface::Material::Regular;
    style.cornerRadius = 12;
    style.stroke = Palette::withOpacity(Palette::accentBlue(), 0.35);
    style.strokeWidth = 1;
    Surface::Shadow shadow;
    // Alpha 77 of 255 is about 30 percent black.
    shadow.color = QColor(0, 0, 0, 77);
    shadow.radius = 10;
    shadow.offset = QPointF(0, 4);
    style.shadow = shadow;
    return style;
}

}  // namespace

// The message and the action button start without text; refresh() fills them.
PlaybackAccessBanner::PlaybackAccessBanner(PlaybackView& view, QWidget* parent)
    : SurfaceWidget(accessBannerStyle(), parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackAccessBanner"));
    setPadding(QMargins(14, 14, 14, 14));
    setMaximumWidth(460);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    auto* symbol = new PlainLabel;
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.icloud"), 20, Palette::accentBlue()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title = new PlainLabel(LiveNotesAccessBanner::title());
    title->setFont(Typography::systemFont(14, Typography::Weight::Bold));
    m_message = new PlainLabel;
    m_message->setObjectName(QStringLiteral("accessBannerMessage"));
    m_message->setFont(Typography::systemFont(12));
    m_message->setWordWrap(true);
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_message->setPalette(secondary);
    m_action = new QPushButton;
    m_action->setObjectName(QStringLiteral("accessBannerAction"));
    m_action->setDefault(true);
    connect(m_action, &QPushButton::clicked, this, [this] { act(); });
    texts->addWidget(title);
    texts->addWidget(m_message);
    texts->addWidget(m_action, 0, Qt::AlignLeft);
    // Adding the column to the row also gives the two labels and the button this widget as their
    // parent.
    row->addLayout(texts, 1);
    row->addSpacing(4);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("accessBannerClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()));
    connect(m_close, &QToolButton::clicked, this, [this] {
        m_model.dismiss();
        emit changed();
    });
    row->addWidget(m_close, 0, Qt::AlignTop);
}

// Every link is optional: an unset cloudAccessDenial reads as no refusal, an unset isSignedIn as
// signed out. The show's code and name are filled in only when a cue manager with sidecar metadata
// exists.
LiveNotesAccessBanner::Inputs PlaybackAccessBanner::inputs() const
{
    const PlaybackLaneLinks& lanes = m_view.links().lanes;
    LiveNotesAccessBanner::Inputs in;
    in.denial = lanes.cloudAccessDenial ? lanes.cloudAccessDenial() : std::nullopt;
    in.signedIn = lanes.isSignedIn && lanes.isSignedIn();
    if (const CueManager* cues = m_view.links().cueManager; cues && cues->sidecarMeta) {
        in.hasMetadata = true;
        in.showCode = cues->sidecarMeta->showCode;
        in.showName = cues->sidecarMeta->showName;
    }
    return in;
}

// When the banner should not show, the old texts stay as they were.
bool PlaybackAccessBanner::refresh()
{
    const LiveNotesAccessBanner::Inputs in = inputs();
    if (!LiveNotesAccessBanner::shows(in, m_model.dismissed()))
        return false;
    m_message->setText(m_model.message(in));
    const QString title = m_model.actionTitle(in);
    // An empty title means there is nothing to press, so the button is hidden.
    m_action->setVisible(!title.isEmpty());
    m_action->setText(title);
    m_action->setEnabled(m_model.actionEnabled());
    return true;
}

void PlaybackAccessBanner::recordingSwitched()
{
    m_model.recordingSwitched();
    emit changed();
}

void PlaybackAccessBanner::act()
{
    const LiveNotesAccessBanner::Inputs in = inputs();
    const PlaybackLaneLinks& lanes = m_view.links().lanes;
    switch (m_model.action(in)) {
    case LiveNotesAccessBanner::Action::none: return;
    case LiveNotesAccessBanner::Action::signIn:
        if (lanes.signIn)
            lanes.signIn();
        return;
    case LiveNotesAccessBanner::Action::requestAccess: {
        // The refusal's code is read below, so a denial must be present; requesting() keeps a
        // second press from sending another request.
        if (!lanes.requestAccess || !in.denial || m_model.requesting())
            return;
        // Marked as started before the link is called, so that an answer arriving at once still
        // finds the request under way.
        m_model.requestStarted();
        emit changed();
        // The answer can come after the banner is gone; the guarded pointer is then null and the
        // answer is dropped.
        QPointer<PlaybackAccessBanner> self(this);
        lanes.requestAccess(in.denial->code, [self](const QString& answer) {
            if (!self)
                return;
            self->m_model.requestAnswered(answer);
            emit self->changed();
        });
        return;
    }
    }
}

}  // namespace corvallet
