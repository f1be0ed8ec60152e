#pragma once
// Outside text (a file's bytes, a command-line word) as a message may show it: a terminal
// reading the message must never take part of it as a control sequence.
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/value/utf8.h"

namespace dt {

// "(U+001B)": how a control character shows in a message.
std::string code_point_text(char32_t u);

// The text with every control character (C0, DEL, C1; NUL included) as its code point, and
// every byte that is not UTF-8 as "(byte 0xFF)"; the rest as it is.
std::string shown_text(std::string_view text);

// One message line on `err`: the shown text and a line end. Every command's message to
// standard error goes through here.
void print_message(std::FILE* err, std::string_view text);
// The same from a printf format (ours, so its own text is plain); an argument that may hold a
// NUL goes in as a std::string through print_message instead.
[[gnu::format(printf, 2, 3)]] void print_messagef(std::FILE* err, const char* format, ...);

}  // namespace dt
