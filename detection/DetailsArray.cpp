// Checking each stored details document before it joins the array.
#include "detection/DetailsArray.h"

#include "json/JsonOwner.h"

namespace sfad {

namespace {

bool isOneJsonObject(const std::string& text) {
  json_error_t error;
  const JsonPtr document(json_loadb(text.data(), text.size(), 0, &error));
  return document && json_is_object(document.get());
}

}  // namespace

bool DetailsArray::add(const std::string& details) {
  if (!isOneJsonObject(details)) return false;
  if (count_++ != 0) elements_ += ",";
  elements_ += details;
  return true;
}

}  // namespace sfad
