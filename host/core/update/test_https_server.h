/*
 * Runs a Node server as a child process for as long as a TestHttpsServer object lives. The
 * constructor writes the script, makes the certificates, forks node and waits for the port it
 * prints, so url() is usable once construction is done. Tests add files with put() and learn from
 * request_log() what was asked. The openssl and node programs must be found on the PATH.
 */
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

// Takes the served folder, the certificate and the key as arguments. A request is logged before it
// is answered, as path, Accept and User-Agent with tabs between them. Files are read again for
// each request, so a test can change them in between, and basename() drops any folders from the
// requested name. For /status/ the text from "?" on is ignored: "/status/500?a.bin" answers 500.
// Listening on port 0 lets the system pick a free port, which is printed once the server is
// listening.
inline constexpr const char* kServerScript = R"JS(
import https from 'node:https';
import { appendFileSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
const [root, cert, key] = process.argv.slice(2);
let port = 0;
const server = https.createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  const p = req.url;
  appendFileSync(join(root, 'requests.log'), `${p}\t${req.headers.accept ?? ''}\t${req.headers['user-agent'] ?? ''}\n`);
  const simple = (code, body, headers = {}) => {
    if (code !== 204) headers['Content-Length'] = Buffer.byteLength(body);
    res.writeHead(code, headers);
    res.end(code === 204 ? undefined : body);
  };
  const file = (name, withLength) => {
    let data;
    try { data = readFileSync(join(root, basename(name))); } catch { return simple(404, 'missing'); }
    const headers = { 'Content-Type': 'application/octet-stream' };
    if (withLength) headers['Content-Length'] = data.length;
    else headers['Connection'] = 'close';
    res.writeHead(200, headers);
    for (let i = 0; i < data.length; i += 65536) res.write(data.subarray(i, i + 65536));
    res.end();
  };
  if (p.startsWith('/files/')) return file(p.slice(7), true);
  if (p.startsWith('/nolength/')) return file(p.slice(10), false);
  if (p.startsWith('/status/')) return simple(Number(p.slice(8).split('?')[0]), 'status body');
  if (p.startsWith('/to-http/')) return simple(302, '', { Location: `http://127.0.0.1:${port}/files/${p.slice(9)}` });
  if (p.startsWith('/to-https/')) return simple(302, '', { Location: `/files/${p.slice(10)}` });
  if (p === '/stall') {
    res.writeHead(200, { 'Content-Length': 1000 });
    res.write('x');
    return; // and nothing more
  }
  if (p === '/claims-huge') {
    res.writeHead(200, { 'Content-Length': String(10 * 1000 * 1000 * 1000) });
    res.write('x'.repeat(10));
    return;
  }
  simple(404, 'missing');
});
server.listen(0, '127.0.0.1', () => {
  port = server.address().port;
  process.stdout.write(`${port}\n`);
});
)JS";

class TestHttpsServer {
 public:
  TestHttpsServer() {
    const auto d = dir_.path();
    write_text(d / "server.mjs", kServerScript);
    write_text(d / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // The script appends its log in this folder on each request, so it has to exist before the
    // first one.
    std::filesystem::create_directories(root());
    // Each command runs in a shell of its own, so the change of folder is put in front of all
    // three; their relative file names depend on it.
    const std::string q = "cd " + shell_quote(d) + " && ";
    // This self-signed certificate is what ca_file() hands to clients as their trust root. One day
    // of validity is enough, since each object makes its own.
    run_or_throw(q + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                     " -subj '/CN=Quillmark Test CA' -addext basicConstraints=critical,CA:TRUE"
                     " -addext keyUsage=critical,keyCertSign -keyout ca.key -out ca.pem");
    // The server gets its own key and a signing request, which the next command signs with the
    // authority's key, adding the names from ext.cnf.
    run_or_throw(q + "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                     " -subj '/CN=127.0.0.1' -keyout server.key -out server.csr");
    run_or_throw(q + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1"
                     " -extfile ext.cnf -out server.pem");
    // The pipe brings the port number from the child's standard output back to this constructor.
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // In the child, standard output becomes the write end of the pipe. If node cannot be started,
    // _exit ends the child without running cleanup that belongs to the parent.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = (d / "server.mjs").string(), r = root().string(),
                        cert = (d / "server.pem").string(), key = (d / "server.key").string();
      ::execlp("node", "node", script.c_str(), r.c_str(), cert.c_str(), key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // fgets blocks until the port arrives. The parent closed its own copy of the write end just
    // before; with that copy open, a child that died early would leave this read waiting and not
    // at end of file.
    FILE* f = ::fdopen(out[0], "r");
    char line[32] = {0};
    if (!f || !std::fgets(line, sizeof line, f)) throw std::runtime_error("the test server did not start");
    // This closes the descriptor as well. The script prints nothing after the port, so no output
    // is lost.
    std::fclose(f);
    port_ = std::stoi(line);
  }
  ~TestHttpsServer() {
    // The check matters because kill with -1 would signal every process the user may signal.
    // Waiting after the kill reaps the child, and it is gone before dir_ is destroyed.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would hold the same process id, and both destructors would kill and wait for it.
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // path has to begin with "/", as it is appended right after the port.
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
