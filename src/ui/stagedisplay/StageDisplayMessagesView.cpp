/*
 * Builds the operator message window once in the constructor, then keeps it in step with the
 * server. Tiles, composer, mask and Clear call the server or the store; the server's changed
 * signal comes back through refresh(), which redraws the status row, the mask and the active
 * tiles. The store's presetsChanged signal rebuilds the operator's own tiles and then refreshes,
 * because the new tiles have not been told which message is showing. A tile is matched to its
 * preset by objectName, which has to hold the preset id. The server and the store are held by
 * reference and must outlive the view.
 */
#include "ui/stagedisplay/StageDisplayMessagesView.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/DialogTracker.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/CustomMessagePresetStore.h"
#include "stagedisplay/OperatorMessagePreset.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/stagedisplay/StageMessageGrid.h"
#include "ui/stagedisplay/StageMessageTile.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

// One key for both the opened and the closed call, so that the tracker sees them as the same
// dialog.
const QString kStageHoldDialog = QStringLiteral("confirm: Stage Hold");

// The label has no parent yet; the layout it is added to hands it to its widget, so a caller must
// add it to one.
QLabel* stageMessagesCaption(const QString& text)
{
    auto* label = new PlainLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    return label;
}


}  // namespace

StageDisplayMessagesView::StageDisplayMessagesView(CorvalletLiveServer& server, CustomMessagePresetStore& myMessages,
                                                   QWidget* parent)
    : QWidget(parent), m_server(server), m_store(myMessages),
      m_customColor(StageMessageTile::colorFromHex(QStringLiteral("#ff9f2d")).value_or(Palette::orange()))
{
    // The buttons scroll: on a short free area the window is shorter, its
    // frame kept on the screen.
    setMinimumSize(560, 360);
    resize(560, 480);
    FrameOnScreen::keep(*this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // Status row.
    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    m_dot = new PlainLabel;
    m_dot->setFixedSize(9, 9);
    m_message = new PlainLabel;
    // The operator types this text freely. Under QLabel's automatic format, text that looks like
    // tags would be drawn as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Body),
                                                  Typography::Weight::Semibold));
    m_mask = new ToggleSwitch(tr("Mask output"));
    m_mask->setToolTip(tr("Black out the Stage Display video (message stays visible)"));
    m_clear = new QPushButton(tr("Clear"));
    // Kept in a local because the Stage Hold button further down takes the same red text.
    QPalette destructive = m_clear->palette();
    destructive.setColor(QPalette::ButtonText, Palette::red());
    m_clear->setPalette(destructive);
    status->addWidget(m_dot);
    status->addWidget(m_message, 1);
    status->addWidget(m_mask);
    status->addWidget(m_clear);
    column->addLayout(status);
    // The switch writes to the server alone. refresh() reads the mask back and blocks this signal
    // while it does.
    connect(m_mask, &QAbstractButton::toggled, this, [this](bool on) { m_server.setOutputMasked(on); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_server.clearOperatorMessage(); });

    m_notRunning = new PlainLabel;
    m_notRunning->setTextFormat(Qt::PlainText);
    m_notRunning->setText(tr("Stage Display is not running. Messages will show once it starts."));
    m_notRunning->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette orange = m_notRunning->palette();
    orange.setColor(QPalette::WindowText, Palette::orange());
    m_notRunning->setPalette(orange);
    auto* notRunningRow = new QHBoxLayout;
    auto* warning = new PlainLabel;
    warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), 12, Palette::orange(),
                                          devicePixelRatioF()));
    notRunningRow->addWidget(warning);
    notRunningRow->addWidget(m_notRunning, 1);
    // A layout cannot be hidden as a whole, so the icon and the text sit in a widget that
    // refresh() shows while the server is not enabled.
    m_notRunningRow = new QWidget;
    m_notRunningRow->setLayout(notRunningRow);
    notRunningRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_notRunningRow);

    // The buttons.
    auto* scroll = new QScrollArea;
    // The content follows the width of the viewport. Without this it would stay at its own size
    // hint, and with the horizontal bar off the overhang could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* buttons = new QWidget;
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 2, 0, 2);
    buttonColumn->setSpacing(8);
    m_mineHeading = stageMessagesCaption(tr("My messages"));
    m_mine = new StageMessageGrid;
    m_builtInHeading = stageMessagesCaption(tr("Built-in"));
    m_builtIn = new StageMessageGrid;
    buttonColumn->addWidget(m_mineHeading);
    buttonColumn->addWidget(m_mine);
    buttonColumn->addSpacing(10);
    buttonColumn->addWidget(m_builtInHeading);
    buttonColumn->addWidget(m_builtIn);
    buttonColumn->addStretch(1);
    scroll->setWidget(buttons);
    column->addWidget(scroll, 1);

    // The built-in tiles are made once and never rebuilt; later only their active mark changes, in
    // refresh().
    QList<StageMessageTile*> builtIn;
    for (const OperatorMessagePreset& preset : OperatorMessagePreset::builtIn()) {
        auto* tile = new StageMessageTile(preset.buttonLabel, preset.colorHex);
        tile->setObjectName(preset.id);
        tile->setFlashes(preset.flashes);
        // A toggle with a duration gets the timed badge and one without gets the pinned badge. A
        // preset that is no toggle gets none.
        if (preset.isToggle)
            tile->setBadge(preset.duration ? StageMessageTile::Badge::timed : StageMessageTile::Badge::pinned);
        tile->setToolTip(plainToolTip(preset.displayText));
        // The id is copied into the handler, so a click does not depend on the preset the loop
        // refers to.
        const QString id = preset.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { m_server.togglePreset(id); });
        builtIn.append(tile);
    }
    m_builtIn->setTiles(builtIn);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // The composer.
    auto* composer = new QVBoxLayout;
    composer->setSpacing(8);
    composer->addWidget(stageMessagesCaption(tr("Custom message")));
    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(8);
    m_text = new QLineEdit;
    m_text->setPlaceholderText(tr("Message to the stage\u2026"));
    m_colorWell = new QPushButton;
    m_colorWell->setFixedWidth(34);
    m_colorWell->setToolTip(tr("Colour"));
    m_hold = new QCheckBox(tr("Hold"));
    m_hold->setToolTip(tr("Keep on screen until cleared (otherwise times out)"));
    m_duration = new QSpinBox;
    // The step applies to the arrows; a typed value such as 37 is accepted too and is sent as 37
    // seconds.
    m_duration->setRange(5, 300);
    m_duration->setSingleStep(5);
    m_duration->setValue(30);
    m_duration->setSuffix(QStringLiteral("s"));
    m_duration->setFont(Typography::monospacedDigitFont(Typography::pixelSize(Typography::TextStyle::Body)));
    m_level = new QComboBox;
    m_level->setFixedWidth(100);
    // The item data carries the enum value that send() casts back, so the shown names can be
    // translated or reordered freely, but an item without data would be read as 0.
    m_level->addItem(tr("Info"), int(CorvalletLiveServer::MessageLevel::info));
    m_level->addItem(tr("Warning"), int(CorvalletLiveServer::MessageLevel::warning));
    m_level->addItem(tr("Urgent"), int(CorvalletLiveServer::MessageLevel::urgent));
    m_level->setToolTip(tr("How insistent the alert is on screens that have sound"));
    m_send = new QPushButton(tr("Send"));
    sendRow->addWidget(m_text, 1);
    sendRow->addWidget(m_colorWell);
    sendRow->addWidget(m_hold);
    sendRow->addWidget(m_duration);
    sendRow->addWidget(m_level);
    sendRow->addWidget(m_send);
    composer->addLayout(sendRow);
    connect(m_text, &QLineEdit::returnPressed, this, &StageDisplayMessagesView::send);
    connect(m_send, &QPushButton::clicked, this, &StageDisplayMessagesView::send);
    // This shortcut and Return in the field reach send() without the Send button, so its disabled
    // state does not stop them. Qt maps CTRL to the Command key on macOS.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(sendKey, &QShortcut::activated, this, &StageDisplayMessagesView::send);
    // A held message has no timeout, so the duration is hidden while it would be ignored. Its
    // value stays and counts again once Hold is off.
    connect(m_hold, &QCheckBox::toggled, this, [this](bool hold) { m_duration->setVisible(!hold); });
    connect(m_colorWell, &QPushButton::clicked, this, &StageDisplayMessagesView::pickColor);

    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(8);
    m_label = new QLineEdit;
    m_label->setPlaceholderText(tr("Button name (optional)"));
    m_label->setMaximumWidth(220);
    m_save = new QPushButton(SymbolIcon::icon(QStringLiteral("plus.square"), Palette::primary()),
                             tr("Save as My Message"));
    m_save->setToolTip(
        tr("Keep this message, colour and timing as a button above. Right-click a button to delete it."));
    saveRow->addWidget(m_label, 1);
    saveRow->addWidget(m_save);
    saveRow->addStretch(0);
    composer->addLayout(saveRow);
    connect(m_save, &QPushButton::clicked, this, &StageDisplayMessagesView::saveAsMyMessage);
    // Blanks alone count as no text, matching the trim in send().
    const auto composerEnabled = [this] {
        const bool hasText = !m_text->text().trimmed().isEmpty();
        m_send->setEnabled(hasText);
        m_save->setEnabled(hasText);
    };
    connect(m_text, &QLineEdit::textChanged, this, composerEnabled);
    // The field starts empty and has sent no textChanged yet, so the buttons get their first state
    // here.
    composerEnabled();

    auto* holdRow = new QHBoxLayout;
    m_stageHold = new QPushButton(SymbolIcon::icon(QStringLiteral("hand.raised.fill"), Palette::red()),
                                  tr("Stage Hold"));
    m_stageHold->setPalette(destructive);
    holdRow->addWidget(m_stageHold);
    holdRow->addStretch(1);
    auto* note = stageMessagesCaption(tr("Continuous alert on all screens until cleared"));
    note->setFont(Typography::font(Typography::TextStyle::Caption2));
    holdRow->addWidget(note);
    composer->addLayout(holdRow);
    connect(m_stageHold, &QPushButton::clicked, this, &StageDisplayMessagesView::requestStageHold);
    column->addLayout(composer);

    // Paints the first swatch. It has to come after the colour well exists, since setCustomColor()
    // sets the icon on it.
    setCustomColor(m_customColor);
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_server, &CorvalletLiveServer::changed);
    // The order matters: refresh() marks the active tile among those it finds in the grid, so the
    // new tiles must be in place first.
    connect(&m_store, &CustomMessagePresetStore::presetsChanged, this, [this] {
        rebuildMyMessages();
        refresh();
    });
    rebuildMyMessages();
    refresh();
}

// Alpha is dropped and an invalid colour becomes "#ffffff". Other colour models are converted to
// RGB first, so the three channels can be read the same way.
QString StageDisplayMessagesView::colorText(const QColor& color)
{
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::white);
    // Rounds to the nearest step: 0.5 * 255 = 127.5 gives 128, written "80". The clamp holds the
    // result to 0..255, so two hex digits are enough, and the zero fill below turns 5 into "05".
    const auto channel = [](double value) { return int(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.blueF()), 2, 16, QLatin1Char('0'));
}

// Changes the colour for the next send or save; a message already on the screens keeps its own.
// The well must exist before this is called.
void StageDisplayMessagesView::setCustomColor(const QColor& color)
{
    m_customColor = color;
    QPixmap swatch(18, 12);
    swatch.fill(color);
    m_colorWell->setIcon(QIcon(swatch));
}

void StageDisplayMessagesView::pickColor()
{
    // open() returns at once, so the dialog must live on the heap and delete itself when closed.
    // colorSelected comes only when the dialog is accepted, so cancelling keeps the old colour.
    auto* dialog = new QColorDialog(m_customColor, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, &StageDisplayMessagesView::setCustomColor);
    dialog->open();
}

void StageDisplayMessagesView::send()
{
    // The trimmed text is checked here again because the keyboard paths do not go through the Send
    // button.
    const QString text = m_text->text().trimmed();
    if (text.isEmpty())
        return;
    // No value means the message stays until cleared. With Hold off and the box at 30, the server
    // is given 30.0 seconds.
    const std::optional<double> timeout =
        m_hold->isChecked() || m_duration->value() <= 0 ? std::nullopt : std::optional<double>(m_duration->value());
    // The server trims, sets the level, colour and expiry, pushes and tells
    // the take, as this window's own writes would.
    m_server.showOperatorText(text, colorText(m_customColor), timeout, false,
                              CorvalletLiveServer::MessageLevel(m_level->currentData().toInt()));
    // Emptying the field also disables Send and Save through textChanged. Colour, Hold, duration
    // and level stay as set for the next message.
    m_text->clear();
}

// Takes the same text, colour and timeout as send(), but not the alert level, which is not passed
// to the store.
void StageDisplayMessagesView::saveAsMyMessage()
{
    const std::optional<double> timeout =
        m_hold->isChecked() ? std::nullopt : std::optional<double>(m_duration->value());
    // When the store takes no preset, both fields keep their text so that nothing typed is lost.
    if (!m_store.addPreset(m_label->text(), m_text->text(), colorText(m_customColor), timeout))
        return;
    m_label->clear();
    m_text->clear();
}

// Edits a copy of the list and hands it back whole. The tiles are not touched here; they are
// rebuilt on the store's presetsChanged. An unknown id removes nothing, but the list is still set
// and saved.
void StageDisplayMessagesView::deleteMyMessage(const QString& id)
{
    QList<CustomMessagePreset> kept = m_store.presets();
    kept.removeIf([&id](const CustomMessagePreset& preset) { return preset.id == id; });
    m_store.setPresets(kept);
    m_store.save();
}

void StageDisplayMessagesView::requestStageHold()
{
    AlertDialog::Spec spec;
    spec.style = AlertDialog::Style::critical;
    spec.messageText = tr("Send a Stage Hold to every screen?");
    spec.informativeText = tr("A continuous alert shows on every Stage Display screen until you Clear it. This is an "
                              "operational hold, not a fire alarm.");
    spec.buttons = QStringList{tr("Hold the stage"), tr("Cancel")};
    // The index of "Hold the stage" in the list above, and the one the handler tests for.
    // Reordering the buttons means changing both.
    spec.destructiveButton = 0;
    DialogTracker::shared().opened(kStageHoldDialog);
    // The answer arrives later, when this view may be gone. The pointer then reads null instead of
    // dangling.
    QPointer<StageDisplayMessagesView> self(this);
    AlertPresenter::shared().beginSheet(spec, window(), [self](const AlertDialog::Result& result) {
        // Comes before the check on self, so the tracker's entry is closed on Cancel and also when
        // the view no longer exists.
        DialogTracker::shared().closed(kStageHoldDialog);
        if (!self || result.buttonIndex() != 0)
            return;
        // The text is read when the operator confirms, not when the sheet opens. It may be empty,
        // which does not stop the hold; after Cancel the field keeps its text.
        self->m_server.showStop(self->m_text->text().trimmed());
        self->m_text->clear();
    });
}

// Makes a new tile for each stored preset and replaces the whole set. The active mark is not set
// here, so a call must be followed by refresh().
void StageDisplayMessagesView::rebuildMyMessages()
{
    QList<StageMessageTile*> tiles;
    for (const CustomMessagePreset& preset : m_store.presets()) {
        auto* tile = new StageMessageTile(preset.label.isEmpty() ? preset.text : preset.label, preset.colorHex);
        tile->setObjectName(preset.id);
        tile->setToolTip(plainToolTip(preset.text));
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        // The handler owns a copy of the whole preset, so a click stays valid after the store
        // replaces its list.
        const CustomMessagePreset record = preset;
        connect(tile, &QAbstractButton::clicked, this, [this, record] { m_server.applyCustomPreset(record); });
        connect(tile, &QWidget::customContextMenuRequested, this, [this, tile, id = preset.id](const QPoint& at) {
            // The menu belongs to the tile and deletes itself on closing, so repeated right-clicks
            // leave no menus behind.
            auto* menu = new QMenu(tile);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* remove = menu->addAction(tr("Delete Button"));
            connect(remove, &QAction::triggered, this, [this, id] { deleteMyMessage(id); });
            menu->popup(tile->mapToGlobal(at));
        });
        tiles.append(tile);
    }
    m_mine->setTiles(tiles);
    // Without messages of the operator's own there is one group left, so the "Built-in" heading
    // goes as well.
    const bool any = !tiles.isEmpty();
    m_mineHeading->setVisible(any);
    m_mine->setVisible(any);
    m_builtInHeading->setVisible(any);
}

void StageDisplayMessagesView::refresh()
{
    const QString text = m_server.operatorMessageText();
    const bool showing = !text.isEmpty();
    m_message->setText(showing ? text : tr("No message showing"));
    // The pixmap is sized in device pixels and drawn in logical ones: at a ratio of 2 it is 18 by
    // 18 pixels, and the 9-point circle fills it sharply.
    QPixmap dot(9 * devicePixelRatioF(), 9 * devicePixelRatioF());
    dot.setDevicePixelRatio(devicePixelRatioF());
    dot.fill(Qt::transparent);
    {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(showing ? StageMessageTile::colorFromHex(m_server.operatorMessageColor()).value_or(Palette::red())
                                 : Palette::withOpacity(Palette::secondary(), 0.35));
        painter.drawEllipse(QRectF(0, 0, 9, 9));
    }
    m_dot->setPixmap(dot);
    {
        // setChecked() would otherwise emit toggled and send the value just read from the server
        // back to it.
        const QSignalBlocker quiet(m_mask);
        m_mask->setChecked(m_server.outputMasked());
    }
    m_clear->setEnabled(showing);
    m_notRunningRow->setVisible(!m_server.enabled());
    // With no message showing, the id is left empty and no tile is active. The check for an empty
    // id below also keeps a tile without an object name from matching a message that has no
    // preset.
    const QString active = showing ? m_server.operatorMessagePresetID() : QString();
    for (StageMessageGrid* grid : {m_builtIn, m_mine}) {
        for (StageMessageTile* tile : grid->tiles())
            tile->setActive(!active.isEmpty() && tile->objectName() == active);
    }
}

}  // namespace corvallet
