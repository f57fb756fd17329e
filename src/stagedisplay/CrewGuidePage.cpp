/*
 * Lays the guide out with one painter routine that renderPDF also runs against a PDF writer. paint
 * moves a cursor down the page through the header and the list from steps(), since each text
 * helper returns the height it used, then places the footer and address note upward from the
 * bottom edge. The returned Layout records where the QR squares and footer went.
 */
#include "stagedisplay/CrewGuidePage.h"

#include "platform/qr/QRCode.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

namespace corvallet {

namespace {

// Lengths here are in page points. The padding leaves a content width of 612 - 2 * 34 = 544.
constexpr double kGuidePadding = 34;
constexpr double kGuideItemSpacing = 18;
constexpr double kGuideBadge = 28;

QColor guideBrandBlue()
{
    return QColor::fromRgbF(0.23f, 0.43f, 0.96f);
}

QColor guideSecondary()
{
    return QColor(60, 60, 67, 153);
}

QFont guideFont(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false)
{
    QFont font(monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Inter"));
    // The hint asks Qt for another fixed-width face when the named family is not installed.
    if (monospaced)
        font.setStyleHint(QFont::Monospace);
    // setPixelSize takes whole numbers, so the size is rounded to the nearest one. Pixel sizes
    // keep the text in the page's own units, whatever the resolution of the device.
    font.setPixelSize(int(size + 0.5));
    font.setWeight(weight);
    return font;
}

// Inter turns a colon between digits into a raised form whose text a PDF
// reader cannot recover ("19 05", "1.20 8888"); lines holding addresses and
// times use a face without that substitution.
QFont guidePlainFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(size + 0.5));
    font.setWeight(weight);
    return font;
}

// One line of text at `top`, left-aligned; returns its height.
double guideLine(QPainter& painter, const QFont& font, const QColor& color, double left, double top, double width,
                 const QString& text, Qt::TextElideMode elide = Qt::ElideNone)
{
    const QFontMetricsF metrics(font);
    // Without an elide mode the text goes out as given, and width then only sets the drawing
    // rectangle.
    const QString shown = elide == Qt::ElideNone ? text : metrics.elidedText(text, elide, width);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    return metrics.height();
}

// Wrapped text in a column of `width`; returns its height.
double guideParagraph(QPainter& painter, const QFont& font, const QColor& color, double left, double top, double width,
                      const QString& text)
{
    const QFontMetricsF metrics(font);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // The height of 10000 is just ample room for wrapping to be measured in. Measuring and drawing
    // must share the same font, width and flags, or the returned height would not match the lines
    // drawn.
    const QRectF bounds = metrics.boundingRect(QRectF(left, top, width, 10000), flags, text);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(left, top, width, bounds.height()), flags, text);
    return bounds.height();
}

double guideLabelRow(QPainter& painter, double left, double top, double width, const QString& label, const QString& value)
{
    const QFont labelFont = guideFont(12, QFont::DemiBold);
    const QFont valueFont = guideFont(12, QFont::DemiBold, true);
    const QColor ink(0, 0, 0, 204);
    const QString labelText = label + QLatin1Char(':');
    const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(labelText);
    const double height = std::max(QFontMetricsF(labelFont).height(), QFontMetricsF(valueFont).height());
    // The two faces can differ in height, so each is centred in the taller one's row: with heights
    // of 15 and 14, the shorter text starts 0.5 lower.
    const double labelTop = top + (height - QFontMetricsF(labelFont).height()) / 2;
    const double valueTop = top + (height - QFontMetricsF(valueFont).height()) / 2;
    guideLine(painter, labelFont, ink, left, labelTop, labelWidth + 1, labelText);
    // The value gets what the label and a gap of 6 leave over, held at zero so that a wide label
    // cannot produce a negative width.
    guideLine(painter, valueFont, ink, left + labelWidth + 6, valueTop, std::max(0.0, width - labelWidth - 6), value,
              Qt::ElideRight);
    return height;
}

}  // namespace

QList<CrewGuidePage::Step> CrewGuidePage::steps(const Content& content)
{
    QList<Step> list;
    if (content.wifiPayload)
        list.append({0, QStringLiteral("Join the Wi-Fi"), content.wifiPayload, {}});
    list.append({0, QStringLiteral("Open the notes page"), content.accessURL, {}});
    if (!content.pin.isEmpty())
        list.append({0, QStringLiteral("Enter the access PIN"), std::nullopt, {}});
    list.append({0, QStringLiteral("Drop a note"), std::nullopt, {}});
    // Numbering waits until the optional steps are settled, so leaving some out makes no gaps:
    // with neither Wi-Fi nor PIN, opening the page is 1 and dropping a note is 2.
    for (int i = 0; i < list.size(); ++i)
        list[i].number = i + 1;
    return list;
}

QString CrewGuidePage::generatedText(const QDateTime& at)
{
    return QStringLiteral("Generated ") + QLocale::c().toString(at.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
}

QString CrewGuidePage::addressNote(const Content& content)
{
    // The two notes differ in length, and the second grows with the address it quotes, which is
    // why paint measures the note before placing it.
    if (content.addressIsHostname)
        return QStringLiteral("This link uses the computer\u2019s network name. It needs a Wi-Fi that allows "
                              "\u201C.local\u201D (mDNS), most do; if a device can\u2019t open it, ask the operator for "
                              "the numeric address.");
    return QStringLiteral("This link only works while the Corvallet computer stays on this network at ") + content.accessURL
           + QStringLiteral(". If the venue Wi-Fi changes, ask the operator for an updated guide.");
}

CrewGuidePage::Layout CrewGuidePage::paint(QPainter& painter, const Content& content)
{
    Layout layout;
    // Paired with the restore at the end, so the caller gets its pen, brush, font and render hints
    // back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::white);

    const double left = kGuidePadding;
    const double width = pageWidth - 2 * kGuidePadding;
    double y = kGuidePadding;

    // Header.
    QFont mark = guideFont(13, QFont::Black, true);
    mark.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    y += guideLine(painter, mark, guideBrandBlue(), left, y, width, QStringLiteral("CORVALLET")) + 4;
    y += guideLine(painter, guideFont(26, QFont::Bold), Qt::black, left, y, width,
                   content.showName.isEmpty() ? QStringLiteral("Live Notes") : content.showName, Qt::ElideRight)
         + 4;
    y += guideLine(painter, guideFont(14), guideSecondary(), left, y, width, QStringLiteral("Crew Connection Guide"));
    y += kGuideItemSpacing;

    // Divider.
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    // A line one point thick is centred on its coordinates, so the half point makes it fill
    // exactly y to y + 1; the 1 added to y next is that thickness.
    painter.drawLine(QPointF(left, y + 0.5), QPointF(left + width, y + 0.5));
    y += 1 + kGuideItemSpacing;

    const QColor ink(0, 0, 0, 204);
    // Each step is taken by value because its qrRect is filled in below, and the completed copy is
    // what goes into the layout.
    for (Step step : steps(content)) {
        const double columnLeft = left + kGuideBadge + 14;
        // Text starts 42 in from the left edge, leaving 502 of the 544. A step with a QR code
        // gives up another 8 + 130, which leaves 364.
        const double columnWidth = width - kGuideBadge - 14 - (step.qrText ? 8 + qrSide : 0);

        // Badge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(guideBrandBlue());
        painter.drawEllipse(QRectF(left, y, kGuideBadge, kGuideBadge));
        painter.setFont(guideFont(15, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(QRectF(left, y, kGuideBadge, kGuideBadge), Qt::AlignCenter, QString::number(step.number));

        // A second cursor follows the text while y stays at the top of the row, where the badge
        // and QR square are aligned.
        double cy = y;
        cy += guideLine(painter, guideFont(17, QFont::DemiBold), Qt::black, columnLeft, cy, columnWidth, step.title) + 5;
        const QFont body = guideFont(12);
        // The title selects the body text, so these strings must match the ones in steps()
        // exactly. A title changed in only one place would fall through to the last branch and
        // print the note-dropping text.
        if (step.title == QLatin1String("Join the Wi-Fi")) {
            cy += guideParagraph(painter, body, ink, columnLeft, cy, columnWidth,
                                 QStringLiteral("Scan to join the network, or connect manually:"))
                  + 3;
            cy += guideLabelRow(painter, columnLeft, cy, columnWidth, QStringLiteral("Network"), content.ssid) + 3;
            // A password is printed only for a wpa network that has one; any other case shows the
            // open-network wording, even if the password field is filled.
            const bool hasPassword = content.security == ConnectionGuide::WiFiSecurity::wpa && !content.password.isEmpty();
            cy += guideLabelRow(painter, columnLeft, cy, columnWidth, QStringLiteral("Password"),
                                hasPassword ? content.password : QStringLiteral("\u2014 (open network)"));
        } else if (step.title == QLatin1String("Open the notes page")) {
            cy += guideParagraph(painter, body, ink, columnLeft, cy, columnWidth,
                                 QStringLiteral("On the same Wi-Fi, scan this or type the address into a browser:"))
                  + 3;
            // Eliding in the middle keeps both the start and the end of a long address visible.
            cy += guideLine(painter, guideFont(15, QFont::DemiBold, true), ink, columnLeft, cy, columnWidth,
                            content.accessURL, Qt::ElideMiddle);
        } else if (step.title == QLatin1String("Enter the access PIN")) {
            cy += guideParagraph(painter, body, ink, columnLeft, cy, columnWidth,
                                 QStringLiteral("The page will ask for a PIN. Enter:"))
                  + 3;
            QFont pinFont = guideFont(20, QFont::Bold, true);
            pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
            cy += guideLine(painter, pinFont, ink, columnLeft, cy, columnWidth, content.pin, Qt::ElideRight);
        } else {
            cy += guideParagraph(painter, body, ink, columnLeft, cy, columnWidth,
                                 QStringLiteral("Type what you saw, pick the department it\u2019s for, and send. It "
                                                "appears live on the operator\u2019s computer, timestamped to the show."));
        }

        // The row ends at the lowest of text, badge and QR square. With y at 200, text down to 290
        // and a square down to 330, the next step starts at 348.
        double rowBottom = std::max(cy, y + kGuideBadge);
        if (step.qrText) {
            // The square sits flush with the right margin, at x = 34 + 544 - 130 = 448. Its space
            // is reserved before encoding, so the row keeps its height whether or not encode
            // returns a code.
            step.qrRect = QRectF(left + width - qrSide, y, qrSide, qrSide);
            if (const auto code = QRCode::encode(*step.qrText))
                code->paint(painter, step.qrRect);
            rowBottom = std::max(rowBottom, step.qrRect.bottom());
        }
        layout.steps.append(step);
        y = rowBottom + kGuideItemSpacing;
    }

    // The footer and the address note sit at the bottom of the page.
    const QFont small = guidePlainFont(9);
    const double footerHeight = QFontMetricsF(small).height();
    // Measured from the page's bottom edge rather than from y, so the footer stays put however
    // many steps were drawn.
    const double footerTop = pageHeight - kGuidePadding - footerHeight;
    layout.footerRect = QRectF(left, footerTop, width, footerHeight);
    guideLine(painter, small, guideSecondary(), left, footerTop, width / 2, generatedText(content.generatedAt));
    const QFont address = guideFont(9, QFont::Bold, true);
    // The text is drawn left-aligned, so its measured width is subtracted from the right margin to
    // line it up there; the extra point is slack for the measurement.
    const double addressWidth = QFontMetricsF(address).horizontalAdvance(productAddress()) + 1;
    guideLine(painter, address, guideSecondary(), left + width - addressWidth, footerTop, addressWidth, productAddress());

    const QString note = addressNote(content);
    // The note is indented by 10 for the ring and 6 for the gap, the same 16 taken off its width
    // below.
    const double noteLeft = left + 10 + 6;
    const double noteWidth = width - 16;
    // The note grows upward from the footer, so its height is needed before its top is known. This
    // measurement has to use the font, width and wrapping that guideParagraph draws it with.
    const double noteHeight = QFontMetricsF(small).boundingRect(QRectF(0, 0, noteWidth, 10000),
                                                                Qt::AlignLeft | Qt::TextWordWrap, note).height();
    const double noteTop = footerTop - kGuideItemSpacing - 2 - noteHeight;
    // The "info.circle" symbol: a ring with an i.
    painter.setPen(QPen(guideSecondary(), 1));
    // The step badges left a solid blue brush on the painter; without this the ring would be
    // filled in.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(left + 0.5, noteTop + 1.5, 9, 9));
    QFont info = guideFont(7, QFont::Bold);
    painter.setFont(info);
    painter.drawText(QRectF(left + 0.5, noteTop + 1.5, 9, 9), Qt::AlignCenter, QStringLiteral("i"));
    guideParagraph(painter, small, guideSecondary(), noteLeft, noteTop, noteWidth, note);

    painter.restore();
    return layout;
}

QByteArray CrewGuidePage::renderPDF(const Content& content)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        // The inner scope destroys the painter and then the writer before the buffer is closed and
        // its bytes are returned.
        QPdfWriter writer(&buffer);
        // At 72 dots an inch one painter unit equals one point, so paint's coordinates need no
        // scaling. The zero margins below put its origin at the corner of the sheet.
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("Crew Connection Guide"));
        writer.setCreator(QStringLiteral("Corvallet"));
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        paint(painter, content);
        // Ending the painter completes the document, so a failure here yields an empty result
        // instead of partial bytes.
        if (!painter.end())
            return {};
    }
    buffer.close();
    return bytes;
}

}  // namespace corvallet
