// The desktop's sender: libcurl on the uploader's worker thread. Built only
// where libcurl is (GB_HAVE_CURL); elsewhere makeSender() gives none.
#include <memory>

#include "platform/analytics/uploader.h"

#ifdef GB_HAVE_CURL
#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace gb {
namespace {

struct Transfer {
  size_t limit = 0;
  size_t read = 0;
  bool overLimit = false;
  int retryAfter = -1;
};

// The reply body is read up to the limit and no further: a larger one ends
// the transfer (its status is already known).
size_t onBody(char*, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->read += size * n;
  if (t->read > t->limit) {
    t->overLimit = true;
    return 0;
  }
  return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  static const char kName[] = "retry-after:";
  if (len > sizeof kName - 1 && strncasecmp(data, kName, sizeof kName - 1) == 0) {
    std::string v(data + sizeof kName - 1, len - (sizeof kName - 1));
    char* end = nullptr;
    long s = std::strtol(v.c_str(), &end, 10);
    // Seconds only; a date falls back to the back-off.
    if (end != v.c_str() && s >= 0 && s < 1000000) t->retryAfter = static_cast<int>(s);
  }
  return len;
}

class CurlSender : public Sender {
 public:
  CurlSender() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
  }
  ~CurlSender() override { curl_multi_cleanup(multi_); }

  HttpReply post(const std::string& url, const std::string& body,
                 const UploadSettings& s) override {
    HttpReply reply;
    CURL* e = curl_easy_init();
    if (!e || !multi_) {
      reply.error = "libcurl could not start";
      if (e) curl_easy_cleanup(e);
      return reply;
    }
    Transfer t;
    t.limit = s.replyLimit;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string agent = "gravityboard/" + s.gameVersion;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is not a delivery
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(s.totalTimeoutMs));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_multi_add_handle(multi_, e);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !cancelled_.load()) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg == CURLMSG_DONE) {
          result = m->data.result;
          done = true;
        }
      }
      if (!done) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (!done) {
      reply.error = "cancelled at exit";
    } else if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && t.overLimit)) {
      reply.status = static_cast<int>(status);
      reply.retryAfterSeconds = t.retryAfter;
    } else {
      reply.error = curl_easy_strerror(result);
    }
    curl_multi_remove_handle(multi_, e);
    curl_easy_cleanup(e);
    curl_slist_free_all(headers);
    return reply;
  }

  void cancel() override {
    cancelled_ = true;
    curl_multi_wakeup(multi_);
  }

 private:
  CURLM* multi_ = nullptr;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<Sender> makeSender() {
  return std::make_unique<CurlSender>();
}

}  // namespace gb

#else

namespace gb {
// No thread-side sender in this build (the web build's fetch sender is
// driven from the page, not from a worker).
std::unique_ptr<Sender> makeSender() {
  return nullptr;
}
}  // namespace gb

#endif
