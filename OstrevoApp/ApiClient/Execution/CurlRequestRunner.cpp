#include "ApiClient/Execution/CurlRequestRunner.h"

#include "Platform/MainThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString trimmedLines(const QString& text) {
    return text.trimmed();
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

quint16 parseStatusNumber(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value > 65535 || text.isEmpty() || text.startsWith(QLatin1Char('+'))) {
        return 0;
    }
    return static_cast<quint16>(value);
}

// tchar of RFC 9110.
bool isToken(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    static const QString extra = QStringLiteral("!#$%&'*+-.^_`|~");
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && !extra.contains(c)) {
            return false;
        }
    }
    return true;
}

bool hasLineBreakOrNul(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

// Creates an empty file only this user can read, failing when the name is taken.
bool createPrivateFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What every run passes: no ~/.curlrc, quiet with errors, the head and body into the two files, the code
// printed, http(s) only, and the method.
QStringList fixedArguments(quint64 limit, const QString& headerPath, const QString& bodyPath,
                           const QString& method) {
    return {QStringLiteral("-q"), // never read ~/.curlrc
            QStringLiteral("-sS"),
            QStringLiteral("--compressed"),
            QStringLiteral("--globoff"),
            QStringLiteral("--max-time"),
            QString::number(limit),
            QStringLiteral("-D"),
            headerPath,
            QStringLiteral("-o"),
            bodyPath,
            QStringLiteral("-w"),
            QStringLiteral("%{http_code}"),
            QStringLiteral("--proto"),
            QStringLiteral("=http,https"),
            QStringLiteral("--proto-redir"),
            QStringLiteral("=http,https"),
            QStringLiteral("-X"),
            method};
}

// Writes all of data; 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& data) {
    qint64 written = 0;
    int failure = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            break;
        }
        written += n;
    }
    return failure;
}

} // namespace

CurlRequestRunner::CurlRequestRunner(ProcessLauncher launcher, QString caBundlePath)
    : launcher_(std::move(launcher)), caBundlePath_(std::move(caBundlePath)) {}

void CurlRequestRunner::execute(const HttpRequest& request, quint64 timeoutSeconds, const QObject* context,
                                Completion completion) {
    Platform::runThenOnMain<RequestResult>(
        context,
        [this, request, timeoutSeconds]() -> RequestResult { return runCurl(request, timeoutSeconds); },
        [completion = std::move(completion)](RequestResult result) { completion(std::move(result)); });
}

std::optional<RequestError> CurlRequestRunner::validate(const HttpRequest& request) {
    const QUrl url(request.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || hasLineBreakOrNul(request.url) || request.url.trimmed() != request.url) {
        return RequestError::invalidUrl(request.url);
    }
    if (hasLineBreakOrNul(request.method) || request.method.isEmpty()) {
        return RequestError::executionError(QStringLiteral("Invalid method"));
    }
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (!isToken(it.key())) {
            return RequestError::executionError(QStringLiteral("Invalid header name: ") + it.key());
        }
        if (hasLineBreakOrNul(it.value())) {
            return RequestError::executionError(QStringLiteral("Invalid header value for ") + it.key());
        }
    }
    return std::nullopt;
}

QStringList CurlRequestRunner::headerArguments(const HeaderMap& headers) {
    QList<QPair<QString, QString>> pairs;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        pairs.append({it.key(), it.value()});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
    QStringList arguments;
    for (const auto& [name, value] : pairs) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("host") || lower == QLatin1String("content-length")) {
            continue;
        }
        QString sent = value;
        if (lower == QLatin1String("accept-encoding")) {
            QStringList kept;
            for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QString coding = piece.trimmed().toLower();
                if (coding == QLatin1String("gzip") || coding == QLatin1String("deflate")) {
                    kept.append(coding);
                }
            }
            if (kept.isEmpty()) {
                continue;
            }
            sent = kept.join(QStringLiteral(", "));
        }
        arguments << QStringLiteral("-H");
        // curl drops "Name:" with nothing after it; "Name;" sends the header with an empty value.
        arguments << (sent.isEmpty() ? name + QLatin1Char(';') : name + QStringLiteral(": ") + sent);
    }
    return arguments;
}

CurlRequestRunner::ProcessOutcome
CurlRequestRunner::launchProcess(const QString& program, const QStringList& arguments, int waitLimitMs) {
    ProcessOutcome outcome;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000)) {
        outcome.launchError = process.errorString();
        return outcome;
    }
    outcome.launched = true;
    if (!process.waitForFinished(waitLimitMs)) {
        // curl's own --max-time should have ended it; treat a hung process as a time-out.
        process.kill();
        process.waitForFinished(5000);
        outcome.exitStatus = 28;
        return outcome;
    }
    outcome.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    return outcome;
}

RequestResult CurlRequestRunner::runCurl(const HttpRequest& request, quint64 timeoutSeconds) const {
    const QFileInfo curl(curlPath);
    if (!curl.isFile() || !curl.isExecutable()) {
        return RequestError::executionError(QStringLiteral("curl not found at /usr/bin/curl"));
    }
    if (request.body.size() > maxBodyBytes) {
        return RequestError::bodyTooLarge(request.body.size(), maxBodyBytes);
    }
    if (auto refused = validate(request)) {
        return *refused;
    }

    // A directory only this user can enter; it and everything in it go when the run returns.
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/os-curl-XXXXXX"));
    if (!directory.isValid()) {
        return RequestError::executionError(QStringLiteral("Failed to create a temporary directory: ") +
                                            directory.errorString());
    }
    QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString headerPath =
        directory.filePath(QStringLiteral("os-curl-h-") + uuid + QStringLiteral(".txt"));
    const QString bodyPath = directory.filePath(QStringLiteral("os-curl-b-") + uuid + QStringLiteral(".bin"));
    std::optional<QString> requestBodyPath;
    struct Cleanup {
        const QString& head;
        const QString& body;
        const std::optional<QString>& input;
        ~Cleanup() { removeTemporaryFiles(head, body, input); }
    } cleanup{headerPath, bodyPath, requestBodyPath};

    if (!createPrivateFile(headerPath)) {
        return RequestError::executionError(QStringLiteral("Failed to create response header file: ") +
                                            errorText(errno));
    }

    const quint64 limit = std::max<quint64>(timeoutSeconds, 1);
    QStringList arguments = fixedArguments(limit, headerPath, bodyPath, request.method);
    // The user's own trusted authorities, with the system's, for servers the proxy would trust.
    if (!caBundlePath_.isEmpty() && QFileInfo::exists(caBundlePath_)) {
        arguments << QStringLiteral("--cacert") << caBundlePath_;
    }
    arguments << headerArguments(request.headers);

    const QString upper = request.method.toUpper();
    if (!request.body.isEmpty() && upper != QLatin1String("GET") && upper != QLatin1String("HEAD")) {
        const QString path =
            directory.filePath(QStringLiteral("os-curl-in-") + uuid + QStringLiteral(".bin"));
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return RequestError::executionError(QStringLiteral("Failed to write request body: ") +
                                                errorText(errno));
        }
        requestBodyPath = path;
        const int failure = writeAll(fd, request.body);
        ::close(fd);
        if (failure != 0) {
            return RequestError::executionError(QStringLiteral("Failed to write request body: ") +
                                                errorText(failure));
        }
        arguments << QStringLiteral("--data-binary") << QStringLiteral("@") + path;
    }
    // Nothing after "--" is read as an option.
    arguments << QStringLiteral("--") << request.url;

    const int waitLimitMs = static_cast<int>(std::min<quint64>(limit, 3600) * 1000 + 15000);
    const ProcessOutcome outcome =
        launcher_ ? launcher_(curlPath, arguments) : launchProcess(curlPath, arguments, waitLimitMs);
    if (!outcome.launched) {
        return RequestError::networkError(QStringLiteral("curl: ") + outcome.launchError);
    }
    return readResponse(outcome, headerPath, bodyPath);
}

RequestResult CurlRequestRunner::readResponse(const ProcessOutcome& outcome, const QString& headerPath,
                                              const QString& bodyPath) {
    if (outcome.exitStatus == 28) {
        return RequestError::timeout();
    }
    if (outcome.exitStatus != 0) {
        return failure(outcome);
    }

    const quint16 printedCode =
        parseStatusNumber(trimmedLines(strictUtf8(outcome.standardOutput).value_or(QString())));
    QFile headerFile(headerPath);
    if (!headerFile.open(QIODevice::ReadOnly)) {
        return RequestError::executionError(QStringLiteral("Failed to read response headers"));
    }
    const std::optional<QString> headText = strictUtf8(headerFile.readAll());
    headerFile.close();
    if (!headText) {
        return RequestError::executionError(QStringLiteral("Failed to read response headers"));
    }
    QByteArray body;
    if (QFileInfo::exists(bodyPath)) {
        QFile bodyFile(bodyPath);
        if (!bodyFile.open(QIODevice::ReadOnly)) {
            return RequestError::executionError(QStringLiteral("Failed to read response body: ") +
                                                bodyFile.errorString());
        }
        body = bodyFile.readAll();
    }
    const ParsedHeaderBlock parsed = parseHeaderBlock(*headText);
    const quint16 status = parsed.statusCode != 0 ? parsed.statusCode : printedCode;
    if (status == 0) {
        return RequestError::executionError(QStringLiteral("Could not parse HTTP status"));
    }
    HttpResponse response;
    response.statusCode = status;
    response.statusText = parsed.statusText;
    response.version = parsed.version;
    response.headers = parsed.headers;
    response.body = body;
    response.timestamp = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    return response;
}

RequestError CurlRequestRunner::failure(const ProcessOutcome& outcome) {
    const QString errorOutput = trimmedLines(strictUtf8(outcome.standardError).value_or(QString()));
    switch (outcome.exitStatus) {
    case 60: // the peer's certificate could not be verified
        if (errorOutput.contains(QLatin1String("subject name"))) {
            return RequestError::sslError(
                QStringLiteral("The server's certificate is not made out for this host."));
        }
        return RequestError::sslError(QStringLiteral(
            "The server's certificate is not trusted. If it comes from a certificate authority of "
            "your own (a company or mkcert CA), add that authority in Setup \u2192 Custom "
            "Certificates."));
    case 35: // the TLS handshake failed
        return RequestError::sslError(
            QStringLiteral("The secure connection to the server could not be set up."));
    default:
        break;
    }
    return RequestError::networkError(errorOutput.isEmpty() ? QStringLiteral("curl exited with status ") +
                                                                  QString::number(outcome.exitStatus)
                                                            : errorOutput);
}

ParsedHeaderBlock CurlRequestRunner::parseHeaderBlock(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));

    ParsedHeaderBlock result;
    if (lines.first().trimmed().isEmpty()) {
        result.version = QStringLiteral("HTTP/1.1");
        result.statusText = QStringLiteral("Unknown");
        return result;
    }

    qsizetype index = 0;
    // Bounded: each pass consumes at least the status line.
    while (index < lines.size()) {
        ParsedHeaderBlock block;
        const QStringList pieces = lines[index].trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.size() < 2) {
            block.version = QStringLiteral("HTTP/1.1");
            block.statusText = QStringLiteral("OK");
        } else {
            block.version = pieces[0];
            block.statusCode = parseStatusNumber(pieces[1]);
            block.statusText =
                pieces.size() == 2 ? QStringLiteral("OK") : pieces.mid(2).join(QLatin1Char(' '));
        }
        ++index;
        for (; index < lines.size(); ++index) {
            const QString& line = lines[index];
            if (line.trimmed().isEmpty()) {
                break;
            }
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0) {
                continue;
            }
            const QString name = line.left(colon).trimmed();
            const QString value = line.mid(colon + 1).trimmed();
            if (name.isEmpty()) {
                continue;
            }
            auto existing = block.headers.find(name);
            if (existing != block.headers.end() &&
                name.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0) {
                existing.value() += QLatin1Char('\n') + value;
            } else {
                block.headers.insert(name, value);
            }
        }
        result = block;

        // An interim 1xx head or a proxy's tunnel answer comes before the response itself.
        const bool interim =
            (block.statusCode >= 100 && block.statusCode < 200) ||
            (block.statusCode == 200 &&
             block.statusText.startsWith(QLatin1String("Connection established"), Qt::CaseInsensitive));
        while (index < lines.size() && lines[index].trimmed().isEmpty()) {
            ++index;
        }
        if (!interim || index >= lines.size()) {
            break;
        }
    }
    return result;
}

void CurlRequestRunner::removeTemporaryFiles(const QString& headerPath, const QString& bodyPath,
                                             const std::optional<QString>& requestBodyPath) {
    QFile::remove(headerPath);
    QFile::remove(bodyPath);
    if (requestBodyPath) {
        QFile::remove(*requestBodyPath);
    }
}
