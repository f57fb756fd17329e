/*
 * Keeps FFmpeg codec parameters and an optional display matrix behind a shared pointer to const
 * data, and answers questions about them. The factory fills a Data block while it is still mutable
 * and then hands it to the description, so copies share one block without a lock or another deep
 * copy. The accessors give a neutral value when the description is null. The raw pointers they
 * return stay valid only while some copy of the description still holds the block.
 */
#include "platform/media/MediaFormatDescription.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
}

#include <QCryptographicHash>

#include <cmath>

#include <array>
#include <optional>

namespace corvallet {

struct MediaFormatDescription::Data {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    std::optional<std::array<std::int32_t, 9>> matrix;

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { avcodec_parameters_free(&parameters); }
};

MediaFormatDescription MediaFormatDescription::fromCodecParameters(const AVCodecParameters* parameters,
                                                                   const std::int32_t* displayMatrix)
{
    if (!parameters)
        return {};
    auto data = std::make_shared<Data>();
    // Either failure leaves by way of Data's destructor, which frees what was allocated, so
    // callers see a null description and never a half-filled one.
    if (!data->parameters || avcodec_parameters_copy(data->parameters, parameters) < 0)
        return {};
    if (displayMatrix) {
        std::array<std::int32_t, 9> matrix{};
        std::copy_n(displayMatrix, 9, matrix.begin());
        data->matrix = matrix;
    }
    MediaFormatDescription out;
    out.m_d = std::move(data);
    return out;
}

QString MediaFormatDescription::codecName() const
{
    return m_d ? QString::fromLatin1(avcodec_get_name(m_d->parameters->codec_id)) : QString();
}

const AVCodecParameters* MediaFormatDescription::codecParameters() const
{
    return m_d ? m_d->parameters : nullptr;
}

const std::int32_t* MediaFormatDescription::displayMatrix() const
{
    return m_d && m_d->matrix ? m_d->matrix->data() : nullptr;
}

QString MediaFormatDescription::fourCCText() const
{
    if (!m_d)
        return QStringLiteral("?");
    const std::uint32_t tag = m_d->parameters->codec_tag;
    if (tag == 0)
        return codecName();
    // Stored little-endian: the first character is the lowest byte.
    QString text;
    // For "avc1" the tag is 0x31637661: shift 0 gives 0x61 'a', then 0x76 'v', 0x63 'c' and 0x31
    // '1'. One byte outside ASCII turns the whole result into the tag's decimal number.
    for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = std::uint8_t((tag >> shift) & 0xff);
        if (byte >= 128)
            return QString::number(tag);
        text.append(QLatin1Char(char(byte)));
    }
    return text;
}

int MediaFormatDescription::width() const
{
    return m_d ? m_d->parameters->width : 0;
}

int MediaFormatDescription::height() const
{
    return m_d ? m_d->parameters->height : 0;
}

int MediaFormatDescription::sampleRate() const
{
    return m_d ? m_d->parameters->sample_rate : 0;
}

int MediaFormatDescription::channelCount() const
{
    return m_d ? m_d->parameters->ch_layout.nb_channels : 0;
}

int MediaFormatDescription::rotationDegrees() const
{
    if (!m_d || !m_d->matrix)
        return 0;
    const double angle = av_display_rotation_get(m_d->matrix->data());
    // FFmpeg gives NaN for a matrix it cannot take a rotation from, and rounding that to an
    // integer has no defined result.
    return std::isfinite(angle) ? int(std::lround(angle)) : 0;
}

QByteArray MediaFormatDescription::parameterDigest() const
{
    if (!m_d)
        return {};
    const AVCodecParameters* p = m_d->parameters;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Widened to one integer type so that the array has no padding bytes to hash. The order is
    // part of the digest: moving or adding a field changes every value. The display matrix is left
    // out, so two tracks that differ only in rotation compare equal.
    const std::int64_t fields[] = {p->codec_type, p->codec_id, p->codec_tag, p->format, p->profile, p->level,
                                   p->width, p->height, p->sample_rate, p->ch_layout.nb_channels,
                                   p->bits_per_coded_sample, p->field_order, p->color_range, p->color_primaries,
                                   p->color_trc, p->color_space, p->chroma_location};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(fields), sizeof(fields)));
    if (p->extradata && p->extradata_size > 0)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(p->extradata), p->extradata_size));
    // Sixteen hex digits are the first 8 of the hash's 32 bytes.
    return hash.result().toHex().left(16);
}

}  // namespace corvallet
