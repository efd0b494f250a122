/*
 * Builds a throw-away certificate authority and a server certificate signed by it, by running the
 * openssl command line three times, each in its own child process. The constructor writes the
 * certificate extensions to a file first, then chains the runs so that any failing step leaves
 * ok() false. All keys, requests and certificates go into the given folder.
 */
#include "support/TransferTestServerTls.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace vt::test {

namespace {

// Returns true only when the child exits normally with status 0. If exec fails, the child exits
// with 127, so a missing openssl counts as a failure.
bool RunQuietly(const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::vector<char*> argv;
    // execvp takes char*, and the strings stay alive until exec replaces the child's image.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    execvp(argv[0], argv.data());
    // _exit, not exit, so the forked child runs none of the parent's atexit handlers and flushes
    // none of its copied stdio buffers.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TransferTestServerTls::TransferTestServerTls(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::string dir = folder.string();
  ca_file_ = folder / "ca.pem";
  cert_file_ = folder / "server.pem";
  key_file_ = folder / "server.key";
  // These are intermediate files: the CA's private key, the server's signing request and the
  // extension lines used when signing it.
  const std::string ca_key = dir + "/ca.key", csr = dir + "/server.csr", ext = dir + "/server.ext";
  {
    std::ofstream extensions(ext);
    extensions << "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n";
  }
  // The steps are: a self-signed CA valid for two days, then the server key with its signing
  // request, then the CA signs that request with the extensions file. Because of &&, a failing
  // step skips the ones after it.
  ok_ = RunQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out",
                    ca_file_.string(), "-days", "2", "-subj", "/CN=Transfer Test CA", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
        RunQuietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key_file_.string(), "-out", csr,
                    "-subj", "/CN=127.0.0.1"}) &&
        RunQuietly({"openssl", "x509", "-req", "-in", csr, "-CA", ca_file_.string(), "-CAkey", ca_key,
                    "-CAcreateserial", "-out", cert_file_.string(), "-days", "2", "-extfile", ext});
}

}  // namespace vt::test
