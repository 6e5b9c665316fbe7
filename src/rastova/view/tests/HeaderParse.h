#pragma once
// Reading the library's headers in the tests that compare a registry (the handlers, the changing
// calls) with what the headers declare.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "ZephorTestPaths.h"

namespace rv::viewtest {

// A source file under src/, whole ("" when it cannot be read).
inline std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(ZEPHOR_SOURCE_DIR) + "/src/" + rel);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The body of `class Name ... { ... };` in the text, or "".
inline std::string ClassBody(const std::string& text, const std::string& cls) {
  const std::regex head("class\\s+" + cls + "\\b[^;{]*\\{");
  std::smatch m;
  if (!std::regex_search(text, m, head)) return "";
  size_t i = m.position(0) + m.length(0);
  const size_t begin = i;
  for (int depth = 1; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) break;
  }
  return text.substr(begin, i - begin);
}

}  // namespace rv::viewtest
