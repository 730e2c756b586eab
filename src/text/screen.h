#pragma once
// One of the run's output streams as a person sees it. Whether it takes colour
// is settled once the settings are known. With a pager, what is written to a
// terminal is held back until `finish`, which shows it directly when it fits
// the screen and through the pager when it is longer.

#include <optional>
#include <string>
#include <string_view>

#include "util/sink.h"

namespace tarn::text {

class Screen : public Sink {
 public:
  explicit Screen(Sink& to) : to_(to) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Status write(std::string_view bytes) override;
  bool terminal() const override { return to_.terminal(); }
  bool color() const override { return color_; }
  int fd() const override { return to_.fd(); }

  void setColor(bool on) { color_ = on; }
  // Holds what is written from now on for `command`, a shell command line,
  // when the stream is a terminal. A pager that did not start or read none
  // of the text is named in a warning on `warnings`, and the held text is
  // shown directly; one that read it and then failed is only warned about.
  void page(std::string command, Sink& warnings);
  // Shows what was held, and returns the failure to write it, if any. Quitting
  // the pager before the end is no failure.
  Status finish();

 private:
  Sink& to_;
  bool color_ = false;
  std::optional<std::string> pager_;
  Sink* warnings_ = nullptr;
  std::string held_;
};

// Whether `text` shown from the start of a line leaves room for the prompt on
// a screen of `rows` by `columns` cells (long lines wrap). An unknown size (0)
// fits nothing, so that a pager decides.
bool fitsScreen(std::string_view text, size_t rows, size_t columns);

}  // namespace tarn::text
