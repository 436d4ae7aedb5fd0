#pragma once

#include <string>
#include <string_view>

namespace host {

// Quotes one argument so that CommandLineToArgvW reads it back unchanged: an argument that is
// empty or holds a blank, tab, line feed, vertical tab or double quote is enclosed in double quotes,
// with backslashes doubled before a quote and the closing quote, and quotes escaped.
std::string quoteWindowsArgument(std::string_view argument);

}  // namespace host
