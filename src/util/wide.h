#pragma once
// UTF-8 <-> UTF-16 at the edges of the Windows API, whose wide ("W") functions are the only
// ones that take every file and folder name; the narrow ones go through the ANSI code page.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace telvane::util {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Text in a Windows code page (a console tool's output: the OEM code page) as UTF-8.
std::string code_page_to_utf8(std::string_view bytes, unsigned code_page);

}  // namespace telvane::util
#endif
