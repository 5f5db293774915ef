#include "ApiClient/ImportExport/CurlImportParser.h"

#include "ApiClient/Model/ApiClientUrl.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

CurlImportError::CurlImportError(Kind kind, const QString& text)
    : std::runtime_error(text.toStdString()), kind_(kind) {}

CurlImportError CurlImportError::invalidURL(const QString& url) {
    return {Kind::invalidURL, QStringLiteral("Invalid URL: ") + url};
}
CurlImportError CurlImportError::badHeader(const QString& header) {
    return {Kind::badHeader, QStringLiteral("Bad header (expected Name: value): ") + header};
}
CurlImportError CurlImportError::emptyInput() {
    return {Kind::emptyInput, QStringLiteral("Paste a curl command.")};
}
CurlImportError CurlImportError::noURLFound() {
    return {Kind::noURLFound, QStringLiteral("Could not find a URL in that curl command.")};
}

namespace CurlImportParser {

namespace {

bool looksLikeUrl(const QString& text) {
    const QString lower = text.toLower();
    return lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://")) ||
           lower.contains(QStringLiteral("://"));
}

// User-perceived characters, so a CR LF pair stays one.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

bool isSpace(const QString& g) {
    for (QChar c : g) {
        if (!c.isSpace())
            return false;
    }
    return !g.isEmpty();
}

// The scheme the text names before "://", when it begins with one.
std::optional<QString> explicitScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch match = scheme.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(1).toLower()) : std::nullopt;
}

QString removeQueryAndFragment(QUrl url) {
    url.setQuery(QString());
    url.setQuery(nullptr);
    url.setFragment(QString());
    url.setFragment(nullptr);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QStringList tokenize(const QString& text) {
    const QStringList chars = graphemes(text);
    QStringList args;
    qsizetype i = 0;
    const qsizetype n = chars.size();
    while (i < n) {
        while (i < n && isSpace(chars[i]))
            ++i;
        if (i >= n)
            break;
        QString arg;
        if (chars[i] == QStringLiteral("'")) {
            ++i;
            while (i < n && chars[i] != QStringLiteral("'"))
                arg += chars[i++];
            if (i < n)
                ++i;
        } else if (chars[i] == QStringLiteral("\"")) {
            ++i;
            while (i < n && chars[i] != QStringLiteral("\"")) {
                if (chars[i] == QStringLiteral("\\")) {
                    if (i + 1 >= n) {
                        arg += chars[i++];
                        break;
                    }
                    const QString next = chars[i + 1];
                    if (next == QStringLiteral("n"))
                        arg += u'\n';
                    else if (next == QStringLiteral("t"))
                        arg += u'\t';
                    else if (next == QStringLiteral("r"))
                        arg += u'\r';
                    else
                        arg += next;
                    i += 2;
                    continue;
                }
                arg += chars[i++];
            }
            if (i < n)
                ++i;
        } else {
            while (i < n && !isSpace(chars[i]))
                arg += chars[i++];
        }
        args << arg;
    }
    return args;
}

bool flagTakesValue(const QString& option) {
    static const QStringList options{"-X",
                                     "--request",
                                     "-H",
                                     "--header",
                                     "-d",
                                     "--data",
                                     "--data-raw",
                                     "--data-binary",
                                     "--data-urlencode",
                                     "-b",
                                     "--cookie",
                                     "--url",
                                     "-A",
                                     "--user-agent",
                                     "-e",
                                     "--referer",
                                     "-o",
                                     "--output",
                                     "-D",
                                     "--dump-header",
                                     "-u",
                                     "--user",
                                     "-E",
                                     "--cert",
                                     "--cacert",
                                     "--connect-timeout",
                                     "-m",
                                     "--max-time",
                                     "-x",
                                     "--proxy"};
    return options.contains(option);
}

RequestBodyType inferBodyType(const QList<KVRow>& headers, const QString& body, const QString& method) {
    QString contentType;
    for (const KVRow& r : headers) {
        if (r.key.compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0) {
            contentType = r.value.toLower();
            break;
        }
    }
    if (const std::optional<RequestBodyType> named = bodyTypeFromContentType(contentType))
        return *named;
    if (method == QStringLiteral("GET") || method == QStringLiteral("HEAD"))
        return RequestBodyType::json;
    return bodyTypeFromText(body);
}

QList<KVRow> queryRows(const QList<QueryItem>& items) {
    QList<KVRow> rows;
    for (const QueryItem& item : items)
        rows.append(KVRow::make(item.name, item.value.value_or(QString())));
    rows.append(KVRow());
    return rows;
}

QList<QueryItem> queryItems(const QString& query) {
    QList<QueryItem> items;
    if (query.isEmpty())
        return items;
    for (const QString& piece : query.split(u'&')) {
        const qsizetype eq = piece.indexOf(u'=');
        QueryItem item;
        if (eq < 0) {
            item.name = QUrl::fromPercentEncoding(piece.toUtf8());
        } else {
            item.name = QUrl::fromPercentEncoding(piece.left(eq).toUtf8());
            item.value = QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8());
        }
        items.append(item);
    }
    return items;
}

QString urlEncodedDataArgument(const QString& argument) {
    // curl keeps only the unreserved characters and writes a space as "+".
    const auto encode = [](const QString& content) {
        return QString::fromLatin1(content.toUtf8().toPercentEncoding(QByteArrayLiteral(" ")))
            .replace(u' ', u'+');
    };
    const qsizetype eq = argument.indexOf(u'=');
    if (eq < 0)
        return encode(argument);
    const QString name = argument.left(eq);
    const QString content = encode(argument.mid(eq + 1));
    return name.isEmpty() ? content : name + u'=' + content;
}

namespace {

// What the command's options say, before the URL is checked.
struct CurlOptions {
    std::optional<QString> method;
    bool head = false;
    bool get = false;
    std::optional<QString> url;
    std::optional<QString> cookie;
    QStringList data;
    QList<KVPair> headers;
    std::optional<KVPair> basicAuth;
    QStringList notTaken;
};

// Options that change only what curl prints, never the request: leaving them out changes nothing sent. The
// runner always asks for compressed bodies.
bool onlyChangesOutput(const QString& option) {
    static const QStringList longOptions{"--silent",      "--show-error",   "--verbose",
                                         "--include",     "--compressed",   "--output",
                                         "--dump-header", "--progress-bar", "--no-progress-meter"};
    if (option.startsWith(QStringLiteral("--")))
        return longOptions.contains(option);
    if (option == QLatin1String("-o") || option == QLatin1String("-D"))
        return true;
    // Short options, one letter each or several together ("-sS").
    static const QString letters = QStringLiteral("sSvi");
    return option.size() > 1 &&
           std::all_of(option.begin() + 1, option.end(), [](QChar c) { return letters.contains(c); });
}

// An option as the user wrote it, with its value, for the list of what was not taken.
QString optionText(const QString& option, const std::optional<QString>& value) {
    if (!value)
        return option;
    const bool plain = !value->isEmpty() && std::none_of(value->begin(), value->end(), [](QChar c) {
        return c.isSpace() || c == u'\'' || c == u'"';
    });
    return option + u' ' + (plain ? *value : u'"' + *value + u'"');
}

// What each option this reads does with its value.
using ValueOption = void (*)(CurlOptions& options, const QString& option, const QString& value);

void setMethod(CurlOptions& options, const QString&, const QString& v) {
    options.method = v.toUpper();
}

void addHeader(CurlOptions& options, const QString&, const QString& v) {
    const qsizetype colon = v.indexOf(u':');
    if (colon < 0)
        throw CurlImportError::badHeader(v);
    const QString name = v.left(colon).trimmed();
    if (name.isEmpty())
        throw CurlImportError::badHeader(v);
    options.headers.append({name, v.mid(colon + 1).trimmed()});
}

void setCookie(CurlOptions& options, const QString&, const QString& v) {
    options.cookie = v;
}

void addData(CurlOptions& options, const QString& arg, const QString& v) {
    options.data << v;
    // curl would send the file's bytes; the tab sends the name as text.
    if (arg != "--data-raw" && v.startsWith(u'@'))
        options.notTaken
            << optionText(arg, v) +
                   QStringLiteral(": the file was not read; the body is the text \u201C%1\u201D").arg(v);
}

void addUrlEncodedData(CurlOptions& options, const QString& arg, const QString& v) {
    options.data << urlEncodedDataArgument(v);
    const qsizetype eq = v.indexOf(u'=');
    const qsizetype at = v.indexOf(u'@');
    if (at >= 0 && (eq < 0 || at < eq))
        options.notTaken << optionText(arg, v) +
                                QStringLiteral(": the file was not read; its name was sent as text");
}

void setUser(CurlOptions& options, const QString&, const QString& v) {
    const qsizetype colon = v.indexOf(u':');
    options.basicAuth = colon < 0 ? KVPair{v, QString()} : KVPair{v.left(colon), v.mid(colon + 1)};
}

void setUrl(CurlOptions& options, const QString&, const QString& v) {
    options.url = v;
}

// None for an option that takes no value or that this does not read.
ValueOption valueOption(const QString& arg) {
    static const QHash<QString, ValueOption> options{{"-X", setMethod},
                                                     {"--request", setMethod},
                                                     {"-H", addHeader},
                                                     {"--header", addHeader},
                                                     {"-b", setCookie},
                                                     {"--cookie", setCookie},
                                                     {"-d", addData},
                                                     {"--data", addData},
                                                     {"--data-raw", addData},
                                                     {"--data-binary", addData},
                                                     {"--data-urlencode", addUrlEncodedData},
                                                     {"-u", setUser},
                                                     {"--user", setUser},
                                                     {"--url", setUrl}};
    return options.value(arg, nullptr);
}

CurlOptions readOptions(const QStringList& args) {
    CurlOptions options;
    qsizetype i = 0;
    while (i < args.size()) {
        const QString& arg = args[i];
        const bool hasNext = i + 1 < args.size();
        if (const ValueOption take = valueOption(arg)) {
            // A value option at the end ends the reading.
            if (!hasNext)
                break;
            take(options, arg, args[i + 1]);
            i += 2;
        } else if (arg == "-I" || arg == "--head") {
            options.head = true;
            ++i;
        } else if (arg == "-G" || arg == "--get") {
            options.get = true;
            ++i;
        } else if (arg.startsWith(u'-')) {
            const bool withValue = flagTakesValue(arg) && hasNext;
            if (!onlyChangesOutput(arg))
                options.notTaken << optionText(arg, withValue ? std::optional<QString>(args[i + 1])
                                                              : std::nullopt);
            i += withValue ? 2 : 1;
        } else {
            if (!options.url && looksLikeUrl(arg))
                options.url = arg;
            ++i;
        }
    }
    return options;
}

// The URL as the tab takes it: the first one given (or any argument that looks like one), with https://
// when it names no scheme; only http and https are taken.
QString checkedUrlText(std::optional<QString> url, const QStringList& args) {
    if (!url) {
        for (const QString& a : args) {
            if (looksLikeUrl(a)) {
                url = a;
                break;
            }
        }
        if (!url)
            throw CurlImportError::noURLFound();
    }
    QString urlText = url->trimmed();
    if (urlText.isEmpty())
        throw CurlImportError::noURLFound();
    // A request tab sends HTTP only: another scheme is refused rather than turned into a host name.
    if (const auto scheme = explicitScheme(urlText)) {
        if (*scheme != QLatin1String("http") && *scheme != QLatin1String("https"))
            throw CurlImportError::invalidURL(urlText);
    } else {
        urlText.prepend(QStringLiteral("https://"));
    }
    return urlText;
}

QString methodOf(const CurlOptions& options) {
    if (options.method)
        return *options.method;
    if (options.head)
        return QStringLiteral("HEAD");
    if (options.get)
        return QStringLiteral("GET");
    if (!options.data.isEmpty())
        return QStringLiteral("POST");
    return QStringLiteral("GET");
}

// A -b cookie joins the Cookie header when there is one, else becomes it.
void addCookie(QList<KVPair>& headers, const std::optional<QString>& cookie) {
    if (cookie && !cookie->trimmed().isEmpty()) {
        const QString trimmed = cookie->trimmed();
        bool merged = false;
        for (KVPair& h : headers) {
            if (h.first.compare(QStringLiteral("Cookie"), Qt::CaseInsensitive) == 0) {
                h.first = QStringLiteral("Cookie");
                h.second = h.second + QStringLiteral("; ") + trimmed;
                merged = true;
                break;
            }
        }
        if (!merged)
            headers.append({QStringLiteral("Cookie"), trimmed});
    }
}

} // namespace

ParsedCurl parse(const QString& input) {
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
    text = text.trimmed();
    if (text.startsWith(u'$'))
        text = text.mid(1).trimmed();
    if (text.isEmpty())
        throw CurlImportError::emptyInput();
    if (!text.toLower().startsWith(QStringLiteral("curl")))
        throw CurlImportError::noURLFound();
    const QStringList args = tokenize(text.mid(4).trimmed());
    if (args.isEmpty())
        throw CurlImportError::noURLFound();

    CurlOptions options = readOptions(args);
    const QString urlText = checkedUrlText(options.url, args);
    const auto components = ApiClientUrl::parse(urlText);
    if (!components)
        throw CurlImportError::invalidURL(urlText);

    ParsedCurl out;
    out.method = methodOf(options);

    QList<QueryItem> items =
        components->hasQuery() ? queryItems(components->query(QUrl::FullyEncoded)) : QList<QueryItem>{};
    if (options.get && !options.data.isEmpty()) {
        if (const auto placeholder =
                ApiClientUrl::parse(QStringLiteral("https://x/?") + options.data.join(u'&')))
            items += queryItems(placeholder->query(QUrl::FullyEncoded));
    }
    out.url = removeQueryAndFragment(*components);
    if (out.url.isEmpty())
        throw CurlImportError::invalidURL(urlText);
    out.body = options.get ? QString() : options.data.join(u'&');

    addCookie(options.headers, options.cookie);
    out.headers = makeEnabledRows(options.headers);
    out.bodyType = inferBodyType(out.headers, out.body, out.method);
    out.query = queryRows(items);
    out.basicAuth = options.basicAuth;
    out.notTaken = options.notTaken;
    return out;
}

} // namespace CurlImportParser
