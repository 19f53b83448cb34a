#include "json.h"

#include <nlohmann/json.hpp>

namespace pagelamp {

std::string jsonString(std::string_view text) {
  // Documents and file names need not be UTF-8; the replacing handler keeps the
  // output valid JSON instead of throwing.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string joinJSONString(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ',';
    out += jsonString(name);
  }
  return out;
}

std::string markdownJSON(std::string_view html) {
  return "{\"html\":" + jsonString(html) + "}";
}

std::string fileListJSON(const std::vector<std::string>& names) {
  return "{\"files\":[" + joinJSONString(names) + "]}";
}

}  // namespace pagelamp
