// Gravity Board's page: checks what this browser can do, loads the game with a progress bar,
// keeps the browser's own touch behaviour (selection, menus, zoom, scrolling) off the game, and
// says in plain words why the game cannot run when it cannot.
//
// Sections: [state] [messages] [requirements] [touch guard] [first tap] [offline] [loading]
(function () {
  'use strict';

  // [state] ---------------------------------------------------------------------------------
  const canvas = document.getElementById('canvas');
  const overlay = document.getElementById('overlay');
  const fill = document.getElementById('fill');
  const statusLine = document.getElementById('status');
  const message = document.getElementById('message');
  const GAME_SCRIPT = 'gravityboard.js';

  // What a test (or a curious player with devtools) can read about the page itself.
  const page = (window.gbPage = {
    firstFrameMs: null, // ms from navigation start to the first drawn frame
    failed: false,
    message: '',
  });

  // [messages] ------------------------------------------------------------------------------
  function fail(text) {
    if (page.failed) return;
    page.failed = true;
    page.message = text;
    overlay.classList.remove('gone');
    overlay.classList.add('failed');
    message.hidden = false;
    message.textContent = text;
    console.error('gravityboard page: ' + text);
  }

  // Names the file when an error text points at one of the game's own files.
  function fileIn(text) {
    const m = /gravityboard\.(?:data|wasm|js)/.exec(String(text));
    return m ? m[0] : '';
  }

  // `reason` is the browser's or the runtime's own words, shortened (its download callbacks say
  // "<status text> : <url>").
  function loadFailure(file, reason) {
    const what = file ? 'the game file ' + file : "the game's files";
    const words = String(reason || '').replace(/\s*:\s*https?:\/\/\S*$/, '').trim();
    fail(
      'Gravity Board could not load ' + what + (words ? ' (' + words + ')' : '') +
        '. Check the connection and reload the page.'
    );
  }

  // [requirements] --------------------------------------------------------------------------
  function hasWebGL2() {
    try {
      if (!window.WebGL2RenderingContext) return false;
      const gl = document.createElement('canvas').getContext('webgl2');
      if (!gl) return false;
      const lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      return true;
    } catch (e) {
      return false;
    }
  }

  // The smallest module with a try/catch_all block: the game is built with wasm exceptions and
  // cannot run, not even report an error, without them.
  const EXCEPTIONS_PROBE = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // magic, version
    0x01, 0x04, 0x01, 0x60, 0x00, 0x00, //             types: () -> ()
    0x03, 0x02, 0x01, 0x00, //                         one function of type 0
    0x0a, 0x08, 0x01, 0x06, 0x00, //                   code: one body of 6 bytes, no locals
    0x06, 0x40, 0x19, 0x0b, 0x0b, //                   try (empty) catch_all end end
  ]);

  function hasWasmExceptions() {
    try {
      return typeof WebAssembly === 'object' && WebAssembly.validate(EXCEPTIONS_PROBE);
    } catch (e) {
      return false;
    }
  }

  function missingRequirement() {
    if (typeof WebAssembly !== 'object')
      return 'This browser cannot run WebAssembly, which Gravity Board needs. ' +
        'Please open the game in a current Chrome, Edge, Firefox or Safari.';
    if (!hasWasmExceptions())
      return 'This browser lacks WebAssembly exception handling, which Gravity Board needs. ' +
        'Please update the browser, or open the game in a current Chrome, Edge, Firefox or Safari.';
    if (!hasWebGL2())
      return 'This browser or device has no WebGL 2, which Gravity Board needs to draw. ' +
        'Turn on hardware acceleration in the browser settings, or try another browser.';
    return '';
  }

  // [touch guard] ---------------------------------------------------------------------------
  // Holding a finger is the game's whole control: a long or repeated touch must never select,
  // open a menu, zoom, scroll or navigate. preventDefault stops only the browser's default; the
  // game's own listeners on the canvas still get every event.
  function guardTouches() {
    const stop = (e) => {
      if (e.cancelable) e.preventDefault();
    };
    const active = { passive: false };
    for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel'])
      canvas.addEventListener(type, stop, active);
    const outsideMessage = (e) => {
      if (!message.contains(e.target)) stop(e);
    };
    for (const type of ['contextmenu', 'selectstart', 'dblclick', 'dragstart'])
      document.addEventListener(type, outsideMessage, active);
    // Safari's pinch gestures.
    for (const type of ['gesturestart', 'gesturechange', 'gestureend'])
      document.addEventListener(type, stop, active);
    // A pinch on a desktop trackpad arrives as a wheel event with ctrlKey.
    document.addEventListener('wheel', (e) => {
      if (e.ctrlKey) stop(e);
    }, active);
    // Touches on the loading or message screen must not scroll or zoom either.
    overlay.addEventListener('touchmove', stop, active);
  }

  // [first tap] -----------------------------------------------------------------------------
  function standalone() {
    return (
      window.matchMedia('(display-mode: fullscreen)').matches ||
      window.matchMedia('(display-mode: standalone)').matches ||
      navigator.standalone === true
    );
  }

  // Fullscreen once, on the first touch, where the browser allows it; a player who leaves
  // fullscreen is not pulled back in. Audio is unlocked by the same gesture (the game's runtime
  // resumes its audio context itself; this covers a context made before that hook existed).
  function onFirstTap() {
    canvas.removeEventListener('touchend', onFirstTap);
    const root = document.documentElement;
    const request = root.requestFullscreen || root.webkitRequestFullscreen;
    if (request && !document.fullscreenElement && !standalone()) {
      try {
        const p = request.call(root, { navigationUI: 'hide' });
        if (p && typeof p.catch === 'function') p.catch(() => {});
      } catch (e) {
        // Not allowed here (iPhone Safari, an iframe): the page stays as it is.
      }
    }
    const audio = window.Module && Module.SDL2 && Module.SDL2.audioContext;
    if (audio && audio.state === 'suspended') audio.resume().catch(() => {});
  }

  // [offline] -------------------------------------------------------------------------------
  // Registered only once the game runs, so the worker's copy of the files does not compete with
  // the first download (it then mostly revalidates what the browser already has).
  function keepForOffline() {
    if (!('serviceWorker' in navigator)) return; // e.g. a page served over plain http to a phone
    navigator.serviceWorker.register('sw.js').catch((e) => {
      console.warn('gravityboard page: offline play is not available (' + e.message + ')');
    });
  }

  // [loading] -------------------------------------------------------------------------------
  function showProgress(fraction, text) {
    fill.style.width = Math.round(Math.max(0, Math.min(1, fraction)) * 100) + '%';
    statusLine.textContent = text;
  }

  function setStatus(text) {
    if (page.failed || !text) return;
    const m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text);
    if (m) {
      const got = Number(m[1]);
      const all = Number(m[2]);
      const mb = (n) => (n / 1048576).toFixed(1);
      showProgress(all > 0 ? got / all : 0, 'Loading ' + mb(got) + ' of ' + mb(all) + ' MB');
    } else if (/^Running/.test(text)) {
      showProgress(1, 'Starting…');
    }
  }

  function monitorRunDependencies(left) {
    if (left === 0) showProgress(1, 'Starting…');
  }

  // The game's stderr: errors stay errors in the console, its info lines are plain logs.
  function printErr(text) {
    if (/^\[error\]|^gravityboard: /.test(text)) console.error(text);
    else if (/^\[info\]/.test(text)) console.log(text);
    else console.warn(text);
  }

  function onFirstFrame() {
    page.firstFrameMs = performance.now();
    overlay.classList.add('gone');
    keepForOffline();
  }

  function start() {
    guardTouches();
    const missing = missingRequirement();
    if (missing) {
      fail(missing);
      return;
    }
    canvas.addEventListener('touchend', onFirstTap);

    // The game's runtime throws from its download callbacks when a file cannot be fetched;
    // before the first frame any uncaught error means the game cannot start.
    window.addEventListener('error', (e) => {
      if (page.firstFrameMs !== null) return;
      const detail = (e.error && e.error.message) || e.message || 'unknown error';
      if (fileIn(detail)) loadFailure(fileIn(detail), detail);
      else fail('Gravity Board could not start: ' + detail);
    });

    window.Module = {
      canvas: canvas,
      setStatus: setStatus,
      monitorRunDependencies: monitorRunDependencies,
      print: (text) => console.log(text),
      printErr: printErr,
      onFirstFrame: onFirstFrame,
      onGameError: (text) => fail(text),
      onAbort: (what) => {
        const detail = String(what === undefined ? 'aborted' : what);
        // The runtime's words for a wasm that did not download name no file.
        if (page.firstFrameMs === null && /fetch/i.test(detail))
          loadFailure(fileIn(detail) || 'gravityboard.wasm', 'the download failed');
        else fail('Gravity Board stopped: ' + detail);
      },
    };

    const script = document.createElement('script');
    script.src = GAME_SCRIPT;
    script.async = true;
    script.onerror = () => loadFailure(GAME_SCRIPT, 'the download failed');
    document.body.appendChild(script);
    showProgress(0, 'Loading…');
  }

  start();
})();
