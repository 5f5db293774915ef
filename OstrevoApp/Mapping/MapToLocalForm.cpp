#include "Mapping/MapToLocalForm.h"

#include "Platform/Json.h"
#include "Traffic/StatusReason.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace {

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

MockResponseForm defaultResponseForm() {
    return {QStringLiteral("200"), QStringLiteral("application/json"), QString(), std::nullopt,
            MockResponseSource::inlineBody};
}

} // namespace

QString mockResponseSourceText(MockResponseSource source) {
    return source == MockResponseSource::localFile ? QStringLiteral("Local file")
                                                   : QStringLiteral("Inline body");
}

std::optional<MockResponseSource> mockResponseSourceFromText(const QString& text) {
    if (text == QLatin1String("Local file")) {
        return MockResponseSource::localFile;
    }
    if (text == QLatin1String("Inline body")) {
        return MockResponseSource::inlineBody;
    }
    return std::nullopt;
}

MapToLocalForm::MapToLocalForm(Inputs inputs) : inputs_(std::move(inputs)) {
    const TrafficEntry& entry = inputs_.entry;
    if (const auto& existing = inputs_.existingMapping) {
        ruleName = existing->name;
        matchURL = existing->url;
        httpMethod = existing->method.toUpper();
        matchMode = existing->matchMode;
        includeSubpaths = existing->includeSubpaths;
        mappingEnabled = existing->isEnabled;
        bodyPattern = existing->bodyPattern.value_or(QString());
    } else {
        ruleName = QStringLiteral("Untitled");
        matchURL = entry.request.url;
        httpMethod = entry.request.method.isEmpty() ? QStringLiteral("GET") : entry.request.method.toUpper();
        bodyPattern = graphQLOperationBodyPattern(entry.request);
        // A row's copy may come without its body; the core's copy then names the operation.
        operationPatternPending_ = entry.request.body.isEmpty();
    }
    // A captured response wins over a stored rule's response.
    if (inputs_.explicitMockCapture) {
        applyResponseForm(responseFormFromCapture(*inputs_.explicitMockCapture));
    } else if (entry.response && entry.response->statusCode != 0) {
        applyResponseForm(responseFormFromCapture(*entry.response));
    } else if (inputs_.existingMapping) {
        applyResponseForm(responseFormFromMapping(*inputs_.existingMapping));
    } else {
        applyResponseForm(defaultResponseForm());
    }
    lastSyncedCaptureFingerprint = captureFingerprint(entry);
}

void MapToLocalForm::applyResponseForm(const MockResponseForm& form) {
    statusCode = form.statusCode;
    contentType = form.contentType;
    mockResponseText = form.bodyText;
    selectedFilePath = form.filePath;
    selectedOption = form.source;
}

void MapToLocalForm::setMockResponseText(const QString& text) {
    mockResponseText = straightenQuotes(text);
}

bool MapToLocalForm::canSave() const {
    // A rule with no URL answers nothing.
    if (statusCode.isEmpty() || matchURL.trimmed().isEmpty()) {
        return false;
    }
    return selectedOption == MockResponseSource::inlineBody ? !mockResponseText.isEmpty()
                                                            : selectedFilePath.has_value();
}

QStringList MapToLocalForm::methodOptions() const {
    QStringList options{QStringLiteral("GET"),     QStringLiteral("POST"),   QStringLiteral("PUT"),
                        QStringLiteral("PATCH"),   QStringLiteral("DELETE"), QStringLiteral("HEAD"),
                        QStringLiteral("OPTIONS"), QStringLiteral("CONNECT")};
    const QString current = httpMethod.toUpper();
    if (!current.isEmpty() && !options.contains(current)) {
        options.append(current);
    }
    std::sort(options.begin(), options.end());
    return options;
}

bool MapToLocalForm::sourceStatusIsReady() const {
    return selectedOption == MockResponseSource::inlineBody ? !mockResponseText.isEmpty()
                                                            : selectedFilePath.has_value();
}

QString MapToLocalForm::sourceStatusText() const {
    if (selectedOption == MockResponseSource::inlineBody) {
        if (mockResponseText.isEmpty()) {
            return QStringLiteral("Inline body is empty");
        }
        return QStringLiteral("Inline body \u00B7 %1 characters").arg(characterCount(mockResponseText));
    }
    if (selectedFilePath) {
        return QStringLiteral("Local file \u00B7 ") + *selectedFilePath;
    }
    return QStringLiteral("Choose a local file for the mock body");
}

MapToLocalForm::UrlParts MapToLocalForm::splitMatchURL() const {
    UrlParts parts;
    parts.url = matchURL.trimmed();
    const QUrl url(parts.url, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        parts.path = url.path(QUrl::FullyDecoded);
        if (parts.path.isEmpty()) {
            parts.path = QStringLiteral("/");
        }
        parts.host = url.host();
    } else {
        parts.path = effectiveEntry().request.path;
        parts.host = effectiveEntry().host;
    }
    return parts;
}

std::optional<HttpResponse> MapToLocalForm::makeMockResponse(qint64 code, const QString& body) const {
    if (code < 0 || code > 65535) {
        return std::nullopt;
    }
    HttpResponse response;
    response.statusCode = quint16(code);
    response.statusText = statusReasonPhrase(code);
    response.version = QStringLiteral("HTTP/1.1");
    const QString type = contentType.trimmed();
    if (!type.isEmpty()) {
        response.headers.insert(QStringLiteral("content-type"), type);
    }
    response.body = body.toUtf8();
    response.timestamp = quint64(QDateTime::currentMSecsSinceEpoch());
    return response;
}

bool MapToLocalForm::wantsHydration() const {
    if (inputs_.explicitMockCapture) {
        return false;
    }
    return !(hydratedEntry && hydratedEntry->response && !hydratedEntry->response->body.isEmpty());
}

bool MapToLocalForm::applyHydration(const std::optional<TrafficEntry>& fromCore) {
    if (!wantsHydration() || !fromCore) {
        return false;
    }
    TrafficEntry merged = fromCore->mergedKeepingHeaders(effectiveEntry(), true);
    const bool patternFilled = fillOperationPattern(merged.request);
    const QString fingerprint = captureFingerprint(merged);
    if (hydratedEntry && captureFingerprint(*hydratedEntry) == fingerprint) {
        return patternFilled;
    }
    hydratedEntry = std::move(merged);
    return syncFormFromCapture(*hydratedEntry) || patternFilled;
}

bool MapToLocalForm::fillOperationPattern(const HttpRequest& request) {
    if (!operationPatternPending_ || request.body.isEmpty()) {
        return false;
    }
    operationPatternPending_ = false;
    if (!bodyPattern.isEmpty()) {
        return false; // typed by the user meanwhile
    }
    bodyPattern = graphQLOperationBodyPattern(request);
    return !bodyPattern.isEmpty();
}

bool MapToLocalForm::syncFormFromCapture(const TrafficEntry& entry) {
    if (inputs_.explicitMockCapture || !entry.response || entry.response->statusCode == 0) {
        return false;
    }
    const QString fingerprint = captureFingerprint(entry);
    if (fingerprint == lastSyncedCaptureFingerprint) {
        return false;
    }
    lastSyncedCaptureFingerprint = fingerprint;
    const MockResponseForm form = responseFormFromCapture(*entry.response);
    statusCode = form.statusCode;
    contentType = form.contentType;
    if (selectedOption == MockResponseSource::localFile && !mockResponseText.isEmpty()) {
        return true;
    }
    mockResponseText = form.bodyText;
    selectedOption = MockResponseSource::inlineBody;
    selectedFilePath.reset();
    return true;
}

void MapToLocalForm::applyChosenFile(const QString& path, const FileRead& read) {
    selectedFilePath = path;
    if (read.text) {
        mockResponseText = *read.text;
    }
}

MapToLocalForm::SaveResult MapToLocalForm::buildMapping(const std::optional<FileRead>& fileRead,
                                                        const QDateTime& now) const {
    SaveResult result;
    const std::optional<qint64> code = parseStatusCode(statusCode);
    // Codes outside three digits can never be sent on the wire; storing one would make a rule that never
    // works.
    if (!code || *code < 100 || *code > 999) {
        result.problem = QStringLiteral("Status code must be a whole number from 100 to 999.");
        return result;
    }
    std::optional<QString> responseBody;
    std::optional<QString> responseFilePath;
    if (selectedOption == MockResponseSource::localFile) {
        if (!selectedFilePath) {
            return result;
        }
        if (fileRead && fileRead->tooLarge) {
            result.problem = QStringLiteral("The file is larger than 16 MB and was not read.");
            return result;
        }
        if (fileRead && fileRead->text) {
            responseBody = fileRead->text;
        } else if (mockResponseText.isEmpty()) {
            result.problem = QStringLiteral("The file could not be read as UTF-8 text.");
            return result;
        } else {
            responseBody = mockResponseText;
        }
        responseFilePath = selectedFilePath;
    } else {
        responseBody = mockResponseText;
    }

    const UrlParts parts = splitMatchURL();
    const QString trimmedPattern = bodyPattern.trimmed();
    RequestMapping mapping;
    const auto& existing = inputs_.existingMapping;
    mapping.id = existing ? existing->id : newMappingId(httpMethod, parts.url, trimmedPattern);
    const QString name = ruleName.trimmed();
    mapping.name = name.isEmpty() ? QStringLiteral("Untitled") : name;
    mapping.method = httpMethod;
    mapping.url = parts.url;
    mapping.path = parts.path;
    mapping.host = parts.host;
    mapping.matchMode = matchMode;
    mapping.includeSubpaths = includeSubpaths;
    mapping.isEnabled = mappingEnabled;
    mapping.statusCode = *code;
    mapping.contentType = contentType;
    mapping.responseBody = responseBody;
    mapping.responseFilePath = responseFilePath;
    if (!trimmedPattern.isEmpty()) {
        mapping.bodyPattern = trimmedPattern;
    }
    mapping.createdAt = existing ? existing->createdAt : Platform::Json::secondsSinceReferenceDate(now);
    result.mapping = mapping;
    if (inputs_.isFromPausedResponseBreakpoint && mappingEnabled) {
        result.mockResponse = makeMockResponse(*code, responseBody.value_or(QString()));
    }
    return result;
}

MockResponseForm MapToLocalForm::responseFormFromMapping(const RequestMapping& mapping) {
    MockResponseForm form;
    form.statusCode = QString::number(mapping.statusCode);
    form.contentType = mapping.contentType;
    form.bodyText = mapping.responseBody.value_or(QString());
    form.filePath = mapping.responseFilePath;
    form.source = mapping.responseFilePath ? MockResponseSource::localFile : MockResponseSource::inlineBody;
    return form;
}

MockResponseForm MapToLocalForm::responseFormFromCapture(const HttpResponse& response) {
    MockResponseForm form;
    form.statusCode = QString::number(response.statusCode);
    QString type = QStringLiteral("application/json");
    if (auto it = response.headers.constFind(QStringLiteral("content-type"));
        it != response.headers.constEnd()) {
        type = it.value();
    } else if (auto it2 = response.headers.constFind(QStringLiteral("Content-Type"));
               it2 != response.headers.constEnd()) {
        type = it2.value();
    }
    type = type.trimmed();
    form.contentType = type.isEmpty() ? QStringLiteral("application/octet-stream") : type;
    if (response.body.isEmpty()) {
        form.bodyText.clear();
    } else if (response.body.size() > capturePrettyPrintLimit) {
        form.bodyText = decodeUtf8(response.body).value_or(QString());
    } else {
        form.bodyText = bodyText(response).value_or(QString());
    }
    return form;
}

QString MapToLocalForm::captureFingerprint(const TrafficEntry& entry) {
    if (!entry.response) {
        return QStringLiteral("none");
    }
    return QStringLiteral("%1|%2|%3")
        .arg(entry.response->statusCode)
        .arg(entry.response->body.size())
        .arg(entry.response->timestamp);
}

QString MapToLocalForm::graphQLOperationBodyPattern(const HttpRequest& request) {
    if (request.body.isEmpty()) {
        return {};
    }
    const auto text = decodeUtf8(request.body);
    if (!text) {
        return {};
    }
    static const QRegularExpression operation(QStringLiteral(R"re("operationName"\s*:\s*"([^"]+)")re"));
    static const QRegularExpression lastQuoted(QStringLiteral(R"re("([^"]+)"$)re"));
    const QRegularExpressionMatch match = operation.match(*text);
    if (!match.hasMatch()) {
        return {};
    }
    const QRegularExpressionMatch value = lastQuoted.match(match.captured(0));
    if (!value.hasMatch()) {
        return {};
    }
    QString name = value.captured(0);
    while (name.startsWith(QLatin1Char('"'))) {
        name.remove(0, 1);
    }
    while (name.endsWith(QLatin1Char('"'))) {
        name.chop(1);
    }
    return QStringLiteral("\"operationName\":\"") + name + QLatin1Char('"');
}

QString MapToLocalForm::statusReasonPhrase(qint64 code) {
    return reasonPhraseOf(code, QStringLiteral("OK"));
}

QString MapToLocalForm::straightenQuotes(const QString& text) {
    QString out = text;
    out.replace(QChar(0x201C), QLatin1Char('"'));
    out.replace(QChar(0x201D), QLatin1Char('"'));
    out.replace(QChar(0x2018), QLatin1Char('\''));
    out.replace(QChar(0x2019), QLatin1Char('\''));
    return out;
}

std::optional<qint64> MapToLocalForm::parseStatusCode(const QString& text) {
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        start = 1;
    }
    if (text.size() == start) {
        return std::nullopt;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = (start == 1 && text[0] == QLatin1Char('+')) ? text.mid(1).toLongLong(&ok, 10)
                                                                     : text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString MapToLocalForm::newMappingId(const QString& method, const QString& url,
                                     const QString& trimmedBodyPattern) {
    QString key = method + QLatin1Char('-') + url;
    // Operations sharing one URL (GraphQL) each keep their own rule.
    if (!trimmedBodyPattern.isEmpty()) {
        key += QLatin1Char('-') + trimmedBodyPattern;
    }
    return QString::fromLatin1(key.toUtf8().toBase64());
}

qsizetype MapToLocalForm::characterCount(const QString& text) {
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

MapToLocalForm::FileRead MapToLocalForm::readResponseFile(const QString& path) {
    FileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return read;
    }
    if (file.size() > maxResponseFileBytes) {
        read.tooLarge = true;
        return read;
    }
    // One byte more than allowed tells a file that grew after the size check.
    const QByteArray bytes = file.read(maxResponseFileBytes + 1);
    if (bytes.size() > maxResponseFileBytes) {
        read.tooLarge = true;
        return read;
    }
    read.text = decodeUtf8(bytes);
    return read;
}
