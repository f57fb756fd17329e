#include "platform/text/TextRecognizer.h"

#include "foundation/ChildProcess.h"

#include <QBuffer>

namespace corvallet {

Expected<QString> TextRecognizer::recognize(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return Error{QString::fromLatin1(kErrorDomain), emptyImage, QStringLiteral("There is no picture to read.")};
    // Grey levels are all the engine reads.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "PNG"))
        return Error{QString::fromLatin1(kErrorDomain), emptyImage, QStringLiteral("There is no picture to read.")};

    // The engine runs as a child process: its OpenMP threads wait by
    // spinning, which on a busy machine turns a read of a fraction of a
    // second into minutes unless they are limited before the engine loads.
    ChildProcessRequest request;
    request.program = QStringLiteral("tesseract");
    request.arguments = {QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                         QStringLiteral("--psm"), QStringLiteral("11")};
    request.environment = {{QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1")}};
    request.standardInput = png;
    request.timeLimit = std::chrono::seconds(60);
    request.maxOutputBytes = 1024 * 1024;
    const ChildProcessResult result = ChildProcess::run(request);
    if (!result.succeeded())
        return Error{QString::fromLatin1(kErrorDomain), engineUnavailable,
                     QStringLiteral("Text recognition isn't available on this computer (Tesseract: ") + result.summary()
                         + QLatin1Char(')')};
    return QString::fromUtf8(result.standardOutput);
}

}  // namespace corvallet
