#include "TrafficFiles/HarBodyCoding.h"

#include "codec/BodyDecoding.h"

#include <QStringDecoder>

#include <limits>

#include <brotli/encode.h>
#include <zlib.h>

namespace {

QString contentCoding(const HeaderMap& headers) {
    return lookupHeader(headers, QStringLiteral("content-encoding")).value_or(QString()).trimmed().toLower();
}

bool isIdentity(const QString& coding) {
    return coding.isEmpty() || coding == QLatin1String("identity");
}

std::optional<QByteArray> zlibCompress(const QByteArray& body, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(body.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    out.truncate(written);
    return out;
}

std::optional<QByteArray> brotliCompress(const QByteArray& body) {
    size_t size = BrotliEncoderMaxCompressedSize(static_cast<size_t>(body.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    if (size == 0 ||
        !BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               static_cast<size_t>(body.size()), reinterpret_cast<const uint8_t*>(body.constData()),
                               &size, reinterpret_cast<uint8_t*>(out.data()))) {
        return std::nullopt;
    }
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

bool isUtf8Text(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError() &&
           !ostrevo::codec::looksBinaryText(std::string_view(bytes.constData(), size_t(bytes.size())), true);
}

} // namespace

std::optional<QByteArray> encodeContentEncoding(const QString& encoding, const QByteArray& body) {
    // zlib streams are limited to 4 GiB of input per call; no captured body comes near.
    if (body.size() > std::numeric_limits<uInt>::max()) {
        return std::nullopt;
    }
    QByteArray out = body;
    for (const QString& piece : encoding.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString coding = piece.trimmed().toLower();
        std::optional<QByteArray> next;
        if (coding == QLatin1String("gzip") || coding == QLatin1String("x-gzip")) {
            next = zlibCompress(out, 16 + MAX_WBITS);
        } else if (coding == QLatin1String("deflate")) {
            next = zlibCompress(out, MAX_WBITS);
        } else if (coding == QLatin1String("br")) {
            next = brotliCompress(out);
        } else if (coding == QLatin1String("identity")) {
            next = out;
        }
        if (!next) {
            return std::nullopt;
        }
        out = std::move(*next);
    }
    return out;
}

HarBodyContent harBodyContent(const QByteArray& body, const HeaderMap& headers) {
    HarBodyContent content;
    QByteArray decoded = body;
    const QString coding = contentCoding(headers);
    if (!isIdentity(coding) && !body.isEmpty()) {
        std::string out;
        const std::string codingText = coding.toStdString();
        if (ostrevo::codec::decodeContentEncodingTo(codingText, std::string_view(body.constData(), size_t(body.size())),
                                                    out) == ostrevo::codec::DecodeStatus::Ok) {
            decoded = QByteArray(out.data(), qsizetype(out.size()));
            // HAR counts the bytes the coding saved; a coding that saved nothing is not mentioned.
            if (decoded.size() > body.size()) {
                content.compression = decoded.size() - body.size();
            }
        }
    }
    content.size = decoded.size();
    if (decoded.isEmpty()) {
        return content;
    }
    if (isUtf8Text(decoded)) {
        content.text = QString::fromUtf8(decoded);
    } else {
        content.text = QString::fromLatin1(decoded.toBase64());
        content.encoding = QStringLiteral("base64");
    }
    return content;
}

QByteArray storedBodyFromHar(const QByteArray& bytes, const HeaderMap& headers, const HarBodySizes& sizes) {
    const QString coding = contentCoding(headers);
    if (isIdentity(coding) || bytes.isEmpty()) {
        return bytes;
    }
    std::string out;
    const std::string codingText = coding.toStdString();
    const auto status = ostrevo::codec::decodeContentEncodingTo(
        codingText, std::string_view(bytes.constData(), size_t(bytes.size())), out);
    // Only bytes that are not a stream of the coding are the decoded body; coded bytes (also those that
    // inflate past the limit) and unknown codings stay as they are.
    if (status != ostrevo::codec::DecodeStatus::Corrupt) {
        return bytes;
    }
    if (!sizes.compression && sizes.bodySize == bytes.size()) {
        return bytes;
    }
    return encodeContentEncoding(coding, bytes).value_or(bytes);
}
