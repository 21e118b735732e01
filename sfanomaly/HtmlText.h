// Text placed into a report's HTML: escaped content and attributes, and script or JSON text
// that cannot end the element it stands in.
#pragma once

#include <string>

namespace sfad::op {

// &, <, >, " and ' as character references, for element content and quoted attributes.
std::string escapeHtml(const std::string& text);
// JSON text with <, > and & written as \u escapes, which read the same in JSON strings (the
// only place JSON has them) but cannot end a <script> element.
std::string jsonForScript(const std::string& json);
// Whether script text can stand between <script> and </script> as it is: it holds neither
// "</script" nor "<!--" in any letter case.
bool inlinesSafely(const std::string& script);

}  // namespace sfad::op
