// quoll-server: the development server of quoll.
//
//   quoll-server --listen 127.0.0.1:8080 --data DIR [--demo]
//                [--tls-cert FILE --tls-key FILE] [--fast-hash]
//
// Prints "listening on <address>" once it accepts connections (port 0 picks
// a free port) and serves until SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <filesystem>
#include <thread>

#include "demo/demo.h"
#include "http/api.h"
#include "http/serve.h"
#include "server/media/video.h"
#include "store/store.h"
#include "version/version.h"

namespace {

// Printed to stdout for --help, and to stderr after the problem whenever usage() refuses the
// command line.
constexpr const char* kUsage =
    "usage: quoll-server --listen HOST:PORT --data DIR [--demo] [--tls-cert FILE --tls-key FILE] "
    "[--fast-hash]\n"
    "  --listen     address to serve on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --data       data directory, created when missing (default ./quoll-data)\n"
    "  --demo       fill an empty data directory with a demo network\n"
    "  --tls-cert   serve HTTPS with this certificate (PEM) and --tls-key\n"
    "  --fast-hash  hash passwords with the weakest setting (tests only)\n";

// The defaults hold for any option not given; an empty cert and key mean plain HTTP.
struct Args {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string data = "quoll-data";
  std::string cert, key;
  bool demo = false;
  bool fast_hash = false;
};

// Exit status 2 marks a bad command line, apart from the 1 that fatal() and the startup failures
// in main return.
int usage(const std::string& problem) {
  std::fprintf(stderr, "quoll-server: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// A failure before serving: the store's own words, and its cause if it has one.
int fatal(const quoll::Error& e, const std::string& what = "") {
  // A refusal with a non-empty cause prints that cause; any other error prints its own text, after
  // the optional prefix in `what`.
  const auto* r = quoll::server::store::RefusalOf(e);
  std::string why = r && !r->cause.empty() ? r->cause : e.text;
  std::fprintf(stderr, "quoll-server: %s%s\n", what.c_str(), why.c_str());
  return 1;
}

bool parseListen(const std::string& text, Args& a) {
  // Splitting at the last colon lets an IPv6 host keep its own colons: "[::1]:8080" gives host
  // "::1" and port "8080". A leading colon, as in ":8080", leaves no host and is refused.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // At most five digits keeps std::stoi within int range; 99999 still passes here and is refused
  // by the check below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  a.host = host;
  a.port = std::stoi(port);
  return a.port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the option's value from the next argument and moves i past it; false when the option
    // is the last argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-v" || arg == "--version") {
      std::printf("quoll-server %s\n", std::string(quoll::version::Version()).c_str());
      return 0;
    } else if (arg == "--listen") {
      if (!value(v) || !parseListen(v, a)) return usage("--listen takes HOST:PORT");
    } else if (arg == "--data") {
      if (!value(a.data) || a.data.empty()) return usage("--data takes a directory");
    } else if (arg == "--tls-cert") {
      if (!value(a.cert)) return usage("--tls-cert takes a file");
    } else if (arg == "--tls-key") {
      if (!value(a.key)) return usage("--tls-key takes a file");
    } else if (arg == "--demo") {
      a.demo = true;
    } else if (arg == "--fast-hash") {
      a.fast_hash = true;
    } else {
      return usage("unknown option " + arg);
    }
  }
  // A certificate without a key, or a key without a certificate, is refused before anything is
  // opened.
  if (a.cert.empty() != a.key.empty()) return usage("--tls-cert and --tls-key go together");

  // The signals are taken by a thread of their own (sigwait); every other
  // thread, the server's workers included, inherits this mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // This must come before any thread starts, since threads take the mask they are created with; a
  // worker that did not block these signals could receive one and end the process by their default
  // action.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a client that has gone then fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> srv;
  // Points at the same object as srv when plain HTTP is served, and stays null under TLS; Bind and
  // Shutdown exist only on this type.
  quoll::server::http::Server* plain = nullptr;
  if (a.cert.empty()) {
    auto own = std::make_unique<quoll::server::http::Server>();
    plain = own.get();
    srv = std::move(own);
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(a.cert.c_str(), a.key.c_str());
    if (!tls->is_valid()) {
      std::fprintf(stderr, "quoll-server: cannot use the certificate %s with the key %s\n", a.cert.c_str(),
                   a.key.c_str());
      return 1;
    }
    // TLS connections are httplib's own: a worker thread each for as long
    // as they stay open.
    tls->new_task_queue = [] { return new httplib::ThreadPool(64); };
    srv = std::move(tls);
  }
  // Plain HTTP binds through Bind, which picks a free port for 0 itself; under TLS port 0 uses
  // bind_to_any_port, which returns the port it chose, and any other port maps the bool of
  // bind_to_port to that port or -1.
  int port = plain ? plain->Bind(a.host, a.port)
             : a.port == 0 ? srv->bind_to_any_port(a.host)
                           : (srv->bind_to_port(a.host, a.port) ? a.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "quoll-server: cannot listen on %s:%d (%s)\n", a.host.c_str(), a.port, std::strerror(errno));
    return 1;
  }
  std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  std::string address = (a.cert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);

  // Opened after binding, so the address handed to the store carries the real port even when 0 was
  // asked for.
  auto opened = quoll::server::store::Store::Open(quoll::server::store::Options{a.data, a.fast_hash, address});
  if (!opened) return fatal(opened.error());
  std::unique_ptr<quoll::server::store::Store> store = std::move(*opened);
  bool demo_media = false;
  if (a.demo) {
    auto empty = store->Empty();
    if (!empty) return fatal(empty.error());
    if (*empty) {
      auto made = quoll::server::demo::Build(*store);
      if (!made) return fatal(made.error(), "the demo data failed: ");
      std::fprintf(stderr, "demo: %s\n", made->c_str());
      demo_media = true;
    } else {
      std::fprintf(stderr, "demo: %s already holds data, none added\n", a.data.c_str());
    }
  }

  // The demo's videos and GIFs are made while the server already answers.
  std::jthread media;
  // The thread uses the store by reference, so it is joined below before store.reset() releases
  // it.
  if (demo_media)
    media = std::jthread([&store, data = a.data](std::stop_token stop) {
      auto made = quoll::server::demo::Media(*store, std::filesystem::path(data) / "demo-work", stop);
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(data) / "demo-work", ec);
      if (made)
        std::fprintf(stderr, "demo: %s\n", made->c_str());
      else
        std::fprintf(stderr, "demo: the videos failed: %s\n", made.error().text.c_str());
    });

  quoll::server::http::Mount(*srv, *store);
  quoll::server::http::LogRequests(*srv);

  // Scheduled posts go out within a second of their time.
  std::jthread publisher([&store](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      auto published = store->PublishDue();
      if (!published) {
        const auto* r = quoll::server::store::RefusalOf(published.error());
        std::fprintf(stderr, "error: publishing scheduled posts: %s\n",
                     (r && !r->cause.empty() ? r->cause : published.error().text).c_str());
      }
      std::unique_lock lock(mu);
      // The predicate is never true, so each wait ends after one second or as soon as a stop is
      // requested; request_stop therefore ends the loop without waiting out the second.
      wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
    }
  });

  std::thread stopper([&] {
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives; stop() then makes listen_after_bind return in the
    // main thread.
    sigwait(&stop_signals, &sig);
    srv->stop();
  });
  std::printf("listening on %s\n", address.c_str());
  std::fflush(stdout);
  bool ok = srv->listen_after_bind();
  if (!ok) {
    // The server stopped on its own: wake the signal thread so it can end.
    kill(getpid(), SIGTERM);
  }
  // Shutdown waits until listen_after_bind has returned, as serve.h requires; the publisher and
  // media threads are stopped and joined before the store they use is released.
  stopper.join();
  publisher.request_stop();
  publisher.join();
  if (plain) plain->Shutdown();
  if (media.joinable()) {
    media.request_stop();
    // Called between request_stop and join, so the media thread's work can end before it is
    // joined.
    quoll::server::media::StopPrograms();
    media.join();
  }
  store.reset();
  std::fprintf(stderr, "stopped\n");
  return 0;
}
