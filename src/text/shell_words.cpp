/*
 * Splits a line in one pass, joining adjoining plain, escaped and quoted pieces into one word
 * until an unquoted blank ends it: a'b c'"d" gives the single word ab cd.
 */
#include "text/shell_words.h"

namespace tarn::text {

Result<std::vector<std::string>> shellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // quotes make a word even when nothing is between them
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so this is what makes the next word start
      // empty.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == line.size()) return Error("a backslash ends it");
      if (line[i] != '\n') {
        word += line[i];
      } else if (word.empty()) {
        inWord = false;
      }
    } else if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return Error("unterminated single quote");
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return Error("unterminated double quote");
        if (line[i] == '"') break;
        // Before any other byte the backslash stays: "\q" keeps both. As the line's last byte it
        // is kept too, and the next turn reports the missing quote.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("$`\"\\\n").find(line[i + 1]) != std::string_view::npos) {
          if (line[++i] != '\n') word += line[i];
        } else {
          word += line[i];
        }
      }
    } else {
      word += c;
    }
  }
  // A word that runs to the line's end met no blank to push it.
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace tarn::text
