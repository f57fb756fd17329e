/*
 * Builds one scrolling page that shows the UI kit's colours, type, symbols, surfaces, controls,
 * overlays, dialogs, video view and motion curves side by side, and can render that page to an
 * image. The constructor settles the list of symbol names first and then places the sections in a
 * grid; each section function fills a layout and wraps it with a heading. Widgets are made without
 * a parent and get their owner when their layout is installed. Two free functions read symbol
 * names from a text file and draw them as a captioned sheet without any window.
 */
#include "KitGallery.h"

#include "ui/kit/AlertDialog.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/Motion.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Surface.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/kit/VideoView.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>

namespace corvallet::gallery {

// Takes one name per line, trimmed, and skips blank lines and those starting with "#". Order and
// duplicates are kept. A file that cannot be opened gives an empty list, just as an empty file
// does, so the caller cannot tell them apart.
QStringList readSymbolNames(const QString& path)
{
    QStringList names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names.append(line);
    }
    return names;
}

// Draws straight into an image, eight names to a row, each icon with its name below. The cell
// width is fixed at 160, so a long name may be cut off at the sides of its caption box.
QImage renderSymbolSheet(const QStringList& names, int pixelSize)
{
    constexpr int columns = 8;
    const int cellW = 160;
    // The 30 extra pixels hold 4 above the icon, a gap of 2, the 20 of the caption and 4 below it.
    const int cellH = pixelSize + 30;
    // Rounds up to whole rows: 8 names give (8 + 7) / 8 = 1 row and 9 names give 16 / 8 = 2.
    const int rows = (static_cast<int>(names.size()) + columns - 1) / columns;
    // At least one row is kept for an empty list, as an image of height 0 would be null and could
    // not be painted on.
    QImage sheet(columns * cellW, std::max(1, rows) * cellH, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the fill has to come before any drawing.
    sheet.fill(Palette::windowBackground());
    QPainter p(&sheet);
    p.setFont(Typography::font(Typography::TextStyle::Caption));
    for (int i = 0; i < names.size(); ++i) {
        const QRect cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
        // Centres the icon across the cell. In the first cell with a size of 32 the centre is x =
        // 79, so the icon starts at 63.
        SymbolIcon::paint(p, QRectF(cell.center().x() - pixelSize / 2.0, cell.top() + 4, pixelSize, pixelSize), names[i],
                          Palette::white92());
        p.setPen(Palette::secondary());
        p.drawText(QRect(cell.left(), cell.top() + pixelSize + 6, cellW, 20), Qt::AlignHCenter | Qt::AlignTop, names[i]);
    }
    return sheet;
}

namespace {

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Typography::font(Typography::TextStyle::Title3, Typography::Weight::Semibold));
    return label;
}

// The colour is changed on a copy of the label's palette, which must be set back for it to take
// effect.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(pal);
    return label;
}

// Takes over the body: addLayout() gives the layout to the box and makes the widgets in it
// children of the box. The layout passed in must therefore not belong to another widget already.
QWidget* section(const QString& title, QLayout* body)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(heading(title));
    layout->addLayout(body);
    return box;
}

// Paints a surface style over a busy background, so the translucency shows.
class SurfaceSample : public QWidget {
public:
    SurfaceSample(Surface::Style style, QString label, QSize size) : m_style(style), m_label(std::move(label))
    {
        // The widget has no layout and no size hint of its own, so without a fixed size the grid
        // could squeeze it to nothing.
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(40, 70, 160));
        g.setColorAt(0.5, QColor(160, 60, 90));
        g.setColorAt(1, QColor(30, 120, 90));
        p.fillRect(rect(), g);
        p.setPen(QColor(255, 255, 255, 40));
        // Thin lines every 12 pixels give the surface fine detail to cover, which a smooth
        // gradient alone would not.
        for (int x = 0; x < width(); x += 12)
            p.drawLine(x, 0, x, height());
        // The inset leaves the backdrop visible all round for comparison. A sample of 130 by 80
        // gets a surface of 94 by 40.
        const QRectF shape = QRectF(rect()).adjusted(18, 14, -18, -26);
        Surface::paint(p, shape, m_style);
        p.setPen(Palette::white92());
        p.setFont(Typography::font(Typography::TextStyle::Callout, Typography::Weight::Semibold));
        p.drawText(shape, Qt::AlignCenter, m_label);
    }

private:
    Surface::Style m_style;
    QString m_label;
};

// Plots an animation's easing curve with progress from left to right and value from bottom to top,
// under a caption that gives its duration.
class CurvePlot : public QWidget {
public:
    CurvePlot(Motion::Animation animation, QString label) : m_animation(animation), m_label(std::move(label))
    {
        setFixedSize(150, 110);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(255, 255, 255, 10));
        // The 22 pixels above and below leave room for curves that leave the range 0 to 1. The
        // plot is 66 high here, so a value of 1.1 would lie 6.6 pixels above the upper line.
        const QRectF area = QRectF(rect()).adjusted(8, 22, -8, -22);
        p.setPen(QPen(Palette::separator(), 1));
        p.drawLine(area.bottomLeft(), area.bottomRight());
        p.drawLine(area.topLeft(), area.topRight());
        const QEasingCurve curve = Motion::easingCurve(m_animation);
        QPainterPath path;
        // Sixty steps make 61 points, so both ends, progress 0 and progress 1, are on the path.
        for (int i = 0; i <= 60; ++i) {
            const qreal x = i / 60.0;
            // Widget y grows downwards, so the value is subtracted from the bottom edge: 0 falls
            // on the lower line and 1 on the upper one.
            const QPointF pt(area.left() + x * area.width(), area.bottom() - curve.valueForProgress(x) * area.height());
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        p.setPen(QPen(Palette::accent(), 2));
        p.drawPath(path);
        p.setPen(Palette::secondary());
        p.setFont(Typography::font(Typography::TextStyle::Caption));
        // The duration is asked of Motion and so follows a change there, unlike the label, which
        // is a fixed text from the caller.
        p.drawText(QRectF(0, 0, width(), 18), Qt::AlignCenter,
                   m_label + QStringLiteral(" · ") + QString::number(Motion::naturalDurationMs(m_animation)) + QStringLiteral(" ms"));
    }

private:
    Motion::Animation m_animation;
    QString m_label;
};

// Makes a still picture for the video views: seven colour bars over a dark strip. The image is not
// cleared first, so the two parts have to cover it completely.
QImage testPattern(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // The added pixel makes up for the rounding: 320 / 7 is 45, and seven bars of 45 would stop at
    // 315. Seven of 46 reach 322, and the surplus is clipped.
    const int w = size.width() / 7 + 1;
    for (int i = 0; i < 7; ++i)
        p.fillRect(i * w, 0, w, size.height() * 3 / 4, bars[i]);
    // At a height of 180 the bars take 135 rows and the strip 45. The two rounded parts fill the
    // image exactly when the height is a multiple of four.
    p.fillRect(0, size.height() * 3 / 4, size.width(), size.height() / 4, QColor(20, 20, 20));
    return img;
}

}  // namespace

KitGallery::KitGallery(const QString& symbolNamesFile, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Corvallet kit gallery"));
    setAutoFillBackground(true);
    // Must be set before the sections are built, because symbolSection() reads it. An empty path
    // means the names that SymbolIcon has mapped; a path that cannot be read leaves the list
    // empty, and the gallery opens with no symbols in its grid.
    m_symbols = symbolNamesFile.isEmpty() ? SymbolIcon::mappedBaseNames() : readSymbolNames(symbolNamesFile);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the page grow with the window. Without it the page would stay at its own size inside
    // the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 20, 24, 24);
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(24);
    grid->addWidget(paletteSection(), 0, 0);
    grid->addWidget(typographySection(), 0, 1);
    // Spans both columns, as the symbol grid is far wider than the other sections.
    grid->addWidget(symbolSection(), 1, 0, 1, 2);
    grid->addWidget(surfaceSection(), 2, 0);
    grid->addWidget(controlSection(), 2, 1);
    grid->addWidget(overlaySection(), 3, 0);
    grid->addWidget(dialogSection(), 3, 1);
    grid->addWidget(videoSection(), 4, 0);
    grid->addWidget(motionSection(), 4, 1);
    // Row 5 holds nothing and takes all the spare height, so the sections keep to the top when the
    // window is taller than the page.
    grid->setRowStretch(5, 1);
    scroll->setWidget(page);
    // Kept for renderPage(). The scroll area owns the page, so this pointer must not be deleted.
    m_page = page;
    resize(1280, 1800);
}

// Grabs the page and not the window, so the picture includes what is scrolled out of view and has
// no scroll bars. It resizes the live page on the way.
QImage KitGallery::renderPage()
{
    m_page->adjustSize();
    // The width is at least 1280, but more if the content needs it. The height comes from the size
    // hint, so it does not depend on how tall the window is.
    m_page->resize(std::max(m_page->width(), 1280), m_page->sizeHint().height());
    return m_page->grab().toImage();
}

QWidget* KitGallery::paletteSection()
{
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    // The list order is the display order: 20 entries at five to a row fill four rows.
    const QList<QPair<QString, QColor>> colours = {
        {QStringLiteral("accent"), Palette::accent()},     {QStringLiteral("gray10"), Palette::gray10()},
        {QStringLiteral("white10"), Palette::white10()},   {QStringLiteral("white62"), Palette::white62()},
        {QStringLiteral("white92"), Palette::white92()},   {QStringLiteral("secondary45"), Palette::secondary45()},
        {QStringLiteral("red"), Palette::red()},           {QStringLiteral("orange"), Palette::orange()},
        {QStringLiteral("yellow"), Palette::yellow()},     {QStringLiteral("green"), Palette::green()},
        {QStringLiteral("mint"), Palette::mint()},         {QStringLiteral("teal"), Palette::teal()},
        {QStringLiteral("cyan"), Palette::cyan()},         {QStringLiteral("blue"), Palette::blue()},
        {QStringLiteral("indigo"), Palette::indigo()},     {QStringLiteral("purple"), Palette::purple()},
        {QStringLiteral("pink"), Palette::pink()},         {QStringLiteral("brown"), Palette::brown()},
        {QStringLiteral("gray"), Palette::gray()},         {QStringLiteral("secondary"), Palette::secondary()},
    };
    for (int i = 0; i < colours.size(); ++i) {
        auto* swatch = new QLabel;
        QPixmap pm(44, 28);
        // A new pixmap has undefined content. Clearing it to transparent also lets the page show
        // through outside the rounded corners.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::separator(), 1));
        p.setBrush(colours[i].second);
        // The half-pixel offset centres the one-pixel outline on whole pixels and keeps it inside
        // the 44 by 28 pixmap.
        p.drawRoundedRect(QRectF(0.5, 0.5, 43, 27), 6, 6);
        // The painter has to let go of the pixmap before the label takes it; otherwise it would
        // still be active on it until the end of this pass.
        p.end();
        swatch->setPixmap(pm);
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(swatch, 0, Qt::AlignHCenter);
        cell->addWidget(caption(colours[i].first), 0, Qt::AlignHCenter);
        // Fills row by row: entry 7 goes to row 1, column 2.
        grid->addLayout(cell, i / 5, i % 5);
    }
    return section(QStringLiteral("Palette"), grid);
}

// Shows the text styles, then the Inter weights, then the fixed-width digits. The sizes in the
// texts are typed in by hand while the fonts come from Typography, so a change of size there needs
// a change of text here.
QWidget* KitGallery::typographySection()
{
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    const QList<QPair<QString, Typography::TextStyle>> styles = {
        {QStringLiteral("Large Title 26"), Typography::TextStyle::LargeTitle},
        {QStringLiteral("Title 22"), Typography::TextStyle::Title},
        {QStringLiteral("Title 2 · 17"), Typography::TextStyle::Title2},
        {QStringLiteral("Headline 13 semibold"), Typography::TextStyle::Headline},
        {QStringLiteral("Body 13 — the quick brown fox"), Typography::TextStyle::Body},
        {QStringLiteral("Callout 12"), Typography::TextStyle::Callout},
        {QStringLiteral("Subheadline 11"), Typography::TextStyle::Subheadline},
        {QStringLiteral("Caption 10"), Typography::TextStyle::Caption},
    };
    for (const auto& [text, style] : styles) {
        auto* l = new QLabel(text);
        l->setFont(Typography::font(style));
        col->addWidget(l);
    }
    auto* faces = new QHBoxLayout;
    for (auto w : {Typography::Weight::Regular, Typography::Weight::Semibold, Typography::Weight::Bold, Typography::Weight::Black}) {
        // Uses the face's own name as the sample text, so each weight labels itself.
        auto* l = new QLabel(Typography::interFaceName(w));
        l->setFont(Typography::interFont(15, w));
        faces->addWidget(l);
    }
    col->addLayout(faces);
    // A timecode is the case that needs digits of equal width: with proportional ones the text
    // would shift sideways as it counts.
    auto* mono = new QLabel(QStringLiteral("01:02:03:04  timecode 23.976"));
    mono->setFont(Typography::monospacedDigitFont(15, Typography::Weight::Medium));
    col->addWidget(mono);
    return section(QStringLiteral("Typography"), col);
}

// Shows the names in m_symbols as a dense grid of small icons, followed by a fixed row of larger
// ones with captions.
QWidget* KitGallery::symbolSection()
{
    auto* col = new QVBoxLayout;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    constexpr int perRow = 32;
    const QColor tints[] = {Palette::white92(), Palette::accent(), Palette::orange(), Palette::green()};
    for (int i = 0; i < m_symbols.size(); ++i) {
        auto* l = new QLabel;
        l->setFixedSize(28, 28);
        l->setAlignment(Qt::AlignCenter);
        // The tint changes with the row and repeats after four: symbol 32 starts row 1 in the
        // accent colour, and symbol 128 starts row 4 in white again.
        const QColor tint = tints[(i / perRow) % 4];
        l->setPixmap(SymbolIcon::pixmap(m_symbols[i], 20, tint, 1.0));
        // The small icons have no caption, so the tooltip is how a reader finds the name of one.
        l->setToolTip(m_symbols[i]);
        grid->addWidget(l, i / perRow, i % perRow);
    }
    col->addLayout(grid);
    // A few named, at larger sizes, with their variants.
    auto* row = new QHBoxLayout;
    // These names are fixed and do not come from m_symbols, so the row stays the same whichever
    // names file the gallery was opened with.
    for (const QString& name : {QStringLiteral("xmark"), QStringLiteral("xmark.circle"), QStringLiteral("xmark.circle.fill"),
                                QStringLiteral("checkmark.circle.fill"), QStringLiteral("exclamationmark.triangle"),
                                QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("d.square.fill"),
                                QStringLiteral("record.circle"), QStringLiteral("bell.badge.fill"), QStringLiteral("not.a.symbol")}) {
        auto* cell = new QVBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(name, 32, Palette::white92(), 1.0));
        icon->setAlignment(Qt::AlignCenter);
        cell->addWidget(icon);
        cell->addWidget(caption(name), 0, Qt::AlignHCenter);
        row->addLayout(cell);
    }
    // Takes up the spare width so that the cells stay together on the left.
    row->addStretch(1);
    col->addLayout(row);
    return section(QStringLiteral("Symbols (%1)").arg(m_symbols.size()), col);
}

QWidget* KitGallery::surfaceSection()
{
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const QList<QPair<QString, Surface::Material>> materials = {
        {QStringLiteral("ultra-thin"), Surface::Material::UltraThin}, {QStringLiteral("thin"), Surface::Material::Thin},
        {QStringLiteral("regular"), Surface::Material::Regular},      {QStringLiteral("thick"), Surface::Material::Thick},
    };
    for (int i = 0; i < materials.size(); ++i) {
        // Everything but the material and the corner radius stays at the defaults of Style, so the
        // four samples differ in their material alone.
        Surface::Style s;
        s.material = materials[i].second;
        s.cornerRadius = 10;
        grid->addWidget(new SurfaceSample(s, materials[i].first, QSize(130, 80)), 0, i);
    }
    // Spans two of the four columns. Two samples of 130 with the spacing of 8 between them make
    // 268, so a width of 270 hardly widens the columns.
    grid->addWidget(new SurfaceSample(Surface::card(), QStringLiteral("card"), QSize(270, 110)), 1, 0, 1, 2);
    Surface::Style toast = Surface::capsuleToast();
    // Changes a copy of the preset; other users of capsuleToast() are not affected.
    toast.stroke = Palette::withOpacity(Palette::orange(), 0.55);
    grid->addWidget(new SurfaceSample(toast, QStringLiteral("toast"), QSize(270, 80)), 1, 2, 1, 2);
    return section(QStringLiteral("Surfaces"), grid);
}

QWidget* KitGallery::controlSection()
{
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    int r = 0;
    // Puts a caption and a widget on the next row. The row counter is captured by reference and
    // moves on with each call, so the order of the calls is the order on the page.
    auto add = [&](const QString& label, QWidget* w) {
        form->addWidget(caption(label), r, 0, Qt::AlignRight | Qt::AlignVCenter);
        form->addWidget(w, r, 1);
        ++r;
    };
    auto* seg = new SegmentedControl({QStringLiteral("Live"), QStringLiteral("Playback"), QStringLiteral("Director")});
    seg->setCurrentIndex(1);
    add(QStringLiteral("segmented"), seg);
    auto* segIcons = new SegmentedControl;
    segIcons->addSegment({QStringLiteral("Cues"), QStringLiteral("list.number"), 0, {}, true});
    segIcons->addSegment({QStringLiteral("Notes"), QStringLiteral("note.text"), 1, {}, true});
    // The last field is false here and true in the other two, which gives the disabled segment
    // that the row's caption speaks of.
    segIcons->addSegment({QStringLiteral("Off"), QStringLiteral("xmark"), 2, {}, false});
    segIcons->setCurrentIndex(0);
    add(QStringLiteral("with symbols, disabled segment"), segIcons);

    auto* toggles = new QHBoxLayout;
    auto* on = new ToggleSwitch(QStringLiteral("On"));
    on->setChecked(true);
    auto* off = new ToggleSwitch(QStringLiteral("Off"));
    auto* disabled = new ToggleSwitch(QStringLiteral("Disabled"));
    // Checked as well as disabled, so the picture shows how a switch that is on looks when it
    // cannot be used.
    disabled->setChecked(true);
    disabled->setEnabled(false);
    auto* green = new ToggleSwitch(QStringLiteral("Tinted"));
    green->setTint(Palette::green());
    green->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(on), static_cast<QWidget*>(off), static_cast<QWidget*>(disabled), static_cast<QWidget*>(green)})
        toggles->addWidget(w);
    toggles->addStretch(1);
    // add() takes a widget, so a row of several controls is first put in a plain box, which then
    // owns the layout. The rows below do the same.
    auto* toggleBox = new QWidget;
    toggleBox->setLayout(toggles);
    add(QStringLiteral("switch"), toggleBox);

    auto* searchEmpty = new SearchField;
    auto* searchText = new SearchField;
    searchText->setText(QStringLiteral("LX 42"));
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchEmpty);
    searchRow->addWidget(searchText);
    auto* searchBox = new QWidget;
    searchBox->setLayout(searchRow);
    add(QStringLiteral("search field"), searchBox);

    // Both fields hold the same text, so the masked and the revealed look can be compared
    // directly.
    auto* masked = new RevealableSecureField;
    masked->setText(QStringLiteral("1234"));
    auto* shown = new RevealableSecureField;
    shown->setText(QStringLiteral("1234"));
    shown->setMonospaced(true);
    // Flips the state the field starts in, so a second call would hide the text again.
    shown->toggleReveal();
    auto* secretRow = new QHBoxLayout;
    secretRow->addWidget(masked);
    secretRow->addWidget(shown);
    auto* secretBox = new QWidget;
    secretBox->setLayout(secretRow);
    add(QStringLiteral("secure field"), secretBox);

    auto* spinners = new QHBoxLayout;
    spinners->addWidget(new Spinner(Spinner::Size::Small));
    spinners->addWidget(new Spinner(Spinner::Size::Regular));
    // This spinner is given a fixed progress of 0.4 and so shows a share of the ring; the two
    // before it have no progress set.
    auto* ring = new Spinner(Spinner::Size::Regular);
    ring->setProgress(0.4);
    ring->setColor(Palette::accent());
    spinners->addWidget(ring);
    spinners->addStretch(1);
    auto* spinBox = new QWidget;
    spinBox->setLayout(spinners);
    add(QStringLiteral("spinner"), spinBox);

    auto* groups = new QVBoxLayout;
    auto* open = new DisclosureGroup(QStringLiteral("Advanced (expanded)"));
    open->setContent(caption(QStringLiteral("Content shown while expanded")));
    open->setExpanded(true);
    // setExpanded() is not called here: the sample relies on a new group being collapsed.
    auto* closed = new DisclosureGroup(QStringLiteral("Network (collapsed)"));
    closed->setContent(caption(QStringLiteral("hidden")));
    groups->addWidget(open);
    groups->addWidget(closed);
    auto* groupBox = new QWidget;
    groupBox->setLayout(groups);
    add(QStringLiteral("disclosure"), groupBox);

    auto* list = new RowList;
    // A fixed height keeps the list's share of the form the same however many keys it is given.
    list->setFixedHeight(110);
    list->setSpacing(2);
    // The factory is set before the keys so that it is in place when rows are wanted. It builds a
    // row from the key alone and ignores the index.
    list->setRowFactory([](const QString& key, int) {
        // The inner lambda is called on the spot, so that the style can be filled in field by
        // field inside the constructor call.
        auto* row = new SurfaceWidget([] {
            Surface::Style s;
            s.material = Surface::Material::None;
            s.fill = QColor(255, 255, 255, 14);
            s.cornerRadius = 6;
            return s;
        }());
        row->setPadding(QMargins(8, 4, 8, 4));
        auto* l = new QHBoxLayout(row);
        auto* icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("bookmark.fill"), 12, Palette::accent(), 1.0));
        l->addWidget(icon);
        // The stretch gives the label all the width left over by the icon.
        l->addWidget(new QLabel(key), 1);
        return row;
    });
    list->setKeys({QStringLiteral("LX 1 · Preset"), QStringLiteral("LX 2 · House out"), QStringLiteral("Q 3 · Sound up"),
                   QStringLiteral("LX 4 · Act 1"), QStringLiteral("LX 5 · Blackout")});
    add(QStringLiteral("row list"), list);
    return section(QStringLiteral("Controls"), form);
}

// Gives the overlays a small black stage of their own, so that they are laid out against it and
// not against the whole gallery.
QWidget* KitGallery::overlaySection()
{
    auto* body = new QVBoxLayout;
    auto* host = new QWidget;
    host->setFixedSize(520, 300);
    // Without this a plain child widget does not paint its own background, and the black set below
    // would not show.
    host->setAutoFillBackground(true);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, Palette::black());
    host->setPalette(pal);
    auto* overlays = new OverlayHost(host);

    auto* card = new SurfaceWidget(Surface::card());
    auto* cardLayout = new QVBoxLayout(card);
    auto* title = new QLabel(QStringLiteral("Port 8000 unavailable"));
    title->setFont(Typography::font(Typography::TextStyle::Headline));
    cardLayout->addWidget(title);
    cardLayout->addWidget(caption(QStringLiteral("Another application listens on the OSC port.")));
    // The distance is measured from the edge named in the alignment: 28 from the top for the card,
    // and 40 from the bottom for the toast further down.
    OverlayHost::Placement top;
    top.alignment = Qt::AlignTop | Qt::AlignHCenter;
    top.edgeDistance = 28;
    top.width = 360;
    overlays->addOverlay(card, top, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top), Motion::spring035());

    Surface::Style toastStyle = Surface::capsuleToast();
    toastStyle.stroke = Palette::withOpacity(Palette::orange(), 0.55);
    auto* toast = new SurfaceWidget(toastStyle);
    toast->setPadding(QMargins(16, 11, 16, 11));
    auto* toastLayout = new QHBoxLayout(toast);
    auto* warn = new QLabel;
    warn->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, Palette::orange(), 1.0));
    toastLayout->addWidget(warn);
    toastLayout->addWidget(new QLabel(QStringLiteral("Outputs are disarmed")));
    OverlayHost::Placement bottom;
    bottom.alignment = Qt::AlignBottom | Qt::AlignHCenter;
    bottom.edgeDistance = 40;
    // No width is set for the toast, and no animation is passed, so addOverlay() uses its default.
    overlays->addOverlay(toast, bottom, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Bottom));

    // Shown at rest for the picture, whatever the Motion switch says.
    const bool motion = Motion::isEnabled();
    // The switch is static and so shared with the rest of the program. It is off just while the
    // two overlays are presented, and then gets its saved value back; setting it to true instead
    // would turn motion on for someone who had it off.
    Motion::setEnabled(false);
    overlays->present(card);
    overlays->present(toast);
    Motion::setEnabled(motion);
    body->addWidget(host);
    return section(QStringLiteral("Overlay host: card and toast"), body);
}

// Places two alerts and a popover in the page as ordinary widgets, so they can be seen and grabbed
// together without a window opening.
QWidget* KitGallery::dialogSection()
{
    auto* body = new QVBoxLayout;
    AlertDialog::Spec spec;
    spec.style = AlertDialog::Style::warning;
    spec.messageText = QStringLiteral("Save Project Before Quitting?");
    spec.informativeText = QStringLiteral("This project has unsaved changes.");
    spec.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
    auto* alert = new AlertDialog(spec);
    // A dialog is a window of its own by default. The plain widget flag makes it an ordinary child
    // that the layout can place.
    alert->setWindowFlags(Qt::Widget);
    // As a child the alert no longer has a window background painted for it, so it has to fill its
    // own.
    alert->setAutoFillBackground(true);
    body->addWidget(alert);

    AlertDialog::Spec input;
    input.style = AlertDialog::Style::informational;
    input.messageText = QStringLiteral("Rename Session");
    input.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    // Adds the text field with its starting text, which the first alert goes without.
    input.hasTextField = true;
    input.textFieldText = QStringLiteral("Dress rehearsal 2");
    auto* alert2 = new AlertDialog(input);
    alert2->setWindowFlags(Qt::Widget);
    alert2->setAutoFillBackground(true);
    body->addWidget(alert2);

    // This is a plain surface with the popover material, an outline and a shadow, not a real
    // popup.
    Surface::Style pop;
    pop.material = Surface::Material::Popover;
    pop.cornerRadius = 10;
    pop.stroke = QColor(255, 255, 255, 28);
    pop.shadow = Surface::Shadow{QColor(0, 0, 0, 90), 12, QPointF(0, 4)};
    auto* popover = new SurfaceWidget(pop);
    popover->setPadding(QMargins(12, 12, 12, 12));
    auto* pl = new QVBoxLayout(popover);
    pl->addWidget(new QLabel(QStringLiteral("Popover body: Track 1 · Programme")));
    auto* monitor = new ToggleSwitch(QStringLiteral("Monitor"));
    monitor->setChecked(true);
    pl->addWidget(monitor);
    // The alignment keeps the popover at its own width; without it the layout would stretch it
    // across the column.
    body->addWidget(popover, 0, Qt::AlignLeft);
    return section(QStringLiteral("Alerts and popover"), body);
}

QWidget* KitGallery::videoSection()
{
    auto* body = new QHBoxLayout;
    auto* fit = new VideoView;
    fit->setFixedSize(280, 200);
    // The picture is 16:9 and the view is not. Fitted whole into 280 by 200 it is scaled by 0.875
    // to 280 by 157.5, which leaves bands above and below.
    fit->setImage(testPattern(QSize(320, 180)));
    auto* fill = new VideoView;
    fill->setFixedSize(200, 200);
    // To fill 200 by 200 with its shape kept, the same picture needs a scale of 200 / 180, about
    // 1.11. It is then some 356 wide, so the sides are cut off.
    fill->setContentMode(VideoView::ContentMode::Fill);
    fill->setImage(testPattern(QSize(320, 180)));
    // Gets no image, so it shows what the view looks like before a first frame.
    auto* empty = new VideoView;
    empty->setFixedSize(120, 200);
    body->addWidget(fit);
    body->addWidget(fill);
    body->addWidget(empty);
    body->addStretch(1);
    return section(QStringLiteral("Video view: fit, fill, no frame"), body);
}

// Sets two plain easing curves beside two springs at the same scale. The labels are typed in by
// hand and have to be kept in step with the curves in Motion.
QWidget* KitGallery::motionSection()
{
    auto* body = new QHBoxLayout;
    body->addWidget(new CurvePlot(Motion::easeInOut020(), QStringLiteral("easeInOut")));
    body->addWidget(new CurvePlot(Motion::easeIn018(), QStringLiteral("easeIn")));
    body->addWidget(new CurvePlot(Motion::spring028(), QStringLiteral("spring .28/.86")));
    body->addWidget(new CurvePlot(Motion::spring035(), QStringLiteral("spring .35/.80")));
    body->addStretch(1);
    return section(QStringLiteral("Motion curves"), body);
}

}  // namespace corvallet::gallery
