#include "agent_talk.h"

#include <functional>
#include <random>

namespace demo {

namespace {

// Sentences an agent at work might write, drawn from in an order that the
// message decides.
constexpr std::string_view kSentences[] = {
    "Here is what I found so far.",
    "The workspace logs show no errors in the last hour.",
    "Two of the three checks passed; the third needs a second look.",
    "I would start with the smallest change and measure again.",
    "The figures agree with last week's within a few percent.",
    "Nothing here needs a decision from you yet.",
    "The main risk is the migration step, which I would stage behind a flag.",
    "The tests cover the new paths, and one slow case remains.",
    "I asked the reviewer workspace to look at the diff as well.",
    "The summary below keeps to the points that change what we do next.",
    "I can go deeper on any of these if you want.",
    "Most of the time goes into waiting on the upstream service.",
};

constexpr int kWordsPerParagraph = 45;

}  // namespace

std::string agentAnswer(std::string_view name, std::string_view message, int words) {
  if (words <= 0) return std::string(name) + ": received \"" + std::string(message) + "\"";
  std::minstd_rand draws(static_cast<std::minstd_rand::result_type>(std::hash<std::string_view>{}(message)));
  std::uniform_int_distribution<size_t> pick(0, std::size(kSentences) - 1);
  std::string text = "About \"" + std::string(message) + "\":";
  int written = 0, inParagraph = 0;
  while (written < words) {
    std::string_view sentence = kSentences[pick(draws)];
    if (inParagraph >= kWordsPerParagraph) {
      text += "\n\n";
      inParagraph = 0;
    } else {
      text += ' ';
    }
    // Word by word, so that the answer ends at its length, with a full stop.
    for (size_t at = 0; at < sentence.size() && written < words;) {
      size_t end = sentence.find(' ', at);
      if (end == std::string_view::npos) end = sentence.size();
      if (at > 0) text += ' ';
      text += sentence.substr(at, end - at);
      ++written;
      ++inParagraph;
      at = end + 1;
    }
    if (text.back() != '.') {
      if (text.back() == ',' || text.back() == ';') text.pop_back();
      text += '.';
    }
  }
  return text;
}

std::string agentFailure(std::string_view name) {
  return std::string(name) + " could not answer: its model did not respond in time";
}

}  // namespace demo
