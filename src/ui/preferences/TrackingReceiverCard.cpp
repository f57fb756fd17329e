/*
 * Lets the user switch a receiver on and edit its multicast group and port, and shows what it is
 * doing. Edits go straight to the receiver through its callbacks as they are made. In the other
 * direction refresh() reads the receiver back into the widgets, at construction, on the observed
 * changes and when editing of the port ends. The refresh must neither trigger the setters nor
 * disturb a field being typed in, which is why it blocks the toggle's signals and looks at the
 * focus.
 */
#include "ui/preferences/TrackingReceiverCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

// The receiver must supply the getters and setters, since they are called without a test. Only
// observe, error and sourceLine may be left empty.
TrackingReceiverCard::TrackingReceiverCard(const QString& title, const QString& toggleText, Receiver receiver,
                                           QWidget* parent)
    : QGroupBox(title, parent), m_receiver(std::move(receiver))
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(10);

    m_toggle = new ToggleSwitch(toggleText, this);
    m_toggle->setCheckable(true);
    rows->addWidget(m_toggle);

    auto* settings = new QHBoxLayout;
    settings->addWidget(PreferenceWidgets::caption(QStringLiteral("Multicast group"),
                                                   Typography::font(Typography::TextStyle::Body), 130, this));
    m_group = new QLineEdit(this);
    m_group->setAccessibleName(QStringLiteral("Multicast group"));
    m_group->setFixedWidth(140);
    settings->addWidget(m_group);
    settings->addWidget(PreferenceWidgets::label(QStringLiteral("Port"), Typography::font(Typography::TextStyle::Body),
                                                 Palette::primary(), this));
    m_port = new QLineEdit(this);
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_port->setFixedWidth(70);
    settings->addWidget(m_port);
    settings->addStretch(1);
    rows->addLayout(settings);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_dot = new StatusDot(9, this);
    statusRow->addWidget(m_dot);
    m_statusText = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                            Palette::secondary(), this);
    statusRow->addWidget(m_statusText);
    statusRow->addStretch(1);
    rows->addLayout(statusRow);

    m_source = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                        Palette::secondary(), this);
    rows->addWidget(m_source);

    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) { m_receiver.setEnabled(on); });
    // textEdited comes from the user's typing only, not from setText(), so the texts written by
    // refresh() are not sent back to the receiver.
    connect(m_group, &QLineEdit::textEdited, this, [this](const QString& text) { m_receiver.setGroup(text); });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto port = portFromText(text))
            m_receiver.setPort(*port);
    });
    // A text that gave no port shows the receiver's port again.
    connect(m_port, &QLineEdit::editingFinished, this, [this] { refresh(); });
    if (m_receiver.observe)
        m_receiver.observe(this, [this] { refresh(); });
    refresh();
}

// Reads a port of 1 to 65535 from loosely typed text by dropping every character that is not a
// number: "80 80" gives 8080, while "0", "70000" and a text without digits give none.
std::optional<quint16> TrackingReceiverCard::portFromText(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (c.isDigit() || c.isNumber())
            kept.append(c);
    }
    if (kept.isEmpty())
        return std::nullopt;
    // QChar also counts other scripts' digits and signs such as "½" as numbers. These survive the
    // loop above and make the whole text invalid here, rather than being dropped.
    for (const QChar c : kept) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const uint value = kept.toUInt(&ok);
    // ok is false when the digits overflow an unsigned int; the range test catches smaller numbers
    // that still do not fit a port.
    if (!ok || value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

// The first match wins: an error hides any activity, and receiving outranks listening. A receiver
// that is both listening and receiving without an error shows green "Receiving".
std::pair<QColor, QString> TrackingReceiverCard::status(bool listening, bool receiving, const QString& error)
{
    if (!error.isEmpty())
        return {Palette::red(), error};
    if (receiving)
        return {Palette::green(), QStringLiteral("Receiving")};
    if (listening)
        return {Palette::orange(), QStringLiteral("Listening, nothing received yet")};
    return {Palette::gray(), QStringLiteral("Off")};
}

void TrackingReceiverCard::refresh()
{
    {
        // setChecked() would emit toggled and call setEnabled() on the receiver; the blocker keeps
        // a refresh from acting as a user's click. It ends with this block.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_receiver.enabled());
    }
    // The group is left alone while its field has the focus, as rewriting it would move the cursor
    // during typing.
    if (!m_group->hasFocus())
        m_group->setText(m_receiver.group());
    // While the operator types a port that was taken, the text stays as typed.
    if (!m_port->hasFocus() || !portFromText(m_port->text()))
        m_port->setText(QString::number(m_receiver.port()));
    // The error callback is optional; an empty text in its place lets the activity decide the
    // status.
    const auto [color, text] =
        status(m_receiver.listening(), m_receiver.receiving(), m_receiver.error ? m_receiver.error() : QString());
    m_dot->setColor(color);
    m_statusText->setText(text);
    const QString source = m_receiver.sourceLine ? m_receiver.sourceLine() : QString();
    m_source->setText(source);
    // Hidden when empty, so a receiver without a source line leaves no blank row.
    m_source->setVisible(!source.isEmpty());
}

}  // namespace corvallet
