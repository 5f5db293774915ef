// Export Traffic of an app already holding its exchanges, through the app's own menu and service.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TrafficFilesService;

// Exports the traffic the service's store holds to a file in folder (the save panel answered with it), as
// the user's Export Traffic does, and prints "<name> <value> <unit>" lines:
//   live_export_transient_mb     the most resident memory seen during the export (every 20 ms) less the
//                                resident memory before it (goal <= 256 at 1,000,000 exchanges)
//   live_export_ms               from the menu item until the file is written
//   live_export_entries          entries in the file
//   live_export_bodies_differing response bodies in the file that do not read back as the origin sent them
// Returns 0 when the file was written and every body read back byte-identical.
// expectedBody: the body the origin sent for a request's URL; a null one leaves that entry unchecked (an
// answer the proxy made itself).
int measureLiveExport(TrafficFilesService& files,
                      const std::function<QByteArray(const QString& url)>& expectedBody,
                      const QString& folder);
// The same for an origin that sends one body for every request.
int measureLiveExport(TrafficFilesService& files, const QByteArray& expectedBody, const QString& folder);
