// Both directions of a blind tunnel copied as they come.
#pragma once

#include "relay/Streams.h"

#include <boost/asio/awaitable.hpp>

namespace ostrevo::core {

// Copies bytes one way until the source ends; a clean end half-closes the destination.
template <class From, class To> boost::asio::awaitable<void> pump(From& from, To& to, bool halfClose);

// Relays a and b both ways until both directions have ended.
template <class A, class B> boost::asio::awaitable<void> relayBoth(A& a, B& b, bool halfClose);

} // namespace ostrevo::core
