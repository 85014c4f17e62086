// Filling a text template from tags.
#include "host/text/text_template.h"

#include <algorithm>
#include <cctype>

namespace trevo {
namespace {

std::string lower(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const std::string* findTag(const Tags& tags, const std::string& key)
{
  const std::string wanted = lower(key);
  for (const auto& [name, value] : tags)
    if (lower(name) == wanted) return &value;
  return nullptr;
}

std::string trimmed(const std::string& s)
{
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string fillTemplate(const std::string& text, const Tags& tags)
{
  std::string result;
  std::string line;
  int placeholders = 0;
  int filled = 0;
  const auto endLine = [&] {
    const std::string kept = trimmed(line);
    if (!kept.empty() && (placeholders == 0 || filled > 0)) {
      if (!result.empty()) result += '\n';
      result += kept;
    }
    line.clear();
    placeholders = filled = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char after = i + 1 < text.size() ? text[i + 1] : '\0';
    if ((c == '{' && after == '{') || (c == '}' && after == '}')) {
      line += c;
      ++i;
    } else if (c == '\\' && after == '\\') {
      line += c;
      ++i;
    } else if (c == '\\' && after == 'n') {
      endLine();
      ++i;
    } else if (c == '\n') {
      endLine();
    } else if (c == '{' && text.find('}', i) != std::string::npos) {
      const std::size_t close = text.find('}', i);
      ++placeholders;
      if (const std::string* value = findTag(tags, text.substr(i + 1, close - i - 1)); value && !value->empty()) {
        ++filled;
        line += *value;
      }
      i = close;
    } else {
      line += c;
    }
  }
  endLine();
  return result;
}

std::vector<std::string> templateWarnings(const std::string& text, const Tags& tags)
{
  std::vector<std::string> warnings;
  const std::string where = "--text \"" + text + "\": ";
  bool unbalanced = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char after = i + 1 < text.size() ? text[i + 1] : '\0';
    if ((c == '{' && after == '{') || (c == '}' && after == '}') || (c == '\\' && after == '\\')) {
      ++i;
    } else if (c == '}') {
      unbalanced = true;
    } else if (c == '{') {
      const std::size_t close = text.find('}', i);
      const std::size_t nextOpen = text.find('{', i + 1);
      if (close == std::string::npos || (nextOpen != std::string::npos && nextOpen < close)) {
        unbalanced = true;
        continue;
      }
      const std::string key = text.substr(i + 1, close - i - 1);
      const bool copied =
          std::any_of(kCopiedTags.begin(), kCopiedTags.end(), [&](const char* name) { return lower(key) == name; });
      if (!copied && findTag(tags, key) == nullptr) {
        std::string known;
        for (const char* name : kCopiedTags) known += std::string(known.empty() ? "" : ", ") + "{" + name + "}";
        warnings.push_back(where + "no tag {" + key + "} (" + known + " and the input's own tags); it shows nothing");
      }
      i = close;
    }
  }
  if (unbalanced) {
    warnings.insert(warnings.begin(), where + "a brace without its partner is shown as it is (a placeholder is " +
                                          "{name}; {{ and }} show a brace)");
  }
  return warnings;
}

}  // namespace trevo
