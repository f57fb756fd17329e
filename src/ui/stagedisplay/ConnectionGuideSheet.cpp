/*
 * Lets an operator choose the address crew phones open, add Wi-Fi details and save the result as a
 * PDF handout. A change to any input leads to refresh(), which reads the sources again and
 * rewrites the picker, URL, code, hint and preview. guidePage() gathers the values for both the
 * preview and the file, so the two are built the same way. saveGuidePDF() renders the page, writes
 * it on the folder's queue and posts the outcome back, with m_saving set in between. The
 * constructor creates the widgets before its first refresh(), which uses nearly all of them.
 */
#include "ui/stagedisplay/ConnectionGuideSheet.h"
#include "platform/net/ShareHost.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/AtomicFile.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/stagedisplay/CrewGuidePreview.h"
#include "ui/stagedisplay/QRCodeView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QSysInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// The colour is set in the label's own palette, so only this label turns secondary. Wrapping lets
// a long hint grow downwards inside the fixed-width form.
QLabel* guideSheetCaption(const QString& text)
{
    auto* label = new PlainLabel(text);
    label->setWordWrap(true);
    label->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    return label;
}

// The flag gives the direction of the line itself: true for the one between form and preview,
// false for the one under the header.
QFrame* guideSheetDivider(bool vertical)
{
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

// The braces fill Sources by position, so the order here must follow its fields: interfaces,
// hostName, now, shareHost. The scheduler is left out and stays null. Each entry is a function,
// not a value, so a refresh sees the machine as it is at that moment.
ConnectionGuideSheet::Sources ConnectionGuideSheet::systemSources()
{
    return {[] { return shareInterfaceChoices(); }, [] { return QSysInfo::machineHostName(); },
            [] { return QDateTime::currentDateTime(); },
            [](const QString& picked) { return preferredShareHost(picked); }};
}

ConnectionGuideSheet::ConnectionGuideSheet(const QString& showName, std::uint16_t port, const QString& pin,
                                           const QString& hostAddress, Sources sources, QWidget* parent)
    : QDialog(parent), m_showName(showName), m_port(port), m_pin(pin), m_sources(std::move(sources)),
      m_selectedAddress(hostAddress)
{
    setWindowTitle(tr("Connection Guide"));
    resize(760, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* icon = new PlainLabel;
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("qrcode"), 16, Palette::primary(), devicePixelRatioF()));
    auto* title = new PlainLabel(tr("Connection Guide"));
    title->setFont(Typography::font(Typography::TextStyle::Headline));
    auto* cancel = new QPushButton(tr("Cancel"));
    m_save = new QPushButton(tr("Save PDF\u2026"));
    m_save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ConnectionGuideSheet::saveGuidePDF);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(cancel);
    header->addWidget(m_save);
    column->addLayout(header);
    column->addWidget(guideSheetDivider(false));

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    column->addLayout(row, 1);

    // The form.
    auto* form = new QWidget;
    form->setFixedWidth(340);
    auto* formColumn = new QVBoxLayout(form);
    auto* access = new QGroupBox(tr("Access URL"));
    auto* accessForm = new QFormLayout(access);
    // Left empty here; refresh() fills it at the end of the constructor.
    m_picker = new QComboBox;
    accessForm->addRow(tr("Interface"), m_picker);
    // Read-only but selectable, and scrolling when the address is longer
    // than the column, so it can always be copied whole.
    m_url = new QLineEdit;
    m_url->setReadOnly(true);
    m_url->setFrame(false);
    QFont mono(Typography::monospacedFamilyName());
    mono.setPixelSize(12);
    m_url->setFont(mono);
    accessForm->addRow(tr("URL"), m_url);
    m_hint = guideSheetCaption(QString());
    accessForm->addRow(m_hint);
    // The address as a code the operator can try from a phone before
    // printing the handout.
    m_accessCode = new QRCodeView(96);
    accessForm->addRow(tr("Scan"), m_accessCode);
    formColumn->addWidget(access);

    auto* wifi = new QGroupBox(tr("Wi-Fi (optional)"));
    auto* wifiForm = new QFormLayout(wifi);
    m_ssid = new QLineEdit;
    m_ssid->setPlaceholderText(tr("Network name (SSID)"));
    wifiForm->addRow(tr("Network name (SSID)"), m_ssid);
    // The order matters: index 1 means no security, and wifiPayload(), guidePage() and refresh()
    // test for that number.
    m_security = new SegmentedControl(QStringList{QStringLiteral("WPA"), QStringLiteral("None")});
    m_security->setCurrentIndex(0);
    wifiForm->addRow(tr("Security"), m_security);
    // The field sits in a widget of its own so that refresh() can hide the whole row at once.
    m_passwordRow = new QWidget;
    auto* passwordLayout = new QHBoxLayout(m_passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    m_password = new RevealableSecureField;
    m_password->setPlaceholder(tr("Password"));
    passwordLayout->addWidget(m_password);
    wifiForm->addRow(m_passwordRow);
    wifiForm->addRow(guideSheetCaption(tr("Leave the network name blank to skip the Wi-Fi step. The PIN and Wi-Fi "
                                          "password are printed in plain text on the handout.")));
    formColumn->addWidget(wifi);
    formColumn->addStretch(1);
    // The form scrolls in a sheet shorter than it (a small screen, or the
    // sheet made as small as it goes): its wrapped hints and the code stay
    // inside their boxes.
    auto* formScroll = new QScrollArea;
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setWidgetResizable(true);
    formScroll->setWidget(form);
    // The 340 pixel form gets the width of a scroll bar on top, so a vertical bar stands beside
    // the form and does not cut into it. Sideways scrolling is off, so a part cut off there could
    // not be reached.
    formScroll->setFixedWidth(form->width()
                              + formScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, formScroll));
    row->addWidget(formScroll);
    row->addWidget(guideSheetDivider(true));

    // The live preview.
    auto* scroll = new QScrollArea;
    // With the bar always present, the width left for the page does not jump when the page becomes
    // taller than the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_preview = new CrewGuidePreview;
    scroll->setWidget(m_preview);
    row->addWidget(scroll, 1);

    // activated comes only from a user's choice, so the setCurrentIndex() in refresh() does not
    // lead back here. The item's data is the address as stored, while its text may be trimmed or
    // labelled.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        setSelectedAddress(m_picker->itemData(index).toString());
    });
    connect(m_ssid, &QLineEdit::textChanged, this, &ConnectionGuideSheet::refresh);
    connect(m_security, &SegmentedControl::currentIndexChanged, this, &ConnectionGuideSheet::refresh);
    connect(m_password, &RevealableSecureField::textEdited, this, &ConnectionGuideSheet::refresh);
    // A change of network (a cable, another Wi-Fi) and the preview's date
    // show without any input, while the sheet is on screen.
    auto* ticker = new Ticker(std::chrono::seconds(5), [this](std::chrono::nanoseconds) { refresh(); },
                               m_sources.scheduler, this);
    ticker->attach(this);
    ticker->start();
    refresh();
}

// Takes the address unchecked, offered or not; refresh() adds a missing one to the picker.
void ConnectionGuideSheet::setSelectedAddress(const QString& address)
{
    m_selectedAddress = address;
    refresh();
}

// Nothing is cached: each call asks the sources again, so the URL, the hint and the page follow a
// change of network. A set shareHost decides alone, and the interface list is read here only
// without it.
QString ConnectionGuideSheet::resolvedHost() const
{
    if (m_sources.shareHost)
        return m_sources.shareHost(m_selectedAddress);
    return ConnectionGuide::resolvedHost(m_selectedAddress, m_sources.interfaces ? m_sources.interfaces()
                                                                                 : QList<NetworkInterfaceOption>{});
}

QString ConnectionGuideSheet::accessURL() const
{
    return ConnectionGuide::hostAccessURL(resolvedHost(), m_port);
}

// Any index other than 1 counts as WPA. The password text is passed on even while its row is
// hidden, so it is the security value that tells whether it applies.
std::optional<QString> ConnectionGuideSheet::wifiPayload() const
{
    const auto security = m_security->currentIndex() == 1 ? ConnectionGuide::WiFiSecurity::none
                                                          : ConnectionGuide::WiFiSecurity::wpa;
    return ConnectionGuide::wifiPayload(m_ssid->text(), m_password->text(), security);
}

// A source that is not set counts as no interfaces or an empty computer name, so a partly filled
// Sources still works.
QList<NetworkInterfaceOption> ConnectionGuideSheet::addressOptions() const
{
    return ConnectionGuide::addressOptions(m_sources.interfaces ? m_sources.interfaces() : QList<NetworkInterfaceOption>{},
                                           m_sources.hostName ? m_sources.hostName() : QString());
}

// Reads the widgets at the time of the call, so a save made after further typing holds the newer
// text. generatedAt is taken anew on each call too, which moves the preview's date along with the
// ticker.
CrewGuidePage::Content ConnectionGuideSheet::guidePage() const
{
    CrewGuidePage::Content content;
    content.showName = m_showName;
    content.accessURL = accessURL();
    content.wifiPayload = wifiPayload();
    content.ssid = m_ssid->text();
    content.password = m_password->text();
    content.security = m_security->currentIndex() == 1 ? ConnectionGuide::WiFiSecurity::none
                                                       : ConnectionGuide::WiFiSecurity::wpa;
    content.pin = m_pin;
    content.addressIsHostname = ConnectionGuide::hostIsComputerName(resolvedHost());
    content.generatedAt = m_sources.now ? m_sources.now() : QDateTime::currentDateTime();
    return content;
}

void ConnectionGuideSheet::refresh()
{
    // Setting widgets below may signal back into this method. Such a nested call is dropped, not
    // queued, since the outer one is already rewriting everything.
    if (m_refreshing)
        return;
    m_refreshing = true;
    QList<NetworkInterfaceOption> options = addressOptions();
    // A stored address no longer offered still counts (trimmed) for the URL.
    const bool offered = std::any_of(options.cbegin(), options.cend(), [this](const NetworkInterfaceOption& option) {
        return option.address == m_selectedAddress;
    });
    // With this entry added, the selection has a row in the picker even when its interface is
    // gone. It has no name, so the label is the trimmed address, while the data keeps the stored
    // form that the comparison above needs.
    if (!offered)
        options.append({m_selectedAddress, QString()});
    // Rebuilt only when the choices changed, so an open list stays open.
    if (options != m_options) {
        m_options = options;
        m_picker->clear();
        for (const NetworkInterfaceOption& option : options)
            m_picker->addItem(option.name.isEmpty() && !option.address.isEmpty()
                                  ? option.address.trimmed()
                                  : ConnectionGuide::interfaceOptionLabel(option.address, option.name),
                              option.address);
    }
    // A rebuild loses the selection, and the address can change without one, so the row is looked
    // up on each refresh. If two rows share an address, the last one wins.
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options.at(i).address == m_selectedAddress)
            m_picker->setCurrentIndex(i);
    }
    m_url->setText(accessURL());
    // setText() leaves the cursor at the end, which would show the tail of a URL longer than the
    // field; this brings its start into view.
    m_url->setCursorPosition(0);
    m_accessCode->setContent(accessURL());
    m_hint->setText(ConnectionGuide::addressHint(resolvedHost()));
    // Only hidden, not cleared: the password is back when the operator returns to WPA.
    m_passwordRow->setVisible(m_security->currentIndex() != 1);
    m_preview->setContent(guidePage());
    m_refreshing = false;
}

void ConnectionGuideSheet::saveGuidePDF()
{
    if (m_saving)
        return;
    FilePanels::SaveOptions options;
    options.title = tr("Save Connection Guide");
    options.suggestedName = ConnectionGuide::suggestedFileName(m_showName);
    options.allowedExtensions = {QStringLiteral("pdf")};
    // The panel and the file work may both finish after the sheet is gone, so their callbacks hold
    // this guarded pointer and test it before use.
    QPointer<ConnectionGuideSheet> self(this);
    FilePanels::shared().beginSavePanel(options, this, [self](const FilePanels::SaveResult& chosen) {
        if (!self || !chosen || chosen->isEmpty())
            return;
        // Drawn here from the sheet's values as they are now, in the light
        // look whatever the application's; written off the main thread.
        const QByteArray pdf = CrewGuidePage::renderPDF(self->guidePage());
        // Ends like a cancelled panel: m_saving stays false, the sheet stays open and saveFinished
        // is not emitted.
        if (pdf.isEmpty())
            return;
        self->m_saving = true;
        const QString path = *chosen;
        // The queued work gets its own copies of the path and the bytes and merely carries self
        // along. The sheet is touched only in the posted callback, as a widget may be used on the
        // main thread alone.
        FolderQueues::run(FolderQueues::folderOf(path), [self, handBack = self->m_handBack.way(), path, pdf] {
            const Expected<void> written = writeFileAtomically(path, pdf);
            const bool ok = bool(written);
            const QString failure = ok ? QString() : written.error().message;
            handBack.post([self, path, ok, failure] {
                if (!self)
                    return;
                // Reset for both outcomes, so that after a failed write the sheet stays open and
                // the operator can save again.
                self->m_saving = false;
                if (!ok) {
                    applog::error(QStringLiteral("connection-guide"), QStringLiteral("PDF export failed: ") + failure, true);
                    emit self->saveFinished(false);
                    return;
                }
                applog::info(QStringLiteral("connection-guide"), QStringLiteral("Exported connection guide PDF: ") + path);
                emit self->saveFinished(true);
                self->accept();
            });
        });
    });
}

}  // namespace corvallet
