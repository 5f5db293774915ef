#pragma once

#include "Traffic/TrafficEntry.h"

#include <QList>
#include <QPair>
#include <QString>

// The URL that stands for a captured request, its header pairs as the inspector lists them, and the curl
// command a user copies to send the request again from a terminal.

using HeaderPair = QPair<QString, QString>;

// The request's url when it has one, else scheme://host/path.
QString fullURL(const HttpRequest& request, const QString& host, const QString& scheme);

// A "Host" pair first unless the request carries one, then the headers sorted by lower-cased name with one
// pair per name whatever its case.
QList<HeaderPair> curlHeaders(const HttpRequest& request, const QString& host);

// Several lines joined by " \" and a line feed, each value single-quoted for a POSIX shell.
QString curlCommand(const HttpRequest& request, const QString& host, const QString& scheme);

// t as one single-quoted shell word.
QString shellQuoted(const QString& text);
