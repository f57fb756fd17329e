#pragma once

#include "stagedisplay/ConnectionGuide.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace corvallet {

// The printed crew connection guide: one US Letter page (612 by 792 points)
// with the product mark and show name, the numbered steps from joining the
// venue Wi-Fi to dropping a note (QR codes for the Wi-Fi and the notes
// page), a note on how long the address holds, and the date it was made.
// A pure function of its values: the sheet's preview and the saved PDF draw
// the same page. Any thread (it draws with its own fonts and colours).
class CrewGuidePage {
public:
    struct Content {
        QString showName;
        QString accessURL;
        std::optional<QString> wifiPayload;
        QString ssid;
        QString password;
        ConnectionGuide::WiFiSecurity security = ConnectionGuide::WiFiSecurity::wpa;
        QString pin;
        bool addressIsHostname = false;
        QDateTime generatedAt;
    };

    // What the page put where, in page points.
    struct Step {
        int number = 0;
        QString title;
        std::optional<QString> qrText;
        QRectF qrRect;
    };
    struct Layout {
        QList<Step> steps;
        QRectF footerRect;
    };

    static constexpr double pageWidth = 612;
    static constexpr double pageHeight = 792;
    static constexpr double qrSide = 130;

    // The steps in the order shown, numbered from 1.
    static QList<Step> steps(const Content& content);
    // "Generated <d MMM yyyy HH:mm>" in this computer's time zone with
    // English month names, whatever the user's language.
    static QString generatedText(const QDateTime& at);
    static QString addressNote(const Content& content);
    // The product's address at the footer's right.
    static QString productAddress() { return QStringLiteral("corvallet.app"); }

    // Draws the page with its top-left corner at the painter's origin, in
    // points; the painter may be scaled (the preview draws it at 62%).
    static Layout paint(QPainter& painter, const Content& content);
    // The page as a one-page PDF, 612 by 792 points; empty when the PDF
    // could not be made.
    static QByteArray renderPDF(const Content& content);
};

}  // namespace corvallet
