// The two URI schemes of the web view: the app scheme serves the embedded
// interface, the ipc scheme carries bridge calls and their answers.
#include "gtk_state.h"

#include <iostream>

#include "assets/asset_lookup.h"
#include "startup/app_context.h"

namespace quill {

namespace {

// The body of a call to a streaming command (a file write), read on the
// worker that writes the file. The stream reads what the web view already
// holds, so the bytes are never copied whole once more.
class StreamedBody final : public BodySource {
 public:
  // Takes over the caller's reference to the stream; the destructor gives it up.
  explicit StreamedBody(GInputStream* stream) : stream_(stream) {}
  ~StreamedBody() override {
    // Dropped on the main thread, where the web view's objects live.
    GInputStream* stream = stream_;
    // The task captures the pointer and not this, because the object is gone by the time a queued
    // task runs.
    invoke_on_main([stream] { g_object_unref(stream); });
  }
  // Blocks until some bytes are there. The answer is the count placed in the buffer, 0 at the end
  // of the body, or the error's text.
  std::variant<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream_, into.data(), into.size(), nullptr, &error);
    if (n < 0) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      return why;
    }
    return static_cast<std::size_t>(n);
  }

 private:
  GInputStream* stream_;
};

}  // namespace

// Can be called from a worker: the script is built on the calling thread and only its evaluation
// moves to the main one. Dumping both values as JSON quotes and escapes them, so channel "a" with
// {"n":1} becomes window.__quillChannel("a", {"n":1}). The test in front makes it a no-op while
// the page has not defined the function.
void GtkShell::State::send(const std::string& channel, const nlohmann::json& payload) {
  std::string script = "window.__quillChannel && window.__quillChannel(" + nlohmann::json(channel).dump() + ", " +
                       payload.dump() + ");";
  invoke_on_main([this, script = std::move(script)] {
    // Checked on the main thread, where the window's destroy handler clears the pointer, so a late
    // message is dropped.
    if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
  });
}

void GtkShell::State::on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<State*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A missing address is looked up as an empty one, and the lookup's answer supplies the status
  // and type in that case too.
  AssetAnswer answer = answer_asset_request(*self->run->context.assets, uri ? uri : "", kAppOrigin);
  finish(request, answer.status, answer.content_type, std::move(answer.body),
         {{"Access-Control-Allow-Origin", answer.allow_origin}});
}

// Every answer of both schemes ends here. It leaves the caller's reference to the request alone,
// so whoever took one must still release it.
void GtkShell::State::finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                   std::vector<std::uint8_t> body, const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body is moved to the heap and wrapped without a copy. The bytes object owns the vector and
  // deletes it once the web view has finished reading, which can be long after this function
  // returns.
  auto* heap = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                             heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  // Replaced and not appended, so a Content-Type already among the headers does not end up there
  // twice.
  if (!content_type.empty()) soup_message_headers_replace(h, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references: the response holds the stream, and the stream holds the
  // bytes.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkShell::State::finish_answer(WebKitURISchemeRequest* request, BridgeAnswer answer) {
  finish(request, answer.status, answer.content_type, std::move(answer.body), answer.headers);
}

void GtkShell::State::reply(WebKitURISchemeRequest* request, BridgeResponse response) {
  finish_answer(request, encode_bridge_response(std::move(response), kAppOrigin));
}

// Consumes the reference to the request that on_ipc_request took, on both paths. A plain value is
// encoded and sent right away; a stream has its piece encoded on a worker first, so that the
// reading does not hold up the main loop.
void GtkShell::State::answer(WebKitURISchemeRequest* request, BridgeResponse response) {
  auto* stream = std::get_if<BridgeResponse::Stream>(&response.value);
  if (!stream) {
    reply(request, std::move(response));
    g_object_unref(request);
    return;
  }
  executor->post_worker([this, request, stream = std::move(*stream)]() {
    // Shared so that the task can be copied, as std::function requires, and so that the answer can
    // be moved out of a lambda whose captures are const.
    auto piece = std::make_shared<BridgeAnswer>(encode_streamed_piece(stream, read_pieces, kAppOrigin));
    invoke_on_main([request, piece] {
      finish_answer(request, std::move(*piece));
      g_object_unref(request);
    });
  });
}

// Takes a bridge call through its stages: read the headers, answer a preflight, check the caller,
// collect the body, then dispatch. The body arrives in one of four ways: sent ahead in pieces,
// absent, handed over as a stream, or gathered by read_more.
void GtkShell::State::on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<State*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  HeaderList headers;
  if (SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        in,
        [](const char* name, const char* value, gpointer user) {
          static_cast<HeaderList*>(user)->emplace_back(name, value);
        },
        &headers);
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  BridgeRequest call = read_bridge_request(uri ? uri : "", kIpcOrigin, headers);

  // Answered before the caller check, because a preflight only names the headers the real call
  // will send and does not carry their values.
  if (method != nullptr && g_ascii_strcasecmp(method, "OPTIONS") == 0) {
    finish_answer(request,
                  bridge_preflight_answer(kAppOrigin, call.header("access-control-request-headers").value_or("")));
    return;
  }

  CallerFacts caller;
  // The view is null once the window is destroyed. Without the first test, a request that has no
  // web view would compare equal to it.
  caller.from_main_view = self->view != nullptr && webkit_uri_scheme_request_get_web_view(request) == self->view;
  const char* page = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
  caller.page_uri = page ? page : "";
  caller.method = method ? method : "";
  if (!bridge_caller_trusted(call, caller, kAppOrigin, self->run->invoke_key)) {
    std::cerr << "quillmark: refused a bridge call to " << call.name << " from an untrusted caller" << std::endl;
    // Still inside WebKit's callback, so the request is alive without a reference of its own.
    reply(request, BridgeResponse::error("bridge call refused"));
    return;
  }
  // Set from the host's own values, not from what the request says.
  call.origin = kAppOrigin;
  call.window = self->run->context.config.main_window.label;

  // The answer may come long after this callback returns. This reference keeps the request alive
  // until then and belongs to the pending call, until dispatch takes it over.
  g_object_ref(request);
  auto* pending = new PendingCall{self, request, std::move(call), nullptr};
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // A call whose body came ahead in pieces reads those.
  if (auto id = pending->call.header(kBodyIdHeader); id && pending->call.name != kBodyPieceCommand) {
    // The getter hands over a reference, so a body that will not be read still has to be released.
    if (body) g_object_unref(body);
    auto source = self->body_pieces.take(*id);
    if (!source) {
      // Reply comes before done here and on the other error paths, as done drops the reference to
      // the request.
      reply(request, BridgeResponse::error("the body of the call to " + pending->call.name + " did not arrive"));
      done(pending);
      return;
    }
    if (!self->run->dispatcher.streams_body(pending->call.name)) {
      // A command that takes its body whole: gathered here, within the same limit.
      std::vector<std::uint8_t> buf(1 << 20);
      for (;;) {
        auto got = source->read(buf);
        const std::size_t n = std::get<std::size_t>(got);
        if (n == 0) break;
        // Tested before the bytes are added, so the held body never passes the limit; one of
        // exactly kMaxHeldBody bytes is accepted.
        if (pending->call.body.size() + n > kMaxHeldBody) {
          reply(request, BridgeResponse::error("the call's body is larger than the limit of " +
                                               std::to_string(kMaxHeldBody) + " bytes"));
          done(pending);
          return;
        }
        pending->call.body.insert(pending->call.body.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      }
    } else {
      pending->call.body_stream = std::move(source);
    }
    dispatch(pending);
    return;
  }
  if (body == nullptr) {
    dispatch(pending);
    return;
  }
  // A streaming command gets the stream itself, but only for a raw body; any other body is
  // gathered whole first. pending->body stays null here, so done does not release a stream that
  // StreamedBody owns.
  if (self->run->dispatcher.streams_body(pending->call.name) && pending->call.is_raw()) {
    pending->call.body_stream = std::make_shared<StreamedBody>(body);  // owns it (transfer full)
    dispatch(pending);
    return;
  }
  pending->body = body;  // owned (transfer full)
  read_more(pending);
}

// Reads up to 1 MiB (1 << 20 = 1048576 bytes) at a time without blocking the main loop. Each
// completion asks for the next chunk, so a single read is in flight, and the pending call stays
// alive until dispatch or done ends the chain.
void GtkShell::State::read_more(PendingCall* pending) {
  g_input_stream_read_bytes_async(
      pending->body, 1 << 20, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<PendingCall*>(data);
        GError* error = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (chunk == nullptr) {
          std::string why = error ? error->message : "unknown error";
          g_clear_error(&error);
          reply(p->request, BridgeResponse::error("cannot read the call's body: " + why));
          done(p);
          return;
        }
        gsize size = 0;
        auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
        // An empty chunk marks the end of the body.
        if (size == 0) {
          g_bytes_unref(chunk);
          dispatch(p);
          return;
        }
        if (p->call.body.size() + size > kMaxHeldBody) {
          g_bytes_unref(chunk);
          reply(p->request, BridgeResponse::error("the call's body is larger than the limit of " +
                                                  std::to_string(kMaxHeldBody) + " bytes"));
          done(p);
          return;
        }
        p->call.body.insert(p->call.body.end(), bytes, bytes + size);
        g_bytes_unref(chunk);
        read_more(p);
      },
      pending);
}

// Ends the pending call and sends the bridge call on its way. Body pieces are stored at once, read
// pieces are encoded on a worker, and the rest goes to the dispatcher. Each branch must release
// the request exactly once after answering.
void GtkShell::State::dispatch(PendingCall* pending) {
  State* self = pending->shell;
  WebKitURISchemeRequest* request = pending->request;
  BridgeRequest call = std::move(pending->call);
  // Cleared so that done frees the record and the body stream but leaves the request's reference,
  // which this function now holds. self and the call were taken out above, as pending is gone
  // after done.
  pending->request = nullptr;
  done(pending);
  if (call.name == kBodyPieceCommand) {
    auto id = call.header(kBodyIdHeader);
    // add returns a reason when it refuses the piece and nothing when it keeps it, so an empty
    // value here means success.
    std::optional<std::string> refused =
        id ? self->body_pieces.add(*id, std::move(call.body)) : std::optional<std::string>("a body piece without its body's id");
    reply(request, refused ? BridgeResponse::error(*refused) : BridgeResponse::null());
    g_object_unref(request);
    return;
  }
  if (call.name == kReadPieceCommand) {
    const std::string id = call.header(kReadIdHeader).value_or("");
    self->executor->post_worker([self, request, id]() {
      auto piece = std::make_shared<BridgeAnswer>(encode_next_piece(id, self->read_pieces, kAppOrigin));
      invoke_on_main([request, piece] {
        finish_answer(request, std::move(*piece));
        g_object_unref(request);
      });
    });
    return;
  }
  // The reference to the request travels with the callback, and answer releases it. A command that
  // never called back would leave the page waiting and the request alive.
  self->run->dispatcher.dispatch(std::move(call), [self, request](BridgeResponse response) {
    self->answer(request, std::move(response));
  });
}

// Frees the record with whatever it still owns; null fields have been handed on or were never set.
void GtkShell::State::done(PendingCall* pending) {
  if (pending->body) g_object_unref(pending->body);
  if (pending->request) g_object_unref(pending->request);
  delete pending;
}

}  // namespace quill
