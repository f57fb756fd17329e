/*
 * Builds a dialog with one card per audio track and one row menu per channel, and keeps it in step
 * with three bindings. A menu choice goes through assignRow(), which writes the route list back
 * through its binding. A change to the routes, the scan state or the scan result arrives in
 * refresh(), which reads all three bindings again and updates menus, marks, warning and status
 * line. The routes are not cached here, so the binding's list stays the one copy. Save and Cancel
 * call the owner's callbacks and leave the dialog open.
 */
#include "ui/audio/ImportAudioMapSheet.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "audio/ImportAudioMapping.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Sets the colour in a copy of the label's own palette, so the other palette roles stay as they
// were. The parent owns the returned label.
QLabel* importMapLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The pixmap is rendered for the widget's device pixel ratio at the time of the call, so it has to
// be made again to suit a screen with another ratio.
QPixmap importMapSymbol(const QString& name, qreal pointSize, const QColor& tint, const QWidget* widget)
{
    return SymbolIcon::pixmap(name, SymbolIcon::boxSizeForPointSize(pointSize), tint, widget->devicePixelRatioF());
}

}  // namespace

// The widgets must all exist before the bindings are observed and refresh() runs at the end, since
// refresh() uses the spinner, labels and menus without null checks.
ImportAudioMapSheet::ImportAudioMapSheet(QString fileName, QList<ImportAudioTrackInfo> tracks,
                                         Binding<QList<AudioChannelRoute>> routes, Binding<bool> scanning,
                                         Binding<std::optional<QString>> detected, Callbacks callbacks,
                                         QWidget* parent)
    : QDialog(parent)
    , m_tracks(std::move(tracks))
    , m_routes(std::move(routes))
    , m_scanning(std::move(scanning))
    , m_detected(std::move(detected))
    , m_callbacks(std::move(callbacks))
{
    setFixedWidth(440);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    stack->setContentsMargins(20, 20, 20, 20);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto* glyph = new PlainLabel(this);
    glyph->setPixmap(importMapSymbol(QStringLiteral("waveform.badge.magnifyingglass"), 22, QColor(59, 110, 246), this));
    heading->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(importMapLabel(QStringLiteral("Audio in this file"),
                                     Typography::systemFont(15, Typography::Weight::Semibold), Palette::primary(), this));
    auto* name = importMapLabel(QString(), Typography::systemFont(11), Palette::secondary(), this);
    // The width left for the name is 440 less the two 20 margins and 50 kept for the glyph's side,
    // so 350. Eliding in the middle keeps the start and the extension readable; the tooltip
    // carries the full name.
    name->setText(QFontMetrics(name->font()).elidedText(fileName, Qt::ElideMiddle, 440 - 40 - 50));
    name->setToolTip(plainToolTip(fileName));
    titles->addWidget(name);
    heading->addLayout(titles, 1);
    stack->addLayout(heading);

    auto* explanation = importMapLabel(
        QStringLiteral("Choose what each track holds. Timecode is kept out of the programme mix and the other tracks "
                       "go to their own mixer rows. Saved with this file."),
        Typography::systemFont(12), Palette::secondary(), this);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_spinner = new Spinner(Spinner::Size::Small, this);
    m_statusIcon = new PlainLabel(this);
    m_statusText = importMapLabel(QString(), Typography::systemFont(11), Palette::secondary(), this);
    status->addWidget(m_spinner);
    status->addWidget(m_statusIcon);
    status->addWidget(m_statusText, 1);
    stack->addLayout(status);

    const auto options = ImportAudioMapping::rowOptions();
    // Iterates over the member because the `tracks` parameter has already been moved from. A track
    // with no channels still gets a card, with its title alone.
    for (const ImportAudioTrackInfo& track : m_tracks) {
        Surface::Style style;
        style.material = Surface::Material::None;
        style.fill = Palette::withOpacity(Palette::white(), 0.05);
        style.cornerRadius = 8;
        auto* card = new SurfaceWidget(style, this);
        card->setPadding(QMargins(10, 10, 10, 10));
        auto* cardStack = new QVBoxLayout(card);
        cardStack->setSpacing(6);
        cardStack->addWidget(importMapLabel(track.title, Typography::systemFont(12, Typography::Weight::Semibold),
                                            Palette::primary(), card));
        for (int channel = 0; channel < track.channelCount; ++channel) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            auto* label = importMapLabel(channelLabel(channel, track.channelCount), Typography::monospacedFont(12),
                                         Palette::primary(), card);
            label->setFixedWidth(70);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // Each item carries its row number as data. The item's position in the menu need not
            // equal that number, so both directions go through the data: itemData() on a choice,
            // findData() in refresh().
            auto* menu = new QComboBox(card);
            menu->setFixedWidth(150);
            for (const auto& option : options)
                menu->addItem(option.label, option.row);
            auto* mark = importMapLabel(QStringLiteral("detected"), Typography::font(Typography::TextStyle::Caption2),
                                        Palette::tertiary(), card);
            line->addWidget(label);
            line->addWidget(menu);
            line->addWidget(mark);
            line->addStretch(1);
            cardStack->addLayout(line);
            const int trackId = track.id;
            // activated is emitted for a user's choice and not for setCurrentIndex(), so refresh()
            // can move the menu without writing routes back. The track id and channel are captured
            // by value, as the loop variables are gone when the handler runs.
            connect(menu, &QComboBox::activated, this, [this, menu, trackId, channel](int index) {
                assignRow(menu->itemData(index).toInt(), trackId, channel);
            });
            // Keeps the ids beside plain pointers to the widgets, which the card owns. refresh()
            // and the two lookup methods find a channel's widgets through this list.
            m_lines.push_back({track.id, channel, menu, mark});
        }
        stack->addWidget(card);
    }

    m_sharedWarning = importMapLabel(QStringLiteral("Two tracks share a row. Only the later one is used."),
                                     Typography::font(Typography::TextStyle::Caption), Palette::orange(), this);
    stack->addWidget(m_sharedWarning);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one takes Return
    // as a click. With this off, Return on a focused Cancel travels on to keyPressEvent() and
    // saves.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    QPalette prominent = m_save->palette();
    prominent.setColor(QPalette::Button, Palette::accent());
    prominent.setColor(QPalette::ButtonText, Palette::white());
    m_save->setPalette(prominent);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    // The three sources share one handler that reads everything afresh, so the order in which they
    // change does not matter.
    m_routes.observe(this, [this] { refresh(); });
    m_scanning.observe(this, [this] { refresh(); });
    m_detected.observe(this, [this] { refresh(); });
    // Fills in the initial state, without waiting for a first change from a binding.
    refresh();
}

QString ImportAudioMapSheet::channelLabel(int channel, int channelCount)
{
    return ImportAudioMapping::channelLabel(channel, channelCount);
}

int ImportAudioMapSheet::assignedRow(int track, int channel) const
{
    return ImportAudioMapping::assignedRow(m_routes.value(), track, channel);
}

// Gives the channel a single row, replacing whatever it had. The second write reads the binding
// again, so it builds on the list that the first one left; starting from a copy taken before both
// writes would bring the old routes back.
void ImportAudioMapSheet::assignRow(int row, int track, int channel)
{
    // Two writes, as the binding's owner sees every step: the channel's
    // routes gone, then the new one appended.
    m_routes.set(ImportAudioMapping::withoutChannel(m_routes.value(), track, channel));
    m_routes.set(ImportAudioMapping::assignRow(m_routes.value(), row, track, channel));
    // Brings the menus and the shared-row warning up to date at once, whether or not the binding
    // reports its own writes to observers.
    refresh();
}

bool ImportAudioMapSheet::hasSharedRows() const
{
    return ImportAudioMapping::hasSharedRows(m_routes.value());
}

// Passes on the list as filtered by savedRoutes(), leaving the binding's own list untouched. An
// unset callback makes this a no-op, and the dialog does not accept or hide itself.
void ImportAudioMapSheet::save()
{
    if (m_callbacks.onSave)
        m_callbacks.onSave(ImportAudioMapping::savedRoutes(m_routes.value()));
}

// QDialog::reject() is deliberately not called, so the dialog stays visible until the owner acts.
// QDialog also calls reject() when its window is closed, so that path ends in onCancel too.
void ImportAudioMapSheet::reject()
{
    // The owner closes the sheet by clearing its request.
    if (m_callbacks.onCancel)
        m_callbacks.onCancel();
}

// Handles these keys before QDialog can. Returning without the base call keeps QDialog from also
// clicking the default button, which would save a second time.
void ImportAudioMapSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Matches on track id and channel together, since channel numbers start at 0 again in each track.
// Gives null for a pair that has no line.
QComboBox* ImportAudioMapSheet::rowMenu(int track, int channel) const
{
    for (const ChannelLine& line : m_lines)
        if (line.track == track && line.channel == channel)
            return line.menu;
    return nullptr;
}

QLabel* ImportAudioMapSheet::detectedMark(int track, int channel) const
{
    for (const ChannelLine& line : m_lines)
        if (line.track == track && line.channel == channel)
            return line.detected;
    return nullptr;
}

// Takes one snapshot of each binding, so that all lines, the warning and the status are drawn from
// the same state.
void ImportAudioMapSheet::refresh()
{
    const QList<AudioChannelRoute> routes = m_routes.value();
    const std::optional<QString> detected = m_detected.value();
    const bool scanning = m_scanning.value();
    for (const ChannelLine& line : m_lines) {
        const int row = ImportAudioMapping::assignedRow(routes, line.track, line.channel);
        const int index = line.menu->findData(row);
        // findData() gives -1 for a row that the menu does not offer; the menu then keeps its
        // current choice.
        if (index >= 0 && index != line.menu->currentIndex()) {
            const QSignalBlocker blocker(line.menu);
            line.menu->setCurrentIndex(index);
        }
        // The mark needs both conditions: moving the channel off the timecode row hides it, and so
        // does the loss of the scan result.
        line.detected->setVisible(row == ImportAudioMapping::kTimecodeRow && detected.has_value());
    }
    m_sharedWarning->setVisible(ImportAudioMapping::hasSharedRows(routes));
    m_spinner->setVisible(scanning);
    m_statusIcon->setVisible(!scanning);
    // A running scan takes precedence over a result that is still present from before. The icon is
    // hidden meanwhile, so its pixmap is left alone.
    if (scanning) {
        m_statusText->setText(QStringLiteral("Looking for timecode\u2026"));
    } else if (detected) {
        // The presence of a value counts as a find, and its text is shown as it is.
        m_statusIcon->setPixmap(importMapSymbol(QStringLiteral("checkmark.circle.fill"), 11, Palette::green(), this));
        m_statusText->setText(*detected);
    } else {
        m_statusIcon->setPixmap(importMapSymbol(QStringLiteral("minus.circle"), 11, Palette::tertiary(), this));
        m_statusText->setText(QStringLiteral("No timecode found."));
    }
}

}  // namespace corvallet
