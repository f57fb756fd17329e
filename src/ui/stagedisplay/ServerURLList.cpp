/*
 * Lists a web URL for each network interface it is given, with buttons to copy it, open it or show
 * it as a QR code. ServerURLList asks its interface function for the current choices and builds
 * one row per choice; the ServerURLValue in a row hands the full URL to the supplied actions and
 * to a QRCodePopover. Rows are not updated in place: a new port or a call to refresh() discards
 * them and builds new ones.
 */
#include "ui/stagedisplay/ServerURLList.h"
#include "platform/net/ShareHost.h"

#include "ui/kit/DesktopActions.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/stagedisplay/QRCodeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

constexpr int kPopoverCodeSide = 180;
constexpr int kPopoverMargin = 10;

// The popover's code: the QR image on white with its margin, corners of 6.
class QRCodeCard : public QWidget {
public:
    QRCodeCard(const QString& content, QWidget* parent) : QWidget(parent), m_code(new QRCodeView(kPopoverCodeSide, this))
    {
        m_code->setContent(content);
        m_code->move(kPopoverMargin, kPopoverMargin);
        // The code sits 10 in from each side, so the white card is 180 + 2 * 10 = 200 square.
        setFixedSize(kPopoverCodeSide + 2 * kPopoverMargin, kPopoverCodeSide + 2 * kPopoverMargin);
    }
    bool hasCode() const { return m_code->hasCode(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(rect(), 6, 6);
    }

private:
    QRCodeView* m_code;
};

QToolButton* urlButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(plainToolTip(tip));
    button->setIcon(SymbolIcon::icon(symbol, Palette::secondary()));
    button->setIconSize(QSize(SymbolIcon::boxSizeForPointSize(12), SymbolIcon::boxSizeForPointSize(12)));
    return button;
}

}  // namespace

QRCodePopover::QRCodePopover(const QString& urlString, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* card = new QRCodeCard(urlString, this);
    // Whether the text gives a code is known only once the card exists. A card without one is
    // deleted before it enters the layout, and the popover then shows the URL text alone.
    if (card->hasCode()) {
        m_code = card;
        column->addWidget(card, 0, Qt::AlignHCenter);
    } else {
        delete card;
    }
    m_url = new PlainLabel(urlString, this);
    m_url->setFont(Typography::monospacedFont(10));
    m_url->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
    m_url->setAlignment(Qt::AlignHCenter);
    m_url->setWordWrap(true);
    m_url->setFixedWidth(220);
    // A long URL wraps at a width of 220 and gets room for two lines, plus 2 of slack.
    m_url->setMaximumHeight(QFontMetrics(m_url->font()).lineSpacing() * 2 + 2);
    column->addWidget(m_url, 0, Qt::AlignHCenter);
}

ServerURLValue::Actions ServerURLValue::systemActions()
{
    return Actions{&copyPlainText, &openURLString};
}

// The label, the popover and m_url each take the URL here, so a different URL means a new widget,
// which is what ServerURLList builds. Either action may be empty; its button then does nothing.
ServerURLValue::ServerURLValue(const QString& urlString, Actions actions, QWidget* parent)
    : QWidget(parent), m_url(urlString), m_actions(std::move(actions))
{
    // The cap covers the buttons too, so a long URL is shortened in the label, while copying and
    // opening still use the whole of m_url.
    setMaximumWidth(360);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    auto* text = new MiddleElidedLabel(urlString, this);
    text->setObjectName(QStringLiteral("serverURLText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
    row->addWidget(text, 0);
    m_copy = urlButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy URL"), this);
    m_open = urlButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Open URL"), this);
    m_qr = urlButton(QStringLiteral("qrcode"), QStringLiteral("Show QR code"), this);
    row->addWidget(m_copy);
    row->addWidget(m_open);
    row->addWidget(m_qr);
    // Hover opens and closes it; a click toggles it.
    m_popover = new Popover(m_qr, new QRCodePopover(urlString), Popover::Trigger::Hover, this);
    m_popover->setPreferredEdge(Popover::Edge::Bottom);
    m_popover->setHoverDelays(0, 0);
    connect(m_qr, &QToolButton::clicked, m_popover, &Popover::toggle);
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (m_actions.copy)
            m_actions.copy(m_url);
    });
    connect(m_open, &QToolButton::clicked, this, [this] {
        if (m_actions.open)
            m_actions.open(m_url);
    });
}

bool ServerURLValue::isShowingQR() const
{
    return m_popover->isOpen();
}

ServerURLList::ServerURLList(quint16 port, QString pathSuffix, Interfaces interfaces, ServerURLValue::Actions actions,
                             QWidget* parent)
    : QWidget(parent), m_port(port), m_pathSuffix(std::move(pathSuffix)), m_interfaces(std::move(interfaces)),
      m_actions(std::move(actions))
{
    // refresh() calls the function without a check, and calling an empty std::function throws, so
    // the default has to be in place before the first refresh.
    if (!m_interfaces)
        m_interfaces = [] { return shareInterfaceChoices(); };
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    refresh();
}

// Nothing is added between port and suffix, so a path has to bring its own leading slash.
QString ServerURLList::urlFor(const QString& address, quint16 port, const QString& pathSuffix)
{
    return QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(port) + pathSuffix;
}

void ServerURLList::setPort(quint16 port)
{
    // An unchanged port keeps the rows, and with them a text selection or an open popover that a
    // rebuild would throw away.
    if (port == m_port)
        return;
    m_port = port;
    refresh();
}

void ServerURLList::refresh()
{
    // Every row is a widget of its own.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // takeAt() hands over the layout item, and deleting that does not delete its widget, so
        // both are deleted. Doing it at once keeps values() from finding old rows; pointers it
        // returned earlier are dead after this.
        delete item->widget();
        delete item;
    }
    // It may have pointed at the label just deleted.
    m_empty = nullptr;
    const QList<NetworkInterfaceOption> interfaces = m_interfaces();
    if (interfaces.isEmpty()) {
        m_empty = new PlainLabel(
            QStringLiteral("No active network interfaces, connect to Wi-Fi or Ethernet to share a URL."), this);
        m_empty->setWordWrap(true);
        m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
        m_rows->addWidget(m_empty);
        return;
    }
    for (const NetworkInterfaceOption& option : interfaces) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* name = new PlainLabel(option.name, row);
        name->setFont(Typography::monospacedFont(11, Typography::Weight::Medium));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
        // Names take the same width whatever their length, and the stretch after them pushes the
        // URL to the right.
        name->setFixedWidth(56);
        line->addWidget(name);
        line->addSpacing(4);
        line->addStretch(1);
        line->addWidget(new ServerURLValue(urlFor(option.address, m_port, m_pathSuffix), m_actions, row));
        m_rows->addWidget(row);
    }
}

QList<ServerURLValue*> ServerURLList::values() const
{
    // The search also goes through nested children, which it must, as each value sits inside a row
    // widget. With no interfaces the list is empty.
    return findChildren<ServerURLValue*>();
}

}  // namespace corvallet
