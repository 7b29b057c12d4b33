#include "web/server/https_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <csignal>

namespace daylimit {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// A short answer of the server's own, for a request it refused before the
// page could see it (too big, not HTTP).
http::response<http::string_body> Refusal(http::status status) {
  http::response<http::string_body> response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.body() = std::to_string(static_cast<unsigned>(status)) + " " + std::string(http::obsolete_reason(status)) + "\n";
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

const boost::system::error_category& HttpCategory() {
  static const boost::system::error_category& category = make_error_code(http::error::bad_method).category();
  return category;
}

// The path alone: a query may hold a pairing code.
std::string PathOf(beast::string_view target) {
  std::string path(target.substr(0, target.find('?')));
  if (path.size() > 200) path = path.substr(0, 200) + "...";
  return path;
}

}  // namespace

class HttpsServer::Impl {
 public:
  Impl(const ServerSettings& settings, ServerLog log)
      : settings_(settings),
        log_(std::move(log)),
        tls_(ssl::context::tls_server),
        acceptor_(io_),
        idle_(io_),
        retry_(io_),
        signals_(io_, SIGINT, SIGTERM) {
    // TLS 1.2 and 1.3 only, the server's choice of ciphers, no renegotiation.
    SSL_CTX* native = tls_.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    boost::system::error_code error;
    tls_.use_certificate_chain(net::buffer(settings.certificate.certificate), error);
    if (!error) tls_.use_private_key(net::buffer(settings.certificate.key), ssl::context::pem, error);
    if (error) throw TlsError("the certificate or key cannot be used: " + error.message());
    if (SSL_CTX_check_private_key(native) != 1) throw TlsError("the key is not the certificate's");

    if (settings.activated) {
      acceptor_.assign(settings.activated->ipv6 ? tcp::v6() : tcp::v4(), settings.activated->fd);
    } else {
      tcp::endpoint endpoint(net::ip::make_address(settings.listen.address), static_cast<unsigned short>(settings.listen.port));
      acceptor_.open(endpoint.protocol());
      acceptor_.set_option(tcp::acceptor::reuse_address(true));
      // [::] takes IPv4 as well, as a socket unit's ListenStream does.
      // NOTE: Windows makes an IPv6 socket IPv6-only unless asked.
      if (endpoint.address().is_v6() && endpoint.address().to_v6().is_unspecified()) {
        acceptor_.set_option(net::ip::v6_only(false));
      }
      acceptor_.bind(endpoint);
      acceptor_.listen(net::socket_base::max_listen_connections);
    }
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  void SetPage(PageHandler page) { page_ = std::move(page); }

  void Run() {
    signals_.async_wait([this](const boost::system::error_code& error, int) {
      if (error) return;
      log_("stopped by a signal");
      io_.stop();
    });
    Accept();
    ArmIdle();
    io_.run();
    Finish();
  }

  void Log(const std::string& line) { log_(line); }
  void Stop() { net::post(io_, [this] { io_.stop(); }); }

 private:
  class Session;

  void Accept();

  void Closed() {
    --open_;
    if (finishing_) return;
    if (!accepting_) Accept();
    if (open_ == 0) ArmIdle();
  }

  // Stopped with connections open (SIGTERM mid-request): each is closed
  // and its handlers run to their end here, so that no session outlives
  // the acceptor and the TLS context it uses.
  void Finish();

  void ArmIdle() {
    if (settings_.idle_seconds <= 0) return;
    idle_.expires_after(std::chrono::seconds(settings_.idle_seconds));
    idle_.async_wait([this](const boost::system::error_code& error) {
      if (error || open_ != 0) return;
      log_("idle for " + std::to_string(settings_.idle_seconds) + " s: ending");
      io_.stop();
    });
  }

  WebResponse Serve(const WebRequest& request) {
    if (!page_) return WebResponse{503, {{"Content-Type", "text/plain; charset=utf-8"}}, "503\n"};
    return page_(request);
  }

  ServerSettings settings_;
  ServerLog log_;
  net::io_context io_{1};
  ssl::context tls_;
  tcp::acceptor acceptor_;
  net::steady_timer idle_;
  net::steady_timer retry_;
  net::signal_set signals_;
  PageHandler page_;
  int open_ = 0;
  bool accepting_ = false;
  bool finishing_ = false;
  std::vector<std::weak_ptr<Session>> sessions_;
};

// One connection: the TLS handshake, then requests until one asks to close,
// fails, or misses its deadline.
class HttpsServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Impl& server) : server_(server), stream_(std::move(socket), server.tls_) {
    boost::system::error_code error;
    tcp::endpoint peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(error);
    if (!error) peer_ = peer.address().to_string();
  }
  ~Session() { server_.Closed(); }

  void Abort() { beast::get_lowest_layer(stream_).close(); }

  void Start() {
    Deadline();
    stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const boost::system::error_code& error) {
      if (error) return;  // plain HTTP, a scanner, a browser that gave up: nothing to say
      self->Read();
    });
  }

 private:
  // One deadline for all of a request: its handshake or wait, its header
  // and body, and the response.
  void Deadline() { beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_.settings_.request_seconds)); }

  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMostHeaderBytes));
    parser_->body_limit(kMostBodyBytes);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
      self->OnRead(error);
    });
  }

  void OnRead(const boost::system::error_code& error) {
    if (error == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large);
    if (error == http::error::body_limit) return Refuse(http::status::payload_too_large);
    if (error == beast::error::timeout) {
      server_.Log("cut off after " + std::to_string(server_.settings_.request_seconds) + " s: " + peer_);
      return Close();
    }
    // What the parser could not read is a bad request; the end of the
    // stream, a broken connection or a TLS failure leaves nobody to tell.
    if (error && error != http::error::end_of_stream && &error.category() == &HttpCategory()) {
      return Refuse(http::status::bad_request);
    }
    if (error) return Close();

    http::request<http::string_body> request = parser_->release();
    WebRequest web;
    web.method = std::string(request.method_string());
    web.target = std::string(request.target());
    for (const auto& field : request) {
      std::string name(field.name_string());
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      web.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    web.body = std::move(request.body());
    web.peer = peer_;

    WebResponse answer;
    try {
      answer = server_.Serve(web);
    } catch (const std::exception& failure) {
      server_.Log(std::string("the page failed: ") + failure.what());
      answer = WebResponse{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "500\n"};
    }
    server_.Log(web.method + " " + PathOf(request.target()) + " " + std::to_string(answer.status) + " " + peer_);

    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    for (auto& [name, value] : answer.headers) response_.insert(name, value);
    response_.body() = std::move(answer.body);
    response_.keep_alive(request.keep_alive());
    response_.prepare_payload();
    Write();
  }

  void Refuse(http::status status) {
    server_.Log("refused " + std::to_string(static_cast<unsigned>(status)) + ": " + peer_);
    response_ = Refusal(status);
    refused_ = true;
    Write();
  }

  void Write() {
    http::async_write(stream_, response_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
      if (error) return;
      if (self->refused_) return self->Drain();
      if (!self->response_.keep_alive()) return self->Close();
      self->Deadline();
      self->Read();
    });
  }

  // NOTE: a request refused halfway still has bytes on their way. Closed
  // with them unread, the socket answers them with a reset, which can
  // reach the client before it has read the refusal. So: the end of our
  // side, then what comes is read and dropped until the client closes, for
  // a second at most.
  void Drain() {
    auto& socket = beast::get_lowest_layer(stream_).socket();
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(1));
    DrainSome();
  }

  void DrainSome() {
    beast::get_lowest_layer(stream_).async_read_some(
        net::buffer(scratch_), [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
          if (!error) self->DrainSome();
        });
  }

  // The TLS close_notify, with a short bound of its own: a peer that does
  // not answer it is simply dropped.
  void Close() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(1));
    stream_.async_shutdown([self = shared_from_this()](const boost::system::error_code&) {
      boost::system::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  Impl& server_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  bool refused_ = false;
  char scratch_[4096];
  std::string peer_;
};

void HttpsServer::Impl::Accept() {
  if (open_ >= kMostConnections) {
    accepting_ = false;  // the next waits in the kernel's queue
    return;
  }
  accepting_ = true;
  acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
    if (error == net::error::operation_aborted) return;
    if (error) {
      // Out of descriptors or memory for a moment: try again soon
      // rather than spin.
      log_("accept: " + error.message());
      accepting_ = false;
      retry_.expires_after(std::chrono::milliseconds(200));
      retry_.async_wait([this](const boost::system::error_code& e) {
        if (!e && !accepting_) Accept();
      });
      return;
    }
    ++open_;
    idle_.cancel();
    auto session = std::make_shared<Session>(std::move(socket), *this);
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s.expired(); }),
                    sessions_.end());
    sessions_.push_back(session);
    session->Start();
    Accept();
  });
}

void HttpsServer::Impl::Finish() {
  finishing_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  idle_.cancel();
  retry_.cancel();
  signals_.cancel(ignored);
  for (const auto& weak : sessions_) {
    if (auto session = weak.lock()) session->Abort();
  }
  sessions_.clear();
  io_.restart();
  io_.run();
}

HttpsServer::HttpsServer(const ServerSettings& settings, ServerLog log)
    : impl_(std::make_unique<Impl>(settings, std::move(log))) {}
HttpsServer::~HttpsServer() = default;
int HttpsServer::port() const { return impl_->port(); }
void HttpsServer::SetPage(PageHandler page) { impl_->SetPage(std::move(page)); }
void HttpsServer::Run() { impl_->Run(); }
void HttpsServer::Stop() { impl_->Stop(); }

}  // namespace daylimit
