#pragma once

#include <QString>

namespace Platform {

// A count as the desktop writes it, grouped by the user's locale ("5,000", "5.000"). Under the bare C
// locale, which a session without LANG has, the grouping of US English stands in.
QString countText(qint64 count);

} // namespace Platform
