#pragma once
// A local HTTPS server for the updater's tests, with its own certificate
// authority made by openssl at test time. It serves files from a folder and
// a few fixed answers:
//   /files/<name>          the file, with Content-Length
//   /nolength/<name>       the file, without Content-Length
//   /status/<code>         that status with a short body
//   /to-http/<name>        a redirect to the same file over plain http
//   /to-https/<name>       a redirect to /files/<name> on this server
//   /stall                 a few bytes, then silence
//   /claims-huge           a Content-Length of 10 GB and a few bytes

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../services/test_tmpdir.h"
#include "test_signing.h"

namespace quill::testing_support {

inline constexpr const char* kServerScript = R"PY(
import http.server, os, socketserver, ssl, sys, time
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send_file(self, name, length):
        try:
            data = open(os.path.join(root, os.path.basename(name)), "rb").read()
        except OSError:
            return self.simple(404, b"missing")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for i in range(0, len(data), 65536):
            self.wfile.write(data[i:i + 65536])
    def simple(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code != 204: self.wfile.write(body)
    def do_GET(self):
        p = self.path
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(p + "\t" + self.headers.get("Accept", "") + "\t" + self.headers.get("User-Agent", "") + "\n")
        if p.startswith("/files/"): return self.send_file(p[7:], True)
        if p.startswith("/nolength/"): return self.send_file(p[10:], False)
        if p.startswith("/status/"): return self.simple(int(p[8:].split("?")[0]), b"status body")
        if p.startswith("/to-http/"):
            return self.simple(302, b"", [("Location", "http://127.0.0.1:%d/files/%s" % (port, p[9:]))])
        if p.startswith("/to-https/"):
            return self.simple(302, b"", [("Location", "/files/" + p[10:])])
        if p == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(30)
            return
        if p == "/claims-huge":
            self.send_response(200)
            self.send_header("Content-Length", str(10 * 1000 * 1000 * 1000))
            self.end_headers()
            self.wfile.write(b"x" * 10)
            return
        self.simple(404, b"missing")

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

srv = Server(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
port = srv.server_address[1]
print(port, flush=True)
srv.serve_forever()
)PY";

class TestHttpsServer {
 public:
  TestHttpsServer() {
    const auto d = dir_.path();
    write_text(d / "server.py", kServerScript);
    write_text(d / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    std::filesystem::create_directories(root());
    const std::string q = "cd " + shell_quote(d) + " && ";
    run_or_throw(q + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                     " -subj '/CN=Quillmark Test CA' -addext basicConstraints=critical,CA:TRUE"
                     " -addext keyUsage=critical,keyCertSign -keyout ca.key -out ca.pem");
    run_or_throw(q + "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                     " -subj '/CN=127.0.0.1' -keyout server.key -out server.csr");
    run_or_throw(q + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1"
                     " -extfile ext.cnf -out server.pem");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = (d / "server.py").string(), r = root().string(),
                        cert = (d / "server.pem").string(), key = (d / "server.key").string();
      ::execlp("python3", "python3", script.c_str(), r.c_str(), cert.c_str(), key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[32] = {0};
    if (!f || !std::fgets(line, sizeof line, f)) throw std::runtime_error("the test server did not start");
    std::fclose(f);
    port_ = std::stoi(line);
  }
  ~TestHttpsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
  std::filesystem::path root() const { return dir_.path() / "root"; }
  void put(const std::string& name, const std::string& content) const { write_text(root() / name, content); }
  std::string request_log() const { return read_text(root() / "requests.log"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quill::testing_support
