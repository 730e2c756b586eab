/*
 * Reads the text and canvas values of a compact record, leaving each view on the raw bytes, since
 * compactRecord moves text only once the whole record has proved compact.
 */
#include "client/decode_compact.h"

namespace tarn::client::reading {

bool Reader::compactValue(const char*& p, std::string_view& out, Compact& c) {
  // A seventeenth text would not fit in `texts`, so such a record is refused here.
  if (p >= end_ || *p != '"' || c.count == Compact::most) return false;
  const char* stop = text::json::findPlainEnd<text::json::Tail::padded>(p + 1, end_);
  if (stop >= end_ || *stop != '"') return false;
  out = std::string_view(p + 1, static_cast<size_t>(stop - p - 1));
  c.texts[c.count++] = &out;
  if (c.checking && c.asEncoded) c.asEncoded = text::writesPlainAsItIs(out);
  p = stop + 1;
  return true;
}

bool Reader::compactValue(const char*& p, std::optional<Canvas>& out, Compact& c) {
  if (p >= end_ || *p != '{') return false;
  return compactObject(p, out.emplace(), c);
}

}  // namespace tarn::client::reading
