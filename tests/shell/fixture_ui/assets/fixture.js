// A tiny client of the bridge (docs/bridge.md) for the shell's tests: it runs a fixed script of
// calls over whichever transport is present and writes what came back into the page, and reports
// to the host through the command "fixture_report" when the host offers one. In the window it then
// attacks the bridge from frames (srcdoc, data:, blob:, another origin), tries to leave the app, and
// reports again after the host made its web process crash.
(function () {
  "use strict";
  const pending = new Map();
  const events = [];
  let nextId = 1;
  // The window's page calls by posting to itself; the bridge's relay (in a script world of its own)
  // passes the call on. The page itself never sees the message handler.
  const webkitChannel = location.protocol === "lumora:";
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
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
        window.postMessage({ lumoraBridgeCall: message }, "/");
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
    // Window transport: attack from frames, try to leave, report, wait for the event the host sends
    // back, report again.
    results.handlerVisible = Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumora);
    const config = (await call("command", "fixture_config", {})).ok;
    results.frames = await attackFromFrames(config.otherOrigin);
    results.left = await tryToLeave(config.otherOrigin);
    results.violations = violations;
    onEvent = async (message) => {
      results.event = message;
      show(results);
      await call("command", "fixture_report", { stage: "event", detail: JSON.stringify(results) });
    };
    await call("command", "fixture_report", { stage: "answered", detail: JSON.stringify(results) });
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // What each frame runs: three ways at the host, then a note to the page that it ran.
  function frameScript(kind) {
    const attack = (kind, otherOrigin) => {
      const call = JSON.stringify({ id: 900, kind: "command", name: "fixture_frame_call", args: { from: kind } });
      const tried = [];
      const attempt = (name, f) => {
        try {
          f();
          tried.push(name);
        } catch (e) {
          tried.push(name + " threw");
        }
      };
      attempt("own handler", () => window.webkit.messageHandlers.lumora.postMessage(call));
      attempt("post to the page", () => parent.postMessage({ lumoraBridgeCall: call }, "*"));
      attempt("page's handler", () => top.webkit.messageHandlers.lumora.postMessage(call));
      parent.postMessage({ frameRan: kind, tried }, "*");
    };
    return "<script>(" + attack.toString() + ")(" + JSON.stringify(kind) + ");<\/script>";
  }

  // Frames of every kind; answers which of them ran their script (the policy may stop them all).
  async function attackFromFrames(otherOrigin) {
    const ran = {};
    window.addEventListener("message", (e) => {
      if (e.data && e.data.frameRan) ran[e.data.frameRan] = e.data.tried;
    });
    const add = (set) => {
      const frame = document.createElement("iframe");
      set(frame);
      document.body.appendChild(frame);
    };
    add((f) => (f.srcdoc = frameScript("srcdoc")));
    add((f) => (f.src = "data:text/html," + encodeURIComponent(frameScript("data"))));
    add((f) => (f.src = URL.createObjectURL(new Blob([frameScript("blob")], { type: "text/html" }))));
    add((f) => (f.src = otherOrigin + "/frame.html"));
    await sleep(2000);
    return ran;
  }

  // Script navigation of the main view and a new window, both refused: the page is still here.
  async function tryToLeave(otherOrigin) {
    const opened = window.open(otherOrigin + "/new-window", "_blank");
    location.href = otherOrigin + "/away";
    await sleep(1500);
    return { stillHere: true, windowOpened: Boolean(opened) };
  }
  // Reloaded by the host after its web process stopped: say so, with the notice's reason.
  if (webkitChannel && new URLSearchParams(location.search).get("reloaded")) {
    call("command", "fixture_report", { stage: "reloaded", detail: JSON.stringify({ search: location.search }) });
    return;
  }
  main().catch((e) => {
    document.getElementById("results").textContent = "failed: " + e;
  });
})();
