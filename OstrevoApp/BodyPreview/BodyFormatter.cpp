#include "BodyPreview/BodyFormatter.h"

#include "Platform/MainThread.h"

#include "BodyPreview/BodyHeaders.h"

#include "codec/BodyDecoding.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray toBytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString toText(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

FormattedBody formatBodyForDisplay(const QByteArray& body, const QMap<QString, QString>& headers,
                                   std::optional<int> statusCode) {
    // Only the three headers the decoding reads cross over, each found in any letter case.
    ostrevo::codec::HeaderList list;
    for (const char* name : {"content-encoding", "content-type", "transfer-encoding"}) {
        if (auto value = BodyPreview::headerValue(headers, QString::fromLatin1(name))) {
            list.emplace_back(name, value->toStdString());
        }
    }
    const ostrevo::codec::FormattedText f = ostrevo::codec::formatBody(view(body), list, statusCode);
    return {toText(f.text), f.isJson, f.isBinary};
}

void formatBodyForDisplayAsync(const QByteArray& body, const QMap<QString, QString>& headers,
                               std::optional<int> statusCode, QObject* context,
                               std::function<void(const FormattedBody&)> done) {
    Platform::runThenOnMain<FormattedBody>(
        context, [body, headers, statusCode] { return formatBodyForDisplay(body, headers, statusCode); },
        [done = std::move(done)](FormattedBody result) { done(result); });
}

QString hexDump(const QByteArray& bytes) {
    return toText(ostrevo::codec::hexDump(view(bytes)));
}

bool looksChunked(const QByteArray& body) {
    return ostrevo::codec::looksChunked(view(body));
}

std::optional<QByteArray> decodeChunkedBody(const QByteArray& body) {
    if (auto decoded = ostrevo::codec::decodeChunkedBody(view(body))) {
        return toBytes(*decoded);
    }
    return std::nullopt;
}

std::optional<QByteArray> gunzipBody(const QByteArray& body) {
    std::string out;
    if (ostrevo::codec::gunzip(view(body), out) != ostrevo::codec::DecodeStatus::Ok) {
        return std::nullopt;
    }
    return toBytes(out);
}

std::optional<QByteArray> inflateBody(const QByteArray& body) {
    std::string out;
    if (ostrevo::codec::inflateZlibOrRaw(view(body), out) != ostrevo::codec::DecodeStatus::Ok) {
        return std::nullopt;
    }
    return toBytes(out);
}

std::optional<QString> dumpProtobufWireFormat(const QByteArray& bytes) {
    if (auto dump = ostrevo::codec::dumpProtobufWireFormat(view(bytes), 0)) {
        return toText(*dump);
    }
    return std::nullopt;
}
