/*
 * Makes a per-window random token and the page script that installs a frozen global bridge object.
 * bridgeScript places the token as a JSON string literal ahead of a fixed body inside an
 * immediately invoked function, so the token lives in a closure variable, not on the global. The
 * script prefixes every outgoing message with the token and sends it through window.webkit's
 * message handler or window.chrome.webview, whichever the page has. It hands incoming messages to
 * listeners by name and drops those whose targetOrigin does not equal the page's origin.
 */
#include "tessaline/bridge_script.h"

#include <openssl/rand.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orvanel::tessaline {

std::string makeBridgeToken() {
    std::array<unsigned char, 16> bytes{};
    // Any result but 1 throws, so no token is made from unfilled bytes.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the secure random source failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    // Each byte gives two digits, high nibble first: 0xA7 becomes "a7", so 16 bytes give 32
    // characters.
    for (unsigned char b : bytes) {
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0x0f]);
    }
    return token;
}

namespace {

// The page can change globals after the script ran, so everything the bridge relies on is
// taken once, up front.
constexpr char kScriptBody[] = R"JS(
  if (Object.prototype.hasOwnProperty.call(window, "tessaline")) return;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  var setTimeoutRef = window.setTimeout.bind(window);
  var currentOrigin = window.location.protocol === "file:" ? "file://" : window.location.origin;
  var post = null;
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessaline) {
    var handler = window.webkit.messageHandlers.tessaline;
    post = function (text) { handler.postMessage(text); };
  } else if (window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === "function") {
    var host = window.chrome.webview;
    post = function (text) { host.postMessage(text); };
  }
  var listeners = new Map();
  function send(text) {
    if (!post) throw new Error("tessaline bridge is unavailable");
    post(token + text);
  }
  function dispatch(message) {
    var value = message;
    if (typeof value === "string") {
      try { value = parse(value); } catch (e) { return; }
    }
    if (value === null || typeof value !== "object" || typeof value.name !== "string") return;
    if (hasOwn(value, "targetOrigin")) {
      if (currentOrigin === "null" || currentOrigin !== value.targetOrigin) return;
    }
    var set = listeners.get(value.name);
    if (!set) return;
    Array.from(set).forEach(function (listener) {
      try { listener(value.data); } catch (e) { setTimeoutRef(function () { throw e; }, 0); }
    });
  }
  if (window.chrome && window.chrome.webview && typeof window.chrome.webview.addEventListener === "function") {
    window.chrome.webview.addEventListener("message", function (event) { dispatch(event.data); });
  }
  var api = freeze({
    postMessage: function (name, data) {
      send(stringify({ name: String(name), data: data === undefined ? null : data, url: window.location.href }));
    },
    addEventListener: function (name, listener) {
      var key = String(name);
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key).add(listener);
    },
    removeEventListener: function (name, listener) {
      var set = listeners.get(String(name));
      if (set) set.delete(listener);
    },
    _dispatch: dispatch
  });
  defineProperty(window, "tessaline", { value: api, writable: false, configurable: false, enumerable: false });
)JS";

}  // namespace

std::string bridgeScript(std::string_view token) {
    // The JSON dump yields a quoted literal with quotes and backslashes escaped, so any token text
    // stays a string in the script.
    std::string literal = nlohmann::json(std::string(token)).dump();
    // The body's early return relies on this wrapping function; a second run in the same page
    // finds the property already defined and changes nothing.
    return std::string("(function () {\n  var token = ") + literal + ";" + kScriptBody + "})();\n";
}

}  // namespace orvanel::tessaline
