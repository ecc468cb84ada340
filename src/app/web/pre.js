// The game's own side of the page (linked into gravityboard.js before the
// runtime): the player's progress in the browser's storage, the command line
// from the page address, and a few reads for the page's tests.
(function () {
  if (typeof window === 'undefined') return;  // under node the game uses the host's files

  // The store lives in IndexedDB, copied into /gravityboard before main runs.
  var dataDir = '/gravityboard';
  Module['preRun'] = [].concat(Module['preRun'] || []);
  Module['preRun'].push(function () {
    FS.mkdir(dataDir);
    FS.mount(IDBFS, {}, dataDir);
    addRunDependency('gravityboard-store');
    FS.syncfs(true, function (err) {
      if (err) console.warn('gravityboard: the stored progress could not be read (' + err + '); starting afresh');
      removeRunDependency('gravityboard-store');
    });
  });

  // Written back after every committed change, one copy at a time: a change
  // made while one is under way gets a copy of its own after it.
  var syncing = false, again = false, scheduled = false;
  function sync() {
    scheduled = false;
    if (syncing) {
      again = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function (err) {
      if (err) console.error('gravityboard: the progress could not be stored (' + err + ')');
      syncing = false;
      if (again) {
        again = false;
        sync();
      }
    });
  }
  // Called by the game after each commit; several commits in one frame make one copy.
  Module['gbStoreWritten'] = function () {
    if (scheduled) return;
    scheduled = true;
    setTimeout(sync, 0);
  };
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) sync();
  });
  window.addEventListener('pagehide', sync);

  // The command line from the address, only the options a page may choose,
  // each checked (the data folder and files of the host are never named here).
  if (!Module['arguments']) {
    var allowed = {
      level: /^[0-9]{1,4}$/,
      seed: /^[0-9]{1,10}$/,
      scene: /^Scenes\/[A-Za-z0-9_\-\/]{1,64}$/,
    };
    // Reports go elsewhere only to a collector on this machine or this page's
    // own origin: a link can never send a player's reports to someone else.
    allowed.analytics = {
      test: function (value) {
        try {
          var u = new URL(value);
          var local = u.hostname === '127.0.0.1' || u.hostname === 'localhost' || u.hostname === '[::1]';
          return (u.protocol === 'http:' || u.protocol === 'https:') && !u.username && !u.password &&
                 (local || u.origin === window.location.origin);
        } catch (e) {
          return false;
        }
      },
    };
    var args = [];
    new URLSearchParams(window.location.search).forEach(function (value, key) {
      if (Object.prototype.hasOwnProperty.call(allowed, key) && allowed[key].test(value)) {
        if (key === 'analytics') {
          key = 'analytics-endpoint';
          value = new URL(value).href;  // as fetch will read it
        }
        args.push('--' + key, value);
      } else {
        console.warn('gravityboard: "' + key + '" in the address is not an option the page takes; ignored');
      }
    });
    Module['arguments'] = args;
  }

  Module['gbPrefInt'] = function (key, fallback) {
    return Module['ccall']('gb_web_pref_int', 'number', ['string', 'number'], [key, fallback | 0]);
  };
  Module['gbPaused'] = function () {
    return Module['ccall']('gb_web_paused', 'number', [], []) !== 0;
  };
  Module['gbFrames'] = function () {
    return Module['ccall']('gb_web_frames', 'number', [], []);
  };
  Module['gbRaceSeconds'] = function () {
    return Module['ccall']('gb_web_race_seconds', 'number', [], []);
  };
  Module['gbGameStatus'] = function () {
    return Module['ccall']('gb_web_game_status', 'string', [], []);
  };
})();
