#pragma once

#include <QByteArray>
#include <QList>

// The certificates the user trusts for origins, handed to the core as one PEM bundle (none clears them).
// Blocks while the core loads the system store: call it off the main thread. False when the core refused.
bool setCoreUpstreamTrust(const QList<QByteArray>& derCertificates);

// DER certificates as one PEM bundle.
QByteArray pemBundle(const QList<QByteArray>& derCertificates);
