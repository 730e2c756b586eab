// The proxy rules: the input is five lines — the URL of the request, HTTP_PROXY,
// HTTPS_PROXY, NO_PROXY and this machine's name. The answer is no proxy, or the
// one for the URL's scheme (with http:// when it had no scheme); never a proxy for
// localhost, a loopback address or this machine, and none when NO_PROXY is "*".

#include "client/proxy.h"
#include "client/http_url.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  std::vector<std::string> f = fuzz::fields(fuzz::bytes(data, size), '\n');
  f.resize(5);
  client::RequestURL url = client::prepareURL(f[0]);
  if (url.buildFailure.failed() || !url.sendReason.empty()) return 0;
  client::ProxyEnv env{f[1], f[2], f[3]};
  std::string chosen = client::chooseProxy(env, url.scheme, url.host, url.port, f[4]);
  if (chosen.empty()) return 0;
  const std::string& configured = url.scheme == "https" ? env.httpsProxy : env.httpProxy;
  fuzz::check(chosen == configured || chosen == "http://" + configured, "the scheme's proxy", chosen);
  fuzz::check(url.host != "localhost" && url.host != "127.0.0.1" && url.host != "::1",
              "no proxy for loopback", url.host);
  fuzz::check(env.noProxy != "*", "NO_PROXY=* bypasses every proxy");
  client::ProxyEnv everything{env.httpProxy, env.httpsProxy, "*"};
  fuzz::check(client::chooseProxy(everything, url.scheme, url.host, url.port, f[4]).empty(),
              "NO_PROXY=* bypasses every proxy");
  return 0;
}
