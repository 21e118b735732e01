// Building the error object of a failed request with Jansson.
#include "cli/DetectionCliException.h"

#include "json/JsonOwner.h"

namespace sfad {

const char* errorCodeMessage(int code) {
  switch (code) {
    case kJsonParsingError:
      return "JSON parsing error.";
    case kDatabaseError:
      return "SQLite database error.";
    case kInvalidParameters:
      return "Invalid parameters.";
    case kDetectionError:
      return "Anomaly detection error.";
    default:
      return "";
  }
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0 if
// there is none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8SequenceLength(const unsigned char* text, std::size_t available) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t at = 2; at < length; ++at) {
    if (text[at] < 0x80 || text[at] > 0xBF) return 0;
  }
  return length;
}

// The text with every byte that is not part of well-formed UTF-8 written as
// \xNN, so that the library accepts it and the message keeps its content (an
// argument in another encoding, say).
std::string escapeInvalidUtf8(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string escaped;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(bytes + at, text.size() - at);
    if (length == 0) {
      escaped += "\\x";
      escaped += kHex[bytes[at] >> 4];
      escaped += kHex[bytes[at] & 0x0F];
      ++at;
    } else {
      escaped.append(text, at, length);
      at += length;
    }
  }
  return escaped;
}

std::string serializeErrorObject(int code, const std::string& innerMessage) {
  JsonPtr object(json_object());
  if (!object) return std::string();
  json_object_set_new(object.get(), "errorCode", json_integer(code));
  json_object_set_new(object.get(), "errorMessage", json_string(errorCodeMessage(code)));
  json_object_set_new(object.get(), "innerMessage",
                      json_string(escapeInvalidUtf8(innerMessage).c_str()));
  JsonText text(json_dumps(object.get(), 0));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

detection_cli_exception::detection_cli_exception(int code, const std::string& innerMessage)
    : innerMessage_(innerMessage),
      errorText_(serializeErrorObject(code, innerMessage)),
      code_(code) {}

}  // namespace sfad
