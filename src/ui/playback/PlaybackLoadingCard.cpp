/*
 * Builds one card in either of two sizes, chosen by its kind: a spinner, a title and a file name,
 * with an extra line of explanation on the opening card. The kind is fixed at construction, while
 * the name can be replaced at any time through setFileName().
 */
#include "ui/playback/PlaybackLoadingCard.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Returned without a parent; adding it to the card's layout gives it its owner. The colour goes in
// through the palette's WindowText role, which labels draw their text with.
QLabel* loadingCardLabel(const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new PlainLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

Surface::Style loadingCardStyle(qreal radius)
{
    Surface::Style style;
    style.material = Surface::Material::None;
    style.fill = Palette::withOpacity(Palette::gray10(), 0.94);
    style.cornerRadius = radius;
    style.stroke = Palette::withOpacity(Palette::accentBlue(), 0.35);
    style.strokeWidth = 1;
    style.shadow.reset();
    return style;
}

}  // namespace

PlaybackLoadingCard::PlaybackLoadingCard(Kind kind, QWidget* parent)
    : SurfaceWidget(loadingCardStyle(kind == Kind::opening ? 14 : 10), parent), m_kind(kind)
{
    const bool opening = kind == Kind::opening;
    setObjectName(opening ? QStringLiteral("playbackOpeningCard") : QStringLiteral("playbackPreparingCard"));
    // The opening card's side padding and its maximum width set the room for the name: 340 - 24 -
    // 24 = 292 pixels, the width setFileName() cuts to. Change these numbers together.
    setPadding(opening ? QMargins(24, 24, 24, 24) : QMargins(18, 14, 18, 14));
    if (opening)
        setMaximumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(opening ? 14 : 12);
    column->setAlignment(Qt::AlignCenter);
    auto* spinner = new Spinner(opening ? Spinner::Size::Regular : Spinner::Size::Small);
    spinner->setColor(Palette::accentBlue());
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_title = loadingCardLabel(opening ? QStringLiteral("Loading Recording") : QStringLiteral("Preparing playback"),
                               Typography::systemFont(opening ? 16 : 14, Typography::Weight::Bold), Palette::white92());
    column->addWidget(m_title);
    m_name = loadingCardLabel({}, Typography::monospacedFont(opening ? 12 : 11), Palette::white62());
    column->addWidget(m_name);
    if (opening)
        column->addWidget(loadingCardLabel(QStringLiteral("Reading metadata and cue data…"), Typography::systemFont(11),
                                           Palette::withOpacity(Palette::white62(), 0.7)));
    setFileName(std::nullopt);
}

void PlaybackLoadingCard::setFileName(const std::optional<QString>& name)
{
    // Used when no name is given at all; an empty string counts as a name and is shown as it is.
    const QString standIn = m_kind == Kind::opening ? QStringLiteral("Preparing playback data")
                                                    : QStringLiteral("Loading metadata");
    const QString text = name.value_or(standIn);
    // One line, cut in the middle so both ends of a long name stay readable.
    m_name->setText(m_name->fontMetrics().elidedText(text, Qt::ElideMiddle, m_kind == Kind::opening ? 292 : 320));
    // The label holds the shortened text, so the whole one is kept beside it for fileNameText().
    m_name->setProperty("fullText", text);
}

QString PlaybackLoadingCard::titleText() const
{
    return m_title->text();
}

QString PlaybackLoadingCard::fileNameText() const
{
    return m_name->property("fullText").toString();
}

}  // namespace corvallet
