#pragma once

#include <QStringView>

#include <string_view>

// The headers a row of the traffic list keeps: those its columns, filters, search and sidebar grouping read
// (content types, accept, the client's name and agent, GraphQL markers). Every other header, and the
// bodies, are read from the core when a view needs the full exchange.
namespace TrafficRowHeaders {

bool keepsRequestHeader(std::string_view name);
bool keepsResponseHeader(std::string_view name);
bool keepsRequestHeader(QStringView name);
bool keepsResponseHeader(QStringView name);

} // namespace TrafficRowHeaders
