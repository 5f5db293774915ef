// The engine's HTTP heads, messages and parsers: Beast's, with their fields kept in HeaderAllocator's
// storage. Every head the engine parses, builds or changes is one of these, so the fields move between them.
#pragma once

#include "http/HeaderAllocator.h"

#include <boost/beast/http/fields.hpp>

namespace boost::beast::http {
template <bool isRequest, class Fields> class header;
template <bool isRequest, class Body, class Fields> class message;
template <bool isRequest, class Body, class Allocator> class parser;
template <bool isRequest, class Body, class Fields> class serializer;
} // namespace boost::beast::http

namespace ostrevo::core {

using HeaderFields = boost::beast::http::basic_fields<HeaderAllocator<char>>;

template <bool isRequest> using HttpHeader = boost::beast::http::header<isRequest, HeaderFields>;
using HttpRequestHeader = HttpHeader<true>;
using HttpResponseHeader = HttpHeader<false>;

template <bool isRequest, class Body>
using HttpMessage = boost::beast::http::message<isRequest, Body, HeaderFields>;
template <class Body> using HttpRequest = HttpMessage<true, Body>;
template <class Body> using HttpResponse = HttpMessage<false, Body>;

template <bool isRequest, class Body>
using HttpParser = boost::beast::http::parser<isRequest, Body, HeaderAllocator<char>>;
template <class Body> using HttpRequestParser = HttpParser<true, Body>;
template <class Body> using HttpResponseParser = HttpParser<false, Body>;

template <bool isRequest, class Body>
using HttpSerializer = boost::beast::http::serializer<isRequest, Body, HeaderFields>;

} // namespace ostrevo::core
