// One ICMP echo: loopback answers, a name that does not resolve does not, and an address that
// nothing answers costs the time-out and no more. The unknown name and the unanswered address
// are tried inside a network namespace of the test's own, where the address is routed into
// the loopback device and no name server is reachable, so no packet leaves the machine.
// One TCP connection: a listening port takes it, a closed one refuses it, and a listener whose
// queue is full drops it as a silent host does, which costs the time-out and no more.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/Ping.h"

namespace {

using namespace std::chrono;
using platform::system::connects;
using platform::system::ping;

TEST(Ping, LoopbackAnswers) {
    EXPECT_TRUE(ping("127.0.0.1", milliseconds(500)));
    EXPECT_TRUE(ping("localhost", milliseconds(500)));
    EXPECT_TRUE(ping("127.0.0.2", milliseconds(500))) << "the whole loopback range answers";
    EXPECT_FALSE(ping("", milliseconds(500)));
    EXPECT_FALSE(ping(std::string("127.0.0.1\0x", 11), milliseconds(500)));
}

// A loopback listener on a port of its own; with fila 0 and the queue filled, it drops every
// further connection request unanswered.
class Escuta {
public:
    explicit Escuta(int fila) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            listen(m_fd, fila) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("no listener");
        m_porta = ntohs(a.sin_port);
    }
    ~Escuta() {
        for (int fd : m_enchimento) close(fd);
        close(m_fd);
    }
    uint16_t porta() const { return m_porta; }
    void enche() {
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_porta);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_enchimento.push_back(fd);
        }
    }

private:
    int m_fd;
    uint16_t m_porta = 0;
    std::vector<int> m_enchimento;
};

TEST(Connects, AListeningPortTakesItAClosedOneRefusesItAndAFullQueueCostsTheTimeOut) {
    Escuta escuta(5);
    EXPECT_TRUE(connects("127.0.0.1", escuta.porta(), milliseconds(500)));
    EXPECT_TRUE(connects("localhost", escuta.porta(), milliseconds(500)));
    EXPECT_FALSE(connects("", escuta.porta(), milliseconds(500)));
    uint16_t fechada = 0;
    {
        Escuta temporaria(1);
        fechada = temporaria.porta();
    }
    auto inicio = steady_clock::now();
    EXPECT_FALSE(connects("127.0.0.1", fechada, milliseconds(2000)));
    EXPECT_LT(steady_clock::now() - inicio, milliseconds(1000)) << "a refusal is answered at once";

    Escuta cheia(0);
    cheia.enche();
    inicio = steady_clock::now();
    EXPECT_FALSE(connects("127.0.0.1", cheia.porta(), milliseconds(700)));
    const auto gasto = steady_clock::now() - inicio;
    EXPECT_GE(gasto, milliseconds(650));
    EXPECT_LT(gasto, milliseconds(3000)) << "the system's own retries are not waited for";
}

// ---- Inside a network namespace of our own ----------------------------------------------------

bool loopbackUp() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

// TEST-NET-1 into the loopback device: sent, never answered, never leaving the namespace.
bool routeTestNetToLoopback() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    dst->sin_family = mask->sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.0", &dst->sin_addr);
    inet_pton(AF_INET, "255.255.255.0", &mask->sin_addr);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    const bool ok = ioctl(s, SIOCADDRT, &route) == 0;
    close(s);
    return ok;
}

bool dropRawSockets() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

bool allowDatagramPing() {
    // A setting of this namespace only: the machine's own stays as it is.
    const int fd = open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
    if (fd < 0) return false;
    const char range[] = "0 2147483647";
    const bool ok = write(fd, range, sizeof range - 1) == static_cast<ssize_t>(sizeof range - 1);
    close(fd);
    return ok;
}

enum Falha : int {
    kOk = 0,
    kSemNamespace = 10,
    kLoopbackRespondeu = 1,
    kTestNetRespondeu = 2,
    kTempoErrado = 3,
    kRawNaoCaiu = 4,
    kDatagramaNaoRespondeu = 5,
    kPreparo = 6,
    kNomeRespondeu = 7,
};

// Runs in a child process: a namespace needs a process of its own.
int pingsInOwnNamespace(bool datagram) {
    if (unshare(CLONE_NEWNET) != 0) return kSemNamespace;
    if (!loopbackUp() || !routeTestNetToLoopback()) return kPreparo;
    if (datagram) {
        if (!allowDatagramPing() || !dropRawSockets()) return kPreparo;
        const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        if (raw >= 0) return kRawNaoCaiu;
        if (!ping("127.0.0.1", milliseconds(500))) return kDatagramaNaoRespondeu;
    } else if (!ping("127.0.0.1", milliseconds(500))) {
        return kLoopbackRespondeu;
    }
    // The name server is out of reach here: the lookup fails at once, and asks nobody.
    if (ping("nao-existe.invalid", milliseconds(500))) return kNomeRespondeu;
    const auto inicio = steady_clock::now();
    if (ping("192.0.2.1", milliseconds(500))) return kTestNetRespondeu;
    const auto gasto = steady_clock::now() - inicio;
    if (gasto < milliseconds(450) || gasto > milliseconds(1500)) return kTempoErrado;
    return kOk;
}

int runInChild(bool datagram) {
    const pid_t pid = fork();
    if (pid == 0) _exit(pingsInOwnNamespace(datagram));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Ping, UnknownNamesFailAndUnansweredAddressesTakeTheTimeOutOnBothSockets) {
    for (bool datagram : {false, true}) {
        SCOPED_TRACE(datagram ? "unprivileged ICMP datagram socket" : "raw socket");
        const int resultado = runInChild(datagram);
        if (resultado == kSemNamespace)
            GTEST_SKIP() << "no network namespace for this user (needs root): the unanswered "
                            "address is not tried, so that no packet leaves the machine";
        EXPECT_EQ(resultado, kOk);
    }
}

}  // namespace
