/*
 * Checks compiled jq programs against literal expectations: the text a run writes to its sink, the
 * failure it returns, and the messages of programs that do not compile. Most tests are tables run
 * through compile and then run, on JSON text or on input built call by call. The rest cover reuse
 * of one filter for several documents, the query that tells whether a program handles array
 * elements separately, and a sink that fails.
 */
#include "text/jq_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace tarn::text {
namespace {

// A document as the program writes its JSON: HTML-sensitive characters escaped.
const std::string kDocument =
    R"([{"id":"ws-1","name":"\u003calpha\u003e \u0026 co","status":"running","tier":2,"canvas":{"x":1.5,"y":-0}},)"
    R"({"id":"ws-2","name":"tab\there","status":"stopped","tier":9007199254740993}])";

// `out` is compared even when `error` is set, so a case can demand the results written before the
// failure. An empty `error` means that the run must succeed.
struct Case {
  const char* expression;
  std::string out;
  std::string error = {};  // the run's failure, after `out`
};

TEST(JqFilter, WritesEachResultOnItsOwnLine) {
  // The second document's tier, 9007199254740993, is 2^53 + 1 and has no double of its own, so the
  // case that builds a new object expects 9007199254740992. The string with a NUL is given its
  // length, 4, because a plain literal would end at the NUL.
  const Case cases[] = {
      // Strings raw, as jq -r writes them.
      {".[].id", "ws-1\nws-2\n"},
      {".[0].name", "<alpha> & co\n"},
      {".[1].name", "tab\there\n"},
      // Anything else compact, with the program's own escaping and key order.
      {".[0]",
       R"({"id":"ws-1","name":"\u003calpha\u003e \u0026 co","status":"running","tier":2,"canvas":{"x":1.5,"y":-0}})"
       "\n"},
      {"[.[].name]", R"(["\u003calpha\u003e \u0026 co","tab\there"])"
                     "\n"},
      {".[] | select(.status == \"stopped\") | {id, tier}", R"({"id":"ws-2","tier":9007199254740992})"
                                                            "\n"},
      {"length", "2\n"},
      {".[0].canvas | length", "2\n"},
      // Numbers are doubles: integral ones without a fraction, as far as 1e21.
      {"3.0, 0.1 + 0.2, 1e20, 1e21, -1e-7", "3\n0.30000000000000004\n100000000000000000000\n1e+21\n-1e-7\n"},
      {"infinite, -infinite, nan", "1.7976931348623157e+308\n-1.7976931348623157e+308\nnull\n"},
      {"null, true, [], {}", "null\ntrue\n[]\n{}\n"},
      {"empty", ""},
      {"\"a\\u0000b\"", std::string("a\0b\n", 4)},
      // A runtime error ends the run after the results before it.
      {".[0].id, .[0].tier.x, .[1].id", "ws-1\n", "jq: error: Cannot index number with string \"x\""},
      {"error({code: 7})", "", "jq: error (not a string): {\"code\":7}"},
      {"1, halt, 2", "1\n"},
      {"\"bye\\n\" | halt_error", "", "jq: error: bye"},
  };
  for (const Case& c : cases) {
    Result<JqFilter> filter = JqFilter::compile(c.expression);
    ASSERT_TRUE(filter) << c.expression << ": " << filter.error().message();
    StringSink out;
    Status failed = filter->run(kDocument, out);
    EXPECT_EQ(out.data, c.out) << c.expression;
    EXPECT_EQ(failed.failed() ? failed->message() : "", c.error) << c.expression;
  }
}

// What counts is whether the program does all its work per element. In `.[] | .a, .b` the pipe
// binds looser than the comma, so both fields are taken from each element. In `.[].id, 5` the 5
// comes once, after the last id; run per element it would come after each one. `map(.id)` and
// `[.[]]` gather the elements into a single array, and `.[] |= 1` yields the whole updated
// document.
TEST(JqFilter, TakesElementsApartOnlyWhenItBeginsSo) {
  const std::pair<const char*, bool> cases[] = {
      {".[]", true},          {" .[]\n", true},       {".[].id", true},          {".[].a.b_2 | length", true},
      {".[]|.x", true},       {".[] | .a, .b", true}, {".[] |= 1", false},       {".[]?", false},
      {".[].id, 5", false},   {".[] // 1", false},    {".[] as $x | $x", false}, {".[] # note", false},
      {".[] | error", false}, {".[0]", false},        {"map(.id)", false},       {".", false},
      {"[.[]]", false},
  };
  for (const auto& [program, apart] : cases) {
    SCOPED_TRACE(program);
    Result<JqFilter> f = JqFilter::compile(program);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->takesElementsApart(), apart);
  }
}

// The callback makes writer-like calls instead of supplying JSON text. The repeated key "s" keeps
// its first place in the output but takes the later value, so "s" still precedes "n".
TEST(JqFilter, InputBuiltWithoutText) {
  Result<JqFilter> f = JqFilter::compile(".");
  ASSERT_TRUE(f);
  StringSink out;
  Status failed = f->run(
      [](JqInput& in) {
        in.beginObject();
        in.key("s");
        in.string("<x>");
        in.key("n");
        in.beginArray();
        in.integer(-3);
        in.number(0.25);
        in.boolean(true);
        in.null();
        in.beginObject();
        in.endObject();
        in.endArray();
        in.key("s");
        in.string("later wins");
        in.endObject();
      },
      out);
  ASSERT_FALSE(failed.failed()) << failed->message();
  EXPECT_EQ(out.data, R"({"s":"later wins","n":[-3,0.25,true,null,{}]})"
                      "\n");

  // A number JSON has no text for fails as the writer fails it, before any output.
  StringSink none;
  // NaN as input is a failure, unlike a NaN that the program itself computes, which the table in
  // the first test expects to print as null.
  failed = f->run([](JqInput& in) { in.number(std::nan("")); }, none);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "json: unsupported value: NaN");
  EXPECT_EQ(none.data, "");
}

// The messages are compared whole, including the line break and the program text quoted after it,
// so a change in jq's wording fails here.
TEST(JqFilter, CompileErrorsAreJqsOwnText) {
  const std::pair<const char*, const char*> cases[] = {
      {".[", "syntax error, unexpected $end (Unix shell quoting issues?) at <top-level>, line 1:\n.["},
      {"nosuch(1)", "nosuch/1 is not defined at <top-level>, line 1:\nnosuch(1)"},
      {"\"abc",
       "syntax error, unexpected $end, expecting QQSTRING_TEXT or QQSTRING_INTERP_START or QQSTRING_END "
       "(Unix shell quoting issues?) at <top-level>, line 1:\n\"abc"},
  };
  for (const auto& [expression, message] : cases) {
    Result<JqFilter> filter = JqFilter::compile(expression);
    ASSERT_FALSE(filter) << expression;
    EXPECT_EQ(filter.error().message(), message);
  }
}

TEST(JqFilter, RunsAgainOnAnotherDocument) {
  Result<JqFilter> filter = JqFilter::compile(".a");
  ASSERT_TRUE(filter);
  // Both runs append to this one sink, so the expected text also shows that nothing of the first
  // document comes back in the second run.
  StringSink out;
  EXPECT_FALSE(filter->run(R"({"a":"one"})", out).failed());
  EXPECT_FALSE(filter->run(R"({"a":2})", out).failed());
  EXPECT_EQ(out.data, "one\n2\n");
}

// Results reach the sink in large pieces, and a failing sink ends the run.
class FailingSink : public Sink {
 public:
  // The piece's size goes into the message, so a test can only rely on the part before it.
  Status write(std::string_view bytes) override {
    ++writes;
    return Error("write /dev/stdout: broken pipe (" + std::to_string(bytes.size()) + " bytes)");
  }
  int writes = 0;
};

// The full output would be 588,890 bytes, from "0\n" to "99999\n". The single write counted shows
// that the run does not try the sink again after its failure.
TEST(JqFilter, AWriteFailureIsTheRunsFailure) {
  Result<JqFilter> filter = JqFilter::compile("range(100000)");
  ASSERT_TRUE(filter);
  FailingSink sink;
  Status failed = filter->run("null", sink);
  ASSERT_TRUE(failed.failed());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(failed->message().rfind("write /dev/stdout: broken pipe", 0), 0u) << failed->message();
  EXPECT_EQ(sink.writes, 1);
}

}  // namespace
}  // namespace tarn::text
