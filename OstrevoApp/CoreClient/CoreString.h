#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Copies a string returned by the core and releases it exactly once; nullopt for NULL.
std::optional<QByteArray> takeCoreString(char* text);

// Same, for a reply whose text is wanted as QString.
std::optional<QString> takeCoreText(char* text);

// The one length-prefixed buffer of the core: 4-byte little-endian count, then that many bytes.
// Copies the payload and releases the buffer; nullopt for NULL.
std::optional<QByteArray> takeCoreBuffer(unsigned char* buffer);
// The same without the copy: read is handed the payload in place (valid during the call only), then the
// buffer is released. False for NULL.
bool readCoreBuffer(unsigned char* buffer, const std::function<void(const QByteArray&)>& read);
