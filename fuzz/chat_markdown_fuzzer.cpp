// A chat message's body as the crew's chat shows it: the inline Markdown
// made into markup, and every link it makes checked as the view checks one.
#include "FuzzSupport.h"

#include "chat/ChatMarkdown.h"

#include <QRegularExpression>
#include <QUrl>

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString body = QString::fromUtf8(fuzzsupport::bytesOf(data, size));
    const QString html = ChatMarkdown::inlineHtml(body);
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    for (auto match = href.globalMatch(html); match.hasNext();)
        (void)ChatMarkdown::isOpenableLink(QUrl(match.next().captured(1)));
    return 0;
}
