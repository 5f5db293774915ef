#pragma once

#include <QString>

namespace Platform {

// The folder of the application's own files ("<data location>/Ostrevo", or $OSTREVO_DATA_DIR), created when
// missing. A failure to create it is not reported: callers write into it and see their own errors.
QString applicationSupportDirectory();

// Path of a file inside that folder.
QString applicationSupportFile(const QString& name);

} // namespace Platform
