/*
 * Builds a fixed column of symbol, title, message and three buttons on a rounded surface. The
 * buttons' clicks are passed on as the card's own signals; the card neither touches the file nor
 * hides itself, which is left to whoever listens. Only the message changes after construction,
 * through setMessage.
 */
#include "ui/playback/MissingFileCard.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

Surface::Style missingFileCardStyle()
{
    Surface::Style style;
    style.material = Surface::Material::None;
    style.fill = Palette::withOpacity(Palette::gray10(), 0.94);
    style.cornerRadius = 14;
    style.stroke = Palette::withOpacity(Palette::accentBlue(), 0.35);
    style.strokeWidth = 1;
    style.shadow.reset();
    return style;
}

// Changes the text colour on a copy of the label's palette and sets it back, so the other palette
// colours are kept.
void missingFileCardTint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

MissingFileCard::MissingFileCard(QWidget* parent) : SurfaceWidget(missingFileCardStyle(), parent)
{
    setObjectName(QStringLiteral("missingFileCard"));
    setPadding(QMargins(22, 22, 22, 22));
    // Installed on the card straight away, so the labels and buttons made below without a parent
    // become the card's children, and are deleted with it, as they are added.
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignCenter);

    auto* symbol = new PlainLabel;
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("externaldrive.badge.exclamationmark"),
                                         SymbolIcon::boxSizeForPointSize(42), Palette::accentBlue()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new PlainLabel(QStringLiteral("Playback File Missing"));
    title->setFont(Typography::systemFont(16, Typography::Weight::Bold));
    missingFileCardTint(title, Palette::white92());
    column->addWidget(title, 0, Qt::AlignHCenter);

    m_message = new PlainLabel;
    m_message->setFont(Typography::systemFont(12));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // With word wrap on, a long message grows downwards instead of stretching the card beyond this
    // width.
    m_message->setMaximumWidth(460);
    missingFileCardTint(m_message, Palette::white62());
    column->addWidget(m_message, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_locate = new QPushButton(QStringLiteral("Locate File..."));
    m_locate->setDefault(true);
    m_keep = new QPushButton(QStringLiteral("Keep Metadata Only"));
    m_remove = new QPushButton(QStringLiteral("Remove"));
    for (QPushButton* button : {m_locate, m_keep, m_remove})
        buttons->addWidget(button);
    column->addLayout(buttons);
    connect(m_locate, &QPushButton::clicked, this, &MissingFileCard::locateRequested);
    connect(m_keep, &QPushButton::clicked, this, &MissingFileCard::keepMetadataOnlyRequested);
    connect(m_remove, &QPushButton::clicked, this, &MissingFileCard::removeRequested);
    // Fills in the fallback text, so the card reads properly even if no message is ever set.
    setMessage(std::nullopt);
}

void MissingFileCard::setMessage(const std::optional<QString>& message)
{
    m_message->setText(message.value_or(QStringLiteral("The loaded recording file is no longer available.")));
}

QString MissingFileCard::messageText() const
{
    // Returns what is on display, which is the fallback text when no message was given.
    return m_message->text();
}

}  // namespace corvallet
