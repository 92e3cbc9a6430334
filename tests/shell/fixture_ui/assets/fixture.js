// A tiny client of the bridge (docs/bridge.md) for the shell's tests: it runs a fixed script of
// calls over whichever transport is present and writes what came back into the page, and reports
// to the host through the command "fixture_report" when the host offers one.
(function () {
  "use strict";
  const pending = new Map();
  const events = [];
  let nextId = 1;
  const webkitChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumora;
  const params = new URLSearchParams(location.search);
  const token = params.get("token") || sessionStorage.getItem("lumora.bridgeToken");
  if (params.get("token")) {
    sessionStorage.setItem("lumora.bridgeToken", params.get("token"));
    history.replaceState(null, "", location.pathname);
  }

  function receive(text) {
    const message = JSON.parse(text);
    if (message.event) {
      events.push(message);
      if (onEvent) onEvent(message);
      return;
    }
    const entry = pending.get(message.id);
    if (!entry) return;
    pending.delete(message.id);
    entry(message);
  }
  window.__lumoraBridge = { receive };
  let onEvent = null;

  function call(kind, name, args) {
    const id = nextId++;
    const message = JSON.stringify({ id, kind, name, args: args || {} });
    if (webkitChannel) {
      return new Promise((resolve) => {
        pending.set(id, resolve);
        webkitChannel.postMessage(message);
      });
    }
    return fetch("/__bridge/call", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Lumora-Token": token || "" },
      body: message,
    }).then((r) => r.json());
  }

  function show(results) {
    document.getElementById("results").textContent = JSON.stringify(results, null, 1);
  }

  async function main() {
    document.getElementById("transport").textContent = "transport: " + (webkitChannel ? "window" : "browser");
    const results = {};
    results.appInfo = await call("service", "app.info");
    results.readMissing = await call("command", "read_file_base64", { path: "/nonexistent/lumora-fixture" });
    results.readHostname = await call("command", "read_file_base64", { path: "/proc/self/cmdline" });
    results.unknownCommand = await call("command", "no_such_command", {});
    results.unknownService = await call("service", "no.such", {});
    results.badArgs = await call("command", "read_file_base64", { path: 5 });
    results.denied = await call("command", "write_text_file", { path: "/nonexistent/lumora-fixture.csv", contents: "" });
    results.themeDark = await call("command", "set_window_theme", { dark: true });
    results.themeDarkAgain = await call("command", "set_window_theme", { dark: true });
    results.linkRefused = await call("service", "link.open", { url: "file:///etc/passwd" });
    results.dialog = webkitChannel ? null : await call("service", "dialog.open", {});
    show(results);

    if (!webkitChannel) {
      document.title = "fixture done";
      return;
    }
    // Window transport: report, wait for the event the host sends back, report again.
    onEvent = async (message) => {
      results.event = message;
      show(results);
      await call("command", "fixture_report", { stage: "event", detail: JSON.stringify(results) });
    };
    await call("command", "fixture_report", { stage: "answered", detail: JSON.stringify(results) });
  }
  main().catch((e) => {
    document.getElementById("results").textContent = "failed: " + e;
  });
})();
