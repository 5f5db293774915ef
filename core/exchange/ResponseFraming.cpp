#include "exchange/ResponseFraming.h"

namespace ostrevo::core {

namespace http = boost::beast::http;

ClientFraming frameForClient(HeaderFields& head, ResponseShape response, ClientShape client) {
    // Sent as it arrives: with the sender's framing, except that an HTTP/1.0 client cannot read chunks
    // and gets the bytes up to the end of the connection instead.
    ClientFraming out;
    if (!response.buffered) {
        if (response.eofDelimited)
            out.framing = Framing::untilClose;
        else if (response.chunked)
            out.framing = client.http10 ? Framing::untilClose : Framing::chunked;
        if (out.framing == Framing::untilClose)
            head.erase(http::field::transfer_encoding);
    }
    out.keepClient = client.keepAlive && out.framing != Framing::untilClose;
    if (client.http10)
        head.set(http::field::connection, out.keepClient ? "keep-alive" : "close");
    else if (!out.keepClient)
        head.set(http::field::connection, "close");
    return out;
}

} // namespace ostrevo::core
