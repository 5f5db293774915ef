#pragma once

#include "ApiClient/Model/ApiClientEnums.h"
#include "ApiClient/Model/KVRow.h"

#include <QStringList>

#include <stdexcept>

// A failure to read a pasted curl command; what() and description() give the text the sheet shows.
class CurlImportError : public std::runtime_error {
public:
    enum class Kind { invalidURL, badHeader, emptyInput, noURLFound };
    static CurlImportError invalidURL(const QString& url);
    static CurlImportError badHeader(const QString& header);
    static CurlImportError emptyInput();
    static CurlImportError noURLFound();

    Kind kind() const { return kind_; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    CurlImportError(Kind kind, const QString& text);
    Kind kind_;
};

// Reads a curl command line into the fields of a request; runs nothing and reads no files.
namespace CurlImportParser {

struct QueryItem {
    QString name;
    std::optional<QString> value;
};

struct ParsedCurl {
    QString method;
    QString url;
    QList<KVRow> query;
    QList<KVRow> headers;
    QString body;
    RequestBodyType bodyType = RequestBodyType::json;
    // From "-u user:password"; none leaves the tab's authentication alone.
    std::optional<KVPair> basicAuth;
    // What of the command the tab does not carry, one line each in the command's order: options not taken
    // (with their values) and "@file" data taken as literal text.
    QStringList notTaken;
};

ParsedCurl parse(const QString& text); // throws CurlImportError
QStringList tokenize(const QString& text);
bool flagTakesValue(const QString& option);
RequestBodyType inferBodyType(const QList<KVRow>& headers, const QString& body, const QString& method);
QList<KVRow> queryRows(const QList<QueryItem>& items);
// The query items of an RFC 3986 query text, names and values percent-decoded.
QList<QueryItem> queryItems(const QString& query);
// A "--data-urlencode" argument as curl sends it: "name=content" encodes the content only; a leading "@"
// is literal text, no file is read.
QString urlEncodedDataArgument(const QString& argument);

} // namespace CurlImportParser
