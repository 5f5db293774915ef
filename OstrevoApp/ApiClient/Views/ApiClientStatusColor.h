#pragma once

#include <QColor>

// The API client's status colour (green 2xx, amber 3xx, red 4xx and 5xx, else secondary), for other panels'
// status badges.
QColor apiClientStatusColor(qint64 code);
