#include "shell/bridge.h"

#include <fmt/format.h>

namespace vornik::shell {

std::string_view bridge_user_script() {
    // Replies come back as envelope strings and are parsed, never evaluated. A listener that
    // throws does not keep the others from their event.
    static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (window.vornik) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vornik;
  const ready = handlers && handlers.vornikReady;
  const listeners = new Map();
  const noAnswer = "The program gave no answer.";
  const text = (e) => (e && e.message !== undefined ? String(e.message) : String(e));

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      let message;
      try {
        message = JSON.stringify({ cmd: String(name), args: args === undefined ? null : args });
      } catch (e) {
        reject(text(e));
        return;
      }
      if (!channel) {
        reject("The program is not reachable from this page.");
        return;
      }
      channel.postMessage(message).then((envelope) => {
        let answer;
        try {
          answer = JSON.parse(envelope);
        } catch (e) {
          reject(noAnswer);
          return;
        }
        if (answer !== null && typeof answer === "object" && Object.prototype.hasOwnProperty.call(answer, "ok")) {
          resolve(answer.ok);
        } else {
          reject(answer !== null && typeof answer === "object" && typeof answer.err === "string" ? answer.err : noAnswer);
        }
      }, (e) => reject(text(e)));
    });
  }

  function listen(name, handler) {
    if (typeof handler !== "function") throw new TypeError("listen needs a function");
    const key = String(name);
    let set = listeners.get(key);
    if (!set) {
      set = new Set();
      listeners.set(key, set);
    }
    const entry = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  function deliver(name, payloadText) {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const entry of Array.from(set)) {
      try {
        entry(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, "vornik", { value: Object.freeze({ invoke, listen }), enumerable: true });
  Object.defineProperty(window, "__vornikDeliver", { value: deliver });
  const sayReady = () => {
    if (ready) ready.postMessage("ready");
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", sayReady, { once: true });
  } else {
    sayReady();
  }
})();
)JS";
    return kScript;
}

std::expected<ParsedCall, std::string> parse_call_message(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(fmt::format("invalid call: {}", value.error().display()));
    const json::Value* name = value->find("cmd");
    if (!name || !name->is_string()) return std::unexpected(std::string("invalid call: the command name is missing"));
    ParsedCall call{name->as_string(), json::Object{}};
    if (const json::Value* args = value->find("args"); args && !args->is_null()) {
        if (!args->is_object())
            return std::unexpected(
                fmt::format("invalid args for command `{}`: the arguments must be an object", call.name));
        call.args = *args;
    }
    return call;
}

std::string reply_envelope(const app::CallResult& result) {
    std::string out;
    if (result) {
        out = "{\"ok\":";
        json::write_compact(out, *result);
    } else {
        out = "{\"err\":";
        json::append_quoted(out, result.error());
    }
    out += '}';
    return out;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("command {} not found", name); }

std::string event_statement(std::string_view event, const json::Value& payload) {
    // Both arguments are JSON string literals, which are JavaScript string literals too.
    std::string out = "window.__vornikDeliver&&window.__vornikDeliver(";
    json::append_quoted(out, event);
    out += ',';
    json::append_quoted(out, json::to_compact(payload));
    out += ");";
    return out;
}

}  // namespace vornik::shell
