// Escaping for the report's HTML.
#include "sfanomaly/HtmlText.h"

#include <algorithm>
#include <cctype>

namespace sfad::op {

// Each character is replaced on its own, so text that already holds a reference is escaped again:
// "&lt;" comes out as "&amp;lt;". Output at least as long as the input is expected, hence the
// reserve.
std::string escapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string jsonForScript(const std::string& json) {
  std::string safe;
  safe.reserve(json.size());
  for (char c : json) {
    switch (c) {
      case '<': safe += "\\u003c"; break;
      case '>': safe += "\\u003e"; break;
      case '&': safe += "\\u0026"; break;
      default: safe += c;
    }
  }
  return safe;
}

// The search runs on a lower-cased copy so that "</SCRIPT" or "<!--" in any case is found. Bytes
// pass through unsigned char so that values above 127 are valid tolower arguments.
bool inlinesSafely(const std::string& script) {
  std::string lower(script.size(), ' ');
  std::transform(script.begin(), script.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("</script") == std::string::npos && lower.find("<!--") == std::string::npos;
}

}  // namespace sfad::op
