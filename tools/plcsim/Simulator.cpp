#include "Simulator.h"

#include "Line.h"
#include "Occupancy.h"
#include "Responder.h"
#include "Station.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace plcmon::plcsim {

namespace {

constexpr std::size_t kFloodChunk = 256;
constexpr std::size_t kLongestRequest = 4096;
// Longer than a write on the master takes to reach the slave's input queue.
constexpr auto kSettle = std::chrono::milliseconds(100);
constexpr auto kHangupLook = std::chrono::milliseconds(10);
// Nothing is due: a look now and then all the same.
constexpr auto kIdle = std::chrono::milliseconds(500);

// The time of the sensor log and of every deadline: CLOCK_MONOTONIC.
Micros Monotonic() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return Micros{static_cast<Micros::rep>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000};
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int Get() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    void Reset(int fd) {
        Close();
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        Fail("fcntl");
    }
}

void MakeRaw(int fd, const char* what) {
    termios t{};
    if (::tcgetattr(fd, &t) < 0) {
        Fail(std::string("tcgetattr ") + what);
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(fd, TCSANOW, &t) < 0) {
        Fail(std::string("tcsetattr ") + what);
    }
}

// The signal handlers only write one byte here; the loop reads it.
int g_signalPipe = -1;

extern "C" void OnSignal(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe, &c, 1);
    errno = saved;
}

// The symlink to the slave, removed when it still points there.
class Link {
  public:
    Link(std::string path, const std::string& target) : m_path(std::move(path)), m_target(target) {
        if (::unlink(m_path.c_str()) < 0 && errno != ENOENT) {
            Fail("cannot replace " + m_path);
        }
        if (::symlink(m_target.c_str(), m_path.c_str()) < 0) {
            Fail("cannot link " + m_path);
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        std::array<char, 4096> buf{};
        const auto n = ::readlink(m_path.c_str(), buf.data(), buf.size() - 1);
        if (n >= 0 && std::string_view(buf.data(), static_cast<std::size_t>(n)) == m_target) {
            ::unlink(m_path.c_str());
        }
    }

  private:
    std::string m_path;
    std::string m_target;
};

std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Reads the slave's open and close events. When the last client is gone (no
// flock left on the terminal) an exclusive flag it left, killed before it
// could clear it, is cleared, so the next open works; and what it left
// unread is dropped, as a real port drops it on its last close (once more at
// the next open, for what came in between).
void WatchClients(int watch, int slave, bool& clientIn) {
    alignas(inotify_event) std::array<char, 4096> buf{};
    for (;;) {
        const auto n = ::read(watch, buf.data(), buf.size());
        if (n <= 0) {
            return;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            inotify_event ev{};
            std::memcpy(&ev, buf.data() + at, sizeof ev);
            at += sizeof ev + ev.len;
            if ((ev.mask & IN_OPEN) != 0 && !clientIn) {
                ::tcflush(slave, TCIFLUSH);
                clientIn = true;
            }
            if ((ev.mask & (IN_CLOSE | IN_Q_OVERFLOW)) != 0 && !FlockHeldOn(slave)) {
                int exclusive = 0;
                if (::ioctl(slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
                    ::ioctl(slave, TIOCNXCL);
                }
                ::tcflush(slave, TCIFLUSH);
                clientIn = false;
            }
        }
    }
}

} // namespace

int Simulator::Run(std::FILE* ready, int inputFd) {
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.Get() < 0) {
        Fail("posix_openpt");
    }
    if (::grantpt(master.Get()) < 0 || ::unlockpt(master.Get()) < 0) {
        Fail("grantpt/unlockpt");
    }
    const char* name = ::ptsname(master.Get());
    if (name == nullptr) {
        Fail("ptsname");
    }
    const std::string slavePath = name;
    // Held open for the whole run: the pty then never hangs up when the
    // monitor closes and reopens it, a new slave would be cooked, and this
    // descriptor can clear an exclusive flag a dead client left behind.
    Fd slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY));
    if (slave.Get() < 0) {
        Fail("open " + slavePath);
    }
    MakeRaw(slave.Get(), slavePath.c_str());
    MakeRaw(master.Get(), "master");
    SetNonBlocking(master.Get());
    // Holding the slave hides the clients' hang-ups from the master; the
    // slave's own open and close events show them.
    Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.Get() < 0 || ::inotify_add_watch(watch.Get(), slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        Fail("inotify " + slavePath);
    }

    std::array<int, 2> sigPipe{};
    if (::pipe2(sigPipe.data(), O_NONBLOCK | O_CLOEXEC) < 0) {
        Fail("pipe");
    }
    Fd sigRead(sigPipe[0]);
    Fd sigWrite(sigPipe[1]);
    g_signalPipe = sigWrite.Get();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &sa, nullptr);
    }
    // A reader of our output that goes away is no reason to end.
    ::signal(SIGPIPE, SIG_IGN);
    // Wake-ups as close to the line's deadlines as the kernel can.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    std::optional<Link> link;
    if (!m_options.link.empty()) {
        link.emplace(m_options.link, slavePath);
    }

    const Micros t0 = Monotonic();
    auto now = [t0] { return Monotonic() - t0; };

    Timing timing;
    timing.stroke = m_options.stroke;
    timing.swing = m_options.swing;
    Station station(m_options.autostart, timing);
    Responder responder(station);
    responder.SetFailReads(m_options.fault == Fault::ErrorReply);
    Line rx(m_options.lineRate);
    Line tx(m_options.lineRate);
    std::mt19937 rng(std::random_device{}());
    bool flooding = false;
    std::optional<Micros> hangupFrom;
    bool asked = false; // a request came after the hang-up was due
    bool clientIn = false;
    std::string request;
    std::string input;
    const bool readsInput = m_options.ReadsInput();
    bool watchesInput = true;

    std::fprintf(ready, "ready %s\n", slavePath.c_str());
    std::fflush(ready);
    if (m_options.logSensors) {
        station.OnSensorEdge([ready, t0](const SensorEdge& e) {
            const auto us = (t0 + e.at).count();
            std::fprintf(ready, "sensor %s %s %lld.%03lld\n", SensorName(e.bit), e.on ? "on" : "off",
                         static_cast<long long>(us / 1000), static_cast<long long>(us % 1000));
            if (std::fflush(ready) != 0) {
                std::clearerr(ready);
            }
        });
    }

    for (;;) {
        Micros t = now();
        // Each request is in when its carriage return has crossed the line;
        // the reply starts the PLC's reply time after that.
        for (auto at = rx.NextDue(); at && *at <= t; at = rx.NextDue()) {
            const char c = rx.Due(*at).front();
            rx.Consume(1);
            request += c;
            if (request.size() > kLongestRequest) {
                request.erase(0, request.size() - kLongestRequest);
            }
            if (c != '\r') {
                continue;
            }
            if (hangupFrom) {
                asked = true;
                request.clear();
                continue;
            }
            station.Advance(*at);
            const auto reply = responder.Respond(request);
            const auto delay = ReplyDelay(m_options, request);
            request.clear();
            if (m_options.fault == Fault::Flood) {
                flooding = true;
            } else if (reply) {
                // The line keeps the order: a late reply holds back the ones behind it.
                tx.Send(ShapeReply(m_options.fault, *reply, rng), *at + delay);
            }
        }
        station.Advance(t);
        if (flooding && tx.Pending() < kFloodChunk) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string chunk(kFloodChunk, '0');
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                chunk[i] = kHex[i % 16];
            }
            tx.Send(std::move(chunk), t);
        }

        bool wantWrite = false;
        if (master.Get() >= 0) {
            for (std::string_view due = tx.Due(t); !due.empty(); due = tx.Due(t)) {
                const auto n = ::write(master.Get(), due.data(), due.size());
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    if (errno == EAGAIN) {
                        wantWrite = true;
                        break;
                    }
                    Fail("write to the pty");
                }
                tx.Consume(static_cast<std::size_t>(n));
            }
            if (m_options.fault == Fault::HangupAfter && !hangupFrom &&
                tx.Completed() >= m_options.hangupAfter) {
                hangupFrom = t;
            }
            // A hang-up throws away what the slave has not read yet, so the
            // last reply must be taken first: wait for the next request, or
            // for the slave's queue to run empty once it surely holds the reply.
            if (hangupFrom) {
                int queued = 0;
                const bool drained = ::ioctl(slave.Get(), FIONREAD, &queued) == 0 && queued == 0;
                if (asked || (drained && t - *hangupFrom >= kSettle)) {
                    watch.Close();
                    master.Close();
                    slave.Close();
                    rx.Clear();
                    tx.Clear();
                    std::fprintf(stderr, "plcsim: hung up after %d replies\n", tx.Completed());
                }
            }
        }

        // Sleep to the first deadline: a character crossing, the plant's next
        // change, or a look at the hang-up.
        Micros deadline = t + (hangupFrom && master.Get() >= 0 ? kHangupLook : kIdle);
        auto sooner = [&deadline](std::optional<Micros> at) {
            if (at && *at < deadline) {
                deadline = *at;
            }
        };
        sooner(station.NextEvent());
        sooner(rx.NextDue());
        if (master.Get() >= 0 && !wantWrite) {
            sooner(tx.NextDue());
            if (flooding && tx.Pending() < kFloodChunk) {
                sooner(t); // the next chunk at once, until the pty is full
            }
        }
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        fds[count++] = pollfd{sigRead.Get(), POLLIN, 0};
        nfds_t inputAt = 0;
        if (watchesInput) {
            // Without reading it, standard input still tells when its pipe is
            // closed; a terminal in the background is never read, so never stops us.
            inputAt = count;
            fds[count++] = pollfd{inputFd, static_cast<short>(readsInput ? POLLIN : 0), 0};
        }
        nfds_t masterAt = 0;
        nfds_t watchAt = 0;
        if (master.Get() >= 0) {
            masterAt = count;
            fds[count++] = pollfd{master.Get(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
            watchAt = count;
            fds[count++] = pollfd{watch.Get(), POLLIN, 0};
        }
        const Micros left = std::max(Micros{0}, deadline - now());
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000),
                               static_cast<long>(left.count() % 1'000'000 * 1000)};
        if (::ppoll(fds.data(), count, &timeout, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("poll");
        }

        if (fds[0].revents != 0) {
            return 0;
        }
        if (watchesInput && fds[inputAt].revents != 0) {
            const short ev = fds[inputAt].revents;
            if (!readsInput) {
                if ((ev & POLLHUP) != 0) {
                    return 0;
                }
                watchesInput = false; // not a pipe or terminal we can watch
            } else {
                std::array<char, 256> buf{};
                const auto n = ::read(inputFd, buf.data(), buf.size());
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    return 0;
                }
                if (n > 0) {
                    input.append(buf.data(), static_cast<std::size_t>(n));
                    for (auto eol = input.find('\n'); eol != std::string::npos; eol = input.find('\n')) {
                        const std::string line = Trim(std::string_view(input).substr(0, eol));
                        input.erase(0, eol + 1);
                        if (line == "start" || line == "marcha") {
                            station.PressStart(now());
                        } else if (line == "stop" || line == "paro") {
                            station.PressStop(now());
                        } else if (!line.empty()) {
                            std::fprintf(stderr, "plcsim: unknown command \"%s\"\n", line.c_str());
                        }
                    }
                }
            }
        }
        // Opens and closes of the slave before its data: a new client never
        // gets what was sent while nobody listened.
        if (master.Get() >= 0 && fds[watchAt].revents != 0) {
            WatchClients(watch.Get(), slave.Get(), clientIn);
        }
        if (master.Get() >= 0 && (fds[masterAt].revents & POLLIN) != 0) {
            std::array<char, 512> buf{};
            const auto n = ::read(master.Get(), buf.data(), buf.size());
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                Fail("read from the pty");
            }
            if (n > 0) {
                rx.Send(std::string(buf.data(), static_cast<std::size_t>(n)), now());
            }
        }
    }
}

} // namespace plcmon::plcsim
