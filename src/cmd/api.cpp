#include "cmd/api.h"

#include "client/platform.h"
#include "cmd/api_body.h"
#include "cmd/complete_args.h"
#include "cmd/jq_output.h"
#include "text/json_layout.h"
#include "text/output.h"
#include "text/quote.h"
#include "text/terminal.h"
#include "util/ascii.h"

namespace tarn::cmd {
namespace {

struct ApiFlags {
  std::string method;
  std::string input;
  const cli::Option* inputOption = nullptr;
  struct Typed {
    bool typed;
    std::string word;
  };
  std::vector<Typed> fields;  // in command-line order
  std::string fieldWord;      // where the parser puts each field before it is kept
  bool include = false;
  bool silent = false;
};

// A method goes on the request line as typed, in capitals: only the bytes of
// an HTTP token may stand there. An empty one is not given.
Result<std::string> methodOf(std::string_view typed) {
  static constexpr std::string_view tokenMarks = "!#$%&'*+-.^_`|~";
  for (char c : typed) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              tokenMarks.find(c) != std::string_view::npos;
    if (!ok) return Error("invalid method " + text::quote(typed));
  }
  return asciiUpper(typed);
}

Result<std::optional<std::string>> bodyOf(const ApiFlags& flags) {
  bool input = flags.inputOption->changed;
  if (input && !flags.fields.empty()) return Error("--input and fields (-f, -F) cannot be sent together");
  if (!input && flags.fields.empty()) return std::optional<std::string>();
  Result<size_t> ceiling = requestCeiling();
  if (!ceiling) return std::move(ceiling).error();
  InputReader read = fileReader(*ceiling);
  if (input) {
    Result<std::string> bytes = read(flags.input);
    if (!bytes) return wrap("--input: ", std::move(bytes).error());
    return std::optional<std::string>(std::move(*bytes));
  }
  std::vector<ApiField> fields;
  for (const auto& [typed, word] : flags.fields) {
    Result<ApiField> f = splitField(typed ? "--field" : "--raw-field", word, typed);
    if (!f) return std::move(f).error();
    fields.push_back(std::move(*f));
  }
  Result<std::string> object = fieldsBody(fields, read);
  if (!object) return std::move(object).error();
  if (Status over = withinCeiling(*object, *ceiling); over.failed()) return std::move(*over);
  return std::optional<std::string>(std::move(*object));
}

// The answer's text on a terminal is escaped, and a JSON body laid out as the
// JSON of every command is there; through a pipe every byte is as it came.
Status writeBody(const RunContext& ctx, const std::string& body, bool filter) {
  if (filter && ctx.jq) return ctx.jq->run(body, ctx.out);
  if (!ctx.out.terminal()) return ctx.out.write(body);
  // Escaped before it is coloured, as JSON escapes: a JSON text stays the same
  // JSON (an override inside a string becomes "\u202e"), and its white space,
  // carriage returns included, is the layout's to redo.
  if (Result<std::string> laidOut = text::laidOutJSON(text::terminalJSON(body), text::jsonLook(ctx.out)))
    return ctx.out.write(*laidOut + "\n");
  std::string shown = text::terminalText(body, true);
  // A last line of its own, so that neither the prompt nor a failure's message
  // is shown as the end of the platform's text.
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  return ctx.out.write(shown);
}

Status runApi(RunContext& ctx, const cli::Args& args, const ApiFlags& flags) {
  Result<std::optional<std::string>> body = bodyOf(flags);
  if (!body) return wrap("api: ", std::move(body).error());
  Result<std::string> method = methodOf(flags.method.empty() ? (*body ? "POST" : "GET") : flags.method);
  if (!method) return wrap("api: ", std::move(method).error());
  // libcurl would wait for the body a HEAD answer never has.
  if (*method == "HEAD" && *body) return Error("api: a HEAD request sends no body");

  Result<client::RawAnswer> answer = ctx.platform().Send({*method, args[0], std::move(*body), flags.include});
  if (!answer) return wrap("api: ", std::move(answer).error());
  bool failed = answer->status >= 400;
  if (!flags.silent || failed) {
    if (flags.include) {
      std::string head = answer->head + "\n";
      if (Status w = ctx.out.write(ctx.out.terminal() ? text::terminalText(head, true) : head); w.failed())
        return w;
    }
    // A failure's body is the platform's account of it, shown as it came.
    if (Status w = writeBody(ctx, answer->body, !failed); w.failed()) return w;
  }
  if (answer->failure.failed()) return wrap("api: ", std::move(*answer->failure));
  return {};
}

}  // namespace

cli::Command& apiCmd(Nodes& nodes, RunContext& ctx) {
  cli::Command& api = nodes.command();
  ApiFlags& flags = nodes.value<ApiFlags>();
  api.use = "api <path>";
  api.shortText = "Send a request to any platform endpoint";
  api.longText =
      "Send one request to the platform and write its answer as it came: the\n"
      "base URL, proxies, TLS trust, time budget and --verbose apply as to every\n"
      "other command. <path> is relative to the base URL; an absolute URL must have\n"
      "the base URL's scheme, host and port.\n\n"
      "Fields make a JSON object body: -f sends its value as text, -F as true,\n"
      "false, null or a number when it is one, and @file or @- as the content of\n"
      "a file or standard input. --input sends a file or standard input as the\n"
      "body. The method is GET, or POST when there is a body.\n\n"
      "A status of 400 or above still writes the body, and exits 1.\n\n"
      "Examples:\n"
      "  tarn api /workspaces/ws-0001/delegations\n"
      "  tarn api /workspaces -f name=scout -f role=researcher -F tier=2\n"
      "  tarn api /agents --jq '.[] | select(.status == \"busy\") | .id'";
  api.args = cli::exactArgs(1);
  api.action = [&ctx, &flags](cli::Command&, const cli::Args& args) { return runApi(ctx, args, flags); };

  api.textOption("method", 'X', &flags.method, "", "HTTP method (default GET, or POST with a body)")
      .completeValue = httpMethods;
  for (bool typed : {false, true}) {
    const char* name = typed ? "field" : "raw-field";
    cli::Option& field = api.textOption(
        name, typed ? 'F' : 'f', &flags.fieldWord, "",
        typed ? "Add a typed field key=value: true, false, null, numbers, @file, @- (repeatable)"
              : "Add a text field key=value (repeatable)");
    // Kept as typed and split by the action: completion parses a stand-in value.
    field.check = [&flags, typed](std::string_view word) -> Status {
      flags.fields.push_back({typed, std::string(word)});
      return {};
    };
    field.completeValue = fieldFiles;
  }
  cli::Option& input = api.textOption("input", 0, &flags.input, "",
                                      "Send the content of a file (- for standard input) as the body");
  input.completeValue = fileNames;
  flags.inputOption = &input;
  api.boolOption("include", 'i', &flags.include, false, "Write the status line and headers before the body");
  api.boolOption("silent", 0, &flags.silent, false, "Write nothing on success");
  addJQOption(api, nodes, ctx);
  api.completeArgs = completeArgs(ctx, {ArgKind::apiPath});
  return api;
}

}  // namespace tarn::cmd
