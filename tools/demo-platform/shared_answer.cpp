#include "shared_answer.h"

#include <zlib.h>

#include <algorithm>

namespace demo {

namespace {

// The whole of `in` as one gzip member, as the server library would compress it.
std::string gzip(const std::string& in) {
  z_stream z{};
  // 16 + window bits: a gzip wrapper.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);  // the bound leaves room for all of it
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

const std::string& SharedAnswer::gzipped() const {
  std::call_once(gzipOnce_, [this] { gzipped_ = gzip(json_); });
  return gzipped_;
}

std::shared_ptr<const SharedAnswer> EncodedList::at(
    uint64_t version, const std::function<void(tarn::text::JsonWriter&)>& encode) {
  if (answer_ && version_ == version) return answer_;
  tarn::StringSink sink;
  // The next version is about the size of the last: grown by doubling, the text
  // would take up to twice its size while it is written.
  if (answer_) sink.data.reserve(answer_->json().size() + answer_->json().size() / 16);
  tarn::text::JsonWriter w(sink);
  encode(w);
  (void)w.finish();  // a string sink does not fail
  answer_ = std::make_shared<const SharedAnswer>(std::move(sink.data));
  version_ = version;
  return answer_;
}

void send(const httplib::Request& req, httplib::Response& res, std::shared_ptr<const SharedAnswer> answer) {
  const bool gzipped = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
  const std::string& body = gzipped ? answer->gzipped() : answer->json();
  res.status = 200;
  if (gzipped) res.set_header("Content-Encoding", "gzip");
  // The provider holds the answer until the last byte is sent, however many
  // versions come after it meanwhile.
  res.set_content_provider(
      body.size(), "application/json",
      [answer = std::move(answer), &body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body.data() + offset, std::min(length, size_t{1} << 20));
      });
}

}  // namespace demo
