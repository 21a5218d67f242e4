#include "Simulator.h"

#include "Responder.h"
#include "Station.h"
#include "Transmitter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plcmon::plcsim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPlantTick = std::chrono::milliseconds(10);
constexpr std::size_t kFloodChunk = 256;
// Longer than a write on the master takes to reach the slave's input queue.
constexpr auto kSettle = std::chrono::milliseconds(100);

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
    // monitor closes and reopens it, and a new slave would be cooked.
    Fd slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY));
    if (slave.Get() < 0) {
        Fail("open " + slavePath);
    }
    MakeRaw(slave.Get(), slavePath.c_str());
    MakeRaw(master.Get(), "master");
    SetNonBlocking(master.Get());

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
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    std::optional<Link> link;
    if (!m_options.link.empty()) {
        link.emplace(m_options.link, slavePath);
    }

    const auto t0 = Clock::now();
    auto now = [t0] { return std::chrono::duration_cast<Micros>(Clock::now() - t0); };

    Station station(m_options.autostart);
    Responder responder(station);
    responder.SetFailReads(m_options.fault == Fault::ErrorReply);
    Transmitter tx(CharacterTime(m_options.lineRate));
    std::mt19937 rng(std::random_device{}());
    bool flooding = false;
    std::optional<Micros> hangupFrom;
    bool asked = false; // a request came after the hang-up was due
    std::string request;
    std::string input;

    std::fprintf(ready, "ready %s\n", slavePath.c_str());
    std::fflush(ready);

    for (;;) {
        Micros t = now();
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
                    master.Close();
                    slave.Close();
                    std::fprintf(stderr, "plcsim: hung up after %d replies\n", tx.Completed());
                }
            }
        }

        Micros wait = kPlantTick;
        if (master.Get() >= 0 && !wantWrite) {
            if (const auto next = tx.NextDue()) {
                wait = std::clamp(*next - t, Micros{0}, wait);
            }
        }
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = pollfd{sigRead.Get(), POLLIN, 0};
        const nfds_t inputAt = count;
        fds[count++] = pollfd{inputFd, POLLIN, 0};
        nfds_t masterAt = 0;
        if (master.Get() >= 0) {
            masterAt = count;
            fds[count++] = pollfd{master.Get(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        }
        // Round up, so a wait for a character never turns into a busy loop.
        const int timeoutMs = static_cast<int>((wait.count() + 999) / 1000);
        if (::poll(fds.data(), count, timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("poll");
        }

        if (fds[0].revents != 0) {
            return 0;
        }
        if (fds[inputAt].revents != 0) {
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
        if (master.Get() >= 0 && (fds[masterAt].revents & POLLIN) != 0) {
            std::array<char, 512> buf{};
            const auto n = ::read(master.Get(), buf.data(), buf.size());
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                Fail("read from the pty");
            }
            for (auto i = 0; i < n; ++i) {
                request += buf[static_cast<std::size_t>(i)];
                if (buf[static_cast<std::size_t>(i)] != '\r') {
                    continue;
                }
                if (hangupFrom) {
                    asked = true;
                    break;
                }
                t = now();
                station.Advance(t);
                const auto reply = responder.Respond(request);
                request.clear();
                if (m_options.fault == Fault::Flood) {
                    flooding = true;
                } else if (reply) {
                    tx.Send(ShapeReply(m_options.fault, *reply, rng), t + m_options.delay);
                }
            }
        }
    }
}

} // namespace plcmon::plcsim
