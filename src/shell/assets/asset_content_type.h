// The content type of a served page file: its leading bytes first (images, fonts, audio, video,
// archives, HTML, XML, shell scripts), then the extension of the requested path. Pure function;
// safe from any thread.
#pragma once

#include <string_view>

namespace karvelo::shell {

// The type recognised from the leading bytes of `body`, or empty when none is; a body recognised
// as plain text (a byte-order mark) answers "text/plain".
std::string_view sniff_content_type(std::string_view body);

// The type for the last "."-separated piece of `path`, compared exactly: "js" and "mjs"
// "text/javascript", "css" "text/css", "svg" "image/svg+xml" and so on; an unknown piece or a
// path without "." answers "text/html".
std::string_view extension_content_type(std::string_view path);

// The type to serve `body` with when `path` was requested: unless the path ends in ".svg", a
// sniffed type other than "text/plain" wins; otherwise the extension decides.
std::string_view asset_content_type(std::string_view body, std::string_view path);

}  // namespace karvelo::shell
