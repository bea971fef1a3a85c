#include "shell/bridge_script.h"

#include "shell/shell_schemes.h"

namespace heathmoor {

std::string bridge_script() {
  // fetch is taken before the page's scripts run, so that nothing the page
  // does to the global can redirect its calls.
  return R"js((() => {
  "use strict";
  const fetchCall = window.fetch.bind(window);
  const channel = ")js" +
         std::string(kCommandOrigin) + R"js(/";
  const asText = (failure) => (failure && failure.message !== undefined ? String(failure.message) : String(failure));
  const invoke = (command, args = {}) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    return fetchCall(channel + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
      body: raw ? args : JSON.stringify(args),
    }).then(
      (response) =>
        response.text().then((text) => {
          if (!response.ok) throw text;
          return JSON.parse(text);
        }),
      (failure) => {
        throw asText(failure);
      },
    );
  };
  Object.defineProperty(window, "__HEATHMOOR_BRIDGE__", {
    value: Object.freeze({ platform: "linux", invoke }),
  });
  Object.defineProperty(window, "__HEATHMOOR_SHELL__", { value: true });
})();
)js";
}

}  // namespace heathmoor
