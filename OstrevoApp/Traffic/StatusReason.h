#pragma once

#include <QString>

// A status code's reason phrase, from the codec's table (the one the engine writes on the wire); 999, the
// app's mark of a cancelled breakpoint, reads "Breakpoint Cancelled". A code the table lacks gives fallback.
QString reasonPhraseOf(qint64 code, const QString& fallback);
