// A piece of the user's input in an error line: at most 40 characters, with
// bytes that are not printable ASCII written as \xNN, so a NUL or a word of
// ten thousand characters neither cuts the line nor floods it.
#pragma once

#include <string>

namespace host {

// The text in single quotes, cut to 40 characters ("..." after the quote
// when it was cut).
std::string quoteInput(const std::string& text);

}   // namespace host
