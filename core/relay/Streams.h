// The two kinds of stream a connection speaks over (plain or TLS), and the socket under either.
#pragma once

#include "base/TcpStream.h"
#include "http/Heads.h"
#include "tls/TlsStream.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace ostrevo::core {

using RequestParser = HttpRequestParser<boost::beast::http::buffer_body>;
using ResponseParser = HttpResponseParser<boost::beast::http::buffer_body>;

inline TcpStream& lowest(TcpStream& s) {
    return s;
}
// Its own type: the expiry of a TLS stream is kept by the stream, not by Beast's timers.
inline TlsStream::next_layer_type& lowest(TlsStream& s) {
    return s.next_layer();
}

} // namespace ostrevo::core
