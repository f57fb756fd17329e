/*
 * Builds the widgets shared by streaming pages and runs the video codec group. The free functions
 * only assemble and return widgets; the caller sets their text and visibility later. The codec
 * group works as a round trip: show() stores a record and sets the controls from it, a user's
 * change emits a modified copy, and the owner is expected to answer with another show(). The
 * stored record changes only in show(), so edits are always based on what the owner last supplied.
 */
#include "ui/streaming/StreamingTabParts.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

namespace StreamingTabParts {

QLabel* smallNote(const QString& text, QWidget* parent)
{
    QLabel* note = PreferenceWidgets::label(text, Typography::font(Typography::TextStyle::Caption), Palette::tertiary(),
                                            parent);
    // Help texts can be long; without wrapping, the label's minimum width would be that of the
    // whole line.
    note->setWordWrap(true);
    return note;
}

QWidget* heading(const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(PreferenceWidgets::label(
        title, Typography::font(Typography::TextStyle::LargeTitle, Typography::Weight::Semibold), Palette::primary(), box));
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    return box;
}

// The returned pointers are for reaching the widgets, not for owning them; they live in the card.
// Start and stop are both created here, and the caller must hide one of them. The status text
// starts empty.
StatusRow statusRow(const QString& startTitle, QWidget* parent)
{
    StatusRow made;
    QVBoxLayout* rows = nullptr;
    made.group = PreferenceWidgets::group(QStringLiteral("Status"), 8, parent, &rows);
    QWidget* card = rows->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    made.dot = new StatusDot(10, card);
    row->addWidget(made.dot, 0, Qt::AlignVCenter);
    // A column of its own, so a caller can add further lines under the status text without
    // disturbing the dot or the buttons.
    made.texts = new QVBoxLayout;
    made.texts->setSpacing(2);
    made.status = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Body), Palette::secondary(), card);
    made.texts->addWidget(made.status);
    row->addLayout(made.texts, 1);
    made.start = new QPushButton(startTitle, card);
    made.start->setDefault(true);
    row->addWidget(made.start);
    made.stop = new QPushButton(QStringLiteral("Stop"), card);
    // name() gives the colour as #rrggbb, which a style sheet accepts; any alpha in the palette
    // colour is dropped.
    made.stop->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::red().name()));
    row->addWidget(made.stop);
    rows->addLayout(row);
    return made;
}

// Two results for two uses: the returned row is what the caller shows or hides, and the label
// written through `text` takes the message. `text` is written without a check, so it must not be
// null.
QWidget* errorLine(QLabel** text, QWidget* parent)
{
    *text = new PlainLabel;
    return PreferenceWidgets::symbolLine(QStringLiteral("exclamationmark.triangle.fill"), Palette::red(), *text, parent);
}

}  // namespace StreamingTabParts

namespace {

const QList<std::pair<QString, std::int64_t>>& bitrateChoices()
{
    static const QList<std::pair<QString, std::int64_t>> choices{
        {QStringLiteral("1 Mbps"), 1'000'000}, {QStringLiteral("2 Mbps"), 2'000'000}, {QStringLiteral("4 Mbps"), 4'000'000},
        {QStringLiteral("6 Mbps"), 6'000'000}, {QStringLiteral("8 Mbps"), 8'000'000}};
    return choices;
}

}  // namespace

// Until the first show(), m_shown is a default record, and an edit would be built on that. The
// owner therefore calls show() before the user can reach the controls.
StreamVideoCodecGroup::StreamVideoCodecGroup(QList<StreamProfileChoice> profiles, const HelpTexts& help, QWidget* parent)
    : QWidget(parent), m_profiles(std::move(profiles))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* rows = nullptr;
    column->addWidget(PreferenceWidgets::group(QStringLiteral("Video Codec"), 8, this, &rows));
    QWidget* card = rows->parentWidget();
    const QFont body = Typography::font(Typography::TextStyle::Body);
    // Captures the local layout, card and font by reference, so it must only be used inside this
    // constructor and never be kept in a slot.
    const auto addRow = [&](const QString& label, QWidget* control, const QString& helpText) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* caption = PreferenceWidgets::caption(label, body, 120, card);
        PreferenceWidgets::setTextColor(caption, Palette::secondary());
        row->addWidget(caption);
        row->addWidget(control);
        row->addWidget(StreamingTabParts::smallNote(helpText, card), 1);
        rows->addLayout(row);
    };
    m_bitrate = new QComboBox(card);
    // The number travels as item data and the text is only a label. The value is stored explicitly
    // as qint64 because std::int64_t can be a different type on some platforms, and show()
    // searches with the same type.
    for (const auto& [text, value] : bitrateChoices())
        m_bitrate->addItem(text, QVariant::fromValue<qint64>(value));
    addRow(QStringLiteral("Bitrate"), m_bitrate, help.bitrate);
    m_profile = new QComboBox(card);
    for (const StreamProfileChoice& choice : m_profiles)
        m_profile->addItem(choice.label, choice.profileLevel);
    addRow(QStringLiteral("Profile"), m_profile, help.profile);
    m_keyframe = new QComboBox(card);
    for (int seconds = 1; seconds <= 4; ++seconds)
        m_keyframe->addItem(QStringLiteral("%1 s").arg(seconds), seconds);
    addRow(QStringLiteral("Keyframe every"), m_keyframe, help.keyframe);
    m_hardware = new ToggleSwitch(QString(), card);
    addRow(QStringLiteral("Hardware encoder"), m_hardware, help.hardware);

    // activated fires only when the user picks an item, unlike currentIndexChanged. The slot
    // copies the shown record and changes one field: with 2 Mbps shown, picking 4 Mbps emits
    // 4000000 with the profile, interval and encoder switch untouched.
    connect(m_bitrate, &QComboBox::activated, this, [this](int index) {
        RTMPVideoConfig config = m_shown;
        config.bitrate = m_bitrate->itemData(index).toLongLong();
        emit edited(config);
    });
    connect(m_profile, &QComboBox::activated, this, [this](int index) {
        RTMPVideoConfig config = m_shown;
        config.profileLevel = m_profile->itemData(index).toString();
        emit edited(config);
    });
    connect(m_keyframe, &QComboBox::activated, this, [this](int index) {
        RTMPVideoConfig config = m_shown;
        config.keyframeInterval = m_keyframe->itemData(index).toInt();
        emit edited(config);
    });
    connect(m_hardware, &QAbstractButton::toggled, this, [this](bool on) {
        // toggled also fires when code sets the switch, so a value equal to the shown one is not
        // reported as an edit.
        if (on == m_shown.hardwareAccel)
            return;
        RTMPVideoConfig config = m_shown;
        config.hardwareAccel = on;
        emit edited(config);
    });
}

void StreamVideoCodecGroup::show(const RTMPVideoConfig& config)
{
    // The record is kept whole, even where a menu cannot display it, so editing another field
    // hands the undisplayed value back unchanged.
    m_shown = config;
    // The blockers last until the function returns, which covers the setters below.
    const QSignalBlocker blockBitrate(m_bitrate);
    const QSignalBlocker blockProfile(m_profile);
    const QSignalBlocker blockKeyframe(m_keyframe);
    const QSignalBlocker blockHardware(m_hardware);
    // With 3000000 no item matches, findData() returns -1 and the menu goes blank instead of
    // showing a wrong bitrate.
    m_bitrate->setCurrentIndex(m_bitrate->findData(QVariant::fromValue<qint64>(config.bitrate)));
    m_profile->setCurrentIndex(m_profile->findData(config.profileLevel));
    m_keyframe->setCurrentIndex(m_keyframe->findData(int(config.keyframeInterval)));
    m_hardware->setChecked(config.hardwareAccel);
}

}  // namespace corvallet
