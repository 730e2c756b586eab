/*
 * Holds the manual's reference text and hands it out in two forms: the bare table of environment
 * variables, and complete sections built around that same table. Both forms draw on one constant
 * array, so an entry added there appears in each of them. The rest of the text is written in
 * place, apart from the list of configuration file extensions, which is asked of the config store
 * when the sections are built. Nothing is kept between calls, and the functions may be called in
 * any order.
 */
#include "cmd/manual.h"

#include "config/store.h"

namespace tarn::cmd {

namespace {

// The texts are prose that no code here checks against the behaviour they describe, so a changed
// default, range or precedence has to be changed here by hand. The colour entries, for example,
// follow colorOn: a mode of always returns before NO_COLOR is looked at, hence "unless TARN_COLOR
// or color asks for it". Adjacent literals are joined with nothing between them, so a piece that
// continues on the next line needs its own trailing space. Terms are text to show and not always
// names to look up: KEY and TARNELLE_* stand for families of variables.
constexpr cli::ManItem environment[] = {
    {"TARNELLE_API_URL",
     "The platform's base URL when --api-url is not given; it comes before api_url in the "
     "configuration file. An empty value counts as unset."},
    {"TARN_OUTPUT",
     "The output format when --output is not given; it comes before output in the "
     "configuration file. An empty value counts as unset."},
    {"TARN_VERBOSE",
     "true or false: verbose output when --verbose is not given; it comes before verbose in the "
     "configuration file. An empty value counts as unset."},
    {"TARN_PARALLEL",
     "1 to 64: how many delegation requests platform audit sends at once when --parallel is not "
     "given; it comes before parallel in the configuration file. Unset or empty: one at a time."},
    {"TARN_THREADS",
     "1 to 1024: 1 reads and writes every list on one thread, the calling one; more lets a large list "
     "be read and written on threads of its own. It comes before threads in the configuration file. "
     "Unset or empty: 1 when the process may use one processor only, else more."},
    {"TARN_COLOR",
     "auto, always or never: colour in tables, listings, JSON and warnings; it comes before color "
     "in the configuration file. auto colours a terminal unless NO_COLOR or TERM=dumb says "
     "otherwise. An empty value counts as unset."},
    {"NO_COLOR", "Any non-empty value: no colour, unless TARN_COLOR or color asks for it."},
    {"CLICOLOR_FORCE",
     "Any non-empty value but 0: colour even through a pipe, unless NO_COLOR, TARN_COLOR or "
     "color says otherwise."},
    {"TERM",
     "dumb: no colour, unless CLICOLOR_FORCE, TARN_COLOR or color asks for it. dumb or unset: no "
     "progress line."},
    {"TARN_PAGER, PAGER",
     "The pager for output to a terminal that is longer than the screen, run by /bin/sh; "
     "TARN_PAGER is read first, and when it is set but empty, or either is cat, nothing is paged."},
    {"LESS, LV",
     "The pager's own options; unset, tarn sets LESS=FRX and LV=-c for it, so that it quits when "
     "the text fits and passes colours through."},
    {"TARNELLE_TOKEN",
     "The bearer token sent to the platform (Authorization: Bearer); it comes before the selected "
     "context's token and the configuration file's token. Never sent over plain http to a host that is "
     "not a loopback address, nor to another host after a redirect. An empty value counts as unset."},
    {"TARN_CONTEXT",
     "The context of the configuration file to use when --context is not given; it comes before "
     "current_context in the file."},
    {"TARN_CLIENT_CERT, TARN_CLIENT_KEY",
     "PEM files of a client certificate and its unencrypted key, for platforms that require mutual TLS; "
     "they come before client_cert and client_key in the context and the file. Without a key file the "
     "certificate file must hold the key too."},
    {"TARN_TIMEOUT",
     "The time one request may take, connecting and reading the whole answer included, as a "
     "duration such as 45s, 2m or 1m30s; it comes before timeout in the configuration file. "
     "Unset or empty: 30s. Completion keeps its own budget of one second."},
    {"HOME",
     "Locates the user configuration folder, $HOME/.config, and the state folder, $HOME/.local/state."},
    {"PATH",
     "The folders searched for plugins: an executable tarn-NAME in one of its absolute folders runs "
     "as the command NAME when tarn has none of that name, with the run's base URL, context and "
     "output form in TARNELLE_API_URL, TARN_CONTEXT and TARN_OUTPUT, and the token in TARNELLE_TOKEN "
     "only when plugins.pass_token is true and tarn would send it to that base URL."},
    {"XDG_CONFIG_HOME",
     "When it is an absolute path, the user configuration folder instead of $HOME/.config: "
     "searched first, and where config set writes tarn.yaml."},
    {"XDG_STATE_HOME",
     "When it is an absolute path, the user state folder instead of $HOME/.local/state: where agent chat "
     "keeps its history."},
    {"TARN_MAX_RESPONSE_BODY",
     "The largest response body tarn keeps, after undoing gzip: a byte count, optionally with a "
     "binary unit (1500000, 512M, 4GiB). Unset or empty: 1 GiB."},
    {"TARN_MAX_REQUEST_BODY",
     "The largest request body tarn api reads from --input or the files of -F fields, all of them "
     "together: a byte count, optionally with a binary unit (1500000, 512M, 4GiB). Unset or empty: 1 GiB."},
    {"SSL_CERT_FILE",
     "A PEM bundle of the certificate authorities that https platforms are verified against, "
     "instead of the system's bundle. Unset or empty: the system's. A context's ca_file comes "
     "before it."},
    {"SSL_CERT_DIR",
     "Folders (a:b:c) of certificate authorities prepared with openssl rehash, instead of the "
     "system's folder (/etc/ssl/certs). Unset or empty: the system's."},
    {"HTTP_PROXY, http_proxy", "The proxy for http URLs; the upper-case name is read first."},
    {"HTTPS_PROXY, https_proxy", "The proxy for https URLs; the upper-case name is read first."},
    {"NO_PROXY, no_proxy",
     "Hosts reached without a proxy: a comma-separated list of names, domains (.example.org), "
     "addresses and networks, or * for every host. Loopback hosts never use a proxy."},
    {"KEY",
     "A variable named like a configuration key in upper case (SERVER.PORT for server.port) "
     "takes the place of that key's value in the file, for config get and config list."},
    {"TARNELLE_*, TARN_*", "Listed by config view when no configuration file is in use."},
};

// Joins the extensions in the order config::knownExtensions gives them. The FILES text says they
// are tried "in this order", so that order has to stay the one used in the search. With no
// extensions the result is empty.
std::string extensionList() {
  std::string list;
  // The separator is chosen before the append, while the list is still empty for the first name: a
  // and b give "a", then "a, b". The parentheses matter, because + binds tighter than the
  // conditional. Without them the first round would append just "", the list would still be empty
  // in the next round, and no extension would ever be added.
  for (const std::string& ext : config::knownExtensions()) list += (list.empty() ? "" : ", ") + ext;
  return list;
}

}  // namespace

// The span refers to the constant array above, which lives as long as the program, so callers may
// keep it and nothing is copied.
std::span<const cli::ManItem> environmentVariables() { return environment; }

// Builds the sections afresh on each call and returns them by value, so the caller may change its
// own vector without affecting a later call. The order of the initializers is the order of the
// sections in the result.
std::vector<cli::ManSection> manSections() {
  // ENVIRONMENT takes its items from the whole range of the shared array, so its length follows
  // the table by itself. ENVIRONMENT and EXIT STATUS pass an empty text and consist of items
  // alone, while FILES has a text as well as items. That text is a temporary std::string made by
  // joining literals around extensionList(), so the section has to keep the characters itself; a
  // mere view of them would dangle once this statement ends. EXIT STATUS alone sets the last
  // member to true, and the other two leave it at its default.
  return {
      {"ENVIRONMENT", "", {std::begin(environment), std::end(environment)}},
      {"FILES",
       "Without --config, the configuration file is the first tarn.EXT found in "
       "$XDG_CONFIG_HOME (when it is an absolute path), then in $HOME/.config, then in the "
       "working folder, trying the extensions " +
           extensionList() +
           " in this order in each folder. Its keys api_url, output, verbose, parallel, timeout, token, "
           "ca_file, client_cert and client_key are used when neither the option nor the variable gives one. "
           "It may hold contexts, a mapping of names to api_url, output, token, ca_file, client_cert "
           "and client_key; --context, TARN_CONTEXT or current_context selects one, whose keys come "
           "before the file's own. A relative file name in the file is taken from the file's folder. "
           "Its aliases mapping (see tarn alias) is read from the user's tarn.yaml alone. "
           "A file that holds a token should be readable by its owner only (tarn warns otherwise, and "
           "writes such a file with mode 0600).",
       {{"$XDG_CONFIG_HOME/tarn.EXT, $HOME/.config/tarn.EXT", "The user's configuration file."},
        {"./tarn.EXT", "A configuration file in the working folder."},
        {"$XDG_CONFIG_HOME/tarn.yaml, $HOME/.config/tarn.yaml", "The file config set rewrites (or creates)."},
        {"./tarn.yaml", "The file config init creates from a commented template."},
        {"$XDG_STATE_HOME/tarn/chat_history, $HOME/.local/state/tarn/chat_history",
         "The messages last typed in agent chat on a terminal (at most 500, readable by the user alone)."}}},
      {"EXIT STATUS",
       "",
       {{"0",
         "Success, help, the version line and completion scripts included; a --watch ended by "
         "Ctrl-C or SIGTERM."},
        {"1",
         "Any other failure: a command word that names no command, a wrong number of arguments, "
         "a missing required option, or the failure of the command itself. Its text goes to "
         "standard error."},
        {"2",
         "An option that cannot be parsed, or options that mean nothing together (--timeout "
         "without --wait, --status with --gone)."},
        {"130", "Ended by Ctrl-C while waiting for workspaces."}},
       true},
  };
}

}  // namespace tarn::cmd
