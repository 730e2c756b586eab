/*
 * Makes an agent's answer from a fixed set of sentences, or a plain receipt when no length is
 * asked for. The message seeds the shuffle of the sentences, which are then added whole until the
 * word count is reached.
 */
#include "agent_talk.h"

#include <algorithm>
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
  // Whole sentences in an order of the message's own, none again before all came.
  std::vector<std::string_view> order(std::begin(kSentences), std::end(kSentences));
  // The name has no part in the seed, so two agents give the same sentences for one message.
  // std::hash promises equal results only within one run of the program.
  std::minstd_rand draws(static_cast<std::minstd_rand::result_type>(std::hash<std::string_view>{}(message)));
  std::shuffle(order.begin(), order.end(), draws);
  std::string text = "About \"" + std::string(message) + "\":";
  int written = 0, inParagraph = 0;
  for (size_t next = 0; written < words; ++next) {
    // After the twelfth sentence the same order starts again.
    const std::string_view sentence = order[next % order.size()];
    // Checked before the sentence is added: a paragraph at 44 words still takes another whole
    // sentence, and the break comes after it.
    text += inParagraph >= kWordsPerParagraph ? "\n\n" : " ";
    if (inParagraph >= kWordsPerParagraph) inParagraph = 0;
    text += sentence;
    const int count = static_cast<int>(std::count(sentence.begin(), sentence.end(), ' ')) + 1;
    written += count;
    inParagraph += count;
  }
  return text;
}

std::string agentFailure(std::string_view name) {
  return std::string(name) + " could not answer: its model did not respond in time";
}

}  // namespace demo
