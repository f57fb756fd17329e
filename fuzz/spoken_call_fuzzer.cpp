// What the speech recogniser heard, read into calls: the input's lines are
// the transcripts of one utterance as partial results arrive (the last one
// final), fed to one parser as the voice trainer feeds it.
#include "FuzzSupport.h"

#include "trainer/SpokenCallParser.h"

using namespace corvallet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QStringList lines = QString::fromUtf8(fuzzsupport::bytesOf(data, size)).split(QLatin1Char('\n'));
    SpokenCallParser parser;
    double time = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        for (const SpokenCallParser::Heard& heard : parser.handleTranscript(lines[i], i + 1 == lines.size(),
                                                                            [&time] { return time += 0.5; }))
            (void)heard.label.size();
    }
    return 0;
}
