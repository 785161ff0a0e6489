/*
 * Runs a small HTTPS server on the loopback address for tests, with a certificate made at
 * construction. The constructor writes that certificate to a file a client can trust, opens the
 * listener and then starts one thread. That thread accepts connections one after another and
 * answers each from the bodies that serve has registered. The map of bodies is shared with the
 * test's thread and guarded by a mutex; the destructor stops the thread before it releases what
 * the thread uses.
 */
#include "updater/test_support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zephrin::updater::testing {
namespace {

// A constructor has no return value for a failure, so a failed step surfaces as an exception
// naming it.
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test HTTPS server: ") + what);
}

// The certificate is passed as both issuer and subject, as it signs itself. Its public key must
// already be set, since the "hash" key identifier is computed from it. X509_add_ext stores a copy,
// so the extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, valid for a day.
X509* self_signed(EVP_PKEY* key) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starts a minute back, so a small clock difference does not make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert, NID_subject_key_identifier, "hash");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers every field set above. The caller owns the
    // returned certificate.
    check(X509_sign(cert, key, EVP_sha256()) > 0, "signing the certificate");
    return cert;
}

}  // namespace

HttpsServer::HttpsServer() {
    // mkdtemp replaces the six X characters in place, so it needs this writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zephrin-https-XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr, "temporary folder");
    folder_ = tmpl;
    certificate_file_ = folder_ / "server.pem";

    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    check(key != nullptr, "key");
    X509* cert = self_signed(key);
    FILE* out = std::fopen(certificate_file_.c_str(), "w");
    check(out != nullptr, "certificate file");
    PEM_write_X509(out, cert);
    std::fclose(out);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "TLS context");
    check(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1,
          "TLS identity");
    // The context holds its own references to both, so the local ones can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    context_ = ctx;

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which makes the system pick a free one; getsockname below reads it
    // back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(listener_, 8) == 0,
          "listening socket");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since run uses the listener and the context. A client that connects earlier
    // waits in the listen queue.
    thread_ = std::thread([this] { run(); });
}

HttpsServer::~HttpsServer() {
    // Wakes the blocked accept; the loop ends on its failure.
    ::shutdown(listener_, SHUT_RDWR);
    // Joined before the close and the context's release, as the thread may still be answering with
    // both.
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    // With an error code remove_all does not throw on a file system error, which would end the
    // process from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string HttpsServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// May be called while the server runs. The path must match the request line's, leading slash
// included; a second call replaces the body.
void HttpsServer::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
}

void HttpsServer::run() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1)
            answer(ssl);
        else
            ERR_clear_error();
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the
        // loop does.
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    }
}

void HttpsServer::answer(void* handle) {
    SSL* ssl = static_cast<SSL*>(handle);
    std::string request;
    char buffer[4096];
    // The header may arrive over several reads; the size limit ends the loop for a client that
    // never sends the blank line.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<size_t>(n));
    }
    // "GET <path> HTTP/1.1"
    size_t start = request.find(' ') + 1;
    // For "GET /v1/releases/latest HTTP/1.1" the path starts at 4 and the next space is at 23,
    // which gives 19 characters.
    std::string path = request.substr(start, request.find(' ', start) - start);
    std::string response;
    {
        // Held only while the response is copied together, so a slow client does not block serve.
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(path);
        if (it == bodies_.end())
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
            response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                       "\r\nConnection: close\r\n\r\n" + it->second;
    }
    for (size_t at = 0; at < response.size();) {
        int n = SSL_write(ssl, response.data() + at, static_cast<int>(response.size() - at));
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace zephrin::updater::testing
