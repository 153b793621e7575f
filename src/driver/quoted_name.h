// Names in the text lines of a run (--verbose, --dry-run, the failures on
// standard error), quoted where showing them as they are could mislead or
// harm: a control character could recolour the terminal or forge a line,
// and spaces at either end cannot be seen. JSON has escapes of its own.
#pragma once

#include <string>
#include <string_view>

namespace firmname {

// `name` (UTF-8, or any bytes on POSIX) as a text line shows it, in the
// shell's $'...' quoting, as `ls` and `mv` quote such names:
// - shown as it is, unless it holds a control character (U+0000 to U+001F,
//   U+007F, U+0080 to U+009F), a byte that is not part of valid UTF-8, or
//   starts or ends with a space;
// - with only such spaces, between single quotes: ' lead', and each ' in it
//   as '\'' (it's -> 'it'\''s ');
// - else whole in $'...': \a \b \t \n \v \f \r for those characters, \\ and
//   \' for \ and ', every other control character as each of its bytes in
//   three octal digits (ESC as \033, DEL as \177, U+009B as \302\233), and a
//   byte that is not UTF-8 as \x and two hex digits ($'\xff').
std::string quoted_name(std::string_view name);

// `name` in a message, between single quotes ('name'), or as quoted_name
// shows it where that quotes it.
std::string quoted_in_message(std::string_view name);

}  // namespace firmname
