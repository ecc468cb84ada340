// The web build's delivery: the page has no thread to block on, so each
// frame's end looks at one request at a time. The browser's fetch (keep-alive,
// redirects refused, aborted at the total timeout) carries a batch; a hidden
// page hands the batch in hand to sendBeacon, whose reply nobody sees, so the
// rows stay until a fetch is acknowledged (the service drops the repeat by
// id).
#include "platform/analytics/uploader.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace gb {
namespace {

// (No === or !== in the JavaScript below: the formatter splits them.)
// text/plain keeps a cross-origin POST a simple request (no preflight); the
// body is the same JSON.
EM_JS(void, gb_analytics_post, (int id, const char* url, const char* body, int timeoutMs), {
  var u = UTF8ToString(url);
  var b = UTF8ToString(body);
  Module['gbAnalyticsReplies'] = Module['gbAnalyticsReplies'] || {};
  Module['gbAnalyticsBeacon'] = {url : u, body : b};
  if (!Module['gbAnalyticsHooked'] && typeof document != 'undefined') {
    Module['gbAnalyticsHooked'] = true;
    document.addEventListener(
        'visibilitychange', function() {
          var beacon = Module['gbAnalyticsBeacon'];
          if (document.visibilityState == 'hidden' && beacon && navigator.sendBeacon)
            navigator.sendBeacon(beacon.url, new Blob([beacon.body], {
                                   type:
                                     'text/plain'
                                 }));
        });
  }
  var done = function(status, retryAfter) {
    Module['gbAnalyticsReplies'][id] = {status : status, retryAfter : retryAfter};
  };
  if (typeof fetch != 'function') {
    done(0, -1);
    return;
  }
  var ctl = typeof AbortController != 'undefined' ? new AbortController() : null;
  var timer = setTimeout(
      function() {
        if (ctl) ctl.abort();
      },
      timeoutMs);
  fetch(u, {
    method : 'POST',
    body : b,
    keepalive : true,
    redirect : 'error',
    credentials : 'omit',
    headers : {'Content-Type' : 'text/plain'},
    signal : ctl ? ctl.signal : undefined
  })
      .then(function(r) {
        clearTimeout(timer);
        var ra = parseInt(r.headers.get('Retry-After'), 10);
        done(r.status, isNaN(ra) ? -1 : ra);
      })
      .catch(function() {
        clearTimeout(timer);
        done(0, -1);
      });
});

// The reply of request `id`: its status (0: none), or -1 while it is out.
EM_JS(int, gb_analytics_reply, (int id, int* retryAfter), {
  var all = Module['gbAnalyticsReplies'];
  var r = all ? all[id] : undefined;
  if (!r) return -1;
  delete all[id];
  HEAP32[retryAfter >> 2] = r.retryAfter;
  return r.status;
});

EM_JS(void, gb_analytics_delivered, (), { Module['gbAnalyticsBeacon'] = null; });

}  // namespace

WebUploader::WebUploader(Engine& engine, sqlite3* db, UploadSettings settings)
    : engine_(engine), db_(db), settings_(std::move(settings)) {
  phase_ = engine_.addPhase(Phase::EndOfFrame, [this] { pump(); });
}

WebUploader::~WebUploader() {
  engine_.removePhase(phase_);
}

void WebUploader::wake() {
  if (retryAfterHolds_) return;
  failureStreak_ = 0;
  dueMs_ = 0;
}

void WebUploader::pump() {
  if (request_) {
    int retryAfter = -1;
    int status = gb_analytics_reply(request_, &retryAfter);
    if (status < 0) return;  // still out
    request_ = 0;
    if (status >= 200 && status < 300 && deleteOutboxRows(db_, rows_)) {
      gb_analytics_delivered();
      failureStreak_ = 0;
      retryAfterHolds_ = false;
      dueMs_ = 0;  // the next batch at once
    } else {
      HttpReply reply;
      reply.status = status;
      reply.retryAfterSeconds = retryAfter;
      static std::mt19937 rng{std::random_device{}()};
      double jitter = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
      dueMs_ =
          emscripten_get_now() + 1000.0 * retryDelay(reply, ++failureStreak_, jitter, settings_);
      retryAfterHolds_ = status == 429 && retryAfter >= 0;
      if (!failureSaid_)
        logInfo("analytics: reports cannot be sent to " + settings_.endpoint + " (status " +
                std::to_string(status) + "); they are kept and tried again");
      failureSaid_ = true;
    }
    return;
  }
  if (emscripten_get_now() < dueMs_) return;
  rows_ = readOutboxBatch(db_, std::clamp(settings_.batch, 1, UploadSettings::kMaxBatch));
  if (rows_.empty()) {
    dueMs_ = 1e300;  // until a report wakes it
    return;
  }
  request_ = ++lastRequest_;
  gb_analytics_post(request_, settings_.endpoint.c_str(), uploadBody(rows_, settings_).c_str(),
                    settings_.totalTimeoutMs);
}

}  // namespace gb

#endif
