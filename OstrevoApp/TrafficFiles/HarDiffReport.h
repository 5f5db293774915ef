#pragma once

#include <QByteArray>
#include <QString>

// The Markdown comparison of two HAR files, A first. A file that does not read counts as one with no entries.
QString harDiffReport(const QByteArray& first, const QByteArray& second);
