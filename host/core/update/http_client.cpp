/*
 * Fetches one HTTPS address into memory with libcurl and blocks the calling thread until the
 * transfer ends. The state of a request lives in a Transfer on the stack of http_get, which
 * libcurl passes back to the write and progress callbacks. A callback that stops the transfer
 * makes libcurl report an error, so http_get uses the flags set there to tell the cases apart. A
 * failure status comes back as a response without a body; a cancel, an oversized body or a network
 * error comes back as a failure.
 */
#include "http_client.h"

#include "text/ascii.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace quill {

namespace {

// Requests may start on several threads at once; the others wait here until the one initialisation
// is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  const HttpCallbacks* callbacks = nullptr;
  HttpResponse response;
  bool started = false;
  bool too_large = false;
  bool failed_status = false;

  // Also stores the status in the response, so a caller gets it for failures too.
  bool success_status() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response.status = code;
    return code >= 200 && code < 300;
  }

  // Reports the start once, at the first accepted chunk or after an empty body. A length of -1
  // means the server gave none, and content_length then stays unset.
  void start() {
    if (started) return;
    started = true;
    curl_off_t len = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (len >= 0) response.content_length = static_cast<std::uint64_t>(len);
    if (callbacks->on_start) callbacks->on_start(response.content_length);
  }
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Called regularly even while nothing arrives, so a cancel is seen at once.
  auto* t = static_cast<Transfer*>(user);
  // A non-zero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  return t->options->cancel && t->options->cancel->load() ? 1 : 0;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->success_status()) {
    // The body of a failure status is not wanted; stop reading it.
    t->failed_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Tested before the chunk is added, so the body never passes the limit: with a limit of 100 and
  // 90 bytes held, 10 more fit and 11 are refused.
  if (t->response.body.size() + n > t->options->max_body_bytes) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->start();
  t->response.body.insert(t->response.body.end(), data, data + n);
  if (t->callbacks->on_chunk) t->callbacks->on_chunk(n);
  return n;
}

}  // namespace

bool is_https_url(const std::string& url) {
  if (url.size() < 8) return false;
  return ascii_lower(std::string_view(url).substr(0, 8)) == "https://";
}

Result<HttpResponse> http_get(const std::string& url, const std::vector<std::string>& headers,
                              const HttpOptions& options, const HttpCallbacks& callbacks) {
  if (!is_https_url(url)) return fail("the address is not an HTTPS address: " + url);
  if (options.cancel && options.cancel->load()) return fail("request to " + url + " failed: the transfer was cancelled");
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("the network library could not start");
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // libcurl does not copy the header list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  Transfer t;
  t.curl = curl.get();
  t.options = &options;
  t.callbacks = &callbacks;
  char error[CURL_ERROR_SIZE] = {0};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which does not work well with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // HTTPS only, for the first request and for every redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  // Gives up when less than 1 byte per second arrives for the whole stall time. The total time has
  // no limit, so a slow but steady download can finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_seconds);
  // Refuses early when the server announces too large a size; on_write covers bodies whose length
  // is not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Without this libcurl never calls on_progress, and a cancel would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  CURLcode rc = curl_easy_perform(c);
  // Must come before the checks of rc: on_write stopped the transfer itself, so rc holds a write
  // error although the server did answer.
  if (t.failed_status) return std::move(t.response);
  if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("request to " + url + " failed: the transfer was cancelled");
  const std::string limit = std::to_string(options.max_body_bytes);
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return fail("the download from " + url + " is larger than the limit of " + limit + " bytes");
  if (rc != CURLE_OK) {
    std::string why = error[0] ? error : curl_easy_strerror(rc);
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) why = "a redirect left HTTPS (" + why + ")";
    if (rc == CURLE_OPERATION_TIMEDOUT) why = "the server stopped answering (" + why + ")";
    return fail("request to " + url + " failed: " + why);
  }
  // A failure status with an empty body never reaches on_write, so it is caught here, before the
  // start is reported.
  if (!t.success_status()) return std::move(t.response);
  t.start();  // an empty body still starts (and ends) the transfer
  return std::move(t.response);
}

}  // namespace quill
