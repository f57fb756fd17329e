/*
 * Builds the about window once, in the constructor, from static text functions and the links,
 * callback and action it is given. The parts that can change (version, year in the footer, state
 * of the update button) start out unset and are filled by refresh(), which runs at the end of
 * construction, on every show and whenever the action changes. The button holds no update logic:
 * it triggers the caller's action.
 */
#include "ui/launcher/AboutView.h"

#include "foundation/AppInfo.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/launcher/DarkScheme.h"

#include <QAction>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvallet {

// Both values go in with one arg() call, so a "%" sequence inside the first is not taken for a
// placeholder. "2.1" and "340" give "Version 2.1 (build 340)".
QString AboutView::versionText(const QString& shortVersion, const QString& buildNumber)
{
    return QStringLiteral("Version %1 (build %2)").arg(shortVersion, buildNumber);
}

QString AboutView::descriptionText()
{
    return QStringLiteral(
        "The show recorder for theatre. Video, multitrack audio, timecode and live show data, captured in sync.");
}

QString AboutView::creditsText()
{
    return QStringLiteral("Updates come from Corvallet's own release feed; accounts sign in through Auth0. "
                          "NDI\u00ae is a registered trademark of Vizrt NDI AB. "
                          "grandMA, ETC Eos and QLab are trademarks of their respective owners.");
}

// The date is a parameter, so the text depends on nothing but its input; refresh() passes today's.
QString AboutView::footerText(const QDate& today)
{
    return QStringLiteral("\u00a9 %1 The Corvallet developers").arg(today.year());
}

AboutView::AboutView(QAction* checkForUpdates, Links links, std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), m_checkForUpdates(checkForUpdates)
{
    setWindowTitle(windowTitleText());
    setPalette(darkScheme());
    setAutoFillBackground(true);
    // 540 × 380, scrolling inside on a smaller free area.
    setMaximumSize(540, 380);
    resize(540, 380);
    QWidget& body = FrameOnScreen::scrollingBody(*this);
    // As large as the window's maximum, so in a smaller window the content keeps its layout and
    // scrolls instead of being squeezed.
    body.setMinimumSize(540, 380);
    auto* row = new QHBoxLayout(&body);
    row->setContentsMargins(30, 30, 30, 30);
    row->setSpacing(26);
    row->setAlignment(Qt::AlignTop);

    const QPixmap icon(QStringLiteral(":/SplashIcon"));
    // Without the picture the row simply starts with the text column; no gap is left for it.
    if (!icon.isNull()) {
        auto* image = new PlainLabel(this);
        image->setPixmap(icon.scaled(118, 118, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        image->setFixedSize(118, 118);
        auto* shadow = new QGraphicsDropShadowEffect(image);
        QColor glow = Palette::accentBlue();
        glow.setAlphaF(0.35);
        shadow->setColor(glow);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 6);
        image->setGraphicsEffect(shadow);
        row->addWidget(image, 0, Qt::AlignTop);
    }

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    row->addLayout(column, 1);

    column->addWidget(schemeLabel(QStringLiteral("Corvallet"), 30, QPalette::WindowText, this, Typography::Weight::Semibold));
    // Left empty here; refresh() sets the text once all the widgets it touches exist.
    m_version = schemeLabel(QString(), 12, QPalette::PlaceholderText, this);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_version);
    column->addSpacing(12);
    auto* description = schemeLabel(descriptionText(), 13, QPalette::PlaceholderText, this);
    description->setWordWrap(true);
    column->addWidget(description);
    column->addSpacing(16);

    auto* linksRow = new QHBoxLayout;
    linksRow->setSpacing(16);
    const std::pair<QString, QUrl> entries[] = {{QStringLiteral("Website"), links.website},
                                                {QStringLiteral("Documentation"), links.documentation},
                                                {QStringLiteral("Privacy"), links.privacy}};
    for (const auto& [title, url] : entries) {
        auto* link = new QPushButton(title, this);
        // linkButton() finds the button by this name, so changing a title also changes the key its
        // callers must use.
        link->setObjectName(title);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setLayoutDirection(Qt::RightToLeft);  // the arrow after the title
        link->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.right"), Palette::accentBlue()));
        link->setIconSize(QSize(9, 9));
        link->setFont(Typography::systemFont(12.5));
        // A copy of the button's palette with one colour changed, so its other roles stay as they
        // were.
        QPalette palette = link->palette();
        palette.setColor(QPalette::ButtonText, Palette::accentBlue());
        link->setPalette(palette);
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        // Holds its own copies of the callback and the address, because `entries` and the
        // parameters are gone by the time of a click. With an empty callback a click does nothing.
        connect(link, &QPushButton::clicked, this, [openURL, url] {
            if (openURL)
                openURL(url);
        });
        linksRow->addWidget(link);
    }
    linksRow->addStretch(1);
    column->addLayout(linksRow);
    column->addSpacing(16);

    m_update = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.triangle.2.circlepath"), Qt::white),
                               QStringLiteral("Check for Updates\u2026"), this);
    // The stylesheet replaces the native look, so the disabled state needs its own colour to be
    // visible.
    m_update->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px;"
                                           " padding: 4px 10px; } QPushButton:disabled { background: %2; }")
                                .arg(Palette::accentBlue().name(), QColor(70, 70, 74).name()));
    m_update->setFont(Typography::systemFont(13));
    m_update->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_update, &QPushButton::clicked, this, [this] {
        // Asks the action itself at the moment of the click instead of relying on the button's
        // state. Without an action nothing happens.
        if (m_checkForUpdates && m_checkForUpdates->isEnabled())
            m_checkForUpdates->trigger();
    });
    // QAction::changed also covers enabling and disabling, so the button follows the action while
    // the window is open. With this view as the receiver, the connection ends when the view is
    // destroyed, even if the action lives on.
    if (m_checkForUpdates)
        connect(m_checkForUpdates, &QAction::changed, this, &AboutView::refresh);
    column->addWidget(m_update, 0, Qt::AlignLeft);
    column->addSpacing(16);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    column->addSpacing(16);

    auto* heading = schemeLabel(QStringLiteral("Credits"), 11, QPalette::Mid, this, Typography::Weight::Semibold);
    // The spacing is added to a copy of the label's font, which keeps the size and weight it has,
    // and the copy must be set back to take effect.
    QFont headingFont = heading->font();
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    heading->setFont(headingFont);
    column->addWidget(heading);
    column->addSpacing(4);
    auto* credits = schemeLabel(creditsText(), 11, QPalette::PlaceholderText, this);
    credits->setWordWrap(true);
    column->addWidget(credits);
    // Takes up the spare height, which pushes the footer to the bottom of the column.
    column->addStretch(1);
    m_footer = schemeLabel(QString(), 11, QPalette::Mid, this);
    column->addWidget(m_footer);
    // Has to stay last: it writes to m_version, m_footer and m_update without checking them.
    refresh();
}

QPushButton* AboutView::linkButton(const QString& title) const
{
    // Searches all descendants, so it does not matter which inner widget the layout made the
    // button's parent. An unknown title gives nullptr.
    return findChild<QPushButton*>(title);
}

QString AboutView::versionLine() const
{
    return m_version->text();
}

void AboutView::showEvent(QShowEvent* event)
{
    // Comes before the base class call, so the year and the button are current if the window is
    // shown again long after it was built.
    refresh();
    QWidget::showEvent(event);
}

void AboutView::refresh()
{
    m_version->setText(versionText(AppInfo::version(), AppInfo::buildNumber()));
    m_footer->setText(footerText(QDate::currentDate()));
    // Without an action the button stays disabled. This changes the button and not the action, so
    // it cannot set off QAction::changed and call refresh() again.
    m_update->setEnabled(m_checkForUpdates && m_checkForUpdates->isEnabled());
}

}  // namespace corvallet
