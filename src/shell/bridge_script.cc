#include "shell/bridge_script.h"

#include "shell/shell_schemes.h"

namespace heathmoor {
namespace {

// WebKit writes local storage in another process, which never tells the page
// that a write did not reach the disk. So while the storage is kept on disk,
// each write first asks the shell, which answers at once, whether that disk
// has room; without room the write is refused here, as a full storage
// refuses one, and the values on disk stay as they were. A shell that cannot
// be asked leaves the write to WebKit.
std::string storage_room_check() {
  return R"js(const roomToStore = () => {
    try {
      const ask = new XMLHttpRequest();
      ask.open("POST", channel + ")js" +
         std::string(kStorageRoomPath) + R"js(", false);
      ask.send();
      return ask.responseText !== "false";
    } catch {
      return true;
    }
  };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (!roomToStore()) throw new DOMException("The disk has no room for local storage", "QuotaExceededError");
    return setItem.call(this, key, value);
  };)js";
}

}  // namespace

std::string bridge_script(bool storage_kept) {
  // fetch is taken before the page's scripts run, so that nothing the page
  // does to the global can redirect its calls.
  return R"js((() => {
  "use strict";
  const fetchCall = window.fetch.bind(window);
  const channel = ")js" +
         std::string(kCommandOrigin) + R"js(/";
  const partsType = ")js" +
         std::string(kPartsContentType) + R"js(";
  const asText = (failure) => (failure && failure.message !== undefined ? String(failure.message) : String(failure));
  // The answer's text and its content type; an error answer's text is thrown.
  const post = (address, request) =>
    fetchCall(channel + address, { method: "POST", ...request }).then(
      (response) =>
        response.text().then((text) => {
          if (!response.ok) throw text;
          return [text, response.headers.get("Content-Type")];
        }),
      (failure) => {
        throw asText(failure);
      },
    );
  // One part after the other, so that other calls' answers can come in
  // between two parts rather than wait for the whole.
  const partsOf = async ({ answer, parts }) => {
    const texts = [];
    for (let part = 0; part < parts; ++part) texts.push((await post(`part/${answer}/${part}`, {}))[0]);
    return texts.join("");
  };
  const invoke = (command, args = {}) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    return post(encodeURIComponent(command), {
      headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
      body: raw ? args : JSON.stringify(args),
    }).then(async ([text, type]) => JSON.parse(type === partsType ? await partsOf(JSON.parse(text)) : text));
  };
  )js" + (storage_kept ? storage_room_check() : std::string()) + R"js(
  Object.defineProperty(window, "__HEATHMOOR_BRIDGE__", {
    value: Object.freeze({ platform: "linux", storageKept: )js" +
         std::string(storage_kept ? "true" : "false") + R"js(, invoke }),
  });
  Object.defineProperty(window, "__HEATHMOOR_SHELL__", { value: true });
})();
)js";
}

}  // namespace heathmoor
